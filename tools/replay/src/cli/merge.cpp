/*
 * Loads the CSV results of several shards, joins them into one table, ranks it and passes it to
 * finishTable with a summary. Each stage needs the one before: input that can't be read or joined
 * ends with exitBadInput, and a ranking that can't be made ends with 1, both before any table is
 * written.
 */
#include "merge.h"

#include "run.h"
#include "sweep_table.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// Reads each shard's CSV; false, said on stderr, at the first that can't be read.
bool readShards(const std::vector<std::string>& files, std::vector<ResultTable>& parts)
{
    for (const std::string& file : files) {
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            fail(file + ": can't be read: " + std::strerror(errno));
            return false;
        }
        std::stringstream text;
        text << in.rdbuf();
        ResultTable part;
        std::string error;
        if (!readResultsCsv(text.str(), file, part, error)) {
            fail(error);
            return false;
        }
        // Parts stand in the order the files were given.
        parts.push_back(std::move(part));
    }
    return true;
}

} // namespace

int runMerge(const MergeOptions& merge)
{
    std::vector<ResultTable> parts;
    if (!readShards(merge.files, parts))
        return exitBadInput;
    ResultTable table;
    std::string error;
    if (!mergeTables(parts, table, error)) {
        fail(error);
        return exitBadInput;
    }
    // The ranking is made from the joined table, as its columns are known only now.
    Ranking ranking;
    if (!makeRanking(merge.table.rank, table, ranking))
        return 1;
    Ending ending;
    ending.subject = merge.title;
    ending.heading = "merged " + std::to_string(merge.files.size())
        + " results: " + std::to_string(table.combinations) + " combinations";
    if (!merge.table.resultsFile.empty())
        ending.lines.push_back("results       " + merge.table.resultsFile);
    std::string outcome;
    const int status = failedRowsStatus(table, "", outcome);
    ending.extra = { { "files", merge.files }, { "status", status },
        { "error", outcome.empty() ? nlohmann::json() : nlohmann::json(outcome) } };
    // The table is finished even when rows failed, and the reason is told after it.
    const int written = finishTable(merge.table, table, ranking, ending);
    if (!outcome.empty())
        fail(outcome);
    // The status for failed rows goes before that of writing the table.
    return status != 0 ? status : written;
}
