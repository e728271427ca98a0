#include "expert_classes.h"

#include "files.h"
#include "jni_support.h"
#include "jvm.h"
#include "log.h"
#include "platform.h"
#include "properties.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// The entries and the generations are under classPathLock: newInstance and
// destroy of any thread meet here one at a time.

constexpr int maxEntries = 32;
constexpr size_t pathSize = 1024;
// Class folders nested deeper than this (a link that loops) are refused.
constexpr int maxFolderDepth = 24;
// An entry that changes while it is copied (a build writing it) is copied
// again after a pause, this many times in all.
constexpr int copyAttempts = 3;
constexpr unsigned copyRetryPause = 200;

static const char copiesFolderName[] = "korvane-classes";
static const char loaderClassName[] = "korvane/internal/ExpertClassLoader";

// Made at the library's load.
static Lock* classPathLock;

struct ExpertGeneration {
    int number;
    int objects;
    jobject loader; // a global reference
    char folder[pathSize]; // its copies
    uint64_t digests[maxEntries]; // of the entries it was copied from
};

// The generation that new objects come from. Older ones are held by the
// slots of their objects alone, and closed with the last of them.
static ExpertGeneration* newest;
static bool leftoversRemoved;

static jclass loaderClass; // a global reference
static jmethodID openLoader;
static jmethodID expertClassOf;
static jmethodID closeLoader;

// The entries of the key, in the system's form.
static int entryCount;
static char entries[maxEntries][pathSize];

bool startExpertClasses()
{
    classPathLock = newLock();
    return classPathLock != nullptr;
}

void stopExpertClasses()
{
    freeLock(classPathLock);
    classPathLock = nullptr;
}

// The key's value as written, null without the key. The file was read
// before the JVM came up, and isn't read again.
static const char* classPathValue()
{
    const JvmConfiguration* configuration = jvmConfiguration();
    return configuration != nullptr ? configuration->expertClassPath : nullptr;
}

bool expertClassPathSet()
{
    return classPathValue() != nullptr;
}

static bool splitEntries()
{
    entryCount = 0;
    for (const char* start = classPathValue(); *start != '\0';) {
        const char* end = strchr(start, classPathSeparator);
        size_t length = end != nullptr ? static_cast<size_t>(end - start) : strlen(start);
        if (length > 0) {
            if (entryCount == maxEntries) {
                logFailure("expertClassPath: more than %d entries", maxEntries);
                return false;
            }
            char written[pathSize];
            if (length >= sizeof written) {
                logFailure("expertClassPath: an entry longer than %u bytes",
                    static_cast<unsigned>(pathSize - 1));
                return false;
            }
            memcpy(written, start, length);
            written[length] = '\0';
            nativePath(written, entries[entryCount], pathSize); // as long as it was
            ++entryCount;
        }
        start += length + (end != nullptr ? 1 : 0);
    }
    if (entryCount == 0)
        logFailure("expertClassPath: no entries in \"%s\"", classPathValue());
    return entryCount > 0;
}

// --- Paths and walks through folders ---

// `folder` + separator + `name` into `out`; false when it doesn't fit.
static bool joinPath(char* out, const char* folder, const char* name)
{
    int length = snprintf(out, pathSize, "%s%c%s", folder, folderSeparator, name);
    return length > 0 && static_cast<size_t>(length) < pathSize;
}

// The last part of a path.
static const char* lastPart(const char* path)
{
    const char* part = path;
    for (const char* at = path; *at != '\0'; ++at)
        if (*at == '/' || *at == folderSeparator)
            part = at + 1;
    return part;
}

// How the records name an entry: by its last part ("strategies.jar").
static const char* entryName(const char* entry)
{
    static char name[pathSize]; // under the lock
    snprintf(name, sizeof name, "%s", entry);
    size_t length = strlen(name);
    while (length > 1 && (name[length - 1] == '/' || name[length - 1] == folderSeparator))
        name[--length] = '\0';
    return lastPart(name);
}

