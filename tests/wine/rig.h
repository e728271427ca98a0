// What every scenario of the terminal stand-in uses: checks that count
// failures, korvane.dll's exports called as the terminal calls them, the
// terminal folder with its properties file, the library's log and the fake
// JVM's records (fakejvm.txt), threads, child hosts and a build 600 data
// folder.
#pragma once

#include "korvane.h"

#include <jni.h>

#include <functional>
#include <string>
#include <type_traits>
#include <vector>
#include <windows.h>

typedef std::vector<std::string> Lines;

// --- Checks ---

extern int failures;

void fail(const char* format, ...) __attribute__((format(printf, 1, 2)));
void check(bool ok, const char* what);
std::string formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));

// `expected` must appear in `lines` as a run of consecutive lines (an entry
// ending in '*' matches by prefix).
void expectRun(const char* where, const Lines& lines, const Lines& expected);
// How many of `lines` match `pattern` (by prefix when it ends in '*').
int countOf(const Lines& lines, const std::string& pattern);
void expectNone(const char* where, const Lines& lines, const std::string& pattern);

// --- The exports, called as the terminal calls them ---

// --- The exports, called as the terminal calls them ---

// An export through a __stdcall pointer, like the terminal's import
// declarations make it. The callee takes its arguments off the stack: each
// call checks that the stack pointer is back where it was, which it isn't
// after an export of another calling convention.
template <class Signature> struct Export;
template <class Result, class... Arguments> struct Export<Result(Arguments...)> {
    const char* name;
    Result(__stdcall* function)(Arguments...) = nullptr;

    Result operator()(Arguments... arguments) const
    {
        const char* before;
        const char* after;
        asm volatile("movl %%esp, %0" : "=r"(before));
        if constexpr (std::is_void_v<Result>) {
            function(arguments...);
            asm volatile("movl %%esp, %0" : "=r"(after));
            checkStack(before, after);
        } else {
            Result result = function(arguments...);
            asm volatile("movl %%esp, %0" : "=r"(after));
            checkStack(before, after);
            return result;
        }
    }

    void checkStack(const char* before, const char* after) const
    {
        if (before != after)
            fail("%s left the stack pointer moved by %d bytes", name,
                static_cast<int>(after - before));
    }
};

// The terminal passes its UTF-16 strings as wchar_t, 16 bits on Windows; the
// exports' own declarations say char16_t.
template <class Type> struct TerminalType {
    using type = Type;
};
template <> struct TerminalType<const char16_t*> {
    using type = const wchar_t*;
};
template <class Signature> struct TerminalSignature;
template <class Result, class... Arguments> struct TerminalSignature<Result(Arguments...)> {
    using type = typename TerminalType<Result>::type(typename TerminalType<Arguments>::type...);
};

struct Korvane {
#define KORVANE_HOST_EXPORT(result, name, parameters)                                              \
    Export<TerminalSignature<result parameters>::type> name { #name };
    KORVANE_EXPORTS(KORVANE_HOST_EXPORT)
#undef KORVANE_HOST_EXPORT

    template <class Visit> void forEach(Visit visit)
    {
#define KORVANE_VISIT(result, name, parameters) visit(name);
        KORVANE_EXPORTS(KORVANE_VISIT)
#undef KORVANE_VISIT
    }
};

extern HMODULE library;
extern Korvane korvane;
extern std::string built; // the korvane.dll that the build made
extern const char korvaneInExperts[]; // where the terminal's folder has the library

void resolveExports();
// Copies the built library into the terminal folder and loads it from there.
void loadKorvane();

// --- The terminal folder and the files in it ---

extern std::string terminal; // the terminal's folder, the current directory
extern std::string doubles; // where the fake JVM and its dependency were built

Lines readLines(const char* path);
void writeFile(const char* path, const std::string& text);
void writeProperties(const Lines& lines, const char* lineEnd = "\n");
void copyInto(const char* name, const std::string& to);
// A fresh terminal folder for `scenario`, made the current directory, with
// the fake JVM in its jvm folder.
void makeTerminal(const char* scenario);
// Properties naming the fake JVM with no options, then `more`.
Lines jvmProperties(const Lines& more = {});

// A terminal of build 600 or later: the library, with its properties beside
// it, in the data folder's MQL4\Libraries, under a user name outside the
// ANSI code page; the working directory has no experts folder. The JRE sits
// there too. Gives the data folder; its properties name the JRE's JVM and
// then `moreProperties`.
std::wstring layDataFolder(const std::string& moreProperties = "");
bool writeWideFile(const std::wstring& path, const std::string& bytes);
bool exists(const std::wstring& path);

// --- The library's log and the fake JVM's records ---

struct Record {
    std::string date; // weekday, month, day and year
    unsigned long thread;
    std::string message;
};

// "Www Mmm dd hh:mm:ss yyyy T<thread, at least 4 digits> message"; false
// when the line isn't of that form.
bool parseRecord(const std::string& line, Record* out);
// The date part of a record made now, as parseRecord cuts it out.
std::string today();
// The JVM's texts end in a line feed of their own, which the log keeps: a
// record of the JVM's is followed by an empty line.
extern const char emptyLine[];
std::vector<Record> readLog();
Lines messages(const std::vector<Record>& records);
// The messages of experts\files\korvane.log.
Lines logMessages();
// The records of a log file, read through its UTF-16 path.
Lines logMessages(const std::wstring& path);
Lines jvmRecords();
// A text as the fake JVM records a Java string: ASCII as it is, any other
// UTF-16 unit as \uXXXX.
std::string escaped(const std::wstring& text);
std::string threadId(unsigned long id);
std::string number(double value);

std::wstring wide(const std::string& text);
std::string utf8(const std::wstring& text);

// --- Threads and processes ---

// Runs `work` on a thread of its own and waits for that thread's end,
// which comes after its DLL_THREAD_DETACH notifications.
unsigned long onNewThread(std::function<void()> work);

struct ProcessCounts {
    unsigned long handles; // GetProcessHandleCount
    unsigned long nextHandle; // the value a new handle gets: the lowest free one
    unsigned long nextTlsIndex; // the lowest free TLS index
    unsigned long privateBytes; // committed private memory
};

ProcessCounts processCounts();
void printCounts(const char* when, const ProcessCounts& counts);

extern std::string hostPath; // this program, for child hosts
// Runs the hidden scenario `scenario` in a child host in this terminal
// folder; its exit code, or nothing (and a failure) when it can't be run or
// doesn't end within a bound that fits a machine many times slower than one
// where it takes a second.
bool runChildHost(const char* scenario, DWORD* exitCode);

// --- Scenarios ---

struct Scenario {
    const char* name;
    void (*run)();
    // The scenario loads the library itself, from where it wants.
    bool loadsLibrary = false;
    // Run only as a part of another scenario.
    bool hidden = false;
};
typedef std::vector<Scenario> Scenarios;
