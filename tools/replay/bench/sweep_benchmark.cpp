// A sweep's scaling: the sample expert over a million synthetic ticks, run
// alone (the median of seven runs), then as many single runs at once as there
// are cores (what the machine gives), then swept over 36 combinations on
// every core (the median of three sweeps), through the tool as a user runs it
// (without -Xcheck:jni); the last two over three million ticks too. Reported:
// each tick rate, the sweep's over the single run's (`scaling`) and that over
// the cores (`per_core`, 1 is perfect), and the largest process's memory
// (`max_rss_MiB`), which stays the same for three times the ticks.
#include "measuring.h"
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

#include <algorithm>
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

struct Started {
    pid_t child = -1;
    fs::path out;
};

// Starts the tool with its own terminal folder and output file, `name`.
Started startTool(std::vector<std::string> arguments, const std::string& name)
{
    arguments.insert(arguments.begin(),
        { KORVANE_REPLAY, "--classpath", SAMPLES_CLASSPATH, "--json", "--terminal-dir",
            (folder / ("terminal-" + name)).string() });
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    Started started;
    started.out = folder / ("stdout-" + name);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(
        &actions, 1, started.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (posix_spawn(&started.child, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        started.child = -1;
    posix_spawn_file_actions_destroy(&actions);
    return started;
}

Outcome finishTool(const Started& started)
{
    int status = -1;
    rusage usage {};
    if (started.child > 0)
        wait4(started.child, &status, 0, &usage); // the largest of it and its workers
    std::ifstream in(started.out);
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

Outcome runTool(const std::vector<std::string>& arguments)
{
    return finishTool(startTool(arguments, "0"));
}

long cores()
{
    cpu_set_t set;
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

const std::vector<std::string> singleInputs
    = { "--int", "FastPeriod=5", "--int", "SlowPeriod=40", "korvane/samples/MovingAverageCross" };

// The median of seven runs: one run of a million ticks lasts a tenth of a
// second, and a machine shared with other work moves it by half.
void SingleRun(benchmark::State& state)
{
    const std::string input = ticks(1).string();
    std::vector<double> rates;
    double maxRssMiB = 0;
    for (auto _ : state)
        for (int run = 0; run < 7; ++run) {
            std::vector<std::string> arguments = singleInputs;
            arguments.push_back(input);
            const Outcome outcome = runTool(arguments);
            rates.push_back(outcome.summary["ticksPerSecond"].get<double>());
            maxRssMiB = std::max(maxRssMiB, outcome.maxRssMiB);
        }
    singleRate = median(rates);
    state.counters["ticks_per_second"] = singleRate;
    state.counters["max_rss_MiB"] = maxRssMiB;
}

// What the machine gives when every core runs a single run of its own at
// once, the JVMs' starts included as in a sweep: the sweep's ceiling, short
// of sharing the reading.
void SingleRunOnEveryCore(benchmark::State& state)
{
    const std::string input = ticks(state.range(0)).string();
    double rate = 0;
    for (auto _ : state) {
        const double start = secondsNow();
        std::vector<Started> runs;
        for (long core = 0; core < cores(); ++core) {
            std::vector<std::string> arguments = singleInputs;
            arguments.push_back(input);
            runs.push_back(startTool(arguments, std::to_string(core)));
        }
        double ticksDone = 0;
        for (const Started& run : runs)
            ticksDone += finishTool(run).summary["ticks"].get<double>();
        rate = ticksDone / (secondsNow() - start);
    }
    state.counters["cores"] = static_cast<double>(cores());
    state.counters["ticks_per_second"] = rate;
    if (singleRate > 0)
        state.counters["per_core"] = rate / singleRate / static_cast<double>(cores());
}

// Argument: the millions of ticks.
void Sweep(benchmark::State& state)
{
    const std::string input = ticks(state.range(0)).string();
    Outcome outcome;
    std::vector<double> rates;
    double maxRssMiB = 0;
    for (auto _ : state)
        for (int run = 0; run < 3; ++run) {
            outcome = runTool({ "--sweep", "int:FastPeriod=3:8", "--sweep",
                "int:SlowPeriod=20:70:10", "korvane/samples/MovingAverageCross", input });
            rates.push_back(outcome.summary["ticksPerSecond"].get<double>());
            maxRssMiB = std::max(maxRssMiB, outcome.maxRssMiB);
        }
    const double rate = median(rates);
    state.counters["combinations"] = static_cast<double>(outcome.summary["rows"].size());
    state.counters["processes"] = outcome.summary["processes"].get<double>();
    state.counters["cores"] = static_cast<double>(cores());
    state.counters["ticks_per_second"] = rate;
    if (singleRate > 0) {
        state.counters["scaling"] = rate / singleRate;
        state.counters["per_core"] = rate / singleRate / static_cast<double>(cores());
    }
    state.counters["max_rss_MiB"] = maxRssMiB;
}

BENCHMARK(SingleRun)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(SingleRunOnEveryCore)
    ->Arg(1)
    ->Arg(3)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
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
