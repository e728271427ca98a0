// KorvaneSample.mq4 and korvane.mqh, translated and compiled, running on
// simulated charts against the real library and JVM, as a trader runs them:
// attached to a chart with history, through ticks, new bars and gaps, a
// change of timeframe or inputs, refused inputs, more charts than slots, and
// with Trade=true. The Java expert is recording.RecordingCross, the sample's
// cross printing each call it gets into the log, so what reached Java is
// read back from there.
#include "sample_program.h"
#include "terminal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <sstream>

using mql4::terminal::Bar;
using mql4::terminal::ChartWindow;
using Inputs = std::map<std::string, std::string>;

namespace {

const mql4::datetime firstBarTime = 1699999200; // on the hour

std::string properties()
{
    std::string text = Terminal::properties();
    std::string fixtures = FIXTURES_JAR;
    text.replace(text.find(fixtures), fixtures.size(), API_JAR ":" SAMPLES_JAR ":" RECORDING_JAR);
    return text;
}

// The recording cross with short periods, so that few bars make a signal.
Inputs recordingInputs(Inputs more = {})
{
    Inputs inputs = { { "JavaClass", "recording/RecordingCross" }, { "FastPeriod", "2" },
        { "SlowPeriod", "4" } };
    for (const auto& [name, value] : more)
        inputs[name] = value;
    return inputs;
}

// Bars of `period` minutes closing at `closes`, each opening at the close
// before it. Prices are quarters, which Java prints as C++ does below.
std::vector<Bar> barsClosingAt(
    const std::vector<double>& closes, mql4::datetime start = firstBarTime, int period = 60)
{
    std::vector<Bar> bars;
    double open = closes.empty() ? 0 : closes.front();
    for (size_t i = 0; i < closes.size(); ++i) {
        double close = closes[i];
        bars.push_back({ start + static_cast<mql4::datetime>(i) * period * 60, open,
            std::max(open, close) + 0.25, std::min(open, close) - 0.25, close });
        open = close;
    }
    return bars;
}

// `count` closes falling by a quarter from `from`: the fast average stays
// under the slow one, no cross.
std::vector<double> falling(int count, double from = 100)
{
    std::vector<double> closes;
    for (int i = 0; i < count; ++i)
        closes.push_back(from - 0.25 * i);
    return closes;
}

std::string javaDouble(double value)
{
    char text[32];
    auto end = std::to_chars(text, text + sizeof text, value).ptr;
    std::string shown(text, end);
    if (shown.find('.') == std::string::npos)
        shown += ".0";
    return shown;
}

std::string barRecord(const Bar& bar)
{
    return "bar " + javaDouble(bar.open) + " " + javaDouble(bar.high) + " " + javaDouble(bar.low)
        + " " + javaDouble(bar.close);
}

std::vector<std::string> barRecords(const std::vector<Bar>& bars, size_t from, size_t to)
{
    std::vector<std::string> records;
    for (size_t i = from; i < to; ++i)
        records.push_back(barRecord(bars[i]));
    return records;
}

// What each RecordingCross got, by its number, in order.
std::map<int, std::vector<std::string>> callsOfEachObject(const Terminal& terminal)
{
    std::map<int, std::vector<std::string>> calls;
    for (const std::string& message : startingWith(terminal.messages(), "System.out: cross ")) {
        std::istringstream fields(message.substr(18));
        int number = 0;
        fields >> number;
        std::string event;
        std::getline(fields >> std::ws, event);
        calls[number].push_back(event);
    }
    return calls;
}

// The bars among `calls`.
std::vector<std::string> barsIn(const std::vector<std::string>& calls)
{
    std::vector<std::string> bars;
    for (const std::string& call : calls)
        if (call.rfind("bar ", 0) == 0)
            bars.push_back(call);
    return bars;
}

bool isGetter(const std::string& call)
{
    return call.rfind("get ", 0) == 0;
}

// The calls up to the first tick, but the getters'.
std::vector<std::string> beforeFirstTick(const std::vector<std::string>& calls)
{
    std::vector<std::string> before;
    for (const std::string& call : calls) {
        if (call.rfind("tick ", 0) == 0)
            break;
        if (!isGetter(call))
            before.push_back(call);
    }
    return before;
}

// The getters called from the first tick on.
std::vector<std::string> gettersOnTicks(const std::vector<std::string>& calls)
{
    auto firstTick = std::find_if(calls.begin(), calls.end(),
        [](const std::string& call) { return call.rfind("tick ", 0) == 0; });
    std::vector<std::string> getters;
    std::copy_if(firstTick, calls.end(), std::back_inserter(getters), isGetter);
    return getters;
}

// The `index`th call of an object's, or "(none)".
std::string callAt(const std::vector<std::string>& calls, size_t index)
{
    return index < calls.size() ? calls[index] : "(none)";
}

std::string lastCall(const std::vector<std::string>& calls)
{
    return calls.empty() ? "(none)" : calls.back();
}

void runOnCharts(Terminal& terminal, const std::function<void()>& scenario)
{
    terminal.run([&](Korvane& korvane) {
        mql4::terminal::addModule("korvane.dll", korvane.library);
        scenario();
    });
}

void expectRunsClean(const ChartWindow& chart)
{
    EXPECT_EQ(chart.state.criticalError, "") << "the expert was stopped";
}

} // namespace

