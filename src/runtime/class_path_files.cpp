#include "class_path_files.h"

#include "files.h"
#include "log.h"
#include "platform.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

constexpr size_t pathSize = classPathPathSize;
// Class folders nested deeper than this (a link that loops) are refused.
constexpr int maxFolderDepth = 24;
// A file written this close to now may be written again with the same size
// and times: file systems keep times in steps, up to two seconds (FAT's).
constexpr int64_t timeStepSeconds = 2;

// --- Paths ---

bool joinPath(char* out, const char* folder, const char* name)
{
    int length = snprintf(out, pathSize, "%s%c%s", folder, folderSeparator, name);
    return length > 0 && static_cast<size_t>(length) < pathSize;
}

const char* lastPart(const char* path)
{
    const char* part = path;
    for (const char* at = path; *at != '\0'; ++at)
        if (*at == '/' || *at == folderSeparator)
            part = at + 1;
    return part;
}

OwnFiles ownFilesNow(const char* logFile, const char* copiesRoot)
{
    OwnFiles own = {};
    FileStatus status;
    if (logFile != nullptr && fileStatus(logFile, &status)) {
        own.hasLog = true;
        own.log = status.identity;
    }
    if (copiesRoot != nullptr && fileStatus(copiesRoot, &status)) {
        own.hasCopies = true;
        own.copies = status.identity;
    }
    return own;
}

static bool isOwn(const OwnFiles& own, const FileStatus& status)
{
    return (own.hasLog && status.kind == FileKind::regular && status.identity == own.log)
        || (own.hasCopies && status.kind == FileKind::folder && status.identity == own.copies);
}

// --- Walks through folders ---

// What a walk does with each file under a folder; `relative` is its path
// from the folder where the walk began.
struct Walk {
    bool (*onFile)(Walk* walk, const char* path, const char* relative, const FileStatus& status);
    bool (*onFolder)(Walk* walk, const char* path, const char* relative);
    const OwnFiles* own;
    bool reportSkipped; // a record for each thing that is neither a file nor a folder
    EntryLook* look;
    bool withBytes;
    const char* target; // the copy's folder
    // The first failure: where, and why.
    char failedPath[pathSize];
    int errorCode;
    bool tooDeep; // folders nested deeper than maxFolderDepth
};

static void noteFailure(Walk* walk, const char* path, int errorCode)
{
    if (walk->failedPath[0] != '\0')
        return;
    snprintf(walk->failedPath, sizeof walk->failedPath, "%s", path);
    walk->errorCode = errorCode;
}

struct WalkStep {
    Walk* walk;
    const char* path;
    const char* relative;
    int depth;
    bool failed;
};

static bool walkFolder(Walk* walk, const char* path, const char* relative, int depth);

// What a walk does with one thing that it found; false when that failed.
static bool walkFound(WalkStep* step, const char* path, const char* relative, const char* name,
    const FileStatus& status)
{
    Walk* walk = step->walk;
    // The library's own copies are no part of an entry, nor is its log.
    if ((status.kind == FileKind::folder && strcmp(name, copiesFolderName) == 0)
        || isOwn(*walk->own, status))
        return true;
    if (status.kind == FileKind::other) {
        // A FIFO's reader would wait for a writer forever.
        if (walk->reportSkipped)
            logMessage("expertClassPath: skipped %s: neither a file nor a folder", path);
        return true;
    }
    if (status.kind == FileKind::regular)
        return walk->onFile(walk, path, relative, status);
    if (step->depth >= maxFolderDepth) {
        noteFailure(walk, path, 0);
        walk->tooDeep = true;
        return false;
    }
    return (walk->onFolder == nullptr || walk->onFolder(walk, path, relative))
        && walkFolder(walk, path, relative, step->depth + 1);
}

