// Scenarios of the terminal's threads: attached and detached, killed in the
// JVM or in its creation, their texts freed, and the process ended under
// them.
#include "scenarios.h"

#include <stdio.h>
#include <wchar.h>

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

// At its end Windows kills the process's other threads wherever they are
// (maybe holding the log's lock) before the library's detach: the process
// still ends at once, and the log with "DLL_PROCESS_DETACH".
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

Scenarios threadScenarios()
{
    return {
        { "threads", threads },
        { "detached-by-owner", detachedByItsOwner },
        { "thread-texts", threadTexts },
        { "killed-in-export", killedInExport },
        { "killed-in-creation", killedInCreation },
        { "exit-while-logging", exitWhileLogging },
        { "exit-child", exitChild, false, true },
    };
}
