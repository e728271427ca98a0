/*
 * Renders a replay's Report as one JSON object or as aligned lines of text. printSummary picks the
 * form by options.json and leaves the JSON to summaryJson; both read the same tally, timings and
 * property reads, and each works out the tick rate itself. A field added to Report has to be added
 * to both forms. report.options must be set before either is called, as both dereference it first.
 */
#include "summary.h"

#include <cstdio>

namespace {

std::string answerText(const Answer& answer)
{
    return std::to_string(answer.value) + " at " + formatTime(answer.time) + " (" + answer.file
        + ":" + std::to_string(answer.line) + ")";
}

nlohmann::json answerJson(const Tally& tally, const Answer& answer)
{
    // Without a non-zero answer there is no place to name, so the key stays in the object with
    // null as its value.
    if (!tally.anyNonZero)
        return nullptr;
    return { { "value", answer.value }, { "time", formatTime(answer.time) },
        { "file", answer.file }, { "line", answer.line } };
}

} // namespace

nlohmann::json summaryJson(const Report& report)
{
    const Options& options = *report.options;
    const Tally& tally = report.tally;
    const Timings& timings = report.timings;
    // A replay time of zero gives a rate of 0 instead of a division by zero.
    const double ticksPerSecond = timings.replay > 0 ? tally.ticks / timings.replay : 0;
    // Made an object at once, so that a run without answers gives {} and not null.
    nlohmann::json answers = nlohmann::json::object();
    // JSON keys are strings, so an answer of -1 is counted under "-1".
    for (const auto& [value, count] : tally.answers())
        answers[std::to_string(value)] = count;
    nlohmann::json properties = nlohmann::json::object();
    // Keyed by name: a property read twice keeps its last value here, while the text form prints
    // both.
    for (const auto& [property, value] : report.reads)
        properties[property.name] = value;
    return { { "class", options.className }, { "files", options.files },
        { "timeframe", options.timeframe }, { "rows", tally.rows }, { "ticks", tally.ticks },
        { "bars", tally.bars }, { "skippedLines", tally.skippedLines }, { "answers", answers },
        { "firstNonZero", answerJson(tally, tally.firstNonZero) },
        { "lastNonZero", answerJson(tally, tally.lastNonZero) }, { "properties", properties },
        { "startSeconds", timings.start }, { "replaySeconds", timings.replay },
        { "ticksPerSecond", ticksPerSecond }, { "stopped", report.end == ReplayEnd::stopped },
        { "log", report.log } };
}

void printSummary(const Report& report)
{
    const Options& options = *report.options;
    if (options.json) {
        // dump() without an indent puts the whole object on one line, which a script can read as a
        // record.
        std::printf("%s\n", summaryJson(report).dump().c_str());
        return;
    }
    const Tally& tally = report.tally;
    const Timings& timings = report.timings;
    const double ticksPerSecond = timings.replay > 0 ? tally.ticks / timings.replay : 0;
    std::string answers;
    for (const auto& [value, count] : tally.answers())
        answers
            += (answers.empty() ? "" : ", ") + std::to_string(value) + ": " + std::to_string(count);
    std::string files;
    for (const std::string& file : options.files)
        files += (files.empty() ? "" : ", ") + file;
    std::printf("%s over %s%s\n", options.className.c_str(), files.c_str(),
        report.end == ReplayEnd::stopped ? " (stopped early)" : "");
    std::printf("  rows          %ld", tally.rows);
    if (tally.skippedLines > 0)
        std::printf(" (%ld bad lines skipped, the first %s)", tally.skippedLines,
            tally.firstSkipped.c_str());
    std::printf("\n  ticks         %ld", tally.ticks);
    // The first and last times mean something only once a tick has come.
    if (tally.ticks > 0)
        std::printf(
            ", %s to %s", formatTime(tally.firstTime).c_str(), formatTime(tally.lastTime).c_str());
    std::printf("\n  bars          %ld closed (%s)\n", tally.bars, options.timeframe.c_str());
    std::printf("  answers       %s\n", answers.empty() ? "none" : answers.c_str());
    if (tally.anyNonZero) {
        std::printf("  first signal  %s\n", answerText(tally.firstNonZero).c_str());
        std::printf("  last signal   %s\n", answerText(tally.lastNonZero).c_str());
    }
    // Padding to 13 characters and a space lines the values up with the fixed labels above; a
    // longer name pushes its value to the right and isn't cut.
    for (const auto& [property, value] : report.reads)
        std::printf("  %-13s %s\n", property.name.c_str(), value.dump().c_str());
    std::printf("  time          %.3f s to start the JVM and the object, %.3f s replaying, "
                "%.0f ticks/s through the library\n",
        timings.start, timings.replay, ticksPerSecond);
    std::printf("  log           %s\n", report.log.c_str());
}