// With enough history on the chart, the signal is there on the first bar
// after attach: the history reaches Java after init() and before the first
// tick, the latest WarmupBars of it, oldest first. A tick then costs one call
// into Java: the settings the chart shows are read once.
TEST(SampleOnChart, HandsOnTheHistoryBeforeTheFirstTick)
{
    // 30 falling closed bars, and the bar forming at attach closes high: the
    // fast average crosses above the slow one as the next bar opens.
    std::vector<Bar> history = barsClosingAt(falling(31));
    Bar forming = history.back();
    forming.high = forming.close = 104;
    Bar next = barsClosingAt({ 104 }, forming.time + 3600).front();

    struct Case {
        const char* warmupBars;
        size_t handedOn; // closed bars of the history
        int signalOnNextBar;
    };
    const Case cases[]
        = { { nullptr, 30, 1 }, { "10", 10, 1 }, { "4", 4, 1 }, { "3", 3, 0 }, { "0", 0, 0 } };
    Terminal terminal(properties());
    runOnCharts(terminal, [&] {
        for (const Case& c : cases) {
            ChartWindow chart(newKorvaneSample);
            chart.state.bars = history;
            Inputs inputs = c.warmupBars == nullptr
                ? recordingInputs()
                : recordingInputs({ { "WarmupBars", c.warmupBars } });
            EXPECT_EQ(chart.attach(inputs), mql4::INIT_SUCCEEDED);
            chart.tick(104);
            chart.openBar(next);
            std::string shown = c.signalOnNextBar == 1 ? "BUY (1)" : "none (0)";
            EXPECT_EQ(
                chart.state.comment, "korvane EURUSD: fast 2, slow 4, 0.10 lots: signal " + shown)
                << "WarmupBars " << (c.warmupBars ? c.warmupBars : "by default");
            expectRunsClean(chart);
        }
    });
    auto calls = callsOfEachObject(terminal);
    ASSERT_EQ(calls.size(), std::size(cases)) << terminal.log();
    int number = 1;
    for (const Case& c : cases) {
        std::vector<std::string> history
            = barRecords(barsClosingAt(falling(31)), 30 - c.handedOn, 30);
        std::vector<std::string> expected
            = { "new", "init EURUSD fast 2 slow 4 lots 0.1 active true" };
        expected.insert(expected.end(), history.begin(), history.end());
        EXPECT_EQ(beforeFirstTick(calls[number]), expected)
            << "WarmupBars " << (c.warmupBars ? c.warmupBars : "by default");
        history.push_back(barRecord(forming));
        EXPECT_EQ(barsIn(calls[number]), history);
        // The settings shown are read once, not on every tick.
        EXPECT_EQ(std::count_if(calls[number].begin(), calls[number].end(), isGetter), 4);
        EXPECT_EQ(gettersOnTicks(calls[number]), std::vector<std::string>());
        EXPECT_EQ(lastCall(calls[number]), "deinit");
        ++number;
    }
}

