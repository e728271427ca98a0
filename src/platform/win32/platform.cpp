#include "platform.h"
#include "platform_private.h"
#include "thread_records.h"

#include <stdio.h>
#include <string.h>
#include <windows.h>

typedef DLL_DIRECTORY_COOKIE(WINAPI* AddDllDirectoryFunction)(PCWSTR folder);
typedef BOOL(WINAPI* RemoveDllDirectoryFunction)(DLL_DIRECTORY_COOKIE cookie);

bool widen(const char* text, wchar_t* out, int size)
{
    return MultiByteToWideChar(CP_UTF8, 0, text, -1, out, size) > 0;
}

bool narrow(const wchar_t* text, char* out, size_t size)
{
    return WideCharToMultiByte(CP_UTF8, 0, text, -1, out, static_cast<int>(size), nullptr, nullptr)
        > 0;
}

static void keepLoadErrorText(const char* text)
{
    char* kept = threadLoadErrorText(true);
    if (kept != nullptr)
        snprintf(kept, loadErrorTextSize, "%s", text);
}

// The two codes that users meet first get words of their own; any other
// code gets the system's message text.
static void keepLoadError(DWORD code)
{
    if (code == ERROR_MOD_NOT_FOUND) {
        keepLoadErrorText("the library, or a library that it needs, was not found (error 126)");
        return;
    }
    if (code == ERROR_BAD_EXE_FORMAT) {
        keepLoadErrorText("not a 32-bit Windows library (error 193): the 32-bit terminal needs "
                          "the jvm.dll of a 32-bit Java runtime, a 64-bit one can't be loaded");
        return;
    }
    wchar_t message[loadErrorTextSize / 2];
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, message, loadErrorTextSize / 2, nullptr);
    while (length > 0 && (message[length - 1] == L'\r' || message[length - 1] == L'\n'))
        --length;
    message[length] = L'\0';
    char text[loadErrorTextSize];
    if (!narrow(message, text, sizeof text))
        text[0] = '\0';
    keepLoadErrorText(text);
}

static void clearLoadError()
{
    char* kept = threadLoadErrorText(false);
    if (kept != nullptr)
        kept[0] = '\0';
}

static void failLoad(DWORD code)
{
    keepLoadError(code);
    SetLastError(code);
}

// Cuts `path` at its last backslash (or slash); false when it has none.
static bool cutAtLastSeparator(wchar_t* path)
{
    wchar_t* separator = wcsrchr(path, L'\\');
    wchar_t* slash = wcsrchr(path, L'/');
    if (slash != nullptr && (separator == nullptr || slash > separator))
        separator = slash;
    if (separator == nullptr)
        return false;
    *separator = L'\0';
    return true;
}

void* loadLibrary(const char* path)
{
    clearLoadError();
    wchar_t widePath[widePathSize];
    if (path == nullptr || path[0] == '\0' || !widen(path, widePath, widePathSize)) {
        failLoad(path == nullptr || path[0] == '\0' ? ERROR_MOD_NOT_FOUND : GetLastError());
        return nullptr;
    }
    wchar_t fullPath[widePathSize];
    DWORD fullLength = GetFullPathNameW(widePath, widePathSize, fullPath, nullptr);
    if (fullLength == 0 || fullLength >= widePathSize) {
        // A result too long for the buffer is no failure of the call's own.
        failLoad(fullLength == 0 ? GetLastError() : ERROR_FILENAME_EXCED_RANGE);
        return nullptr;
    }

    // A JRE's jvm.dll sits in bin\client or bin\server and needs the runtime
    // libraries of bin. The library's own folder and, for this load only, the
    // folder above it are searched, without touching the terminal's own DLL
    // search settings (SetDllDirectory).
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    auto addDllDirectory = reinterpret_cast<AddDllDirectoryFunction>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "AddDllDirectory")));
    auto removeDllDirectory = reinterpret_cast<RemoveDllDirectoryFunction>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "RemoveDllDirectory")));
    wchar_t runtimeFolder[widePathSize];
    memcpy(runtimeFolder, fullPath, (fullLength + 1) * sizeof(wchar_t));
    DLL_DIRECTORY_COOKIE cookie = nullptr;
    if (addDllDirectory != nullptr && removeDllDirectory != nullptr
        && cutAtLastSeparator(runtimeFolder) && cutAtLastSeparator(runtimeFolder))
        cookie = addDllDirectory(runtimeFolder);

    // Without the folder above (a system without AddDllDirectory), the
    // library's own folder is still searched.
    DWORD flags = cookie != nullptr
        ? LOAD_LIBRARY_SEARCH_DEFAULT_DIRS | LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR
        : LOAD_WITH_ALTERED_SEARCH_PATH;
    HMODULE library = LoadLibraryExW(fullPath, nullptr, flags);
    DWORD code = GetLastError();
    if (cookie != nullptr)
        removeDllDirectory(cookie);
    if (library == nullptr)
        keepLoadError(code);
    SetLastError(code);
    return reinterpret_cast<void*>(library);
}

void* findSymbol(void* library, const char* name)
{
    clearLoadError();
    FARPROC symbol = GetProcAddress(static_cast<HMODULE>(library), name);
    if (symbol == nullptr)
        failLoad(GetLastError());
    return reinterpret_cast<void*>(symbol);
}

int lastErrorCode()
{
    return static_cast<int>(GetLastError());
}

const char* lastLoadErrorText()
{
    const char* kept = threadLoadErrorText(false);
    return kept != nullptr && kept[0] != '\0' ? kept : nullptr;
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

bool libraryPath(char* out, size_t size)
{
    wchar_t path[widePathSize];
    DWORD length = GetModuleFileNameW(libraryModule, path, widePathSize);
    return length > 0 && length < static_cast<DWORD>(widePathSize) && narrow(path, out, size);
}

bool folderExists(const char* path)
{
    wchar_t widePath[widePathSize];
    if (!widen(path, widePath, widePathSize))
        return false;
    DWORD attributes = GetFileAttributesW(widePath);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

FILE* openForReading(const char* path)
{
    wchar_t widePath[widePathSize];
    return widen(path, widePath, widePathSize) ? _wfopen(widePath, L"rt") : nullptr;
}

intptr_t openForAppending(const char* path)
{
    wchar_t widePath[widePathSize];
    if (!widen(path, widePath, widePathSize))
        return -1;
    // Append-only access: every write lands at the end, also when another
    // process appends to the same file.
    HANDLE file = CreateFileW(widePath, FILE_APPEND_DATA,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
        FILE_ATTRIBUTE_NORMAL, nullptr);
    return file == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<intptr_t>(file);
}

void appendToFile(intptr_t file, const char* bytes, size_t length)
{
    DWORD written = 0;
    WriteFile(reinterpret_cast<HANDLE>(file), bytes, static_cast<DWORD>(length), &written, nullptr);
}

void closeFile(intptr_t file)
{
    CloseHandle(reinterpret_cast<HANDLE>(file));
}

bool currentLocalTime(struct tm* out)
{
    // The system's clock and time zone: the C runtime's localtime takes a
    // lock that a killed thread may hold.
    SYSTEMTIME now;
    GetLocalTime(&now);
    memset(out, 0, sizeof *out);
    out->tm_year = now.wYear - 1900;
    out->tm_mon = now.wMonth - 1;
    out->tm_mday = now.wDay;
    out->tm_wday = now.wDayOfWeek;
    out->tm_hour = now.wHour;
    out->tm_min = now.wMinute;
    out->tm_sec = now.wSecond;
    return true;
}

void pauseMilliseconds(unsigned milliseconds)
{
    Sleep(milliseconds);
}
