// What a replay of the sample expert costs against the same replay written in
// plain Java (bench/TunedReplay.java) on the same JVM, and what reading the
// ticks costs against a floor parser (the file mapped, the times parsed by
// hand at their fixed places, the prices by std::from_chars). Each pair runs
// in turn, several rounds; the ratio printed is the median of the rounds'.
// The replays run twice, in a process each: without "cacheMethods" and with
// "cacheMethods=1", as korvane-replay writes it. Last, the memory that
// korvane-replay takes for a tenth of the ticks and for all of them.
//
//   korvane_replay_benchmark [--brief] [--ticks=N]   (N: 10 million by default)
#include "expert.h"
#include "input.h"
#include "library.h"
#include "measuring.h"
#include "replay.h"
#include "synthetic.h"

#include <benchmark/benchmark.h>

#include <jni.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Set by --brief: fewer rounds and warm-ups, a smaller default tick count, and the JVM started
// with -Xcheck:jni, whose warnings then fail the run.
bool brief = false;
bool readingOnly = false; // --reading: the reading pair alone
long tickCount = 10000000;
// Absolute path made by mkdtemp in main. The forked children inherit it, and it stays valid after
// one of them changes its working directory.
fs::path folder;
std::string ticksFile, tenthFile;

// Ends the process that calls it. In a child forked by main that gives exit status 1, which main
// counts as a failure while the other setting still runs; in the parent it ends the whole
// benchmark.
void fail(const std::string& message)
{
    fprintf(stderr, "%s\n", message.c_str());
    exit(1);
}

void writeTicks(const std::string& path, long count)
{
    SyntheticSeries series;
    series.count = count;
    std::FILE* out = std::fopen(path.c_str(), "wb");
    // The result of fclose counts too: the last buffered bytes are written there, so a full disk
    // may show up no earlier.
    if (out == nullptr || !writeSyntheticTicks(series, out) || std::fclose(out) != 0)
        fail("can't write " + path);
}

// --- Reading: the replay's input against the floor ---

double readWithTheReplaysInput(const std::string& path)
{
    CsvInput input;
    std::string error;
    if (!input.open(path, path, "", error))
        fail(error);
    Row row;
    double sum = 0;
    for (;;) {
        RowSource::Next next = input.next(row, error);
        if (next == RowSource::Next::end)
            break;
        if (next != RowSource::Next::row)
            fail(path + ":" + std::to_string(input.position()) + ": " + error);
        // Summing every field keeps the parsing from being optimized away and gives measureReading
        // a value to compare with the floor parser's.
        sum += row.bid + row.ask + static_cast<double>(row.time);
    }
    return sum;
}

// The caller must guarantee count readable digits, as nothing is checked. For "2024" the value
// goes 2, 20, 202, 2024.
inline int digitsAt(const char* p, int count)
{
    int value = 0;
    for (int i = 0; i < count; ++i)
        value = value * 10 + (p[i] - '0');
    return value;
}

// Days from 1970-01-01 to a Gregorian date, by arithmetic alone, so that no library call weighs on
// the floor parser.
inline std::int64_t daysFromCivil(int year, int month, int day)
{
    // January and February count as the end of the year before, which puts a leap day last in its
    // year, where it shifts no other day.
    year -= month <= 2;
    // Eras are 400 years long. Subtracting 399 first makes the division round down for negative
    // years: -1 gives era -1, not 0.
    const int era = (year >= 0 ? year : year - 399) / 400;
    const int yearOfEra = year - era * 400;
    // Months run from March as 0, and 153 days in each five months give their starts: 1 March is
    // day 0, 1 January is (153 * 10 + 2) / 5 = 306.
    const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    // An era has 146097 days. For 1970-01-01 the year is 1969, era 4, year of era 369: 584388 +
    // 134685 + 92 - 3 + 306 = 719468, so the subtraction gives 0.
    return static_cast<std::int64_t>(era) * 146097 + yearOfEra * 365 + yearOfEra / 4
        - yearOfEra / 100 + dayOfYear - 719468;
}

