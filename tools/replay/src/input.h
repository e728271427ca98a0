// Where the replay's rows come from. A RowSource yields rows in the file's
// order; the replay checks their times and drives the expert. CSV files are
// read by CsvInput; a reader of another format slots in beside it.
#pragma once

#include "line_reader.h"
#include "rows.h"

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
    // Where the latest row was: its line in the file.
    virtual long position() const = 0;
    // The bytes read so far, for the progress bar.
    virtual std::uint64_t bytesRead() const = 0;
};

// A CSV file of ticks or bars. Its first lines are read once and kept to
// find its layout; the rows then begin with them.
class CsvInput : public RowSource {
public:
    // Opens `path` and finds its layout from its first lines (or from
    // `columns` when not empty). False with `error` ("NAME: reason").
    bool open(const std::string& name, const std::string& path, const std::string& columns,
        std::string& error);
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
    std::uint64_t bytesRead() const override
    {
        return reader.bytesRead();
    }

private:
    bool nextLine(std::string_view& text);

    std::string fileName;
    LineReader reader;
    Layout fileLayout;
    std::vector<std::string> firstLines; // read to find the layout, replayed first
    size_t firstLinesUsed = 0;
    bool headerPending = false;
    long line = 0;
};

// Every input, opened, with its layout; false with `error` at the first that
// can't be read or has no layout this tool knows.
bool openInputs(const std::vector<std::string>& names, const std::string& columns,
    std::vector<std::unique_ptr<RowSource>>& inputs, std::string& error);
