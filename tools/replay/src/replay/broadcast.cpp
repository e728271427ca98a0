/*
 * Shares a ring of row chunks between one producer and several consumers under one mutex. Chunks
 * are numbered by `published`, and each consumer's count in `taken` says how far it has come. Rows
 * are filled and read outside the lock, which works because a chunk is refilled only after its
 * remaining readers are done with it.
 */
#include "broadcast.h"

RowBroadcast::RowBroadcast(int consumers)
    : ring(ringChunks)
    , taken(consumers, 0)
{
    for (std::vector<FedRow>& chunk : ring)
        chunk.reserve(chunkRows);
}

long RowBroadcast::slowest() const
{
    long least = -1;
    for (long count : taken)
        if (count >= 0 && (least < 0 || count < least))
            least = count;
    return least;
}

std::vector<FedRow>* RowBroadcast::chunkToFill()
{
    std::unique_lock<std::mutex> held(lock);
    // The chunk in this place of the ring was number published - ringChunks.
    emptied.wait(held, [this] {
        // With 8 chunks published, the next goes where chunk 0 was, so the slowest consumer must
        // have done at least one.
        const long least = slowest();
        return least < 0 || least > published - ringChunks;
    });
    if (slowest() < 0)
        return nullptr;
    std::vector<FedRow>& chunk = ring[published % ringChunks];
    chunk.clear();
    return &chunk;
}

void RowBroadcast::publish()
{
    {
        std::lock_guard<std::mutex> held(lock);
        ++published;
    }
    // Several consumers may wait for the same chunk, so all are woken; only the producer waits on
    // `emptied`.
    filled.notify_all();
}

void RowBroadcast::finish()
{
    {
        std::lock_guard<std::mutex> held(lock);
        finished = true;
    }
    filled.notify_all();
}

const std::vector<FedRow>* RowBroadcast::next(int consumer)
{
    std::unique_lock<std::mutex> held(lock);
    // Chunks published before finish() are still handed out; null comes once this consumer has
    // taken them all.
    filled.wait(held, [&] { return taken[consumer] < published || finished; });
    if (taken[consumer] >= published)
        return nullptr;
    return &ring[taken[consumer] % ringChunks];
}

void RowBroadcast::done(int consumer)
{
    {
        std::lock_guard<std::mutex> held(lock);
        ++taken[consumer];
    }
    emptied.notify_one();
}

void RowBroadcast::leave(int consumer)
{
    {
        std::lock_guard<std::mutex> held(lock);
        taken[consumer] = -1;
    }
    emptied.notify_one();
}