// The least that reading these ticks can do: no checks beyond finding the
// fields, the synthetic file's own layout known in advance.
double readWithTheFloorParser(const std::string& path)
{
    int descriptor = open(path.c_str(), O_RDONLY);
    struct stat status;
    if (descriptor < 0 || fstat(descriptor, &status) != 0)
        fail("can't open " + path);
    size_t size = static_cast<size_t>(status.st_size);
    void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, descriptor, 0);
    // A mapping outlives its descriptor, so this can be closed before the result is even checked.
    close(descriptor);
    if (mapped == MAP_FAILED)
        fail("can't map " + path);
    // Advice for the kernel's read-ahead. It affects speed alone, so its result is ignored.
    madvise(mapped, size, MADV_SEQUENTIAL);
    const char* p = static_cast<const char*>(mapped);
    const char* end = p + size;
    p = static_cast<const char*>(memchr(p, '\n', size)) + 1; // the header
    double sum = 0;
    while (p < end) {
        // A last line without a newline ends at the end of the mapping; p then moves one past end
        // and the loop stops.
        const char* lineEnd = static_cast<const char*>(memchr(p, '\n', end - p));
        if (lineEnd == nullptr)
            lineEnd = end;
        const char* comma = static_cast<const char*>(memchr(p, ',', lineEnd - p));
        // Milliseconds since 1970, from digits at fixed offsets with the separators skipped. A
        // comma at offset 23 or later means a three-digit fraction is there; with whole seconds it
        // stands at 19 and 0 is added. "1970-01-02 00:00:01.250" gives (86400 + 1) * 1000 + 250 =
        // 86401250.
        std::int64_t time
            = (daysFromCivil(digitsAt(p, 4), digitsAt(p + 5, 2), digitsAt(p + 8, 2)) * 86400
                  + digitsAt(p + 11, 2) * 3600 + digitsAt(p + 14, 2) * 60 + digitsAt(p + 17, 2))
                * 1000
            + (comma - p >= 23 ? digitsAt(p + 20, 3) : 0);
        double bid, ask;
        // Parsing stops at the comma after the bid, so the ask starts one character further on.
        auto [afterBid, bidFailure] = std::from_chars(comma + 1, lineEnd, bid);
        std::from_chars(afterBid + 1, lineEnd, ask);
        benchmark::DoNotOptimize(bidFailure);
        // Same terms in the same order as in readWithTheReplaysInput: floating-point sums depend
        // on order, and the two are compared for exact equality.
        sum += bid + ask + static_cast<double>(time);
        p = lineEnd + 1;
    }
    munmap(mapped, size);
    return sum;
}

void measureReading()
{
    int rounds = brief ? 3 : 7;
    std::vector<double> replays, floors, ratios;
    readWithTheFloorParser(ticksFile); // both read a file in the page cache
    for (int round = 0; round < rounds; ++round) {
        double sums[2];
        double times[2];
        for (int side = 0; side < 2; ++side) {
            // The side that goes first changes each round: the replay's input in even rounds, the
            // floor in odd ones. The flag is also the index, so slot 0 is the replay's input
            // whichever ran first.
            bool floorSide = (side + round) % 2 == 1;
            double start = secondsNow();
            sums[floorSide] = floorSide ? readWithTheFloorParser(ticksFile)
                                        : readWithTheReplaysInput(ticksFile);
            times[floorSide] = secondsNow() - start;
        }
        // A ratio means something only if both sides parsed the same values, so any difference
        // ends the benchmark.
        if (sums[0] != sums[1])
            fail("the replay's input and the floor parser read different ticks");
        replays.push_back(times[0]);
        floors.push_back(times[1]);
        // The ratio is taken within a round, where both sides ran close together, so a slow spell
        // of the machine weighs less on it.
        ratios.push_back(times[0] / times[1]);
    }
    // Seconds become nanoseconds per tick: a median of 0.5 s over 10 million ticks prints as 50.0.
    // The target is printed, not enforced.
    printf("reading %ld ticks: korvane-replay's input %.1f ns a tick, the floor parser %.1f ns: "
           "%.2fx (target: 1.2 at most; median of %d rounds)\n",
        tickCount, median(replays) * 1e9 / tickCount, median(floors) * 1e9 / tickCount,
        median(ratios), rounds);
}

