// Reads the rows of another source on a thread of its own, batches ahead of
// the replay, so that reading and parsing the next rows overlap the replay's
// calls into the expert. The thread starts at the first row asked for and
// ends with the input, and sixteen batches of rows (2.4 MB) at most are held
// meanwhile, whatever the input's length; none once it has ended. The rows,
// their reasons and their places come out exactly as the source gives them.
// Only for regular files: a thread blocked reading a pipe couldn't be
// stopped.
#pragma once

#include "input.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class ReadAhead : public RowSource {
public:
    explicit ReadAhead(std::unique_ptr<RowSource> source);
    // Stops the reading thread, wherever it is.
    ~ReadAhead() override;
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    Next next(Row& row, std::string& reason) override;
    const std::string& name() const override
    {
        return source->name();
    }
    long position() const override
    {
        return place;
    }
    std::string describe() const override;
    std::uint64_t bytesRead() const override
    {
        return bytes;
    }
    std::uint64_t size() const override
    {
        return source->size();
    }
    std::string symbol() const override
    {
        return source->symbol();
    }
    int periodMinutes() const override
    {
        return source->periodMinutes();
    }
    bool ofTicks() const override
    {
        return source->ofTicks();
    }
    int digits() const override
    {
        return source->digits();
    }
    std::string origin() const override
    {
        return source->origin();
    }

private:
    // One row as the source gave it; the reasons of the rows that failed
    // are kept beside, so that a row takes little room on its way.
    struct Item {
        Row row;
        long position;
        Next next;
    };
    static constexpr size_t batchSize = 2048;
    // A line of its own: the thread fills one batch while the replay reads
    // the next, and sharing a line would move it between them on every row.
    struct alignas(64) Batch {
        std::unique_ptr<Item[]> items; // made when first filled
        std::vector<std::string> reasons; // of the items that aren't rows, in order
        size_t count = 0;
        std::uint64_t bytesRead = 0; // after its last row
        bool last = false; // ends with `end` or `failed`
    };
    // Some milliseconds of the replay: enough for the thread to stay ahead
    // through a pause of its own (on a busy machine, a time slice or two).
    static constexpr size_t ringSize = 16;

    void readBatches();
    void stopReading();

    std::unique_ptr<RowSource> source;
    // The batches, filled by the thread from `head` on and read by the
    // replay from `tail` on; each is touched by one side at a time.
    Batch ring[ringSize];
    size_t tail = 0; // the replay's
    size_t nextItem = 0, nextReason = 0;
    bool started = false, reading = false, finished = false;
    long place = 0;
    std::uint64_t bytes = 0;
    // Shared with the thread, under `lock`.
    mutable std::mutex lock;
    std::condition_variable changed;
    size_t filledCount = 0; // batches ready for the replay
    bool cancelled = false;
    std::string description;
    std::thread reader;
};
