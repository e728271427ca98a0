// korvane-replay as a strategy tester, against the real library and JVM:
// history files replayed as their CSV twins, the OHLC ticks, and orders
// from an expert's scripted answers with the report, trades and chart.
#include "replay_rig.h"

#include "history.h"

#include <algorithm>
#include <cmath>

namespace {

// Four hourly bars: the low nearer the open, the low nearer again, the high
// nearer, and both as near on a bar that closed down (the high first).
const HistoryBar hourBars[] = {
    { 1704189600, 1.10000, 1.10090, 1.09950, 1.10020, 120, 12 },
    { 1704193200, 1.10020, 1.10150, 1.10005, 1.10100, 95, 12 },
    { 1704196800, 1.10100, 1.10110, 1.09800, 1.09850, 300, 12 },
    { 1704200400, 1.09850, 1.09900, 1.09800, 1.09820, 80, 12 },
};
// Four ticks a bar: the open, the extreme nearer to it, the other extreme, the close. In the first
// bar the low lies 0.0005 under the open and the high 0.0009 over it, so 1.0995 comes before
// 1.1009.
const std::vector<double> ohlcBids = { 1.1, 1.0995, 1.1009, 1.1002, 1.1002, 1.10005, 1.1015, 1.101,
    1.101, 1.1011, 1.098, 1.0985, 1.0985, 1.099, 1.098, 1.0982 };
// What the expert's Bars string must hold after the replay: open, high, low and close of the first
// three bars. The fourth is absent because no later bar comes to close it.
const char* const closedBars
    = "1.1 1.1009 1.0995 1.1002;1.1002 1.1015 1.10005 1.101;1.101 1.1011 1.098 1.0985;";
// The same four bars with no spread, symbol or period, which is why the comparison with it uses a
// record spread of 0 and has to name the timeframe.
const char* const csvTwin = "2024.01.02,10:00,1.10000,1.10090,1.09950,1.10020,120\n"
                            "2024.01.02,11:00,1.10020,1.10150,1.10005,1.10100,95\n"
                            "2024.01.02,12:00,1.10100,1.10110,1.09800,1.09850,300\n"
                            "2024.01.02,13:00,1.09850,1.09900,1.09800,1.09820,80\n";

// The leading columns of one row of the --out file. The time stays text, since the tests only cut
// the hour out of it or print it.
struct AnswerRow {
    std::string time;
    double bid, ask;
};

// Reads back the text of an --out file, one entry per line after the header and in file order, so
// that entry i belongs to tick i. Text with only a header gives an empty vector, so callers check
// the size before they rely on a loop.
std::vector<AnswerRow> answerRows(const std::string& text)
{
    std::vector<AnswerRow> rows;
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line); // the header
    while (std::getline(lines, line)) {
        // Two commas are enough: std::stod stops at the first character that can't belong to a
        // number, so whatever follows a price needn't be cut off. A row must hold at least a time,
        // a bid and an ask.
        const size_t first = line.find(','), second = line.find(',', first + 1);
        rows.push_back({ line.substr(0, first), std::stod(line.substr(first + 1)),
            std::stod(line.substr(second + 1)) });
    }
    return rows;
}

// Adds history files to what the rig offers: bars() supplies the records and writeHistory() puts
// them in the test's folder, where a second file of the same name replaces the first.
class Tester : public Replay {
protected:
    // A history file of `version` with `bars`, each record's spread as given.
    fs::path writeHistory(const std::string& name, int version, const std::vector<HistoryBar>& bars)
    {
        const fs::path path = folder / name;
        std::FILE* out = std::fopen(path.c_str(), "wb");
        // Both versions get the same symbol, period and digits. Five digits make a point 0.00001,
        // so a record spread of 12 is 0.00012 in price; the period of 60 minutes is what the
        // summary calls H1.
        HistoryHeader header;
        header.version = version;
        header.symbol = "EURUSD";
        header.period = 60;
        header.digits = 5;
        // EXPECT and not ASSERT: GoogleTest's ASSERT macros return without a value, which doesn't
        // compile in a function that returns a path.
        EXPECT_TRUE(writeHistoryHeader(header, out));
        for (const HistoryBar& bar : bars)
            EXPECT_TRUE(writeHistoryBar(version, bar, out));
        // The records may still sit in the stream's buffer until here, and the tests cut, read or
        // replay the file as soon as they have its path.
        std::fclose(out);
        return path;
    }
    // A copy of the four bars with one spread for the whole set, so a test can alter records (as
    // the one with a time going back does) without touching the shared table.
    std::vector<HistoryBar> bars(int spread) const
    {
        std::vector<HistoryBar> all(std::begin(hourBars), std::end(hourBars));
        for (HistoryBar& bar : all)
            bar.spread = spread;
        return all;
    }
};

