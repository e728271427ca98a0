/*
 * Defines a Java class from bytes built into the library, binds its native method to a C++
 * function, then calls its install() so that Java's output lines reach the log.
 * redirectJavaStreams runs these steps inside a local frame and turns a failure into a log record.
 * Later, Java threads enter through writeRecord, which keeps no state between calls.
 */
#include "java_streams.h"

#include "jni_support.h"
#include "log.h"

#include <stdlib.h>

static const char streamClassName[] = "korvane/internal/LogStream";

// LogStream.writeRecord(boolean, byte[], int): a line of System.out or
// System.err, UTF-8 without its line break. Called on any Java thread.
static void JNICALL writeRecord(
    JNIEnv* env, jclass, jboolean standardError, jbyteArray line, jint length)
{
    char small[512];
    // Lengths up to 511 use the stack, 512 and more the heap. A negative length also picks the
    // stack array, and GetByteArrayRegion then raises before it copies anything.
    char* text = length < static_cast<jint>(sizeof small)
        ? small
        : static_cast<char*>(malloc(static_cast<size_t>(length)));
    if (text == nullptr)
        return;
    // An exception here (a bad length) stays pending for the Java caller.
    env->GetByteArrayRegion(line, 0, length, reinterpret_cast<jbyte*>(text));
    if (!env->ExceptionCheck())
        logMessage("%s: %.*s", standardError ? "System.err" : "System.out",
            static_cast<int>(length), text);
    if (text != small)
        free(text);
}

static bool installLogStreams(JNIEnv* env)
{
    jclass streamClass = env->DefineClass(streamClassName, nullptr,
        reinterpret_cast<const jbyte*>(logStreamClass), static_cast<jsize>(logStreamClassSize));
    if (javaExceptionLogged(env, "Can't define korvane/internal/LogStream", false))
        return false;
    JNINativeMethod native = { const_cast<char*>("writeRecord"), const_cast<char*>("(Z[BI)V"),
        reinterpret_cast<void*>(&writeRecord) };
    // Binding comes before install(), so writeRecord is ready once Java code runs. RegisterNatives
    // can also fail by its result alone, hence the second check below.
    jint registered = env->RegisterNatives(streamClass, &native, 1);
    if (javaExceptionLogged(env, "Can't register LogStream.writeRecord", false))
        return false;
    if (registered != JNI_OK) {
        logFailure("Can't register LogStream.writeRecord: %d", static_cast<int>(registered));
        return false;
    }
    jmethodID install = env->GetStaticMethodID(streamClass, "install", "()V");
    if (javaExceptionLogged(env, "LogStream.install() not found", false))
        return false;
    env->CallStaticVoidMethod(streamClass, install);
    return !javaExceptionLogged(env, "LogStream.install() failed", true);
}

void redirectJavaStreams(JNIEnv* env)
{
    if (env->PushLocalFrame(4) != JNI_OK) {
        javaExceptionCleared(env);
        logFailure("Java's standard streams stay as they are: no local frame");
        return;
    }
    if (!installLogStreams(env))
        logFailure("Java's standard streams stay as they are");
    // Releases the class reference on success and failure alike.
    env->PopLocalFrame(nullptr);
}
