// korvane-replay's reading: any bytes through a pipe, as standard input
// gives them, into the line reader, the layout detector and the row parser.
// Every byte is read once, rows come in order of their lines, every time
// read writes back as itself, and what the rows say holds: a detected tick
// file never has an ask below its bid, a bar's high and low bound it, and
// no message echoes more than a short excerpt of the input.
#include "input.h"
#include "times.h"

#include "pipe_of.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// A broken promise: libFuzzer keeps the input that made it.
void expect(bool holds, const char* what)
{
    if (!holds) {
        std::fprintf(stderr, "replay reading: %s\n", what);
        std::abort();
    }
}

// What the first byte asks for: the layout detected, or named.
const char* const formats[] = { "", "", "", "time,bid,ask", "date,time,open,high,low,close,-",
    "ask,-,time,bid", "<DATE>,<TIME>,<BID>,<ASK>,<LAST>,<VOLUME>,<FLAGS>" };
// And the --date-format, the usual forms most often.
const char* const dateFormats[]
    = { "", "", "", "%d.%m.%Y %H:%M:%S", "%m/%d/%Y", "%Y%m%d %H%M%S%f" };

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const std::string columns = formats[data[0] % (sizeof formats / sizeof formats[0])];
    const std::string dateFormat
        = dateFormats[data[0] / 8 % (sizeof dateFormats / sizeof dateFormats[0])];
    ++data;
    --size;
    const int readEnd = pipeOf(data, size);
    if (readEnd < 0)
        return 0;

    CsvInput input;
    std::string error;
    const bool opened
        = input.open("fuzz", "/dev/fd/" + std::to_string(readEnd), columns, error, dateFormat);
    close(readEnd);
    expect(opened || error.size() < 400, "a long message about the layout");
    if (!opened)
        return 0;
    const Layout& layout = input.layout();
    Row row;
    std::string reason;
    long lastLine = 0;
    for (;;) {
        const RowSource::Next next = input.next(row, reason);
        if (next == RowSource::Next::end) {
            expect(input.bytesRead() == size, "bytes left unread, or read twice");
            break;
        }
        expect(input.position() > lastLine, "rows out of the order of their lines");
        lastLine = input.position();
        if (next == RowSource::Next::failed)
            break;
        if (next == RowSource::Next::badRow) {
            expect(reason.size() < 400, "a long message about a row");
            continue;
        }
        Millis again = -1;
        expect(parseTime(formatTime(row.time), again) && again == row.time,
            "a time that doesn't write back as itself");
        if (layout.kind == RowKind::tick && layout.source == LayoutSource::data)
            expect(row.bid <= row.ask, "an ask below its bid in a detected tick file");
        if (layout.kind == RowKind::bar)
            expect(row.low <= row.open && row.low <= row.close && row.high >= row.open
                    && row.high >= row.close,
                "a bar its high and low don't bound");
    }
    return 0;
}