// Bars that close without a tick in between (a reconnection, a chart still
// loading its history) all reach Java at the next tick, oldest first; history
// that arrives before the bars already handed on is not handed again.
TEST(SampleOnChart, LosesNoBarAcrossGapsAndLateHistory)
{
    std::vector<Bar> all = barsClosingAt(falling(60));
    Terminal terminal(properties());
    runOnCharts(terminal, [&] {
        ChartWindow chart(newKorvaneSample);
        // Attached to an empty chart: nothing is read from Time[].
        EXPECT_EQ(chart.attach(recordingInputs({ { "WarmupBars", "5" } })), mql4::INIT_SUCCEEDED);
        chart.tick(100);
        // Bars 20 to 29 load; bar 29 is forming: 20 to 28 are closed.
        chart.addBarsQuietly({ all.begin() + 20, all.begin() + 30 });
        chart.tick();
        // Older history loads behind them.
        chart.state.bars.insert(chart.state.bars.begin(), all.begin() + 10, all.begin() + 20);
        chart.tick();
        for (size_t i = 30; i < 33; ++i)
            chart.openBar(all[i]);
        // A gap: bars 33 to 38 open and close between two ticks.
        chart.addBarsQuietly({ all.begin() + 33, all.begin() + 39 });
        chart.tick();
        chart.openBar(all[39]);
        chart.tick();
        expectRunsClean(chart);
    });
    auto calls = callsOfEachObject(terminal);
    ASSERT_EQ(calls.size(), 1u) << terminal.log();
    EXPECT_EQ(barsIn(calls[1]), barRecords(all, 24, 39)); // the warm-up's 5, then each once
}

// A change of timeframe or of the inputs ends the Java object and makes a
// new one on the same globals, which gets the new chart's history from the
// start; refused inputs then stop the expert.
TEST(SampleOnChart, StartsAFreshObjectOnEveryReinitialisation)
{
    std::vector<Bar> hourly = barsClosingAt(falling(12));
    std::vector<Bar> fourHourly = barsClosingAt(falling(8, 50), firstBarTime, 240);
    Terminal terminal(properties());
    runOnCharts(terminal, [&] {
        ChartWindow chart(newKorvaneSample);
        chart.state.bars = hourly;
        EXPECT_EQ(chart.attach(recordingInputs()), mql4::INIT_SUCCEEDED);
        chart.tick();
        EXPECT_EQ(chart.changeTimeframe(240, fourHourly), mql4::INIT_SUCCEEDED);
        chart.tick();
        chart.openBar(barsClosingAt({ 48, 48 }, fourHourly.back().time + 4 * 3600).front());
        EXPECT_EQ(chart.changeInputs({ { "FastPeriod", "3" } }), mql4::INIT_SUCCEEDED);
        chart.tick();
        EXPECT_EQ(chart.changeInputs({ { "FastPeriod", "5" } }), mql4::INIT_PARAMETERS_INCORRECT);
        EXPECT_FALSE(chart.running());
        expectRunsClean(chart);
        ASSERT_FALSE(chart.state.alerts.empty());
        EXPECT_EQ(chart.state.alerts.back(),
            "KorvaneSample: the Java expert refused the inputs: initObject(0) failed: "
            "java.lang.IllegalArgumentException: need 0 < FastPeriod < SlowPeriod, got "
            "FastPeriod 5 and SlowPeriod 4");
    });
    auto calls = callsOfEachObject(terminal);
    ASSERT_EQ(calls.size(), 4u) << terminal.log();
    EXPECT_EQ(barsIn(calls[1]), barRecords(hourly, 0, 11));
    EXPECT_EQ(lastCall(calls[1]), "deinit");
    std::vector<Bar> fourHourlyClosed = fourHourly; // and the bar that was forming, closed
    EXPECT_EQ(barsIn(calls[2]), barRecords(fourHourlyClosed, 0, 8));
    EXPECT_EQ(lastCall(calls[2]), "deinit");
    EXPECT_EQ(callAt(calls[3], 1), "init EURUSD fast 3 slow 4 lots 0.1 active true");
    EXPECT_EQ(barsIn(calls[3]), barRecords(fourHourlyClosed, 0, 8));
    EXPECT_EQ(lastCall(calls[3]), "deinit");
    // The refused object: made, init() refused, and released without deinit().
    EXPECT_EQ(calls[4],
        (std::vector<std::string> { "new", "init EURUSD fast 5 slow 4 lots 0.1 active true" }));
}

