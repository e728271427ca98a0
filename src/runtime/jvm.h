// The JVM and the threads' environments. The platform's notifications
// (onProcessAttach, onProcessDetach, onThreadEnd) are defined here too; they
// are declared in platform.h.
#pragma once

#include <jni.h>

// The calling thread's JNI environment, bringing up or joining the JVM on
// first use; null when no JVM can be had (the log says why).
JNIEnv* getJavaEnv();
