// The file work of the expert class path: how an entry looks now, its
// copies, whether a jar is whole, the removal of copies, and the folders of
// copies that belong to processes. No Java here; the generations
// (expert_classes.cpp) decide what to do with it.
#pragma once

#include <stddef.h>
#include <stdint.h>

constexpr size_t classPathPathSize = 1024;

// The folder of the generations' copies, beside the log or in the system's
// temporary folder.
inline constexpr char copiesFolderName[] = "korvane-classes";

// What the library writes itself, which is never part of an entry's
// contents, also when an entry holds the log's folder: the log file and the
// folder of the copies (see ownFilesNow).
struct OwnFiles {
    bool hasLog;
    uint64_t log;
    bool hasCopies;
    uint64_t copies;
};

// The identities of the log file and of `copiesRoot`, as they are now.
OwnFiles ownFilesNow(const char* logFile, const char* copiesRoot);

// How an entry looked: its files' names, sizes, times and identities, and
// their bytes only when the times can't tell a change (`recent`).
struct EntryLook {
    uint64_t times;
    uint64_t bytes; // when withBytes was asked
    uint64_t files;
    bool recent; // a file written within the file system's step of time of now
    bool isFolder;
};

// Looks at an entry, a jar or a class folder, skipping what isn't a file or
// a folder; with its files' bytes when `withBytes`. False (logged when
// `report`) when it can't be seen. Holds no lock: callers may look at once.
bool lookAtEntry(
    const char* entry, const OwnFiles& own, bool withBytes, bool report, EntryLook* look);

// Copies an entry into `target`, a folder made for it: a folder's files
// under it (with a record for each thing skipped that isn't a file or a
// folder), a jar as its one file. The copy's path (what the loader reads)
// goes to `copy`. False (logged) on failure.
bool copyEntry(const char* entry, const char* target, const OwnFiles& own, char* copy);

// Whether the file opens as a whole zip archive: its end record at its end,
// its central directory whole and where the end says, its entries' local
// headers within the file. A jar still being written has no end yet.
bool wholeZip(const char* path);

// Removes a folder and everything under it; false, with lastErrorCode(),
// when something stays.
bool removeTree(const char* folder);

// This process's folder for its copies under `root`, "<id>-<start>": no
// other process that runs can have the same name. False when the process's
// start can't be seen.
bool processCopiesFolder(const char* root, char* out);

// Removes the folders of processes that no longer run (their id is unused,
// or used by a process that started at another time) under `root`, with a
// record each; leaves those of processes that run, and whatever else.
void removeLeftovers(const char* root);

// `folder` + separator + `name` into `out` (classPathPathSize); false when
// it doesn't fit.
bool joinPath(char* out, const char* folder, const char* name);

// The last part of a path.
const char* lastPart(const char* path);
