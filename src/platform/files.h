// Files and folders beyond the log and the properties: what the expert class
// path needs to see its entries change and to keep copies of them. The same
// few primitives on every system; paths are UTF-8 texts in the system's own
// form (see nativePath).
#pragma once

#include <stddef.h>
#include <stdint.h>

// The system's separator of folders in a path, and of entries in a class
// path (as java -cp takes them).
extern const char folderSeparator;
extern const char classPathSeparator;

struct FileStatus {
    bool isFolder;
    uint64_t size;
    // The time of the last write, in the system's own units and finest steps.
    int64_t modified;
};

// False when nothing is at `path` (or it can't be seen), with
// lastErrorCode() telling why.
bool fileStatus(const char* path, FileStatus* out);

// Calls `visit` with the name of each entry of the folder (not "." or
// ".."), in no particular order; false, with lastErrorCode(), when the
// folder can't be read. A visit that returns false ends the listing.
bool listFolder(const char* path, bool (*visit)(const char* name, void* context), void* context);

// Opens a file to read its bytes, shared so that others may write, rename
// or delete it meanwhile; -1, with lastErrorCode(), when it can't be opened.
// Closed with closeFile.
intptr_t openForReadingBytes(const char* path);
// Reads up to `size` bytes: how many were read, 0 at the end, -1 on failure.
long readBytes(intptr_t file, void* buffer, size_t size);

// Copies a file's bytes, and nothing else of it (no attributes), into a new
// or truncated file; the source is shared as openForReadingBytes shares it.
// False, with lastErrorCode(), when that fails.
bool copyFile(const char* from, const char* to);

// The full path of `path` (relative to the current folder) in `out`; false
// when it can't be had or doesn't fit.
bool fullPath(const char* path, char* out, size_t size);

// Makes one folder; true also when it is there already.
bool makeFolder(const char* path);
bool removeFile(const char* path);
// Removes an empty folder.
bool removeFolder(const char* path);

// The id of this process, and whether a process of that id runs.
unsigned long currentProcessId();
bool processRunning(unsigned long processId);
