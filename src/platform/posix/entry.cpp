// Load, unload and thread-end notifications, in the roles that DllMain's
// notifications play on Windows.
#include "platform/platform.h"
#include "runtime/runtime.h"

#include <dlfcn.h>
#include <pthread.h>

static pthread_key_t threadEndKey;
static bool threadEndKeyReady;

static void threadEnded(void*)
{
    onThreadEnd();
}

__attribute__((constructor)) static void libraryLoaded()
{
    threadEndKeyReady = pthread_key_create(&threadEndKey, threadEnded) == 0;
    onProcessAttach();
}

__attribute__((destructor)) static void libraryUnloaded()
{
    onProcessDetach();
    // No thread may call back into an unloaded library.
    if (threadEndKeyReady)
        pthread_key_delete(threadEndKey);
    threadEndKeyReady = false;
}

void watchThreadEnd()
{
    // The key's destructor runs only for threads with a non-null value.
    static char marker;
    if (threadEndKeyReady)
        pthread_setspecific(threadEndKey, &marker);
}

void keepLibraryLoaded()
{
    Dl_info self;
    if (dladdr(reinterpret_cast<void*>(&keepLibraryLoaded), &self) != 0)
        dlopen(self.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}