// Named as no history file is: the header tells.
TEST_F(Tester, HistoryFilesReplayAsTheirCsvTwinsBarForBar)
{
    const fs::path csv = write("bars.csv", csvTwin);
    for (int version : { 400, 401 }) {
        // A spread of 0 makes the ask equal the bid, as in the CSV twin; with 12, version 401
        // would write other asks and the texts below couldn't match.
        const fs::path history = writeHistory("history.dat", version, bars(0));
        for (const char* model : { "open", "ohlc" }) {
            SCOPED_TRACE(std::to_string(version) + " " + model);
            std::vector<json> summaries;
            std::vector<std::string> answers;
            // The order fixes the indexes used below: 0 is the history file, 1 the CSV.
            for (const fs::path& input : { history, csv }) {
                // Both runs write to this one path, so the answers have to be read before the next
                // run replaces them.
                const fs::path out = folder / "answers.csv";
                std::vector<std::string> arguments = { "--json", "--model", model, "--out",
                    out.string(), "--get", "string:Bars", "replayfixtures/Script", input.string() };
                // Only the history file carries its period in a header. The option goes to the
                // front because the class and the input file come last.
                if (input == csv)
                    arguments.insert(arguments.begin(), { "--timeframe", "H1" });
                const Outcome run = replay(arguments);
                ASSERT_EQ(run.status, 0) << run.err;
                summaries.push_back(run.summary());
                answers.push_back(readFile(out));
            }
            // The whole texts are compared, so the detailed checks further down need only look at
            // the history file's answers.
            EXPECT_EQ(answers[0], answers[1]);
            const bool ohlc = std::string(model) == "ohlc";
            const json& summary = summaries[0];
            EXPECT_EQ(summary["rows"], 4);
            // Four ticks for each of the four bars under "ohlc", only the opens under "open".
            EXPECT_EQ(summary["ticks"], ohlc ? 16 : 4);
            EXPECT_EQ(summary["ticks"], summaries[1]["ticks"]);
            EXPECT_EQ(summary["bars"], 3);
            EXPECT_EQ(summary["properties"]["string:Bars"], closedBars);
            EXPECT_EQ(summaries[1]["properties"]["string:Bars"], closedBars);
            EXPECT_EQ(summary["symbol"], "EURUSD");
            EXPECT_EQ(summary["period"], 60);
            EXPECT_EQ(summary["timeframe"], "H1");
            // The CSV names no symbol, and the summary must say so with a null rather than take
            // one from elsewhere.
            EXPECT_EQ(summaries[1]["symbol"], nullptr);
            const std::vector<AnswerRow> rows = answerRows(answers[0]);
            // An ASSERT, since the loop uses the row's index on ohlcBids and hourBars, which end
            // at 16 and 4.
            ASSERT_EQ(rows.size(), ohlc ? 16u : 4u);
            for (size_t i = 0; i < rows.size(); ++i) {
                // Exact equality on purpose: a price must come through the file, the replay and
                // the written text as the same double.
                EXPECT_EQ(rows[i].bid, ohlc ? ohlcBids[i] : hourBars[i].open) << "tick " << i;
                // Characters 11 and 12 of "2024.01.02 10:00:00.000" are the hour. A bar's four
                // ticks must stay within its hour: tick 7 belongs to bar 7 / 4 = 1, so its hour is
                // 11.
                EXPECT_EQ(rows[i].time.substr(11, 2), std::to_string(10 + (ohlc ? i / 4 : i)));
            }
        }
    }
}

