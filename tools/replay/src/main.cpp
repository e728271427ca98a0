// korvane-replay: plays the terminal's part for a Java expert over recorded
// ticks, through the real library, and reports what the expert answered.
#include "library.h"
#include "outputs.h"
#include "replay.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Exit statuses, for scripts.
constexpr int exitBadInput = 2;
constexpr int exitLibraryFailure = 3;
constexpr int exitStopped = 130;

// Ctrl-C and SIGTERM stay blocked in every thread (the JVM's threads inherit
// the mask, and -Xrs keeps the JVM from taking them), so that the replay
// finds them pending at its next checkpoint and ends in order: the answers
// so far are written and the summary printed.
sigset_t stopSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

bool stopPending()
{
    sigset_t pending;
    sigpending(&pending);
    return sigismember(&pending, SIGINT) == 1 || sigismember(&pending, SIGTERM) == 1;
}

void fail(const std::string& message)
{
    std::fprintf(stderr, "korvane-replay: %s\n", message.c_str());
}

enum class Type { integer, real, text, boolean };

struct Property {
    Type type;
    std::string name;
    std::string value;
};

const char* typeName(Type type)
{
    static const char* const names[] = { "int", "double", "string", "bool" };
    return names[static_cast<int>(type)];
}

bool parseInteger(const std::string& text, int& value)
{
    auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
    return failure == std::errc() && end == text.data() + text.size() && !text.empty();
}

bool parseReal(const std::string& text, double& value)
{
    auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
    return failure == std::errc() && end == text.data() + text.size() && !text.empty();
}

bool parseBoolean(const std::string& text, bool& value)
{
    for (const char* yes : { "true", "1", "yes", "on" })
        if (text == yes)
            return value = true;
    for (const char* no : { "false", "0", "no", "off" })
        if (text == no) {
            value = false;
            return true;
        }
    return false;
}

// Sets one property on the object; false with the library's reason.
bool setProperty(const Exports& exports, int slot, const Property& property, std::string& error)
{
    const char* name = property.name.c_str();
    int integer;
    double real;
    bool boolean;
    switch (property.type) {
    case Type::integer:
        if (!parseInteger(property.value, integer)) {
            error = "--int " + property.name + ": \"" + property.value + "\" is no int";
            return false;
        }
        exports.setIntProperty(slot, name, integer);
        break;
    case Type::real:
        if (!parseReal(property.value, real)) {
            error = "--double " + property.name + ": \"" + property.value + "\" is no number";
            return false;
        }
        exports.setDoubleProperty(slot, name, real);
        break;
    case Type::text: exports.setStringProperty(slot, name, property.value.c_str()); break;
    case Type::boolean:
        if (!parseBoolean(property.value, boolean)) {
            error = "--bool " + property.name + ": \"" + property.value + "\" is no true or false";
            return false;
        }
        exports.setBoolProperty(slot, name, boolean ? 1 : 0);
        break;
    }
    // The setters have no failure result: the library's text tells.
    if (const std::string failure = lastErrorText(exports); !failure.empty()) {
        error = std::string("--") + typeName(property.type) + " " + property.name + ": " + failure;
        return false;
    }
    return true;
}

// Reads one property back as JSON; null with `error` set when it fails.
nlohmann::json getProperty(
    const Exports& exports, int slot, const Property& property, std::string& error)
{
    const char* name = property.name.c_str();
    nlohmann::json value;
    switch (property.type) {
    case Type::integer: value = exports.getIntProperty(slot, name); break;
    case Type::real: value = exports.getDoubleProperty(slot, name); break;
    case Type::text: {
        const char* text = exports.getStringProperty(slot, name);
        if (text != nullptr)
            value = std::string(text);
        break;
    }
    case Type::boolean: value = exports.getBoolProperty(slot, name) != 0; break;
    }
    if (const std::string failure = lastErrorText(exports); !failure.empty()) {
        error = std::string("--get ") + typeName(property.type) + ":" + property.name + ": "
            + failure;
        return nullptr;
    }
    return value;
}

