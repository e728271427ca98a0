// ReadAhead hands on exactly what its source gives, across its batches: the
// rows, the bad rows with their reasons, their places, the end or the
// failure that ends the input; and it stops its thread when dropped early.
#include "read_ahead.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

namespace {

// Rows 1 to `count`, the ones in `bad` refused, the input ending with
// `finish` (end or failed).
class Numbered : public RowSource {
public:
    Numbered(long count, std::vector<long> bad, Next finish)
        : count(count)
        , bad(std::move(bad))
        , finish(finish)
    {
    }
    // `line` counts the rows given so far, good or bad, so a refused row still takes its number.
    // After the last one comes `finish`, once, and then the end for every further call.
    Next next(Row& row, std::string& reason) override
    {
        if (line == count) {
            // Steps past `count`, so that the next call falls through to the test below and a
            // failure isn't reported twice.
            ++line;
            if (finish == Next::failed)
                reason = "can't be read on";
            return finish;
        }
        if (line > count)
            return Next::end;
        ++line;
        if (std::find(bad.begin(), bad.end(), line) != bad.end()) {
            reason = "bad line " + std::to_string(line);
            return Next::badRow;
        }
        row.time = line * 1000;
        // Halves and quarters of numbers this small are exact in a double, so rows can be compared
        // with EXPECT_EQ.
        row.bid = row.open = row.high = row.low = row.close = line + 0.5;
        row.ask = line + 0.75;
        return Next::row;
    }
    const std::string& name() const override
    {
        return fileName;
    }
    long position() const override
    {
        return line;
    }
    std::string describe() const override
    {
        return "numbered";
    }
    std::uint64_t bytesRead() const override
    {
        // `line` reaches count + 1 once the end was given; the cap keeps the bytes read within
        // size().
        return static_cast<std::uint64_t>(std::min(line, count)) * 10;
    }
    std::uint64_t size() const override
    {
        return static_cast<std::uint64_t>(count) * 10;
    }

private:
    long count;
    std::vector<long> bad;
    Next finish;
    long line = 0;
    std::string fileName = "numbered.csv";
};

// A second Numbered with the same settings runs in step with the one inside ReadAhead, so each
// call has its expected answer without a list of rows.
TEST(ReadAhead, GivesWhatItsSourceGivesAcrossBatches)
{
    struct Case {
        long count;
        std::vector<long> bad;
        RowSource::Next finish;
    };
    // Several counts and bad lines sit at or beside 2048 and 4096; the first case has no rows at
    // all.
    const Case cases[] = {
        { 0, {}, RowSource::Next::end },
        { 1, { 1 }, RowSource::Next::end },
        { 2047, {}, RowSource::Next::end },
        { 2048, { 2048 }, RowSource::Next::end },
        { 20000, { 1, 2048, 2049, 4096, 19999 }, RowSource::Next::end },
        { 5000, { 3 }, RowSource::Next::failed },
    };
    for (const Case& c : cases) {
        Numbered expected(c.count, c.bad, c.finish);
        ReadAhead ahead(std::make_unique<Numbered>(c.count, c.bad, c.finish));
        EXPECT_EQ(ahead.name(), "numbered.csv");
        for (long step = 0;; ++step) {
            Row want, got;
            std::string wantReason, gotReason;
            const RowSource::Next wantNext = expected.next(want, wantReason);
            const RowSource::Next gotNext = ahead.next(got, gotReason);
            // Asserted, as the checks after it mean nothing once the two sources are out of step.
            ASSERT_EQ(gotNext, wantNext) << c.count << " rows, step " << step;
            EXPECT_EQ(ahead.position(), expected.position()) << step;
            EXPECT_EQ(gotReason, wantReason) << step;
            EXPECT_LE(ahead.bytesRead(), ahead.size());
            if (gotNext == RowSource::Next::row) {
                EXPECT_EQ(got.time, want.time) << step;
                EXPECT_EQ(got.bid, want.bid) << step;
                EXPECT_EQ(got.ask, want.ask) << step;
            }
            if (gotNext == RowSource::Next::end || gotNext == RowSource::Next::failed)
                break;
        }
        Row row;
        std::string reason;
        // After the end, and after a failure too, a further call gives the end.
        EXPECT_EQ(ahead.next(row, reason), RowSource::Next::end);
    }
}

// Dropped before its input is read, wherever its thread is: the drop
// returns at once, well within a deadline that leaves room for a machine
// many times slower than the milliseconds it takes.
TEST(ReadAhead, StopsWhenDroppedEarly)
{
    constexpr auto deadline = std::chrono::seconds(30);
    for (long taken : { 0L, 1L, 5000L }) {
        auto ahead = std::make_unique<ReadAhead>(
            std::make_unique<Numbered>(1000000, std::vector<long> {}, RowSource::Next::end));
        Row row;
        std::string reason;
        for (long i = 0; i < taken; ++i)
            ASSERT_EQ(ahead->next(row, reason), RowSource::Next::row);
        std::promise<void> dropped;
        std::future<void> done = dropped.get_future();
        std::thread dropping([&ahead, &dropped] {
            ahead.reset();
            dropped.set_value();
        });
        if (done.wait_for(deadline) != std::future_status::ready) {
            // The thread that hangs can't be joined: the test ends the process.
            std::fprintf(stderr,
                "timed out: a read-ahead dropped after %ld rows didn't stop "
                "within %lld s\n",
                taken, static_cast<long long>(deadline.count()));
            std::fflush(stderr);
            std::_Exit(1);
        }
        dropping.join();
    }
}

} // namespace