// The ask is the bid plus the spread in points of the file's digits: the
// record's own in version 401 (none in 400), --spread's over either.
TEST_F(Tester, HistorySpreadGivesTheAsk)
{
    // The third and fourth cases write a record spread of 12 in version 400 too, to show that it
    // has no effect there: with no option the ask is the bid.
    const struct {
        int version, recordSpread;
        std::vector<std::string> options;
        double spread;
    } cases[] = {
        { 401, 12, {}, 0.00012 },
        { 401, 12, { "--spread", "7" }, 0.00007 }, // as the tester's spread field
        { 400, 12, { "--spread", "7" }, 0.00007 },
        { 400, 12, {}, 0 },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(std::to_string(test.version) + " " + std::to_string(test.options.size()));
        const fs::path history
            = writeHistory("EURUSD60.hst", test.version, bars(test.recordSpread));
        const fs::path out = folder / "answers.csv";
        std::vector<std::string> arguments = test.options;
        // The elements are spelled as std::string because a braced list in a range-for needs a
        // single type, and out.string() already is one.
        for (const std::string& argument :
            { std::string("--model"), std::string("ohlc"), std::string("--out"), out.string(),
                std::string("replayfixtures/Script"), history.string() })
            arguments.push_back(argument);
        const Outcome run = replay(arguments);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<AnswerRow> rows = answerRows(readFile(out));
        // Without this an empty file would pass, as the loop below would check nothing.
        ASSERT_EQ(rows.size(), 16u);
        // The difference of two parsed prices isn't exact in binary; 1e-9 is still ten thousand
        // times finer than one point of 0.00001.
        for (const AnswerRow& row : rows)
            EXPECT_NEAR(row.ask - row.bid, test.spread, 1e-9) << row.time;
    }
}

TEST_F(Tester, RefusesABrokenHistoryFileWithWhereItBroke)
{
    std::vector<HistoryBar> backwards = bars(0);
    // The third record now says 10:00 after the second's 11:00, so the error must name record 3
    // and both times.
    backwards[2].time = backwards[0].time;
    const fs::path cut = writeHistory("EURUSD60.hst", 401, bars(0));
    // A 148-byte header, two whole 60-byte records and 20 bytes of a third: that one starts at 148
    // + 120 = 268, the offset the message must give.
    fs::resize_file(cut, 148 + 2 * 60 + 20);
    // Taken into memory now, because the version 400 file further down is written under the same
    // name.
    const std::string cutBytes = readFile(cut);
    // The header alone will do, as the version is refused before a record matters. 401 is stored
    // as the bytes 0x91 0x01, so changing the first makes it 402.
    std::string version402 = cutBytes.substr(0, 148);
    version402[0] = static_cast<char>(0x92); // 402, little-endian
    // Records of version 400 are 44 bytes long, which puts the third at 148 + 2 * 44 = 236.
    const fs::path back = writeHistory("EURUSD60.hst", 400, backwards);
    const std::string backBytes = readFile(back);
    const struct {
        const char* name;
        std::string bytes;
        std::string error;
    } cases[] = {
        { "cut record", cutBytes,
            "EURUSD60.hst:3: at byte 268: the last record is cut, 20 of its 60 bytes" },
        { "version 402", version402,
            "EURUSD60.hst: history version 402: only versions 400 and 401 are read" },
        { "time goes back", backBytes,
            "EURUSD60.hst:3: at byte 236: the time goes back, from 2024.01.02 11:00:00 to "
            "2024.01.02 10:00:00" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const fs::path history = write("EURUSD60.hst", test.bytes);
        const Outcome run = replay({ "--json", "replayfixtures/Script", history.string() });
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(history.string() + ":"), std::string::npos) << run.err;
        // The expected text starts with the bare file name while the tool prints the full path, so
        // the name is cut off here and the path is checked separately above.
        EXPECT_NE(
            run.err.find(test.error.substr(std::string("EURUSD60.hst").size())), std::string::npos)
            << run.err;
        // --json answers a failure with one object a script can read.
        const nlohmann::json answer = nlohmann::json::parse(run.out);
        EXPECT_EQ(answer["status"], 2);
        EXPECT_NE(answer["error"].get<std::string>().find(history.string()), std::string::npos);
    }
}

