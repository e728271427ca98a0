// The JVM and the threads' environments.
#pragma once

#include <jni.h>

// Makes the lock of the JVM's first use and the kind of thread value that
// holds the threads' environments, while the library loads (see
// platform.h); false when the lock can't be had.
bool startJvm();
// Frees the lock, when the library is unloaded while the process lives on.
void stopJvm();

// The calling thread ends: the JVM lets go of it, if the library attached it.
void detachEndingThread();

// The calling thread's JNI environment, bringing up or joining the JVM on
// first use; null when no JVM can be had (the log says why).
JNIEnv* getJavaEnv();
// The same, from the thread's values that startExportCall gave.
struct ThreadValues;
JNIEnv* getJavaEnv(ThreadValues* values);

// What the properties file said, from the reading that loaded the JVM
// library: null until then, and unchanged once getJavaEnv has given an
// environment.
struct JvmConfiguration;
const JvmConfiguration* jvmConfiguration();
