// The library's exports, found by name in the loaded library as the
// terminal finds them.
#pragma once

#include "korvane.h"

#include <string>

struct Exports {
    void* handle = nullptr;
#define KORVANE_EXPORT_POINTER(result, name, parameters)                                           \
    result(KORVANE_STDCALL* name) parameters = nullptr;
    KORVANE_EXPORTS(KORVANE_EXPORT_POINTER)
#undef KORVANE_EXPORT_POINTER
};

// Loads the library at `path` and resolves every export; false with `error`
// set when the library can't be loaded or lacks one.
bool loadExports(const std::string& path, Exports& exports, std::string& error);

// The library's reason why the calling thread's latest call failed, or "" when it
// went well.
std::string lastErrorText(const Exports& exports);
