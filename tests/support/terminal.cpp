#include "terminal.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

// The time and the thread id; the message is the rest of the line.
#define RECORD_HEAD                                                                                \
    R"(^((?:Sun|Mon|Tue|Wed|Thu|Fri|Sat) (?:Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) )"    \
    R"([ 123]\d \d\d:\d\d:\d\d \d{4}) T(\d{4,}) )"
const char* const recordPattern = RECORD_HEAD R"((.*)$)";

const char* const noJvmOptionsRecord
    = "korvane.properties has no jvmOptions key, so no JVM can be created from it: "
      "jvmOptions=N passes the options jvmOption.1 to jvmOption.N, and jvmOptions=0 means no "
      "options of your own";

const char* jvmLibrary()
{
    const char* chosen = getenv("KORVANE_TEST_JVM");
    return chosen != nullptr && chosen[0] != '\0' ? chosen : JVM_LIBRARY;
}

bool cachingMethods()
{
    const char* chosen = getenv("KORVANE_TEST_CACHE_METHODS");
    return chosen != nullptr && chosen[0] == '1';
}

// In a child, the write end of the pipe that carries its test failures home.
int childFailurePipe = -1;

unsigned long threadId()
{
    return static_cast<unsigned long>(syscall(SYS_gettid));
}

static std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

Terminal::Terminal(const std::string& propertiesText)
{
    char pattern[] = "/tmp/korvane-test-XXXXXX";
    folder = mkdtemp(pattern);
    fs::create_directories(folder / "experts" / "files");
    fs::create_directories(folder / "experts" / "libraries");
    libraryFile = KORVANE_LIBRARY;
    propertiesFile = folder / "experts" / "libraries" / "korvane.properties";
    logFile = folder / "experts" / "files" / "korvane.log";
    if (!propertiesText.empty())
        writeProperties(propertiesText);
}

Terminal::~Terminal()
{
    if (testing::Test::HasFailure())
        fprintf(stderr, "terminal folder kept: %s\n", folder.c_str());
    else
        fs::remove_all(folder);
}

std::string Terminal::properties(const std::vector<std::string>& extraOptions)
{
    std::string text = "jvmDll=" + std::string(jvmLibrary()) + "\n";
    text += "jvmOptions=" + std::to_string(2 + extraOptions.size()) + "\n";
    text += "jvmOption.1=-Xcheck:jni\n";
    text += "jvmOption.2=-Djava.class.path=" FIXTURES_JAR "\n";
    for (size_t i = 0; i < extraOptions.size(); ++i)
        text += "jvmOption." + std::to_string(3 + i) + "=" + extraOptions[i] + "\n";
    if (cachingMethods())
        text += "cacheMethods=1\n";
    return text;
}

void Terminal::writeProperties(const std::string& text) const
{
    std::ofstream(propertiesFile, std::ios::binary) << text;
}

void Terminal::useDataFolder(const fs::path& dataFolder)
{
    fs::path libraries = dataFolder / "MQL4" / "Libraries";
    fs::create_directories(libraries);
    fs::create_directories(dataFolder / "MQL4" / "Files");
    libraryFile = libraries / fs::path(KORVANE_LIBRARY).filename();
    fs::copy_file(KORVANE_LIBRARY, libraryFile, fs::copy_options::overwrite_existing);
    if (fs::exists(propertiesFile))
        fs::rename(propertiesFile, libraries / "korvane.properties");
    propertiesFile = libraries / "korvane.properties";
    logFile = dataFolder / "MQL4" / "Files" / "korvane.log";
    fs::remove_all(folder / "experts");
}

// A scenario that hangs is ended by an alarm. The longest scenarios (twenty
// thousand threads) take over a minute alone and several times that on a
// loaded machine, so the alarm leaves room for a machine many times slower.
constexpr unsigned scenarioSeconds = 600;

