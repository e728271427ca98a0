// A walk-forward of korvane-replay against the real library and JVM: over
// ticks of two regimes the side each window chooses, its out-of-sample
// account against single runs of those parts, shards through GNU parallel
// stitched to the same bytes, and a single run's history before --from.
#include "replay_rig.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <map>
#include <set>

namespace {

constexpr long minutesApart = 20;
// The price rises until the middle of March, then falls faster.
constexpr long turnHour = (31 + 29 + 14) * 24 + 12;
constexpr double spread = 0.0001;

std::time_t dayTime(int year, int month, int day)
{
    std::tm date = {};
    date.tm_year = year - 1900;
    date.tm_mon = month - 1;
    date.tm_mday = day;
    return timegm(&date);
}

const std::time_t dataStart = dayTime(2024, 1, 1);

std::string timeText(std::time_t time)
{
    std::tm parts;
    gmtime_r(&time, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y.%m.%d %H:%M:%S", &parts);
    return text;
}

// The bid at `time`, to five decimals as the file has it.
double bidAt(std::time_t time)
{
    const double hours = static_cast<double>(time - dataStart) / 3600;
    const double price = hours < turnHour ? 1.1 + 0.00002 * hours
                                          : 1.1 + 0.00002 * turnHour - 0.00003 * (hours - turnHour);
    return std::round(price * 1e5) / 1e5;
}

// "2024.03.01" as the tool writes a window's edge.
std::time_t edgeTime(const std::string& day)
{
    return dayTime(
        std::stoi(day.substr(0, 4)), std::stoi(day.substr(5, 2)), std::stoi(day.substr(8, 2)));
}

// The side a Regime expert of `lookback` earns most with on [from, to)
// without a history: in at the tick that closes its lookback-th bar, out at
// the part's last tick.
int bestSide(std::time_t from, std::time_t to, long lookback)
{
    const std::time_t entry = from + lookback * 3600, exit = to - minutesApart * 60;
    const double buy = bidAt(exit) - (bidAt(entry) + spread);
    const double sell = bidAt(entry) - (bidAt(exit) + spread);
    return buy > sell ? 1 : -1;
}

// The trades file without its header line.
std::string tradeRows(const std::string& text)
{
    return text.substr(text.find('\n') + 1);
}

class WalkForward : public Replay {
protected:
    void SetUp() override
    {
        Replay::SetUp();
        std::string text = "time,bid,ask\n";
        char line[80];
        for (std::time_t time = dataStart; time < dayTime(2024, 7, 1); time += minutesApart * 60) {
            std::snprintf(line, sizeof line, "%s,%.5f,%.5f\n", timeText(time).c_str(), bidAt(time),
                bidAt(time) + spread);
            text += line;
        }
        ticks = write("regimes.csv", text);
    }

    Outcome walk(const std::vector<std::string>& arguments) const
    {
        std::vector<std::string> all = { "--trade", "--timeframe", "H1", "--json" };
        all.insert(all.end(), arguments.begin(), arguments.end());
        for (const std::string& word : { std::string("replayfixtures/Regime"), ticks.string() })
            all.push_back(word);
        return replay(all);
    }

    fs::path ticks;
};

// Rolling windows of six weeks and two: every window chooses the side its
// in-sample part went, and its out-of-sample part is a single run of its
// own over that part with that side and the same two bars of history, on
// the balance the windows before it left, trade for trade.
TEST_F(WalkForward, ChoosesEachRegimesSideAndTradesAsSingleRuns)
{
    const Outcome walked = walk({ "--walk-forward", "6w:2w", "--sweep", "int:Side=-1,1", "--int",
        "Lookback=3", "--warmup-bars", "2", "--trades", (folder / "walk-trades.csv").string() });
    ASSERT_EQ(walked.status, 0) << walked.err;
    const json summary = walked.summary();
    const json& windows = summary["windows"];
    ASSERT_EQ(windows.size(), 10u); // (182 days - 42) / 14
    std::string singleTrades;
    double balance = 10000;
    long ticksOutOfSample = 0;
    std::set<int> sides;
    for (const json& window : windows) {
        const std::string what = window.dump();
        const json& in = window["inSample"];
        const json& out = window["outOfSample"];
        const int side = window["inputs"]["Side"].get<int>();
        sides.insert(side);
        EXPECT_EQ(side,
            bestSide(
                edgeTime(in["from"].get<std::string>()), edgeTime(in["to"].get<std::string>()), 3))
            << what;
        EXPECT_EQ(in["to"], out["from"]) << what;
        fs::remove_all(terminal);
        const fs::path trades = folder / "single-trades.csv";
        char deposit[32];
        std::snprintf(deposit, sizeof deposit, "%.2f", balance);
        const Outcome single = replay({ "--trade", "--timeframe", "H1", "--json", "--from",
            out["from"].get<std::string>(), "--to", out["to"].get<std::string>(), "--warmup-bars",
            "2", "--int", "Lookback=3", "--int", "Side=" + std::to_string(side), "--deposit",
            deposit, "--trades", trades.string(), "replayfixtures/Regime", ticks.string() });
        ASSERT_EQ(single.status, 0) << single.err;
        const json run = single.summary();
        EXPECT_EQ(run["warmupBars"], 2) << what;
        const json& report = run["report"];
        const json& figures = out["figures"];
        EXPECT_EQ(figures["ticks"], run["ticks"]) << what;
        EXPECT_EQ(figures["netProfit"], report["netProfit"]) << what;
        EXPECT_EQ(figures["trades"], report["trades"]) << what;
        EXPECT_EQ(figures["balance"], report["balance"]) << what;
        // Two bars of history and one more: in at the part's first hour.
        const std::string rows = tradeRows(readFile(trades));
        const std::time_t entry = edgeTime(out["from"].get<std::string>()) + 3600;
        EXPECT_EQ(rows.substr(0, 19), timeText(entry)) << rows;
        singleTrades += rows;
        balance = report["balance"].get<double>();
        ticksOutOfSample += run["ticks"].get<long>();
    }
    EXPECT_EQ(sides, (std::set<int> { -1, 1 })) << "both regimes are walked through";
    EXPECT_EQ(tradeRows(readFile(folder / "walk-trades.csv")), singleTrades);
    EXPECT_EQ(summary["report"]["balance"], balance);
    EXPECT_EQ(summary["report"]["trades"], windows.size());
    // The account's ticks are those of its parts.
    EXPECT_EQ(summary["report"]["ticksModelled"], ticksOutOfSample);
    EXPECT_TRUE(summary["efficiency"]["method"].is_string());
}

// Anchored windows of a month and a month, four combinations each, run as
// three shards side by side through GNU parallel (their parts cut across
// windows) and stitched: the windows, trades, chart, Monte Carlo and summary
// are a single machine's, byte for byte.
TEST_F(WalkForward, ShardsThroughParallelStitchToTheSameBytes)
{
    const std::vector<std::string> common = { "--walk-forward", "1m:1m", "--anchored", "--sweep",
        "int:Side=-1,1", "--sweep", "int:Lookback=3,30", "--monte-carlo", "50", "--seed", "3" };
    const std::vector<std::pair<std::string, std::string>> files = { { "--results", "results.csv" },
        { "--trades", "trades.csv" }, { "--chart", "chart.svg" } };
    auto outputs = [&](const std::string& name) {
        std::vector<std::string> words = common;
        for (const auto& [option, file] : files)
            words.insert(words.end(), { option, (folder / (name + file)).string() });
        return words;
    };
    const Outcome single = walk(outputs("single-"));
    ASSERT_EQ(single.status, 0) << single.err;
    EXPECT_EQ(single.summary()["windows"].size(), 5u); // February to June

    // The shards, each with a terminal folder of its own.
    std::string command = "'" + std::string(KORVANE_REPLAY) + "' --classpath '" + FIXTURES_JAR
        + "' --jvm-option=-Xcheck:jni --trade --timeframe H1 --terminal-dir '"
        + (folder / "shard-terminal-").string() + "{}'";
    for (const std::string& word : common)
        command += " " + word;
    command += " --shard {}/3 --results '" + (folder / "shard-").string()
        + "{}.json' replayfixtures/Regime '" + ticks.string() + "'";
    const Outcome shards
        = runProgram(PARALLEL, { "--halt", "now,fail=1", command, ":::", "1", "2", "3" }, folder);
    ASSERT_EQ(shards.status, 0) << shards.out << shards.err;

    fs::remove_all(terminal);
    std::vector<std::string> stitching = outputs("stitched-");
    for (const char* k : { "1", "2", "3" })
        stitching.insert(stitching.end(),
            { "--in-sample-results", (folder / ("shard-" + std::string(k) + ".json")).string() });
    const Outcome stitched = walk(stitching);
    ASSERT_EQ(stitched.status, 0) << stitched.err;
    EXPECT_EQ(stitched.out, single.out);
    for (const auto& [option, file] : files) {
        EXPECT_FALSE(readFile(folder / ("single-" + file)).empty()) << file;
        EXPECT_EQ(readFile(folder / ("stitched-" + file)), readFile(folder / ("single-" + file)))
            << file;
    }
    EXPECT_EQ(readFile(folder / "stitched-chart-drawdowns.svg"),
        readFile(folder / "single-chart-drawdowns.svg"));
    const json carlo = single.summary()["monteCarlo"];
    EXPECT_EQ(carlo["samples"], 50);
    EXPECT_EQ(carlo["shuffled"]["finalBalance"]["p5"], single.summary()["report"]["balance"]);
}

// A single run from --from gets the bars before it first, as many as
// --warmup-bars says.
TEST_F(WalkForward, ASingleRunGetsTheHistoryBeforeFrom)
{
    for (const int bars : { 0, 5, 100 }) {
        fs::remove_all(terminal);
        const Outcome run = replay({ "--json", "--timeframe", "H1", "--from", "2024.01.03", "--to",
            "2024.01.04", "--warmup-bars", std::to_string(bars), "--get", "int:Bars",
            "replayfixtures/Regime", ticks.string() });
        ASSERT_EQ(run.status, 0) << run.err;
        const json summary = run.summary();
        const int history = std::min(bars, 48); // two days of hours before the 3rd
        EXPECT_EQ(summary["warmupBars"], history);
        EXPECT_EQ(summary["ticks"], 72);
        EXPECT_EQ(summary["properties"]["int:Bars"], history + summary["bars"].get<int>());
    }
}

// A sweep's neighbourhood: each row's net profit averaged with those one
// step away in one input, and with --rank-neighbourhood the order; the
// merge of its table ranks as the sweep did by default.
TEST_F(WalkForward, ASweepRanksByTheNeighbourhoodWhenAsked)
{
    const Outcome swept = walk({ "--sweep", "int:Side=-1,1", "--sweep", "int:Lookback=3,200,900",
        "--rank-neighbourhood", "--results", (folder / "sweep.csv").string() });
    ASSERT_EQ(swept.status, 0) << swept.err;
    const json table = swept.summary();
    EXPECT_EQ(table["rank"]["column"], "neighbourhood");
    std::map<std::pair<int, int>, double> profits; // by (Side, Lookback place)
    const std::vector<int> lookbacks = { 3, 200, 900 };
    for (const json& row : table["rows"]) {
        const int place = static_cast<int>(
            std::find(lookbacks.begin(), lookbacks.end(), row["inputs"]["Lookback"].get<int>())
            - lookbacks.begin());
        profits[{ row["inputs"]["Side"].get<int>(), place }] = row["netProfit"].get<double>();
    }
    double previous = 1e300;
    for (const json& row : table["rows"]) {
        const int side = row["inputs"]["Side"].get<int>();
        const int place = static_cast<int>(
            std::find(lookbacks.begin(), lookbacks.end(), row["inputs"]["Lookback"].get<int>())
            - lookbacks.begin());
        double sum = profits[{ side, place }] + profits[{ -side, place }];
        int count = 2;
        for (const int step : { -1, 1 })
            if (place + step >= 0 && place + step < 3) {
                sum += profits[{ side, place + step }];
                ++count;
            }
        const double neighbourhood = row["neighbourhood"].get<double>();
        EXPECT_NEAR(neighbourhood, sum / count, 1e-6) << row.dump();
        EXPECT_LE(neighbourhood, previous) << row.dump();
        previous = neighbourhood;
    }
    const Outcome merged = runProgram(
        KORVANE_REPLAY, { "merge", "--json", (folder / "sweep.csv").string() }, folder);
    ASSERT_EQ(merged.status, 0) << merged.err;
    EXPECT_EQ(merged.summary()["rank"]["column"], "netProfit");
}

// A single traded run's Monte Carlo: the same seed gives the same figures,
// a shuffle keeps the final balance, and the drawdowns' histogram is drawn
// beside the chart.
TEST_F(WalkForward, ASingleRunsMonteCarloIsReproducible)
{
    auto carlo = [&](const std::string& seed) {
        fs::remove_all(terminal);
        const Outcome run = replay({ "--trade", "--timeframe", "H1", "--json", "--monte-carlo",
            "200", "--seed", seed, "--chart", (folder / ("run-" + seed + ".svg")).string(), "--int",
            "Flip=5", "replayfixtures/Regime", ticks.string() });
        EXPECT_EQ(run.status, 0) << run.err;
        return run.summary();
    };
    const json first = carlo("5"), again = carlo("5"), other = carlo("6");
    ASSERT_TRUE(first["monteCarlo"].is_object()) << first.dump();
    EXPECT_EQ(first["monteCarlo"], again["monteCarlo"]);
    EXPECT_NE(first["monteCarlo"]["resampled"], other["monteCarlo"]["resampled"]);
    const json& shuffled = first["monteCarlo"]["shuffled"]["finalBalance"];
    for (const char* percentile : { "p5", "p50", "p95" })
        EXPECT_EQ(shuffled[percentile], first["report"]["balance"]) << percentile;
    EXPECT_EQ(first["monteCarlo"]["trades"], first["report"]["trades"]);
    EXPECT_EQ(first["monteCarlo"]["ruin"], 5000);
    const std::string histogram = readFile(folder / "run-5-drawdowns.svg");
    EXPECT_NE(histogram.find("<svg"), std::string::npos);
}

} // namespace
