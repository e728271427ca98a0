#include "replay.h"

#include <cerrno>
#include <cstring>
#include <fstream>

bool parseTimeframe(const std::string& name, Millis& length)
{
    static const struct {
        const char* name;
        Millis minutes;
    } timeframes[] = { { "M1", 1 }, { "M5", 5 }, { "M15", 15 }, { "M30", 30 }, { "H1", 60 },
        { "H4", 240 }, { "D1", 1440 } };
    for (const auto& timeframe : timeframes)
        if (name == timeframe.name) {
            length = timeframe.minutes * 60000;
            return true;
        }
    return false;
}

bool prepareInput(const std::string& name, const std::string& path, const std::string& columns,
    InputFile& input, std::string& error)
{
    input.name = name;
    input.path = path;
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = name + ": " + std::strerror(errno);
        return false;
    }
    std::vector<std::string> firstLines;
    std::string line;
    while (firstLines.size() < 10 && std::getline(file, line))
        firstLines.push_back(line);
    std::string reason;
    const bool found = columns.empty() ? detectLayout(firstLines, input.layout, reason)
                                       : namedLayout(columns, firstLines, input.layout, reason);
    if (!found)
        error = name + ": " + reason;
    return found;
}

void Tally::count(int answer)
{
    if (answer >= -commonRange && answer < commonRange)
        ++common[answer + commonRange];
    else
        ++others[answer];
}

std::map<int, long> Tally::answers() const
{
    std::map<int, long> result = others;
    for (int i = 0; i < 2 * commonRange; ++i)
        if (common[i] != 0)
            result[i - commonRange] = common[i];
    return result;
}

namespace {

// The bar that the ticks are building.
struct OpenBar {
    bool isOpen = false;
    Millis start = 0;
    double open = 0, high = 0, low = 0, close = 0;
};

// The start of the bar of `length` that `time` falls in.
Millis barStart(Millis time, Millis length)
{
    return time - ((time % length) + length) % length;
}

// The library's text says whether the call just made went well ("").
void noteFailure(const Exports& exports, Tally& tally)
{
    const char* text = exports.getLastErrorText();
    if (text != nullptr && text[0] != '\0')
        tally.latestFailure = text;
}

} // namespace

ReplayEnd replay(const std::vector<InputFile>& inputs, const Exports& exports, int slot,
    const ReplaySettings& settings, Tally& tally, std::string& error)
{
    OpenBar bar;
    Row row;
    std::string reason;
    bool anyRow = false;
    std::uint64_t bytesBefore = 0;
    for (const InputFile& input : inputs) {
        LineReader reader;
        if (!reader.open(input.path, reason)) {
            error = input.name + ": " + reason;
            return ReplayEnd::badInput;
        }
        std::string_view line;
        bool headerPending = input.layout.hasHeader;
        while (reader.next(line)) {
            if ((reader.lineNumber() & 0xFFF) == 1 && settings.checkpoint
                && !settings.checkpoint(bytesBefore + reader.bytesRead()))
                return ReplayEnd::stopped;
            if (line.empty())
                continue;
            if (headerPending) {
                headerPending = false;
                continue;
            }
            ++tally.rows;
            bool good = parseRow(line, input.layout, row, reason);
            if (good && anyRow && row.time < tally.lastTime) {
                reason = "the time goes back, from " + formatTime(tally.lastTime) + " to "
                    + formatTime(row.time);
                good = false;
            }
            if (!good) {
                std::string where = input.name + ":" + std::to_string(reader.lineNumber()) + ": ";
                if (!settings.skipBadLines) {
                    error = where + reason;
                    return ReplayEnd::badInput;
                }
                if (tally.skippedLines++ == 0)
                    tally.firstSkipped = where + reason;
                continue;
            }
            if (!anyRow)
                tally.firstTime = row.time;
            anyRow = true;
            tally.lastTime = row.time;

            // A later bar's first tick closes the bar before it goes to the expert.
            const Millis start = barStart(row.time, settings.barLength);
            if (bar.isOpen && start != bar.start) {
                exports.addNewBar(slot, bar.open, bar.high, bar.low, bar.close);
                noteFailure(exports, tally);
                ++tally.bars;
                bar.isOpen = false;
            }
            const int answer = exports.processTick(slot, row.bid, row.ask);
            noteFailure(exports, tally);
            ++tally.ticks;
            tally.count(answer);
            if (answer != 0) {
                Answer& last = tally.lastNonZero;
                last.value = answer;
                last.time = row.time;
                last.line = reader.lineNumber();
                if (last.file != input.name)
                    last.file = input.name;
                if (!tally.anyNonZero)
                    tally.firstNonZero = last;
                tally.anyNonZero = true;
            }
            for (TickObserver* observer : settings.observers)
                observer->tick(row.time, row.bid, row.ask, answer);

            if (!bar.isOpen) {
                bar = { true, start, row.open, row.high, row.low, row.close };
            } else {
                bar.high = std::max(bar.high, row.high);
                bar.low = std::min(bar.low, row.low);
                bar.close = row.close;
            }
        }
        if (reader.failed()) {
            error = input.name + ":" + std::to_string(reader.lineNumber() + 1) + ": read failed";
            return ReplayEnd::badInput;
        }
        bytesBefore += reader.bytesRead();
    }
    return ReplayEnd::finished;
}
