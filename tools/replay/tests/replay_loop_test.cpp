// The replay loop over a fake table of exports (no library, no JVM): what
// reaches the expert in which order, what is counted, and where it stops.
#include "replay.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// What the fake exports were called with, and what they make of it.
struct FakeLibrary {
    std::vector<std::string> calls;
    int answer = 0; // processTick's answer: the bars so far, unless set
    bool answerBars = true;
    int bars = 0, ticks = 0;
    int failTickAt = -1; // processTick fails at this tick
    bool failBars = false;
    int stopAtTick = -1; // sets the stop flag from inside this tick
    std::atomic<bool> stop { false };
    std::string lastError;
};

FakeLibrary* fake = nullptr;

int fakeProcessTick(int slot, double bid, double ask)
{
    std::ostringstream out;
    out << "tick " << slot << " " << bid << " " << ask;
    fake->calls.push_back(out.str());
    ++fake->ticks;
    fake->lastError
        = fake->ticks == fake->failTickAt ? "processTick(): java.lang.ArithmeticException" : "";
    if (fake->ticks == fake->stopAtTick)
        fake->stop.store(true);
    return fake->answerBars ? fake->bars : fake->answer;
}

void fakeAddNewBar(int, double open, double high, double low, double close)
{
    std::ostringstream out;
    out << "bar " << open << " " << high << " " << low << " " << close;
    fake->calls.push_back(out.str());
    ++fake->bars;
    fake->lastError = fake->failBars ? "addNewBar() method not found" : "";
}

const char* fakeLastErrorText()
{
    return fake->lastError.c_str();
}

// Rows from memory, as any reader yields them: "LINE: bad" for a bad row.
class Rows : public RowSource {
public:
    Rows(std::string name, std::vector<std::pair<std::string, double>> rows)
        : file(std::move(name))
        , rows(std::move(rows))
    {
    }
    Next next(Row& row, std::string& reason) override
    {
        if (at == rows.size())
            return Next::end;
        const auto& [time, price] = rows[at++];
        if (time == "bad") {
            reason = "expected a number";
            return Next::badRow;
        }
        EXPECT_TRUE(parseTime(time, row.time)) << time;
        row.bid = row.open = row.high = row.low = row.close = price;
        row.ask = price + 0.0001;
        return Next::row;
    }
    const std::string& name() const override
    {
        return file;
    }
    long position() const override
    {
        return static_cast<long>(at) + 1; // a header line first
    }
    std::string describe() const override
    {
        return "time,bid,ask (header)";
    }
    std::uint64_t bytesRead() const override
    {
        return 0;
    }
    std::uint64_t size() const override
    {
        return 0;
    }

private:
    std::string file;
    std::vector<std::pair<std::string, double>> rows;
    size_t at = 0;
};

class Loop : public testing::Test {
protected:
    void SetUp() override
    {
        fake = &library;
        exports.processTick = fakeProcessTick;
        exports.addNewBar = fakeAddNewBar;
        exports.getLastErrorText = fakeLastErrorText;
    }
    void TearDown() override
    {
        fake = nullptr;
    }

    ReplayEnd run(std::vector<std::unique_ptr<RowSource>> inputs, ReplaySettings settings = {})
    {
        Expert expert(exports);
        end = replay(inputs, expert, settings, tally, error);
        failures = expert.failures();
        return end;
    }

    FakeLibrary library;
    Exports exports;
    Tally tally;
    Failures failures;
    std::string error;
    ReplayEnd end = ReplayEnd::finished;
};

template <typename... Sources> std::vector<std::unique_ptr<RowSource>> inputs(Sources... sources)
{
    std::vector<std::unique_ptr<RowSource>> all;
    (all.push_back(std::make_unique<Rows>(sources)), ...);
    return all;
}

// A bar closes before the tick that opens the next; files follow one another
// as one series; the bar still open at the end is never handed on.
TEST_F(Loop, HandsEachClosedBarOnBeforeTheTickThatClosedIt)
{
    ASSERT_EQ(
        run(inputs(Rows("a.csv",
                       { { "2024.01.02 10:00:05", 1.1 }, { "2024.01.02 10:00:59.999", 1.3 },
                           { "2024.01.02 10:01:00", 1.2 } }),
            Rows("b.csv", { { "2024.01.02 10:01:30", 1.0 }, { "2024.01.02 10:05:00", 1.4 } }))),
        ReplayEnd::finished)
        << error;
    EXPECT_EQ(library.calls,
        (std::vector<std::string> { "tick -1 1.1 1.1001", "tick -1 1.3 1.3001",
            "bar 1.1 1.3 1.1 1.3", "tick -1 1.2 1.2001", "tick -1 1 1.0001", "bar 1.2 1.2 1 1",
            "tick -1 1.4 1.4001" }));
    EXPECT_EQ(tally.ticks, 5);
    EXPECT_EQ(tally.bars, 2);
    EXPECT_EQ(tally.answers(), (std::map<int, long> { { 0, 2 }, { 1, 2 }, { 2, 1 } }));
    EXPECT_EQ(tally.firstNonZero.file, "a.csv");
    EXPECT_EQ(tally.firstNonZero.line, 4);
    EXPECT_EQ(tally.lastNonZero.file, "b.csv");
    EXPECT_EQ(tally.lastNonZero.line, 3);
    EXPECT_EQ(formatTime(tally.lastTime), "2024.01.02 10:05:00.000");
    EXPECT_EQ(failures.count, 0);
}

