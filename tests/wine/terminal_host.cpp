// A stand-in for the trading terminal, run under Wine: it lays out a terminal
// folder, loads korvane.dll from it and calls its exports by their plain
// names through __stdcall pointers, as the terminal does. One scenario per
// process, since the library's state is process-wide:
//
//   terminal_host list
//   terminal_host SCENARIO KORVANE_DLL DOUBLES_FOLDER
//
// The fake JVM of DOUBLES_FOLDER records what reaches it in fakejvm.txt;
// the checks read that and the library's log.
#include "korvane.h"

#include <jni.h>

#include <functional>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <string>
#include <time.h>
#include <type_traits>
#include <vector>
#include <windows.h>

#include "handler_chain.h"

typedef std::vector<std::string> Lines;

// --- Checks ---

static int failures;

static void fail(const char* format, ...) __attribute__((format(printf, 1, 2)));
static void fail(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    printf("  FAIL: ");
    vprintf(format, args);
    printf("\n");
    va_end(args);
    ++failures;
}

static void check(bool ok, const char* what)
{
    if (!ok)
        fail("%s", what);
}

static std::string formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
static std::string formatted(const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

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

static HMODULE library;
static Korvane korvane;

static bool matches(const std::string& line, const std::string& expected)
{
    if (!expected.empty() && expected.back() == '*')
        return line.compare(0, expected.size() - 1, expected, 0, expected.size() - 1) == 0;
    return line == expected;
}

// `expected` must appear in `lines` as a run of consecutive lines (an entry
// ending in '*' matches by prefix).
static void expectRun(const char* where, const Lines& lines, const Lines& expected)
{
    for (size_t start = 0; start + expected.size() <= lines.size(); ++start) {
        size_t i = 0;
        while (i < expected.size() && matches(lines[start + i], expected[i]))
            ++i;
        if (i == expected.size())
            return;
    }
    fail("%s: these lines, one after the other, are missing:", where);
    for (const std::string& line : expected)
        printf("      %s\n", line.c_str());
}

// How many of `lines` match `pattern` (by prefix when it ends in '*').
static int countOf(const Lines& lines, const std::string& pattern)
{
    int count = 0;
    for (const std::string& line : lines)
        count += matches(line, pattern);
    return count;
}

static void expectNone(const char* where, const Lines& lines, const std::string& pattern)
{
    for (const std::string& line : lines)
        if (matches(line, pattern))
            fail("%s: unexpected line: %s", where, line.c_str());
}

// --- The terminal folder and the files in it ---

static std::string terminal; // the terminal's folder, the current directory
static std::string doubles; // where the fake JVM and its dependency were built

static Lines readLines(const char* path)
{
    Lines lines;
    FILE* file = fopen(path, "rt");
    if (file == nullptr)
        return lines;
    char line[8192];
    while (fgets(line, sizeof line, file) != nullptr) {
        line[strcspn(line, "\n")] = '\0';
        lines.push_back(line);
    }
    fclose(file);
    return lines;
}

static void writeFile(const char* path, const std::string& text)
{
    FILE* file = fopen(path, "wb");
    if (file == nullptr || fwrite(text.data(), 1, text.size(), file) != text.size())
        fail("can't write %s", path);
    if (file != nullptr)
        fclose(file);
}

static void writeProperties(const Lines& lines, const char* lineEnd = "\n")
{
    std::string text;
    for (const std::string& line : lines)
        text += line + lineEnd;
    writeFile("experts\\libraries\\korvane.properties", text);
}

static void copyInto(const char* name, const std::string& to)
{
    if (!CopyFileA((doubles + "\\" + name).c_str(), to.c_str(), FALSE))
        fail("can't copy %s to %s: error %lu", name, to.c_str(), GetLastError());
}

static void makeTerminal(const char* scenario)
{
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    // A folder of its own, never one that an earlier run left behind.
    for (int attempt = 0;; ++attempt) {
        terminal = formatted("%skorvane-%s-%d", temp, scenario, attempt);
        if (CreateDirectoryA(terminal.c_str(), nullptr))
            break;
    }
    for (const char* folder : { "\\experts", "\\experts\\files", "\\experts\\libraries", "\\jvm",
             "\\jre", "\\jre\\bin", "\\jre\\bin\\client" })
        CreateDirectoryA((terminal + folder).c_str(), nullptr);
    SetCurrentDirectoryA(terminal.c_str());
    copyInto("fakejvm.dll", terminal + "\\jvm\\fakejvm.dll");
    copyInto("fakejvmdep.dll", terminal + "\\jvm\\fakejvmdep.dll");
}

static Lines jvmProperties(const Lines& more = {})
{
    Lines lines = { "jvmDll=" + terminal + "\\jvm\\fakejvm.dll", "jvmOptions=0" };
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
}

// --- The library and its log ---

static std::string built; // the korvane.dll that the build made

static void resolveExports()
{
    korvane.forEach([](auto& entry) {
        FARPROC address = GetProcAddress(library, entry.name);
        if (address == nullptr)
            fail("korvane.dll exports no %s", entry.name);
        memcpy(&entry.function, &address, sizeof address);
    });
}

static const char korvaneInExperts[] = "experts\\libraries\\korvane.dll";

static void loadKorvane()
{
    std::string path = terminal + "\\" + korvaneInExperts;
    if (!CopyFileA(built.c_str(), path.c_str(), FALSE))
        fail("can't copy %s: error %lu", built.c_str(), GetLastError());
    library = LoadLibraryA(path.c_str());
    if (library == nullptr) {
        fail("LoadLibraryA(%s): error %lu", path.c_str(), GetLastError());
        return;
    }
    resolveExports();
}

struct Record {
    std::string date; // weekday, month, day and year
    unsigned long thread;
    std::string message;
};

// "Www Mmm dd hh:mm:ss yyyy T<thread, at least 4 digits> message"; false
// when the line isn't of that form.
static bool parseRecord(const std::string& line, Record* out)
{
    static const char weekdays[] = "SunMonTueWedThuFriSat";
    static const char months[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    static const char layout[] = "aaa aaa _9 99:99:99 9999 T9999";
    if (line.size() < sizeof layout)
        return false;
    for (size_t i = 0; i + 1 < sizeof layout; ++i) {
        char c = line[i];
        bool fits = layout[i] == 'a' ? isalpha(static_cast<unsigned char>(c))
            : layout[i] == '9'       ? isdigit(static_cast<unsigned char>(c))
            : layout[i] == '_'       ? c == ' ' || isdigit(static_cast<unsigned char>(c))
                                     : c == layout[i];
        if (!fits)
            return false;
    }
    size_t weekday = std::string(weekdays).find(line.substr(0, 3));
    size_t month = std::string(months).find(line.substr(4, 3));
    if (weekday == std::string::npos || weekday % 3 != 0 || month == std::string::npos
        || month % 3 != 0)
        return false;
    size_t end = line.find(' ', 26);
    if (end == std::string::npos)
        return false;
    out->date = line.substr(0, 10) + line.substr(19, 5);
    out->thread = strtoul(line.c_str() + 26, nullptr, 10);
    out->message = line.substr(end + 1);
    return line.substr(25, end - 25) == formatted("T%04lu", out->thread);
}

// The date part of a record made now, as parseRecord cuts it out.
static std::string today()
{
    time_t now = time(nullptr);
    struct tm* local = localtime(&now);
    return formatted("%.3s %.3s%3d %d", &"SunMonTueWedThuFriSat"[3 * local->tm_wday],
        &"JanFebMarAprMayJunJulAugSepOctNovDec"[3 * local->tm_mon], local -> tm_mday,
        1900 + local -> tm_year);
}

// The JVM's texts end in a line feed of their own, which the log keeps: a
// record of the JVM's is followed by an empty line.
static const char emptyLine[] = "(empty line)";

static std::vector<Record> readLog()
{
    std::vector<Record> records;
    for (const std::string& line : readLines("experts\\files\\korvane.log")) {
        Record record { "", 0, emptyLine };
        if (!line.empty() && !parseRecord(line, &record))
            fail("log line not of the record form: \"%s\"", line.c_str());
        records.push_back(record);
    }
    return records;
}

static Lines messages(const std::vector<Record>& records)
{
    Lines lines;
    for (const Record& record : records)
        lines.push_back(record.message);
    return lines;
}

static Lines logMessages()
{
    return messages(readLog());
}

static Lines jvmRecords()
{
    return readLines("fakejvm.txt");
}

static DWORD WINAPI runWork(void* work)
{
    (*static_cast<std::function<void()>*>(work))();
    return 0;
}

// Runs `work` on a thread of its own and waits for that thread's end,
// which comes after its DLL_THREAD_DETACH notifications.
static unsigned long onNewThread(std::function<void()> work)
{
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, runWork, &work, 0, &id);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return id;
}

static std::string threadId(unsigned long id)
{
    return formatted("%04lu", id);
}

static std::string number(double value)
{
    return formatted("%.17g", value);
}

// --- Scenarios ---

// Load and unload without a JVM: the notifications and the record form.
static std::string utf8(const std::wstring& text);

// The DLL's version resource, as Explorer shows it in the file's properties.
static void checkVersionResource(const wchar_t* path)
{
    DWORD ignored;
    DWORD size = GetFileVersionInfoSizeW(path, &ignored);
    std::vector<char> data(size);
    if (size == 0 || !GetFileVersionInfoW(path, 0, size, data.data())) {
        fail("korvane.dll has no version resource: error %lu", GetLastError());
        return;
    }
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    unsigned major = 0, minor = 0, patch = 0;
    sscanf(KORVANE_VERSION, "%u.%u.%u", &major, &minor, &patch);
    check(VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length)
            && fixed->dwFileVersionMS == (major << 16 | minor)
            && fixed->dwFileVersionLS == patch << 16
            && fixed->dwProductVersionMS == (major << 16 | minor),
        "the resource's file and product version are the project's");
    for (const wchar_t* name : { L"\\StringFileInfo\\040904B0\\FileVersion",
             L"\\StringFileInfo\\040904B0\\ProductVersion" }) {
        wchar_t* text = nullptr;
        check(VerQueryValueW(data.data(), name, reinterpret_cast<void**>(&text), &length)
                && utf8(text) == KORVANE_VERSION,
            "the resource's version texts are the project's");
    }
}

