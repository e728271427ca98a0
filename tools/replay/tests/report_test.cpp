// The tester's report through the tool, against the real library and JVM:
// how the model is named, W1 and MN1 bars against bars the test makes, a
// cut history record, and a run without trades.
#include "replay_rig.h"

#include "history.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <regex>

namespace {

// A CSV of ticks every six hours from 2024-01-01 00:00 (a Monday) through
// March, weekends too, so that Sunday 00:00 and each first of the month
// 00:00 have a tick of their own; the bid a walk of whole numbers.
struct Tick {
    std::chrono::sys_seconds time;
    double bid;
};

std::vector<Tick> quarterTicks()
{
    using namespace std::chrono;
    std::vector<Tick> ticks;
    const sys_seconds start = sys_days(2024y / January / 1);
    const sys_seconds end = sys_days(2024y / April / 1);
    double bid = 100;
    int step = 0;
    for (sys_seconds time = start; time < end; time += hours(6), ++step) {
        bid += (step * 7 % 5) - 2; // -2 to 2
        ticks.push_back({ time, bid });
    }
    return ticks;
}

std::string ticksCsv(const std::vector<Tick>& ticks)
{
    std::string csv = "time,bid,ask\n";
    for (const Tick& tick : ticks) {
        const auto day = std::chrono::floor<std::chrono::days>(tick.time);
        const std::chrono::year_month_day date { day };
        const std::chrono::hh_mm_ss clock { tick.time - day };
        char line[96];
        std::snprintf(line, sizeof line, "%04d.%02u.%02u %02ld:00:00,%g,%g\n",
            static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
            static_cast<unsigned>(date.day()), static_cast<long>(clock.hours().count()), tick.bid,
            tick.bid + 1);
        csv += line;
    }
    return csv;
}

using Bars = std::vector<std::array<double, 4>>;

// The bars closed over `ticks` when each belongs to the bar `barOf` names:
// every one but the last, still open when the data ends.
template <typename Key> Bars closedBars(const std::vector<Tick>& ticks, Key (*barOf)(const Tick&))
{
    Bars bars;
    Key current {};
    for (size_t i = 0; i < ticks.size(); ++i) {
        const double bid = ticks[i].bid;
        if (i == 0 || barOf(ticks[i]) != current) {
            bars.push_back({ bid, bid, bid, bid });
            current = barOf(ticks[i]);
        }
        std::array<double, 4>& bar = bars.back();
        bar = { bar[0], std::max(bar[1], bid), std::min(bar[2], bid), bid };
    }
    bars.pop_back();
    return bars;
}

// The Sunday that begins the tick's week, by the calendar's weekday.
std::chrono::sys_days weekOf(const Tick& tick)
{
    const std::chrono::sys_days day = std::chrono::floor<std::chrono::days>(tick.time);
    return day - std::chrono::days(std::chrono::weekday(day).c_encoding());
}

std::chrono::year_month monthOf(const Tick& tick)
{
    const std::chrono::year_month_day date { std::chrono::floor<std::chrono::days>(tick.time) };
    return date.year() / date.month();
}

// The Script fixture's Bars: "o h l c;" a bar.
Bars parseBars(const std::string& text)
{
    Bars bars;
    std::istringstream in(text);
    std::string bar;
    while (std::getline(in, bar, ';')) {
        std::istringstream prices(bar);
        std::array<double, 4> ohlc {};
        prices >> ohlc[0] >> ohlc[1] >> ohlc[2] >> ohlc[3];
        bars.push_back(ohlc);
    }
    return bars;
}

class Report : public Replay {
protected:
    fs::path writeHistory(
        const std::string& name, int period, const std::vector<HistoryBar>& bars, size_t cutBy = 0)
    {
        const fs::path path = folder / name;
        std::FILE* out = std::fopen(path.c_str(), "wb");
        HistoryHeader header;
        header.symbol = "EURUSD";
        header.period = period;
        EXPECT_TRUE(writeHistoryHeader(header, out));
        for (const HistoryBar& bar : bars)
            EXPECT_TRUE(writeHistoryBar(401, bar, out));
        std::fclose(out);
        if (cutBy > 0)
            fs::resize_file(path, fs::file_size(path) - cutBy);
        return path;
    }
};

TEST_F(Report, ModelIsNamedAsItIsAndOhlcIsRefusedOverTicks)
{
    const fs::path ticks = write("ticks.csv", "time,bid,ask\n2024.01.02 10:00:00,1.1,1.1002\n");
    const Outcome run = replay({ "--json", "replayfixtures/Script", ticks.string() });
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.summary()["model"], "ticks");
    const Outcome ohlc
        = replay({ "--json", "--model", "ohlc", "replayfixtures/Script", ticks.string() });
    EXPECT_EQ(ohlc.status, 1);
    const json refusal = ohlc.summary();
    EXPECT_EQ(refusal["status"], 1);
    EXPECT_NE(refusal["error"].get<std::string>().find("--model ohlc applies to bars only"),
        std::string::npos)
        << ohlc.out;
    const fs::path history = writeHistory("EURUSD60.hst", 60, { { 1704189600, 1, 1, 1, 1, 1, 0 } });
    for (const char* model : { "open", "ohlc" }) {
        const Outcome bars
            = replay({ "--json", "--model", model, "replayfixtures/Script", history.string() });
        ASSERT_EQ(bars.status, 0) << bars.err;
        EXPECT_EQ(bars.summary()["model"], model);
    }
}

