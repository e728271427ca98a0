#include "platform/platform.h"

#include <stdio.h>
#include <string.h>
#include <windows.h>

static thread_local char loadErrorText[512];

// The two codes that users meet first get words of their own; any other
// code gets the system's message text.
static void keepLoadError(DWORD code)
{
    if (code == ERROR_MOD_NOT_FOUND) {
        snprintf(loadErrorText, sizeof loadErrorText,
            "the library, or a library that it needs, was not found (error 126)");
        return;
    }
    if (code == ERROR_BAD_EXE_FORMAT) {
        snprintf(loadErrorText, sizeof loadErrorText,
            "not a 32-bit Windows library (error 193): the 32-bit terminal needs "
            "the jvm.dll of a 32-bit Java runtime, a 64-bit one can't be loaded");
        return;
    }
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, loadErrorText, sizeof loadErrorText, nullptr);
    while (length > 0 && (loadErrorText[length - 1] == '\r' || loadErrorText[length - 1] == '\n'))
        loadErrorText[--length] = '\0';
    loadErrorText[length] = '\0';
}

// Cuts `path` after its last backslash (or slash); false when it has none.
static bool cutAtLastSeparator(char* path)
{
    char* separator = strrchr(path, '\\');
    char* slash = strrchr(path, '/');
    if (slash != nullptr && (separator == nullptr || slash > separator))
        separator = slash;
    if (separator == nullptr)
        return false;
    *separator = '\0';
    return true;
}

void* loadLibrary(const char* path)
{
    loadErrorText[0] = '\0';
    if (path == nullptr || path[0] == '\0') {
        keepLoadError(ERROR_MOD_NOT_FOUND);
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }

    // A JRE's jvm.dll sits in bin\client or bin\server and needs the runtime
    // libraries of bin, which isn't on the terminal's search path. Look in the
    // library's own folder (the altered search path, which wants a full path)
    // and, for this load only, in the folder above it.
    char fullPath[MAX_PATH];
    DWORD fullLength = GetFullPathNameA(path, sizeof fullPath, fullPath, nullptr);
    if (fullLength == 0 || fullLength >= sizeof fullPath) {
        // A result too long for the buffer is no failure of the call's own.
        DWORD code = fullLength == 0 ? GetLastError() : ERROR_FILENAME_EXCED_RANGE;
        keepLoadError(code);
        SetLastError(code);
        return nullptr;
    }
    char runtimeFolder[MAX_PATH];
    memcpy(runtimeFolder, fullPath, fullLength + 1);
    bool haveRuntimeFolder = cutAtLastSeparator(runtimeFolder) && cutAtLastSeparator(runtimeFolder);

    char previousFolder[MAX_PATH];
    DWORD previousLength = GetDllDirectoryA(sizeof previousFolder, previousFolder);
    bool restorePrevious = previousLength > 0 && previousLength < sizeof previousFolder;
    if (haveRuntimeFolder)
        SetDllDirectoryA(runtimeFolder);

    HMODULE library = LoadLibraryExA(fullPath, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    DWORD code = GetLastError();

    if (haveRuntimeFolder)
        SetDllDirectoryA(restorePrevious ? previousFolder : nullptr);
    if (library == nullptr)
        keepLoadError(code);
    SetLastError(code);
    return reinterpret_cast<void*>(library);
}

void* findSymbol(void* library, const char* name)
{
    loadErrorText[0] = '\0';
    FARPROC symbol = GetProcAddress(static_cast<HMODULE>(library), name);
    if (symbol == nullptr) {
        DWORD code = GetLastError();
        keepLoadError(code);
        SetLastError(code);
    }
    return reinterpret_cast<void*>(symbol);
}

int lastErrorCode()
{
    return static_cast<int>(GetLastError());
}

const char* lastLoadErrorText()
{
    return loadErrorText[0] != '\0' ? loadErrorText : nullptr;
}

unsigned long currentThreadId()
{
    return GetCurrentThreadId();
}

bool nativePath(const char* path, char* out, size_t size)
{
    size_t length = strlen(path);
    if (length >= size)
        return false;
    memcpy(out, path, length + 1);
    return true;
}

bool localCalendarTime(time_t seconds, struct tm* out)
{
    // The Windows C runtime keeps localtime's result in per-thread storage.
    struct tm* local = localtime(&seconds);
    if (local == nullptr)
        return false;
    *out = *local;
    return true;
}