// --- The replay against plain Java, in a process for each setting ---

struct Answers {
    // The order matters: replayInPlainJava fills these by position from the array that the Java
    // method returns.
    long ticks = 0, bars = 0, sells = 0, nones = 0, buys = 0, others = 0;
    bool operator==(const Answers&) const = default;
};

// The caller times the whole call, so creating the expert, opening the input and tearing down are
// part of the library's figure.
Answers replayThroughTheLibrary(const Exports& exports, const std::string& path)
{
    Expert expert(exports);
    std::string error;
    if (!expert.create("korvane/samples/MovingAverageCross", error))
        fail("no expert: " + error);
    expert.init();
    std::vector<std::unique_ptr<RowSource>> inputs;
    if (!openInputs({ path }, "", BarReading(), inputs, error)) // as korvane-replay opens them
        fail(error);
    ReplaySettings settings;
    Tally tally;
    if (replay(inputs, expert, settings, tally, error) != ReplayEnd::finished)
        fail(error);
    expert.deinit();
    expert.destroy();
    Answers answers;
    answers.ticks = tally.ticks;
    answers.bars = tally.bars;
    // Answers other than -1, 0 and 1 share one counter, hence the addition rather than an
    // assignment.
    for (const auto& [answer, count] : tally.answers()) {
        long& counted = answer == -1 ? answers.sells
            : answer == 0            ? answers.nones
            : answer == 1            ? answers.buys
                                     : answers.others;
        counted += count;
    }
    return answers;
}

// Valid on the thread that obtained it. findTunedReplay sets it and replayInPlainJava uses it,
// both called from measureReplays on the same thread.
JNIEnv* env;
jclass tunedReplay;
jmethodID replayMethod;

// Needs a JVM already running in this process, so it must follow the first replay through the
// library. It joins that JVM instead of creating one, which puts both sides on the same JVM.
void findTunedReplay()
{
    // The settings file names this same library as jvmDll; opening it again gives a handle to the
    // loaded copy, not a second one.
    void* jvm = dlopen(JVM_LIBRARY, RTLD_NOW);
    auto createdVms = jvm != nullptr ? reinterpret_cast<jint(JNICALL*)(JavaVM**, jsize, jsize*)>(
                          dlsym(jvm, "JNI_GetCreatedJavaVMs"))
                                     : nullptr;
    JavaVM* vm;
    jsize count = 0;
    // Each test relies on the one before: vm is set only when a JVM was found, and GetEnv succeeds
    // only on a thread attached to it.
    if (createdVms == nullptr || createdVms(&vm, 1, &count) != JNI_OK || count != 1
        || vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_8) != JNI_OK)
        fail("no environment of the library's JVM");
    jclass found = env->FindClass("TunedReplay");
    if (found == nullptr)
        fail("no class TunedReplay on the class path");
    // FindClass gives a local reference. The global one stays valid for all later calls and keeps
    // the class loaded, on which the method ID depends.
    tunedReplay = static_cast<jclass>(env->NewGlobalRef(found));
    env->DeleteLocalRef(found);
    replayMethod = env->GetStaticMethodID(tunedReplay, "replay", "(Ljava/lang/String;J)[J");
    if (replayMethod == nullptr)
        fail("no TunedReplay.replay(String, long)");
}