// What OnInit answers when it can't run: refused inputs stop the expert with
// INIT_PARAMETERS_INCORRECT, which the strategy tester's optimizer skips,
// and the reason in an Alert; no object, or no DLL imports, INIT_FAILED.
// None of them keeps a slot: ten charts attach after them.
TEST(SampleOnChart, OnInitRefusesWhatCantRun)
{
    struct Case {
        Inputs inputs;
        bool dllsAllowed;
        int result;
        const char* alert;
    };
    const Case cases[] = {
        { { { "FastPeriod", "20" }, { "SlowPeriod", "10" } }, true, mql4::INIT_PARAMETERS_INCORRECT,
            "KorvaneSample: the Java expert refused the inputs: initObject(0) failed: "
            "java.lang.IllegalArgumentException: need 0 < FastPeriod < SlowPeriod, got "
            "FastPeriod 20 and SlowPeriod 10" },
        { { { "FastPeriod", "0" } }, true, mql4::INIT_PARAMETERS_INCORRECT,
            "KorvaneSample: the Java expert refused the inputs: initObject(0) failed: "
            "java.lang.IllegalArgumentException: need 0 < FastPeriod < SlowPeriod, got "
            "FastPeriod 0 and SlowPeriod 20" },
        { { { "WarmupBars", "-1" } }, true, mql4::INIT_PARAMETERS_INCORRECT,
            "KorvaneSample: WarmupBars must be 0 or more, not -1" },
        { { { "JavaClass", "recording/NoSuchCross" } }, true, mql4::INIT_FAILED,
            "KorvaneSample: no Java expert: newInstance(): can't load the class "
            "recording/NoSuchCross" },
        { {}, false, mql4::INIT_FAILED,
            "KorvaneSample: allow DLL imports (the expert's Common tab, or Tools > Options > "
            "Expert Advisors): the Java expert runs in korvane.dll" },
    };
    Terminal terminal(properties());
    runOnCharts(terminal, [&] {
        for (const Case& c : cases) {
            ChartWindow chart(newKorvaneSample);
            chart.state.bars = barsClosingAt(falling(30));
            chart.state.dllsAllowed = c.dllsAllowed;
            EXPECT_EQ(chart.attach(c.inputs), c.result) << testing::PrintToString(c.inputs);
            EXPECT_FALSE(chart.running());
            expectRunsClean(chart);
            ASSERT_EQ(chart.state.alerts.size(), 1u);
            EXPECT_EQ(chart.state.alerts[0].rfind(c.alert, 0), 0u) << chart.state.alerts[0];
        }
        std::vector<std::unique_ptr<ChartWindow>> charts;
        for (int i = 0; i < 10; ++i) {
            charts.push_back(std::make_unique<ChartWindow>(newKorvaneSample));
            EXPECT_EQ(charts.back()->attach(), mql4::INIT_SUCCEEDED) << "chart " << i;
        }
    });
}

// Eleven charts, ten slots: the eleventh expert can't start and says why;
// each of the others gets its own chart's bars; a chart removed frees its
// slot for the next expert.
TEST(SampleOnChart, ElevenChartsShareTenSlots)
{
    Terminal terminal(properties());
    runOnCharts(terminal, [&] {
        std::vector<std::unique_ptr<ChartWindow>> charts;
        for (int i = 0; i < 11; ++i) {
            charts.push_back(std::make_unique<ChartWindow>(newKorvaneSample));
            ChartWindow& chart = *charts.back();
            chart.state.symbol = "SYM" + std::to_string(i);
            chart.state.bars = barsClosingAt(falling(6, 10 * (i + 1)));
        }
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(charts[i]->attach(recordingInputs()), mql4::INIT_SUCCEEDED) << "chart " << i;
        EXPECT_EQ(charts[10]->attach(recordingInputs()), mql4::INIT_FAILED);
        ASSERT_EQ(charts[10]->state.alerts.size(), 1u);
        EXPECT_EQ(charts[10]->state.alerts[0],
            "KorvaneSample: no Java expert: initialize() failed, no more client slots available");
        for (int i = 0; i < 10; ++i) {
            ChartWindow& chart = *charts[i];
            chart.openBar(barsClosingAt({ 1 }, chart.state.bars.back().time + 3600).front());
        }
        charts[3]->remove();
        EXPECT_EQ(charts[10]->attach(recordingInputs()), mql4::INIT_SUCCEEDED);
        for (auto& chart : charts)
            expectRunsClean(*chart);
    });
    auto calls = callsOfEachObject(terminal);
    ASSERT_EQ(calls.size(), 11u) << terminal.log();
    for (int number = 1; number <= 10; ++number) {
        int chart = number - 1;
        std::vector<Bar> bars = barsClosingAt(falling(6, 10 * (chart + 1)));
        EXPECT_EQ(callAt(calls[number], 1),
            "init SYM" + std::to_string(chart) + " fast 2 slow 4 lots 0.1 active true");
        EXPECT_EQ(barsIn(calls[number]), barRecords(bars, 0, 6)) << "chart " << chart;
        EXPECT_EQ(lastCall(calls[number]), "deinit");
    }
    EXPECT_EQ(callAt(calls[11], 1), "init SYM10 fast 2 slow 4 lots 0.1 active true");
}