static void lifecycle()
{
    std::string startDay = today();
    wchar_t loadedFrom[MAX_PATH];
    GetModuleFileNameW(library, loadedFrom, MAX_PATH);
    check(korvane.newInstance("korvane/test/Strategy") == -1, "newInstance without properties");
    unsigned long worker = onNewThread(
        [] { check(korvane.getIntProperty(42, "Volume") == 0, "getIntProperty of slot 42"); });
    check(FreeLibrary(library) != FALSE, "FreeLibrary");
    library = nullptr;
    checkVersionResource(loadedFrom);

    std::vector<Record> records = readLog();
    Lines lines = messages(records);
    check(lines.size() > 1
            && lines[0] == "korvane " KORVANE_VERSION " loaded from " + utf8(loadedFrom),
        "the version and the place first");
    check(lines.size() > 1 && lines[1] == "DLL_PROCESS_ATTACH", "then DLL_PROCESS_ATTACH");
    check(!lines.empty() && lines.back() == "DLL_PROCESS_DETACH", "DLL_PROCESS_DETACH last");
    expectRun("log", lines,
        { "initialize(korvane/test/Strategy) : 0",
            "korvane.properties file not found in MT4 libraries directory",
            "Error during reading korvane.properties files", "Module loading failed",
            "initialize(korvane/test/Strategy) failed, slot 0 stays free" });
    std::string endDay = today();
    for (const Record& record : records) {
        bool fromWorker = record.message.find("slot 42") != std::string::npos;
        if (record.thread != (fromWorker ? worker : GetCurrentThreadId()))
            fail("record \"%s\" names thread %lu", record.message.c_str(), record.thread);
        if (record.date != startDay && record.date != endDay)
            fail("record \"%s\" is dated %s, not today", record.message.c_str(),
                record.date.c_str());
    }
}

// A JVM library that can't be used, one after the other: every call tries
// again with what the properties file says now.
static void loadErrors()
{
    writeFile("jvm\\notadll.dll", "not a library\r\n");
    struct Case {
        Lines properties;
        Lines expected;
    };
    const Case cases[] = {
        { { "# written on Windows", "", "jvmDll=C:\\nowhere\\jvm.dll", "jvmOptions=0" },
            { "Parameter: jvmDll = C:\\nowhere\\jvm.dll", "Parameter: jvmOptions = 0",
                "Unable to open C:\\nowhere\\jvm.dll: errno=126",
                "the library, or a library that it needs, was not found (error 126)",
                "Module loading failed" } },
        { { "jvmDll=jvm\\notadll.dll" },
            { "Unable to open jvm\\notadll.dll: errno=193",
                "not a 32-bit Windows library (error 193): the 32-bit terminal needs the jvm.dll "
                "of a 32-bit Java runtime, a 64-bit one can't be loaded",
                "Module loading failed" } },
        { { "jvmDll=jvm\\fakejvmdep.dll" },
            { "Unable to find proc address of JNI_CreateJavaVM in jvm\\fakejvmdep.dll: errno=127",
                "*", "Module loading failed" } },
    };
    for (const Case& test : cases) {
        writeProperties(test.properties, "\r\n");
        check(korvane.newInstance("korvane/test/Strategy") == -1, "newInstance");
        expectRun("log", logMessages(), test.expected);
    }
    expectNone("log", logMessages(), "Parameter: #*");
}

static void jvmRefuses()
{
    writeProperties(jvmProperties({ "jvmOptions=1", "jvmOption.1=-Dfake.refuse" }));
    check(korvane.newInstance("korvane/test/Strategy") == -1, "newInstance");
    expectRun("log", logMessages(),
        { "No JVM exists -> create new JVM", "fake JVM started with 4 options, heap 64.5 MB",
            "createJavaVm failed: errno=*", "JNI_CreateJavaVM returned -1 (JNI_ERR)",
            "The JVM did not start: fake JVM started with 4 options, heap 64.5 MB. Fix "
            "korvane.properties and restart the terminal.",
            "initialize(korvane/test/Strategy) failed, slot 0 stays free" });
}

// The JVM's start: its options in index order, whatever the file's order,
// and its output through the log hook.
static void jvmStart()
{
    std::string jvmDll = terminal + "\\jvm\\fakejvm.dll";
    writeProperties({ "jvmDll=" + jvmDll, "jvmOption.2=-Dkorvane.second=2", "jvmOptions=3",
        "jvmOption.3=-Dbroker.password=hunter2", "jvmOption.1=-Xmx64m" });
    check(korvane.newInstance("korvane/test/Strategy") == 0, "newInstance");
    expectRun("log", logMessages(),
        { "initialize(korvane/test/Strategy) : 0", "Parameter: jvmDll = " + jvmDll,
            "Parameter: jvmOption.2 = -Dkorvane.second=2", "Parameter: jvmOptions = 3",
            "Parameter: jvmOption.3 = -Dbroker.password=****", "Parameter: jvmOption.1 = -Xmx64m",
            "Checking for JVM instances", "0 existing JVM found", "No JVM exists -> create new JVM",
            "fake JVM started with 6 options, heap 64.5 MB", "JVM instance created",
            "System.out: printed by Java", "Attached to JVM",
            "JVM: java.version=1.8.0_401, java.vm.name=Fake Client VM, sun.arch.data.model=32" });
    expectRun("JVM", jvmRecords(),
        { "JNI_GetCreatedJavaVMs 1",
            "JNI_CreateJavaVM version 0x00010006, 6 options, ignoreUnrecognized 0, dependency 42",
            "option 0: vfprintf", "option 1: abort", "option 2: exit", "option 3: -Xmx64m",
            "option 4: -Dkorvane.second=2", "option 5: -Dbroker.password=hunter2",
            "DefineClass korvane/internal/LogStream, class file version 52",
            "RegisterNatives writeRecord (Z[BI)V", "call static install()V",
            "FindClass java/lang/System", "call static getProperty \"java.version\"",
            "call static getProperty \"java.vm.name\"",
            "call static getProperty \"sun.arch.data.model\"", "FindClass korvane/test/Strategy",
            "call <init>()V", "NewGlobalRef" });

    // The JVM calls into the library (the log hook, thread ends): the
    // terminal's FreeLibrary must leave it loaded.
    check(FreeLibrary(library) != FALSE, "FreeLibrary");
    library = nullptr;
    check(GetModuleHandleA("korvane.dll") != nullptr, "korvane.dll stays loaded for its JVM");
    korvane.initObject(0);
    expectRun("JVM", jvmRecords(), { "call init()V" });
}

