/*
 * Builds one bash script that plays three parts. As an array task it runs a single shard; started
 * by hand it asks the tool for a batch and submits an array with a merge job behind it; as that
 * merge job it first merges the shards, then does the same for the next batch. The chain ends when
 * the step leaves no batch file. The batch, shard and log names all come from the results' path,
 * so the parts agree on them.
 */
#include "search_slurm.h"

#include "cluster.h"

namespace {

std::string words(const std::vector<std::string>& arguments)
{
    std::string text;
    for (const std::string& argument : arguments)
        text += " " + shellWord(argument);
    return text;
}

// The results' name without its extension: the stem of the shards' files.
std::string stem(const std::string& results)
{
    // Cuts the ending off a real shard name, so the naming rule stays in shardResults(); that name
    // must end in ".shard-0.csv".
    const std::string shard = shardResults(results, 0);
    return shard.substr(0, shard.size() - std::string(".shard-0.csv").size());
}

} // namespace

std::string searchBatchFile(const std::string& results)
{
    return stem(results) + ".batch.csv";
}

std::string searchSlurmScript(const SlurmSearch& search)
{
    const std::string tool = shellWord(search.tool), logs = stem(search.results);
    // The star stays outside the quoted word, or the shell would not expand it.
    const std::string shards = shellWord(logs) + ".shard-*.csv";
    // Slurm ignores #SBATCH lines after the first command, so this one has to come before "set".
    const std::string cpus = search.cpusPerTask > 0
        ? "#SBATCH --cpus-per-task=" + std::to_string(search.cpusPerTask) + "\n"
        : std::string();
    const std::string tasks = search.maxTasks > 0
        ? "tasks=$(( tasks < " + std::to_string(search.maxTasks)
            + " ? tasks : " + std::to_string(search.maxTasks) + " ))\n"
        : std::string();
    // Old shards are deleted only after the step succeeded, and before the new array, since the
    // merge's pattern would also pick up leftovers of a larger wave. A batch file of 24 lines
    // counts as 23 combinations and gives (23 + 9) / 10 = 3 tasks. The merge is wrapped in "bash
    // FILE merge" because Slurm runs a copy of a submitted script, whose $0 would not be this
    // file.
    return "#!/bin/bash\n"
           "# A korvane-replay search in waves of Slurm jobs: each wave writes the search's\n"
           "# next batch, runs it as an array of shards and then merges them into the\n"
           "# state, which starts the next wave, until the search is over. Start it with:\n"
           "#   bash THIS-FILE\n"
           "#SBATCH --job-name=korvane-search\n"
        + cpus + "#SBATCH --output=" + sbatchWord(slurmFileName(logs) + ".shard-%a.log")
        + "\n"
          "set -euo pipefail\n"
          "batch="
        + shellWord(searchBatchFile(search.results))
        + "\n"
          "if [ -n \"${SLURM_ARRAY_TASK_ID:-}\" ]; then\n"
          "  cd "
        + shellWord(search.folder) + "\n  exec " + tool + words(search.shardArguments)
        + " \\\n    --combinations \"$batch\" --shard "
          "\"$SLURM_ARRAY_TASK_ID/$SLURM_ARRAY_TASK_COUNT\" \\\n    --results "
        + shellWord(logs)
        + ".shard-\"$SLURM_ARRAY_TASK_ID\".csv\n"
          "fi\n"
          "self=$(realpath \"$0\")\n"
          "cd "
        + shellWord(search.folder)
        + "\n"
          "# A wave's last job merges its shards first.\n"
          "if [ \"${1:-}\" = merge ]; then\n  "
        + tool + " merge --state " + shellWord(search.state) + " --results "
        + shellWord(search.results) + words(search.mergeArguments) + " " + shards
        + "\n"
          "fi\n"
        + tool + " optimize-step --state " + shellWord(search.state) + " --batch \"$batch\""
        + words(search.stepArguments)
        + "\n"
          "[ -e \"$batch\" ] || exit 0 # the search is over\n"
          "rm -f "
        + shards
        + "\n"
          "tasks=$(( ($(wc -l < \"$batch\") - 1 + 9) / 10 ))\n"
        + tasks
        + "array=$(sbatch --parsable --array=1-\"$tasks\" \"$self\")\n"
          "array=${array%%;*}\n"
          "merge=$(sbatch --parsable --job-name=korvane-search-merge "
          "--dependency=afterok:\"$array\" \\\n"
          "  --output="
        + shellWord(slurmFileName(logs + ".merge.log"))
        + " --open-mode=append --chdir=" + shellWord(search.folder)
        + " \\\n"
          "  --wrap=\"bash $(printf %q \"$self\") merge\")\n"
          "echo \"korvane-replay: submitted the batch's $tasks shards as job $array and their "
          "merge as job ${merge%%;*}\"\n";
}