// The JVM library of the JDK that JAVA_HOME names, or else of the `java` on
// the PATH; empty when there is none.
std::string findJvmLibrary()
{
    fs::path home;
    if (const char* javaHome = getenv("JAVA_HOME"); javaHome != nullptr && *javaHome != '\0') {
        home = javaHome;
    } else if (const char* path = getenv("PATH"); path != nullptr) {
        std::string_view rest = path;
        while (home.empty()) {
            const size_t colon = rest.find(':');
            const fs::path java = fs::path(std::string(rest.substr(0, colon))) / "java";
            std::error_code ignored;
            if (access(java.c_str(), X_OK) == 0)
                home = fs::canonical(java, ignored).parent_path().parent_path();
            if (colon == std::string_view::npos)
                break;
            rest.remove_prefix(colon + 1);
        }
    }
    if (home.empty())
        return "";
    for (const char* candidate : { "lib/server/libjvm.so", "jre/lib/amd64/server/libjvm.so" })
        if (fs::exists(home / candidate))
            return (home / candidate).string();
    return (home / "lib/server/libjvm.so").string(); // the library then says it can't open it
}

std::string absolutePaths(const std::string& classpath)
{
    std::string result;
    size_t start = 0;
    while (start <= classpath.size()) {
        const size_t colon = std::min(classpath.find(':', start), classpath.size());
        const std::string entry = classpath.substr(start, colon - start);
        if (!result.empty())
            result += ':';
        result += entry.empty() ? entry : fs::absolute(entry).string();
        start = colon + 1;
    }
    return result;
}

struct Options {
    std::string className;
    std::vector<std::string> files;
    std::string classpath;
    std::string library = KORVANE_DEFAULT_LIBRARY;
    std::string terminalDir;
    std::string propertiesFile;
    std::vector<std::string> jvmOptions;
    std::string format;
    std::string timeframe = "M1";
    std::vector<Property> properties; // in the order given
    std::vector<Property> reads;
    bool json = false;
    bool skipBadLines = false;
    std::string outFile;
    std::string chartFile;
};

const char* const writtenMark = "# Written by korvane-replay";

// Makes the terminal folder and its properties file; false with `error`.
bool prepareTerminal(const Options& options, fs::path& folder, std::string& error)
{
    std::error_code failure;
    if (options.terminalDir.empty()) {
        const fs::path pattern = fs::temp_directory_path(failure) / "korvane-replay-XXXXXX";
        std::string name = pattern.string();
        if (failure || mkdtemp(name.data()) == nullptr) {
            error = "can't make a terminal folder in " + pattern.parent_path().string();
            return false;
        }
        folder = name;
    } else {
        folder = fs::absolute(options.terminalDir);
    }
    const fs::path libraries = folder / "experts" / "libraries";
    fs::create_directories(folder / "experts" / "files", failure);
    if (!failure)
        fs::create_directories(libraries, failure);
    if (failure) {
        error = folder.string() + ": " + failure.message();
        return false;
    }
    const fs::path properties = libraries / "korvane.properties";
    if (!options.propertiesFile.empty()) {
        if (!fs::equivalent(options.propertiesFile, properties, failure))
            fs::copy_file(
                options.propertiesFile, properties, fs::copy_options::overwrite_existing, failure);
        if (failure) {
            error = options.propertiesFile + ": " + failure.message();
            return false;
        }
        return true;
    }
    // A properties file of the user's own in their terminal folder is theirs to keep.
    std::string firstLine;
    if (std::ifstream existing(properties);
        existing && std::getline(existing, firstLine) && firstLine != writtenMark) {
        if (!options.classpath.empty() || !options.jvmOptions.empty())
            fail("using " + properties.string()
                + " as it is: --classpath and --jvm-option are ignored");
        return true;
    }
    const std::string jvm = findJvmLibrary();
    if (jvm.empty()) {
        error = "no JDK found: set JAVA_HOME, put java on the PATH or give --properties";
        return false;
    }
    // -Xrs leaves Ctrl-C to the tool, which then ends the replay in order.
    std::vector<std::string> jvmOptions = { "-Xrs" };
    if (!options.classpath.empty())
        jvmOptions.push_back("-Djava.class.path=" + absolutePaths(options.classpath));
    jvmOptions.insert(jvmOptions.end(), options.jvmOptions.begin(), options.jvmOptions.end());
    std::ofstream out(properties, std::ios::binary);
    out << writtenMark << "\njvmDll=" << jvm << "\njvmOptions=" << jvmOptions.size() << "\n";
    for (size_t i = 0; i < jvmOptions.size(); ++i)
        out << "jvmOption." << i + 1 << "=" << jvmOptions[i] << "\n";
    if (!out.flush()) {
        error = properties.string() + ": can't be written";
        return false;
    }
    return true;
}