// Doubles reach the JVM in order and unchanged; processTick's result comes
// back, negative too.
static void marketEvents()
{
    writeProperties(jvmProperties());
    check(korvane.newInstance("korvane/test/Strategy") == 0, "newInstance");
    korvane.initObject(0);
    struct Tick {
        double bid, ask;
        int spread;
    };
    const Tick ticks[] = { { 1.10000, 1.10023, 23 }, { 1.23450, 1.23440, -10 },
        { 0.1 + 0.2, 0.3, 0 }, { 151.225, 151.2251234, 12 } };
    Lines expected = { "call init()V" };
    for (const Tick& tick : ticks) {
        int result = korvane.processTick(0, tick.bid, tick.ask);
        if (result != tick.spread)
            fail(
                "processTick(%g, %g) returned %d, not %d", tick.bid, tick.ask, result, tick.spread);
        expected.push_back("call processTick(DD)I " + number(tick.bid) + " " + number(tick.ask));
    }
    korvane.addNewBar(0, 1.5, 2.25, 0.125, 1.0000000000000002);
    expected.push_back("call addNewBar(DDDD)V 1.5 2.25 0.125 1.0000000000000002");
    korvane.deinitObject(0);
    korvane.destroy(0);
    expected.insert(expected.end(), { "call deinit()V", "DeleteGlobalRef" });
    expectRun("JVM", jvmRecords(), expected);
    expectRun("log", logMessages(), { "deinitialize(0)", "destroy JVM finished." });

    // A class the JVM doesn't know: its exception's text in the log.
    check(korvane.newInstance("korvane/test/Missing") == -1, "newInstance of a missing class");
    expectRun("log", logMessages(),
        { "initialize(korvane/test/Missing) : 0",
            "newInstance(): can't load the class korvane/test/Missing: "
            "java.lang.NoClassDefFoundError: korvane/test/Missing",
            "initialize(korvane/test/Missing) failed, slot 0 stays free" });
}

// Properties of each type both ways; texts as UTF-8 or, when they aren't
// valid UTF-8, as the terminal's 8-bit text, back always as UTF-8.
static void properties()
{
    writeProperties(jvmProperties());
    check(korvane.newInstance("korvane/test/Strategy") == 0, "newInstance");
    Lines expected;

    for (int volume : { 0, -123456, 2147483647 }) {
        korvane.setIntProperty(0, "Volume", volume);
        expected.push_back("call setVolume(I)V " + std::to_string(volume));
        expected.push_back("call getVolume()I");
        if (korvane.getIntProperty(0, "Volume") != volume)
            fail("Volume %d", volume);
    }
    for (double price : { 1.0000000000000002, -0.0, 1e-300, 123456.789 }) {
        korvane.setDoubleProperty(0, "Price", price);
        expected.push_back("call setPrice(D)V " + number(price));
        expected.push_back("call getPrice()D");
        double back = korvane.getDoubleProperty(0, "Price");
        if (memcmp(&back, &price, sizeof price) != 0)
            fail("Price %.17g came back as %.17g", price, back);
    }
    struct Flag {
        int sent;
        const char* received;
        int back;
    };
    for (const Flag& flag : { Flag { 1, "true", 1 }, Flag { 0, "false", 0 },
             Flag { 256, "true", 1 }, Flag { -1, "true", 1 } }) {
        korvane.setBoolProperty(0, "Active", flag.sent);
        expected.push_back(std::string("call setActive(Z)V ") + flag.received);
        expected.push_back("call isActive()Z");
        if (korvane.getBoolProperty(0, "Active") != flag.back)
            fail("Active %d", flag.sent);
    }
    struct Text {
        const char* sent;
        const char* received; // the UTF-16 units, as the fake JVM writes them
        const char* back;
    };
    const Text texts[] = {
        { "EURUSD", "EURUSD", "EURUSD" },
        { "Z\xc3\xbcrich \xe2\x82\xac", "Z\\u00fcrich \\u20ac", "Z\xc3\xbcrich \xe2\x82\xac" },
        { "Z\xfcrich", "Z\\u00fcrich", "Z\xc3\xbcrich" },
        { "\xf0\x9d\x84\x9e", "\\ud834\\udd1e", "\xf0\x9d\x84\x9e" },
        { "", "", "" },
    };
    for (const Text& text : texts) {
        korvane.setStringProperty(0, "Symbol", text.sent);
        expected.push_back(
            std::string("call setSymbol(Ljava/lang/String;)V \"") + text.received + "\"");
        expected.push_back("call getSymbol()Ljava/lang/String;");
        const char* back = korvane.getStringProperty(0, "Symbol");
        if (back == nullptr || strcmp(back, text.back) != 0)
            fail("Symbol \"%s\" came back as \"%s\"", text.received, back ? back : "(null)");
    }
    expectRun("JVM", jvmRecords(), expected);

    check(korvane.getIntProperty(0, "Nothing") == 0, "getIntProperty of a missing property");
    check(korvane.getStringProperty(0, "Nothing") == nullptr, "getStringProperty of a missing one");
    expectRun("log", logMessages(),
        { "findProperyMethod(): method not found: getNothing",
            "findProperyMethod(): method not found: getNothing" });
}

// The W family as a terminal of build 600 or later calls it: every text in
// UTF-16, names reaching the JVM in modified UTF-8, strings unit for unit.
static void utf16Exports()
{
    writeProperties(jvmProperties());
    check(korvane.newInstanceW(L"korvane/test/Strat\u00e9gie") == -1,
        "newInstanceW of a missing class");
    check(korvane.newInstanceW(L"korvane/test/Strategy") == 0, "newInstanceW");
    // Records of the failure come between the two lookups.
    expectRun("JVM", jvmRecords(), { "FindClass korvane/test/Strat\xc3\xa9gie" });
    expectRun("JVM", jvmRecords(), { "FindClass korvane/test/Strategy" });

    korvane.setIntPropertyW(0, L"Volume", -5);
    check(korvane.getIntPropertyW(0, L"Volume") == -5, "Volume");
    korvane.setDoublePropertyW(0, L"Price", 0.5);
    check(korvane.getDoublePropertyW(0, L"Price") == 0.5, "Price");
    korvane.setBoolPropertyW(0, L"Active", 256);
    check(korvane.getBoolPropertyW(0, L"Active") == 1, "Active");
    Lines expected = { "call setVolume(I)V -5", "call getVolume()I", "call setPrice(D)V 0.5",
        "call getPrice()D", "call setActive(Z)V true", "call isActive()Z" };
    struct Text {
        const wchar_t* sent;
        const char* received; // the UTF-16 units, as the fake JVM writes them
    };
    const wchar_t loneSurrogate[] = { L'a', 0xDC00, 0 };
    const Text texts[] = {
        { L"EURUSD", "EURUSD" },
        { L"Z\u00fcrich \u20ac", "Z\\u00fcrich \\u20ac" },
        { L"\U0001D11E", "\\ud834\\udd1e" },
        { loneSurrogate, "a\\udc00" },
        { L"", "" },
    };
    for (const Text& text : texts) {
        korvane.setStringPropertyW(0, L"Symbol", text.sent);
        expected.push_back(
            std::string("call setSymbol(Ljava/lang/String;)V \"") + text.received + "\"");
        expected.push_back("call getSymbol()Ljava/lang/String;");
        const wchar_t* back = korvane.getStringPropertyW(0, L"Symbol");
        if (back == nullptr || wcscmp(back, text.sent) != 0)
            fail("Symbol \"%s\" came back otherwise", text.received);
    }
    expectRun("JVM", jvmRecords(), expected);

    check(korvane.getStringPropertyW(0, L"Nothing") == nullptr,
        "getStringPropertyW of a missing one");
    const wchar_t* reason = korvane.getLastErrorTextW();
    check(reason != nullptr
            && wcscmp(reason, L"findProperyMethod(): method not found: getNothing") == 0,
        "getLastErrorTextW");
    check(korvane.getIntPropertyW(0, L"\u00c9tat") == 0, "getIntPropertyW of a missing one");
    expectRun("log", logMessages(),
        { "findProperyMethod(): method not found: getNothing",
            "findProperyMethod(): method not found: get\xc3\x89tat" });
}

