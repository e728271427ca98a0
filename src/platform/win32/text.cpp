#include "platform.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

// `length` bytes of `codePage` as a new heap UTF-16 text, NUL-terminated;
// null when they aren't text of that code page or memory runs out.
static wchar_t* toWide(UINT codePage, DWORD flags, const char* text, size_t length, int* wideLength)
{
    if (length > INT_MAX / 2)
        return nullptr;
    int size = length == 0
        ? 0
        : MultiByteToWideChar(codePage, flags, text, static_cast<int>(length), nullptr, 0);
    if (size == 0 && length != 0)
        return nullptr;
    wchar_t* wide = static_cast<wchar_t*>(malloc((size + 1) * sizeof(wchar_t)));
    if (wide == nullptr)
        return nullptr;
    if (length != 0)
        MultiByteToWideChar(codePage, flags, text, static_cast<int>(length), wide, size);
    wide[size] = L'\0';
    *wideLength = size;
    return wide;
}

// A UTF-16 text as a new heap text of `codePage`, NUL-terminated; null when
// memory runs out, or (*representable false) when a character has no form
// there: with `exact`, every character must be written as it is, with no best
// fit and no default character.
static char* fromWide(UINT codePage, const wchar_t* wide, int wideLength, bool exact,
    size_t* length, bool* representable)
{
    BOOL usedDefault = FALSE;
    DWORD flags = exact ? WC_NO_BEST_FIT_CHARS : 0;
    BOOL* defaultUsed = exact ? &usedDefault : nullptr;
    int size = wideLength == 0
        ? 0
        : WideCharToMultiByte(codePage, flags, wide, wideLength, nullptr, 0, nullptr, defaultUsed);
    if ((size == 0 && wideLength != 0) || usedDefault) {
        *representable = false;
        return nullptr;
    }
    char* text = static_cast<char*>(malloc(size + 1));
    if (text == nullptr)
        return nullptr;
    if (wideLength != 0)
        WideCharToMultiByte(codePage, flags, wide, wideLength, text, size, nullptr, nullptr);
    text[size] = '\0';
    *length = size;
    return text;
}

char* systemTextToUtf8(const char* text, size_t length, size_t* utf8Length)
{
    int wideLength = 0;
    wchar_t* wide = toWide(CP_ACP, 0, text, length, &wideLength);
    if (wide == nullptr)
        return nullptr;
    bool representable = true;
    char* utf8 = fromWide(CP_UTF8, wide, wideLength, false, utf8Length, &representable);
    free(wide);
    return utf8;
}

// The JVM takes its option texts in the ANSI code page, as the system's
// other 8-bit calls do.
char* toJvmOptionEncoding(const char* utf8, bool* representable)
{
    *representable = true;
    UINT codePage = GetACP();
    if (codePage == CP_UTF8)
        return strdup(utf8);
    int wideLength = 0;
    wchar_t* wide = toWide(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, strlen(utf8), &wideLength);
    if (wide == nullptr)
        return nullptr;
    size_t length = 0;
    char* text = fromWide(codePage, wide, wideLength, true, &length, representable);
    free(wide);
    return text;
}