// What a walk does with each file under a folder; `relative` is its path
// from the folder where the walk began.
struct Walk {
    bool (*onFile)(Walk* walk, const char* path, const char* relative, const FileStatus& status);
    bool (*onFolder)(Walk* walk, const char* path, const char* relative);
    uint64_t digest;
    uint64_t files;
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
    if (!fileStatus(path, &status)) {
        // Gone since the listing: a build at work, which the digest will see.
        return true;
    }
    // The library's own copies are no part of an entry, also when an entry
    // holds the log's folder.
    if (status.isFolder && strcmp(name, copiesFolderName) == 0)
        return true;
    bool done;
    if (!status.isFolder)
        done = step->walk->onFile(step->walk, path, relative, status);
    else if (step->depth >= maxFolderDepth) {
        noteFailure(step->walk, path, 0);
        step->walk->tooDeep = true;
        done = false;
    } else
        done = (step->walk->onFolder == nullptr || step->walk->onFolder(step->walk, path, relative))
            && walkFolder(step->walk, path, relative, step->depth + 1);
    if (!done) {
        noteFailure(step->walk, path, lastErrorCode());
        step->failed = true;
    }
    return done;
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

// A file's name, size, time and bytes. The bytes count too: a file system
// keeps times in steps of up to a few milliseconds (seconds on some), within
// which a build may write a file again at the same size. False, with
// lastErrorCode(), when the file can't be read.
static bool fileDigest(
    const char* path, const char* relative, const FileStatus& status, uint64_t* digest)
{
    uint64_t hash = 14695981039346656037u;
    hash = mix(hash, relative, strlen(relative));
    hash = mix(hash, &status.size, sizeof status.size);
    hash = mix(hash, &status.modified, sizeof status.modified);
    intptr_t file = openForReadingBytes(path);
    if (file == -1)
        return false;
    char bytes[32 * 1024];
    long got;
    while ((got = readBytes(file, bytes, sizeof bytes)) > 0)
        hash = mixMany(hash, bytes, static_cast<size_t>(got));
    closeFile(file);
    if (got < 0)
        return false;
    *digest = hash;
    return true;
}

// The files of a folder in any order: their digests are added. A file
// that went since the listing is left out, which changes the digest.
static bool addFileDigest(
    Walk* walk, const char* path, const char* relative, const FileStatus& status)
{
    uint64_t digest;
    if (fileDigest(path, relative, status, &digest)) {
        walk->digest += digest;
        ++walk->files;
    }
    return true;
}

// A digest of an entry as it is now: a jar's size and time, a folder's
// files with theirs. False (logged) when the entry can't be seen.
static bool entryDigest(const char* entry, uint64_t* digest)
{
    FileStatus status;
    if (!fileStatus(entry, &status)) {
        logFailure("expertClassPath: %s not found: errno=%d", entry, lastErrorCode());
        return false;
    }
    if (!status.isFolder) {
        if (fileDigest(entry, "", status, digest))
            return true;
        logFailure("expertClassPath: %s can't be read: errno=%d", entry, lastErrorCode());
        return false;
    }
    Walk walk = { addFileDigest, nullptr, 0, 0, nullptr, "", 0, false };
    if (!walkFolder(&walk, entry, "", 0)) {
        if (walk.tooDeep)
            logFailure("expertClassPath: %s: folders nested more than %d deep", walk.failedPath,
                maxFolderDepth);
        else
            logFailure(
                "expertClassPath: %s can't be read: errno=%d", walk.failedPath, walk.errorCode);
        return false;
    }
    *digest = mix(walk.digest, &walk.files, sizeof walk.files);
    return true;
}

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

// Copies an entry into `target`, a folder made for it: a folder's files
// under it, a jar as its one file. The copy's path (what the loader reads)
// goes to `copy`. False (logged) on failure.
static bool copyEntry(const char* entry, const char* target, char* copy)
{
    FileStatus status;
    if (!fileStatus(entry, &status)) {
        logFailure("expertClassPath: %s not found: errno=%d", entry, lastErrorCode());
        return false;
    }
    if (!status.isFolder) {
        if (!joinPath(copy, target, lastPart(entry)) || !copyFile(entry, copy)) {
            logFailure(
                "expertClassPath: can't copy %s to %s: errno=%d", entry, target, lastErrorCode());
            return false;
        }
        return true;
    }
    snprintf(copy, pathSize, "%s", target);
    Walk walk = { copyFileInto, makeFolderInto, 0, 0, target, "", 0, false };
    if (!walkFolder(&walk, entry, "", 0)) {
        logFailure("expertClassPath: can't copy %s to %s: %s, errno=%d", entry, target,
            walk.failedPath, walk.errorCode);
        return false;
    }
    return true;
}

// Removes a folder and everything under it; false, with lastErrorCode(),
// when something stays.
static bool removeTree(const char* folder, int depth = 0);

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
        if (fileStatus(path, &status) && status.isFolder)
            removeTree(path, removal->depth + 1);
        else
            removeFile(path);
    }
    return true; // what stays makes the folder's own removal fail
}

