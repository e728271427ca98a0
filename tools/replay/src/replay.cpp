/*
 * Feeds the rows of several inputs to the expert as one unbroken series. A row passes the order
 * check, may close a bar, then goes to the expert as a tick, and its answer reaches the tally and
 * the observers. The bar builder and the last time outlive each input, so a bar can span two files
 * and a later file can't start before the previous one ended.
 */
#include "replay.h"

#include "bar_builder.h"

namespace {

const struct {
    const char* name;
    Millis minutes;
} timeframes[] = { { "M1", 1 }, { "M5", 5 }, { "M15", 15 }, { "M30", 30 }, { "H1", 60 },
    { "H4", 240 }, { "D1", 1440 } };

} // namespace

std::string timeframeName(int minutes)
{
    for (const auto& timeframe : timeframes)
        if (timeframe.minutes == minutes)
            return timeframe.name;
    return "";
}

bool parseTimeframe(const std::string& name, Millis& length)
{
    for (const auto& timeframe : timeframes)
        if (name == timeframe.name) {
            // From minutes to milliseconds: M5 gives 300000. An unknown name leaves `length` as it
            // was.
            length = timeframe.minutes * 60000;
            return true;
        }
    return false;
}

void Tally::count(int answer)
{
    // Shifted by 64 to index the array: -64 is counted at 0 and 63 at 127, while 64 goes to the
    // map.
    if (answer >= -commonRange && answer < commonRange)
        ++common[answer + commonRange];
    else
        ++others[answer];
}

std::map<int, long> Tally::answers() const
{
    // The two stores never hold the same answer, so nothing is overwritten here.
    std::map<int, long> result = others;
    for (int i = 0; i < 2 * commonRange; ++i)
        if (common[i] != 0)
            result[i - commonRange] = common[i];
    return result;
}

ReplayEnd replay(const std::vector<std::unique_ptr<RowSource>>& inputs, Expert& expert,
    const ReplaySettings& settings, Tally& tally, std::string& error)
{
    BarBuilder bars(settings.barLength);
    Row row;
    Bar closed;
    std::string reason;
    bool anyRow = false;
    std::uint64_t bytesBefore = 0;
    const RowSource* current = nullptr;
    // The expert's failures are placed at the row being replayed, and
    // outside the replay at none.
    struct Placing {
        Expert& expert;
        ~Placing()
        {
            // The function set below refers to the local `current`, so it has to be dropped on
            // each way out, an exception included.
            expert.setPlace(nullptr);
        }
    } placing { expert };
    expert.setPlace(
        [&current] { return current->name() + ":" + std::to_string(current->position()); });
    for (const std::unique_ptr<RowSource>& input : inputs) {
        current = input.get();
        for (;;) {
            if (settings.stop != nullptr && settings.stop->load(std::memory_order_relaxed)) {
                return ReplayEnd::stopped;
            }
            const RowSource::Next next = input->next(row, reason);
            if (next == RowSource::Next::end)
                break;
            auto where = [&input] {
                return input->name() + ":" + std::to_string(input->position()) + ": ";
            };
            // Ends the replay even when bad lines are skipped.
            if (next == RowSource::Next::failed) {
                error = where() + reason;
                return ReplayEnd::badInput;
            }
            // True at row 0 and then at each multiple of 4096.
            if ((tally.rows & 0xFFF) == 0 && settings.checkpoint)
                settings.checkpoint(bytesBefore + input->bytesRead());
            // Results that share a row are counted once, so `rows` may be less than ticks and
            // skipped lines together.
            if (!input->sameRow())
                ++tally.rows;
            bool good = next == RowSource::Next::row;
            // Equal times pass. The comparison is with the last accepted row, as a skipped one
            // doesn't move `lastTime`.
            if (good && anyRow && row.time < tally.lastTime) {
                reason = "the time goes back, from " + formatTime(tally.lastTime) + " to "
                    + formatTime(row.time);
                good = false;
            }
            if (!good) {
                if (!settings.skipBadLines) {
                    error = where() + reason;
                    return ReplayEnd::badInput;
                }
                if (tally.skippedLines++ == 0)
                    tally.firstSkipped = where() + reason;
                continue;
            }
            if (!anyRow)
                tally.firstTime = row.time;
            anyRow = true;
            tally.lastTime = row.time;

            // A later bar's first tick closes the bar before it goes to the expert.
            if (bars.add(row, closed)) {
                // The bar still open when the inputs end is never handed over.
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
                last.line = input->position();
                // Compared first, to spare a copy of the name at each answer from the same file.
                if (last.file != input->name())
                    last.file = input->name();
                // Copied once `last` is complete and before the flag below is set.
                if (!tally.anyNonZero)
                    tally.firstNonZero = last;
                tally.anyNonZero = true;
            }
            for (TickObserver* observer : settings.observers)
                observer->tick(row.time, row.bid, row.ask, answer);
        }
        bytesBefore += input->bytesRead();
    }
    return ReplayEnd::finished;
}
