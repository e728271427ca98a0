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

void redirectJavaStreams(JNIEnv* env)
{
    const LibraryClass logStream = { streamClassName, logStreamClass, logStreamClassSize,
        { const_cast<char*>("writeRecord"), const_cast<char*>("(Z[BI)V"),
            reinterpret_cast<void*>(&writeRecord) },
        "install" };
    if (!installLibraryClass(env, logStream))
        logFailure("Java's standard streams stay as they are");
}