typedef jint(__stdcall* GetCreatedJavaVms)(JavaVM** vms, jsize size, jsize* count);

// A thread of the terminal is attached on its first call and detached at its
// end; a thread that was attached already is left as it is.
static void threads()
{
    writeProperties(jvmProperties());
    check(korvane.newInstance("korvane/test/Strategy") == 0, "newInstance");

    unsigned long worker = onNewThread([] {
        check(korvane.processTick(0, 1.0, 1.00005) == 5, "processTick on a new thread");
        check(korvane.getIntProperty(0, "Nothing") == 0, "getIntProperty on a new thread");
    });

    JavaVM* vm = nullptr;
    jsize count = 0;
    auto getCreated = reinterpret_cast<GetCreatedJavaVms>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("fakejvm.dll"), "JNI_GetCreatedJavaVMs")));
    check(getCreated != nullptr && getCreated(&vm, 1, &count) == JNI_OK && count == 1,
        "the fake JVM's JavaVM");
    unsigned long foreign = onNewThread([vm] {
        JNIEnv* env = nullptr;
        check(
            vm != nullptr && vm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr) == 0,
            "attach a thread from outside");
        check(korvane.processTick(0, 1.0, 1.00007) == 7, "processTick on an attached thread");
    });

    Lines records = jvmRecords();
    expectRun("JVM", records,
        { "GetEnv " + threadId(worker) + " 0x00010006 -> detached",
            "AttachCurrentThread " + threadId(worker),
            "call processTick(DD)I " + number(1.0) + " " + number(1.00005),
            "DetachCurrentThread " + threadId(worker) });
    expectRun("JVM", records,
        { "AttachCurrentThread " + threadId(foreign),
            "GetEnv " + threadId(foreign) + " 0x00010006 -> attached",
            "call processTick(DD)I " + number(1.0) + " " + number(1.00007) });
    expectNone("JVM", records, "DetachCurrentThread " + threadId(foreign) + "*");
    expectNone("JVM", records, "DetachCurrentThread " + threadId(GetCurrentThreadId()) + "*");
    expectNone("JVM", records, "JNIEnv of thread*");

    bool workerLogged = false;
    for (const Record& record : readLog())
        workerLogged |= record.thread == worker
            && record.message == "findProperyMethod(): method not found: getNothing";
    check(workerLogged, "the worker thread's record names its thread");
}

// A JRE's layout: jvm.dll in jre\bin\client needs a library of jre\bin, which
// is on no search path of the terminal's.
static void jreLayout()
{
    copyInto("fakejvm.dll", terminal + "\\jre\\bin\\client\\jvm.dll");
    copyInto("fakejvmdep.dll", terminal + "\\jre\\bin\\fakejvmdep.dll");
    std::string jvmDll = terminal + "\\jre\\bin\\client\\jvm.dll";
    // Only then does the check below mean something.
    check(LoadLibraryA(jvmDll.c_str()) == nullptr && GetLastError() == ERROR_MOD_NOT_FOUND,
        "jvm.dll's dependency is not found by a plain LoadLibrary");

    const char terminalDllFolder[] = "C:\\windows";
    SetDllDirectoryA(terminalDllFolder);
    writeProperties({ "jvmDll=jre\\bin\\client\\jvm.dll", "jvmOptions=0" });
    check(korvane.newInstance("korvane/test/Strategy") == 0, "newInstance");
    expectRun("JVM", jvmRecords(),
        { "JNI_CreateJavaVM version 0x00010006, 3 options, ignoreUnrecognized 0, dependency 42" });

    char folder[MAX_PATH] = "";
    GetDllDirectoryA(sizeof folder, folder);
    check(strcmp(folder, terminalDllFolder) == 0, "the terminal's DLL directory is kept");
}

// A UTF-8 file with a byte-order mark, then one of the ANSI code page
// (1252 here): the log shows both as UTF-8, and the JVM gets its options in
// the ANSI code page, except one that has no form there.
static void propertiesFileEncodings()
{
    check(GetACP() == 1252, "the ANSI code page is 1252");
    writeProperties({ "\xEF\xBB\xBFjvmDll=C:\\nowhere\\jvm.dll",
        "jvmOption.1=-Dcity=Z\xc3\xbcrich \xe2\x82\xac", "jvmOption.3=-Dletter=\xce\xa9" });
    check(korvane.newInstance("korvane/test/Strategy") == -1, "newInstance");
    expectRun("log", logMessages(),
        { "Parameter: jvmDll = C:\\nowhere\\jvm.dll",
            "Parameter: jvmOption.1 = -Dcity=Z\xc3\xbcrich \xe2\x82\xac",
            "Parameter: jvmOption.3 = -Dletter=\xce\xa9",
            "jvmOption.3 refused: the JVM reads its options in the system's encoding, which has "
            "no form for some of its characters",
            "korvane.properties has no jvmOptions key*",
            "Unable to open C:\\nowhere\\jvm.dll: errno=126" });

    writeProperties(jvmProperties({ "jvmOptions=2", "jvmOption.2=-Dname=J\xf6rg \x80" }), "\r\n");
    check(korvane.newInstance("korvane/test/Strategy") == 0, "newInstance");
    expectRun("log", logMessages(), { "Parameter: jvmOption.2 = -Dname=J\xc3\xb6rg \xe2\x82\xac" });
    expectRun("JVM", jvmRecords(),
        { "JNI_CreateJavaVM version 0x00010006, 5 options, ignoreUnrecognized 0, dependency 42",
            "option 0: vfprintf", "option 1: abort", "option 2: exit",
            "option 3: -Dcity=Z\xfcrich \x80", "option 4: -Dname=J\xf6rg \x80" });
}

// --- What a terminal does besides calling the exports ---

static std::wstring wide(const std::string& text)
{
    wchar_t out[MAX_PATH * 2];
    int length = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out, MAX_PATH * 2);
    return length > 0 ? out : L"";
}

static std::string utf8(const std::wstring& text)
{
    char out[MAX_PATH * 4];
    int length
        = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out, sizeof out, nullptr, nullptr);
    return length > 0 ? out : "";
}

struct ProcessCounts {
    unsigned long handles; // GetProcessHandleCount
    unsigned long nextHandle; // the value a new handle gets: the lowest free one
    unsigned long nextTlsIndex; // the lowest free TLS index
    unsigned long privateBytes; // committed private memory
};

