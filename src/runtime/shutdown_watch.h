// The library's own shutdown hook in the JVM it creates, which says at once
// that the JVM shuts down and what began it.
#pragma once

#include <jni.h>

// The class file of korvane/internal/ShutdownWatch, built into the library.
extern const unsigned char shutdownWatchClass[];
extern const size_t shutdownWatchClassSize;

// What began the JVM's shutdown, as the hook saw it.
enum class ShutdownCause {
    none, // no hook ran: nothing began one, or Runtime.halt, which runs none
    unknown, // the hook ran, but found neither of the two below
    systemExit, // System.exit or Runtime.exit
    signal, // a signal such as SIGTERM or SIGINT
};

// For the JVM that the library has just created: registers the hook. A
// failure is logged, not returned: the JVM is usable all the same.
void watchShutdown(JNIEnv* env);

// Whether watchShutdown registered the hook, and what its run found.
bool shutdownWatched();
ShutdownCause shutdownCause();