TEST_F(Report, WeekAndMonthBarsAreThoseOfTheCalendar)
{
    const std::vector<Tick> ticks = quarterTicks();
    const fs::path csv = write("ticks.csv", ticksCsv(ticks));
    const struct {
        const char* timeframe;
        Bars expected;
    } cases[] = {
        { "W1", closedBars(ticks, weekOf) },
        { "MN1", closedBars(ticks, monthOf) },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.timeframe);
        const Outcome run = replay({ "--json", "--timeframe", test.timeframe, "--get",
            "string:Bars", "replayfixtures/Script", csv.string() });
        ASSERT_EQ(run.status, 0) << run.err;
        const json summary = run.summary();
        EXPECT_EQ(summary["timeframe"], test.timeframe);
        EXPECT_EQ(summary["bars"], test.expected.size());
        EXPECT_EQ(parseBars(summary["properties"]["string:Bars"]), test.expected);
    }
    ASSERT_EQ(cases[1].expected.size(), 2u); // January and February
}

// The terminal's own periods of a week and a month need no --timeframe;
// a copy cut while the terminal wrote it reads with --skip-bad-lines.
TEST_F(Report, WeekAndMonthHistoryReadsAndACutRecordIsSkipped)
{
    const std::vector<HistoryBar> weeks = { { 1704585600, 1, 1.2, 0.9, 1.1, 10, 0 },
        { 1705190400, 1.1, 1.3, 1, 1.2, 10, 0 }, { 1705795200, 1.2, 1.2, 1, 1.1, 10, 0 } };
    const struct {
        int period;
        const char* timeframe;
    } cases[] = { { 10080, "W1" }, { 43200, "MN1" } };
    for (const auto& test : cases) {
        const fs::path history = writeHistory("EURUSD.hst", test.period, weeks);
        const Outcome run = replay({ "--json", "replayfixtures/Script", history.string() });
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.summary()["timeframe"], test.timeframe);
        EXPECT_EQ(run.summary()["period"], test.period);
    }
    const fs::path cut = writeHistory("cut.hst", 10080, weeks, 20);
    const Outcome refused = replay({ "--json", "replayfixtures/Script", cut.string() });
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("the last record is cut, 40 of its 60 bytes"), std::string::npos)
        << refused.err;
    const Outcome skipped
        = replay({ "--json", "--skip-bad-lines", "replayfixtures/Script", cut.string() });
    ASSERT_EQ(skipped.status, 0) << skipped.err;
    EXPECT_EQ(skipped.summary()["skippedLines"], 1);
    EXPECT_EQ(skipped.summary()["ticks"], 2);
}

// With no trade, the figures a trade would define are none in both.
TEST_F(Report, WithoutATradeTextAndJsonAgree)
{
    const fs::path ticks = write("ticks.csv", "time,bid,ask\n2024.01.02 10:00:00,1.1,1.1002\n");
    const std::vector<std::string> arguments
        = { "--trade", "replayfixtures/Script", ticks.string() };
    const Outcome text = replay(arguments);
    std::vector<std::string> withJson = arguments;
    withJson.insert(withJson.begin(), "--json");
    const Outcome run = replay(withJson);
    ASSERT_EQ(text.status, 0) << text.err;
    ASSERT_EQ(run.status, 0) << run.err;
    const json report = run.summary()["report"];
    const struct {
        const char* name;
        const char* line;
    } undefined[] = { { "expectedPayoff", "expected payoff" }, { "profitFactor", "profit factor" },
        { "averageProfit", "average profit trade" }, { "recoveryFactor", "recovery factor" },
        { "sharpeRatio", "sharpe ratio" } };
    for (const auto& figure : undefined) {
        EXPECT_TRUE(report[figure.name].is_null()) << figure.name;
        const std::regex line(std::string("\n    ") + figure.line + " +– *\n");
        EXPECT_TRUE(std::regex_search(text.out, line)) << figure.line << " in\n" << text.out;
    }
    EXPECT_NE(text.out.find("profit trades (% of total)"), std::string::npos);
    EXPECT_TRUE(
        std::regex_search(text.out, std::regex("profit trades \\(% of total\\) +0 \\(–\\)")))
        << text.out;
}

} // namespace
