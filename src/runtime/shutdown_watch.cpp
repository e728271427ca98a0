/*
 * Installs a Java shutdown hook whose native callback stores what began the shutdown, then logs
 * the hook's text. The two atomics carry the results to the getters, which may run on other
 * threads.
 */
#include "shutdown_watch.h"

#include "jni_support.h"
#include "log.h"

#include <atomic>
#include <stdlib.h>

static std::atomic<bool> watched;
static std::atomic<ShutdownCause> cause { ShutdownCause::none };

// ShutdownWatch.shuttingDown(int, String), on the hook's thread: the JVM's
// shutdown has begun, other hooks may block it from here on.
static void JNICALL shuttingDown(JNIEnv* env, jclass, jint seen, jstring text)
{
    static const ShutdownCause causes[]
        = { ShutdownCause::unknown, ShutdownCause::systemExit, ShutdownCause::signal };
    // A seen of 1 gives systemExit and 2 gives signal; 0, -1 or 3 give unknown, so a hook that ran
    // never leaves none.
    cause.store(seen >= 0 && seen < 3 ? causes[seen] : ShutdownCause::unknown);
    TextBuffer buffer = {};
    const char* words = text != nullptr ? javaStringToUtf8(env, text, &buffer) : nullptr;
    logMessage("%s", words != nullptr ? words : "The JVM is shutting down");
    // Freed only after logging, as words may point into it; for a null text, bytes is still null
    // and free does nothing.
    free(buffer.bytes);
}

void watchShutdown(JNIEnv* env)
{
    const LibraryClass watch
        = { "korvane/internal/ShutdownWatch", shutdownWatchClass, shutdownWatchClassSize,
              { const_cast<char*>("shuttingDown"), const_cast<char*>("(ILjava/lang/String;)V"),
                  reinterpret_cast<void*>(&shuttingDown) },
              "install" };
    if (installLibraryClass(env, watch))
        watched.store(true);
    else
        logFailure("The JVM's shutdown goes without a record of its beginning");
}

bool shutdownWatched()
{
    return watched.load();
}

ShutdownCause shutdownCause()
{
    return cause.load();
}
