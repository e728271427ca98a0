// Searches through korvane-replay against the real library and JVM, over an
// expert whose criterion is known everywhere: what they find, that they never
// evaluate a combination twice, that the same seed gives the same table in
// one process and in waves of shards, and that a stopped search keeps its
// results.
#include "replay_rig.h"

#include <set>

namespace {

class Optimize : public Replay {
protected:
    void SetUp() override
    {
        Replay::SetUp();
        ticks = folder / "ticks.csv";
        ASSERT_EQ(
            runProgram(KORVANE_TICKS, { "300", "--seed", "7", "--out", ticks.string() }, folder)
                .status,
            0);
    }

    // 30 x 20 combinations whose criterion peaks at X=13, Y=7.
    const std::vector<std::string> grid = { "--sweep", "int:X=0:29", "--sweep", "int:Y=0:19" };
    const std::vector<std::string> search
        = words({ grid, { "--rank", "double:TesterCriterion", "--seed", "5" } });

    fs::path ticks;
};

// The genetic search and CMA-ES find the peak of a smooth landscape with a
// fifth of the grid's evaluations, each combination once, and say when they
// found it; DE's table and heat map are those of a sweep, in the order
// evaluated.
TEST_F(Optimize, FindsTheKnownOptimumEvaluatingEachCombinationOnce)
{
    for (const std::string method : { "genetic", "cmaes" }) {
        fs::remove_all(terminal);
        const Outcome run = replay(words({ search,
            { "--optimize", method, "--max-evaluations", "120", "--json",
                "replayfixtures/Landscape", ticks.string() } }));
        ASSERT_EQ(run.status, 0) << run.err;
        const json summary = run.summary();
        const json& rows = summary["rows"];
        ASSERT_EQ(rows.size(), 120u) << method;
        std::set<long> combinations;
        long generation = 0;
        for (const json& row : rows) {
            EXPECT_TRUE(combinations.insert(row["combination"].get<long>()).second) << row;
            EXPECT_GE(row["generation"].get<long>(), generation) << row; // in evaluation order
            generation = row["generation"].get<long>();
            EXPECT_EQ(row["error"], nullptr) << row;
        }
        const json& found = summary["search"];
        EXPECT_EQ(found["evaluations"], 120) << method;
        EXPECT_EQ(found["ended"], "the budget of 120 evaluations") << method;
        EXPECT_EQ(found["best"], 13 * 20 + 7 + 1) << method;
        const json& best = rows[found["bestFoundAfter"].get<size_t>() - 1];
        EXPECT_EQ(best["inputs"]["X"], 13) << method;
        EXPECT_EQ(best["inputs"]["Y"], 7) << method;
        EXPECT_EQ(best["TesterCriterion"], 100.0) << method;
    }
    const Outcome said = replay(words({ search,
        { "--optimize", "de", "--max-evaluations", "60", "--results", (folder / "de.csv").string(),
            "--chart", (folder / "de.svg").string(), "replayfixtures/Landscape",
            ticks.string() } }));
    ASSERT_EQ(said.status, 0) << said.err;
    EXPECT_NE(said.out.find("de search over 600 combinations, 60 evaluated in "), std::string::npos)
        << said.out;
    EXPECT_NE(said.out.find("  best          X="), std::string::npos) << said.out;
    EXPECT_NE(said.out.find(", found at evaluation "), std::string::npos) << said.out;
    const std::string table = readFile(folder / "de.csv");
    EXPECT_EQ(table.substr(0, table.find('\n')),
        "combination,of,int:X,int:Y,generation,ticks,bars,signals,answers,TesterCriterion,error");
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 61);
    EXPECT_EQ(runProgram(XMLLINT, { "--noout", (folder / "de.svg").string() }, folder).status, 0);
}

