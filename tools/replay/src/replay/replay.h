// Plays the terminal's part over recorded rows: each tick goes to the
// expert's processTick, and a bar of the chosen timeframe to addNewBar when
// it closes, that is when the first tick of a later bar arrives and before
// that tick is handed on.
#pragma once

#include "bar_builder.h"
#include "broadcast.h"
#include "expert.h"
#include "input.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct Answer {
    int value = 0;
    Millis time = 0;
    std::string file;
    long line = 0;
};

// What the expert answered, counted as the replay goes.
struct Tally {
    long rows = 0, ticks = 0, bars = 0, skippedLines = 0;
    long warmupBars = 0; // bars of the history before --from, given first
    std::string firstSkipped; // "FILE:LINE: reason" of the first skipped line
    bool anyNonZero = false;
    Answer firstNonZero, lastNonZero;
    Millis firstTime = 0, lastTime = 0;

    void count(int answer);
    std::map<int, long> answers() const; // from each answer to how often it came

private:
    static constexpr int commonRange = 64; // answers from -64 to 63 are counted in place
    long common[2 * commonRange] = {};
    std::map<int, long> others;
};

// Sees each tick with its answer (the --out file, the chart).
class TickObserver {
public:
    virtual ~TickObserver() = default;
    virtual void tick(Millis time, double bid, double ask, int answer) = 0;
};

struct ReplaySettings {
    Millis barLength = 60000;
    bool skipBadLines = false;
    std::vector<TickObserver*> observers;
    // Looked at before every row: once set, the replay stops.
    const std::atomic<bool>* stop = nullptr;
    // Called every few thousand rows with the bytes and rows read so far
    // (the progress bar).
    std::function<void(std::uint64_t bytes, long rows)> checkpoint;
    // The part of the rows replayed: from `from` until before `to`. Before
    // its first tick the expert gets the last `warmupBars` bars of the rows
    // before `from` through addNewBar, as an expert in the terminal gets the
    // history before its first tick; the last of them is the bar `from`
    // closes, whole when `from` is at a bar's start (a midnight is every
    // timeframe's).
    Millis from = std::numeric_limits<Millis>::min();
    Millis to = std::numeric_limits<Millis>::max();
    int warmupBars = 0;
};

enum class ReplayEnd { finished, badInput, stopped };

// The rows of the inputs as one series, checked: each good row in order, a
// bad one (unreadable, or going back in time) skipped and counted or ending
// the replay. Counts the rows, the skipped lines and the times in `tally`.
class RowFeed {
public:
    RowFeed(const std::vector<std::unique_ptr<RowSource>>& inputs, const ReplaySettings& settings,
        Tally& tally)
        : inputs(inputs)
        , settings(settings)
        , tally(tally)
    {
    }
    // The feed keeps the settings it is given: a temporary would be gone.
    RowFeed(const std::vector<std::unique_ptr<RowSource>>&, ReplaySettings&&, Tally&) = delete;
    enum class Next { row, end, badInput, stopped };
    // The next good row; on bad input `error` is "FILE:LINE: reason".
    Next next(Row& row, std::string& error);
    // Where the latest row came from.
    size_t input() const
    {
        return current;
    }
    long line() const
    {
        return inputs[current]->position();
    }
    std::uint64_t bytesRead() const
    {
        return bytesBefore + (current < inputs.size() ? inputs[current]->bytesRead() : 0);
    }

private:
    const std::vector<std::unique_ptr<RowSource>>& inputs;
    const ReplaySettings& settings;
    Tally& tally;
    size_t current = 0;
    std::uint64_t bytesBefore = 0;
    bool anyRow = false;
    std::string reason;
};

// One expert's side of a replay: the bars it is handed as the rows close
// them, its answer to each tick, counted in `tally` (ticks, bars, answers)
// and shown to the observers.
class ExpertFeed {
public:
    ExpertFeed(Expert& expert, const ReplaySettings& settings, Tally& tally);
    ~ExpertFeed();
    ExpertFeed(const ExpertFeed&) = delete;
    ExpertFeed& operator=(const ExpertFeed&) = delete;
    // A good row, in order; `file` and `line` say where it was, and stay
    // valid until the next row.
    void row(const Row& row, const std::string& file, long line);
    // Bars of the history before the first row, each through addNewBar.
    void warmUp(const std::vector<Bar>& history);

private:
    Expert& expert;
    const ReplaySettings& settings;
    Tally& tally;
    BarBuilder bars;
    const std::string* file = nullptr;
    long line = 0;
};

// The last bars of rows, as many as asked for, with the one still open.
class WarmUpBars {
public:
    WarmUpBars(Millis barLength, int count)
        : builder(barLength)
        , count(count)
    {
    }
    void add(const Row& row);
    std::vector<Bar> bars() const;

private:
    BarBuilder builder;
    size_t count;
    std::vector<Bar> closed; // the latest `count`, oldest first, in a ring from `next`
    size_t next = 0;
};

// Replays `inputs` one after the other, as one series, into `expert`. On bad
// input (unless skipped) `error` is "FILE:LINE: reason". The expert's
// failures are placed at the row being replayed. Only the rows of the
// settings' part are handed on, after the bars of the warm-up.
ReplayEnd replay(const std::vector<std::unique_ptr<RowSource>>& inputs, Expert& expert,
    const ReplaySettings& settings, Tally& tally, std::string& error);

// Replays the rows that `broadcast` hands to `consumer` into `expert`, as
// replay() does an input's: the stop is looked at before every row, and a
// stopped consumer leaves the broadcast. `inputNames` name the rows' inputs.
// The reader's side counts the rows; `tally` gets the expert's figures.
ReplayEnd replayShared(RowBroadcast& broadcast, int consumer,
    const std::vector<std::string>& inputNames, Expert& expert, const ReplaySettings& settings,
    Tally& tally);
