// What the files of this folder share.
#pragma once

#include <windows.h>

// This library's module, from DllMain.
extern HMODULE libraryModule;
