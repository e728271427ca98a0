// Scenarios of the JVM's start: the JVM library and its folder, the
// properties file, a JVM that refuses or aborts its start, and System.exit.
#include "scenarios.h"

#include "handler_chain.h"

#include <stdint.h>
#include <string.h>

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
            "createJavaVm failed", "JNI_CreateJavaVM returned -1 (JNI_ERR)",
            "The JVM did not start: fake JVM started with 4 options, heap 64.5 MB. Fix "
            "korvane.properties and restart the terminal.",
            "initialize(korvane/test/Strategy) failed, slot 0 stays free" });
    // A JVM that refused to start is never started again.
    check(korvane.newInstance("korvane/test/Strategy") == -1, "a second newInstance fails");
    check(countOf(jvmRecords(), "JNI_CreateJavaVM*") == 1, "one JNI_CreateJavaVM");
    expectRun("log", logMessages(),
        { "initialize(korvane/test/Strategy) : 0",
            "The JVM did not start: fake JVM started with 4 options, heap 64.5 MB. Fix "
            "korvane.properties and restart the terminal.",
            "initialize(korvane/test/Strategy) failed, slot 0 stays free" });
}

// What the JVM writes beside the output hook during its start, on the
// process's standard handles, is caught into the log, and the handles are
// as they were after it; words beginning with a line feed make one record.
static void jvmOutputBesideTheHook()
{
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    writeProperties(jvmProperties({ "jvmOptions=1", "jvmOption.1=-Dfake.bypassHook" }));
    check(korvane.newInstance("korvane/test/Strategy") == 0, "newInstance");
    check(GetStdHandle(STD_OUTPUT_HANDLE) == output, "the standard output handle is as it was");
    check(GetStdHandle(STD_ERROR_HANDLE) == error, "the standard error handle is as it was");
    expectRun("log", logMessages(),
        { "fake JVM started with 4 options, heap 64.5 MB", "fake JVM words after a line feed",
            "fake JVM on standard output", "fake JVM on standard error", "JVM instance created" });
}

// An option that HotSpot acts on by printing its version and ending the
// process is refused before the JVM is called.
static void optionEndingTheJvm()
{
    writeProperties(jvmProperties({ "jvmOptions=1", "jvmOption.1=-Xinternalversion" }));
    check(korvane.newInstance("korvane/test/Strategy") == -1, "newInstance");
    check(countOf(jvmRecords(), "JNI_CreateJavaVM*") == 0, "no JNI_CreateJavaVM");
    expectRun("log", logMessages(),
        { "No JVM exists -> create new JVM", "createJavaVm failed",
            "jvmOption.1 refused: -Xinternalversion makes the JVM print its version and exit "
            "during its start, which would end the terminal. Remove it from korvane.properties "
            "and restart the terminal.",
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
            "DefineClass korvane/internal/ShutdownWatch, class file version 52",
            "RegisterNatives shuttingDown (ILjava/lang/String;)V", "call static install()V",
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
        { "Java called System.exit on thread \"main\" at "
          "korvane.test.Strategy.init(Strategy.java:9); "
          "the JVM runs its shutdown hooks, then the terminal ends",
            "Java called System.exit(3); the terminal ends now", "DLL_PROCESS_DETACH" });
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

Scenarios jvmStartScenarios()
{
    return {
        { "load-errors", loadErrors },
        { "jvm-refuses", jvmRefuses },
        { "jvm-output-beside-the-hook", jvmOutputBesideTheHook },
        { "option-ending-the-jvm", optionEndingTheJvm },
        { "jvm-start", jvmStart },
        { "jre-layout", jreLayout },
        { "properties-file-encodings", propertiesFileEncodings },
        { "jvm-start-aborts", jvmStartAborts },
        { "java-exits", javaExits },
        { "java-exits-child", javaExitsChild, false, true },
        { "dll-directory-kept", dllDirectoryKept },
    };
}