static ProcessCounts processCounts()
{
    ProcessCounts counts = {};
    DWORD handles = 0;
    GetProcessHandleCount(GetCurrentProcess(), &handles);
    counts.handles = handles;
    HANDLE probe = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    counts.nextHandle = static_cast<unsigned long>(reinterpret_cast<uintptr_t>(probe));
    CloseHandle(probe);
    DWORD index = TlsAlloc();
    counts.nextTlsIndex = index;
    TlsFree(index);
    // The committed private memory, region by region: Wine's process
    // memory counters stay 0.
    MEMORY_BASIC_INFORMATION region;
    for (const char* address = nullptr;
         VirtualQuery(address, &region, sizeof region) == sizeof region;
         address = static_cast<const char*>(region.BaseAddress) + region.RegionSize) {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE)
            counts.privateBytes += region.RegionSize;
        if (static_cast<const char*>(region.BaseAddress) + region.RegionSize <= address)
            break;
    }
    return counts;
}

static void printCounts(const char* when, const ProcessCounts& counts)
{
    printf("  %s: %lu handles (next 0x%lx), next TLS index %lu, %lu KB private\n", when,
        counts.handles, counts.nextHandle, counts.nextTlsIndex, counts.privateBytes / 1024);
}

// The terminal loads and unloads the library as experts that import it come
// and go; without a JVM nothing keeps it.
static void loadUnloadCycles()
{
    check(FreeLibrary(library) != FALSE, "FreeLibrary");
    library = nullptr;
    std::wstring path = wide(terminal + "\\" + korvaneInExperts);
    int cycles = 0;
    auto cycle = [&](int count, const char* className) {
        for (int i = 0; i < count && failures == 0; ++i, ++cycles) {
            library = LoadLibraryW(path.c_str());
            if (library == nullptr) {
                fail("load %d: error %lu", cycles, GetLastError());
                return;
            }
            resolveExports();
            if (korvane.newInstance(className) != -1)
                fail("load %d: newInstance made an object", cycles);
            if (!FreeLibrary(library) || GetModuleHandleW(path.c_str()) != nullptr)
                fail("load %d: the library stays loaded", cycles);
            library = nullptr;
        }
    };
    auto expectFlat = [](const char* what, const ProcessCounts& before) {
        ProcessCounts after = processCounts();
        printCounts(what, after);
        if (after.handles != before.handles || after.nextHandle != before.nextHandle)
            fail("%s: handles %lu -> %lu", what, before.handles, after.handles);
        if (after.nextTlsIndex != before.nextTlsIndex)
            fail(
                "%s: the next TLS index %lu -> %lu", what, before.nextTlsIndex, after.nextTlsIndex);
        // Kept, what each load takes would be over 100 MB here.
        if (after.privateBytes > before.privateBytes + (2ul << 20))
            fail("%s: private memory %lu -> %lu KB", what, before.privateBytes / 1024,
                after.privateBytes / 1024);
    };

    // No properties file, then a JVM library that can't be loaded.
    cycle(100, "korvane/test/Strategy");
    ProcessCounts before = processCounts();
    printCounts("after 100 loads", before);
    cycle(5000, "korvane/test/Strategy");
    writeProperties({ "jvmDll=jvm\\missing.dll", "jvmOptions=0" });
    cycle(5000, "korvane/test/Last");
    expectFlat("after 10,100 loads", before);

    Lines lines = logMessages();
    check(countOf(lines, "DLL_PROCESS_DETACH") == cycles + 1, "a DLL_PROCESS_DETACH each load");
    check(lines.size() > 3 && lines[lines.size() - 3] == "Module loading failed"
            && lines[lines.size() - 2] == "initialize(korvane/test/Last) failed, slot 0 stays free"
            && lines.back() == "DLL_PROCESS_DETACH",
        "the last load's records in the log");
}

static HANDLE blockedEvent()
{
    wchar_t name[64];
    swprintf(name, 64, L"korvane-fake-jvm-blocked-%lu", GetCurrentProcessId());
    return CreateEventW(nullptr, TRUE, FALSE, name);
}

static DWORD WINAPI runAndForget(void* work)
{
    (*static_cast<std::function<void()>*>(work))();
    return 0;
}

// Starts `work` on a thread that blocks in the fake JVM, and kills it there,
// as a terminal kills an expert's thread that doesn't return in time.
static void killedInTheJvm(std::function<void()> work)
{
    HANDLE blocked = blockedEvent();
    HANDLE thread = CreateThread(nullptr, 0, runAndForget, &work, 0, nullptr);
    HANDLE both[] = { blocked, thread };
    check(WaitForMultipleObjects(2, both, FALSE, INFINITE) == WAIT_OBJECT_0,
        "the thread blocks in the fake JVM");
    check(TerminateThread(thread, 9) != FALSE, "TerminateThread");
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    CloseHandle(blocked);
}

// Killed inside JVM creation, the creator leaves the first-use lock
// abandoned; the next caller asks the JVM library for the JVM it made.
static void killedInCreation()
{
    writeProperties(jvmProperties({ "jvmOptions=1", "jvmOption.1=-Dfake.block" }));
    killedInTheJvm([] { korvane.newInstance("korvane/test/Strategy"); });
    check(korvane.newInstance("korvane/test/Strategy") == 1, "newInstance after the kill");
    check(korvane.processTick(1, 1.0, 1.00005) == 5, "processTick after the kill");
    onNewThread([] { check(korvane.processTick(1, 1.0, 1.00003) == 3, "on another thread"); });
    expectRun("log", logMessages(),
        { "initialize(korvane/test/Strategy) : 1",
            "A thread ended while it was bringing up the JVM", "Checking for JVM instances",
            "1 existing JVM found", "Attached to existing JVM" });
    expectRun("JVM", jvmRecords(),
        { "JNI_GetCreatedJavaVMs 1",
            "GetEnv " + threadId(GetCurrentThreadId()) + " 0x00010006 -> detached",
            "AttachCurrentThread " + threadId(GetCurrentThreadId()), "FindClass java/lang/System",
            "call static getProperty \"java.version\"", "call static getProperty \"java.vm.name\"",
            "call static getProperty \"sun.arch.data.model\"", "FindClass korvane/test/Strategy" });
    check(countOf(jvmRecords(), "JNI_CreateJavaVM*") == 1, "one JNI_CreateJavaVM");
}

// Killed inside an export, a thread leaves nothing held: the next calls, the
// next records and the next thread are served.
static void killedInExport()
{
    writeProperties(jvmProperties());
    check(korvane.newInstance("korvane/test/Strategy") == 0, "newInstance");
    killedInTheJvm([] { korvane.processTick(0, -1.0, 1.0); });
    check(korvane.processTick(0, 1.0, 1.00005) == 5, "processTick after the kill");
    check(korvane.newInstance("korvane/test/Strategy") == 1, "newInstance after the kill");
    onNewThread([] { check(korvane.getIntProperty(7, "Volume") == 0, "a failing call"); });
    korvane.destroy(1);
    expectRun("log", logMessages(),
        { "initialize(korvane/test/Strategy) : 1", "getIntProperty(): no object in slot 7",
            "deinitialize(1)" });
}

// A thread that another component attached, and then detached: its
// environment is gone, and the library attaches the thread itself.
static void detachedByItsOwner()
{
    writeProperties(jvmProperties());
    check(korvane.newInstance("korvane/test/Strategy") == 0, "newInstance");
    JavaVM* vm = nullptr;
    jsize count = 0;
    auto getCreated = reinterpret_cast<GetCreatedJavaVms>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("fakejvm.dll"), "JNI_GetCreatedJavaVMs")));
    check(getCreated != nullptr && getCreated(&vm, 1, &count) == JNI_OK && count == 1,
        "the fake JVM's JavaVM");
    unsigned long foreign = onNewThread([vm] {
        JNIEnv* env = nullptr;
        check(vm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr) == 0, "attach");
        check(korvane.processTick(0, 1.0, 1.00001) == 1, "processTick while attached");
        check(vm->DetachCurrentThread() == 0, "detach");
        check(korvane.processTick(0, 1.0, 1.00002) == 2, "processTick after the detach");
        check(korvane.processTick(0, 1.0, 1.00003) == 3, "and again");
    });
    std::string id = threadId(foreign);
    Lines records = jvmRecords();
    expectRun("JVM", records,
        { "AttachCurrentThread " + id, "GetEnv " + id + " 0x00010006 -> attached",
            "call processTick(DD)I " + number(1.0) + " " + number(1.00001),
            "DetachCurrentThread " + id, "GetEnv " + id + " 0x00010006 -> detached",
            "AttachCurrentThread " + id,
            "call processTick(DD)I " + number(1.0) + " " + number(1.00002),
            "call processTick(DD)I " + number(1.0) + " " + number(1.00003),
            "DetachCurrentThread " + id });
    check(countOf(records, "AttachCurrentThread " + id) == 2, "two attaches");
    check(countOf(records, "DetachCurrentThread " + id) == 2, "two detaches");
    expectNone("JVM", records, "JNIEnv of thread*");
}

