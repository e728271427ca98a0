// Scenarios of the library as a file the terminal loads: its notifications,
// records and version resource, loads and unloads by the thousand, and a
// build 600 data folder.
#include "scenarios.h"

#include <stdio.h>
#include <string.h>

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

// Load and unload without a JVM: the notifications and the record form.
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

Scenarios libraryScenarios()
{
    return {
        { "lifecycle", lifecycle },
        { "load-unload", loadUnloadCycles },
        { "data-folder", dataFolder, true },
    };
}