static bool walkEntry(const char* name, void* context)
{
    WalkStep* step = static_cast<WalkStep*>(context);
    char path[pathSize];
    char relative[pathSize];
    FileStatus status;
    if (!joinPath(path, step->path, name)
        || !(step->relative[0] == '\0' ? snprintf(relative, pathSize, "%s", name) > 0
                                       : joinPath(relative, step->relative, name))) {
        noteFailure(step->walk, step->path, 0);
        step->failed = true;
        return false;
    }
    if (!fileStatus(path, &status))
        return true; // gone since the listing: a build at work, which the look will see
    if (!walkFound(step, path, relative, name, status)) {
        noteFailure(step->walk, path, lastErrorCode());
        step->failed = true;
        return false;
    }
    return true;
}

static bool walkFolder(Walk* walk, const char* path, const char* relative, int depth)
{
    WalkStep step = { walk, path, relative, depth, false };
    if (!listFolder(path, walkEntry, &step)) {
        noteFailure(walk, path, lastErrorCode());
        return false;
    }
    return !step.failed;
}

static void logWalkFailure(const Walk& walk)
{
    if (walk.tooDeep)
        logFailure("expertClassPath: %s: folders nested more than %d deep", walk.failedPath,
            maxFolderDepth);
    else
        logFailure("expertClassPath: %s can't be read: errno=%d", walk.failedPath, walk.errorCode);
}

// --- Looks ---

// FNV-1a, 64 bits.
static uint64_t mix(uint64_t hash, const void* bytes, size_t count)
{
    const unsigned char* at = static_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < count; ++i)
        hash = (hash ^ at[i]) * 1099511628211u;
    return hash;
}

// The same for many bytes, eight at a time.
static uint64_t mixMany(uint64_t hash, const char* bytes, size_t count)
{
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        uint64_t word;
        memcpy(&word, bytes + i, sizeof word);
        hash = (hash ^ word) * 1099511628211u;
        hash ^= hash >> 29;
    }
    return mix(hash, bytes + i, count - i);
}

const uint64_t hashStart = 14695981039346656037u;

// A digest of a file's bytes; false, with lastErrorCode(), when they can't
// be read.
static bool bytesDigest(const char* path, uint64_t* digest)
{
    intptr_t file = openForReadingBytes(path);
    if (file == -1)
        return false;
    uint64_t hash = hashStart;
    char bytes[32 * 1024];
    long got;
    while ((got = readBytes(file, bytes, sizeof bytes)) > 0)
        hash = mixMany(hash, bytes, static_cast<size_t>(got));
    closeFile(file);
    *digest = hash;
    return got == 0;
}

// Adds a file to the look: the files of a folder in any order, so their
// digests are added. A file whose bytes can't be read (gone since the
// listing) is left out, which changes the look.
static bool addToLook(Walk* walk, const char* path, const char* relative, const FileStatus& status)
{
    EntryLook* look = walk->look;
    uint64_t hash = mix(hashStart, relative, strlen(relative));
    hash = mix(hash, &status.size, sizeof status.size);
    hash = mix(hash, &status.modified, sizeof status.modified);
    hash = mix(hash, &status.changed, sizeof status.changed);
    hash = mix(hash, &status.identity, sizeof status.identity);
    int64_t step = timeStepSeconds * fileTimeUnitsPerSecond;
    int64_t now = fileTimeNow();
    if (now - status.modified < step || now - status.changed < step)
        look->recent = true;
    uint64_t bytes = 0;
    if (walk->withBytes && !bytesDigest(path, &bytes))
        return true;
    look->times += hash;
    look->bytes += mix(bytes, relative, strlen(relative));
    ++look->files;
    return true;
}