TEST_F(Loop, BadRowsAndTimesGoingBackStopTheReplayOrAreSkipped)
{
    const std::vector<std::pair<std::string, double>> rows = { { "2024.01.02 10:00:05", 1.1 },
        { "bad", 0 }, { "2024.01.02 10:00:04", 1.2 }, { "2024.01.02 10:00:05", 1.3 } };
    EXPECT_EQ(run(inputs(Rows("a.csv", rows))), ReplayEnd::badInput);
    // The way on is named where the replay stops.
    EXPECT_EQ(
        error, "a.csv:3: expected a number; --skip-bad-lines skips such lines and counts them");
    EXPECT_EQ(tally.ticks, 1);

    tally = Tally();
    ReplaySettings skipping;
    skipping.skipBadLines = true;
    EXPECT_EQ(run(inputs(Rows("a.csv", rows)), skipping), ReplayEnd::finished);
    EXPECT_EQ(tally.ticks, 2);
    EXPECT_EQ(tally.skippedLines, 2);
    EXPECT_EQ(tally.firstSkipped, "a.csv:3: expected a number");
}

// Every call is looked at: the count, the first and the latest failure, each
// with the row it happened at.
TEST_F(Loop, CountsFailedCallsWithTheirPlaces)
{
    library.failBars = true;
    library.failTickAt = 2;
    run(inputs(Rows("a.csv",
        { { "2024.01.02 10:00:05", 1.1 }, { "2024.01.02 10:00:06", 1.1 },
            { "2024.01.02 10:01:00", 1.2 }, { "2024.01.02 10:02:00", 1.3 },
            { "2024.01.02 10:02:01", 1.3 } })));
    EXPECT_EQ(failures.count, 3);
    EXPECT_EQ(failures.first.call, "processTick");
    EXPECT_EQ(failures.first.place, "a.csv:3");
    EXPECT_EQ(failures.first.reason, "processTick(): java.lang.ArithmeticException");
    EXPECT_EQ(failures.latest.call, "addNewBar");
    EXPECT_EQ(failures.latest.place, "a.csv:5");
    EXPECT_EQ(failures.latest.reason, "addNewBar() method not found");
}

// The flag is looked at before every row, not every few thousand.
TEST_F(Loop, StopsAtTheRowAfterTheFlagIsSet)
{
    std::vector<std::pair<std::string, double>> rows;
    for (int i = 0; i < 10000; ++i)
        rows.push_back({ "2024.01.02 10:00:05", 1.1 });
    library.stopAtTick = 7;
    ReplaySettings settings;
    settings.stop = &library.stop;
    EXPECT_EQ(run(inputs(Rows("a.csv", rows)), settings), ReplayEnd::stopped);
    EXPECT_EQ(tally.ticks, 7);
    EXPECT_EQ(library.ticks, 7);
}

// A slot of a sweep replays the rows of one reading as replay() does the
// inputs: the same calls in the same order, and a stop before every row.
TEST_F(Loop, ASharedReadingReplaysAsTheInputsDo)
{
    auto rowsOf = [] {
        return inputs(
            Rows("a.csv", { { "2024.01.02 10:00:05", 1.1 }, { "2024.01.02 10:01:00", 1.2 } }),
            Rows("b.csv", { { "2024.01.02 10:02:30", 1.0 } }));
    };
    ASSERT_EQ(run(rowsOf()), ReplayEnd::finished) << error;
    const std::vector<std::string> alone = library.calls;
    const Tally replayed = tally;

    for (bool stopping : { false, true }) {
        library.calls.clear();
        library.ticks = 0;
        library.bars = 0;
        library.stop = false;
        library.stopAtTick = stopping ? 2 : -1;
        tally = Tally();
        const std::vector<std::unique_ptr<RowSource>> files = rowsOf();
        RowBroadcast broadcast(1);
        Tally read;
        const ReplaySettings reading;
        RowFeed feed(files, reading, read);
        std::vector<FedRow>* chunk = broadcast.chunkToFill();
        Row row;
        while (feed.next(row, error) == RowFeed::Next::row)
            chunk->push_back({ row, static_cast<unsigned>(feed.input()), feed.line() });
        broadcast.publish();
        broadcast.finish();
        Expert expert(exports);
        ReplaySettings settings;
        settings.stop = &library.stop;
        EXPECT_EQ(replayShared(broadcast, 0, { "a.csv", "b.csv" }, expert, settings, tally),
            stopping ? ReplayEnd::stopped : ReplayEnd::finished);
        if (stopping) {
            EXPECT_EQ(tally.ticks, 2);
            continue;
        }
        EXPECT_EQ(library.calls, alone);
        EXPECT_EQ(tally.ticks, replayed.ticks);
        EXPECT_EQ(tally.bars, replayed.bars);
        EXPECT_EQ(tally.lastNonZero.file, "b.csv");
        EXPECT_EQ(tally.lastNonZero.line, replayed.lastNonZero.line);
    }
}

} // namespace