// With Trade=true each signal becomes the position it asks for, one at a
// time, found by the expert's magic number; another expert's order is left
// alone, and a refused order or close is printed with its error and tried
// again on the next tick. Off by default: no order at all.
TEST(SampleOnChart, TradesTheSignalsOnlyWhenAsked)
{
    // Falling, then a rise (buy), a fall (sell) and a rise (buy).
    std::vector<double> closes = falling(8);
    for (double close : { 99.5, 101.0, 102.0, 102.0, 97.0, 96.0, 96.0, 100.0, 103.0, 103.0 })
        closes.push_back(close);
    const std::vector<Bar> bars = barsClosingAt(closes);
    const size_t historyBars = 6;
    const int magic = 7110; // the sample's by default

    struct Case {
        Inputs inputs;
        int refusedOrders, refusedCloses;
        std::vector<int> types; // of the expert's orders, the last one open
        std::vector<std::string> prints;
    };
    const Inputs trading = { { "Trade", "true" }, { "Lots", "0.5" } };
    const std::vector<int> signalled = { mql4::OP_BUY, mql4::OP_SELL, mql4::OP_BUY };
    const Case cases[] = {
        { {}, 0, 0, {}, {} },
        { trading, 0, 0, signalled, {} },
        { trading, 1, 0, signalled, { "KorvaneSample: OrderSend buy failed, error 134" } },
        { trading, 0, 1, signalled, { "KorvaneSample: OrderClose #1001 failed, error 146" } },
    };
    for (const Case& c : cases) {
        Terminal terminal(properties());
        runOnCharts(terminal, [&] {
            mql4::terminal::Account& account = mql4::terminal::account();
            account.refuseOrders = c.refusedOrders;
            account.refuseCloses = c.refusedCloses;
            // Another expert's position on the same symbol.
            account.orders.push_back({ 1, "EURUSD", mql4::OP_SELL, 1.0, 99.0, 0, 42, "manual" });
            ChartWindow chart(newKorvaneSample);
            chart.state.bars = { bars.begin(), bars.begin() + historyBars };
            EXPECT_EQ(chart.attach(recordingInputs(c.inputs)), mql4::INIT_SUCCEEDED);
            auto positionsOfTheExpert = [&] {
                return std::count_if(
                    account.orders.begin(), account.orders.end(), [&](const auto& order) {
                        return order.magic == magic && order.closePrice == 0;
                    });
            };
            for (size_t i = historyBars; i < bars.size(); ++i) {
                chart.openBar(bars[i]);
                EXPECT_LE(positionsOfTheExpert(), 1) << "on bar " << i;
                chart.tick();
                EXPECT_LE(positionsOfTheExpert(), 1) << "on bar " << i;
            }
            ASSERT_EQ(account.orders.size(), 1 + c.types.size());
            EXPECT_EQ(account.orders[0].closePrice, 0) << "another expert's order was closed";
            for (size_t i = 0; i < c.types.size(); ++i) {
                const mql4::terminal::Order& order = account.orders[i + 1];
                EXPECT_EQ(order.type, c.types[i]) << "order " << i;
                EXPECT_EQ(order.magic, magic);
                EXPECT_EQ(order.lots, 0.5);
                EXPECT_EQ(order.closePrice != 0, i + 1 < c.types.size()) << "order " << i;
            }
            expectRunsClean(chart);
            EXPECT_EQ(chart.state.prints, c.prints);
        });
    }
}
