/*
 * Turns a Report into one JSON object or into aligned text lines on stdout. printSummary chooses
 * between them by the options' json flag: summaryJson builds the whole object, while the text way
 * prints section by section from the same Report. Several values have one helper that words them
 * for a person and another that builds their JSON, so a change to such a value usually touches
 * both. Report.options must point to the run's options before a summary is made. A flag shared by
 * the whole process remembers that a summary was printed.
 */
#include "summary.h"

#include "robustness.h"
#include "run.h"
#include "walk_forward.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

std::string answerText(const Answer& answer)
{
    return std::to_string(answer.value) + " at " + formatTime(answer.time) + " (" + answer.file
        + ":" + std::to_string(answer.line) + ")";
}

nlohmann::json answerJson(const Tally& tally, const Answer& answer)
{
    // The tally's flag covers the first and the last answer alike: without a non-zero answer
    // neither holds anything to show, and the key becomes null.
    if (!tally.anyNonZero)
        return nullptr;
    return { { "value", answer.value }, { "time", formatTime(answer.time) },
        { "file", answer.file }, { "line", answer.line } };
}

nlohmann::json failureJson(const Failures& failures, const Failure& failure)
{
    // The count decides, not the failure's own fields, so that a run without failures gives null
    // and not an object of empty texts.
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
    // A replay time of 0 gives 0 instead of a division by zero. 50000 ticks in 2.5 s give 20000.
    return report.timings.replay > 0 ? report.tally.ticks / report.timings.replay : 0;
}

std::string spreadText(const Report& report)
{
    const int points = report.options->spreadPoints;
    // 0 is a spread like any other; only a negative number means that none was set, and then the
    // wording depends on where the ticks came from.
    if (points >= 0)
        return std::to_string(points) + " points a history record (--spread)";
    return report.model == "ticks"
        ? "the ticks' own"
        : "each history record's own (none in version 400), none in a CSV of bars";
}

std::string modelText(const std::string& model)
{
    if (model == "ticks")
        return "every tick of the data (ticks)";
    // Any model other than ticks and ohlc is worded as open, so a new model needs a case of its
    // own here.
    return model == "ohlc" ? "four ticks a bar: open, high and low, close (ohlc)"
                           : "one tick a bar, at its open (open)";
}

// The inputs set, each typed as the expert has it.
nlohmann::json parametersJson(const Options& options)
{
    nlohmann::json parameters = nlohmann::json::object();
    for (const Property& property : options.properties) {
        const char* text = property.value.c_str();
        // Adds the name with a null value and keeps a reference to it, which the switch then
        // fills. A name that comes twice ends with its later value.
        nlohmann::json& value = parameters[property.name];
        switch (property.type) {
        // Converted so that a script gets a number and not a quoted text: "12" becomes 12. Types
        // without a case below stay text.
        case PropertyType::integer: value = std::strtoll(text, nullptr, 10); break;
        case PropertyType::real: value = std::strtod(text, nullptr); break;
        case PropertyType::boolean: value = property.value == "true"; break;
        default: value = property.value; break;
        }
    }
    return parameters;
}

std::string parametersText(const Options& options)
{
    std::string text;
    // The separator goes before each entry but the first, as in "Trades=3, Lots=0.1".
    for (const Property& property : options.properties)
        text += (text.empty() ? "" : ", ") + property.name + "=" + property.value;
    return text.empty() ? "none" : text;
}

std::string marginText(const TradeSettings& settings)
{
    if (!settings.margin)
        return "none (--no-margin): no order refused, none stopped out";
    char text[128];
    // %g drops trailing zeros and %% prints one percent sign: 100 and 50 give "leverage 1:100,
    // stop out at a margin level of 50%".
    std::snprintf(text, sizeof text, "leverage 1:%g, stop out at a margin level of %g%%",
        settings.leverage, settings.stopOutPercent);
    return text;
}

std::string swapsText(const TradeSettings& settings)
{
    static const char* const days[]
        = { "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday" };
    char text[160];
    // swapTripleDay indexes the table directly, so it must lie from 0 (Sunday) to 6 (Saturday); 3
    // gives Wednesday.
    std::snprintf(text, sizeof text, "long %g, short %g points a lot a night, three for %s's night",
        settings.swapLong, settings.swapShort, days[settings.swapTripleDay]);
    return text;
}

nlohmann::json tradingJson(const Report& report)
{
    if (!report.traded)
        return nullptr;
    return tradeReportJson(*report.options, report.tally, report.trading);
}

void printTrading(const Report& report)
{
    std::printf("  tester\n");
    for (const Setting& setting : testerSettings(report))
        if (setting.label != "expert" && setting.label != "data")
            std::printf("    %-43s %s\n", setting.label.c_str(), setting.value.c_str());
    printTradeLines(report.tally, report.trading,
        report.end == ReplayEnd::stopped ? "at the stop" : "at the end of the data");
}

} // namespace