[[noreturn]] static void playTerminal(const fs::path& folder, const fs::path& libraryFile,
    const std::function<void(Korvane&)>& scenario)
{
    alarm(scenarioSeconds);
    if (chdir(folder.c_str()) != 0)
        _exit(3);
    int output = open("output.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(output, 1);
    dup2(output, 2);
    close(output);

    void* library = dlopen(libraryFile.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        ADD_FAILURE() << "dlopen: " << dlerror();
        exit(1);
    }
    Korvane korvane;
    korvane.library = library;
    bool resolved = true;
    auto resolve = [&](auto& function, const char* name) {
        function
            = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(library, name));
        if (function == nullptr) {
            ADD_FAILURE() << "no export " << name;
            resolved = false;
        }
    };
#define KORVANE_RESOLVE(result, name, parameters) resolve(korvane.name, #name);
    KORVANE_EXPORTS(KORVANE_RESOLVE)
#undef KORVANE_RESOLVE
    if (resolved)
        scenario(korvane);
    fflush(nullptr);
    // exit, not _exit: the library's unload notification runs at exit.
    exit(0);
}

void Terminal::runChild(const std::function<void(Korvane&)>& scenario, bool firstProcess)
{
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    fflush(nullptr);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(pipeEnds[0]);
        childFailurePipe = pipeEnds[1];
        if (firstProcess) {
            if (unshare(CLONE_NEWPID) != 0)
                _exit(77);
            pid_t inner = fork();
            if (inner != 0) {
                int status = 0;
                waitpid(inner, &status, 0);
                _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
            }
        }
        playTerminal(folder, libraryFile, scenario);
    }
    close(pipeEnds[1]);
    std::string failures;
    char buffer[4096];
    ssize_t got;
    while ((got = read(pipeEnds[0], buffer, sizeof buffer)) > 0)
        failures.append(buffer, got);
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);

    output = readFile(folder / "output.txt");
    if (firstProcess && WIFEXITED(status) && WEXITSTATUS(status) == 77)
        return;
    std::stringstream split(failures);
    std::string failure;
    while (std::getline(split, failure, '\x1e'))
        ADD_FAILURE() << "in the terminal: " << failure;
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM)
        ADD_FAILURE() << "timed out: the scenario ran longer than " << scenarioSeconds << " s\n"
                      << output;
    else if (WIFSIGNALED(status))
        ADD_FAILURE() << "the terminal died of signal " << WTERMSIG(status) << "\n" << output;
    else if (WEXITSTATUS(status) != expectedExitStatus)
        ADD_FAILURE() << "the terminal exited with " << WEXITSTATUS(status) << ", not "
                      << expectedExitStatus << "\n"
                      << output;
    // Every JVM runs with -Xcheck:jni; its warnings go to the log (through
    // the hook) or, for a JVM that the test made itself, to stderr.
    EXPECT_EQ(log().find("WARNING"), std::string::npos) << log();
    EXPECT_EQ(output.find("WARNING"), std::string::npos) << output;
}

void Terminal::run(const std::function<void(Korvane&)>& scenario)
{
    runChild(scenario, false);
}

bool Terminal::runAsFirstProcess(const std::function<void(Korvane&)>& scenario)
{
    fs::remove(folder / "output.txt");
    runChild(scenario, true);
    return fs::exists(folder / "output.txt");
}

std::string Terminal::loadedRecord() const
{
    return "korvane " KORVANE_VERSION " loaded from " + libraryFile.string();
}

std::string Terminal::log() const
{
    return readFile(logFile);
}

