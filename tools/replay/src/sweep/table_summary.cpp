/*
 * Words the end of a sweep or a merge from one table, ranking and ending, either as lines for a
 * person or as a JSON object. Nothing is sorted here, so the rows must already be ranked when the
 * summary takes its best rows from the top. The failure quoted as an example is likewise the first
 * in the table's present order.
 */
#include "table_summary.h"

namespace {

// "  failed        3 of 60, e.g. FastPeriod=5 SlowPeriod=20: reason"; "" when none failed.
std::string failedLine(const ResultTable& table)
{
    long failed = 0;
    const ResultRow* firstFailed = nullptr;
    for (const ResultRow& row : table.rows)
        if (!row.error.empty() && ++failed == 1)
            firstFailed = &row;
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

std::string tableSummary(const ResultTable& table, const Ranking& ranking, const Ending& ending)
{
    std::string text = ending.heading + "\n";
    text += "  ranked by     " + ranking.name + ", " + (ranking.ascending ? "lowest" : "highest")
        + " first\n";
    text += bestRows(table, 5);
    text += failedLine(table);
    for (const std::string& line : ending.lines)
        text += "  " + line + "\n";
    return text;
}

nlohmann::json tableSummaryJson(
    const ResultTable& table, const Ranking& ranking, const Ending& ending)
{
    nlohmann::json summary = resultsJson(table);
    summary["rank"] = { { "column", ranking.name }, { "ascending", ranking.ascending } };
    // Comes last because update overwrites: a member of `extra` replaces one of the same name.
    summary.update(ending.extra);
    return summary;
}
