// A history file as an input of the replay: one row per record, a bar with
// its ask from the record's spread (or the spread the user gives, which
// version 400, having none, needs), rounded to the header's digits as the
// terminal quotes it; its position the record's number.
#pragma once

#include "history.h"
#include "input.h"

class HistoryInput : public RowSource {
public:
    // `spreadPoints` is the spread of every record, -1 for each record's own.
    bool open(
        const std::string& name, const std::string& path, int spreadPoints, std::string& error);
    const HistoryHeader& header() const
    {
        return reader.header();
    }

    Next next(Row& row, std::string& reason) override;
    const std::string& name() const override
    {
        return fileName;
    }
    long position() const override
    {
        return record;
    }
    std::string describe() const override;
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
        return reader.header().symbol;
    }
    int periodMinutes() const override
    {
        return reader.header().period;
    }
    int digits() const override
    {
        return reader.header().digits;
    }
    std::string origin() const override
    {
        return "history";
    }

private:
    std::string fileName;
    HistoryReader reader;
    int givenSpread = -1;
    double scale = 100000, point = 0.00001; // 10^digits, and its inverse
    long record = 0;
};

// Whether `path` is a file that begins like a history file rather than
// text. Only regular files are looked at: a pipe's first bytes, once read,
// would be lost to the reader.
bool isHistoryFile(const std::string& path);