// The texts that threads read are freed at their end: the terminal runs
// each expert on a thread of its own, and experts come and go.
static void threadTexts()
{
    writeProperties(jvmProperties({ "jvmOptions=1", "jvmOption.1=-Dfake.quiet" }));
    check(korvane.newInstance("korvane/test/Strategy") == 0, "newInstance");
    static const std::string text(100000, 'x');
    korvane.setStringProperty(0, "Symbol", text.c_str());
    auto readOnNewThreads = [](int count) {
        for (int i = 0; i < count && failures == 0; ++i)
            onNewThread([] {
                const char* back = korvane.getStringProperty(0, "Symbol");
                check(back != nullptr && back == text, "the text read on a new thread");
            });
    };
    readOnNewThreads(100);
    ProcessCounts before = processCounts();
    printCounts("after 100 threads", before);
    readOnNewThreads(1000);
    ProcessCounts after = processCounts();
    printCounts("after 1,100 threads", after);
    // Kept, the texts would be 100 MB.
    if (after.privateBytes > before.privateBytes + (4ul << 20))
        fail("private memory %lu -> %lu KB", before.privateBytes / 1024, after.privateBytes / 1024);
    if (after.nextHandle != before.nextHandle)
        fail("the next handle 0x%lx -> 0x%lx", before.nextHandle, after.nextHandle);
}

// The child's part of exitWhileLogging: ten threads tick and log until the
// process ends under them.
static void exitChild()
{
    check(korvane.newInstance("korvane/test/Strategy") == 0, "newInstance");
    const int threadCount = 10;
    HANDLE ready[threadCount];
    for (HANDLE& event : ready) {
        event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        auto* work = new std::function<void()>([event] {
            korvane.processTick(0, 1.0, 1.00001);
            korvane.getIntProperty(42, "Volume");
            SetEvent(event);
            for (;;) {
                korvane.processTick(0, 1.0, 1.00001);
                korvane.getIntProperty(42, "Volume");
            }
        });
        CloseHandle(CreateThread(nullptr, 0, runAndForget, work, 0, nullptr));
    }
    WaitForMultipleObjects(threadCount, ready, TRUE, INFINITE);
    ExitProcess(failures == 0 ? 0 : 1);
}

static std::string hostPath;

// At its end Windows kills the process's other threads wherever they are
// (maybe holding the log's lock) before the library's detach: the process
// still ends at once, and the log with "DLL_PROCESS_DETACH".
// Runs the hidden scenario `scenario` in a child host in this terminal
// folder; its exit code, or nothing (and a failure) when it can't be run or
// doesn't end within a bound that fits a machine many times slower than one
// where it takes a second.
static bool runChildHost(const char* scenario, DWORD* exitCode)
{
    std::string command = "\"" + hostPath + "\" " + scenario + " \"" + built + "\" \"" + doubles
        + "\" \"" + terminal + "\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child;
    std::vector<char> line(command.begin(), command.end());
    line.push_back('\0');
    if (!CreateProcessA(
            nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child)) {
        fail("CreateProcess: error %lu", GetLastError());
        return false;
    }
    // A bound, not a wait for something to happen: the child ends by itself.
    const DWORD bound = 120000;
    bool ended = WaitForSingleObject(child.hProcess, bound) == WAIT_OBJECT_0;
    if (!ended) {
        fail("%s: timed out after %lu s", scenario, bound / 1000);
        TerminateProcess(child.hProcess, 1);
    }
    GetExitCodeProcess(child.hProcess, exitCode);
    CloseHandle(child.hProcess);
    CloseHandle(child.hThread);
    return ended;
}

static void exitWhileLogging()
{
    writeProperties(jvmProperties({ "jvmOptions=1", "jvmOption.1=-Dfake.quiet" }));
    const int runs = 20;
    for (int run = 1; run <= runs && failures == 0; ++run) {
        DWORD start = GetTickCount();
        DWORD exitCode = 1;
        if (!runChildHost("exit-child", &exitCode))
            return;
        if (exitCode != 0)
            fail("run %d: the child exited with %lu", run, exitCode);
        Lines lines = logMessages();
        if (lines.empty() || lines.back() != "DLL_PROCESS_DETACH"
            || countOf(lines, "DLL_PROCESS_DETACH") != run)
            fail("run %d: the log doesn't end with DLL_PROCESS_DETACH", run);
        printf("  run %d ended after %lu ms\n", run, GetTickCount() - start);
    }
}

// The host's own exception, which it raises and catches.
static const DWORD hostException = 0xE0486F73;
static int hostExceptionsCaught;

static EXCEPTION_DISPOSITION __cdecl hostHandler(
    EXCEPTION_RECORD* exception, void*, CONTEXT*, void*)
{
    if (exception->ExceptionCode != hostException
        || (exception->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) != 0)
        return ExceptionContinueSearch;
    ++hostExceptionsCaught;
    return ExceptionContinueExecution;
}

// A JVM whose start fails calls the abort hook from inside jvm.dll, whose
// frames have registered structured exception handlers: the way back to the
// export must leave the thread's chain as it was, so that the host's own
// exceptions still reach the host's handlers, and the process lives on.
static void jvmStartAborts()
{
    writeProperties(jvmProperties({ "jvmOptions=1", "jvmOption.1=-Xmx99999g" }));
    // Registered before the export is called, as a terminal's frames are.
    HandlerRegistration registration { handlerChain(), hostHandler };
    setHandlerChain(&registration);
    check(korvane.newInstanceW(L"korvane/test/Strategy") == -1, "newInstanceW fails");
    check(handlerChain() == &registration, "the handler chain is as it was before the export");
    RaiseException(hostException, 0, 0, nullptr);
    check(hostExceptionsCaught == 1, "the host's handler caught the host's exception");
    setHandlerChain(registration.next);

    const std::wstring reason = L"The JVM could not start and would have ended the terminal: "
                                L"fake JVM started with 4 options, heap 64.5 MB; Error occurred "
                                L"during initialization of VM; Could not reserve "
                                L"enough space for 104856551424KB object heap. Fix "
                                L"korvane.properties (on a 32-bit terminal a heap above about 1 "
                                L"GB rarely fits) and restart the terminal.";
    const wchar_t* text = korvane.getLastErrorTextW();
    check(text != nullptr && std::wstring(text).rfind(reason + L"; initialize(", 0) == 0,
        "getLastErrorTextW gives the JVM's reason and what to do");
    // Later calls fail at once with the same reason; no second start.
    check(korvane.newInstance("korvane/test/Strategy") == -1, "a second newInstance fails");
    text = korvane.getLastErrorTextW();
    check(text != nullptr && std::wstring(text).rfind(reason, 0) == 0, "the same reason again");
    korvane.initObject(0);
    check(countOf(jvmRecords(), "JNI_CreateJavaVM*") == 1, "one JNI_CreateJavaVM");
    check(countOf(jvmRecords(), "the abort hook returned*") == 0, "the abort hook didn't return");
    expectRun("log", logMessages(),
        { "No JVM exists -> create new JVM", "fake JVM started with 4 options, heap 64.5 MB",
            "Error occurred during initialization of VM",
            "Could not reserve enough space for 104856551424KB object heap", utf8(reason),
            "initialize(korvane/test/Strategy) failed, slot 0 stays free",
            "initialize(korvane/test/Strategy) : 0", utf8(reason),
            "initialize(korvane/test/Strategy) failed, slot 0 stays free",
            "initObject(): no object in slot 0" });
}

