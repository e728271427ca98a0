#include "expert_classes.h"

#include "class_path_files.h"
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

// Four locks, none held while another thread's destroy waits for the long
// work of a rebuild:
// - generationsLock, held briefly: the newest generation and the counts of
//   every generation's objects;
// - rebuildLock, held by the one newInstance that reads bytes, copies and
//   makes a generation; newInstance calls that see no change by the files'
//   sizes and times, and every destroy, never take it;
// - watchLock: the released generations that are watched until Java has
//   collected them, tried and passed over when another thread has it;
//   what is asked of Java about them is asked under it alone;
// - releasedLock, held briefly: the generations just released, which the
//   watching thread takes over.

constexpr int maxEntries = 32;
constexpr size_t pathSize = classPathPathSize;
// An entry that changes while it is copied (a build writing it) is copied
// again after a pause, this many times in all.
constexpr int copyAttempts = 3;
constexpr unsigned copyRetryPause = 200;

static Lock* generationsLock;
static Lock* rebuildLock;
static Lock* watchLock;
static Lock* releasedLock;

struct ExpertGeneration {
    int number;
    int objects; // and callers that are making one
    jobject loader; // a global reference
    char folder[pathSize]; // its copies
    // The entries of the key, then those that their manifests named.
    int entryCount;
    char entries[maxEntries][pathSize];
    char copies[maxEntries][pathSize];
    EntryLook looks[maxEntries]; // of the entries it was copied from
};

// Under generationsLock: the generation that new objects come from. Older
// ones are held by the slots of their objects alone, and closed with the
// last of them.
static ExpertGeneration* newest;

// Under rebuildLock: the entries of the key in the system's form, and where
// the copies go, found at the first use.
static bool prepared;
static int configuredCount;
static char configured[maxEntries][pathSize];
static char processFolder[pathSize];
static int lastNumber;
// Set before the first generation, read by every look after it.
static char copiesRoot[pathSize];

static jclass loaderClass; // a global reference
static jmethodID openLoader;
static jmethodID expertClassOf;
static jmethodID closeLoader;
static jmethodID manifestClassPathOf;
static jmethodID holdersOf;
static jmethodID collectGarbage;

bool startExpertClasses()
{
    generationsLock = newLock();
    rebuildLock = newLock();
    watchLock = newLock();
    releasedLock = newLock();
    return generationsLock != nullptr && rebuildLock != nullptr && watchLock != nullptr
        && releasedLock != nullptr;
}

