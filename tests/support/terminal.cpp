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
#include <sstream>

namespace fs = std::filesystem;

const char* const recordPattern
    = R"(^((?:Sun|Mon|Tue|Wed|Thu|Fri|Sat) (?:Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) )"
      R"([ 123]\d \d\d:\d\d:\d\d \d{4}) T(\d{4,}) (.*)$)";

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
    std::string text = "jvmDll=" JVM_LIBRARY "\n";
    text += "jvmOptions=" + std::to_string(2 + extraOptions.size()) + "\n";
    text += "jvmOption.1=-Xcheck:jni\n";
    text += "jvmOption.2=-Djava.class.path=" FIXTURES_JAR "\n";
    for (size_t i = 0; i < extraOptions.size(); ++i)
        text += "jvmOption." + std::to_string(3 + i) + "=" + extraOptions[i] + "\n";
    return text;
}

void Terminal::writeProperties(const std::string& text) const
{
    std::ofstream(folder / "experts" / "libraries" / "korvane.properties", std::ios::binary)
        << text;
}

[[noreturn]] static void playTerminal(
    const fs::path& folder, const std::function<void(Korvane&)>& scenario)
{
    alarm(120);
    if (chdir(folder.c_str()) != 0)
        _exit(3);
    int output = open("output.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(output, 1);
    dup2(output, 2);
    close(output);

    void* library = dlopen(KORVANE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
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
    resolve(korvane.newInstance, "newInstance");
    resolve(korvane.destroy, "destroy");
    resolve(korvane.initObject, "initObject");
    resolve(korvane.deinitObject, "deinitObject");
    resolve(korvane.processTick, "processTick");
    resolve(korvane.addNewBar, "addNewBar");
    resolve(korvane.setIntProperty, "setIntProperty");
    resolve(korvane.getIntProperty, "getIntProperty");
    resolve(korvane.setDoubleProperty, "setDoubleProperty");
    resolve(korvane.getDoubleProperty, "getDoubleProperty");
    resolve(korvane.setStringProperty, "setStringProperty");
    resolve(korvane.getStringProperty, "getStringProperty");
    resolve(korvane.setBoolProperty, "setBoolProperty");
    resolve(korvane.getBoolProperty, "getBoolProperty");
    resolve(korvane.getLastErrorText, "getLastErrorText");
    resolve(korvane.newInstanceW, "newInstanceW");
    resolve(korvane.setIntPropertyW, "setIntPropertyW");
    resolve(korvane.getIntPropertyW, "getIntPropertyW");
    resolve(korvane.setDoublePropertyW, "setDoublePropertyW");
    resolve(korvane.getDoublePropertyW, "getDoublePropertyW");
    resolve(korvane.setStringPropertyW, "setStringPropertyW");
    resolve(korvane.getStringPropertyW, "getStringPropertyW");
    resolve(korvane.setBoolPropertyW, "setBoolPropertyW");
    resolve(korvane.getBoolPropertyW, "getBoolPropertyW");
    resolve(korvane.getLastErrorTextW, "getLastErrorTextW");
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
        playTerminal(folder, scenario);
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
    if (WIFSIGNALED(status))
        ADD_FAILURE() << "the terminal died of signal " << WTERMSIG(status) << "\n" << output;
    else if (WEXITSTATUS(status) != 0)
        ADD_FAILURE() << "the terminal exited with " << WEXITSTATUS(status) << "\n" << output;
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

std::string Terminal::log() const
{
    return readFile(folder / "experts" / "files" / "korvane.log");
}

// With -Xcheck:jni, JDK 17 checks its signal handlers from a thread of its
// own and, now and then, finds them "modified" while the process exits. That
// report is the JVM's business, not the library's.
static bool isExitSignalCheck(const std::string& message)
{
    static const std::regex report(
        R"(^(Warning: SIG[A-Z0-9]+ handler modified!|Signal Handlers:|\s+SIG[A-Z0-9]+: .*|\s+\*\*\* .*)$)");
    return std::regex_match(message, report);
}

std::vector<Record> Terminal::records() const
{
    static const std::regex record(recordPattern);
    std::vector<Record> parsed;
    std::stringstream lines(log());
    std::string line;
    while (std::getline(lines, line)) {
        std::smatch match;
        if (std::regex_match(line, match, record)) {
            if (!isExitSignalCheck(match[3]))
                parsed.push_back({ std::stoul(match[2]), match[3] });
        } else if (!line.empty())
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
