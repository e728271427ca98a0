#include "summary.h"

#include "robustness.h"
#include "run.h"
#include "walk_forward.h"

#include <cmath>
#include <cstdio>

namespace {

std::string answerText(const Answer& answer)
{
    return std::to_string(answer.value) + " at " + formatTime(answer.time) + " (" + answer.file
        + ":" + std::to_string(answer.line) + ")";
}

nlohmann::json answerJson(const Tally& tally, const Answer& answer)
{
    if (!tally.anyNonZero)
        return nullptr;
    return { { "value", answer.value }, { "time", formatTime(answer.time) },
        { "file", answer.file }, { "line", answer.line } };
}

nlohmann::json failureJson(const Failures& failures, const Failure& failure)
{
    if (failures.count == 0)
        return nullptr;
    return { { "call", failure.call },
        { "place", failure.place.empty() ? nlohmann::json() : nlohmann::json(failure.place) },
        { "reason", failure.reason } };
}

// "int:Trades", as --get names it.
std::string readKey(const Property& property)
{
    return std::string(typeName(property.type)) + ":" + property.name;
}

double ticksPerSecond(const Report& report)
{
    return report.timings.replay > 0 ? report.tally.ticks / report.timings.replay : 0;
}

nlohmann::json tradingJson(const Report& report)
{
    if (!report.traded)
        return nullptr;
    return tradeReportJson(report.options->trading, report.trading);
}

void printTrading(const Report& report)
{
    printTradeReport(*report.options, report.trading,
        report.end == ReplayEnd::stopped ? "at the stop" : "at the end of the data");
}

} // namespace

nlohmann::json tradeReportJson(const TradeSettings& settings, const TradeReport& trading)
{
    // The tester's figures read the trades alone, not the tally.
    const Tally noTally;
    nlohmann::json json = testerFiguresJson({ noTally, &trading });
    json.update({ { "lots", settings.lots }, { "contractSize", settings.contractSize },
        { "deposit", settings.deposit }, { "commission", settings.commission } });
    return json;
}

void printTradeReport(
    const Options& options, const TradeReport& trading, const std::string& lastClosed)
{
    const TradeSettings& settings = options.trading;
    std::printf("  tester        %g lots of %g, deposit %.2f, commission %.2f a lot, %s ticks\n",
        settings.lots, settings.contractSize, settings.deposit, settings.commission,
        options.model == "ohlc" ? "four" : "one");
    std::printf("    trades            %ld (%ld won, %ld lost)%s\n", trading.trades, trading.won,
        trading.lost, trading.closedAtEnd ? (", the last closed " + lastClosed).c_str() : "");
    std::printf("    gross profit      %.2f\n", trading.grossProfit);
    std::printf("    gross loss        %.2f\n", trading.grossLoss);
    std::printf("    net profit        %.2f\n", trading.netProfit);
    if (trading.hasProfitFactor())
        std::printf("    profit factor     %.2f\n", trading.profitFactor());
    else
        std::printf("    profit factor     none (no losing trade)\n");
    std::printf("    expected payoff   %.2f\n", trading.expectedPayoff());
    std::printf("    largest win       %.2f\n", trading.largestWin);
    std::printf("    largest loss      %.2f\n", trading.largestLoss);
    std::printf(
        "    maximal drawdown  %.2f (%.2f%%)\n", trading.maxDrawdown, trading.maxDrawdownPercent);
    std::printf("    balance           %.2f\n", trading.balance);
}

nlohmann::json summaryJson(const Report& report)
{
    const Options& options = *report.options;
    const Tally& tally = report.tally;
    const Timings& timings = report.timings;
    nlohmann::json answers = nlohmann::json::object();
    for (const auto& [value, count] : tally.answers())
        answers[std::to_string(value)] = count;
    nlohmann::json properties = nlohmann::json::object();
    for (const auto& [property, value] : report.reads)
        properties[readKey(property)] = value;
    nlohmann::json inputs = nlohmann::json::array();
    for (const InputReport& input : report.inputs)
        inputs.push_back({ { "file", input.file }, { "layout", input.layout } });
    const Failures& failures = report.failures;
    return { { "class", options.className }, { "files", options.files }, { "inputs", inputs },
        { "symbol", report.symbol.empty() ? nlohmann::json() : nlohmann::json(report.symbol) },
        { "period", report.periodMinutes > 0 ? nlohmann::json(report.periodMinutes) : nullptr },
        { "zones", report.zones.empty() ? nlohmann::json() : nlohmann::json(report.zones) },
        { "timeframe", options.timeframe }, { "model", options.model }, { "rows", tally.rows },
        { "ticks", tally.ticks }, { "bars", tally.bars }, { "warmupBars", tally.warmupBars },
        { "skippedLines", tally.skippedLines }, { "answers", answers },
        { "firstNonZero", answerJson(tally, tally.firstNonZero) },
        { "lastNonZero", answerJson(tally, tally.lastNonZero) }, { "properties", properties },
        { "failures", failures.count }, { "firstFailure", failureJson(failures, failures.first) },
        { "latestFailure", failureJson(failures, failures.latest) },
        { "startSeconds", timings.start }, { "replaySeconds", timings.replay },
        { "ticksPerSecond", ticksPerSecond(report) },
        { "stopped", report.end == ReplayEnd::stopped }, { "report", tradingJson(report) },
        { "monteCarlo", report.carloRun ? monteCarloJson(report.carlo) : nlohmann::json() },
        { "log", report.log.empty() ? nlohmann::json() : nlohmann::json(report.log) },
        { "status", report.status },
        { "error", report.status == 0 ? nlohmann::json() : nlohmann::json(firstFailure()) } };
}

