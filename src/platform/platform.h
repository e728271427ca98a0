// The operating-system seam. Everything the library needs from the system
// goes through these few functions; src/platform/posix and src/platform/win32
// implement them with the same file names, and the build picks one folder.
#pragma once

#include <cstddef>
#include <ctime>

// Platform-specific attributes for the exported functions (KORVANE_EXPORT,
// KORVANE_STDCALL) come from the chosen folder's platform_md.h.
#include "platform_md.h"

// Loads a shared library by path; null on failure, with lastErrorCode() and
// lastLoadErrorText() telling why. An empty path always fails.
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

// Copies a library path written with backslashes into `out` in the system's
// own form; false when it doesn't fit.
bool nativePath(const char* path, char* out, size_t size);

// Local calendar time of `seconds`, safe to call from several threads.
bool localCalendarTime(time_t seconds, struct tm* out);

// Asks for onThreadEnd() (runtime.h) to run when the calling thread ends.
void watchThreadEnd();

// Keeps this library in memory until the process ends, even when the host
// unloads it: a running JVM calls into it (the log hook, thread ends).
void keepLibraryLoaded();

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
