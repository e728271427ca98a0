// What the two files of this folder share.
#pragma once

#include <stddef.h>
#include <windows.h>

constexpr size_t loadErrorTextSize = 512;

// The calling thread's buffer for its last load error text, in its record
// (made when `create`); null when there is none.
char* threadLoadErrorText(bool create);

// This library's module, from DllMain.
extern HMODULE libraryModule;