// The same search in one process and in waves: each wave's batch written by
// optimize-step, run as three shards through GNU parallel, merged into the
// state. The very table, byte for byte.
TEST_F(Optimize, TheSameSeedGivesTheSameTableInOneProcessAndInWaves)
{
    const std::vector<std::string> limits
        = { "--optimize", "genetic", "--population", "10", "--max-evaluations", "40" };
    const fs::path whole = folder / "whole.csv";
    const Outcome once = replay(words({ search, limits,
        { "--results", whole.string(), "replayfixtures/Landscape", ticks.string() } }));
    ASSERT_EQ(once.status, 0) << once.err;

    const fs::path state = folder / "search.json", batch = folder / "batch.csv";
    const fs::path waves = folder / "waves.csv";
    int wave = 0;
    for (; wave < 40; ++wave) {
        const Outcome step = runProgram(KORVANE_REPLAY,
            words({ { "optimize-step", "--state", state.string(), "--batch", batch.string() },
                search, limits }),
            folder);
        ASSERT_EQ(step.status, 0) << step.err;
        if (!fs::exists(batch)) {
            EXPECT_NE(step.out.find("the search is over, at the budget of 40 evaluations"),
                std::string::npos)
                << step.out;
            break;
        }
        std::vector<std::string> shard = { "--will-cite", "--halt", "now,fail=1", "-j", "3",
            KORVANE_REPLAY, "--classpath", FIXTURES_JAR, "--jvm-option=-Xcheck:jni",
            "--terminal-dir", (folder / "shard-{}").string() };
        for (const std::string& word : words({ grid,
                 { "--get", "double:TesterCriterion", "--combinations", batch.string(), "--shard",
                     "{}/3", "--results", (folder / "part-{}.csv").string(),
                     "replayfixtures/Landscape", ticks.string(), ":::", "1", "2", "3" } }))
            shard.push_back(word);
        const Outcome shards = runProgram(PARALLEL, shard, folder);
        ASSERT_EQ(shards.status, 0) << shards.err;
        EXPECT_EQ(shards.err.find("WARNING"), std::string::npos) << shards.err;
        const Outcome merged = runProgram(KORVANE_REPLAY,
            { "merge", "--state", state.string(), "--results", waves.string(),
                (folder / "part-3.csv").string(), (folder / "part-1.csv").string(),
                (folder / "part-2.csv").string() },
            folder);
        ASSERT_EQ(merged.status, 0) << merged.err;
        fs::remove(batch);
    }
    EXPECT_GE(wave, 3);
    EXPECT_EQ(readFile(waves), readFile(whole));

    // A batch merged twice, or another search's step over the state, is
    // refused and leaves the state as it was.
    const std::string before = readFile(state);
    const Outcome again = runProgram(KORVANE_REPLAY,
        { "merge", "--state", state.string(), (folder / "part-1.csv").string() }, folder);
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("has no batch to merge"), std::string::npos) << again.err;
    const Outcome other = runProgram(KORVANE_REPLAY,
        words({ { "optimize-step", "--state", state.string(), "--seed", "6" }, grid,
            { "--rank", "double:TesterCriterion" } }),
        folder);
    EXPECT_EQ(other.status, 1);
    EXPECT_NE(other.err.find("is the state of another search"), std::string::npos) << other.err;
    EXPECT_EQ(readFile(state), before);
}

// --emit-slurm writes a chain of jobs: each wave's batch as an array of
// shards, then a merge that starts the next wave. Run here by an sbatch that
// runs each job at once (an array's tasks one after another), it gives the
// table of the same search run in one process.
TEST_F(Optimize, ASlurmChainOfWavesGivesTheTableOfOneProcess)
{
    const std::vector<std::string> limits = { "--optimize", "cmaes", "--max-evaluations", "45" };
    const fs::path whole = folder / "whole.csv";
    const Outcome once = replay(words({ search, limits,
        { "--results", whole.string(), "replayfixtures/Landscape", ticks.string() } }));
    ASSERT_EQ(once.status, 0) << once.err;

    const fs::path bin = folder / "bin";
    fs::create_directories(bin);
    const std::string log = (folder / "jobs.log").string();
    // Each job's output goes to the log that JOBS_LOG names.
    std::ofstream(bin / "sbatch") << R"(#!/bin/bash
array= wrap= script=
for a in "$@"; do
  case "$a" in
    --array=*) array=${a#--array=} ;;
    --wrap=*) wrap=${a#--wrap=} ;;
    --*) ;;
    *) script=$a ;;
  esac