// A bar on stderr while it is a terminal and the input is long.
class ProgressBar {
public:
    explicit ProgressBar(std::uint64_t totalBytes)
        : total(totalBytes)
        , shown(isatty(STDERR_FILENO) && totalBytes >= (8u << 20))
    {
    }
    bool enabled() const
    {
        return shown;
    }
    void update(std::uint64_t bytes)
    {
        const double done = std::min(1.0, double(bytes) / double(total));
        const int percent = static_cast<int>(100 * done);
        if (percent == shownPercent)
            return;
        shownPercent = percent;
        const int width = 40;
        const int filled = static_cast<int>(width * done);
        std::fprintf(stderr, "\r[%.*s%*s] %3d%%", filled,
            "########################################", width - filled, "", percent);
        std::fflush(stderr);
    }
    void clear()
    {
        if (shown)
            std::fputs("\r\033[K", stderr);
    }

private:
    std::uint64_t total;
    bool shown;
    int shownPercent = -1;
};

std::string answerText(const Answer& answer)
{
    return std::to_string(answer.value) + " at " + formatTime(answer.time) + " (" + answer.file
        + ":" + std::to_string(answer.line) + ")";
}

nlohmann::json answerJson(const Tally& tally, const Answer& answer)
{
    if (!tally.anyNonZero)
        return nullptr;
    return { { "value", answer.value }, { "time", formatTime(answer.time) },
        { "file", answer.file }, { "line", answer.line } };
}

struct Timings {
    double start = 0; // loading the library, the JVM and creating the object
    double replay = 0;
};

