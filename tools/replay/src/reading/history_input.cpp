/*
 * Turns the bars of a HistoryReader into the replay's rows, adding an ask to each. open must come
 * first, since it sets the scale and point that next rounds with; isHistoryFile looks at a path
 * beforehand, through a stream of its own.
 */
#include "history_input.h"

#include <sys/stat.h>

#include <cmath>
#include <fstream>

bool HistoryInput::open(
    const std::string& name, const std::string& path, int spreadPoints, std::string& error)
{
    fileName = name;
    givenSpread = spreadPoints;
    std::string reason;
    if (!reader.open(path, reason)) {
        error = name + ": " + reason;
        return false;
    }
    scale = std::pow(10.0, reader.header().digits);
    point = 1 / scale;
    return true;
}

RowSource::Next HistoryInput::next(Row& row, std::string& reason)
{
    HistoryBar bar;
    const HistoryReader::Next next = reader.next(bar, reason);
    if (next == HistoryReader::Next::end)
        return Next::end;
    // Counted after the check for the end, so position() also numbers a record that is bad or
    // failed to read.
    ++record;
    if (next == HistoryReader::Next::failed)
        return Next::failed;
    if (next == HistoryReader::Next::badBar)
        return Next::badRow;
    row.time = bar.time * 1000;
    row.open = bar.open;
    row.high = bar.high;
    row.low = bar.low;
    row.close = bar.close;
    row.bid = bar.open;
    // A given spread wins, even 0.
    const int spread = givenSpread >= 0  ? givenSpread
        : reader.header().version == 400 ? 0
                                         : bar.spread;
    // With 5 digits, an open of 1.1 and a spread of 12 give 1.10012; rounding removes the binary
    // error of the sum.
    row.ask = std::round((bar.open + spread * point) * scale) / scale;
    return Next::row;
}

std::string HistoryInput::describe() const
{
    const HistoryHeader& header = reader.header();
    return "history version " + std::to_string(header.version) + " of " + header.symbol + ", "
        + std::to_string(header.period) + " minutes, " + std::to_string(header.digits) + " digits";
}

bool isHistoryFile(const std::string& path)
{
    struct stat status;
    if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    unsigned char bytes[4] = {};
    std::ifstream file(path, std::ios::binary);
    file.read(reinterpret_cast<char*>(bytes), sizeof bytes);
    // A file that can't be opened gives a count of 0, hence false.
    return looksLikeHistory(bytes, static_cast<size_t>(file.gcount()));
}
