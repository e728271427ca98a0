// Scenarios of the expert class path under Windows paths: generations
// copied beside the log, jars rewritten while the JVM holds their copies,
// leftovers of earlier runs.
#include "scenarios.h"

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

Scenarios classPathScenarios()
{
    return {
        { "expert-class-path", expertClassPath, true },
    };
}
