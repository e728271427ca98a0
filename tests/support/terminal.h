// A terminal for the tests: each scenario runs in a child process of its own
// (the library's state is process-wide and a JVM can be created only once per
// process), in a temporary terminal folder, with the library loaded by dlopen
// and its exports resolved by name, as the real terminal does.
#pragma once

#include "korvane.h"

#include <jni.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// The exports, resolved by name as the terminal resolves them.
struct Korvane {
    void* library; // the dlopen handle
#define KORVANE_EXPORT_POINTER(result, name, parameters) result(KORVANE_STDCALL* name) parameters;
    KORVANE_EXPORTS(KORVANE_EXPORT_POINTER)
#undef KORVANE_EXPORT_POINTER
};

// One record of the log: its thread id and its message.
struct Record {
    unsigned long thread;
    std::string message;
};

class Terminal {
public:
    // A terminal folder, with `propertiesText` as its korvane.properties
    // unless that is empty.
    explicit Terminal(const std::string& propertiesText = "");
    ~Terminal();

    std::filesystem::path folder;
    // Where the terminal loads the library from, where its properties go and
    // where its log is expected: under experts\ of the working directory,
    // unless useDataFolder moved them.
    std::filesystem::path libraryFile;
    std::filesystem::path propertiesFile;
    std::filesystem::path logFile;

    // Lays the terminal out as one of build 600 or later does: no experts
    // folder in the working directory, the library copied into
    // `dataFolder`/MQL4/Libraries, the properties beside it and the log in
    // MQL4/Files.
    void useDataFolder(const std::filesystem::path& dataFolder);

    // The usual properties: the real JVM, -Xcheck:jni, the test classes, and
    // `extraOptions` after them; "cacheMethods=1" too when the suite runs
    // with the method cache (cachingMethods()).
    static std::string properties(const std::vector<std::string>& extraOptions = {});
    void writeProperties(const std::string& text) const;

    // Runs `scenario` in a child process. EXPECT failures inside it are
    // reported here; so are a crash, a non-zero exit and any JNI warning.
    void run(const std::function<void(Korvane&)>& scenario);
    // The same, with the child as process 1 of a new PID namespace, so that
    // thread ids are small and chosen; false when the system refuses.
    bool runAsFirstProcess(const std::function<void(Korvane&)>& scenario);

    // The first record of each process: the library's version and place.
    std::string loadedRecord() const;

    std::string log() const;
    // Every line of the log, parsed; a line that isn't a record fails the test.
    std::vector<Record> records() const;
    std::vector<std::string> messages() const;
    // What the child wrote on its standard output and error.
    std::string output;
    // The exit status that the scenario's process is to end with.
    int expectedExitStatus = 0;

private:
    void runChild(const std::function<void(Korvane&)>& scenario, bool firstProcess);
};

// The messages of `messages` that start with `prefix`.
std::vector<std::string> startingWith(
    const std::vector<std::string>& messages, const std::string& prefix);
// The lists one after the other.
std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts);
// The record that names the JVM after it is created or joined, or "" when
// there is none; its form is checked on its own.
std::string jvmIdentity(const std::vector<std::string>& messages);
// Where in `messages` the calls after the JVM's start begin: just after that
// record (end() when there is none).
std::vector<std::string>::const_iterator afterJvmStart(const std::vector<std::string>& messages);

// How often `message` occurs in `messages`.
int countOf(const std::vector<std::string>& messages, const std::string& message);

// The JVM library that the tests use: KORVANE_TEST_JVM when it is set, so
// that one build runs against each JDK, else the JDK the build was made with.
const char* jvmLibrary();

// Whether this run of the suite has the slots keep their method ids:
// KORVANE_TEST_CACHE_METHODS=1, which CTest sets for the second run of the
// suites that call into Java objects.
bool cachingMethods();

// The record that a properties file without a "jvmOptions" key leaves.
extern const char* const noJvmOptionsRecord;

// Matches one log line; the groups are the time, the thread id, the message.
extern const char* const recordPattern;

// The calling thread's OS id, as the library logs it.
unsigned long threadId();

// The calling process's resident memory, in kilobytes.
long residentKilobytes();

// A JVM that the process starts itself, before the library's first call:
// -Xcheck:jni, the test classes and `property`.
JavaVM* startOwnJvm(const char* property);
