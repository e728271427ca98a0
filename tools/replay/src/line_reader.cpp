/*
 * Reads a file block by block into one buffer and cuts lines out of it as views. The bytes from
 * `begin` to `end` are read but not yet handed out; next searches them for a newline and calls
 * refill when there is none. refill may move or grow the buffer, which ends the life of the line
 * given before.
 */
#include "line_reader.h"

#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr size_t blockSize = 1 << 20;
constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

} // namespace

LineReader::~LineReader()
{
    if (descriptor >= 0)
        close(descriptor);
}

bool LineReader::open(const std::string& path, std::string& error)
{
    descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        error = strerror(errno);
        return false;
    }
    buffer.resize(blockSize);
    return true;
}

bool LineReader::refill()
{
    // Moving the unfinished line to the front makes room, so the buffer grows only when one line
    // fills it.
    if (begin > 0) {
        std::memmove(buffer.data(), buffer.data() + begin, end - begin);
        end -= begin;
        begin = 0;
    }
    if (end == buffer.size())
        buffer.resize(buffer.size() * 2); // a line longer than a block
    for (;;) {
        const ssize_t count = read(descriptor, buffer.data() + end, buffer.size() - end);
        if (count > 0) {
            end += static_cast<size_t>(count);
            return true;
        }
        if (count == 0) {
            atEnd = true;
            return false;
        }
        // A read interrupted by a signal is tried again; another error ends the reading as the end
        // of the file does, with readFailed to tell them apart.
        if (errno != EINTR) {
            readFailed = atEnd = true;
            return false;
        }
    }
}

bool LineReader::next(std::string_view& line)
{
    size_t searched = begin;
    for (;;) {
        const char* newline
            = static_cast<const char*>(std::memchr(buffer.data() + searched, '\n', end - searched));
        if (newline != nullptr) {
            const size_t stop = static_cast<size_t>(newline - buffer.data());
            line = std::string_view(buffer.data() + begin, stop - begin);
            consumed += stop + 1 - begin;
            begin = stop + 1;
            break;
        }
        // With begin 100 and end 130, the 30 bytes move to the front and the search goes on at 30,
        // so they aren't searched twice.
        searched = end - begin; // where the search goes on once refill moved the rest down
        if (atEnd || !refill()) {
            if (begin == end)
                return false;
            line = std::string_view(buffer.data() + begin, end - begin); // a last line without "\n"
            consumed += end - begin;
            begin = end;
            break;
        }
    }
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    if (lineCount++ == 0 && line.substr(0, 3) == byteOrderMark)
        line.remove_prefix(3); // as Windows programs often begin UTF-8 files
    return true;
}
