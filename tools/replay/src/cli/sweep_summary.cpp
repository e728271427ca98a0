/*
 * Prints a table's closing summary to stdout, reducing its failed rows to a count and one example.
 */
#include "sweep_table.h"

#include <cstdio>

namespace {

// "  failed        3 of 60, e.g. FastPeriod=5 SlowPeriod=20: reason"; "" when none failed.
std::string failedLine(const ResultTable& table)
{
    long failed = 0;
    const ResultRow* firstFailed = nullptr;
    // The count rises only on a row with an error: with errors in rows 2 and 5 it ends at 2, and
    // firstFailed stays on row 2.
    for (const ResultRow& row : table.rows)
        if (!row.error.empty() && ++failed == 1)
            firstFailed = &row;
    // Must come before firstFailed is used, which is still null when no row failed.
    if (failed == 0)
        return "";
    std::string inputs;
    for (size_t i = 0; i < firstFailed->inputs.size(); ++i)
        inputs += (i == 0 ? "" : " ") + columnName(table.inputColumns[i]) + "="
            + firstFailed->inputs[i];
    return "  failed        " + std::to_string(failed) + " of " + std::to_string(table.rows.size())
        + ", e.g. " + inputs + ": " + firstFailed->error + "\n";
}

} // namespace

void printTableSummary(const ResultTable& table, const Ranking& ranking, const Ending& ending)
{
    std::printf("%s\n", ending.heading.c_str());
    std::printf("  ranked by     %s, %s first\n", ranking.name.c_str(),
        ranking.ascending ? "lowest" : "highest");
    std::printf("%s", bestRows(table, 5).c_str());
    // Passed through "%s" so that a percent sign in an error's text isn't read as a format.
    std::printf("%s", failedLine(table).c_str());
    for (const std::string& line : ending.lines)
        std::printf("  %s\n", line.c_str());
}
