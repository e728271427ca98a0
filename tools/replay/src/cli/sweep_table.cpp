#include "sweep_table.h"

#include "figures.h"
#include "heat_map.h"
#include "neighbourhood.h"
#include "report_page.h"
#include "run.h"
#include "summary.h"

#include <cstdio>
#include <fstream>

bool writeText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
    return static_cast<bool>(out.flush());
}

namespace {

// Draws the heat map; false, said on stderr, when it can't be drawn or written.
// A neighbourhood is coloured as the figure it averages, `base`.
bool writeHeatMap(const std::string& file, const ResultTable& table, const Ranking& ranking,
    const Ranking& base, const std::string& subject)
{
    std::string svg, error;
    // A merge given the sweep's --title draws the same map.
    if (!heatMapSvg(table, ranking, { subject, gainOrLossColumn(base.name) }, svg, error)) {
        fail("--chart: " + error);
        return false;
    }
    if (!writeText(file, svg)) {
        fail("--chart " + file + ": can't be written");
        return false;
    }
    return true;
}

} // namespace

int failedRowsStatus(const ResultTable& table, const std::string& where, std::string& outcome)
{
    long failed = 0;
    for (const ResultRow& row : table.rows)
        failed += row.error.empty() ? 0 : 1;
    const long rows = static_cast<long>(table.rows.size());
    if (failed == 0)
        return 0;
    if (failed == rows) {
        outcome = "every combination failed; see the error column" + where;
        return exitLibraryFailure;
    }
    outcome = std::to_string(failed) + " of " + std::to_string(rows)
        + " combinations failed; the error column says why" + where;
    return exitFailedCalls;
}

bool makeRanking(const std::string& rank, const ResultTable& table, Ranking& ranking)
{
    // A table's neighbourhood averages its ranking; it is never the default one.
    std::vector<std::string> columns;
    for (const std::string& column : table.figureColumns)
        if (column != neighbourhoodColumn)
            columns.push_back(column);
    std::string error;
    if (!parseRanking(rank.empty() ? defaultRankColumn(columns) : rank, table, ranking, error)) {
        fail(error);
        return false;
    }
    return true;
}

int finishTable(
    const TableOptions& options, ResultTable& table, const Ranking& base, const Ending& ending)
{
    const Ranking ranking = neighbourhoodRanking(table, base, options.rankNeighbourhood);
    // A search's table keeps the order it was evaluated in, in its CSV and
    // its JSON; its summary's best rows are still the best.
    const ResultTable evaluated = ending.keepOrder ? table : ResultTable {};
    rankRows(table, ranking);
    const ResultTable& written = ending.keepOrder ? evaluated : table;
    int status = 0;
    if (!options.resultsFile.empty() && !writeText(options.resultsFile, resultsCsv(written))) {
        fail("--results " + options.resultsFile + ": can't be written");
        status = 1;
    }
    if (!options.chartFile.empty()
        && !writeHeatMap(options.chartFile, table, ranking, base, ending.subject))
        status = 1;
    std::string pageError;
    if (!options.reportFile.empty()
        && !writePage(options.reportFile,
            sweepPageHtml(sweepPageOf(table, ranking, ending.subject)), pageError)) {
        fail("--report " + pageError);
        status = 1;
    }
    if (options.json) {
        std::printf("%s\n", tableSummaryJson(written, ranking, ending).dump().c_str());
        noteSummaryPrinted();
    } else
        std::printf("%s", tableSummary(table, ranking, ending).c_str());
    return status;
}