bool lookAtEntry(
    const char* entry, const OwnFiles& own, bool withBytes, bool report, EntryLook* look)
{
    *look = {};
    FileStatus status;
    if (!fileStatus(entry, &status)) {
        if (report)
            logFailure("expertClassPath: %s not found: errno=%d", entry, lastErrorCode());
        return false;
    }
    Walk walk = { addToLook, nullptr, &own, false, look, withBytes, nullptr, "", 0, false };
    look->isFolder = status.kind == FileKind::folder;
    if (status.kind == FileKind::other) {
        if (report)
            logFailure("expertClassPath: %s is neither a jar nor a folder", entry);
        return false;
    }
    if (!look->isFolder) {
        if (addToLook(&walk, entry, "", status) && look->files == 1)
            return true;
        if (report)
            logFailure("expertClassPath: %s can't be read: errno=%d", entry, lastErrorCode());
        return false;
    }
    if (!walkFolder(&walk, entry, "", 0)) {
        if (report)
            logWalkFailure(walk);
        return false;
    }
    look->times = mix(look->times, &look->files, sizeof look->files);
    return true;
}

// --- Copies ---

static bool copyFileInto(Walk* walk, const char* path, const char* relative, const FileStatus&)
{
    char target[pathSize];
    if (!joinPath(target, walk->target, relative) || !copyFile(path, target)) {
        noteFailure(walk, path, lastErrorCode());
        return false;
    }
    return true;
}

static bool makeFolderInto(Walk* walk, const char*, const char* relative)
{
    char target[pathSize];
    if (!joinPath(target, walk->target, relative) || !makeFolder(target)) {
        noteFailure(walk, target, lastErrorCode());
        return false;
    }
    return true;
}

bool copyEntry(const char* entry, const char* target, const OwnFiles& own, char* copy)
{
    FileStatus status;
    if (!fileStatus(entry, &status)) {
        logFailure("expertClassPath: %s not found: errno=%d", entry, lastErrorCode());
        return false;
    }
    if (status.kind != FileKind::folder) {
        if (!joinPath(copy, target, lastPart(entry)) || !copyFile(entry, copy)) {
            logFailure(
                "expertClassPath: can't copy %s to %s: errno=%d", entry, target, lastErrorCode());
            return false;
        }
        return true;
    }
    snprintf(copy, pathSize, "%s", target);
    Walk walk = { copyFileInto, makeFolderInto, &own, true, nullptr, false, target, "", 0, false };
    if (!walkFolder(&walk, entry, "", 0)) {
        logFailure("expertClassPath: can't copy %s to %s: %s, errno=%d", entry, target,
            walk.failedPath, walk.errorCode);
        return false;
    }
    return true;
}

// --- Whole jars ---

static uint32_t littleEndian(const unsigned char* at, int bytes)
{
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = value << 8 | at[i];
    return value;
}

// Where the end record is in `tail`, the file's last bytes: it ends the
// file exactly, with its comment. -1 when there is none.
static long endRecordIn(const unsigned char* tail, size_t length)
{
    const size_t endSize = 22;
    for (size_t at = length >= endSize ? length - endSize + 1 : 0; at-- > 0;)
        if (memcmp(tail + at, "PK\5\6", 4) == 0
            && at + endSize + littleEndian(tail + at + 20, 2) == length)
            return static_cast<long>(at);
    return -1;
}

// The central directory's entries, each a header of its own and a local
// header within the file; `count` of them, filling `size` bytes exactly.
static bool wholeDirectory(
    const unsigned char* directory, uint32_t size, uint32_t count, uint32_t localEnd, intptr_t file)
{
    uint32_t at = 0;
    for (uint32_t entry = 0; entry < count; ++entry) {
        if (at + 46 > size || memcmp(directory + at, "PK\1\2", 4) != 0)
            return false;
        uint32_t local = littleEndian(directory + at + 42, 4);
        unsigned char signature[4];
        if (local + 30 > localEnd
            || (entry == 0
                && (!readBytesAt(file, local, signature, sizeof signature)
                    || memcmp(signature, "PK\3\4", 4) != 0)))
            return false;
        at += 46 + littleEndian(directory + at + 28, 2) + littleEndian(directory + at + 30, 2)
            + littleEndian(directory + at + 32, 2);
    }
    return at == size;
}

