// Starting the JVM without letting it end the process: HotSpot ends the
// process when its start fails (a heap it can't reserve, a missing agent),
// and when Java calls System.exit.
#pragma once

#include <jni.h>
#include <stddef.h>

// JNI_CreateJavaVM, resolved from the JVM library at run time. The calling
// convention belongs to the type: it matters on 32-bit Windows.
typedef jint(JNICALL* CreateJavaVmFunction)(JavaVM** vm, void** env, void* args);

enum class JvmStart {
    created, // *vm and *env are set
    refused, // JNI_CreateJavaVM returned *result
    aborted, // the JVM would have ended the process; nothing of it runs
};

// Calls `create` with `args` and, after their "vfprintf" option, the
// library's "abort" and "exit" hooks. The abort hook of a start that fails
// comes back here; after a start it can't keep the process, and logs why it
// ends, as the exit hook does. *jvmLines is what the JVM wrote through the log
// hook on this thread during the call, its lines joined by "; ".
JvmStart createGuardedJvm(CreateJavaVmFunction create, const JavaVMInitArgs& args, JavaVM** vm,
    JNIEnv** env, jint* result, const char** jvmLines);

// Why HotSpot would end or hang the process while it starts with `option`
// (it prints or writes something and exits before the hooks can keep the
// process, or waits for a file to go), or null when it wouldn't. Found in
// HotSpot's handling of its options on JDK 17 and 25; the launcher's own
// options (-version, -help, -X) the JVM refuses by itself.
const char* whyOptionEndsTheProcess(const char* option);

// The first option among the blank-separated words of `text` (an options
// file's, or JAVA_TOOL_OPTIONS's, which HotSpot reads too) that would end or
// hang the process, copied into `option`, and why; null when there is none.
const char* whyOptionsEndTheProcess(const char* text, char* option, size_t size);
