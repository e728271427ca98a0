// What a tick and a property access cost through the library, against the
// real JVM (without -Xcheck:jni). Run from any folder: it makes a terminal
// folder of its own in /tmp.
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

int (*newInstance)(const char*);
int (*processTick)(int, double, double);
int (*getIntProperty)(int, const char*);
char* (*getStringProperty)(int, const char*);
int counter = -1;

template <typename Function> void resolve(void* library, Function& function, const char* name)
{
    function = reinterpret_cast<Function>(dlsym(library, name));
    if (function == nullptr) {
        fprintf(stderr, "no export %s\n", name);
        exit(1);
    }
}

void startTerminal()
{
    char pattern[] = "/tmp/korvane-bench-XXXXXX";
    std::filesystem::path folder = mkdtemp(pattern);
    std::filesystem::create_directories(folder / "experts" / "files");
    std::filesystem::create_directories(folder / "experts" / "libraries");
    std::ofstream(folder / "experts" / "libraries" / "korvane.properties")
        << "jvmDll=" JVM_LIBRARY "\njvmOptions=1\njvmOption.1=-Djava.class.path=" FIXTURES_JAR "\n";
    std::filesystem::current_path(folder);
    void* library = dlopen(KORVANE_LIBRARY, RTLD_NOW);
    if (library == nullptr) {
        fprintf(stderr, "%s\n", dlerror());
        exit(1);
    }
    resolve(library, newInstance, "newInstance");
    resolve(library, processTick, "processTick");
    resolve(library, getIntProperty, "getIntProperty");
    resolve(library, getStringProperty, "getStringProperty");
    counter = newInstance("fixtures/Counter");
    if (counter < 0) {
        fprintf(stderr, "no JVM: see %s/experts/files/korvane.log\n", folder.c_str());
        exit(1);
    }
}

void ProcessTick(benchmark::State& state)
{
    double bid = 1.1;
    for (auto _ : state)
        benchmark::DoNotOptimize(processTick(counter, bid, bid + 0.0002));
}
BENCHMARK(ProcessTick);

void GetIntProperty(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(getIntProperty(counter, "Ticks"));
}
BENCHMARK(GetIntProperty);

void GetStringProperty(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(getStringProperty(counter, "Text"));
}
BENCHMARK(GetStringProperty);

} // namespace

int main(int argc, char** argv)
{
    startTerminal();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