Answers replayInPlainJava(const std::string& path)
{
    jstring text = env->NewStringUTF(path.c_str());
    // The cast is needed because the call is variadic: the signature's J makes JNI read a 64-bit
    // argument, and a plain int would not be widened.
    jlongArray result = static_cast<jlongArray>(
        env->CallStaticObjectMethod(tunedReplay, replayMethod, text, static_cast<jlong>(60000)));
    // A pending exception must be dealt with before further JNI calls; ExceptionDescribe prints it
    // and clears it.
    if (env->ExceptionCheck() || result == nullptr) {
        env->ExceptionDescribe();
        fail("TunedReplay.replay failed");
    }
    jlong tally[6];
    env->GetLongArrayRegion(result, 0, 6, tally);
    // This thread does not return to Java between rounds, so local references would pile up if
    // they were not deleted here.
    env->DeleteLocalRef(result);
    env->DeleteLocalRef(text);
    return { static_cast<long>(tally[0]), static_cast<long>(tally[1]), static_cast<long>(tally[2]),
        static_cast<long>(tally[3]), static_cast<long>(tally[4]), static_cast<long>(tally[5]) };
}

// Runs in a child of its own, where changing the working directory and starting a JVM leave the
// parent untouched. The return value becomes the child's exit status.
int measureReplays(bool cached)
{
    fs::path terminal = folder / (cached ? "cached" : "uncached");
    fs::create_directories(terminal / "experts" / "files");
    fs::create_directories(terminal / "experts" / "libraries");
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // library loads. jvmOptions must equal the number of jvmOption lines: 2 with --brief, which
    // adds -Xcheck:jni, otherwise 1.
    std::ofstream(terminal / "experts" / "libraries" / "korvane.properties")
        << "jvmDll=" JVM_LIBRARY "\njvmOptions=" << (brief ? 2 : 1)
        << "\njvmOption.1=-Djava.class.path=" SAMPLES_JAR ":" API_JAR ":" TUNED_REPLAY_JAR "\n"
        << (brief ? "jvmOption.2=-Xcheck:jni\n" : "") << "cacheMethods=" << (cached ? 1 : 0)
        << "\n";
    // The library is handed no terminal folder, so the working directory must be set before it is
    // loaded and used.
    fs::current_path(terminal);
    Exports exports;
    std::string error;
    if (!loadExports(KORVANE_LIBRARY, exports, error))
        fail(error);
    // The first replay starts the JVM; then both sides are compiled on the
    // tenth of the ticks before any is timed.
    replayThroughTheLibrary(exports, tenthFile);
    findTunedReplay();
    for (int warmUp = 0; warmUp < (brief ? 1 : 3); ++warmUp) {
        replayThroughTheLibrary(exports, tenthFile);
        replayInPlainJava(tenthFile);
    }
    int rounds = brief ? 1 : 5;
    std::vector<double> library, java, ratios;
    for (int round = 0; round < rounds; ++round) {
        Answers answers[2];
        double times[2];
        for (int side = 0; side < 2; ++side) {
            bool javaSide = (side + round) % 2 == 1;
            double start = secondsNow();
            answers[javaSide] = javaSide ? replayInPlainJava(ticksFile)
                                         : replayThroughTheLibrary(exports, ticksFile);
            times[javaSide] = secondsNow() - start;
        }
        // All six counts are compared, though the message shows ticks, bars and buys.
        if (!(answers[0] == answers[1]))
            fail("korvane-replay and the plain Java replay disagree: "
                + std::to_string(answers[0].ticks) + " and " + std::to_string(answers[1].ticks)
                + " ticks, " + std::to_string(answers[0].bars) + " and "
                + std::to_string(answers[1].bars) + " bars, " + std::to_string(answers[0].buys)
                + " and " + std::to_string(answers[1].buys) + " buys");
        library.push_back(times[0]);
        java.push_back(times[1]);
        ratios.push_back(times[0] / times[1]);
    }
    printf("replay of %ld ticks into the sample %s: %.3f s (%.1f ns a tick), plain Java %.3f s "
           "(%.1f ns): %.2fx%s (median of %d rounds)\n",
        tickCount, cached ? "with cacheMethods=1" : "without the cache", median(library),
        median(library) * 1e9 / tickCount, median(java), median(java) * 1e9 / tickCount,
        median(ratios), cached ? " (target: 1.0 at most)" : "", rounds);
    if (cached && median(ratios) > 1.0)
        printf("  beyond plain Java: each tick's JNI call into Java (some 1000 instructions of the "
               "JVM's own, its call wrapper, handle block and argument fingerprint, against some "
               "170 of the library's and 240 of the replay loop's), which plain Java inlines\n");
    // The child leaves through _exit, which does not flush stdio; without this the results would
    // be lost when stdout is a pipe or a file.
    fflush(stdout);
    std::ifstream log(terminal / "experts" / "files" / "korvane.log");
    std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    if (brief && text.find("WARNING") != std::string::npos)
        fail("JNI warnings in " + (terminal / "experts" / "files" / "korvane.log").string());
    return 0;
}