void printSummary(const Options& options, const Tally& tally, const Timings& timings,
    const std::vector<std::pair<Property, nlohmann::json>>& reads, const std::string& log,
    ReplayEnd end)
{
    const double ticksPerSecond = timings.replay > 0 ? tally.ticks / timings.replay : 0;
    if (options.json) {
        nlohmann::json answers = nlohmann::json::object();
        for (const auto& [value, count] : tally.answers())
            answers[std::to_string(value)] = count;
        nlohmann::json properties = nlohmann::json::object();
        for (const auto& [property, value] : reads)
            properties[property.name] = value;
        nlohmann::json summary = { { "class", options.className }, { "files", options.files },
            { "timeframe", options.timeframe }, { "rows", tally.rows }, { "ticks", tally.ticks },
            { "bars", tally.bars }, { "skippedLines", tally.skippedLines }, { "answers", answers },
            { "firstNonZero", answerJson(tally, tally.firstNonZero) },
            { "lastNonZero", answerJson(tally, tally.lastNonZero) }, { "properties", properties },
            { "startSeconds", timings.start }, { "replaySeconds", timings.replay },
            { "ticksPerSecond", ticksPerSecond }, { "stopped", end == ReplayEnd::stopped },
            { "log", log } };
        std::printf("%s\n", summary.dump().c_str());
        return;
    }
    std::string answers;
    for (const auto& [value, count] : tally.answers())
        answers
            += (answers.empty() ? "" : ", ") + std::to_string(value) + ": " + std::to_string(count);
    std::string files;
    for (const std::string& file : options.files)
        files += (files.empty() ? "" : ", ") + file;
    std::printf("%s over %s%s\n", options.className.c_str(), files.c_str(),
        end == ReplayEnd::stopped ? " (stopped early)" : "");
    std::printf("  rows          %ld", tally.rows);
    if (tally.skippedLines > 0)
        std::printf(" (%ld bad lines skipped, the first %s)", tally.skippedLines,
            tally.firstSkipped.c_str());
    std::printf("\n  ticks         %ld", tally.ticks);
    if (tally.ticks > 0)
        std::printf(
            ", %s to %s", formatTime(tally.firstTime).c_str(), formatTime(tally.lastTime).c_str());
    std::printf("\n  bars          %ld closed (%s)\n", tally.bars, options.timeframe.c_str());
    std::printf("  answers       %s\n", answers.empty() ? "none" : answers.c_str());
    if (tally.anyNonZero) {
        std::printf("  first signal  %s\n", answerText(tally.firstNonZero).c_str());
        std::printf("  last signal   %s\n", answerText(tally.lastNonZero).c_str());
    }
    for (const auto& [property, value] : reads)
        std::printf("  %-13s %s\n", property.name.c_str(), value.dump().c_str());
    std::printf("  time          %.3f s to start the JVM and the object, %.3f s replaying, "
                "%.0f ticks/s through the library\n",
        timings.start, timings.replay, ticksPerSecond);
    std::printf("  log           %s\n", log.c_str());
}

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Adds the --int/--double/--string/--bool options to `app`, collecting
// their values in the order given.
void addPropertyOptions(CLI::App& app, Options& options)
{
    struct Flag {
        const char* name;
        Type type;
        const char* help;
    };
    static const Flag flags[] = {
        { "--int", Type::integer, "Sets an int property before init, e.g. --int FastPeriod=5" },
        { "--double", Type::real, "Sets a double property, e.g. --double Lots=0.1" },
        { "--string", Type::text, "Sets a String property (UTF-8), e.g. --string Symbol=EURUSD" },
        { "--bool", Type::boolean,
            "Sets a boolean property (true/false), e.g. --bool Active=true" },
    };
    for (const Flag& flag : flags) {
        const Type type = flag.type;
        // Run at each occurrence, with its value, so that the order given is kept.
        app.add_option_function<std::vector<std::string>>(
               flag.name,
               [&options, type](const std::vector<std::string>& values) {
                   for (const std::string& value : values) {
                       const size_t equals = value.find('=');
                       options.properties.push_back(
                           { type, value.substr(0, equals), value.substr(equals + 1) });
                   }
               },
               flag.help)
            ->type_name("NAME=VALUE")
            ->check([](const std::string& value) {
                return value.find('=') == 0 || value.find('=') == std::string::npos
                    ? std::string("expected NAME=VALUE")
                    : std::string();
            })
            ->allow_extra_args(false)
            ->trigger_on_parse();
    }
    app.add_option_function<std::vector<std::string>>(
           "--get",
           [&options](const std::vector<std::string>& values) {
               for (const std::string& value : values) {
                   const size_t colon = value.find(':');
                   const std::string type = value.substr(0, colon);
                   const Type types[] = { Type::integer, Type::real, Type::text, Type::boolean };
                   for (Type candidate : types)
                       if (type == typeName(candidate))
                           options.reads.push_back({ candidate, value.substr(colon + 1), "" });
               }
           },
           "Reads a property back at the end into the summary, e.g. --get int:Trades "
           "(int, double, string or bool)")
        ->type_name("TYPE:NAME")
        ->allow_extra_args(false)
        ->check([](const std::string& value) {
            const size_t colon = value.find(':');
            const std::string type = value.substr(0, colon == std::string::npos ? 0 : colon);
            const bool known
                = type == "int" || type == "double" || type == "string" || type == "bool";
            return known && colon + 1 < value.size() ? std::string()
                                                     : std::string("expected TYPE:NAME");
        });
}

