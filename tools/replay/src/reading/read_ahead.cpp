#include "read_ahead.h"

ReadAhead::ReadAhead(std::unique_ptr<RowSource> source)
    : source(std::move(source))
    , description(this->source->describe())
{
}

ReadAhead::~ReadAhead()
{
    stopReading();
}

// Ends the thread, wherever it is, and frees the batches.
void ReadAhead::stopReading()
{
    if (reader.joinable()) {
        {
            std::lock_guard<std::mutex> guard(lock);
            cancelled = true;
        }
        changed.notify_all();
        reader.join();
    }
    for (Batch& batch : ring) {
        batch.items.reset();
        batch.reasons = std::vector<std::string>();
    }
}

void ReadAhead::readBatches()
{
    for (size_t head = 0;; head = (head + 1) % ringSize) {
        {
            std::unique_lock<std::mutex> guard(lock);
            changed.wait(guard, [this] { return filledCount < ringSize || cancelled; });
            if (cancelled)
                return;
        }
        Batch& batch = ring[head];
        if (batch.items == nullptr)
            batch.items.reset(new Item[batchSize]);
        batch.reasons.clear();
        // Counted here and stored once, so that the batch's record is
        // written once a batch rather than once a row.
        size_t count = 0;
        bool last = false;
        std::string reason;
        while (count < batchSize && !last) {
            Item& item = batch.items[count++];
            item.next = source->next(item.row, reason);
            item.position = source->position();
            if (item.next != Next::row)
                batch.reasons.push_back(std::move(reason));
            last = item.next == Next::end || item.next == Next::failed;
        }
        batch.count = count;
        batch.last = last;
        batch.bytesRead = source->bytesRead();
        // The layout may settle as rows come (which column is the bid).
        std::string settled = source->describe();
        {
            std::lock_guard<std::mutex> guard(lock);
            ++filledCount;
            description = std::move(settled);
        }
        changed.notify_all();
        if (batch.last)
            return;
    }
}

RowSource::Next ReadAhead::next(Row& row, std::string& reason)
{
    if (finished)
        return Next::end;
    if (!started) {
        started = true;
        reader = std::thread(&ReadAhead::readBatches, this);
    }
    if (reading && nextItem == ring[tail].count) {
        // Gives the batch back to the thread.
        tail = (tail + 1) % ringSize;
        reading = false;
        {
            std::lock_guard<std::mutex> guard(lock);
            --filledCount;
        }
        changed.notify_all();
    }
    if (!reading) {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait(guard, [this] { return filledCount > 0; });
        guard.unlock();
        reading = true;
        nextItem = nextReason = 0;
        bytes = ring[tail].bytesRead; // read ahead by a batch at most
    }
    const Batch& batch = ring[tail];
    // The rows were written on the reading thread's processor: fetched a
    // few ahead, they are here when their turn comes.
    if (nextItem + 8 < batch.count)
        __builtin_prefetch(&batch.items[nextItem + 8]);
    const Item& item = batch.items[nextItem++];
    place = item.position;
    const Next next = item.next;
    if (next == Next::row)
        row = item.row;
    else
        reason = batch.reasons[nextReason++];
    if (nextItem == batch.count && batch.last) {
        finished = true;
        stopReading(); // the thread has ended with the input
    }
    return next;
}

std::string ReadAhead::describe() const
{
    std::lock_guard<std::mutex> guard(lock);
    return description;
}