// --- The memory of korvane-replay itself ---

long replayMaxResidentKilobytes(const std::string& path)
{
    std::string terminal = (folder / "memory").string();
    std::vector<std::string> arguments = { KORVANE_REPLAY, "--classpath", SAMPLES_JAR,
        "--terminal-dir", terminal, "--json", "korvane/samples/MovingAverageCross", path };
    std::vector<char*> argv;
    // The pointers lead into the strings of arguments, which must stay unchanged until execv has
    // run.
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    // A child forked now starts with this process's memory as it is now;
    // one started by vfork would count all this process ever had.
    pid_t child = fork();
    if (child == 0) {
        int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, 1);
        dup2(quiet, 2);
        execv(KORVANE_REPLAY, argv.data());
        // Reached only if execv failed. _exit keeps the child from flushing its copy of the
        // parent's stdio buffers, and the nonzero status makes the parent fail.
        _exit(127);
    }
    if (child < 0)
        fail("can't start korvane-replay");
    int status;
    rusage usage;
    // wait4 reports the usage of this very child, so earlier children don't blur the peak.
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fail("korvane-replay failed on " + path);
    // Linux gives the peak resident size in kilobytes.
    return usage.ru_maxrss;
}

void measureMemory()
{
    long tenth = replayMaxResidentKilobytes(tenthFile);
    long all = replayMaxResidentKilobytes(ticksFile);
    printf("korvane-replay's memory: %.1f MB for %ld ticks, %.1f MB for %ld\n", tenth / 1024.0,
        tickCount / 10, all / 1024.0, tickCount);
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--brief") == 0)
            brief = true;
        else if (strcmp(argv[i], "--reading") == 0)
            readingOnly = true;
        else if (strncmp(argv[i], "--ticks=", 8) == 0)
            tickCount = atol(argv[i] + 8);
        else
            fail(std::string("usage: ") + argv[0] + " [--brief] [--reading] [--ticks=N]");
    }
    // --brief shrinks the default count alone: with --ticks=500000 it stays 500000.
    if (brief && tickCount == 10000000)
        tickCount = 100000;
    // mkdtemp writes the chosen name over the X's, so this must be a writable array, not a
    // literal.
    char pattern[] = "/tmp/korvane-replay-bench-XXXXXX";
    folder = mkdtemp(pattern);
    ticksFile = (folder / "ticks.csv").string();
    tenthFile = (folder / "tenth.csv").string();
    writeTicks(ticksFile, tickCount);
    writeTicks(tenthFile, tickCount / 10);

    if (!readingOnly)
        measureMemory(); // first, while this process is small
    measureReading();
    // Whatever is still buffered at the fork below would be copied into each child and printed
    // again by its own flush.
    fflush(stdout);
    if (readingOnly) {
        fs::remove_all(folder);
        return 0;
    }
    int failures = 0;
    for (bool cached : { true, false }) {
        pid_t child = fork(); // a JVM a process
        if (child == 0)
            _exit(measureReplays(cached));
        int status = 0;
        // A failed fork, a crash and a nonzero exit all count, and the next setting is still
        // measured.
        if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)
            || WEXITSTATUS(status) != 0)
            ++failures;
    }
    // The large tick files go in any case; after a failure the folder stays, with the settings and
    // logs that explain it.
    fs::remove(ticksFile);
    fs::remove(tenthFile);
    if (failures == 0)
        fs::remove_all(folder);
    return failures == 0 ? 0 : 1;
}
