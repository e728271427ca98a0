// Hands the rows that one thread reads to several threads, each of which
// sees every row in order. The rows travel in chunks through a ring of a few
// chunks, so that memory stays the same whatever the input's length: the
// reader waits while the slowest reader is a ring behind.
#pragma once

#include "rows.h"

#include <condition_variable>
#include <mutex>
#include <vector>

// A good row with where it came from.
struct FedRow {
    Row row;
    unsigned input = 0; // the index of its input file
    long line = 0;
};

class RowBroadcast {
public:
    static constexpr size_t chunkRows = 4096;
    static constexpr long ringChunks = 8;

    explicit RowBroadcast(int consumers);

    // The producer's side. The chunk to fill, empty, once every consumer is
    // done with what it held; null when no consumer is left.
    std::vector<FedRow>* chunkToFill();
    // Hands the chunk that chunkToFill gave on.
    void publish();
    // No more rows come.
    void finish();

    // A consumer's side, `consumer` from 0. The next chunk, or null after the
    // last; each chunk stays valid until done().
    const std::vector<FedRow>* next(int consumer);
    void done(int consumer);
    // The consumer takes no more rows (its object failed); the ring no
    // longer waits for it.
    void leave(int consumer);

private:
    long slowest() const;

    std::mutex lock;
    std::condition_variable filled, emptied;
    std::vector<std::vector<FedRow>> ring;
    std::vector<long> taken; // per consumer, the chunks it is done with; -1 when gone
    long published = 0;
    bool finished = false;
};
