// KorvaneRecorder.mq4, translated and compiled, recording the ticks of a
// simulated chart into MQL4\Files, and korvane-replay replaying the file it
// wrote: the same ticks, in the same order, at the same times. A restart
// goes on in the same file, without a second header.
#include "recorder_program.h"
#include "replay_rig.h"

using mql4::terminal::ChartWindow;

namespace {

struct Quote {
    mql4::datetime time;
    double bid;
};

const mql4::datetime start = 1704189600; // 2024.01.02 10:00:00

class Recorder : public Replay {
protected:
    void SetUp() override
    {
        Replay::SetUp();
        files = folder / "MQL4" / "Files";
        fs::create_directories(files);
        mql4::terminal::setFilesFolder(files.string());
    }
    // Attaches the recorder to a chart, gives it `quotes`, and removes it.
    void record(const std::vector<Quote>& quotes)
    {
        ChartWindow chart(newKorvaneRecorder);
        ASSERT_EQ(chart.attach(), mql4::INIT_SUCCEEDED) << chart.state.criticalError;
        EXPECT_TRUE(mql4::terminal::openSharedForReading("EURUSD-ticks.csv"));
        for (const Quote& quote : quotes) {
            chart.state.time = quote.time;
            chart.tick(quote.bid);
        }
        // A second on, the timer has the lines on disk while the file is open.
        chart.timer();
        if (!quotes.empty()) {
            char last[64];
            std::snprintf(last, sizeof last, ",%.5f,%.5f\r\n", quotes.back().bid,
                quotes.back().bid + 20 * chart.state.point);
            const std::string text = readFile(files / "EURUSD-ticks.csv");
            EXPECT_EQ(text.substr(text.size() - std::strlen(last)), last) << text;
        }
        chart.remove();
        EXPECT_TRUE(chart.state.criticalError.empty()) << chart.state.criticalError;
        EXPECT_FALSE(mql4::terminal::openSharedForReading("EURUSD-ticks.csv"));
    }
    fs::path files;
};

TEST_F(Recorder, WritesWhatTheReplayReadsAndResumesAfterARestart)
{
    record({ { start, 1.1 }, { start + 1, 1.10003 }, { start + 1, 1.10001 },
        { start + 30, 1.10020 } });
    record({ { start + 61, 1.10010 }, { start + 62, 1.10020 } });
    EXPECT_EQ(readFile(files / "EURUSD-ticks.csv"),
        "time,bid,ask\r\n"
        "2024.01.02 10:00:00,1.10000,1.10020\r\n"
        "2024.01.02 10:00:01,1.10003,1.10023\r\n"
        "2024.01.02 10:00:01,1.10001,1.10021\r\n"
        "2024.01.02 10:00:30,1.10020,1.10040\r\n"
        "2024.01.02 10:01:01,1.10010,1.10030\r\n"
        "2024.01.02 10:01:02,1.10020,1.10040\r\n");

    const fs::path answers = folder / "answers.csv";
    const Outcome run = replay({ "--json", "--out", answers.string(), "replayfixtures/Recorder",
        (files / "EURUSD-ticks.csv").string() });
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("as time,bid,ask (header)"), std::string::npos) << run.err;
    EXPECT_EQ(run.summary()["ticks"], 6);
    EXPECT_EQ(readFile(answers),
        "time,bid,ask,answer\n"
        "2024.01.02 10:00:00.000,1.1,1.1002,0\n"
        "2024.01.02 10:00:01.000,1.10003,1.10023,0\n"
        "2024.01.02 10:00:01.000,1.10001,1.10021,0\n"
        "2024.01.02 10:00:30.000,1.1002,1.1004,0\n"
        "2024.01.02 10:01:01.000,1.1001,1.1003,1\n"
        "2024.01.02 10:01:02.000,1.1002,1.1004,1\n");
}

// A terminal that stopped in the middle of a line: the next session's
// lines start on a line of their own, and only the cut one is bad.
TEST_F(Recorder, ResumesOnANewLineAfterACutOne)
{
    record({ { start, 1.1 } });
    std::ofstream(files / "EURUSD-ticks.csv", std::ios::app | std::ios::binary)
        << "2024.01.02 10:00:05,1.1";
    record({ { start + 10, 1.10020 } });
    EXPECT_EQ(readFile(files / "EURUSD-ticks.csv"),
        "time,bid,ask\r\n"
        "2024.01.02 10:00:00,1.10000,1.10020\r\n"
        "2024.01.02 10:00:05,1.1\r\n"
        "2024.01.02 10:00:10,1.10020,1.10040\r\n");
    const Outcome run = replay({ "--json", "--skip-bad-lines", "replayfixtures/Recorder",
        (files / "EURUSD-ticks.csv").string() });
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.summary()["ticks"], 2);
    EXPECT_EQ(run.summary()["skippedLines"], 1);
}

} // namespace