// Every option, with its help and an example, in one place.
void defineOptions(CLI::App& app, Options& options)
{
    app.footer("Example:\n  korvane-replay --classpath build/java/korvane-samples.jar \\\n"
               "    --int FastPeriod=5 --int SlowPeriod=20 --timeframe M1 --chart run.svg \\\n"
               "    korvane/samples/MovingAverageCross examples/eurusd-ticks.csv\n\n"
               "Exit status: 0 done, 2 bad input, 3 the library, JVM or class failed, "
               "130 stopped by a signal, 1 or more for bad options or an output that can't be "
               "written.");
    app.add_option("CLASS", options.className,
           "The expert's class, e.g. korvane/samples/MovingAverageCross (or with dots)")
        ->required();
    app.add_option("FILE", options.files,
           "Tick files (time,bid,ask) or bar files (date,time,open,high,low,close,volume), "
           "replayed one after the other, e.g. examples/eurusd-ticks.csv")
        ->required();
    app.add_option("--classpath", options.classpath,
        "The expert's classes, ':'-separated, e.g. --classpath build/java/korvane-samples.jar");
    app.add_option("--library", options.library,
           "The korvane library to load, e.g. --library "
           "build/libkorvane.so")
        ->capture_default_str();
    app.add_option("--terminal-dir", options.terminalDir,
        "The terminal folder to run in (its experts/files gets the log), e.g. --terminal-dir "
        "/tmp/term; a fresh temporary one by default");
    app.add_option("--properties", options.propertiesFile,
           "A korvane.properties to use instead of one written for the JDK found through "
           "JAVA_HOME or the java on the PATH, e.g. --properties my.properties")
        ->check(CLI::ExistingFile);
    app.add_option("--jvm-option", options.jvmOptions,
           "Adds an option for the JVM, e.g. --jvm-option=-Xcheck:jni (with \"=\" since it starts "
           "with \"-\")")
        ->allow_extra_args(false);
    app.add_option("--format", options.format,
        "The columns, when detecting them is not enough, e.g. --format time,ask,bid,volume "
        "(names: time, date, bid, ask, open, high, low, close; others are ignored)");
    app.add_option(
           "--timeframe", options.timeframe, "The bars built from the ticks, e.g. --timeframe H1")
        ->check(CLI::IsMember({ "M1", "M5", "M15", "M30", "H1", "H4", "D1" }))
        ->capture_default_str();
    addPropertyOptions(app, options);
    app.add_flag("--json", options.json, "Prints the summary as one JSON object");
    app.add_option("--out", options.outFile,
        "Writes each tick's answer as time,bid,ask,answer rows, e.g. --out answers.csv");
    app.add_option("--chart", options.chartFile,
        "Draws the price with a mark at each non-zero answer, e.g. --chart run.svg");
    app.add_flag("--skip-bad-lines", options.skipBadLines,
        "Skips and counts lines that can't be read instead of stopping at the first");
}

// Every input file with its layout; false with `error` at the first that
// can't be read or has no layout this tool knows.
bool prepareInputs(const Options& options, std::vector<InputFile>& inputs,
    std::uint64_t& totalBytes, std::string& error)
{
    inputs.resize(options.files.size());
    for (size_t i = 0; i < inputs.size(); ++i) {
        const std::string path = fs::absolute(options.files[i]).string();
        if (!prepareInput(options.files[i], path, options.format, inputs[i], error))
            return false;
        totalBytes += fs::file_size(path);
    }
    return true;
}

bool writeChart(const Options& options, const Chart& chart)
{
    std::ofstream svg(options.chartFile, std::ios::binary);
    svg << chart.svg(options.className + " on " + fs::path(options.files[0]).filename().string()
        + (options.files.size() > 1 ? " and more" : "") + ", " + options.timeframe);
    return static_cast<bool>(svg.flush());
}

