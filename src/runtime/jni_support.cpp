#include "runtime/runtime.h"

#include "log/log.h"

#include <stdint.h>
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
    if (env->PushLocalFrame(16) != JNI_OK) {
        javaExceptionCleared(env);
        return nullptr;
    }
    jobject text = withStackTrace ? stackTraceOf(env, error) : nullptr;
    if (text == nullptr)
        text = toStringOf(env, error);
    return static_cast<jstring>(env->PopLocalFrame(text));
}

// A record for each line; the first one follows `what`.
static void logLines(const char* what, char* text)
{
    bool first = true;
    char* line = text;
    while (*line != '\0') {
        char* end = strchr(line, '\n');
        char* next = end != nullptr ? end + 1 : line + strlen(line);
        if (end == nullptr)
            end = next;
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
    if (first)
        logFailure("%s: a Java exception without text", what);
}

bool javaExceptionLogged(JNIEnv* env, const char* what, bool withStackTrace)
{
    if (!env->ExceptionCheck())
        return false;
    jthrowable error = env->ExceptionOccurred();
    env->ExceptionClear();
    jstring text = error != nullptr ? throwableText(env, error, withStackTrace) : nullptr;
    char* bytes = nullptr;
    size_t capacity = 0;
    if (text != nullptr && javaStringToUtf8(env, text, &bytes, &capacity))
        logLines(what, bytes);
    else
        logFailure("%s: a Java exception was thrown, its text can't be read", what);
    free(bytes);
    env->DeleteLocalRef(text);
    env->DeleteLocalRef(error);
    return true;
}

// Strict UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF.
static size_t utf8SequenceLength(const unsigned char* bytes)
{
    unsigned char lead = bytes[0];
    if (lead < 0x80)
        return 1;
    size_t length;
    uint32_t lowest;
    uint32_t point;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, lowest = 0x80, point = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, lowest = 0x800, point = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, lowest = 0x10000, point = lead & 0x07;
    } else {
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        if ((bytes[i] & 0xC0) != 0x80) // also stops at the terminating NUL
            return 0;
        point = (point << 6) | (bytes[i] & 0x3F);
    }
    if (point < lowest || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
        return 0;
    return length;
}

static bool isUtf8(const unsigned char* bytes)
{
    while (*bytes != 0) {
        size_t length = utf8SequenceLength(bytes);
        if (length == 0)
            return false;
        bytes += length;
    }
    return true;
}

static size_t decodeUtf8(const unsigned char* bytes, jchar* out)
{
    size_t count = 0;
    while (*bytes != 0) {
        size_t length = utf8SequenceLength(bytes);
        uint32_t point = length == 1 ? bytes[0] : bytes[0] & (0x7F >> length);
        for (size_t i = 1; i < length; ++i)
            point = (point << 6) | (bytes[i] & 0x3F);
        bytes += length;
        if (point >= 0x10000) {
            point -= 0x10000;
            out[count++] = static_cast<jchar>(0xD800 + (point >> 10));
            out[count++] = static_cast<jchar>(0xDC00 + (point & 0x3FF));
        } else {
            out[count++] = static_cast<jchar>(point);
        }
    }
    return count;
}

// Valid UTF-8 as UTF-8, anything else byte for byte (Latin-1), the way the
// host's ANSI texts are meant.
static size_t hostTextToUtf16(const unsigned char* bytes, size_t length, jchar* out)
{
    if (isUtf8(bytes))
        return decodeUtf8(bytes, out);
    for (size_t i = 0; i < length; ++i)
        out[i] = bytes[i];
    return length;
}

jstring newJavaString(JNIEnv* env, const char* text, const char* what)
{
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    size_t length = strlen(text);
    // Never more UTF-16 units than bytes. Zeroed only because GCC can't see
    // that every unit handed to NewString is written.
    jchar small[256] = {};
    jchar* chars = length <= 256 ? small : static_cast<jchar*>(calloc(length, sizeof(jchar)));
    if (chars == nullptr) {
        logFailure("%s: out of memory for a text of %u bytes", what, static_cast<unsigned>(length));
        return nullptr;
    }
    size_t count = hostTextToUtf16(bytes, length, chars);
    jstring string = env->NewString(chars, static_cast<jsize>(count));
    if (chars != small)
        free(chars);
    if (javaExceptionLogged(env, what, false))
        return nullptr;
    return string;
}

static char* encodeUtf8(const jchar* chars, size_t count, char* out)
{
    for (size_t i = 0; i < count; ++i) {
        uint32_t point = chars[i];
        if (point >= 0xD800 && point <= 0xDBFF && i + 1 < count && chars[i + 1] >= 0xDC00
            && chars[i + 1] <= 0xDFFF) {
            point = 0x10000 + ((point - 0xD800) << 10) + (chars[++i] - 0xDC00);
        } else if (point >= 0xD800 && point <= 0xDFFF) {
            point = 0xFFFD; // a lone surrogate has no UTF-8 form
        }
        if (point < 0x80) {
            *out++ = static_cast<char>(point);
        } else if (point < 0x800) {
            *out++ = static_cast<char>(0xC0 | (point >> 6));
            *out++ = static_cast<char>(0x80 | (point & 0x3F));
        } else if (point < 0x10000) {
            *out++ = static_cast<char>(0xE0 | (point >> 12));
            *out++ = static_cast<char>(0x80 | ((point >> 6) & 0x3F));
            *out++ = static_cast<char>(0x80 | (point & 0x3F));
        } else {
            *out++ = static_cast<char>(0xF0 | (point >> 18));
            *out++ = static_cast<char>(0x80 | ((point >> 12) & 0x3F));
            *out++ = static_cast<char>(0x80 | ((point >> 6) & 0x3F));
            *out++ = static_cast<char>(0x80 | (point & 0x3F));
        }
    }
    return out;
}

bool javaStringToUtf8(JNIEnv* env, jstring string, char** buffer, size_t* capacity)
{
    jsize count = env->GetStringLength(string);
    if (javaExceptionCleared(env))
        return false;
    // Three bytes per UTF-16 unit at most (a pair makes four bytes of two).
    size_t needed = 3 * static_cast<size_t>(count) + 1;
    if (*capacity < needed) {
        char* bigger = static_cast<char*>(realloc(*buffer, needed));
        if (bigger == nullptr)
            return false;
        *buffer = bigger;
        *capacity = needed;
    }
    jchar small[256];
    jchar* chars = count <= 256 ? small : static_cast<jchar*>(malloc(count * sizeof(jchar)));
    if (chars == nullptr)
        return false;
    env->GetStringRegion(string, 0, count, chars);
    bool read = !javaExceptionCleared(env);
    if (read)
        *encodeUtf8(chars, count, *buffer) = '\0';
    if (chars != small)
        free(chars);
    return read;
}
