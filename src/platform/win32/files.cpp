/*
 * Serves file, folder and process requests through the Win32 wide-character calls, for callers
 * that pass paths and receive names as UTF-8. A path is first widened into a fixed stack buffer,
 * and one that doesn't convert or fit fails the request. Open files travel as intptr_t handles,
 * with -1 for failure, so that copyFile can build on openForReadingBytes and readBytes.
 * listFolder, copyFile and makeFolder keep the last error code across follow-up calls that could
 * replace it.
 */
#include "files.h"
#include "platform.h"
#include "platform_private.h"

#include <string.h>
#include <windows.h>

const char folderSeparator = '\\';
const char classPathSeparator = ';';

bool fileStatus(const char* path, FileStatus* out)
{
    wchar_t widePath[widePathSize];
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!widen(path, widePath, widePathSize)
        || !GetFileAttributesExW(widePath, GetFileExInfoStandard, &data))
        return false;
    out->isFolder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // Widened before the shift, since shifting a 32-bit DWORD by 32 is undefined: high 1 and low 0
    // give 4294967296 bytes.
    out->size = static_cast<uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
    // Left in FILETIME units, 100 ns steps since 1601 in UTC, not Unix time.
    out->modified
        = static_cast<int64_t>(static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32
            | data.ftLastWriteTime.dwLowDateTime);
    return true;
}

bool listFolder(const char* path, bool (*visit)(const char* name, void* context), void* context)
{
    wchar_t pattern[widePathSize];
    // Two characters are held back for the backslash and star appended below; the terminator is
    // already within widen's limit.
    if (!widen(path, pattern, widePathSize - 2))
        return false;
    wcscat(pattern, L"\\*");
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(pattern, &found);
    if (search == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_NOT_FOUND; // an empty drive's root
    bool listed = true;
    do {
        // In a do-while, continue still runs the condition, so the search moves on.
        if (wcscmp(found.cFileName, L".") == 0 || wcscmp(found.cFileName, L"..") == 0)
            continue;
        // A UTF-16 unit takes at most three bytes in UTF-8, so a full cFileName needs at most 3 *
        // 259 + 1 = 778 of these 1040.
        char name[4 * MAX_PATH];
        if (!narrow(found.cFileName, name, sizeof name)) {
            listed = false;
            break;
        }
        if (!visit(name, context))
            break;
    } while (FindNextFileW(search, &found));
    // Read before FindClose, which could replace it.
    DWORD code = GetLastError();
    FindClose(search);
    if (listed && code != ERROR_NO_MORE_FILES && code != ERROR_SUCCESS)
        listed = false;
    SetLastError(code);
    return listed;
}

intptr_t openForReadingBytes(const char* path)
{
    wchar_t widePath[widePathSize];
    if (!widen(path, widePath, widePathSize))
        return -1;
    // Shared for everything: the author's build must never find it locked.
    HANDLE file = CreateFileW(widePath, GENERIC_READ,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    return file == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<intptr_t>(file);
}

// Returns the count read, which may be less than size, 0 at the end of the file and -1 on failure.
long readBytes(intptr_t file, void* buffer, size_t size)
{
    DWORD got = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(file), buffer, static_cast<DWORD>(size), &got, nullptr))
        return -1;
    return static_cast<long>(got);
}

// Not CopyFileW: it takes the source's attributes along (a read-only jar
// would give a copy that can't be removed) and shares the source less.
bool copyFile(const char* from, const char* to)
{
    wchar_t wideTo[widePathSize];
    if (!widen(to, wideTo, widePathSize))
        return false;
    // Opened before the target: CREATE_ALWAYS empties an existing file, which a missing source
    // must not cause.
    intptr_t source = openForReadingBytes(from);
    if (source == -1)
        return false;
    HANDLE target = CreateFileW(
        wideTo, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (target == INVALID_HANDLE_VALUE) {
        DWORD code = GetLastError();
        closeFile(source);
        SetLastError(code);
        return false;
    }
    char buffer[32 * 1024];
    bool copied = true;
    for (;;) {
        long got = readBytes(source, buffer, sizeof buffer);
        DWORD written = 0;
        // A file of 70000 bytes comes as 32768, 32768 and 4464, then 0 ends the loop as a success;
        // -1 ends it as a failure.
        if (got <= 0) {
            copied = got == 0;
            break;
        }
        if (!WriteFile(target, buffer, static_cast<DWORD>(got), &written, nullptr)
            || written != static_cast<DWORD>(got)) {
            copied = false;
            break;
        }
    }
    DWORD code = GetLastError();
    closeFile(source);
    // A failed close counts as a failed copy, and its own error code then stands instead of the
    // loop's.
    if (!CloseHandle(target))
        copied = false;
    else
        SetLastError(code);
    return copied;
}

bool fullPath(const char* path, char* out, size_t size)
{
    wchar_t widePath[widePathSize];
    wchar_t full[widePathSize];
    if (!widen(path, widePath, widePathSize))
        return false;
    DWORD length = GetFullPathNameW(widePath, widePathSize, full, nullptr);
    // When the buffer is too small, the call returns the size it needs, so a length at or above
    // the limit means that full wasn't filled.
    return length > 0 && length < static_cast<DWORD>(widePathSize) && narrow(full, out, size);
}

bool makeFolder(const char* path)
{
    wchar_t widePath[widePathSize];
    if (!widen(path, widePath, widePathSize))
        return false;
    if (CreateDirectoryW(widePath, nullptr))
        return true;
    DWORD code = GetLastError();
    DWORD attributes = GetFileAttributesW(widePath);
    // A folder that already exists is a success; a file of that name is not.
    if (code == ERROR_ALREADY_EXISTS && attributes != INVALID_FILE_ATTRIBUTES
        && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return true;
    SetLastError(code);
    return false;
}

bool removeFile(const char* path)
{
    wchar_t widePath[widePathSize];
    return widen(path, widePath, widePathSize) && DeleteFileW(widePath);
}

bool removeFolder(const char* path)
{
    wchar_t widePath[widePathSize];
    return widen(path, widePath, widePathSize) && RemoveDirectoryW(widePath);
}

unsigned long currentProcessId()
{
    return GetCurrentProcessId();
}

bool processRunning(unsigned long processId)
{
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, processId);
    if (process == nullptr)
        // A process that this user may not open is running all the same.
        return GetLastError() == ERROR_ACCESS_DENIED;
    // A process handle is signalled once its process ends, so a wait of zero that times out means
    // it still runs. An ended process can still be opened while others hold handles to it.
    bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}
