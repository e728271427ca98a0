/*
 * Streams bars out of a binary history file and writes the same layout back. HistoryReader::open
 * checks the header and picks the record size, so it must succeed before next, which decodes one
 * record per call from a buffer that fill tops up. The unread bytes lie between begin and end, and
 * consumed is the file offset of begin, from which the offsets in messages come. The two write
 * functions use the same byte positions as the reader, so a change of layout has to be made on
 * both sides.
 */
#include "history.h"

#include "times.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace {

// The buffer's size; it must hold at least a header or a record, as fill can't gather more than
// fits in it.
constexpr size_t blockSize = 1 << 20;
constexpr size_t record400Size = 44, record401Size = 60;
constexpr size_t copyrightOffset = 4, copyrightSize = 64;
constexpr size_t symbolOffset = 68, symbolSize = 12;
constexpr size_t periodOffset = 80, digitsOffset = 84;
constexpr int maxDigits = 15; // as many decimals as a double holds
constexpr std::int64_t latestTime = 32503680000; // 3000-01-01, seconds since 1970

std::uint64_t littleEndian(const unsigned char* bytes, int size)
{
    // Goes from the last byte to the first, so the bytes 91 01 00 00 give 0x191, which is 401,
    // whatever the machine's own byte order.
    std::uint64_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 | bytes[i];
    return value;
}

std::int32_t int32At(const unsigned char* bytes)
{
    // Narrowed to 32 bits before the sign is applied, so FF FF FF FF becomes -1 and not
    // 4294967295.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(littleEndian(bytes, 4)));
}

std::int64_t int64At(const unsigned char* bytes)
{
    return static_cast<std::int64_t>(littleEndian(bytes, 8));
}

double doubleAt(const unsigned char* bytes)
{
    const std::uint64_t bits = littleEndian(bytes, 8);
    double value;
    // Copied bit by bit, since reading the integer through a double pointer would break the
    // aliasing rules.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// A fixed-size text field, up to its first NUL.
std::string textAt(const unsigned char* bytes, size_t size)
{
    // Without a NUL, find returns the end and the whole field is the text.
    const unsigned char* stop = std::find(bytes, bytes + size, 0);
    return std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(stop - bytes));
}

void putLittleEndian(std::uint64_t value, int size, unsigned char* out)
{
    for (int i = 0; i < size; ++i, value >>= 8)
        out[i] = static_cast<unsigned char>(value);
}

void putDouble(double value, unsigned char* out)
{
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    putLittleEndian(bits, 8, out);
}

std::string timeText(std::int64_t seconds)
{
    // The product can't overflow: next passes only times it has found to be below latestTime.
    return formatTime(seconds * 1000).substr(0, 19);
}

} // namespace

bool looksLikeHistory(const unsigned char* bytes, size_t size)
{
    // Version 400 begins 90 01 00 00 and passes; four zero bytes or fewer than four bytes don't.
    return size >= 4 && bytes[2] == 0 && bytes[3] == 0 && (bytes[0] != 0 || bytes[1] != 0);
}

HistoryReader::~HistoryReader()
{
    if (descriptor >= 0)
        close(descriptor);
}

// Makes `wanted` unread bytes available if the file still has them. True also when the file ends
// sooner, so callers must compare end - begin themselves; false only for a read error.
bool HistoryReader::fill(size_t wanted, std::string& error)
{
    if (end - begin >= wanted)
        return true;
    if (begin > 0) {
        // Moves the unread rest to the front to make room behind it. A full first block of 1048576
        // bytes holds the header and 17473 records of 60 bytes, and the 48 bytes left over begin
        // the next record.
        std::memmove(buffer.data(), buffer.data() + begin, end - begin);
        end -= begin;
        begin = 0;
    }
    // One read may return less than asked, hence the loop; an interrupted read is tried again.
    while (!atEnd && end < wanted) {
        const ssize_t count = read(descriptor, buffer.data() + end, buffer.size() - end);
        if (count > 0)
            end += static_cast<size_t>(count);
        else if (count == 0)
            atEnd = true;
        else if (errno != EINTR) {
            // begin is 0 here, so consumed + end is the file offset at which the read failed.
            error = "at byte " + std::to_string(consumed + end) + ": " + strerror(errno);
            return false;
        }
    }
    return true;
}

bool HistoryReader::open(const std::string& path, std::string& error)
{
    descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        error = strerror(errno);
        return false;
    }
    struct stat status;
    // When fstat fails, fileSize stays 0 and the reading goes on.
    if (fstat(descriptor, &status) == 0)
        fileSize = static_cast<std::uint64_t>(status.st_size);
    buffer.resize(blockSize);
    if (!fill(historyHeaderSize, error))
        return false;
    if (end < historyHeaderSize) {
        error = "a history file begins with a header of " + std::to_string(historyHeaderSize)
            + " bytes; this one has " + std::to_string(end) + " bytes";
        return false;
    }
    const unsigned char* header = buffer.data();
    fileHeader.version = int32At(header);
    if (fileHeader.version != 400 && fileHeader.version != 401) {
        error = "history version " + std::to_string(fileHeader.version)
            + ": only versions 400 and 401 are read";
        return false;
    }
    fileHeader.copyright = textAt(header + copyrightOffset, copyrightSize);
    fileHeader.symbol = textAt(header + symbolOffset, symbolSize);
    fileHeader.period = int32At(header + periodOffset);
    fileHeader.digits = int32At(header + digitsOffset);
    if (fileHeader.digits < 0 || fileHeader.digits > maxDigits) {
        error = "the header's digits are " + std::to_string(fileHeader.digits)
            + ", not a number of decimals from 0 to " + std::to_string(maxDigits);
        return false;
    }
    recordSize = fileHeader.version == 401 ? record401Size : record400Size;
    // The first block usually holds records too; they stay in the buffer for next.
    begin = historyHeaderSize;
    consumed = historyHeaderSize;
    return true;
}

