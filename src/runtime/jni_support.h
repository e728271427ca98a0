// JNI helpers: pending exceptions, and texts into and out of Java strings.
#pragma once

#include "text.h"

#include <jni.h>

// A local reference, deleted when the scope that made it ends, on every
// return path. Only the release moves here: each call that can raise an
// exception is still checked right after it.
template <class Reference> class LocalRef {
public:
    LocalRef(JNIEnv* env, Reference reference)
        : env(env)
        , reference(reference)
    {
    }
    LocalRef(const LocalRef&) = delete;
    LocalRef& operator=(const LocalRef&) = delete;
    ~LocalRef()
    {
        if (reference != nullptr)
            env->DeleteLocalRef(reference);
    }

    Reference get() const
    {
        return reference;
    }

private:
    JNIEnv* env;
    Reference reference;
};

// A frame of local references for a scope: every local reference made in it
// is released when it ends, but the one handed to keep(), which passes to
// the frame around it. A frame that can't be had leaves an exception
// pending (OutOfMemoryError), which the maker handles: check opened().
class LocalFrame {
public:
    LocalFrame(JNIEnv* env, jint capacity)
        : env(env)
        , open(env->PushLocalFrame(capacity) == JNI_OK)
    {
    }
    LocalFrame(const LocalFrame&) = delete;
    LocalFrame& operator=(const LocalFrame&) = delete;
    ~LocalFrame()
    {
        if (open)
            env->PopLocalFrame(nullptr);
    }

    bool opened() const
    {
        return open;
    }

    // Ends the frame early; `reference` (or null) lives on in the frame
    // around it, as a new local reference, which this returns.
    template <class Reference> Reference keep(Reference reference)
    {
        if (!open)
            return reference;
        open = false;
        return static_cast<Reference>(env->PopLocalFrame(reference));
    }

private:
    JNIEnv* env;
    bool open;
};

// When a Java exception is pending: logs `what` and the exception (its text
// and, when `withStackTrace`, its stack trace, a record per line), clears it
// and returns true. Returns false when nothing is pending.
bool javaExceptionLogged(JNIEnv* env, const char* what, bool withStackTrace);

// Clears a pending exception without a record; true when one was pending.
bool javaExceptionCleared(JNIEnv* env);

// A Java string of the host's 8-bit text: UTF-8 when the bytes are valid
// UTF-8, else one char per byte (Latin-1). Null (exception logged) on failure.
jstring newJavaString(JNIEnv* env, const char* text, const char* what);

// A Java string of a NUL-terminated UTF-16 text, unit for unit. Null
// (exception logged) on failure.
jstring newJavaStringOfUtf16(JNIEnv* env, const char16_t* text, const char* what);

// The standard UTF-8 bytes of a Java string, NUL-terminated, in `buffer` (its
// bytes grown as needed); null when memory runs out (the caller logs).
const char* javaStringToUtf8(JNIEnv* env, jstring string, TextBuffer* buffer);

// The UTF-16 units of a Java string, NUL-terminated, in `buffer` (its bytes
// grown as needed); null when memory runs out (the caller logs).
const char16_t* javaStringToUtf16(JNIEnv* env, jstring string, TextBuffer* buffer);

// One of the library's own classes, built into it: its class file, its
// native method and the static method without arguments that puts it to work.
struct LibraryClass {
    const char* name; // "korvane/internal/LogStream"
    const unsigned char* bytes;
    size_t size;
    JNINativeMethod native;
    const char* install; // a static method of signature ()V
};

// Defines `type` in the JVM with the bootstrap loader, registers its native
// method and calls its install method, in a local frame of its own; false
// (logged) on a failure.
bool installLibraryClass(JNIEnv* env, const LibraryClass& type);