// With -Xcheck:jni, HotSpot's WatcherThread compares the installed signal
// handlers with copies it saved at startup, every 10 ms. Those copies belong
// to a static object of libjvm whose destructor frees them when exit() runs,
// while that thread goes on: the JVM is never destroyed, so its check is never
// stopped. A check between the destructor and the process's end reads freed
// memory, finds the handlers "modified" and writes a report ("Warning: SIGSEGV
// handler modified!", then the handler table) through the hook, a record per
// call of the hook and often cut short by the process's end. The handlers are
// in fact untouched; the report is the JVM's business, not the library's.
static bool startsExitSignalReport(const std::string& message)
{
    static const std::regex start(R"(^Warning: SIG[A-Z0-9]+ handler modified!)");
    return std::regex_search(message, start);
}

// The report comes from one JVM thread that never calls the library: its
// first record, every later record of that thread and any continuation line
// of them are dropped. So is a last line that the process's end cut short,
// which only a JVM thread racing exit() can leave.
std::vector<Record> Terminal::records() const
{
    // Only the head goes through the regex: libstdc++ matches ".*" by
    // recursion, a frame per character, which a long record's message would
    // take past the stack's end.
    static const std::regex head(RECORD_HEAD);
    std::vector<Record> parsed;
    std::set<unsigned long> reportingThreads;
    bool inDroppedRecord = false;
    std::string text = log();
    bool lastLineCut = !text.empty() && text.back() != '\n';
    std::stringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (lastLineCut && lines.eof())
            break;
        std::smatch match;
        if (std::regex_search(line, match, head, std::regex_constants::match_continuous)) {
            unsigned long thread = std::stoul(match[2]);
            std::string message = match.suffix();
            if (startsExitSignalReport(message))
                reportingThreads.insert(thread);
            inDroppedRecord = reportingThreads.count(thread) != 0;
            if (!inDroppedRecord)
                parsed.push_back({ thread, message });
        } else if (!line.empty() && !inDroppedRecord)
            ADD_FAILURE() << "not a record: \"" << line << "\"";
    }
    return parsed;
}

std::vector<std::string> Terminal::messages() const
{
    std::vector<std::string> texts;
    for (const Record& record : records())
        texts.push_back(record.message);
    return texts;
}

std::vector<std::string> startingWith(
    const std::vector<std::string>& messages, const std::string& prefix)
{
    std::vector<std::string> found;
    for (const std::string& message : messages)
        if (message.compare(0, prefix.size(), prefix) == 0)
            found.push_back(message);
    return found;
}

static bool isJvmIdentity(const std::string& message)
{
    return message.rfind("JVM: java.version=", 0) == 0;
}

std::string jvmIdentity(const std::vector<std::string>& messages)
{
    auto found = std::find_if(messages.begin(), messages.end(), isJvmIdentity);
    return found != messages.end() ? *found : "";
}

std::vector<std::string>::const_iterator afterJvmStart(const std::vector<std::string>& messages)
{
    auto found = std::find_if(messages.begin(), messages.end(), isJvmIdentity);
    return found != messages.end() ? found + 1 : found;
}

int countOf(const std::vector<std::string>& messages, const std::string& message)
{
    return static_cast<int>(std::count(messages.begin(), messages.end(), message));
}

std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> all;
    for (const std::vector<std::string>& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

typedef jint(JNICALL* CreateJavaVm)(JavaVM**, void**, void*);

JavaVM* startOwnJvm(const char* property)
{
    void* library = dlopen(jvmLibrary(), RTLD_NOW);
    auto create = reinterpret_cast<CreateJavaVm>(dlsym(library, "JNI_CreateJavaVM"));
    JavaVMOption options[] = { { const_cast<char*>("-Xcheck:jni"), nullptr },
        { const_cast<char*>("-Djava.class.path=" FIXTURES_JAR), nullptr },
        { const_cast<char*>(property), nullptr } };
    JavaVMInitArgs args { JNI_VERSION_1_6, 3, options, JNI_FALSE };
    JavaVM* vm = nullptr;
    JNIEnv* env = nullptr;
    EXPECT_EQ(create(&vm, reinterpret_cast<void**>(&env), &args), JNI_OK);
    return vm;
}

long residentKilobytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}
