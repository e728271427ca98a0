// What the files of this folder share.
#pragma once

#include <windows.h>

// This library's module, from DllMain.
extern HMODULE libraryModule;

// The longest path the library handles, in UTF-16 units.
constexpr int widePathSize = 1024;

// Paths arrive as UTF-8 and go to the system's wide-character calls, so that
// no character outside the ANSI code page is lost: UTF-8 to UTF-16 and back,
// NUL-terminated; false when the text doesn't fit.
bool widen(const char* text, wchar_t* out, int size);
bool narrow(const wchar_t* text, char* out, size_t size);