// The child's part of javaExits: init() calls System.exit(3).
static void javaExitsChild()
{
    check(korvane.newInstance("korvane/test/Strategy") == 0, "newInstance");
    korvane.initObject(0);
    fail("System.exit returned");
    ExitProcess(1);
}

static void javaExits()
{
    writeProperties(jvmProperties({ "jvmOptions=1", "jvmOption.1=-Dfake.exitOnInit" }));
    DWORD exitCode = 1;
    if (!runChildHost("java-exits-child", &exitCode))
        return;
    check(exitCode == 3, "the process ends with System.exit's status");
    expectRun("log", logMessages(),
        { "Java called System.exit(3); the terminal ends now", "DLL_PROCESS_DETACH" });
}

static int dllDirectoryChanges;

static BOOL WINAPI countedSetDllDirectory(const void*)
{
    ++dllDirectoryChanges;
    return TRUE;
}

// Makes `name` of kernel32 jump to `replacement`, however it is reached (an
// import table, GetProcAddress).
static void replaceSystemFunction(const char* name, BOOL(WINAPI* replacement)(const void*))
{
    unsigned char* function = reinterpret_cast<unsigned char*>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), name)));
    DWORD protection;
    if (function == nullptr || !VirtualProtect(function, 5, PAGE_EXECUTE_READWRITE, &protection)) {
        fail("can't replace %s", name);
        return;
    }
    function[0] = 0xE9; // jmp rel32
    int32_t distance = static_cast<int32_t>(
        reinterpret_cast<uintptr_t>(replacement) - reinterpret_cast<uintptr_t>(function + 5));
    memcpy(function + 1, &distance, sizeof distance);
    VirtualProtect(function, 5, protection, &protection);
    FlushInstructionCache(GetCurrentProcess(), function, 5);
}

// A terminal that removed the current folder from its DLL search path
// (SetDllDirectory("")) keeps its setting: the library finds the JRE's bin
// without ever changing the process's DLL directory.
static void dllDirectoryKept()
{
    copyInto("fakejvm.dll", terminal + "\\jre\\bin\\client\\jvm.dll");
    copyInto("fakejvmdep.dll", terminal + "\\jre\\bin\\fakejvmdep.dll");
    check(SetDllDirectoryW(L"") != FALSE, "SetDllDirectory(\"\")");
    replaceSystemFunction("SetDllDirectoryA", countedSetDllDirectory);
    replaceSystemFunction("SetDllDirectoryW", countedSetDllDirectory);
    writeProperties({ "jvmDll=jre\\bin\\client\\jvm.dll", "jvmOptions=0" });
    check(korvane.newInstance("korvane/test/Strategy") == 0, "newInstance");
    if (dllDirectoryChanges != 0)
        fail("the library called SetDllDirectory %d times", dllDirectoryChanges);
    expectRun("JVM", jvmRecords(),
        { "JNI_CreateJavaVM version 0x00010006, 3 options, ignoreUnrecognized 0, dependency 42" });
}

// A terminal of build 600 or later: the library, with its properties beside
// it, in the data folder's MQL4\Libraries, under a user name outside the
// ANSI code page; the working directory has no experts folder. The JRE sits
// there too. Gives the data folder; its properties name the JRE's JVM and
// then `moreProperties`.
static std::wstring layDataFolder(const std::string& moreProperties = "")
{
    for (const char* folder : { "experts\\files", "experts\\libraries", "experts" })
        RemoveDirectoryA(folder);
    std::wstring data = wide(terminal) + L"\\Users\\J\u00fcrgen \u0416\u0443\u043a\\Terminal";
    std::wstring libraries = data + L"\\MQL4\\Libraries";
    std::wstring jre = data + L"\\jre \u0416";
    for (const std::wstring& folder : { wide(terminal) + L"\\Users",
             wide(terminal) + L"\\Users\\J\u00fcrgen \u0416\u0443\u043a", data, data + L"\\MQL4",
             libraries, data + L"\\MQL4\\Files", jre, jre + L"\\bin", jre + L"\\bin\\client" })
        CreateDirectoryW(folder.c_str(), nullptr);
    CopyFileW(
        wide(doubles + "\\fakejvm.dll").c_str(), (jre + L"\\bin\\client\\jvm.dll").c_str(), FALSE);
    CopyFileW(wide(doubles + "\\fakejvmdep.dll").c_str(), (jre + L"\\bin\\fakejvmdep.dll").c_str(),
        FALSE);
    CopyFileW(wide(built).c_str(), (libraries + L"\\korvane.dll").c_str(), FALSE);
    std::string properties
        = "jvmDll=" + utf8(jre) + "\\bin\\client\\jvm.dll\njvmOptions=0\n" + moreProperties;
    FILE* file = _wfopen((libraries + L"\\korvane.properties").c_str(), L"wb");
    if (file != nullptr) {
        fwrite(properties.data(), 1, properties.size(), file);
        fclose(file);
    }
    library = LoadLibraryW((libraries + L"\\korvane.dll").c_str());
    if (library == nullptr)
        fail("LoadLibraryW: error %lu", GetLastError());
    else
        resolveExports();
    return data;
}

// The records of a log file, read through its UTF-16 path.
static Lines logMessages(const std::wstring& path)
{
    Lines lines;
    FILE* file = _wfopen(path.c_str(), L"rt");
    char line[8192];
    while (file != nullptr && fgets(line, sizeof line, file) != nullptr) {
        line[strcspn(line, "\n")] = '\0';
        Record record { "", 0, emptyLine };
        if (line[0] != '\0' && !parseRecord(line, &record))
            fail("log line not of the record form: \"%s\"", line);
        lines.push_back(record.message);
    }
    if (file != nullptr)
        fclose(file);
    return lines;
}

static void dataFolder()
{
    std::wstring data = layDataFolder();
    std::wstring libraries = data + L"\\MQL4\\Libraries";
    std::wstring jre = data + L"\\jre \u0416";
    std::string propertiesPath = utf8(libraries) + "\\korvane.properties";
    if (library == nullptr)
        return;
    check(korvane.newInstance("korvane/test/Strategy") == 0, "newInstance");
    check(korvane.processTick(0, 1.0, 1.00005) == 5, "processTick");

    check(GetFileAttributesW(L"experts") == INVALID_FILE_ATTRIBUTES, "no experts folder made");
    Lines lines = logMessages(data + L"\\MQL4\\Files\\korvane.log");
    expectRun("MQL4\\Files\\korvane.log", lines,
        { "DLL_PROCESS_ATTACH", "initialize(korvane/test/Strategy) : 0",
            "korvane.properties read from " + propertiesPath,
            "Parameter: jvmDll = " + utf8(jre) + "\\bin\\client\\jvm.dll",
            "Parameter: jvmOptions = 0", "Checking for JVM instances" });
    expectRun("MQL4\\Files\\korvane.log", lines,
        { "JVM instance created", "System.out: printed by Java", "Attached to JVM" });
}

// A text as the fake JVM records a Java string: ASCII as it is, any other
// UTF-16 unit as \uXXXX.
static std::string escaped(const std::wstring& text)
{
    std::string out;
    for (wchar_t unit : text)
        out += unit >= 0x20 && unit < 0x7F ? std::string(1, static_cast<char>(unit))
                                           : formatted("\\u%04x", static_cast<unsigned>(unit));
    return out;
}

static bool writeWideFile(const std::wstring& path, const std::string& bytes)
{
    FILE* file = _wfopen(path.c_str(), L"wb");
    if (file == nullptr)
        return false;
    bool written = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return fclose(file) == 0 && written;
}

