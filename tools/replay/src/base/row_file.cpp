/*
 * Rows gather in a buffer of one mebibyte, written out when the next row doesn't fit, on close()
 * or on abandon(). append() raises `filled` only after a row is copied, so another thread in
 * abandon() can write that many bytes while a further row is being copied behind them. The mutex
 * keeps flush() and abandon() from writing at the same time.
 */
#include "row_file.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <cstring>

namespace {

bool writeAll(int descriptor, const char* bytes, size_t count, int& error)
{
    // write() may take only part of the bytes, so each turn goes on where the last one stopped; an
    // interrupted call is tried again.
    while (count > 0) {
        const ssize_t written = write(descriptor, bytes, count);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            // A write of zero bytes sets no errno, so it is reported as EIO.
            error = written < 0 ? errno : EIO;
            return false;
        }
        bytes += written;
        count -= static_cast<size_t>(written);
    }
    return true;
}

} // namespace

RowFile::~RowFile()
{
    // Nothing is flushed here: rows still in the buffer are dropped unless close() or abandon()
    // ran before.
    if (descriptor >= 0)
        ::close(descriptor);
}

bool RowFile::open(const std::string& path, std::string_view header, std::string& error)
{
    descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (descriptor < 0) {
        error = path + ": " + strerror(errno);
        return false;
    }
    buffer.resize(1 << 20);
    std::memcpy(buffer.data(), header.data(), header.size());
    filled.store(header.size());
    return true;
}

bool RowFile::flush()
{
    std::lock_guard<std::mutex> lock(writing);
    // The first error sticks: once it is set no later flush writes, and close() reports it.
    const bool written
        = writeError == 0 && writeAll(descriptor, buffer.data(), filled.load(), writeError);
    filled.store(0);
    return written;
}

void RowFile::append(std::string_view row)
{
    if (filled.load(std::memory_order_relaxed) + row.size() > buffer.size())
        flush();
    const size_t at = filled.load(std::memory_order_relaxed);
    std::memcpy(buffer.data() + at, row.data(), row.size());
    filled.store(at + row.size(), std::memory_order_release); // a whole row more to write
}

bool RowFile::close(std::string& error)
{
    const bool written = flush();
    const bool closed = ::close(descriptor) == 0;
    // An earlier write error is kept over the one from closing.
    if (!closed && writeError == 0)
        writeError = errno;
    descriptor = -1;
    if (!written || !closed)
        error = strerror(writeError);
    return written && closed;
}

void RowFile::abandon()
{
    // Held to the end: append() may go on, but writes no more.
    writing.lock();
    if (descriptor < 0)
        return;
    writeAll(descriptor, buffer.data(), filled.load(std::memory_order_acquire), writeError);
    ::close(descriptor);
    descriptor = -1;
}
