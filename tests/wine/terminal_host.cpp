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

struct Korvane {
    Export<int(const char* className)> newInstance { "newInstance" };
    Export<void(int slot)> destroy { "destroy" };
    Export<void(int slot)> initObject { "initObject" };
    Export<void(int slot)> deinitObject { "deinitObject" };
    Export<int(int slot, double bid, double ask)> processTick { "processTick" };
    Export<void(int slot, double open, double high, double low, double close)> addNewBar {
        "addNewBar"
    };
    Export<void(int slot, const char* name, int value)> setIntProperty { "setIntProperty" };
    Export<int(int slot, const char* name)> getIntProperty { "getIntProperty" };
    Export<void(int slot, const char* name, double value)> setDoubleProperty {
        "setDoubleProperty"
    };
    Export<double(int slot, const char* name)> getDoubleProperty { "getDoubleProperty" };
    Export<void(int slot, const char* name, const char* value)> setStringProperty {
        "setStringProperty"
    };
    Export<char*(int slot, const char* name)> getStringProperty { "getStringProperty" };
    Export<void(int slot, const char* name, int value)> setBoolProperty { "setBoolProperty" };
    Export<int(int slot, const char* name)> getBoolProperty { "getBoolProperty" };
    // The W family: texts in UTF-16, the terminal's wchar_t.
    Export<int(const wchar_t* className)> newInstanceW { "newInstanceW" };
    Export<void(int slot, const wchar_t* name, int value)> setIntPropertyW { "setIntPropertyW" };
    Export<int(int slot, const wchar_t* name)> getIntPropertyW { "getIntPropertyW" };
    Export<void(int slot, const wchar_t* name, double value)> setDoublePropertyW {
        "setDoublePropertyW"
    };
    Export<double(int slot, const wchar_t* name)> getDoublePropertyW { "getDoublePropertyW" };
    Export<void(int slot, const wchar_t* name, const wchar_t* value)> setStringPropertyW {
        "setStringPropertyW"
    };
    Export<const wchar_t*(int slot, const wchar_t* name)> getStringPropertyW {
        "getStringPropertyW"
    };
    Export<void(int slot, const wchar_t* name, int value)> setBoolPropertyW { "setBoolPropertyW" };
    Export<int(int slot, const wchar_t* name)> getBoolPropertyW { "getBoolPropertyW" };
    Export<const wchar_t*()> getLastErrorTextW { "getLastErrorTextW" };

    template <class Visit> void forEach(Visit visit)
    {
        visit(newInstance), visit(destroy), visit(initObject), visit(deinitObject);
        visit(processTick), visit(addNewBar), visit(setIntProperty), visit(getIntProperty);
        visit(setDoubleProperty), visit(getDoubleProperty), visit(setStringProperty);
        visit(getStringProperty), visit(setBoolProperty), visit(getBoolProperty);
        visit(newInstanceW), visit(setIntPropertyW), visit(getIntPropertyW);
        visit(setDoublePropertyW), visit(getDoublePropertyW), visit(setStringPropertyW);
        visit(getStringPropertyW), visit(setBoolPropertyW), visit(getBoolPropertyW);
        visit(getLastErrorTextW);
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

static void loadKorvane(const std::string& built)
{
    std::string path = terminal + "\\experts\\libraries\\korvane.dll";
    if (!CopyFileA(built.c_str(), path.c_str(), FALSE))
        fail("can't copy %s: error %lu", built.c_str(), GetLastError());
    library = LoadLibraryA(path.c_str());
    if (library == nullptr) {
        fail("LoadLibraryA(%s): error %lu", path.c_str(), GetLastError());
        return;
    }
    korvane.forEach([](auto& entry) {
        FARPROC address = GetProcAddress(library, entry.name);
        if (address == nullptr)
            fail("korvane.dll exports no %s", entry.name);
        memcpy(&entry.function, &address, sizeof address);
    });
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
static void lifecycle()
{
    std::string startDay = today();
    check(korvane.newInstance("korvane/test/Strategy") == -1, "newInstance without properties");
    unsigned long worker = onNewThread(
        [] { check(korvane.getIntProperty(42, "Volume") == 0, "getIntProperty of slot 42"); });
    check(FreeLibrary(library) != FALSE, "FreeLibrary");
    library = nullptr;

    std::vector<Record> records = readLog();
    Lines lines = messages(records);
    check(!lines.empty() && lines.front() == "DLL_PROCESS_ATTACH", "DLL_PROCESS_ATTACH first");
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
        { "No JVM exists -> create new JVM", "fake JVM started with 2 options, heap 64.5 MB",
            emptyLine, "createJavaVm failed: errno=*", "JNI_CreateJavaVM returned -1 (JNI_ERR)",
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
            "fake JVM started with 4 options, heap 64.5 MB", emptyLine, "JVM instance created",
            "Attached to JVM" });
    expectRun("JVM", jvmRecords(),
        { "JNI_GetCreatedJavaVMs 1",
            "JNI_CreateJavaVM version 0x00010006, 4 options, ignoreUnrecognized 0, dependency 42",
            "option 0: vfprintf", "option 1: -Xmx64m", "option 2: -Dkorvane.second=2",
            "option 3: -Dbroker.password=hunter2", "FindClass korvane/test/Strategy",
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
        { "JNI_CreateJavaVM version 0x00010006, 1 options, ignoreUnrecognized 0, dependency 42" });

    char folder[MAX_PATH] = "";
    GetDllDirectoryA(sizeof folder, folder);
    check(strcmp(folder, terminalDllFolder) == 0, "the terminal's DLL directory is kept");
}

struct Scenario {
    const char* name;
    void (*run)();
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
            printf("%s\n", scenario.name);
        return 0;
    }
    const Scenario* chosen = nullptr;
    for (const Scenario& scenario : scenarios)
        if (argc == 4 && strcmp(argv[1], scenario.name) == 0)
            chosen = &scenario;
    if (chosen == nullptr) {
        fprintf(stderr, "usage: terminal_host list | SCENARIO KORVANE_DLL DOUBLES_FOLDER\n");
        return 2;
    }
    doubles = argv[3];
    makeTerminal(chosen->name);
    loadKorvane(argv[2]);
    if (failures == 0)
        chosen->run();
    if (failures > 0) {
        dump("korvane.log", readLines("experts\\files\\korvane.log"));
        dump("fakejvm.txt", jvmRecords());
    }
    printf("%s %s\n", failures == 0 ? "PASS" : "FAIL", chosen->name);
    return failures == 0 ? 0 : 1;
}