nlohmann::json tradeReportJson(
    const Options& options, const Tally& tally, const TradeReport& trading)
{
    const TradeSettings& settings = options.trading;
    // The figures come first and the settings are merged in after them; update overwrites, so a
    // key present in both would end with the setting's value.
    nlohmann::json json = testerFiguresJson({ tally, &trading });
    json.update({ { "lots", settings.lots }, { "contractSize", settings.contractSize },
        { "deposit", settings.deposit }, { "commission", settings.commission },
        { "spread", options.spreadPoints >= 0 ? nlohmann::json(options.spreadPoints) : nullptr },
        { "margin", settings.margin }, { "leverage", settings.leverage },
        { "stopOut", settings.stopOutPercent }, { "swapLong", settings.swapLong },
        { "swapShort", settings.swapShort }, { "swapTripleDay", settings.swapTripleDay },
        { "parameters", parametersJson(options) } });
    return json;
}

void printTradeLines(const Tally& tally, const TradeReport& trading, const std::string& lastClosed)
{
    // Labels are padded to 43 columns, the same width as in printTrading, so that settings and
    // figures line up as one block.
    for (const ReportLine& line : reportLines({ tally, &trading }))
        std::printf("    %-43s %s\n", line.label.c_str(), line.text.c_str());
    if (trading.closedAtEnd)
        std::printf("    %-43s %ld trades, the last closed %s\n", "closed", trading.trades,
            lastClosed.c_str());
}

std::vector<Setting> testerSettings(const Report& report)
{
    const Options& options = *report.options;
    const TradeSettings& settings = options.trading;
    std::string files;
    for (const std::string& file : options.files)
        files += (files.empty() ? "" : ", ") + file;
    char lots[96];
    // %g writes 0.1 and 100000 as "0.1 of 100000"; from 1000000 on it changes to the form 1e+06.
    std::snprintf(lots, sizeof lots, "%g of %g", settings.lots, settings.contractSize);
    // The order here is the order in which printTrading prints the lines.
    return { { "expert", options.className }, { "inputs", parametersText(options) },
        { "data", files }, { "symbol", report.symbol.empty() ? noValue : report.symbol },
        { "period", options.timeframe }, { "model", modelText(report.model) }, { "lots", lots },
        { "initial deposit", twoDecimals(settings.deposit) }, { "spread", spreadText(report) },
        { "commission", twoDecimals(settings.commission) + " a lot for the round trip" },
        { "margin", marginText(settings) }, { "swaps", swapsText(settings) } };
}

nlohmann::json summaryJson(const Report& report)
{
    const Options& options = *report.options;
    const Tally& tally = report.tally;
    const Timings& timings = report.timings;
    // Starts as an empty object, so that a run without answers gives {} and not null; properties
    // and inputs are started in the same way.
    nlohmann::json answers = nlohmann::json::object();
    for (const auto& [value, count] : tally.answers())
        answers[std::to_string(value)] = count;
    nlohmann::json properties = nlohmann::json::object();
    // A property read twice under the same type and name keeps only its later value here, while
    // the text summary prints a line for each read.
    for (const auto& [property, value] : report.reads)
        properties[readKey(property)] = value;
    nlohmann::json inputs = nlohmann::json::array();
    for (const InputReport& input : report.inputs)
        inputs.push_back({ { "file", input.file }, { "layout", input.layout } });
    const Failures& failures = report.failures;
    // Every key is there in every run, with null where a value is unknown or doesn't apply, so a
    // script needn't test whether a key exists. An empty nlohmann::json() is that null, and
    // wrapping the other arm gives both arms of the choice one type. The error is filled in only
    // when the status isn't 0.
    return { { "class", options.className }, { "files", options.files }, { "inputs", inputs },
        { "symbol", report.symbol.empty() ? nlohmann::json() : nlohmann::json(report.symbol) },
        { "period", report.periodMinutes > 0 ? nlohmann::json(report.periodMinutes) : nullptr },
        { "zones", report.zones.empty() ? nlohmann::json() : nlohmann::json(report.zones) },
        { "timeframe", options.timeframe }, { "model", report.model }, { "rows", tally.rows },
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
// Set by printSummary and noteSummaryPrinted and not cleared again here, so it holds for the rest
// of the process.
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
    // Uses the same "error" and "status" keys as summaryJson, so a script can check either object
    // in the same way.
    return { { "error", error }, { "status", status } };
}

void printSummary(const Report& report)
{
    // Set before the output splits into two ways, since the JSON one returns early.
    printed = true;
    const Options& options = *report.options;
    if (options.json) {
        // dump without an indent keeps the object on one line, because line breaks inside texts
        // are escaped.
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
        // Carries its own leading ", " so that it can follow the symbol directly. A period of 7
        // minutes for which timeframeName gives nothing becomes ", 7 minutes".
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
    // The line stays open for the optional parts after it; the next printf begins with the line
    // break that ends it.
    std::printf("  rows          %ld", tally.rows);
    if (tally.skippedLines > 0)
        std::printf(" (%ld bad lines skipped, the first %s)", tally.skippedLines,
            tally.firstSkipped.c_str());
    std::printf("\n  ticks         %ld", tally.ticks);
    // The first and last times have a meaning only once there was a tick.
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
        // With a single failure the first and the latest are the same, so it isn't printed twice.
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
