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

// A regular file, a folder, or anything else (a FIFO, a socket, a device),
// whose bytes can't be read as a file's: reading may wait forever.
enum class FileKind { regular, folder, other };

struct FileStatus {
    FileKind kind;
    uint64_t size;
    // The times of the last write and of the last change of the file or of
    // its place (its status on POSIX, its creation on Windows), in the
    // system's own units and finest steps (see fileTimeNow).
    int64_t modified;
    int64_t changed;
    // Tells the file apart from one that replaced it under the same name
    // (its device and inode, its volume and file index).
    uint64_t identity;
};

// False when nothing is at `path` (or it can't be seen), with
// lastErrorCode() telling why. Links are followed.
bool fileStatus(const char* path, FileStatus* out);

// The time now in the units of FileStatus's times, and how many of them
// make a second.
int64_t fileTimeNow();
extern const int64_t fileTimeUnitsPerSecond;

// Calls `visit` with the name of each entry of the folder (not "." or
// ".."), in no particular order; false, with lastErrorCode(), when the
// folder can't be read. A visit that returns false ends the listing.
bool listFolder(const char* path, bool (*visit)(const char* name, void* context), void* context);

// Opens a file to read its bytes, shared so that others may write, rename
// or delete it meanwhile; -1, with lastErrorCode(), when it can't be opened.
// Closed with closeFile. Only a regular file opens: anything else fails at once rather than make
// the reader wait for a writer.
intptr_t openForReadingBytes(const char* path);
// Reads up to `size` bytes: how many were read, 0 at the end, -1 on failure.
long readBytes(intptr_t file, void* buffer, size_t size);
// Reads exactly `size` bytes from `offset` on; false when there are fewer.
bool readBytesAt(intptr_t file, uint64_t offset, void* buffer, size_t size);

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

// The system's folder for temporary files, without a separator at the end;
// false when it can't be had or doesn't fit.
bool temporaryFolder(char* out, size_t size);

// The id of this process, and whether a process of that id runs.
unsigned long currentProcessId();
bool processRunning(unsigned long processId);
// When the process of that id started, in units of the system's own: with
// the id, it names one process through the machine's uptime, though ids
// are used again. False when no such process runs or its start can't be
// seen.
bool processStartTime(unsigned long processId, uint64_t* start);
