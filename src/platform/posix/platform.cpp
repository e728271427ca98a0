#include "platform/platform.h"

#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

// dlerror() is cleared by the next dl call, so its text is kept for the
// caller that logs it.
static thread_local char loadErrorText[512];

static void keepLoadError()
{
    const char* text = dlerror();
    snprintf(loadErrorText, sizeof loadErrorText, "%s", text ? text : "");
}

void* loadLibrary(const char* path)
{
    loadErrorText[0] = '\0';
    // dlopen of an empty name would hand back the program itself.
    if (path == nullptr || path[0] == '\0') {
        errno = ENOENT;
        snprintf(loadErrorText, sizeof loadErrorText, "no library path given");
        return nullptr;
    }
    // Reset error status, so that errno tells what this call did.
    errno = 0;
    dlerror();
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        int code = errno;
        keepLoadError();
        errno = code;
    }
    return library;
}

void* findSymbol(void* library, const char* name)
{
    loadErrorText[0] = '\0';
    errno = 0;
    dlerror();
    void* symbol = dlsym(library, name);
    if (symbol == nullptr) {
        int code = errno;
        keepLoadError();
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
    return loadErrorText[0] != '\0' ? loadErrorText : nullptr;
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
    for (size_t i = 0; i <= length; ++i)
        out[i] = path[i] == '\\' ? '/' : path[i];
    return true;
}

bool localCalendarTime(time_t seconds, struct tm* out)
{
    return localtime_r(&seconds, out) != nullptr;
}
