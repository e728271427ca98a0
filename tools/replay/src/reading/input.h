// Where the replay's rows come from. A RowSource yields rows in the input's
// order; the replay checks their times and drives the expert. CSV files are
// read by CsvInput; a reader of another format slots in beside it.
#pragma once

#include "line_reader.h"
#include "rows.h"
#include "tick_model.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class RowSource {
public:
    enum class Next { row, badRow, end, failed };

    virtual ~RowSource() = default;
    // The next row; `badRow` with `reason` for one that can't be read (the
    // replay skips it or stops there), `failed` with `reason` when nothing
    // more can be read, `end` after the last row.
    virtual Next next(Row& row, std::string& reason) = 0;
    // The input as the user named it, for messages.
    virtual const std::string& name() const = 0;
    // Where the latest row (or failure) was: its line in the file.
    virtual long position() const = 0;
    // How the input is read, in a few words: "time,bid,ask (no header)".
    virtual std::string describe() const = 0;
    // The bytes read so far and in all (0 when unknown), for the progress bar.
    virtual std::uint64_t bytesRead() const = 0;
    virtual std::uint64_t size() const = 0;
    // What the file says of itself (a history file's header): its symbol,
    // and the length of its bars in minutes; "" and 0 when it doesn't say.
    virtual std::string symbol() const
    {
        return "";
    }
    virtual int periodMinutes() const
    {
        return 0;
    }
    // Whether the rows are ticks as recorded, rather than bars.
    virtual bool ofTicks() const
    {
        return false;
    }
    // The decimals of the prices, when the file says (a history file's
    // header); -1 when it doesn't.
    virtual int digits() const
    {
        return -1;
    }
    // Who wrote the input, as its content told: "history" for the terminal's
    // history file, "HistData", "TrueFX", "MT5", "Dukascopy"; "" for a plain
    // CSV file (the terminal's export and the like).
    virtual std::string origin() const
    {
        return "";
    }
    // The zones of the times, the data's and the server's, in a few words,
    // for the summary; "" when no zone is known.
    virtual std::string zones() const
    {
        return "";
    }
    // Whether the latest row is a later tick made of the same row of the
    // file (by a tick model), so that the file's rows are counted once.
    virtual bool sameRow() const
    {
        return false;
    }
};

// A CSV file of ticks or bars, a pipe or standard input, read once: its
// first lines are kept to find its layout, and the rows then begin with them.
class CsvInput : public RowSource {
public:
    // Opens `path` ("-" for standard input) and finds its layout from its
    // first lines (or from `columns` when not empty). False with `error`
    // ("NAME: reason" or "NAME:LINE: reason").
    bool open(const std::string& name, const std::string& path, const std::string& columns,
        std::string& error, const std::string& dateFormat = "");
    const Layout& layout() const
    {
        return fileLayout;
    }

    Next next(Row& row, std::string& reason) override;
    const std::string& name() const override
    {
        return fileName;
    }
    long position() const override
    {
        return line;
    }
    std::string describe() const override
    {
        return describeLayout(fileLayout);
    }
    bool ofTicks() const override
    {
        return fileLayout.kind == RowKind::tick;
    }
    std::uint64_t bytesRead() const override
    {
        return reader.bytesRead();
    }
    std::uint64_t size() const override
    {
        return reader.size();
    }
    std::string symbol() const override
    {
        return fileLayout.symbol;
    }
    std::string origin() const override
    {
        return originName(fileLayout.origin);
    }
    // A bar file's, told by the spacing of its first bars.
    int periodMinutes() const override
    {
        return barMinutes;
    }

private:
    struct KeptLine {
        std::string text;
        bool unterminated;
    };
    bool keepLine();
    bool nextLine(std::string_view& text, bool& unterminated);
    bool completeLastLine(std::string_view text, std::string& reason) const;
    bool sidesInOrder(std::string& error) const;
    void findBarSpacing();
    bool changesQuote(const Row& row);

    std::string fileName;
    LineReader reader;
    Layout fileLayout;
    std::vector<KeptLine> firstLines; // read to find the layout, replayed first
    size_t firstLinesUsed = 0;
    std::string_view current, previous; // the latest line and the one before it
    bool headerPending = false;
    long line = 0;
    int barMinutes = 0;
    Row held; // the latest row, whose sides empty cells keep
};

// How inputs of bars are read: the ticks made of each bar, and the spread
// in points of every history record instead of its own (-1 for its own,
// which version 400 lacks: 0).
struct BarReading {
    TickModel model = TickModel::openPrices;
    int spreadPoints = -1;
};

// The name for messages of an input given as `path`: "standard input" for "-".
std::string inputName(const std::string& path);

// Every input, opened: a history file (told by its header) or a CSV file
// with its layout. False with `error` at the first that can't be read or has
// no layout this tool knows. A regular CSV file is read ahead on a thread of
// its own (ReadAhead).
// `dateFormat` is --date-format's, "" for the usual forms of times.
bool openInputs(const std::vector<std::string>& paths, const std::string& columns,
    const BarReading& bars, std::vector<std::unique_ptr<RowSource>>& inputs, std::string& error,
    const std::string& dateFormat = "");