// Minute ticks with a spread of 2 points; the answers as the expert gives them.
const char* const scriptedTicks = "time,bid,ask\n"
                                  "2024.01.02 10:00:00,1.1000,1.1002\n"
                                  "2024.01.02 10:01:00,1.1010,1.1012\n"
                                  "2024.01.02 10:02:00,1.1020,1.1022\n"
                                  "2024.01.02 10:03:00,1.1030,1.1032\n"
                                  "2024.01.02 10:04:00,1.1000,1.1002\n"
                                  "2024.01.02 10:05:00,1.0985,1.0987\n";

TEST_F(Tester, TradesTheAnswersAndReportsAsComputedByHand)
{
    // The arithmetic behind the second case: selling one lot at 1.1 and closing at the ask of
    // 1.1022 loses 220, and the commission of 7 makes it -227. After the second such loss the
    // balance is 4546; the new sell stands at -20 - 7, so equity touches 4519, and 5000 - 4519 is
    // the drawdown of 481.
    const struct {
        const char* name;
        std::vector<std::string> options;
        // One answer per tick, where the sign decides: the 3 in the second case buys as a 1 would.
        // A 0 leaves the position alone.
        const char* answers;
        // Only the keys listed here are compared, so a case may leave out figures and a new figure
        // in the report breaks nothing.
        json report;
        std::string trades;
    } cases[] = {
        { "three trades, the last closed at the end", {}, "1,0,-1,-1,1,0",
            json::parse(R"({"lots": 0.1, "contractSize": 100000, "deposit": 10000,
                "commission": 0, "trades": 3, "won": 2, "lost": 1, "grossProfit": 36,
                "grossLoss": -17, "netProfit": 19, "largestWin": 18, "largestLoss": -17,
                "maximalDrawdown": 15, "balance": 10019, "closedAtEnd": true,
                "profitFactor": 2.1176470588235294, "expectedPayoff": 6.333333333333333,
                "maximalDrawdownPercent": 0.1494917281243771, "absoluteDrawdown": 2,
                "relativeDrawdownPercent": 0.1494917281243771, "relativeDrawdown": 15,
                "longTrades": 2, "longWon": 1, "shortTrades": 1, "shortWon": 1,
                "averageProfit": 18, "averageLoss": -17, "maxConsecutiveWins": 2,
                "maxConsecutiveWinsMoney": 36, "maxConsecutiveLosses": 1,
                "maxConsecutiveLossesMoney": -17, "maximalConsecutiveProfit": 36,
                "maximalConsecutiveProfitCount": 2, "maximalConsecutiveLoss": -17,
                "maximalConsecutiveLossCount": 1, "averageConsecutiveWins": 2,
                "averageConsecutiveLosses": 1, "recoveryFactor": 1.2666666666666666,
                "sharpeRatio": 0.3852857269339409, "barsInTest": 5, "ticksModelled": 6,
                "spread": null, "parameters": {"Answers": "1,0,-1,-1,1,0"}, "swaps": 0,
                "refusedOrders": 0, "stopOuts": 0, "margin": true, "leverage": 100})"),
            "open time,close time,side,lots,open price,close price,swap,profit,balance,note\n"
            "2024.01.02 10:00:00.000,2024.01.02 10:02:00.000,buy,0.1,1.1002,1.102,0,18,10018,\n"
            "2024.01.02 10:02:00.000,2024.01.02 10:04:00.000,sell,0.1,1.102,1.1002,0,18,10036,\n"
            "2024.01.02 10:04:00.000,2024.01.02 10:05:00.000,buy,0.1,1.1002,1.0985,0,-17,10019,"
            "end of data\n" },
        { "a lot with commission, two losses and a win",
            { "--lots", "1", "--commission", "7", "--deposit", "5000" }, "-1,0,3,0,-1",
            json::parse(R"({"lots": 1, "contractSize": 100000, "deposit": 5000,
                "commission": 7, "trades": 3, "won": 1, "lost": 2, "grossProfit": 123,
                "grossLoss": -454, "netProfit": -331, "largestWin": 123, "largestLoss": -227,
                "maximalDrawdown": 481, "balance": 4669, "closedAtEnd": true,
                "profitFactor": 0.2709251101321586, "expectedPayoff": -110.33333333333333,
                "maximalDrawdownPercent": 9.62, "absoluteDrawdown": 481,
                "relativeDrawdownPercent": 9.62, "relativeDrawdown": 481, "longTrades": 1,
                "longWon": 0, "shortTrades": 2, "shortWon": 1, "maxConsecutiveWins": 1,
                "maxConsecutiveWinsMoney": 123, "maxConsecutiveLosses": 2,
                "maxConsecutiveLossesMoney": -454, "maximalConsecutiveLoss": -454,
                "maximalConsecutiveLossCount": 2, "averageConsecutiveLosses": 2,
                "recoveryFactor": -0.6881496881496881, "sharpeRatio": -0.6334962424919577})"),
            "open time,close time,side,lots,open price,close price,swap,profit,balance,note\n"
            "2024.01.02 10:00:00.000,2024.01.02 10:02:00.000,sell,1,1.1,1.1022,0,-227,4773,\n"
            "2024.01.02 10:02:00.000,2024.01.02 10:04:00.000,buy,1,1.1022,1.1,0,-227,4546,\n"
            "2024.01.02 10:04:00.000,2024.01.02 10:05:00.000,sell,1,1.1,1.0987,0,123,4669,"
            "end of data\n" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const fs::path trades = folder / "trades.csv", chart = folder / "chart.svg";
        std::vector<std::string> arguments = { "--trade", "--json", "--trades", trades.string(),
            "--chart", chart.string(), "--string", std::string("Answers=") + test.answers };
        arguments.insert(arguments.end(), test.options.begin(), test.options.end());
        arguments.push_back("replayfixtures/Script");
        arguments.push_back(write("ticks.csv", scriptedTicks).string());
        const Outcome run = replay(arguments);
        ASSERT_EQ(run.status, 0) << run.err;
        const json report = run.summary()["report"];
        // Numbers may differ by 1e-6 because they are sums and quotients of doubles; flags, nulls
        // and the parameters object must match exactly.
        for (const auto& [key, value] : test.report.items()) {
            if (value.is_number())
                EXPECT_NEAR(report[key].get<double>(), value.get<double>(), 1e-6) << key;
            else
                EXPECT_EQ(report[key], value) << key;
        }
        EXPECT_EQ(readFile(trades), test.trades);
        // xmllint reports through its exit status whether the chart is well-formed XML; --noout
        // keeps it from printing the document.
        EXPECT_EQ(runProgram(XMLLINT, { "--noout", chart.string() }, folder).status, 0);
        const std::string svg = readFile(chart);
        size_t exits = 0;
        // Continuing one character after each match finds the next mark; there must be one exit
        // for each trade in the report.
        for (size_t at = svg.find("class=\"exit\""); at != std::string::npos;
             at = svg.find("class=\"exit\"", at + 1))
            ++exits;
        EXPECT_EQ(exits, static_cast<size_t>(test.report["trades"].get<int>()));
    }
}

