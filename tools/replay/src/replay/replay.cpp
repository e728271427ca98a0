/*
 * Plays recorded rows into an expert and collects the figures in a Tally. In replay(), RowFeed
 * pulls the rows and checks their order, rows before `from` fill WarmUpBars, and the rest go
 * through ExpertFeed, which closes bars, asks the expert and then tells the observers.
 * replayShared() drives the same ExpertFeed from a RowBroadcast's chunks instead. The feeds hold
 * references to the settings and tallies, which must outlive them.
 */
#include "replay.h"

void Tally::count(int answer)
{
    // The answers -64 to 63 map to the indexes 0 to 127, so that -64 goes to 0 and 0 to 64. The
    // map takes the rest.
    if (answer >= -commonRange && answer < commonRange)
        ++common[answer + commonRange];
    else
        ++others[answer];
}

std::map<int, long> Tally::answers() const
{
    // The map and the array share no answer, so filling a copy of the map from the array
    // overwrites nothing.
    std::map<int, long> result = others;
    for (int i = 0; i < 2 * commonRange; ++i)
        if (common[i] != 0)
            result[i - commonRange] = common[i];
    return result;
}

RowFeed::Next RowFeed::next(Row& row, std::string& error)
{
    // An ended input's bytes are added as `current` moves past it, so that bytesRead() goes on
    // rising from one input to the next.
    for (; current < inputs.size(); bytesBefore += inputs[current++]->bytesRead()) {
        const std::unique_ptr<RowSource>& input = inputs[current];
        for (;;) {
            if (settings.stop != nullptr && settings.stop->load(std::memory_order_relaxed))
                return Next::stopped;
            const RowSource::Next next = input->next(row, reason);
            if (next == RowSource::Next::end)
                break;
            auto where = [&input] {
                return input->name() + ":" + std::to_string(input->position()) + ": ";
            };
            if (next == RowSource::Next::failed) {
                error = where() + reason;
                return Next::badInput;
            }
            // The low 12 bits are 0 at 0, 4096, 8192 and so on. The row at hand isn't counted yet,
            // and while sameRow() holds the count stands still, which can repeat a call.
            if ((tally.rows & 0xFFF) == 0 && settings.checkpoint)
                settings.checkpoint(bytesBefore + input->bytesRead(), tally.rows);
            if (!input->sameRow())
                ++tally.rows;
            bool good = next == RowSource::Next::row;
            // lastTime is the last good row's, also across inputs, so a skipped row doesn't move
            // the limit. Equal times pass: after 1000, 1000 is good and 999 is bad.
            if (good && anyRow && row.time < tally.lastTime) {
                reason = "the time goes back, from " + formatTime(tally.lastTime) + " to "
                    + formatTime(row.time);
                good = false;
            }
            if (!good) {
                if (!settings.skipBadLines) {
                    error
                        = where() + reason + "; --skip-bad-lines skips such lines and counts them";
                    return Next::badInput;
                }
                if (tally.skippedLines++ == 0)
                    tally.firstSkipped = where() + reason;
                continue;
            }
            if (!anyRow)
                tally.firstTime = row.time;
            anyRow = true;
            tally.lastTime = row.time;
            return Next::row;
        }
    }
    return Next::end;
}

ExpertFeed::ExpertFeed(Expert& expert, const ReplaySettings& settings, Tally& tally)
    : expert(expert)
    , settings(settings)
    , tally(tally)
    , bars(settings.barLength)
{
    // The expert's failures are placed at the row being replayed, and
    // outside the replay at none.
    expert.setPlace(
        [this] { return file == nullptr ? std::string() : *file + ":" + std::to_string(line); });
}

ExpertFeed::~ExpertFeed()
{
    expert.setPlace(nullptr);
}

void ExpertFeed::row(const Row& row, const std::string& rowFile, long rowLine)
{
    // Set before the expert is called, as the place function from the constructor reads both when
    // a failure is reported.
    file = &rowFile;
    line = rowLine;
    // A later bar's first tick closes the bar before it goes to the expert.
    Bar closed;
    if (bars.add(row, closed)) {
        expert.bar(closed);
        ++tally.bars;
    }
    const int answer = expert.tick(row.bid, row.ask);
    ++tally.ticks;
    tally.count(answer);
    if (answer != 0) {
        Answer& last = tally.lastNonZero;
        last.value = answer;
        last.time = row.time;
        last.line = rowLine;
        if (last.file != rowFile)
            last.file = rowFile;
        if (!tally.anyNonZero)
            tally.firstNonZero = last;
        tally.anyNonZero = true;
    }
    for (TickObserver* observer : settings.observers)
        observer->tick(row.time, row.bid, row.ask, answer);
}

