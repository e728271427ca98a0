// Reading recorded market data: tick files (time, bid, ask) and the bar files
// of the terminal's history export (date, time, open, high, low, close,
// volume), streamed line by line. The layout of a file is detected from its
// first lines or named by the user; a row that disagrees with it is an error
// with its line number.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Milliseconds since 1970-01-01 00:00:00, the file's own clock (no zones).
using Millis = std::int64_t;

enum class RowKind { tick, bar };

// Where each field of a row is; -1 for a field the file lacks.
struct Layout {
    RowKind kind = RowKind::tick;
    char separator = ',';
    bool hasHeader = false;
    int columnCount = 0;
    int timeColumn = -1; // the time, or the time of day when dateColumn is set
    int dateColumn = -1;
    int bidColumn = -1, askColumn = -1;
    int openColumn = -1, highColumn = -1, lowColumn = -1, closeColumn = -1;
};

// One row: a tick has bid and ask; a bar has open, high, low and close.
struct Row {
    Millis time = 0;
    double bid = 0, ask = 0;
    double open = 0, high = 0, low = 0, close = 0;
};

// Reads a file in large blocks and hands out its lines without copying them.
class LineReader {
public:
    LineReader() = default;
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // False, with `error` set, when the file can't be opened.
    bool open(const std::string& path, std::string& error);
    // The next line without its end ("\n" or "\r\n"); false at the end of
    // the file or on a read error (then `failed()` is true).
    bool next(std::string_view& line);
    bool failed() const
    {
        return readFailed;
    }
    long lineNumber() const
    {
        return lineCount;
    }
    std::uint64_t bytesRead() const
    {
        return consumed;
    }

private:
    bool refill();

    int descriptor = -1;
    std::vector<char> buffer;
    size_t begin = 0, end = 0;
    bool atEnd = false, readFailed = false;
    long lineCount = 0;
    std::uint64_t consumed = 0;
};

// Detects the layout of `lines` (a file's first lines). False with `error`
// set when they fit no layout this tool reads.
bool detectLayout(const std::vector<std::string>& lines, Layout& layout, std::string& error);

// The layout named by `columns`, a list such as "time,ask,bid,volume" or
// "date,time,open,high,low,close,volume" (names: time, date, bid, ask, open,
// high, low, close, and anything else for a column to ignore). The separator
// and header still come from the file's first lines.
bool namedLayout(const std::string& columns, const std::vector<std::string>& lines, Layout& layout,
    std::string& error);

// Parses one data line. False with `error` saying what was expected.
bool parseRow(std::string_view line, const Layout& layout, Row& row, std::string& error);

// "YYYY.MM.DD HH:MM:SS" or ISO 8601 ("YYYY-MM-DDTHH:MM:SS", optional ".mmm"
// and "Z"); `text` may also be a date alone when `timeOfDay` is given.
bool parseTime(std::string_view text, Millis& time);
bool parseDateAndTime(std::string_view date, std::string_view timeOfDay, Millis& time);

// The time as the terminal writes it, with milliseconds: "2024.01.02 10:00:00.000".
std::string formatTime(Millis time);
// Writes the same into `out` (23 characters); returns the end.
char* formatTime(Millis time, char* out);