done
if [ -n "$wrap" ]; then
  bash -c "$wrap" >> "$JOBS_LOG" 2>&1 || exit 1
else
  for k in $(seq 1 "${array#1-}"); do
    SLURM_ARRAY_TASK_ID=$k SLURM_ARRAY_TASK_COUNT=${array#1-} bash "$script" >> "$JOBS_LOG" 2>&1 || exit 1
  done
fi
echo '42;test'
)";
    fs::permissions(bin / "sbatch", fs::perms::owner_all);
    const fs::path chain = folder / "search.sbatch", results = folder / "chain.csv";
    const Outcome emitted = replay(words({ search, limits,
        { "--emit-slurm", chain.string(), "--state", (folder / "search.json").string(), "--results",
            results.string(), "replayfixtures/Landscape", ticks.string() } }));
    ASSERT_EQ(emitted.status, 0) << emitted.err;
    EXPECT_NE(emitted.out.find("submit the first with: bash "), std::string::npos) << emitted.out;
    const Outcome submitted = runProgram("/bin/bash",
        { "-c", "PATH=\"$1:$PATH\" exec bash \"$2\"", "bash", bin.string(), chain.string() },
        folder, { "JOBS_LOG=" + log });
    ASSERT_EQ(submitted.status, 0) << submitted.err << readFile(log);
    EXPECT_EQ(readFile(log).find("WARNING"), std::string::npos) << readFile(log);
    EXPECT_NE(readFile(log).find("the search is over, at the budget of 45 evaluations"),
        std::string::npos)
        << readFile(log);
    EXPECT_EQ(readFile(results), readFile(whole));
}

// Ctrl-C (here sent to the search by the 25th object made) ends the search
// after the batch it stopped: the rows so far are written, each combination
// once, and the search ends with the status of a stop.
TEST_F(Optimize, AStoppedSearchKeepsItsResults)
{
    const fs::path results = folder / "results.csv";
    const Outcome run = replay(words({ search,
        { "--optimize", "genetic", "--max-evaluations", "200", "-j", "1", "--string",
            "CountIn=" + (folder / "count").string(), "--int", "StopAfter=25", "--json",
            "--results", results.string(), "replayfixtures/Landscape", ticks.string() } }));
    EXPECT_EQ(run.status, 130) << run.err;
    const json summary = run.summary();
    EXPECT_EQ(summary["stopped"], true);
    EXPECT_EQ(summary["search"]["ended"], "a stop, its results so far kept");
    const json& rows = summary["rows"];
    EXPECT_GE(rows.size(), 25u);
    EXPECT_LT(rows.size(), 200u);
    std::set<long> combinations;
    for (const json& row : rows)
        EXPECT_TRUE(combinations.insert(row["combination"].get<long>()).second) << row;
    const std::string written = readFile(results);
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), long(rows.size()) + 1) << written;
}

// What a search refuses before it starts.
TEST_F(Optimize, EndsWithTheReason)
{
    const struct {
        std::vector<std::string> arguments;
        std::string said;
    } cases[] = {
        { { "--optimize", "genetic", "--shard", "1/2" },
            "--shard is for a sweep's share of a batch" },
        { { "--optimize", "de", "--population", "3" },
            "--optimize de: the de search needs a population of at least 5" },
        { { "--optimize", "genetic", "--rank", "Profit" }, "--rank Profit: no such column" },
    };
    for (const auto& test : cases) {
        const Outcome run = replay(
            words({ grid, test.arguments, { "replayfixtures/Landscape", ticks.string() } }));
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find(test.said), std::string::npos) << run.err;
    }
    const Outcome first = runProgram(
        KORVANE_REPLAY, { "optimize-step", "--state", (folder / "none.json").string() }, folder);
    EXPECT_EQ(first.status, 1);
    EXPECT_NE(first.err.find("no such state; the first step names the search"), std::string::npos)
        << first.err;
}

} // namespace
