// korvane-replay's Dukascopy reading: any bytes as one hour's .bi5 file,
// through liblzma into 20-byte records. The reading ends or fails with a
// short reason, never reads on after failing, and every tick it gives lies
// within its hour with prices of the symbol's point.
#include "dukascopy.h"

#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// A broken promise: libFuzzer keeps the input that made it.
void expect(bool holds, const char* what)
{
    if (!holds) {
        std::fprintf(stderr, "dukascopy reading: %s\n", what);
        std::abort();
    }
}

// The hour 2024.01.02 10:00 UTC, as its folders name it.
const std::filesystem::path& hourFile()
{
    static const std::filesystem::path path = [] {
        char pattern[] = "/tmp/dukascopy-fuzz-XXXXXX";
        const std::filesystem::path folder = mkdtemp(pattern);
        std::filesystem::create_directories(folder / "EURUSD/2024/00/02");
        return folder / "EURUSD/2024/00/02/10h_ticks.bi5";
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    std::ofstream(hourFile(), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    DukascopyInput input;
    std::string error;
    expect(input.open("fuzz", hourFile().string(), -1, error), "an hour's file refused");
    const Millis hourStart = 1704189600000; // 2024.01.02 10:00 UTC
    Row row;
    std::string reason;
    for (long ticks = 0;; ++ticks) {
        const RowSource::Next next = input.next(row, reason);
        if (next == RowSource::Next::end)
            break;
        if (next == RowSource::Next::failed) {
            expect(!reason.empty() && reason.size() < 400, "a failure without a short reason");
            break;
        }
        expect(input.position() == ticks + 1, "ticks out of their count");
        if (next == RowSource::Next::badRow)
            continue;
        expect(row.time >= hourStart && row.time < hourStart + 3600000, "a tick outside its hour");
        expect(row.bid >= 0 && row.ask >= 0 && std::isfinite(row.bid) && std::isfinite(row.ask),
            "a price that points don't make");
    }
    return 0;
}