static bool removeTree(const char* folder, int depth)
{
    if (depth < maxFolderDepth) {
        Removal removal = { folder, depth };
        listFolder(folder, removeListed, &removal);
    }
    return removeFolder(folder);
}

// --- Generations ---

static bool copiesRoot(char* out)
{
    // In full: a JVM that the library joined may have another working folder.
    char folder[pathSize];
    char full[pathSize];
    if (!logFolder(folder, sizeof folder) || !fullPath(folder, full, sizeof full)
        || !joinPath(out, full, copiesFolderName)) {
        logFailure("expertClassPath: no folder for the copies beside the log");
        return false;
    }
    return true;
}

// Each generation's folder holds an empty file "process-<id>" that names
// the process that made it, so that a later process tells copies that an
// earlier one left from those of one that runs.
static const char processMark[] = "process-";

static bool markCopies(const char* folder)
{
    char name[32];
    char path[pathSize];
    snprintf(name, sizeof name, "%s%lu", processMark, currentProcessId());
    intptr_t mark = joinPath(path, folder, name) ? openForAppending(path) : -1;
    if (mark == -1)
        return false;
    closeFile(mark);
    return true;
}

static bool readMark(const char* name, void* context)
{
    size_t prefixLength = sizeof processMark - 1;
    if (strncmp(name, processMark, prefixLength) != 0 || name[prefixLength] < '0'
        || name[prefixLength] > '9')
        return true;
    char* end;
    unsigned long id = strtoul(name + prefixLength, &end, 10);
    if (*end != '\0')
        return true;
    *static_cast<unsigned long*>(context) = id;
    return false;
}

// The process that made the copies in `folder`; false when it has no mark:
// not copies of the library's, or ones being made right now.
static bool processOfCopies(const char* folder, unsigned long* processId)
{
    const unsigned long none = 0;
    *processId = none;
    listFolder(folder, readMark, processId);
    return *processId != none;
}

static bool removeLeftover(const char* name, void* context)
{
    const char* root = static_cast<const char*>(context);
    unsigned long processId;
    char path[pathSize];
    if (!joinPath(path, root, name) || !processOfCopies(path, &processId))
        return true;
    // A process of this id now is this one, and has made no copies yet.
    if (processId != currentProcessId() && processRunning(processId))
        return true;
    if (removeTree(path))
        logMessage("expertClassPath: removed the copies %s that an earlier run left", path);
    else
        logFailure("expertClassPath: can't remove the copies %s that an earlier run left: "
                   "errno=%d",
            path, lastErrorCode());
    return true;
}

// What earlier runs left, once a process: copies of generations they never
// released because they ended first.
static void removeLeftovers(const char* root)
{
    if (leftoversRemoved)
        return;
    leftoversRemoved = true;
    listFolder(root, removeLeftover, const_cast<char*>(root));
}

// Whether a method was found; when not, the exception is logged.
static bool found(JNIEnv* env, jmethodID method, const char* what)
{
    return !javaExceptionLogged(env, what, false) && method != nullptr;
}

static bool defineLoaderClass(JNIEnv* env)
{
    if (loaderClass != nullptr)
        return true;
    jclass defined = env->DefineClass(loaderClassName, nullptr,
        reinterpret_cast<const jbyte*>(expertClassLoaderClass),
        static_cast<jsize>(expertClassLoaderClassSize));
    if (javaExceptionLogged(
            env, "expertClassPath: can't define korvane/internal/ExpertClassLoader", true))
        return false;
    openLoader = env->GetStaticMethodID(
        defined, "open", "([Ljava/lang/String;I)Lkorvane/internal/ExpertClassLoader;");
    if (found(env, openLoader, "expertClassPath: ExpertClassLoader.open() not found")) {
        expertClassOf
            = env->GetMethodID(defined, "expertClass", "(Ljava/lang/String;)Ljava/lang/Class;");
        if (found(
                env, expertClassOf, "expertClassPath: ExpertClassLoader.expertClass() not found")) {
            closeLoader = env->GetMethodID(defined, "close", "()V");
            if (found(env, closeLoader, "expertClassPath: ExpertClassLoader.close() not found"))
                loaderClass = static_cast<jclass>(env->NewGlobalRef(defined));
        }
    }
    env->DeleteLocalRef(defined);
    if (loaderClass == nullptr)
        logFailure("expertClassPath: no class loader of the library's own");
    return loaderClass != nullptr;
}

