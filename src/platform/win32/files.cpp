#include "files.h"
#include "platform.h"
#include "platform_private.h"

#include <string.h>
#include <windows.h>

const char folderSeparator = '\\';
const char classPathSeparator = ';';

const int64_t fileTimeUnitsPerSecond = 10000000; // of a FILETIME's 100 ns

static uint64_t joined(DWORD high, DWORD low)
{
    return static_cast<uint64_t>(high) << 32 | low;
}

static int64_t fileTime(const FILETIME& time)
{
    return static_cast<int64_t>(joined(time.dwHighDateTime, time.dwLowDateTime));
}

bool fileStatus(const char* path, FileStatus* out)
{
    wchar_t widePath[widePathSize];
    if (!widen(path, widePath, widePathSize))
        return false;
    // No access asked and everything shared: the author's build can go on
    // writing, renaming or deleting. Backup semantics open folders too.
    HANDLE file = CreateFileW(widePath, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION data;
    bool seen = GetFileInformationByHandle(file, &data);
    DWORD type = GetFileType(file);
    DWORD code = GetLastError();
    CloseHandle(file);
    SetLastError(code);
    if (!seen)
        return false;
    out->kind = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileKind::folder
        : type == FILE_TYPE_DISK && (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) == 0
        ? FileKind::regular
        : FileKind::other;
    out->size = joined(data.nFileSizeHigh, data.nFileSizeLow);
    out->modified = fileTime(data.ftLastWriteTime);
    out->changed = fileTime(data.ftCreationTime);
    out->identity = joined(data.nFileIndexHigh, data.nFileIndexLow) * 1099511628211u
        ^ data.dwVolumeSerialNumber;
    return true;
}

int64_t fileTimeNow()
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return fileTime(now);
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
    if (file == INVALID_HANDLE_VALUE)
        return -1;
    if (GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        SetLastError(ERROR_BAD_FILE_TYPE);
        return -1;
    }
    return reinterpret_cast<intptr_t>(file);
}

// Returns the count read, which may be less than size, 0 at the end of the file and -1 on failure.
long readBytes(intptr_t file, void* buffer, size_t size)
{
    DWORD got = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(file), buffer, static_cast<DWORD>(size), &got, nullptr))
        return -1;
    return static_cast<long>(got);
}

bool readBytesAt(intptr_t file, uint64_t offset, void* buffer, size_t size)
{
    char* at = static_cast<char*>(buffer);
    while (size > 0) {
        OVERLAPPED place = {};
        place.Offset = static_cast<DWORD>(offset);
        place.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD got = 0;
        if (!ReadFile(reinterpret_cast<HANDLE>(file), at, static_cast<DWORD>(size), &got, &place)
            || got == 0)
            return false;
        at += got;
        offset += got;
        size -= got;
    }
    return true;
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

bool temporaryFolder(char* out, size_t size)
{
    wchar_t folder[MAX_PATH + 1];
    DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    if (length == 0 || length > MAX_PATH)
        return false;
    while (length > 3 && folder[length - 1] == L'\\')
        folder[--length] = L'\0';
    return narrow(folder, out, size);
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

bool processStartTime(unsigned long processId, uint64_t* start)
{
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, processId);
    if (process == nullptr)
        return false;
    FILETIME created, exited, kernel, user;
    bool seen = WaitForSingleObject(process, 0) == WAIT_TIMEOUT
        && GetProcessTimes(process, &created, &exited, &kernel, &user);
    CloseHandle(process);
    if (seen)
        *start = static_cast<uint64_t>(fileTime(created));
    return seen;
}
