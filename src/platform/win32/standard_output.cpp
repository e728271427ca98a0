// The process's standard output and error, caught in a temporary file by
// making it the process's standard handles for a while. (A C runtime that
// took its handles at its start keeps writing to those.)
#include "platform.h"

#include <stdlib.h>
#include <windows.h>

static HANDLE caught = INVALID_HANDLE_VALUE;
static HANDLE savedOutput;
static HANDLE savedError;

bool catchStandardOutput()
{
    if (caught != INVALID_HANDLE_VALUE)
        return false;
    wchar_t folder[MAX_PATH + 1];
    wchar_t path[MAX_PATH + 1];
    DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    if (length == 0 || length > MAX_PATH || GetTempFileNameW(folder, L"kvn", 0, path) == 0)
        return false;
    // Gone with its last handle, whatever happens to the process.
    caught = CreateFileW(path, GENERIC_READ | GENERIC_WRITE,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
        FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (caught == INVALID_HANDLE_VALUE) {
        DeleteFileW(path);
        return false;
    }
    savedOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    savedError = GetStdHandle(STD_ERROR_HANDLE);
    SetStdHandle(STD_OUTPUT_HANDLE, caught);
    SetStdHandle(STD_ERROR_HANDLE, caught);
    return true;
}

static char* readCaught(size_t* length)
{
    *length = 0;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(caught, &size) || size.QuadPart <= 0 || size.QuadPart > (1 << 30))
        return nullptr;
    if (SetFilePointer(caught, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER)
        return nullptr;
    size_t wanted = static_cast<size_t>(size.QuadPart);
    char* text = static_cast<char*>(malloc(wanted + 1));
    if (text == nullptr)
        return nullptr;
    while (*length < wanted) {
        DWORD got = 0;
        if (!ReadFile(caught, text + *length, static_cast<DWORD>(wanted - *length), &got, nullptr)
            || got == 0)
            break;
        *length += got;
    }
    text[*length] = '\0';
    return text;
}

char* releaseStandardOutput(size_t* length)
{
    *length = 0;
    if (caught == INVALID_HANDLE_VALUE)
        return nullptr;
    SetStdHandle(STD_OUTPUT_HANDLE, savedOutput);
    SetStdHandle(STD_ERROR_HANDLE, savedError);
    char* text = readCaught(length);
    CloseHandle(caught);
    caught = INVALID_HANDLE_VALUE;
    return text;
}