// Orders fill at the ticks the model makes of the bars, at the record's
// spread: a buy at the first bar's low tick, its close and a sell at the
// second bar's close tick, and the end at the last bar's close.
TEST_F(Tester, OrdersFillAtTheModelsTicks)
{
    // With 12 points of spread the buy on the second tick fills at 1.0995 + 0.00012 = 1.09962 and
    // closes at the bid of 1.101: 0.00138 on 0.1 lot is 13.8. The sell closes at the last ask,
    // 1.0982 + 0.00012 = 1.09832, for 26.8.
    const fs::path history = writeHistory("EURUSD60.hst", 401, bars(12));
    const fs::path trades = folder / "trades.csv";
    const Outcome run
        = replay({ "--model", "ohlc", "--trade", "--json", "--trades", trades.string(), "--string",
            "Answers=0,1,0,0,0,0,0,-1", "replayfixtures/Script", history.string() });
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readFile(trades),
        "open time,close time,side,lots,open price,close price,swap,profit,balance,note\n"
        "2024.01.02 10:00:00.000,2024.01.02 11:00:00.000,buy,0.1,1.09962,1.101,0,13.8,10013.8,\n"
        "2024.01.02 11:00:00.000,2024.01.02 13:00:00.000,sell,0.1,1.101,1.09832,0,26.8,10040.6,"
        "end of data\n");
    const json report = run.summary()["report"];
    EXPECT_EQ(report["trades"], 2);
    EXPECT_NEAR(report["netProfit"].get<double>(), 40.6, 1e-6);
}