void ExpertFeed::warmUp(const std::vector<Bar>& history)
{
    for (const Bar& bar : history) {
        expert.bar(bar);
        ++tally.warmupBars;
    }
}

void WarmUpBars::add(const Row& row)
{
    Bar bar;
    if (!builder.add(row, bar) || count == 0)
        return;
    if (closed.size() < count) {
        closed.push_back(bar);
        return;
    }
    // With a count of 3 and the bars A, B, C, the next bar D replaces A and `next` becomes 1, so
    // bars() reads B, C, D.
    closed[next] = bar;
    next = (next + 1) % count;
}

std::vector<Bar> WarmUpBars::bars() const
{
    std::vector<Bar> result;
    for (size_t i = 0; i < closed.size(); ++i)
        result.push_back(closed[(next + i) % closed.size()]);
    Bar open;
    if (count > 0 && builder.current(open)) {
        result.push_back(open);
        // The open bar is one of those asked for, so the oldest gives way: B, C, D with an open E
        // leave C, D, E.
        if (result.size() > count)
            result.erase(result.begin());
    }
    return result;
}

ReplayEnd replay(const std::vector<std::unique_ptr<RowSource>>& inputs, Expert& expert,
    const ReplaySettings& settings, Tally& tally, std::string& error)
{
    // The reading counts every row; the feed and the times are of the part.
    Tally read;
    RowFeed rows(inputs, settings, read);
    ExpertFeed feed(expert, settings, tally);
    WarmUpBars history(settings.barLength, settings.warmupBars);
    bool started = false;
    Row row;
    // Every return goes through here, since the caller's tally gets the reading's counts only at
    // the end.
    auto ending = [&](ReplayEnd end) {
        tally.rows = read.rows;
        tally.skippedLines = read.skippedLines;
        tally.firstSkipped = read.firstSkipped;
        return end;
    };
    for (;;) {
        switch (rows.next(row, error)) {
        case RowFeed::Next::row:
            if (row.time < settings.from) {
                history.add(row);
                break;
            }
            // Good rows don't go back in time, so the first one at `to` or later ends the replay.
            // It is still among the rows counted.
            if (row.time >= settings.to)
                return ending(ReplayEnd::finished);
            if (!started) {
                // The history is complete only once the first row of the part arrives. Without
                // such a row the expert gets no warm-up bars.
                feed.warmUp(history.bars());
                tally.firstTime = row.time;
                started = true;
            }
            tally.lastTime = row.time;
            feed.row(row, inputs[rows.input()]->name(), rows.line());
            break;
        case RowFeed::Next::end: return ending(ReplayEnd::finished);
        case RowFeed::Next::badInput: return ending(ReplayEnd::badInput);
        case RowFeed::Next::stopped: return ending(ReplayEnd::stopped);
        }
    }
}

ReplayEnd replayShared(RowBroadcast& broadcast, int consumer,
    const std::vector<std::string>& inputNames, Expert& expert, const ReplaySettings& settings,
    Tally& tally)
{
    // `from`, `to` and `warmupBars` aren't looked at here: each row handed over is replayed until
    // a stop.
    ExpertFeed feed(expert, settings, tally);
    for (;;) {
        const std::vector<FedRow>* chunk = broadcast.next(consumer);
        if (chunk == nullptr)
            return ReplayEnd::finished;
        // The rows already in the ring aren't waited for once stopped.
        for (const FedRow& row : *chunk) {
            if (settings.stop != nullptr && settings.stop->load(std::memory_order_relaxed)) {
                broadcast.leave(consumer);
                return ReplayEnd::stopped;
            }
            feed.row(row.row, inputNames[row.input], row.line);
        }
        // The chunk is given back after its last row, as the loop reads the rows in place.
        broadcast.done(consumer);
    }
}
