#include "jni_support.h"

#include "log.h"
#include "text.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

bool javaExceptionCleared(JNIEnv* env)
{
    if (!env->ExceptionCheck())
        return false;
    env->ExceptionClear();
    return true;
}

// The helpers below run inside a local frame, which releases their references.
static jobject toStringOf(JNIEnv* env, jobject object)
{
    jclass objectClass = env->GetObjectClass(object);
    jmethodID toString = env->GetMethodID(objectClass, "toString", "()Ljava/lang/String;");
    if (javaExceptionCleared(env))
        return nullptr;
    // toString() may itself throw or return null; both give null here, so callers have one case to
    // handle.
    jobject text = env->CallObjectMethod(object, toString);
    return javaExceptionCleared(env) ? nullptr : text;
}

static jobject newObjectOf(
    JNIEnv* env, const char* className, const char* signature, jobject argument)
{
    jclass objectClass = env->FindClass(className);
    if (javaExceptionCleared(env))
        return nullptr;
    jmethodID constructor = env->GetMethodID(objectClass, "<init>", signature);
    if (javaExceptionCleared(env))
        return nullptr;
    // A null argument selects the constructor without parameters, so `signature` must be "()V"
    // then; a null can't be passed on to a one-parameter constructor.
    jobject object = argument != nullptr ? env->NewObject(objectClass, constructor, argument)
                                         : env->NewObject(objectClass, constructor);
    return javaExceptionCleared(env) ? nullptr : object;
}

// What printStackTrace would print, caught in a StringWriter so that it goes
// to the log and never to the terminal's standard streams.
static jobject stackTraceOf(JNIEnv* env, jthrowable error)
{
    jobject writer = newObjectOf(env, "java/io/StringWriter", "()V", nullptr);
    if (writer == nullptr)
        return nullptr;
    jobject printer = newObjectOf(env, "java/io/PrintWriter", "(Ljava/io/Writer;)V", writer);
    if (printer == nullptr)
        return nullptr;
    jclass throwableClass = env->FindClass("java/lang/Throwable");
    if (javaExceptionCleared(env))
        return nullptr;
    jmethodID print
        = env->GetMethodID(throwableClass, "printStackTrace", "(Ljava/io/PrintWriter;)V");
    if (javaExceptionCleared(env))
        return nullptr;
    env->CallVoidMethod(error, print, printer);
    if (javaExceptionCleared(env))
        return nullptr;
    return toStringOf(env, writer);
}

static jstring throwableText(JNIEnv* env, jthrowable error, bool withStackTrace)
{
    LocalFrame frame(env, 16);
    if (!frame.opened()) {
        javaExceptionCleared(env);
        return nullptr;
    }
    jobject text = withStackTrace ? stackTraceOf(env, error) : nullptr;
    if (text == nullptr)
        text = toStringOf(env, error);
    return static_cast<jstring>(frame.keep(text));
}

// A record for each line; the first one follows `what`.
static void logLines(const char* what, char* text)
{
    bool first = true;
    char* line = text;
    while (*line != '\0') {
        // Cuts the text in place. For "a\r\nb", `next` points at "b" before `end` steps back over
        // the '\r', so "a" is logged with `what` and "b" alone. A last line without '\n' ends at
        // the existing terminator.
        char* end = strchr(line, '\n');
        char* next = end != nullptr ? end + 1 : line + strlen(line);
        if (end == nullptr)
            end = next;
        // The first test keeps an empty line from reading the byte before it.
        if (end > line && end[-1] == '\r')
            --end;
        *end = '\0';
        if (first)
            logFailure("%s: %s", what, line);
        else
            logMessage("%s", line);
        first = false;
        line = next;
    }
    // Still true only when the text was empty, so even then one record names `what`.
    if (first)
        logFailure("%s: a Java exception without text", what);
}

bool javaExceptionLogged(JNIEnv* env, const char* what, bool withStackTrace)
{
    if (!env->ExceptionCheck())
        return false;
    LocalRef<jthrowable> error(env, env->ExceptionOccurred());
    env->ExceptionClear();
    LocalRef<jstring> text(
        env, error.get() != nullptr ? throwableText(env, error.get(), withStackTrace) : nullptr);
    TextBuffer buffer = { nullptr, 0 };
    if (text.get() != nullptr && javaStringToUtf8(env, text.get(), &buffer) != nullptr)
        logLines(what, buffer.bytes);
    else
        logFailure("%s: a Java exception was thrown, its text can't be read", what);
    free(buffer.bytes);
    return true;
}

