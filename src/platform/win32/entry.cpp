// DllMain forwards the loader's notifications to the runtime, and sets up
// and tears down what they need: the process-wide locks and the threads'
// records. Only the system's own objects are used (mutex objects, a TLS
// index), each freed when the library is unloaded: the terminal loads and
// unloads the library as experts come and go, thousands of times a session.
#include "platform.h"
#include "platform_private.h"

#include <stdlib.h>
#include <windows.h>

typedef BOOLEAN(WINAPI* ShutdownInProgressFunction)();

HMODULE libraryModule;

// Mutex objects: one whose owner was killed (TerminateThread, or the end of
// the process) is handed to the next waiter as abandoned. The last one
// guards the list of thread records.
static HANDLE locks[processLockCount + 1];
static const int recordsLock = processLockCount;

// What one thread keeps; linked into a list, so that the unload frees the
// records of threads that are still running.
struct ThreadRecord {
    void* values[threadValueCount];
    char loadErrorText[loadErrorTextSize];
    ThreadRecord* previous;
    ThreadRecord* next;
};

static DWORD recordSlot = TLS_OUT_OF_INDEXES;
static ThreadRecord* firstRecord;
static ShutdownInProgressFunction shutdownInProgress;

static bool takeAnyLock(int lock, unsigned milliseconds, bool* ownerDied)
{
    DWORD result
        = WaitForSingleObject(locks[lock], milliseconds == waitForever ? INFINITE : milliseconds);
    if (result == WAIT_ABANDONED && ownerDied != nullptr)
        *ownerDied = true;
    return result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
}

bool takeLock(ProcessLock lock, unsigned milliseconds, bool* ownerDied)
{
    if (ownerDied != nullptr)
        *ownerDied = false;
    return takeAnyLock(lock, milliseconds, ownerDied);
}

void releaseLock(ProcessLock lock)
{
    ReleaseMutex(locks[lock]);
}

static ThreadRecord* ownRecord(bool create)
{
    if (recordSlot == TLS_OUT_OF_INDEXES)
        return nullptr;
    // TlsGetValue sets the last error code; the callers' code must survive.
    DWORD code = GetLastError();
    ThreadRecord* record = static_cast<ThreadRecord*>(TlsGetValue(recordSlot));
    if (record == nullptr && create) {
        record = static_cast<ThreadRecord*>(calloc(1, sizeof(ThreadRecord)));
        if (record != nullptr && !TlsSetValue(recordSlot, record)) {
            free(record);
            record = nullptr;
        }
        if (record != nullptr) {
            takeAnyLock(recordsLock, waitForever, nullptr);
            record->next = firstRecord;
            if (firstRecord != nullptr)
                firstRecord->previous = record;
            firstRecord = record;
            ReleaseMutex(locks[recordsLock]);
        }
    }
    SetLastError(code);
    return record;
}

void* threadValue(ThreadValue which)
{
    ThreadRecord* record = ownRecord(false);
    return record != nullptr ? record->values[which] : nullptr;
}

bool setThreadValue(ThreadValue which, void* value)
{
    ThreadRecord* record = ownRecord(value != nullptr);
    if (record == nullptr)
        return value == nullptr;
    record->values[which] = value;
    return true;
}

char* threadLoadErrorText(bool create)
{
    ThreadRecord* record = ownRecord(create);
    return record != nullptr ? record->loadErrorText : nullptr;
}

static void freeRecord(ThreadRecord* record)
{
    releaseThreadValues(record->values);
    free(record);
}

static void threadEnded()
{
    ThreadRecord* record = ownRecord(false);
    if (record == nullptr)
        return;
    onThreadEnd();
    TlsSetValue(recordSlot, nullptr);
    takeAnyLock(recordsLock, waitForever, nullptr);
    if (record->previous != nullptr)
        record->previous->next = record->next;
    else
        firstRecord = record->next;
    if (record->next != nullptr)
        record->next->previous = record->previous;
    ReleaseMutex(locks[recordsLock]);
    freeRecord(record);
}

static void closeLocks()
{
    for (HANDLE& lock : locks) {
        if (lock != nullptr)
            CloseHandle(lock);
        lock = nullptr;
    }
}

static bool processAttached(HINSTANCE module)
{
    libraryModule = module;
    for (HANDLE& lock : locks) {
        lock = CreateMutexW(nullptr, FALSE, nullptr);
        if (lock == nullptr) {
            closeLocks();
            return false;
        }
    }
    recordSlot = TlsAlloc();
    // Present in ntdll since Windows XP; looked up, so that its absence
    // only costs the shutdown guard.
    shutdownInProgress = reinterpret_cast<ShutdownInProgressFunction>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlDllShutdownInProgress")));
    onProcessAttach();
    return true;
}

static void processDetached(bool processEnds)
{
    onProcessDetach(processEnds);
    // At the process's end the other threads were killed anywhere, maybe
    // inside the records; the system frees everything after them.
    if (processEnds)
        return;
    while (firstRecord != nullptr) {
        ThreadRecord* record = firstRecord;
        firstRecord = record->next;
        freeRecord(record);
    }
    if (recordSlot != TLS_OUT_OF_INDEXES)
        TlsFree(recordSlot);
    recordSlot = TLS_OUT_OF_INDEXES;
    closeLocks();
}

// C linkage, or the C runtime's startup code calls its own empty DllMain.
extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved)
{
    switch (reason) {
    case DLL_PROCESS_ATTACH: return processAttached(module) ? TRUE : FALSE;
    // Unloaded by FreeLibrary, reserved is null: the process lives on and
    // may load the library again.
    case DLL_PROCESS_DETACH: processDetached(reserved != nullptr); break;
    case DLL_THREAD_DETACH:
        // This runs under the loader lock: while the process shuts down, a
        // detach from the JVM can deadlock against its exiting threads.
        if (!(shutdownInProgress != nullptr && shutdownInProgress()))
            threadEnded();
        break;
    default: break;
    }
    return TRUE;
}

void keepLibraryLoaded()
{
    HMODULE self;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
        reinterpret_cast<LPCWSTR>(&keepLibraryLoaded), &self);
}
