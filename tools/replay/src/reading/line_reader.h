// Reads a file, a pipe or standard input once, in large blocks, and hands
// out its lines without copying them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class LineReader {
public:
    // A line may be this long; a longer one (or a file of no lines at all,
    // such as /dev/zero) is an error rather than a buffer without bound.
    static constexpr size_t maxLineLength = 64 * 1024;

    LineReader() = default;
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // Opens `path` ("-" for standard input); false, with `error` set, when it
    // can't be opened or is a directory.
    bool open(const std::string& path, std::string& error);
    // Reads from `descriptor`, which the reader then closes (unless it is
    // standard input).
    void adopt(int descriptor);

    // The next line without its end ("\n" or "\r\n") and without a UTF-8
    // byte order mark at the start of the file; false at the end of the file
    // or on an error (then `failed()` is true and `error()` says why). The
    // line, and the one before it, stay valid until the next call.
    bool next(std::string_view& line);
    // The line before the one `next` gave last, or empty.
    std::string_view previousLine() const
    {
        return std::string_view(buffer.data() + previousBegin, previousLength);
    }
    // Whether the line `next` gave last ended the file without a line end.
    bool lastLineUnterminated() const
    {
        return unterminated;
    }
    bool failed() const
    {
        return !failure.empty();
    }
    const std::string& error() const
    {
        return failure;
    }
    long lineNumber() const
    {
        return lineCount;
    }
    std::uint64_t bytesRead() const
    {
        return consumed;
    }
    // The size of a regular file; 0 for a pipe or a terminal.
    std::uint64_t size() const
    {
        return fileSize;
    }

private:
    bool refill();
    bool tooLong();

    int descriptor = -1;
    std::vector<char> buffer;
    size_t begin = 0, end = 0;
    size_t currentBegin = 0, currentLength = 0; // the line given last
    size_t previousBegin = 0, previousLength = 0; // the one before it
    bool atEnd = false, unterminated = false;
    std::string failure;
    long lineCount = 0;
    std::uint64_t consumed = 0, fileSize = 0;
};