// The whole run: inputs, terminal folder, library, object, replay, summary.
// Returns the exit status.
int replayExpert(Options& options)
{

    // The tool runs in the terminal folder: every path the user gave is made
    // absolute first.
    for (std::string* path :
        { &options.outFile, &options.chartFile, &options.library, &options.propertiesFile })
        if (!path->empty())
            *path = fs::absolute(*path).string();

    std::vector<InputFile> inputs;
    std::string error;
    std::uint64_t totalBytes = 0;
    if (!prepareInputs(options, inputs, totalBytes, error)) {
        fail(error);
        return exitBadInput;
    }
    Millis barLength = 0;
    parseTimeframe(options.timeframe, barLength);

    AnswerFile answerFile;
    if (!options.outFile.empty() && !answerFile.open(options.outFile, error)) {
        fail("--out " + error);
        return 1;
    }
    fs::path folder;
    if (!prepareTerminal(options, folder, error)) {
        fail(error);
        return 1;
    }
    const std::string log = (folder / "experts" / "files" / "korvane.log").string();
    if (chdir(folder.c_str()) != 0) {
        fail(folder.string() + ": can't be entered");
        return 1;
    }

    const sigset_t signals = stopSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    const Clock::time_point startBegin = Clock::now();
    Exports exports;
    if (!loadExports(options.library, exports, error)) {
        fail("can't load the library: " + error);
        return exitLibraryFailure;
    }
    // JNI names classes with "/"; "korvane.samples.X" is taken as meant.
    std::string jniName = options.className;
    std::replace(jniName.begin(), jniName.end(), '.', '/');
    const int slot = exports.newInstance(jniName.c_str());
    if (slot < 0) {
        fail("can't create " + options.className + ": " + lastErrorText(exports));
        fail("the library's log: " + log);
        return exitLibraryFailure;
    }
    Timings timings;
    timings.start = secondsSince(startBegin);
    for (const Property& property : options.properties) {
        if (!setProperty(exports, slot, property, error)) {
            fail(error);
            fail("the library's log: " + log);
            exports.destroy(slot);
            return exitLibraryFailure;
        }
    }

    Chart chart;
    ReplaySettings settings;
    settings.barLength = barLength;
    settings.skipBadLines = options.skipBadLines;
    if (!options.outFile.empty())
        settings.observers.push_back(&answerFile);
    if (!options.chartFile.empty())
        settings.observers.push_back(&chart);
    ProgressBar progress(totalBytes);
    settings.checkpoint = [&progress](std::uint64_t bytes) {
        if (progress.enabled())
            progress.update(bytes);
        return !stopPending();
    };

    Tally tally;
    exports.initObject(slot);
    tally.latestFailure = lastErrorText(exports);
    const Clock::time_point replayBegin = Clock::now();
    const ReplayEnd end = replay(inputs, exports, slot, settings, tally, error);
    timings.replay = secondsSince(replayBegin);
    progress.clear();

    std::vector<std::pair<Property, nlohmann::json>> reads;
    for (const Property& property : options.reads) {
        std::string readError;
        reads.emplace_back(property, getProperty(exports, slot, property, readError));
        if (!readError.empty())
            fail(readError);
    }
    // The calls have no failure results to look at; the library's text tells
    // after each one.
    exports.deinitObject(slot);
    if (const std::string failure = lastErrorText(exports); !failure.empty())
        tally.latestFailure = failure;
    exports.destroy(slot);
    if (const std::string failure = lastErrorText(exports); !failure.empty())
        tally.latestFailure = failure;
    if (!tally.latestFailure.empty())
        fail("the library reported failures during the run, the latest: " + tally.latestFailure
            + "; see " + log);

    int status = end == ReplayEnd::stopped ? exitStopped : 0;
    if (!options.outFile.empty() && !answerFile.close(error)) {
        fail("--out " + options.outFile + ": " + error);
        status = 1;
    }
    if (!options.chartFile.empty() && !writeChart(options, chart)) {
        fail("--chart " + options.chartFile + ": can't be written");
        status = 1;
    }
    if (end == ReplayEnd::badInput) {
        fail(error);
        return exitBadInput;
    }
    printSummary(options, tally, timings, reads, log, end);
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    CLI::App app("Runs a Java expert through korvane over recorded ticks, as the terminal "
                 "would, and reports what it answered.",
        "korvane-replay");
    app.set_version_flag("--version", "korvane-replay " KORVANE_VERSION);
    defineOptions(app, options);
    CLI11_PARSE(app, argc, argv);
    return replayExpert(options);
}
