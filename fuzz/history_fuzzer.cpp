// korvane-replay's history reader: any bytes as a history file, through a
// pipe. A header of another version or too short is refused; after it, every
// record is read once at its offset, a bar read has finite prices that hold
// as open, high, low and close and a time that never goes back, a refused
// record names its offset, and only a last record can be cut (a bad bar).
#include "history.h"

#include "pipe_of.h"

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// A broken promise: libFuzzer keeps the input that made it.
void expect(bool holds, const char* what)
{
    if (!holds) {
        std::fprintf(stderr, "history reading: %s\n", what);
        std::abort();
    }
}

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    const int readEnd = pipeOf(data, size);
    if (readEnd < 0)
        return 0;

    HistoryReader reader;
    std::string error;
    const bool opened = reader.open("/dev/fd/" + std::to_string(readEnd), error);
    close(readEnd);
    const int version = size >= 4 ? static_cast<int>(data[0] | data[1] << 8 | data[2] << 16
                            | static_cast<std::uint32_t>(data[3]) << 24)
                                  : 0;
    const int digits = size >= 88 ? static_cast<int>(data[84] | data[85] << 8 | data[86] << 16
                           | static_cast<std::uint32_t>(data[87]) << 24)
                                  : -1;
    expect(opened
            == (size >= 148 && (version == 400 || version == 401) && digits >= 0 && digits <= 15),
        "a header opened or refused against its size, version and digits");
    expect(opened || (!error.empty() && error.size() < 200), "a short reason for a refusal");
    if (!opened)
        return 0;
    expect(reader.header().symbol.size() <= 12, "a symbol within its field");

    const std::uint64_t recordSize = version == 401 ? 60 : 44;
    std::uint64_t records = 0;
    bool anyBar = false;
    std::int64_t lastTime = 0;
    HistoryBar bar;
    for (;;) {
        const HistoryReader::Next next = reader.next(bar, error);
        const std::uint64_t offset = 148 + records * recordSize;
        if (next == HistoryReader::Next::end) {
            expect(offset == size, "the end after the last whole record");
            expect(error.empty(), "no reason at the end");
            break;
        }
        if (next == HistoryReader::Next::failed) {
            expect(size > offset && size - offset < recordSize, "only a last record is cut");
            expect(startsWith(error, "at byte " + std::to_string(offset) + ": the last record "),
                "a cut record named by its offset");
            break;
        }
        // A record the terminal was still writing when the file was copied:
        // a bad bar, the last one.
        if (next == HistoryReader::Next::badBar && size > offset && size - offset < recordSize) {
            expect(startsWith(error, "at byte " + std::to_string(offset) + ": the last record "),
                "a cut record named by its offset");
            expect(reader.bytesRead() == size, "a cut record read to the end");
            expect(reader.next(bar, error) == HistoryReader::Next::end, "the end after it");
            break;
        }
        expect(reader.offset() == offset, "each record at its offset");
        ++records;
        expect(reader.bytesRead() == offset + recordSize, "every byte read once");
        if (next == HistoryReader::Next::badBar) {
            expect(startsWith(error, "at byte " + std::to_string(offset) + ": "),
                "a refused record named by its offset");
            continue;
        }
        expect(std::isfinite(bar.open) && std::isfinite(bar.high) && std::isfinite(bar.low)
                && std::isfinite(bar.close),
            "finite prices");
        expect(bar.low <= bar.open && bar.low <= bar.close && bar.high >= bar.open
                && bar.high >= bar.close && bar.low <= bar.high,
            "prices that hold as a bar");
        expect(!anyBar || bar.time >= lastTime, "times that never go back");
        expect(version == 401 || bar.spread == 0, "no spread in the older records");
        anyBar = true;
        lastTime = bar.time;
    }
    return 0;
}
