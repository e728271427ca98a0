// The operating-system seam, the ground floor of the library. Everything the
// library needs from the system goes through these few functions;
// src/platform/posix and src/platform/win32 implement them with the same file
// names, and the build picks one folder; thread_records.cpp, the same on both,
// keeps the threads' records over them. The platform includes nothing of the
// library above it: the few notifications it calls back are declared at the
// end of this file and defined by the layer above.
//
// Every path is a UTF-8 text; the Windows side hands it to the system's
// wide-character calls.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <time.h>

// --- What the platform gives ---

// Loads a shared library by path; null on failure, with lastErrorCode() and
// lastLoadErrorText() telling why. An empty path always fails. On Windows
// the library's own folder and the folder above it are searched for the
// libraries it needs (a JRE's bin\client\jvm.dll needs those of bin),
// without changing the process's DLL search settings.
void* loadLibrary(const char* path);

// Finds an exported symbol; null when the library has none of that name.
void* findSymbol(void* library, const char* name);

// The calling thread's last system error code (GetLastError / errno).
int lastErrorCode();

// A readable explanation of the last failed loadLibrary or findSymbol on this
// thread, or null when the system offers nothing beyond the error code.
const char* lastLoadErrorText();

// The operating system's id of the calling thread.
unsigned long currentThreadId();

// Copies a path written with backslashes into `out` in the system's own
// form; false when it doesn't fit.
bool nativePath(const char* path, char* out, size_t size);

// The full path of this library's own file; false when it doesn't fit.
bool libraryPath(char* out, size_t size);

// True when `path` names an existing folder.
bool folderExists(const char* path);

// Opens a file for reading as text; null when it can't be opened.
FILE* openForReading(const char* path);

// A file that records are appended to with the system's own calls, so that
// no lock of the C runtime is on the way of a record. -1 when it can't be
// opened (a missing folder is not created).
intptr_t openForAppending(const char* path);
// Appends `length` bytes at the end of the file in one write.
void appendToFile(intptr_t file, const char* bytes, size_t length);
void closeFile(intptr_t file);

// The local calendar time now, from the system's clock, without the C
// runtime's time zone state.
bool currentLocalTime(struct tm* out);

// A process-wide lock, which callers make and free. One whose owner died
// holding it (a thread that the host killed) is taken over: takeLock
// reports it in *ownerDied. A lock that the library's threads share must be
// made while the library loads (onProcessAttach): on Windows that runs under
// the loader lock, before any other thread can call in, and nothing else in
// the library can make it once and for all without a lock of its own.
struct Lock;
// Null when the system has none to give.
Lock* newLock();
void freeLock(Lock* lock);
const unsigned waitForever = ~0u;
// False when the lock wasn't had within `milliseconds` (or is null).
bool takeLock(Lock* lock, unsigned milliseconds, bool* ownerDied);
void releaseLock(Lock* lock);

// Holds a lock for a scope, waiting as long as it takes. A lock whose owner
// died holding it is taken over: what that owner was doing stays half done,
// which each user of a lock says it can bear.
class LockGuard {
public:
    explicit LockGuard(Lock* lock, unsigned milliseconds = waitForever)
        : lock(lock)
    {
        bool ownerDied;
        taken = takeLock(lock, milliseconds, &ownerDied);
    }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;
    ~LockGuard()
    {
        if (taken)
            releaseLock(lock);
    }

    // False when the lock wasn't had within the time given.
    bool held() const
    {
        return taken;
    }

private:
    Lock* lock;
    bool taken;
};

// Lets other threads run for about `milliseconds`.
void pauseMilliseconds(unsigned milliseconds);

// A value that each thread keeps, a pointer, null until the thread sets it.
// A thread that set any value is told of its end through onThreadEnd, and
// then each of its values is handed to the `release` of its kind (when not
// null), also when the library is unloaded before the thread ends. Made while
// the library loads (onProcessAttach), like the locks; there is room for
// eight kinds, and they live until the library is unloaded. Null when there
// is no room left.
struct ThreadValue;
ThreadValue* newThreadValue(void (*release)(void* value));
// Null also for a null kind.
void* threadValue(ThreadValue* kind);
// False when the system has no storage left (the value isn't kept).
bool setThreadValue(ThreadValue* kind, void* value);
// The calling thread's values, looked up once for an export that reads
// several of them; null while the thread has set none. They stay the
// thread's until it ends.
struct ThreadValues;
ThreadValues* ownThreadValues();
// One of `values` (null values: null), as threadValue gives it.
void* threadValueIn(ThreadValues* values, ThreadValue* kind);

// Keeps this library in memory until the process ends, even when the host
// unloads it: a running JVM calls into it (the log hook, thread ends).
void keepLibraryLoaded();

// --- The way back from a callback that must not return (way_back.cpp) ---

// Runs body(context) and gives true when it returns. While it runs,
// takeWayBack() on the same thread comes straight back here, leaving the
// frames in between without running anything of theirs, and this gives
// false. Then the thread's chain of structured exception handlers (Windows),
// its signal mask and the process's signal handlers (POSIX) are as they were
// when this was called; the signal handlers stay as the left code made them
// when it left threads of its own running, which may need them. One at a time in the process: a
// second caller meanwhile just runs its body.
bool runWithWayBack(void (*body)(void*), void* context);
// Within runWithWayBack's body on this thread: goes back, never returns.
// Anywhere else it returns at once.
void takeWayBack();

// --- The process's standard output, caught for a while (standard_output.cpp) ---

// From now on, whatever the process writes to its standard output and
// standard error (by the system's handles, or file descriptors 1 and 2) goes
// to a temporary file of the library's, until releaseStandardOutput. False,
// with nothing changed, when no such file can be had. One catch at a time.
bool catchStandardOutput();
// Puts both back as they were, and gives what was written meanwhile: a heap
// text of *length bytes, NUL-terminated; null when nothing was written or it
// can't be read.
char* releaseStandardOutput(size_t* length);

// --- Text encodings (text.cpp) ---

// `length` bytes of the system's 8-bit text (the ANSI code page on Windows,
// Latin-1 elsewhere) as UTF-8: a new heap text, NUL-terminated, its length
// in *utf8Length. Null when memory runs out.
char* systemTextToUtf8(const char* text, size_t length, size_t* utf8Length);

// UTF-8 text in the encoding that the JVM reads its option texts in (the ANSI
// code page on Windows; elsewhere the codeset of the environment's locale,
// which the JVM takes too): a new heap text. Null when a character can't be
// written there (*representable false) or when memory runs out.
char* toJvmOptionEncoding(const char* utf8, bool* representable);

// --- What the platform calls back (defined by the layer above) ---

// The library was loaded; the platform's locks and thread values can be made.
// False when what the layers need can't be had: on Windows the library then
// fails to load.
bool onProcessAttach();
// The library is unloaded (`processEnds` false), or the process ends: then
// other threads may have been killed anywhere, holding anything. The layers'
// locks can be freed when the process doesn't end; the threads' values are
// released after it.
void onProcessDetach(bool processEnds);
// A thread that set a thread value ends; its values are still readable.
// Not called while the process shuts down.
void onThreadEnd();
