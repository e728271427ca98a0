// Reads a file in large blocks and hands out its lines without copying them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class LineReader {
public:
    LineReader() = default;
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // False, with `error` set, when the file can't be opened.
    bool open(const std::string& path, std::string& error);
    // The next line without its end ("\n" or "\r\n") and without a UTF-8
    // byte order mark at the start of the file; false at the end of the file
    // or on a read error (then `failed()` is true). The line stays valid
    // until the next call.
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
