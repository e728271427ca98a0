// A sweep's scaling: the sample expert over a million synthetic ticks, run
// alone, then swept over 36 combinations on every core, through the tool as
// a user runs it (without -Xcheck:jni). Reported: each tick rate, the sweep's
// over the single run's (`scaling`) and that over the cores (`per_core`, 1
// is perfect), and the largest process's memory (`max_rss_MiB`), which stays
// the same for three times the ticks.
#include "synthetic.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
extern char** environ;

namespace {

fs::path folder;
double singleRate = 0; // ticks per second of one run alone

fs::path ticks(long millions)
{
    const fs::path path = folder / ("ticks-" + std::to_string(millions) + "M.csv");
    if (fs::exists(path))
        return path;
    SyntheticSeries series;
    series.count = millions * 1000000;
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr || !writeSyntheticTicks(series, out) || std::fclose(out) != 0) {
        std::fprintf(stderr, "can't write %s\n", path.c_str());
        exit(1);
    }
    return path;
}

struct Outcome {
    nlohmann::json summary;
    double maxRssMiB = 0; // of the tool or its largest worker
};

Outcome runTool(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(),
        { KORVANE_REPLAY, "--classpath", SAMPLES_CLASSPATH, "--json", "--terminal-dir",
            (folder / "terminal").string() });
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const fs::path out = folder / "stdout";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t child;
    int status = -1;
    rusage usage {};
    if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ) == 0)
        wait4(child, &status, 0, &usage); // the largest of it and its workers
    posix_spawn_file_actions_destroy(&actions);
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    Outcome outcome;
    outcome.summary = nlohmann::json::parse(text.str(), nullptr, false);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || outcome.summary.is_discarded()) {
        std::fprintf(stderr, "korvane-replay failed (%d): %s\n", status, text.str().c_str());
        exit(1);
    }
    outcome.maxRssMiB = usage.ru_maxrss / 1024.0;
    return outcome;
}

long cores()
{
    cpu_set_t set;
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

void SingleRun(benchmark::State& state)
{
    const std::string input = ticks(1).string();
    Outcome outcome;
    for (auto _ : state)
        outcome = runTool({ "--int", "FastPeriod=5", "--int", "SlowPeriod=40",
            "korvane/samples/MovingAverageCross", input });
    singleRate = outcome.summary["ticksPerSecond"].get<double>();
    state.counters["ticks_per_second"] = singleRate;
    state.counters["max_rss_MiB"] = outcome.maxRssMiB;
}

// Argument: the millions of ticks.
void Sweep(benchmark::State& state)
{
    const std::string input = ticks(state.range(0)).string();
    Outcome outcome;
    for (auto _ : state)
        outcome = runTool({ "--sweep", "int:FastPeriod=3:8", "--sweep", "int:SlowPeriod=20:70:10",
            "korvane/samples/MovingAverageCross", input });
    const double rate = outcome.summary["ticksPerSecond"].get<double>();
    state.counters["combinations"] = static_cast<double>(outcome.summary["rows"].size());
    state.counters["processes"] = outcome.summary["processes"].get<double>();
    state.counters["cores"] = static_cast<double>(cores());
    state.counters["ticks_per_second"] = rate;
    if (singleRate > 0) {
        state.counters["scaling"] = rate / singleRate;
        state.counters["per_core"] = rate / singleRate / static_cast<double>(cores());
    }
    state.counters["max_rss_MiB"] = outcome.maxRssMiB;
}

BENCHMARK(SingleRun)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(Sweep)->Arg(1)->Arg(3)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    char pattern[] = "/tmp/korvane-sweep-bench-XXXXXX";
    folder = mkdtemp(pattern);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(folder);
    return 0;
}
