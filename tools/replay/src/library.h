// The library's exports, found by name in the loaded library as the
// terminal finds them.
#pragma once

#include <string>

struct Exports {
    void* handle = nullptr;
    int (*newInstance)(const char*) = nullptr;
    void (*destroy)(int) = nullptr;
    void (*initObject)(int) = nullptr;
    void (*deinitObject)(int) = nullptr;
    int (*processTick)(int, double, double) = nullptr;
    void (*addNewBar)(int, double, double, double, double) = nullptr;
    void (*setIntProperty)(int, const char*, int) = nullptr;
    int (*getIntProperty)(int, const char*) = nullptr;
    void (*setDoubleProperty)(int, const char*, double) = nullptr;
    double (*getDoubleProperty)(int, const char*) = nullptr;
    void (*setStringProperty)(int, const char*, const char*) = nullptr;
    char* (*getStringProperty)(int, const char*) = nullptr;
    void (*setBoolProperty)(int, const char*, int) = nullptr;
    int (*getBoolProperty)(int, const char*) = nullptr;
    const char* (*getLastErrorText)() = nullptr;
};

// Loads the library at `path` and resolves every export; false with `error`
// set when the library can't be loaded or lacks one.
bool loadExports(const std::string& path, Exports& exports, std::string& error);

// The library's reason why the calling thread's latest call failed, or "" when it
// went well.
std::string lastErrorText(const Exports& exports);
