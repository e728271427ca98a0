/*
 * Builds, as text only, the bash script that runs a sweep as a Slurm job array followed by a
 * merge. slurmScript quotes each piece for the place it lands in: shellWord for the shell,
 * sbatchWord for "#SBATCH" lines, and slurmFileName before either where Slurm expands percent
 * patterns. shardResults fixes the name of each shard's CSV, on which the tasks that write them
 * and the last job that reads them must agree.
 */
#include "cluster.h"

namespace {

// Whether `text` means itself to a shell and to sbatch, unquoted.
bool plainWord(const std::string& text)
{
    // An empty text isn't plain: unquoted it would vanish from the command, so it has to become a
    // pair of quotes.
    return !text.empty()
        && text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                  "0123456789_-+./:=,@%")
        == std::string::npos;
}

} // namespace

std::string shellWord(const std::string& text)
{
    if (plainWord(text))
        return text;
    std::string word = "'";
    // A single quote can't stand inside single quotes, so it closes them, adds an escaped quote
    // and opens them again: it's becomes 'it'\''s'.
    for (char c : text)
        word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return word + "'";
}

std::string sbatchWord(const std::string& text)
{
    if (plainWord(text))
        return text;
    std::string word = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            word += '\\';
        word += c;
    }
    return word + "\"";
}

std::string slurmFileName(const std::string& path)
{
    std::string name;
    for (char c : path)
        name += c == '%' ? std::string("%%") : std::string(1, c);
    return name;
}

std::vector<std::string> argumentsWithout(const std::vector<std::string>& arguments,
    const std::set<std::string>& dropped, const std::set<std::string>& droppedFlags)
{
    std::vector<std::string> kept;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // From "--" on nothing is an option any more, so the rest is kept as it is, the "--"
        // included.
        if (argument == "--") {
            kept.insert(kept.end(), arguments.begin() + static_cast<long>(i), arguments.end());
            break;
        }
        // Without "=" the name is the whole argument. Flags are compared by the whole argument,
        // options by the name.
        const std::string name = argument.substr(0, argument.find('='));
        if (droppedFlags.count(argument) != 0)
            continue;
        if (dropped.count(name) != 0) {
            // No "=" was there, so the next argument is the value and goes too: dropping --results
            // removes both "--results a.csv" and "--results=a.csv".
            if (name == argument)
                ++i; // the value follows
            continue;
        }
        kept.push_back(argument);
    }
    return kept;
}

std::string shardResults(const std::string& results, long index)
{
    std::string stem = results;
    const size_t slash = stem.rfind('/');
    const size_t dot = stem.rfind('.');
    // Only a dot after the last slash starts an extension: "/a/table.csv" gives
    // "/a/table.shard-2.csv", while "/a.b/table" keeps its folder whole and gives
    // "/a.b/table.shard-2.csv".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        stem.resize(dot);
    return stem + ".shard-" + std::to_string(index) + ".csv";
}

std::string slurmScript(const SlurmSweep& sweep)
{
    const std::string tasks = std::to_string(sweep.tasks);
    // The command of one array task. Its --shard and --results are added in the script below,
    // because they hold the task's number, which the shell must expand outside single quotes.
    std::string run = shellWord(sweep.tool);
    for (const std::string& argument : sweep.arguments)
        run += " " + shellWord(argument);
    // This command becomes the single value of --wrap, so it is quoted once more as a whole below:
    // the submitting shell undoes the outer quotes, the job's shell the inner ones.
    std::string merge
        = "exec " + shellWord(sweep.tool) + " merge --results " + shellWord(sweep.results);
    for (const std::string& argument : sweep.mergeArguments)
        merge += " " + shellWord(argument);
    for (long k = 1; k <= sweep.tasks; ++k)
        merge += " " + shellWord(shardResults(sweep.results, k));
    // Stitching replaces the merge command entirely; the merge's own arguments are then unused.
    if (!sweep.stitchArguments.empty()) {
        merge = "exec " + shellWord(sweep.tool);
        for (const std::string& argument : sweep.stitchArguments)
            merge += " " + shellWord(argument);
        for (long k = 1; k <= sweep.tasks; ++k)
            merge += " --in-sample-results " + shellWord(shardResults(sweep.results, k));
    }
    const std::string stem = shardResults(sweep.results, 0);
    // The results path without its extension, taken from shardResults so that both cut it alike.
    // Shard 0 never runs, as the array starts at 1; the script appends ".shard-K.csv" to this
    // stem, which must stay the name shardResults gives.
    const std::string logs = stem.substr(0, stem.size() - std::string(".shard-0.csv").size());
    const std::string cpus = sweep.cpusPerTask > 0
        ? "#SBATCH --cpus-per-task=" + std::to_string(sweep.cpusPerTask) + "\n"
        : std::string();

    // Run by hand, the script submits itself as the array and then the
    // merge; run by Slurm, it is one task. The merge is submitted once, by
    // whoever submits the array, so a requeued task can't submit it again.
    return "#!/bin/bash\n"
           "# A korvane-replay sweep as a Slurm job array: task K of "
        + tasks
        + " runs shard K of the grid,\n"
          "# and a merge runs once every task has ended well (some combinations\n"
          "# failing is a table still). Submit both with:\n"
          "#   bash THIS-FILE\n"
          "#SBATCH --job-name=korvane-sweep\n"
          "#SBATCH --array=1-"
        + tasks + "\n" + cpus
        + "#SBATCH --output=" + sbatchWord(slurmFileName(logs) + ".shard-%a.log")
        + "\n"
          "set -euo pipefail\n"
          "if [ -z \"${SLURM_ARRAY_TASK_ID:-}\" ]; then\n"
          "  self=$(realpath \"$0\")\n"
          "  cd "
        + shellWord(sweep.folder)
        + "\n"
          "  array=$(sbatch --parsable \"$self\")\n"
          "  array=${array%%;*}\n"
          "  merge=$(sbatch --parsable --job-name=korvane-sweep-merge "
          "--dependency=afterok:\"$array\" \\\n"
          "    --output="
        + shellWord(slurmFileName(logs + ".merge.log")) + " --chdir=" + shellWord(sweep.folder)
        + " \\\n" + "    --wrap=" + shellWord(merge) + ")\n"
        + "  echo \"korvane-replay: submitted the array as job $array and its merge as job "
          "${merge%%;*}\"\n"
          "  exit 0\n"
          "fi\n"
          "cd "
        + shellWord(sweep.folder)
        + "\n"
          "# Combinations that failed are rows with their reasons (status 4): the\n"
          "# merge still joins them and ends with 4 itself. A shard that failed\n"
          "# as a whole (3, every combination) keeps the merge from running.\n"
          "status=0\n"
        + run + " \\\n  --shard \"$SLURM_ARRAY_TASK_ID/" + tasks + "\" --results " + shellWord(logs)
        + ".shard-\"$SLURM_ARRAY_TASK_ID\".csv || status=$?\n"
          "[ \"$status\" -eq 4 ] && exit 0\n"
          "exit \"$status\"\n";
}
