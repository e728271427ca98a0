/*
 * Implements library loading, paths, the log's file access and pauses on POSIX and dl calls.
 * loadLibrary and findSymbol first clear the thread's kept error text, then store dlerror's words
 * on failure, for lastLoadErrorText to give later on the same thread. The error code travels
 * separately in errno, so both restore it after storing the text.
 */
#include "platform.h"
#include "thread_records.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

// dlerror() is cleared by the next dl call, so its text is kept for the
// caller that logs it.
static void keepLoadError(const char* text)
{
    char* kept = threadLoadErrorText(true);
    // A longer text is cut to the buffer, and a null one is kept as "", which lastLoadErrorText
    // reports as null.
    if (kept != nullptr)
        snprintf(kept, loadErrorTextSize, "%s", text ? text : "");
}

static void clearLoadError()
{
    char* kept = threadLoadErrorText(false);
    if (kept != nullptr)
        kept[0] = '\0';
}

void* loadLibrary(const char* path)
{
    clearLoadError();
    // dlopen of an empty name would hand back the program itself.
    if (path == nullptr || path[0] == '\0') {
        keepLoadError("no library path given");
        errno = ENOENT;
        return nullptr;
    }
    // Reset error status, so that errno tells what this call did.
    errno = 0;
    // Discards an error left by an earlier dl call, so that the text read below belongs to this
    // dlopen.
    dlerror();
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        // Keeping the text may itself change errno, so the code is saved around it.
        int code = errno;
        keepLoadError(dlerror());
        errno = code;
    }
    return library;
}

void* findSymbol(void* library, const char* name)
{
    clearLoadError();
    errno = 0;
    dlerror();
    void* symbol = dlsym(library, name);
    // A symbol whose address is null counts as not found; dlerror may then have no text to keep.
    if (symbol == nullptr) {
        int code = errno;
        keepLoadError(dlerror());
        errno = code;
    }
    return symbol;
}

int lastErrorCode()
{
    return errno;
}

const char* lastLoadErrorText()
{
    const char* kept = threadLoadErrorText(false);
    return kept != nullptr && kept[0] != '\0' ? kept : nullptr;
}

unsigned long currentThreadId()
{
    return static_cast<unsigned long>(syscall(SYS_gettid));
}

bool nativePath(const char* path, char* out, size_t size)
{
    size_t length = strlen(path);
    if (length >= size)
        return false;
    // Runs through `length` itself to copy the final NUL: "bin\server" has 10 characters and needs
    // a `size` of 11.
    for (size_t i = 0; i <= length; ++i)
        out[i] = path[i] == '\\' ? '/' : path[i];
    return true;
}

bool libraryPath(char* out, size_t size)
{
    Dl_info self;
    // The address of a function in this library makes dladdr name the library's file, not the
    // program's.
    if (dladdr(reinterpret_cast<void*>(&libraryPath), &self) == 0 || self.dli_fname == nullptr)
        return false;
    size_t length = strlen(self.dli_fname);
    if (length >= size)
        return false;
    memcpy(out, self.dli_fname, length + 1);
    return true;
}

bool folderExists(const char* path)
{
    struct stat status;
    return stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

FILE* openForReading(const char* path)
{
    return fopen(path, "r");
}

intptr_t openForAppending(const char* path)
{
    // With O_APPEND the system moves to the end of the file at each write, so appends by another
    // process aren't overwritten.
    return open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
}

void appendToFile(intptr_t file, const char* bytes, size_t length)
{
    while (length > 0) {
        // A short write is continued with the remaining bytes; on an error other than EINTR the
        // rest of the record is dropped silently.
        ssize_t written = write(static_cast<int>(file), bytes, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        bytes += written;
        length -= static_cast<size_t>(written);
    }
}

void closeFile(intptr_t file)
{
    close(static_cast<int>(file));
}

bool currentLocalTime(struct tm* out)
{
    time_t now = time(nullptr);
    return localtime_r(&now, out) != nullptr;
}

void pauseMilliseconds(unsigned milliseconds)
{
    // The nanoseconds must stay below one second, hence the split: 1500 gives 1 s and 500000000
    // ns.
    struct timespec pause = { static_cast<time_t>(milliseconds / 1000),
        static_cast<long>(milliseconds % 1000) * 1000000L };
    // A signal handler can end the pause early, and the remaining time isn't slept.
    nanosleep(&pause, nullptr);
}
