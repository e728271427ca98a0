// Where a replay's time goes: reading and parsing tick lines, against the
// calls through the library into a trivial expert on the real JVM (without
// -Xcheck:jni). Runs over a million synthetic ticks in a folder of /tmp.
#include "input.h"
#include "library.h"
#include "replay.h"
#include "synthetic.h"

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

constexpr long tickCount = 1000000;
std::string ticksFile;
Exports exports;
Expert* flat = nullptr;

void prepare()
{
    char pattern[] = "/tmp/korvane-replay-bench-XXXXXX";
    const std::filesystem::path folder = mkdtemp(pattern);
    std::filesystem::create_directories(folder / "experts" / "files");
    std::filesystem::create_directories(folder / "experts" / "libraries");
    std::ofstream(folder / "experts" / "libraries" / "korvane.properties")
        << "jvmDll=" JVM_LIBRARY "\njvmOptions=1\njvmOption.1=-Djava.class.path=" FIXTURES_JAR "\n";
    ticksFile = (folder / "ticks.csv").string();
    SyntheticSeries series;
    series.count = tickCount;
    std::FILE* out = std::fopen(ticksFile.c_str(), "wb");
    if (out == nullptr || !writeSyntheticTicks(series, out) || std::fclose(out) != 0) {
        std::fprintf(stderr, "can't write %s\n", ticksFile.c_str());
        exit(1);
    }
    std::filesystem::current_path(folder);
    std::string error;
    if (!loadExports(KORVANE_LIBRARY, exports, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        exit(1);
    }
    flat = new Expert(exports); // kept to the end of the process, as the JVM is
    if (!flat->create("replayfixtures/Flat", error)) {
        std::fprintf(stderr, "no expert: %s\n", error.c_str());
        exit(1);
    }
    flat->init();
}

std::unique_ptr<CsvInput> input()
{
    auto file = std::make_unique<CsvInput>();
    std::string error;
    if (!file->open(ticksFile, ticksFile, "", error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        exit(1);
    }
    return file;
}

void reportPerTick(benchmark::State& state)
{
    state.SetItemsProcessed(state.iterations() * tickCount);
    state.counters["ns_per_tick"] = benchmark::Counter(static_cast<double>(tickCount),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    state.counters["max_rss_MiB"] = usage.ru_maxrss / 1024.0;
}

// Reading and parsing alone: each line read, split and its numbers and time parsed.
void ReadTicks(benchmark::State& state)
{
    const Layout layout = input()->layout();
    for (auto _ : state) {
        LineReader reader;
        std::string error;
        reader.open(ticksFile, error);
        std::string_view line;
        Row row;
        reader.next(line); // the header
        double sum = 0;
        while (reader.next(line)) {
            parseRow(line, layout, row, error);
            sum += row.bid;
        }
        benchmark::DoNotOptimize(sum);
    }
    reportPerTick(state);
}
BENCHMARK(ReadTicks)->Unit(benchmark::kMillisecond);

// The calls alone: a million processTick calls through the library.
void CallTicks(benchmark::State& state)
{
    for (auto _ : state) {
        double bid = 1.1;
        for (long i = 0; i < tickCount; ++i)
            benchmark::DoNotOptimize(flat->tick(bid, bid + 0.0002));
    }
    reportPerTick(state);
}
BENCHMARK(CallTicks)->Unit(benchmark::kMillisecond);

// The whole replay: reading, M1 bars and the calls.
void ReplayTicks(benchmark::State& state)
{
    for (auto _ : state) {
        std::vector<std::unique_ptr<RowSource>> inputs;
        inputs.push_back(input());
        ReplaySettings settings;
        Tally tally;
        std::string error;
        if (replay(inputs, *flat, settings, tally, error) != ReplayEnd::finished) {
            state.SkipWithError(error.c_str());
            return;
        }
        state.counters["bars"] = static_cast<double>(tally.bars);
    }
    reportPerTick(state);
}
BENCHMARK(ReplayTicks)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    prepare();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove(ticksFile); // 40 MB; the folder keeps the log
    return 0;
}