// A loader over the copies; null (logged) when it can't be made.
static jobject newLoader(JNIEnv* env, char (*copies)[pathSize], int count, int number)
{
    jclass stringClass = env->FindClass("java/lang/String");
    if (javaExceptionLogged(env, "expertClassPath: no java.lang.String", false))
        return nullptr;
    jobjectArray paths = env->NewObjectArray(count, stringClass, nullptr);
    env->DeleteLocalRef(stringClass);
    if (javaExceptionLogged(env, "expertClassPath: no array for the copies' paths", false))
        return nullptr;
    for (int i = 0; i < count; ++i) {
        jstring path = newJavaString(env, copies[i], "expertClassPath: a copy's path");
        if (path == nullptr) {
            env->DeleteLocalRef(paths);
            return nullptr;
        }
        env->SetObjectArrayElement(paths, i, path);
        env->DeleteLocalRef(path);
    }
    jobject loader = env->CallStaticObjectMethod(loaderClass, openLoader, paths, number);
    env->DeleteLocalRef(paths);
    if (javaExceptionLogged(env, "expertClassPath: no class loader for the copies", true))
        return nullptr;
    jobject global = env->NewGlobalRef(loader);
    env->DeleteLocalRef(loader);
    if (global == nullptr)
        logFailure("expertClassPath: no global reference for the class loader");
    return global;
}

// The digests of every entry now; false (logged) when one can't be seen.
static bool takeDigests(uint64_t* digests)
{
    for (int i = 0; i < entryCount; ++i)
        if (!entryDigest(entries[i], &digests[i]))
            return false;
    return true;
}

// Copies every entry into the generation's folder, again while one changes
// under the copy; false (logged) on failure.
static bool copyEntries(ExpertGeneration* generation, char (*copies)[pathSize])
{
    for (int attempt = 1;; ++attempt) {
        removeTree(generation->folder); // what an earlier attempt left
        if (!makeFolder(generation->folder) || !markCopies(generation->folder)) {
            logFailure("expertClassPath: can't make the folder %s: errno=%d", generation->folder,
                lastErrorCode());
            return false;
        }
        bool copied = true;
        for (int i = 0; i < entryCount && copied; ++i) {
            char target[pathSize];
            char name[16];
            snprintf(name, sizeof name, "%d", i + 1);
            copied = joinPath(target, generation->folder, name);
            if (!copied)
                logFailure("expertClassPath: the path of the copies is too long");
            else if (!makeFolder(target)) {
                logFailure(
                    "expertClassPath: can't make the folder %s: errno=%d", target, lastErrorCode());
                copied = false;
            } else
                copied = copyEntry(entries[i], target, copies[i]);
        }
        uint64_t after[maxEntries];
        if (!copied || !takeDigests(after))
            return false;
        int changed = -1;
        for (int i = 0; i < entryCount && changed < 0; ++i)
            if (after[i] != generation->digests[i])
                changed = i;
        if (changed < 0)
            return true;
        if (attempt == copyAttempts) {
            logFailure("expertClassPath: %s kept changing while it was copied", entries[changed]);
            return false;
        }
        memcpy(generation->digests, after, sizeof after);
        pauseMilliseconds(copyRetryPause * attempt);
    }
}

// Closes the generation's loader, drops it and removes its copies.
static void closeGeneration(JNIEnv* env, ExpertGeneration* generation)
{
    env->CallVoidMethod(generation->loader, closeLoader);
    javaExceptionLogged(env, "expertClassPath: closing a class loader failed", true);
    env->DeleteGlobalRef(generation->loader);
    if (removeTree(generation->folder))
        logMessage("expertClassPath: generation %d released", generation->number);
    else
        logFailure("expertClassPath: generation %d released, its copies stay in %s until the "
                   "next start: errno=%d",
            generation->number, generation->folder, lastErrorCode());
    free(generation);
}