static bool exists(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The expert class path in the data folder of a user outside the ANSI code
// page, with the author's build in such a folder too: each generation's
// copies beside the log, under paths that the JVM finds; the author's jar
// rewritten while the JVM holds the copy of it open, as Java does on
// Windows; the copies removed after the loader's close, also of a read-only
// file; the copies in a folder of this process, named by its id and start,
// beside those that processes which no longer run left, which are removed.
static void expertClassPath()
{
    std::wstring build = wide(terminal) + L"\\\u0421\u0431\u043e\u0440\u043a\u0430";
    std::wstring jar = build + L"\\strategies.jar";
    std::wstring classes = build + L"\\classes \u0416";
    for (const std::wstring& folder : { build, classes, classes + L"\\korvane" })
        CreateDirectoryW(folder.c_str(), nullptr);
    // Jars that open as whole zip archives: an end record, and no entries.
    const std::string emptyZip("PK\x05\x06\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 22);
    check(writeWideFile(jar, emptyZip), "the author's jar");
    check(writeWideFile(classes + L"\\korvane\\Strategy.class", "class"), "a class file");
    // A read-only file of the author's gives a copy that can be removed all the same.
    SetFileAttributesW((classes + L"\\korvane\\Strategy.class").c_str(), FILE_ATTRIBUTE_READONLY);
    std::string entries = utf8(jar) + ";" + utf8(classes);
    std::wstring data = layDataFolder("expertClassPath=" + entries + "\n");
    if (library == nullptr)
        return;
    std::wstring root = data + L"\\MQL4\\Files\\korvane-classes";
    // What runs that ended without releasing their generations left: the
    // copies of a process that no longer runs, and of one whose id this
    // process has now.
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    unsigned long long start
        = static_cast<unsigned long long>(created.dwHighDateTime) << 32 | created.dwLowDateTime;
    std::wstring own = root + L"\\" + wide(formatted("%lu-%llu", GetCurrentProcessId(), start));
    std::wstring leftover = root + L"\\2147483640-1";
    std::wstring reused
        = root + L"\\" + wide(formatted("%lu-%llu", GetCurrentProcessId(), start - 1));
    for (const std::wstring& folder : { root, leftover, leftover + L"\\1", reused })
        CreateDirectoryW(folder.c_str(), nullptr);
    check(writeWideFile(leftover + L"\\1\\strategies.jar", "old"), "a leftover copy");

    check(korvane.newInstance("korvane/test/Strategy") == 0, "newInstance");
    std::wstring first = own + L"\\1";
    std::wstring second = own + L"\\2";
    expectRun("fakejvm.txt", jvmRecords(),
        { "DefineClass korvane/internal/ExpertClassLoader, class file version 52", "NewGlobalRef",
            "FindClass java/lang/String",
            "ExpertClassLoader 1: \"" + escaped(first + L"\\1\\strategies.jar")
                + "\", a jar, held open",
            "ExpertClassLoader 1: \"" + escaped(first + L"\\2") + "\", a folder", "NewGlobalRef",
            "call expertClass(Ljava/lang/String;)Ljava/lang/Class; \"korvane/test/Strategy\"",
            "call <init>()V" });
    check(!exists(leftover), "the leftover copies removed");
    check(!exists(reused), "the copies of a process whose id is used again removed");
    check(exists(first + L"\\2\\korvane\\Strategy.class"), "the class folder copied");
    check(!DeleteFileW((first + L"\\1\\strategies.jar").c_str()), "the JVM holds its copy");

    // The build writes over the jar while the JVM holds the copy of it.
    std::string rebuilt = emptyZip;
    rebuilt[20] = 7; // a comment
    check(writeWideFile(jar, rebuilt + "rebuilt"), "the author's jar rewritten");
    check(korvane.newInstance("korvane/test/Strategy") == 1, "newInstance after the rebuild");
    expectRun("fakejvm.txt", jvmRecords(),
        { "ExpertClassLoader 2: \"" + escaped(second + L"\\1\\strategies.jar")
                + "\", a jar, held open",
            "ExpertClassLoader 2: \"" + escaped(second + L"\\2") + "\", a folder" });
    check(exists(first), "the first generation's copies stay while its object lives");
    korvane.destroy(0);
    expectRun("fakejvm.txt", jvmRecords(),
        { "DeleteGlobalRef", "call close()V", "NewWeakGlobalRef", "DeleteGlobalRef" });
    check(!exists(first), "the first generation's copies removed after its close");
    check(exists(second), "the second generation's copies stay");
    check(korvane.processTick(1, 1.0, 1.00005) == 5, "processTick on the second generation");

    Lines lines = logMessages(data + L"\\MQL4\\Files\\korvane.log");
    const char* where = "MQL4\\Files\\korvane.log";
    for (const std::wstring& left : { leftover, reused })
        check(countOf(lines,
                  "expertClassPath: removed the copies " + utf8(left) + " that an earlier run left")
                == 1,
            "a record of each removed leftover");
    expectRun(where, lines, { "expertClassPath: generation 1, first use of " + entries });
    expectRun(where, lines, { "expertClassPath: generation 2, strategies.jar changed" });
    expectRun(where, lines, { "deinitialize(0)", "expertClassPath: generation 1 released" });
}

struct Scenario {
    const char* name;
    void (*run)();
    // The scenario loads the library itself, from where it wants.
    bool loadsLibrary = false;
    // Run only as a part of another scenario.
    bool hidden = false;
};

static const Scenario scenarios[] = {
    { "lifecycle", lifecycle },
    { "load-errors", loadErrors },
    { "jvm-refuses", jvmRefuses },
    { "jvm-start", jvmStart },
    { "market-events", marketEvents },
    { "properties", properties },
    { "utf16-exports", utf16Exports },
    { "threads", threads },
    { "jre-layout", jreLayout },
    { "properties-file-encodings", propertiesFileEncodings },
    { "load-unload", loadUnloadCycles },
    { "detached-by-owner", detachedByItsOwner },
    { "thread-texts", threadTexts },
    { "killed-in-export", killedInExport },
    { "killed-in-creation", killedInCreation },
    { "exit-while-logging", exitWhileLogging },
    { "exit-child", exitChild, false, true },
    { "jvm-start-aborts", jvmStartAborts },
    { "java-exits", javaExits },
    { "java-exits-child", javaExitsChild, false, true },
    { "dll-directory-kept", dllDirectoryKept },
    { "data-folder", dataFolder, true },
    { "expert-class-path", expertClassPath, true },
};

static void dump(const char* title, const Lines& lines)
{
    printf("  --- %s ---\n", title);
    for (const std::string& line : lines)
        printf("  %s\n", line.c_str());
}

int main(int argc, char** argv)
{
    setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc == 2 && strcmp(argv[1], "list") == 0) {
        for (const Scenario& scenario : scenarios)
            if (!scenario.hidden)
                printf("%s\n", scenario.name);
        return 0;
    }
    const Scenario* chosen = nullptr;
    for (const Scenario& scenario : scenarios)
        if (argc == (scenario.hidden ? 5 : 4) && strcmp(argv[1], scenario.name) == 0)
            chosen = &scenario;
    if (chosen == nullptr) {
        fprintf(stderr, "usage: terminal_host list | SCENARIO KORVANE_DLL DOUBLES_FOLDER\n");
        return 2;
    }
    hostPath = argv[0];
    built = argv[2];
    doubles = argv[3];
    if (chosen->hidden) {
        // A part of another scenario, in its terminal folder and library.
        terminal = argv[4];
        SetCurrentDirectoryA(terminal.c_str());
        library = LoadLibraryA(korvaneInExperts);
        if (library != nullptr)
            resolveExports();
        check(library != nullptr, "load korvane.dll");
    } else {
        makeTerminal(chosen->name);
        if (!chosen->loadsLibrary)
            loadKorvane();
    }
    if (failures == 0)
        chosen->run();
    if (failures > 0) {
        dump("korvane.log", readLines("experts\\files\\korvane.log"));
        dump("fakejvm.txt", jvmRecords());
    }
    printf("%s %s\n", failures == 0 ? "PASS" : "FAIL", chosen->name);
    return failures == 0 ? 0 : 1;
}