static bool wholeZipOpen(intptr_t file, uint64_t size)
{
    const size_t longestTail = 22 + 0xFFFF;
    size_t tailLength = size < longestTail ? static_cast<size_t>(size) : longestTail;
    unsigned char* tail = static_cast<unsigned char*>(malloc(tailLength));
    long end = tail != nullptr && readBytesAt(file, size - tailLength, tail, tailLength)
        ? endRecordIn(tail, tailLength)
        : -1;
    bool whole = false;
    if (end >= 0) {
        uint32_t count = littleEndian(tail + end + 10, 2);
        uint32_t directorySize = littleEndian(tail + end + 12, 4);
        uint32_t directoryAt = littleEndian(tail + end + 16, 4);
        uint64_t endAt = size - tailLength + static_cast<uint64_t>(end);
        if (count == 0xFFFF || directoryAt == 0xFFFFFFFFu)
            whole = true; // ZIP64, for the largest jars: its end record is trusted
        else if (static_cast<uint64_t>(directoryAt) + directorySize <= endAt) {
            unsigned char* directory = static_cast<unsigned char*>(malloc(directorySize + 1));
            whole = directory != nullptr && readBytesAt(file, directoryAt, directory, directorySize)
                && wholeDirectory(directory, directorySize, count, directoryAt, file);
            free(directory);
        }
    }
    free(tail);
    return whole;
}

bool wholeZip(const char* path)
{
    FileStatus status;
    if (!fileStatus(path, &status) || status.size < 22)
        return false;
    intptr_t file = openForReadingBytes(path);
    if (file == -1)
        return false;
    bool whole = wholeZipOpen(file, status.size);
    closeFile(file);
    return whole;
}

// --- Removal ---

static bool removeTreeAt(const char* folder, int depth);

struct Removal {
    const char* folder;
    int depth;
};

static bool removeListed(const char* name, void* context)
{
    const Removal* removal = static_cast<const Removal*>(context);
    char path[pathSize];
    FileStatus status;
    if (joinPath(path, removal->folder, name)) {
        if (fileStatus(path, &status) && status.kind == FileKind::folder)
            removeTreeAt(path, removal->depth + 1);
        else
            removeFile(path);
    }
    return true; // what stays makes the folder's own removal fail
}

static bool removeTreeAt(const char* folder, int depth)
{
    if (depth < maxFolderDepth) {
        Removal removal = { folder, depth };
        listFolder(folder, removeListed, &removal);
    }
    return removeFolder(folder);
}

bool removeTree(const char* folder)
{
    return removeTreeAt(folder, 0);
}

// --- The folders of processes ---

bool processCopiesFolder(const char* root, char* out)
{
    uint64_t start;
    char name[64];
    if (!processStartTime(currentProcessId(), &start))
        return false;
    snprintf(
        name, sizeof name, "%lu-%llu", currentProcessId(), static_cast<unsigned long long>(start));
    return joinPath(out, root, name);
}

// The process that a folder's name gives; false when it names none.
static bool processOfFolder(const char* name, unsigned long* processId, uint64_t* start)
{
    char* end;
    if (name[0] < '0' || name[0] > '9')
        return false;
    *processId = strtoul(name, &end, 10);
    if (*end != '-' || end[1] < '0' || end[1] > '9')
        return false;
    *start = strtoull(end + 1, &end, 10);
    return *end == '\0';
}

static bool removeLeftover(const char* name, void* context)
{
    const char* root = static_cast<const char*>(context);
    unsigned long processId;
    uint64_t start, running;
    char path[pathSize];
    if (!processOfFolder(name, &processId, &start) || !joinPath(path, root, name))
        return true;
    if (processStartTime(processId, &running) ? running == start : processRunning(processId))
        return true; // its process runs, or may: one whose start can't be seen
    if (removeTree(path))
        logMessage("expertClassPath: removed the copies %s that an earlier run left", path);
    else
        logFailure("expertClassPath: can't remove the copies %s that an earlier run left: "
                   "errno=%d",
            path, lastErrorCode());
    return true;
}

void removeLeftovers(const char* root)
{
    listFolder(root, removeLeftover, const_cast<char*>(root));
}
