// DllMain forwards the loader's notifications to the layers above, and sets
// up and tears down what they need: the locks and the slot that holds the
// threads' records (thread_records.cpp). Only the system's own objects are
// used (mutex objects, a TLS index), each freed when the library is unloaded:
// the terminal loads and unloads the library as experts come and go,
// thousands of times a session.
#include "platform.h"
#include "platform_private.h"
#include "thread_records.h"

#include <windows.h>

typedef BOOLEAN(WINAPI* ShutdownInProgressFunction)();

HMODULE libraryModule;

static DWORD recordSlot = TLS_OUT_OF_INDEXES;
static ShutdownInProgressFunction shutdownInProgress;

// A mutex object: one whose owner was killed (TerminateThread, or the end of
// the process) is handed to the next waiter as abandoned. The handle is the
// lock.
Lock* newLock()
{
    return reinterpret_cast<Lock*>(CreateMutexW(nullptr, FALSE, nullptr));
}

void freeLock(Lock* lock)
{
    if (lock != nullptr)
        CloseHandle(reinterpret_cast<HANDLE>(lock));
}

bool takeLock(Lock* lock, unsigned milliseconds, bool* ownerDied)
{
    if (ownerDied != nullptr)
        *ownerDied = false;
    if (lock == nullptr)
        return false;
    DWORD result = WaitForSingleObject(
        reinterpret_cast<HANDLE>(lock), milliseconds == waitForever ? INFINITE : milliseconds);
    if (result == WAIT_ABANDONED && ownerDied != nullptr)
        *ownerDied = true;
    return result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
}

void releaseLock(Lock* lock)
{
    if (lock != nullptr)
        ReleaseMutex(reinterpret_cast<HANDLE>(lock));
}

void setLastErrorCode(int code)
{
    SetLastError(static_cast<DWORD>(code));
}

bool makeRecordSlot()
{
    recordSlot = TlsAlloc();
    return recordSlot != TLS_OUT_OF_INDEXES;
}

void freeRecordSlot()
{
    TlsFree(recordSlot);
    recordSlot = TLS_OUT_OF_INDEXES;
}

void* recordSlotValue()
{
    if (recordSlot == TLS_OUT_OF_INDEXES)
        return nullptr;
    // TlsGetValue sets the last error code; the callers' code must survive.
    DWORD code = GetLastError();
    void* record = TlsGetValue(recordSlot);
    SetLastError(code);
    return record;
}

bool setRecordSlotValue(void* record)
{
    if (recordSlot == TLS_OUT_OF_INDEXES)
        return false;
    DWORD code = GetLastError();
    bool set = TlsSetValue(recordSlot, record) != FALSE;
    SetLastError(code);
    return set;
}

static bool processAttached(HINSTANCE module)
{
    libraryModule = module;
    if (!startThreadRecords())
        return false;
    // Present in ntdll since Windows XP; looked up, so that its absence
    // only costs the shutdown guard.
    shutdownInProgress = reinterpret_cast<ShutdownInProgressFunction>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlDllShutdownInProgress")));
    if (!onProcessAttach()) {
        stopThreadRecords();
        return false;
    }
    return true;
}

static void processDetached(bool processEnds)
{
    onProcessDetach(processEnds);
    // At the process's end the other threads were killed anywhere, maybe
    // inside the records; the system frees everything after them.
    if (!processEnds)
        stopThreadRecords();
}

static void threadEnded()
{
    void* record = recordSlotValue();
    if (record != nullptr)
        endThreadRecord(record);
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
