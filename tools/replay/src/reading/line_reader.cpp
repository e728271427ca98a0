/*
 * Hands out lines as views into one buffer, which refill compacts and tops up whenever the unread
 * bytes hold no line end. All positions are offsets into that buffer, so they must shift together
 * when its contents move. An error is kept in the failure text, and from then on next returns
 * false at once.
 */
#include "line_reader.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr size_t blockSize = 1 << 20;
constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

} // namespace

LineReader::~LineReader()
{
    // Leaves alone both standard input and the -1 of a reader that never opened anything.
    if (descriptor > STDIN_FILENO)
        close(descriptor);
}

bool LineReader::open(const std::string& path, std::string& error)
{
    const int opened = path == "-" ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (opened < 0) {
        error = strerror(errno);
        return false;
    }
    struct stat status;
    // Opening a directory for reading succeeds, and only a later read would fail, so it is turned
    // down here.
    if (fstat(opened, &status) == 0 && S_ISDIR(status.st_mode)) {
        if (opened != STDIN_FILENO)
            close(opened);
        error = "is a directory";
        return false;
    }
    adopt(opened);
    return true;
}

void LineReader::adopt(int opened)
{
    descriptor = opened;
    struct stat status;
    if (fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode))
        fileSize = static_cast<std::uint64_t>(status.st_size);
    // Room for a whole block after the longest line that can be kept.
    buffer.resize(blockSize + 2 * maxLineLength);
}

// Moves the lines kept (the one before and the one being read) to the front
// and reads what follows them; false at the end or on an error.
bool LineReader::refill()
{
    // An empty previous line has no bytes to keep, so its offset must not hold back the move.
    const size_t keepFrom = previousLength > 0 ? std::min(previousBegin, begin) : begin;
    if (keepFrom > 0) {
        std::memmove(buffer.data(), buffer.data() + keepFrom, end - keepFrom);
        end -= keepFrom;
        begin -= keepFrom;
        previousBegin = previousLength > 0 ? previousBegin - keepFrom : 0;
    }
    for (;;) {
        // There must be room left after end: a read of zero bytes returns 0, which would pass for
        // the end of the input. The length check in next, made before each refill, ensures it.
        const ssize_t count = read(descriptor, buffer.data() + end, buffer.size() - end);
        if (count > 0) {
            end += static_cast<size_t>(count);
            return true;
        }
        if (count == 0) {
            atEnd = true;
            return false;
        }
        if (errno != EINTR) {
            failure = std::string("can't be read on: ") + strerror(errno);
            atEnd = true;
            return false;
        }
    }
}

bool LineReader::tooLong()
{
    failure = "the line is longer than " + std::to_string(maxLineLength / 1024)
        + " KB, more than any market data has";
    return false;
}

bool LineReader::next(std::string_view& line)
{
    if (failed())
        return false;
    previousBegin = currentBegin;
    previousLength = currentLength;
    unterminated = false;
    size_t searched = begin;
    size_t stop;
    for (;;) {
        const char* newline
            = static_cast<const char*>(std::memchr(buffer.data() + searched, '\n', end - searched));
        if (newline != nullptr) {
            stop = static_cast<size_t>(newline - buffer.data());
            break;
        }
        if (end - begin > maxLineLength)
            return tooLong();
        const size_t scanned = end - begin; // where the search goes on once refill moved the rest
        if (atEnd || !refill()) {
            // Input that ends in a line end yields no extra empty line, and a partial line cut off
            // by a read error is dropped.
            if (failed() || begin == end)
                return false;
            stop = end; // a last line without "\n"
            unterminated = true;
            break;
        }
        // With begin at 1000000, the previous line at 999950 and 48000 bytes scanned, refill moves
        // begin to 50 and the search resumes at 48050.
        searched = begin + scanned;
    }
    // A line end found within a large block can still close an overlong line, which the check
    // above never saw.
    if (stop - begin > maxLineLength)
        return tooLong();
    line = std::string_view(buffer.data() + begin, stop - begin);
    const size_t following = unterminated ? end : stop + 1;
    // Counted before trimming, so line ends and the byte order mark are included.
    consumed += following - begin;
    begin = following;
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    if (lineCount++ == 0 && line.substr(0, 3) == byteOrderMark)
        line.remove_prefix(3); // as Windows programs often begin UTF-8 files
    currentBegin = static_cast<size_t>(line.data() - buffer.data());
    currentLength = line.size();
    return true;
}