// A new generation from the entries as they are, with `digests` taken
// before it was copied; null (logged) on failure.
static ExpertGeneration* newGeneration(JNIEnv* env, const uint64_t* digests)
{
    char root[pathSize];
    if (!defineLoaderClass(env) || !copiesRoot(root))
        return nullptr;
    if (!makeFolder(root)) {
        logFailure("expertClassPath: can't make the folder %s: errno=%d", root, lastErrorCode());
        return nullptr;
    }
    removeLeftovers(root);
    ExpertGeneration* generation
        = static_cast<ExpertGeneration*>(calloc(1, sizeof(ExpertGeneration)));
    if (generation == nullptr) {
        logFailure("expertClassPath: out of memory");
        return nullptr;
    }
    generation->number = (newest != nullptr ? newest->number : 0) + 1;
    memcpy(generation->digests, digests, sizeof generation->digests);
    // Named by its number, or also by the process when another one that
    // runs has copies of that name.
    char name[48];
    snprintf(name, sizeof name, "%d", generation->number);
    FileStatus taken;
    bool named = joinPath(generation->folder, root, name);
    if (named && fileStatus(generation->folder, &taken)) {
        snprintf(name, sizeof name, "%d-%lu", generation->number, currentProcessId());
        named = joinPath(generation->folder, root, name);
    }
    static char copies[maxEntries][pathSize];
    if (!named) {
        logFailure("expertClassPath: the path of the copies is too long");
    } else if (copyEntries(generation, copies)) {
        generation->loader = newLoader(env, copies, entryCount, generation->number);
        if (generation->loader != nullptr) {
            return generation;
        }
    }
    if (generation->folder[0] != '\0')
        removeTree(generation->folder);
    free(generation);
    return nullptr;
}

// The generation for a new object: the newest, or a new one when an entry
// changed since it was made. Null (logged) on failure; the newest then
// stays as it was.
static ExpertGeneration* currentGeneration(JNIEnv* env)
{
    uint64_t digests[maxEntries] = {};
    if (!splitEntries() || !takeDigests(digests))
        return nullptr;
    // The entries are those of every generation: the file is read once.
    int changed = -1;
    for (int i = 0; newest != nullptr && i < entryCount && changed < 0; ++i)
        if (digests[i] != newest->digests[i])
            changed = i;
    if (newest != nullptr && changed < 0)
        return newest;
    ExpertGeneration* made = newGeneration(env, digests);
    if (made == nullptr)
        return nullptr;
    if (newest == nullptr)
        logMessage(
            "expertClassPath: generation %d, first use of %s", made->number, classPathValue());
    else
        logMessage("expertClassPath: generation %d, %s changed", made->number,
            entryName(entries[changed]));
    ExpertGeneration* previous = newest;
    newest = made;
    if (previous != nullptr && previous->objects == 0)
        closeGeneration(env, previous);
    return made;
}

// Holds classPathLock for a scope. A lock whose owner was killed is taken
// over: at worst a generation's count stays one too high, and its copies
// stay until the next start.
struct ClassPathGuard {
    ClassPathGuard()
    {
        bool ownerDied;
        takeLock(classPathLock, waitForever, &ownerDied);
    }
    ~ClassPathGuard()
    {
        releaseLock(classPathLock);
    }
};

jclass loadExpertClass(JNIEnv* env, const char* javaName, ExpertGeneration** generation)
{
    ClassPathGuard guard;
    *generation = nullptr;
    ExpertGeneration* current = currentGeneration(env);
    if (current == nullptr)
        return nullptr;
    jstring name = env->NewStringUTF(javaName);
    if (name == nullptr)
        return nullptr; // the exception stays pending for the caller's record
    jobject found = env->CallObjectMethod(current->loader, expertClassOf, name);
    env->DeleteLocalRef(name);
    if (env->ExceptionCheck()) {
        env->DeleteLocalRef(found);
        return nullptr;
    }
    ++current->objects;
    *generation = current;
    return static_cast<jclass>(found);
}

void releaseExpertGeneration(JNIEnv* env, ExpertGeneration* generation)
{
    if (generation == nullptr)
        return;
    ClassPathGuard guard;
    if (--generation->objects == 0 && generation != newest && env != nullptr)
        closeGeneration(env, generation);
}
