// The downloaded sources and the reading mistakes through korvane-replay, as
// a process of its own with -Xcheck:jni: the layout line and the summary's
// zones, the period of a bar file, a bad line's way on, and MT5's empty
// cells. The options' mistakes are in the mistakes table.
#include "lzma_alone.h"
#include "replay_rig.h"

namespace {

// One Dukascopy hour of `count` ticks a second apart, compressed as the
// source serves it.
std::string dukascopyHour(int count)
{
    std::string raw;
    for (int i = 0; i < count; ++i)
        for (std::uint32_t value :
            { static_cast<std::uint32_t>(i) * 1000u, 110012u + i % 3, 110000u + i % 5, 0u, 0u })
            for (int shift = 24; shift >= 0; shift -= 8)
                raw += static_cast<char>(value >> shift & 0xFF);
    return aloneCompressed(raw);
}

TEST_F(Replay, DukascopyFolderReplaysInTheServersZone)
{
    const fs::path hours = folder / "download" / "EURUSD" / "2024" / "06" / "01";
    fs::create_directories(hours);
    std::ofstream(hours / "21h_ticks.bi5", std::ios::binary) << dukascopyHour(90);
    std::ofstream(hours / "22h_ticks.bi5", std::ios::binary) << "";
    std::ofstream(hours / "23h_ticks.bi5", std::ios::binary) << dukascopyHour(30);
    const fs::path answers = folder / "answers.csv";
    const Outcome run = replay({ "--json", "--server-tz", "ny-close", "--out", answers.string(),
        "replayfixtures/Recorder", (folder / "download").string() });
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("as Dukascopy ticks of EURUSD, 3 hours, 5 digits, UTC, replayed in "
                           "ny-close"),
        std::string::npos)
        << run.err;
    const json summary = run.summary();
    EXPECT_EQ(summary["symbol"], "EURUSD");
    EXPECT_EQ(summary["ticks"], 120);
    EXPECT_EQ(summary["zones"],
        "the data's UTC, replayed in ny-close (UTC+2, UTC+3 in New York's summer)");
    // July 1st, 21:00 UTC is midnight at the New York close in summer; the
    // M1 bars of 00:00 and 00:01 close, the hours without ticks make none.
    EXPECT_EQ(summary["bars"], 2);
    const std::string written = readFile(answers);
    EXPECT_EQ(written.substr(0, written.find('\n', 20) + 1),
        "time,bid,ask,answer\n2024.07.02 00:00:00.000,1.1,1.10012,0\n");
    EXPECT_NE(written.find("\n2024.07.02 02:00:29.000,"), std::string::npos);
}

TEST_F(Replay, BarFilesAreTheirPeriodAndBadLinesNameTheWayOn)
{
    const fs::path hourly = write("hourly.csv",
        "2024.01.02,10:00,1.10000,1.10050,1.09950,1.10020,120\n"
        "2024.01.02,11:00,1.10020,1.10100,1.10000,1.10090,95\n"
        "2024.01.02,12:00,1.10090,1.10100,1.10000,1.10010,95\n");
    const Outcome bars = replay({ "--json", "replayfixtures/Recorder", hourly.string() });
    ASSERT_EQ(bars.status, 0) << bars.err;
    EXPECT_EQ(bars.summary()["timeframe"], "H1");
    EXPECT_EQ(bars.summary()["bars"], 2);

    const fs::path ticks
        = write("ticks.csv", "2024.01.02 10:00:00,1.1,1.1001\n2024.01.02 10:00:01,n/a,1.1\n");
    const Outcome bad = replay({ "replayfixtures/Recorder", ticks.string() });
    EXPECT_EQ(bad.status, 2) << bad.err;
    EXPECT_NE(bad.err.find("ticks.csv:2: expected a number as the bid, found \"n/a\"; "
                           "--skip-bad-lines skips such lines and counts them"),
        std::string::npos)
        << bad.err;
}

TEST_F(Replay, Mt5ExportWithEmptyCellsReplaysItsQuotes)
{
    const fs::path ticks = write("EURUSD_ticks.csv",
        "<DATE>\t<TIME>\t<BID>\t<ASK>\t<LAST>\t<VOLUME>\t<FLAGS>\n"
        "2024.01.02\t10:00:00.100\t1.10000\t1.10010\t\t\t6\n"
        "2024.01.02\t10:00:00.200\t1.10002\t\t\t\t2\n"
        "2024.01.02\t10:00:00.300\t\t\t1.10005\t1\t8\n"
        "2024.01.02\t10:00:00.400\t\t1.10015\t\t\t4\n");
    const fs::path answers = folder / "answers.csv";
    const Outcome run
        = replay({ "--out", answers.string(), "replayfixtures/Recorder", ticks.string() });
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("as MT5 ticks, date,time,bid,ask,-,-,-"), std::string::npos) << run.err;
    EXPECT_EQ(readFile(answers),
        "time,bid,ask,answer\n"
        "2024.01.02 10:00:00.100,1.1,1.1001,0\n"
        "2024.01.02 10:00:00.200,1.10002,1.1001,0\n"
        "2024.01.02 10:00:00.400,1.10002,1.10015,0\n");
}

} // namespace
