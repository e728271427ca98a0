/*
 * Draws reproducible random walks and writes them either as tick rows or as bars of a history
 * file. Both writers carry a 64-bit state from the seed, draw one number per step and take
 * separate bit ranges of it for the trend, the move and the spread. Prices stay whole points of
 * 0.00001 while they walk and become decimals only on output.
 */
#include "synthetic.h"

#include "history.h"

#include <algorithm>

namespace {

// splitmix64: small, fast and the same everywhere.
std::uint64_t nextRandom(std::uint64_t& state)
{
    // The caller's state moves on by a fixed odd step and only the copy is mixed, so the sequence
    // depends on nothing but the seed.
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// Writes at `out` and returns the place of the terminating zero, which the caller overwrites with
// its next character. Points must not be negative, or the remainder would print a second sign;
// 110005 gives "1.10005".
char* putPoints(long points, char* out)
{
    // Five decimals, as a pair like EURUSD is quoted.
    out += std::sprintf(out, "%ld.%05ld", points / 100000, points % 100000);
    return out;
}

} // namespace

bool writeSyntheticTicks(const SyntheticSeries& series, std::FILE* out)
{
    std::uint64_t state = series.seed;
    long bid = series.startPoints;
    long drift = 0; // a slowly changing trend, so that averages cross now and then
    Millis time = series.start;
    std::fputs("time,bid,ask\n", out);
    char line[96];
    for (long i = 0; i < series.count; ++i) {
        const std::uint64_t random = nextRandom(state);
        time += 100 + static_cast<Millis>(random % 4900); // 0.1 to 5 s between ticks
        if (random % 997 == 0)
            time += 600000; // now and then a quiet spell of ten minutes
        if ((random >> 16) % 150 == 0)
            drift = static_cast<long>((random >> 24) % 3) - 1;
        // The move is -4 to 4 points, and on about one step in 16 the trend of -1, 0 or 1 is added
        // to it.
        bid += static_cast<long>((random >> 32) % 9) - 4 + ((random >> 48) % 16 == 0 ? drift : 0);
        // This floor keeps prices at 0.01000 or more, as putPoints needs.
        if (bid < 1000)
            bid = 1000;
        // 5 to 15 points, so the ask stays above the bid.
        const long spread = 5 + static_cast<long>((random >> 40) % 11);
        char* p = formatTime(time, line);
        *p++ = ',';
        p = putPoints(bid, p);
        *p++ = ',';
        p = putPoints(bid + spread, p);
        *p++ = '\n';
        std::fwrite(line, 1, static_cast<size_t>(p - line), out);
    }
    // The writes in the loop go unchecked because a stream's error flag sticks; the flush brings
    // out failures still hidden in the buffer.
    return std::fflush(out) == 0 && !std::ferror(out);
}

bool writeSyntheticHistory(const SyntheticSeries& series, int version, int period,
    const std::string& symbol, std::FILE* out)
{
    HistoryHeader header;
    header.version = version;
    header.copyright = "korvane-ticks synthetic series";
    header.symbol = symbol;
    header.period = period;
    header.digits = 5;
    if (!writeHistoryHeader(header, out))
        return false;
    std::uint64_t state = series.seed;
    long bid = series.startPoints;
    long drift = 0;
    // History times are in seconds, where the series has milliseconds.
    std::int64_t time = series.start / 1000;
    // Weekend skipping happens inside an iteration, so `count` is the number of bars written, not
    // of periods passed.
    for (long i = 0; i < series.count; ++i, time += period * 60) {
        // No bars at weekends, as the market has none: 1970-01-01 was a
        // Thursday, so days 2 and 3 of each week are Saturday and Sunday.
        while ((time / 86400) % 7 == 2 || (time / 86400) % 7 == 3)
            time += period * 60;
        HistoryBar bar;
        bar.time = time;
        // The bid carries over, so each bar opens at the close before it, even across a weekend.
        long open = bid, high = bid, low = bid, spread = 5;
        for (int step = 0; step < 60; ++step) {
            const std::uint64_t random = nextRandom(state);
            if ((random >> 16) % 150 == 0)
                drift = static_cast<long>((random >> 24) % 3) - 1;
            // The trend acts on about one step in four here, against one in 16 for ticks, so one
            // seed gives the two writers different prices.
            bid += static_cast<long>((random >> 32) % 9) - 4
                + ((random >> 48) % 4 == 0 ? drift : 0);
            if (bid < 1000)
                bid = 1000;
            high = std::max(high, bid);
            low = std::min(low, bid);
            spread = 5 + static_cast<long>((random >> 40) % 11);
            bar.volume += 1 + static_cast<std::int64_t>(random % 3);
        }
        bar.open = open / 100000.0;
        bar.high = high / 100000.0;
        bar.low = low / 100000.0;
        bar.close = bid / 100000.0;
        bar.spread = static_cast<int>(spread);
        if (!writeHistoryBar(version, bar, out))
            return false;
    }
    return std::fflush(out) == 0 && !std::ferror(out);
}