void stopExpertClasses()
{
    freeLock(generationsLock);
    freeLock(rebuildLock);
    freeLock(watchLock);
    freeLock(releasedLock);
    generationsLock = rebuildLock = watchLock = releasedLock = nullptr;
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
    configuredCount = 0;
    for (const char* start = classPathValue(); *start != '\0';) {
        const char* end = strchr(start, classPathSeparator);
        size_t length = end != nullptr ? static_cast<size_t>(end - start) : strlen(start);
        if (length > 0) {
            if (configuredCount == maxEntries) {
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
            nativePath(written, configured[configuredCount], pathSize); // as long as it was
            ++configuredCount;
        }
        start += length + (end != nullptr ? 1 : 0);
    }
    if (configuredCount == 0)
        logFailure("expertClassPath: no entries in \"%s\"", classPathValue());
    return configuredCount > 0;
}

// How the records name an entry: by its last part ("strategies.jar").
static const char* entryName(const char* entry, char* name)
{
    snprintf(name, pathSize, "%s", entry);
    size_t length = strlen(name);
    while (length > 1 && (name[length - 1] == '/' || name[length - 1] == folderSeparator))
        name[--length] = '\0';
    return lastPart(name);
}

// The copies go beside the log, or without a log folder to the system's
// temporary folder; in full, since a JVM that the library joined may have
// another working folder. Each process has a folder of its own there.
static bool findCopiesRoot()
{
    char folder[pathSize];
    char full[pathSize];
    bool besideLog = logFolder(folder, sizeof folder);
    if (!(besideLog || temporaryFolder(folder, sizeof folder))
        || !fullPath(folder, full, sizeof full) || !joinPath(copiesRoot, full, copiesFolderName)) {
        logFailure("expertClassPath: no folder for the copies, neither beside the log nor in the "
                   "temporary folder");
        return false;
    }
    if (!makeFolder(copiesRoot)) {
        logFailure(
            "expertClassPath: can't make the folder %s: errno=%d", copiesRoot, lastErrorCode());
        return false;
    }
    removeLeftovers(copiesRoot);
    if (!processCopiesFolder(copiesRoot, processFolder)) {
        logFailure("expertClassPath: no name for this process's copies in %s", copiesRoot);
        return false;
    }
    if (!makeFolder(processFolder)) {
        logFailure(
            "expertClassPath: can't make the folder %s: errno=%d", processFolder, lastErrorCode());
        return false;
    }
    return true;
}

// The identities of what the library writes, for every look.
static OwnFiles ownFiles()
{
    char log[pathSize];
    return ownFilesNow(logFilePath(log, sizeof log) ? log : nullptr, copiesRoot);
}

// Whether a method was found; when not, the exception is logged.
static bool found(JNIEnv* env, jmethodID method, const char* what)
{
    return !javaExceptionLogged(env, what, false) && method != nullptr;
}

static bool findLoaderMethods(JNIEnv* env, jclass defined)
{
    struct {
        jmethodID* method;
        bool isStatic;
        const char* name;
        const char* signature;
    } const methods[] = {
        { &openLoader, true, "open", "([Ljava/lang/String;I)Lkorvane/internal/ExpertClassLoader;" },
        { &expertClassOf, false, "expertClass", "(Ljava/lang/String;)Ljava/lang/Class;" },
        { &closeLoader, false, "close", "()V" },
        { &manifestClassPathOf, true, "manifestClassPath",
            "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;" },
        { &holdersOf, false, "holders", "()Ljava/lang/String;" },
        { &collectGarbage, true, "collect", "()V" },
    };
    for (const auto& method : methods) {
        *method.method = method.isStatic
            ? env->GetStaticMethodID(defined, method.name, method.signature)
            : env->GetMethodID(defined, method.name, method.signature);
        char what[128];
        snprintf(
            what, sizeof what, "expertClassPath: ExpertClassLoader.%s() not found", method.name);
        if (!found(env, *method.method, what))
            return false;
    }
    return true;
}

static bool defineLoaderClass(JNIEnv* env)
{
    if (loaderClass != nullptr)
        return true;
    LocalRef<jclass> defined(env,
        env->DefineClass("korvane/internal/ExpertClassLoader", nullptr,
            reinterpret_cast<const jbyte*>(expertClassLoaderClass),
            static_cast<jsize>(expertClassLoaderClassSize)));
    if (javaExceptionLogged(
            env, "expertClassPath: can't define korvane/internal/ExpertClassLoader", true))
        return false;
    if (findLoaderMethods(env, defined.get()))
        loaderClass = static_cast<jclass>(env->NewGlobalRef(defined.get()));
    if (loaderClass == nullptr)
        logFailure("expertClassPath: no class loader of the library's own");
    return loaderClass != nullptr;
}

// A loader over the copies; null (logged) when it can't be made.
static jobject newLoader(JNIEnv* env, const ExpertGeneration* generation)
{
    // Each path is released as it goes into the array: a few references.
    LocalFrame frame(env, 8);
    if (javaExceptionLogged(env, "expertClassPath: no room for local references", false))
        return nullptr;
    jclass stringClass = env->FindClass("java/lang/String");
    if (javaExceptionLogged(env, "expertClassPath: no java.lang.String", false))
        return nullptr;
    jobjectArray paths = env->NewObjectArray(generation->entryCount, stringClass, nullptr);
    if (javaExceptionLogged(env, "expertClassPath: no array for the copies' paths", false))
        return nullptr;
    for (int i = 0; i < generation->entryCount; ++i) {
        LocalRef<jstring> path(
            env, newJavaString(env, generation->copies[i], "expertClassPath: a copy's path"));
        if (path.get() == nullptr)
            return nullptr;
        env->SetObjectArrayElement(paths, i, path.get());
        if (javaExceptionLogged(env, "expertClassPath: a copy's path in the array", false))
            return nullptr;
    }
    jobject loader
        = env->CallStaticObjectMethod(loaderClass, openLoader, paths, generation->number);
    if (javaExceptionLogged(env, "expertClassPath: no class loader for the copies", true))
        return nullptr;
    jobject global = env->NewGlobalRef(loader);
    if (global == nullptr)
        logFailure("expertClassPath: no global reference for the class loader");
    return global;
}

// A Java method's text result as UTF-8 into `out`; false (logged) when the
// call failed or gave null.
static bool textResult(JNIEnv* env, jstring text, const char* what, char* out, size_t size)
{
    if (javaExceptionLogged(env, what, true) || text == nullptr)
        return false;
    TextBuffer buffer = { nullptr, 0 };
    bool read = javaStringToUtf8(env, text, &buffer) != nullptr;
    if (read)
        snprintf(out, size, "%s", buffer.bytes);
    else
        logFailure("%s: out of memory", what);
    free(buffer.bytes);
    return read;
}

// The paths that the manifest of a jar's copy names in its Class-Path,
// relative to the original jar, one a line in `paths`.
static bool manifestClassPath(
    JNIEnv* env, const char* copy, const char* original, char* paths, size_t size)
{
    LocalFrame frame(env, 4);
    if (javaExceptionLogged(env, "expertClassPath: no room for local references", false))
        return false;
    jstring copyPath = newJavaString(env, copy, "expertClassPath: a copy's path");
    jstring originalPath = newJavaString(env, original, "expertClassPath: an entry's path");
    if (copyPath == nullptr || originalPath == nullptr)
        return false;
    char what[pathSize + 64];
    snprintf(what, sizeof what, "expertClassPath: the manifest of %s can't be read", original);
    jstring text = static_cast<jstring>(
        env->CallStaticObjectMethod(loaderClass, manifestClassPathOf, copyPath, originalPath));
    return textResult(env, text, what, paths, size);
}

// --- Making a generation ---

enum class Build { made, notReady, failed };

// Looks at an entry, with its bytes when the times can't tell.
static bool takeLook(const char* entry, const OwnFiles& own, EntryLook* look)
{
    return lookAtEntry(entry, own, false, true, look)
        && (!look->recent || lookAtEntry(entry, own, true, true, look));
}

static bool sameLook(const EntryLook& before, const EntryLook& now)
{
    return before.times == now.times
        && (!before.recent || !now.recent || before.bytes == now.bytes);
}

// Adds the entries that a jar's manifest names, which the loader then reads
// from copies too, as the JVM's class path would read them beside the jar.
static void followManifest(JNIEnv* env, ExpertGeneration* generation, int entry)
{
    static char paths[16 * 1024]; // under rebuildLock
    if (!manifestClassPath(
            env, generation->copies[entry], generation->entries[entry], paths, sizeof paths))
        return;
    for (char* path = paths; *path != '\0';) {
        char* end = strchr(path, '\n');
        if (end == nullptr)
            break; // cut short: more than the texts' room
        *end = '\0';
        bool known = false;
        for (int i = 0; i < generation->entryCount && !known; ++i)
            known = strcmp(generation->entries[i], path) == 0;
        FileStatus status;
        if (known)
            ;
        else if (!fileStatus(path, &status) || status.kind == FileKind::other)
            logMessage("expertClassPath: %s names %s in its manifest's Class-Path, which is not "
                       "there or neither a jar nor a folder",
                generation->entries[entry], path);
        else if (generation->entryCount == maxEntries)
            logMessage("expertClassPath: more than %d entries with those of manifests, %s left out",
                maxEntries, path);
        else
            snprintf(generation->entries[generation->entryCount++], pathSize, "%s", path);
        path = end + 1;
    }
}

// Whether a copy is of a whole build: a jar that opens as a zip archive, a
// folder with files. When not, says so.
static bool wholeBuild(const ExpertGeneration* generation, int entry, bool previous)
{
    const EntryLook& look = generation->looks[entry];
    if (look.isFolder ? look.files > 0 : wholeZip(generation->copies[entry]))
        return true;
    char buffer[pathSize];
    const char* name = entryName(generation->entries[entry], buffer);
    const char* what = look.isFolder ? "holds no files: a clean build may be at work"
                                     : "is being written or is not a jar";
    if (previous)
        logMessage("expertClassPath: %s %s; the previous build stays in use", name, what);
    else
        logFailure("expertClassPath: %s %s, and there is no earlier build to use", name, what);
    return false;
}

// Copies entry `i` of the generation into a folder of its own, after a look
// at it; false (logged) on failure.
static bool copyOne(ExpertGeneration* generation, int i, const OwnFiles& own)
{
    char target[pathSize];
    char name[16];
    snprintf(name, sizeof name, "%d", i + 1);
    if (!joinPath(target, generation->folder, name)) {
        logFailure("expertClassPath: the path of the copies is too long");
        return false;
    }
    if (!makeFolder(target)) {
        logFailure("expertClassPath: can't make the folder %s: errno=%d", target, lastErrorCode());
        return false;
    }
    return takeLook(generation->entries[i], own, &generation->looks[i])
        && copyEntry(generation->entries[i], target, own, generation->copies[i]);
}

// One attempt at the copies: true when every entry was copied whole and
// unchanged by its looks before and after.
static Build copyAll(JNIEnv* env, ExpertGeneration* generation, bool previous, int* changed)
{
    OwnFiles own = ownFiles();
    removeTree(generation->folder); // what an earlier attempt left
    if (!makeFolder(generation->folder)) {
        logFailure("expertClassPath: can't make the folder %s: errno=%d", generation->folder,
            lastErrorCode());
        return Build::failed;
    }
    generation->entryCount = configuredCount;
    memcpy(generation->entries, configured, sizeof configured);
    for (int i = 0; i < generation->entryCount; ++i) {
        if (!copyOne(generation, i, own))
            return Build::failed;
        if (!wholeBuild(generation, i, previous))
            return Build::notReady;
        if (!generation->looks[i].isFolder)
            followManifest(env, generation, i);
    }
    *changed = -1;
    for (int i = 0; i < generation->entryCount && *changed < 0; ++i) {
        EntryLook after;
        if (!takeLook(generation->entries[i], own, &after))
            return Build::failed;
        if (!sameLook(generation->looks[i], after))
            *changed = i;
    }
    return Build::made;
}

// A new generation from the entries as they are; `previous` tells whether
// an earlier one can stay in use when the build is caught half-way.
static Build newGeneration(JNIEnv* env, bool previous, ExpertGeneration** made)
{
    ExpertGeneration* generation
        = static_cast<ExpertGeneration*>(calloc(1, sizeof(ExpertGeneration)));
    if (generation == nullptr) {
        logFailure("expertClassPath: out of memory");
        return Build::failed;
    }
    generation->number = lastNumber + 1;
    char name[16];
    snprintf(name, sizeof name, "%d", generation->number);
    Build result = Build::failed;
    if (!joinPath(generation->folder, processFolder, name))
        logFailure("expertClassPath: the path of the copies is too long");
    else
        for (int attempt = 1;; ++attempt) {
            int changed = -1;
            result = copyAll(env, generation, previous, &changed);
            if (result != Build::made || changed < 0)
                break;
            if (attempt == copyAttempts) {
                logFailure("expertClassPath: %s kept changing while it was copied",
                    generation->entries[changed]);
                result = Build::failed;
                break;
            }
            pauseMilliseconds(copyRetryPause * attempt);
        }
    if (result == Build::made && (generation->loader = newLoader(env, generation)) != nullptr) {
        lastNumber = generation->number;
        *made = generation;
        return result;
    }
    removeTree(generation->folder);
    free(generation);
    return result == Build::made ? Build::failed : result;
}

// --- Closing and watching released generations ---

constexpr int maxWatched = 64;
// A released generation that Java hasn't collected by then, with nothing
// seen to hold it, gets a collection asked for, at most one in this time.
constexpr int64_t collectionPause = 10;

struct Watched {
    int number;
    jweak loader;
    int64_t released; // file time
    bool examined; // its holders asked for
    bool reported;
};

// Under watchLock.
static Watched watched[maxWatched];
static int watchedCount;
static int64_t lastCollection;
// Under releasedLock: released, not yet watched. Beyond their room (many
// generations that stay) new ones go unwatched.
static Watched released[maxWatched];
static int releasedCount;

static void forgetWatched(JNIEnv* env, int i)
{
    env->DeleteWeakGlobalRef(watched[i].loader);
    watched[i] = watched[--watchedCount];
}

static void watch(JNIEnv* env, int number, jobject loader)
{
    jweak weak = env->NewWeakGlobalRef(loader);
    if (weak == nullptr) {
        javaExceptionCleared(env);
        return;
    }
    bool kept;
    {
        LockGuard guard(releasedLock);
        kept = releasedCount < maxWatched;
        if (kept)
            released[releasedCount++] = { number, weak, fileTimeNow(), false, false };
    }
    if (!kept)
        env->DeleteWeakGlobalRef(weak);
}

// Under watchLock: the generations released since the last look.
static void takeReleased()
{
    LockGuard guard(releasedLock);
    while (releasedCount > 0 && watchedCount < maxWatched)
        watched[watchedCount++] = released[--releasedCount];
}

// Closes the generation's loader, drops it, removes its copies, and
// watches it until Java has collected it.
static void closeGeneration(JNIEnv* env, ExpertGeneration* generation)
{
    env->CallVoidMethod(generation->loader, closeLoader);
    javaExceptionLogged(env, "expertClassPath: closing a class loader failed", true);
    watch(env, generation->number, generation->loader);
    env->DeleteGlobalRef(generation->loader);
    if (removeTree(generation->folder))
        logMessage("expertClassPath: generation %d released", generation->number);
    else
        logFailure("expertClassPath: generation %d released, its copies stay in %s until the "
                   "next start: errno=%d",
            generation->number, generation->folder, lastErrorCode());
    free(generation);
}

// What is seen to hold a released generation's loader, into `out` ("" for
// nothing); false when it was collected meanwhile.
static bool holdersNow(JNIEnv* env, jweak weak, char* out, size_t size)
{
    *out = '\0';
    LocalFrame frame(env, 4);
    if (javaExceptionLogged(env, "expertClassPath: no room for local references", false))
        return true;
    jobject loader = env->NewLocalRef(weak);
    if (loader == nullptr)
        return false;
    jstring text = static_cast<jstring>(env->CallObjectMethod(loader, holdersOf));
    textResult(env, text, "expertClassPath: what holds a generation can't be told", out, size);
    return true;
}

// Says once that a released generation stays: what holds it when that is
// seen, else after a collection that left it.
static void examineWatched(JNIEnv* env, Watched* generation, int64_t now)
{
    char holders[2048];
    int64_t pause = collectionPause * fileTimeUnitsPerSecond;
    if (!generation->examined) {
        generation->examined = true;
        if (holdersNow(env, generation->loader, holders, sizeof holders) && holders[0] != '\0') {
            logMessage("expertClassPath: the classes of generation %d stay in memory after its "
                       "release, held by %s; stop in deinit() what the expert started",
                generation->number, holders);
            generation->reported = true;
        }
    } else if (now - generation->released >= pause && now - lastCollection >= pause) {
        lastCollection = now;
        env->CallStaticVoidMethod(loaderClass, collectGarbage);
        javaExceptionLogged(env, "expertClassPath: a collection failed", false);
        if (!env->IsSameObject(generation->loader, nullptr)) {
            logMessage("expertClassPath: the classes of generation %d stay in memory after its "
                       "release and a collection, held by what korvane can't see: an object of it "
                       "in a ThreadLocal of a thread that lives on, or in a static field of a "
                       "class of the JVM's class path; stop in deinit() what the expert started",
                generation->number);
            generation->reported = true;
        }
    }
}

// Looks at the released generations: those collected are said to be
// unloaded and forgotten, the others examined. Passed over while another
// thread does it.
static void lookAtReleased(JNIEnv* env)
{
    LockGuard guard(watchLock, 0);
    if (!guard.held())
        return;
    takeReleased();
    int64_t now = fileTimeNow();
    for (int i = 0; i < watchedCount;) {
        if (env->IsSameObject(watched[i].loader, nullptr)) {
            logMessage(
                "expertClassPath: the classes of generation %d were unloaded", watched[i].number);
            forgetWatched(env, i);
            continue;
        }
        if (!watched[i].reported)
            examineWatched(env, &watched[i], now);
        ++i;
    }
}

// --- The generation of each new object ---

// The newest generation, held for the caller, with a copy of its looks;
// null when there is none yet.
static ExpertGeneration* holdNewest(EntryLook* looks)
{
    LockGuard guard(generationsLock);
    if (newest != nullptr) {
        ++newest->objects;
        memcpy(looks, newest->looks, sizeof newest->looks);
    }
    return newest;
}

// Gives a hold back; the last of a generation that is no longer the newest
// closes it.
static void release(JNIEnv* env, ExpertGeneration* generation)
{
    if (generation == nullptr)
        return;
    bool closing;
    {
        LockGuard guard(generationsLock);
        closing = --generation->objects == 0 && generation != newest;
    }
    if (closing && env != nullptr)
        closeGeneration(env, generation);
}

enum class Verdict { same, changed, unseen, recent };

// The entries of `generation` as they are now against `looks`, its looks:
// by sizes and times alone unless `withBytes`, which reads the bytes of an
// entry whose look was recent (else `recent` says they're needed). `now`
// takes the new looks, *changed the first changed entry.
static Verdict compareEntries(const ExpertGeneration* generation, const EntryLook* looks,
    bool withBytes, EntryLook* now, int* changed)
{
    OwnFiles own = ownFiles();
    for (int i = 0; i < generation->entryCount; ++i) {
        *changed = i;
        // An entry that a manifest named may go with the next build.
        if (!lookAtEntry(generation->entries[i], own, false, withBytes, &now[i]))
            return withBytes && i < configuredCount ? Verdict::unseen : Verdict::changed;
        if (now[i].times != looks[i].times)
            return Verdict::changed;
        if (!looks[i].recent)
            continue;
        if (!withBytes)
            return Verdict::recent;
        if (!lookAtEntry(generation->entries[i], own, true, true, &now[i]))
            return i < configuredCount ? Verdict::unseen : Verdict::changed;
        if (now[i].bytes != looks[i].bytes)
            return Verdict::changed;
    }
    return Verdict::same;
}

// Keeps the new looks of an unchanged generation: an entry whose files are
// no longer recent needs no bytes read again.
static void settle(ExpertGeneration* generation, const EntryLook* now)
{
    LockGuard guard(generationsLock);
    memcpy(generation->looks, now, sizeof generation->looks);
}

// Makes the generation new objects come from, held by the caller.
static void install(ExpertGeneration* made)
{
    LockGuard guard(generationsLock);
    made->objects = 1;
    newest = made;
}

static bool prepare(JNIEnv* env)
{
    if (!prepared)
        prepared = splitEntries() && findCopiesRoot();
    return prepared && defineLoaderClass(env);
}

static void logNewGeneration(
    const ExpertGeneration* made, const ExpertGeneration* previous, int changed)
{
    char name[pathSize];
    if (previous == nullptr)
        logMessage(
            "expertClassPath: generation %d, first use of %s", made->number, classPathValue());
    else
        logMessage("expertClassPath: generation %d, %s changed", made->number,
            entryName(previous->entries[changed], name));
}

// The generation for a new object after a change was seen, or its files'
// times couldn't tell: under rebuildLock, the bytes are read, and a new
// generation made when they differ.
static ExpertGeneration* rebuiltGeneration(JNIEnv* env)
{
    LockGuard rebuilding(rebuildLock);
    if (!prepare(env))
        return nullptr;
    static EntryLook looks[maxEntries], now[maxEntries]; // under rebuildLock
    ExpertGeneration* held = holdNewest(looks);
    int changed = 0;
    if (held != nullptr) {
        Verdict verdict = compareEntries(held, looks, true, now, &changed);
        if (verdict == Verdict::same) {
            settle(held, now);
            return held;
        }
        if (verdict == Verdict::unseen) {
            release(env, held);
            return nullptr;
        }
    }
    ExpertGeneration* made = nullptr;
    Build build = newGeneration(env, held != nullptr, &made);
    if (build == Build::notReady && held != nullptr)
        return held;
    if (build == Build::made) {
        logNewGeneration(made, held, changed);
        install(made);
    }
    release(env, held);
    return made;
}

// The generation for a new object, held for the caller: the newest, or a
// new one when an entry changed since it was made. Null (logged) on
// failure; the newest then stays as it was.
static ExpertGeneration* currentGeneration(JNIEnv* env)
{
    EntryLook looks[maxEntries], now[maxEntries];
    ExpertGeneration* held = holdNewest(looks);
    int changed;
    if (held != nullptr && compareEntries(held, looks, false, now, &changed) == Verdict::same)
        return held;
    release(env, held);
    return rebuiltGeneration(env);
}

jclass loadExpertClass(JNIEnv* env, const char* javaName, ExpertGeneration** generation)
{
    *generation = nullptr;
    lookAtReleased(env);
    ExpertGeneration* current = currentGeneration(env);
    if (current == nullptr)
        return nullptr;
    LocalRef<jstring> name(env, env->NewStringUTF(javaName));
    jobject found = name.get() != nullptr
        ? env->CallObjectMethod(current->loader, expertClassOf, name.get())
        : nullptr;
    if (env->ExceptionCheck()) {
        // Kept for the caller's record while the hold is given back.
        LocalRef<jobject> unused(env, found);
        LocalRef<jthrowable> error(env, env->ExceptionOccurred());
        env->ExceptionClear();
        release(env, current);
        env->Throw(error.get());
        return nullptr;
    }
    *generation = current;
    return static_cast<jclass>(found);
}

void releaseExpertGeneration(JNIEnv* env, ExpertGeneration* generation)
{
    release(env, generation);
    if (env != nullptr && generation != nullptr)
        lookAtReleased(env);
}