HistoryReader::Next HistoryReader::next(HistoryBar& bar, std::string& error)
{
    error.clear();
    if (!fill(recordSize, error))
        return Next::failed;
    if (end == begin)
        return Next::end;
    // Taken before consumed moves on, so offset() names this record even when it is refused.
    recordOffset = consumed;
    const std::string where = "at byte " + std::to_string(recordOffset) + ": ";
    if (end - begin < recordSize) {
        // The terminal appends to its history files as it runs, so a copy
        // can end in a record half written: a bad bar, the last.
        error = where + "the last record is cut, " + std::to_string(end - begin) + " of its "
            + std::to_string(recordSize) + " bytes";
        // Drops the partial record, so the following call finds nothing left and returns end.
        consumed += end - begin;
        begin = end;
        return Next::badBar;
    }
    const unsigned char* record = buffer.data() + begin;
    if (fileHeader.version == 401) {
        bar.time = int64At(record);
        bar.open = doubleAt(record + 8);
        bar.high = doubleAt(record + 16);
        bar.low = doubleAt(record + 24);
        bar.close = doubleAt(record + 32);
        bar.volume = int64At(record + 40);
        bar.spread = int32At(record + 48);
    } else {
        bar.time = int32At(record);
        bar.open = doubleAt(record + 4);
        bar.low = doubleAt(record + 12); // the older layout has the low before the high
        bar.high = doubleAt(record + 20);
        bar.close = doubleAt(record + 28);
        // A volume is whole ticks; one no int64 holds is none.
        const double volume = doubleAt(record + 36);
        // The range test also turns away NaN, and keeps the cast defined: 9e18 is just below the
        // int64 limit of about 9.22e18.
        bar.volume = volume >= 0 && volume < 9e18 ? static_cast<std::int64_t>(volume) : 0;
        bar.spread = 0;
    }
    // Stepped over before the checks, so that after a bad bar the next call goes on with the
    // record behind it.
    begin += recordSize;
    consumed += recordSize;
    // Tested apart because comparisons with NaN are false and would let it through below.
    const bool finite = std::isfinite(bar.open) && std::isfinite(bar.high) && std::isfinite(bar.low)
        && std::isfinite(bar.close);
    if (!finite || bar.high < std::max({ bar.open, bar.low, bar.close })
        || bar.low > std::min({ bar.open, bar.high, bar.close })) {
        error = where + "the bar's high is below or its low above another of its prices";
        return Next::badBar;
    }
    if (bar.time < 0 || bar.time >= latestTime) {
        error = where + "the time " + std::to_string(bar.time)
            + " is no time from 1970 to 2999 in seconds";
        return Next::badBar;
    }
    // Equal times pass. lastTime moves only with an accepted bar, so a refused one doesn't affect
    // the check of those after it.
    if (anyBar && bar.time < lastTime) {
        error = where + "the time goes back, from " + timeText(lastTime) + " to "
            + timeText(bar.time);
        return Next::badBar;
    }
    anyBar = true;
    lastTime = bar.time;
    return Next::bar;
}

bool writeHistoryHeader(const HistoryHeader& header, std::FILE* out)
{
    unsigned char bytes[historyHeaderSize] = {};
    putLittleEndian(static_cast<std::uint32_t>(header.version), 4, bytes);
    // At most 63 characters, so the zeroed array leaves a closing NUL; the symbol likewise keeps
    // at most 11.
    std::memcpy(bytes + copyrightOffset, header.copyright.data(),
        std::min(header.copyright.size(), copyrightSize - 1));
    std::memcpy(
        bytes + symbolOffset, header.symbol.data(), std::min(header.symbol.size(), symbolSize - 1));
    putLittleEndian(static_cast<std::uint32_t>(header.period), 4, bytes + periodOffset);
    putLittleEndian(static_cast<std::uint32_t>(header.digits), 4, bytes + digitsOffset);
    return std::fwrite(bytes, 1, sizeof bytes, out) == sizeof bytes;
}

bool writeHistoryBar(int version, const HistoryBar& bar, std::FILE* out)
{
    // Zeroed, so the bytes not set below, the last 8 of a version 401 record, are written as
    // zeros.
    unsigned char bytes[record401Size] = {};
    size_t size;
    if (version == 401) {
        putLittleEndian(static_cast<std::uint64_t>(bar.time), 8, bytes);
        putDouble(bar.open, bytes + 8);
        putDouble(bar.high, bytes + 16);
        putDouble(bar.low, bytes + 24);
        putDouble(bar.close, bytes + 32);
        putLittleEndian(static_cast<std::uint64_t>(bar.volume), 8, bytes + 40);
        putLittleEndian(static_cast<std::uint32_t>(bar.spread), 4, bytes + 48);
        size = record401Size;
    } else {
        putLittleEndian(static_cast<std::uint32_t>(bar.time), 4, bytes);
        putDouble(bar.open, bytes + 4);
        // Low before high, as next reads version 400.
        putDouble(bar.low, bytes + 12);
        putDouble(bar.high, bytes + 20);
        putDouble(bar.close, bytes + 28);
        putDouble(static_cast<double>(bar.volume), bytes + 36);
        size = record400Size;
    }
    return std::fwrite(bytes, 1, size, out) == size;
}