namespace {
bool printed = false;
}

bool summaryPrinted()
{
    return printed;
}

void noteSummaryPrinted()
{
    printed = true;
}

nlohmann::json failureJson(const std::string& error, int status)
{
    return { { "error", error }, { "status", status } };
}

void printSummary(const Report& report)
{
    printed = true;
    const Options& options = *report.options;
    if (options.json) {
        std::printf("%s\n", summaryJson(report).dump().c_str());
        return;
    }
    const Tally& tally = report.tally;
    const Timings& timings = report.timings;
    std::string answers;
    for (const auto& [value, count] : tally.answers())
        answers
            += (answers.empty() ? "" : ", ") + std::to_string(value) + ": " + std::to_string(count);
    std::string files;
    for (const std::string& file : options.files)
        files += (files.empty() ? "" : ", ") + file;
    std::printf("%s over %s%s\n", options.className.c_str(), files.c_str(),
        report.end == ReplayEnd::stopped ? " (stopped early)" : "");
    if (!report.symbol.empty() || report.periodMinutes > 0) {
        const std::string period = report.periodMinutes == 0 ? ""
                                                             : ", "
                + (timeframeName(report.periodMinutes).empty()
                        ? std::to_string(report.periodMinutes) + " minutes"
                        : timeframeName(report.periodMinutes));
        if (report.symbol.empty())
            std::printf("  period        %s\n", period.substr(2).c_str());
        else
            std::printf("  symbol        %s%s\n", report.symbol.c_str(), period.c_str());
    }
    if (!report.zones.empty())
        std::printf("  time zones    %s\n", report.zones.c_str());
    std::printf("  rows          %ld", tally.rows);
    if (tally.skippedLines > 0)
        std::printf(" (%ld bad lines skipped, the first %s)", tally.skippedLines,
            tally.firstSkipped.c_str());
    std::printf("\n  ticks         %ld", tally.ticks);
    if (tally.ticks > 0)
        std::printf(
            ", %s to %s", formatTime(tally.firstTime).c_str(), formatTime(tally.lastTime).c_str());
    std::printf("\n  bars          %ld closed (%s)", tally.bars, options.timeframe.c_str());
    if (tally.warmupBars > 0)
        std::printf(", after %ld of the history before --from", tally.warmupBars);
    std::printf("\n");
    std::printf("  answers       %s\n", answers.empty() ? "none" : answers.c_str());
    if (tally.anyNonZero) {
        std::printf("  first signal  %s\n", answerText(tally.firstNonZero).c_str());
        std::printf("  last signal   %s\n", answerText(tally.lastNonZero).c_str());
    }
    if (report.traded)
        printTrading(report);
    if (report.carloRun)
        printMonteCarlo(report.carlo);
    for (const auto& [property, value] : report.reads)
        std::printf("  %-13s %s\n", readKey(property).c_str(), value.dump().c_str());
    const Failures& failures = report.failures;
    if (failures.count > 0) {
        std::printf("  failures      %ld, the first %s\n", failures.count,
            failureText(failures.first).c_str());
        if (failures.count > 1)
            std::printf("                the latest %s\n", failureText(failures.latest).c_str());
    }
    std::printf("  time          %.3f s to start the JVM and the object, %.3f s replaying, "
                "%.0f ticks/s through the library\n",
        timings.start, timings.replay, ticksPerSecond(report));
    if (report.log.empty())
        std::printf(
            "  log           removed with the temporary terminal folder (--keep keeps it)\n");
    else
        std::printf("  log           %s\n", report.log.c_str());
}
