// DllMain only forwards the loader's notifications to the runtime.
#include "platform/platform.h"
#include "runtime/runtime.h"

#include <windows.h>

typedef BOOLEAN(WINAPI* ShutdownInProgressFunction)();

static DWORD threadEndSlot = TLS_OUT_OF_INDEXES;
static ShutdownInProgressFunction shutdownInProgress;

void watchThreadEnd()
{
    if (threadEndSlot != TLS_OUT_OF_INDEXES)
        TlsSetValue(threadEndSlot, reinterpret_cast<void*>(1));
}

void keepLibraryLoaded()
{
    HMODULE self;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
        reinterpret_cast<LPCSTR>(&keepLibraryLoaded), &self);
}

static bool threadIsWatched()
{
    return threadEndSlot != TLS_OUT_OF_INDEXES && TlsGetValue(threadEndSlot) != nullptr;
}

// C linkage, or the C runtime's startup code calls its own empty DllMain.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved)
{
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        threadEndSlot = TlsAlloc();
        // Present in ntdll since Windows XP; looked up, so that its absence
        // only costs the shutdown guard.
        shutdownInProgress = reinterpret_cast<ShutdownInProgressFunction>(reinterpret_cast<void*>(
            GetProcAddress(GetModuleHandleA("ntdll.dll"), "RtlDllShutdownInProgress")));
        onProcessAttach();
        break;
    case DLL_PROCESS_DETACH:
        onProcessDetach();
        // Unloaded by FreeLibrary (reserved is null), the process lives on and
        // may load the library again, which takes another slot.
        if (reserved == nullptr && threadEndSlot != TLS_OUT_OF_INDEXES)
            TlsFree(threadEndSlot);
        threadEndSlot = TLS_OUT_OF_INDEXES;
        break;
    case DLL_THREAD_DETACH:
        // This runs under the loader lock: while the process shuts down, a
        // detach from the JVM can deadlock against its exiting threads.
        if (threadIsWatched() && !(shutdownInProgress != nullptr && shutdownInProgress())) {
            TlsSetValue(threadEndSlot, nullptr);
            onThreadEnd();
        }
        break;
    default: break;
    }
    return TRUE;
}