// A stop in order closes the position at the last tick replayed and still
// reports; a stop at once (the expert hangs) leaves the trades closed so far
// on whole rows.
TEST_F(Tester, StopsWithTheTradesSoFar)
{
    // The answers reverse the position on each tick. By the fifth tick's answer four trades have
    // closed, and the orderly stop closes the fifth at the end of data. When the expert hangs,
    // only the three closed on ticks two to four are in the file.
    const struct {
        const char* name;
        bool hang;
        int status;
        long rows;
        const char* lastNote;
    } stops[] = {
        { "in order", false, 130, 5, "end of data" },
        { "at once", true, 130, 3, "" },
    };
    for (const auto& stop : stops) {
        SCOPED_TRACE(stop.name);
        const fs::path trades = folder / "trades.csv";
        const Outcome run = replay({ "--trade", "--json", "--trades", trades.string(), "--string",
            "Answers=1,-1,1,-1,1", "--int", "StopAt=5", "--bool",
            std::string("Hang=") + (stop.hang ? "true" : "false"), "replayfixtures/Script",
            write("ticks.csv", scriptedTicks).string() });
        // Checked first, since a tool stuck along with its expert would make the later failures
        // misleading.
        ASSERT_FALSE(run.timedOut) << "timed out";
        EXPECT_EQ(run.status, stop.status) << run.err;
        const std::string written = readFile(trades);
        // Guards back() and the size() - 2 below, which need text to work on.
        ASSERT_FALSE(written.empty());
        EXPECT_EQ(written.back(), '\n');
        // The header's line is taken off the count, and a row without its line break wouldn't be
        // counted.
        EXPECT_EQ(std::count(written.begin(), written.end(), '\n') - 1, stop.rows) << written;
        // The search starts before the final line break, so it finds the one that ends the
        // previous row and the rest is the last row.
        const std::string lastRow = written.substr(written.rfind('\n', written.size() - 2) + 1);
        EXPECT_EQ(lastRow.substr(lastRow.rfind(',') + 1), std::string(stop.lastNote) + "\n");
        // After a stop at once the message on stderr has to tell the user which file holds the
        // trades; the summary is checked only for the orderly stop.
        if (stop.hang) {
            EXPECT_NE(run.err.find("--trades " + trades.string() + " has the trades closed"),
                std::string::npos)
                << run.err;
            continue;
        }
        const json summary = run.summary();
        EXPECT_EQ(summary["report"]["trades"], 5);
        EXPECT_EQ(summary["report"]["closedAtEnd"], true);
    }
}

// examples/EURUSD60.hst is "korvane-ticks 2000 --hst --period 60 --seed 1",
// byte for byte, and reads as a history of hourly bars without weekends.
TEST_F(Tester, SampleHistoryIsTheSyntheticWalksBars)
{
    const fs::path history = folder / "EURUSD60.hst";
    ASSERT_EQ(
        runProgram(KORVANE_TICKS,
            { "2000", "--hst", "--period", "60", "--seed", "1", "--out", history.string() }, folder)
            .status,
        0);
    // EXPECT_TRUE on the comparison instead of EXPECT_EQ, which would print both binary files when
    // they differ.
    EXPECT_TRUE(readFile(history) == readFile(EXAMPLE_HISTORY));
    HistoryReader reader;
    std::string error;
    ASSERT_TRUE(reader.open(EXAMPLE_HISTORY, error)) << error;
    EXPECT_EQ(reader.header().symbol, "EURUSD");
    EXPECT_EQ(reader.header().period, 60);
    HistoryBar bar;
    long count = 0;
    // The loop ends on any result but a bar, a failure included, so the empty error and the count
    // afterwards are what prove the file was read to its end.
    while (reader.next(bar, error) == HistoryReader::Next::bar) {
        ++count;
        // Day 0 of Unix time was a Thursday, hence the 4. For 2024.01.02 the day number is 19724,
        // and 19728 % 7 is 2, a Tuesday.
        const long weekday = (bar.time / 86400 + 4) % 7; // 0 is Sunday
        EXPECT_TRUE(weekday != 0 && weekday != 6) << bar.time;
    }
    EXPECT_EQ(error, "");
    EXPECT_EQ(count, 2000);
}

} // namespace