jstring newJavaString(JNIEnv* env, const char* text, const char* what)
{
    size_t length;
    HostTextKind kind = hostTextKind(text, &length);
    jstring string;
    // NewStringUTF expects the JVM's modified UTF-8, so text of another kind is converted to
    // UTF-16 and goes through NewString.
    if (kind == HostTextKind::jniReady) {
        string = env->NewStringUTF(text);
    } else {
        // Never more UTF-16 units than bytes.
        char16_t small[256];
        char16_t* units
            = length <= 256 ? small : static_cast<char16_t*>(malloc(length * sizeof(char16_t)));
        if (units == nullptr) {
            logFailure(
                "%s: out of memory for a text of %u bytes", what, static_cast<unsigned>(length));
            return nullptr;
        }
        // The count can be below `length`: a two-byte UTF-8 character becomes one unit. NewString
        // takes this count and needs no terminator.
        size_t count = hostTextToUtf16(text, length, kind, units);
        string = env->NewString(reinterpret_cast<const jchar*>(units), static_cast<jsize>(count));
        if (units != small)
            free(units);
    }
    // Null only with an exception (out of memory) pending.
    if (string == nullptr && !javaExceptionLogged(env, what, false))
        logFailure("%s: no Java string could be made", what);
    return string;
}

jstring newJavaStringOfUtf16(JNIEnv* env, const char16_t* text, const char* what)
{
    size_t count = utf16Length(text);
    jstring string
        = env->NewString(reinterpret_cast<const jchar*>(text), static_cast<jsize>(count));
    // On null, the exception is logged and cleared here, so the caller gets null with nothing
    // pending.
    if (string == nullptr && !javaExceptionLogged(env, what, false))
        logFailure("%s: no Java string could be made", what);
    return string;
}

// GetStringLength and GetStringRegion of the whole string can't raise: the
// string is valid and the region lies inside it.
const char* javaStringToUtf8(JNIEnv* env, jstring string, TextBuffer* buffer)
{
    jsize count = env->GetStringLength(string);
    // Three bytes per UTF-16 unit at most (a pair makes four bytes of two).
    if (!growTextBuffer(buffer, 3 * static_cast<size_t>(count) + 1))
        return nullptr;
    char16_t small[256];
    char16_t* units
        = count <= 256 ? small : static_cast<char16_t*>(malloc(count * sizeof(char16_t)));
    // The buffer may have grown already, so the caller frees it after a null result too.
    if (units == nullptr)
        return nullptr;
    env->GetStringRegion(string, 0, count, reinterpret_cast<jchar*>(units));
    buffer->bytes[utf16ToUtf8(units, count, buffer->bytes)] = '\0';
    if (units != small)
        free(units);
    return buffer->bytes;
}

const char16_t* javaStringToUtf16(JNIEnv* env, jstring string, TextBuffer* buffer)
{
    jsize count = env->GetStringLength(string);
    // Room for the units and a terminator: 10 units need 22 bytes.
    size_t needed = (static_cast<size_t>(count) + 1) * sizeof(char16_t);
    if (!growTextBuffer(buffer, needed))
        return nullptr;
    char16_t* units = reinterpret_cast<char16_t*>(buffer->bytes);
    // Java's units are already UTF-16, so they go straight into the buffer. A U+0000 inside the
    // string is copied too, and a reader that stops at the first zero sees only the part before
    // it.
    env->GetStringRegion(string, 0, count, reinterpret_cast<jchar*>(units));
    units[count] = 0;
    return units;
}

static bool defineAndInstall(JNIEnv* env, const LibraryClass& type)
{
    jclass defined = env->DefineClass(type.name, nullptr,
        reinterpret_cast<const jbyte*>(type.bytes), static_cast<jsize>(type.size));
    char what[160];
    snprintf(what, sizeof what, "Can't define %s", type.name);
    if (javaExceptionLogged(env, what, false))
        return false;
    jint registered = env->RegisterNatives(defined, &type.native, 1);
    snprintf(what, sizeof what, "Can't register %s.%s", type.name, type.native.name);
    if (javaExceptionLogged(env, what, false))
        return false;
    if (registered != JNI_OK) {
        logFailure("%s: %d", what, static_cast<int>(registered));
        return false;
    }
    jmethodID install = env->GetStaticMethodID(defined, type.install, "()V");
    snprintf(what, sizeof what, "%s.%s() not found", type.name, type.install);
    if (javaExceptionLogged(env, what, false))
        return false;
    env->CallStaticVoidMethod(defined, install);
    snprintf(what, sizeof what, "%s.%s() failed", type.name, type.install);
    return !javaExceptionLogged(env, what, true);
}

bool installLibraryClass(JNIEnv* env, const LibraryClass& type)
{
    LocalFrame frame(env, 4);
    if (!frame.opened()) {
        javaExceptionCleared(env);
        logFailure("%s can't be defined: no local frame", type.name);
        return false;
    }
    return defineAndInstall(env, type);
}
