// The Java runtime: the JVM's invocation entry points, the properties file
// that configures it, and the per-thread JNI environments.
#pragma once

#include <jni.h>
#include <stddef.h>

// The invocation entry points, resolved from the JVM library at run time. The
// calling convention belongs to the type: it matters on 32-bit Windows.
typedef jint(JNICALL* CreateJavaVmFunction)(JavaVM** vm, void** env, void* args);
typedef jint(JNICALL* GetCreatedJavaVmsFunction)(JavaVM** vms, jsize size, jsize* count);

// --- The properties file (properties.cpp) ---

constexpr int maxJvmOptions = 50; // entry 0 is the log hook, 1..49 the user's
constexpr int maxJvmDllPath = 260;

// UTF-8, so up to four bytes for each of its characters.
extern char jvmDllPath[4 * maxJvmDllPath];
extern JavaVMInitArgs jvmInitArgs;
extern JavaVMOption jvmOptionTable[maxJvmOptions];
// "cacheMethods=1": each slot keeps the method ids it looks up for the life
// of its object. Set before the JVM is had; read only by a thread that has
// an environment, so never while it changes.
extern bool cacheMethods;

// Reads "experts\libraries\korvane.properties" into the records above, or,
// when there is none, "korvane.properties" beside the library; false when
// neither can be opened.
bool readProperties();

// --- The JVM and the threads' environments (jvm.cpp) ---

// The calling thread's JNI environment, bringing up or joining the JVM on
// first use; null when no JVM can be had (the log says why).
JNIEnv* getJavaEnv();

bool loadJvmModule();
bool createJavaVm();

// The platform's notifications (onProcessAttach, onProcessDetach,
// onThreadEnd, releaseThreadValues) are declared in platform/platform.h.

// --- Java's standard streams (java_streams.cpp) ---

// The class file of korvane/internal/LogStream, built into the library.
extern const unsigned char logStreamClass[];
extern const size_t logStreamClassSize;

// For the JVM that the library has just created: System.out and System.err
// write each line as a record of the log. A failure is logged, not returned:
// the JVM is usable all the same.
void redirectJavaStreams(JNIEnv* env);

// --- What the library keeps for each thread (thread_state.cpp) ---

// A heap buffer that a thread owns; grown with realloc as needed.
struct TextBuffer {
    char* bytes;
    size_t capacity;
};

// Returned texts stay readable for this many later calls on the same thread;
// then their buffer is reused, so that a getter called on every tick never
// grows memory.
constexpr unsigned returnedTextCount = 16;

// The calling thread's next buffer for a text that an export returns.
TextBuffer* nextReturnedTextBuffer();

// Grows `buffer` to at least `size` bytes (realloc'd, so aligned for any
// type); false, leaving it as it was, when memory runs out.
bool growTextBuffer(TextBuffer* buffer, size_t size);

// --- Texts (text.cpp): pure conversions, no JNI ---

// How the JVM can take a NUL-terminated 8-bit text of the host, which means
// UTF-8 when its bytes are valid UTF-8 and Latin-1 (a char a byte) otherwise.
enum class HostTextKind {
    jniReady, // ASCII, or UTF-8 without 4-byte sequences: modified UTF-8 as it is
    utf8, // valid UTF-8 with characters beyond U+FFFF
    latin1, // not valid UTF-8
};

// The kind of `text`, and its length in bytes in *length.
HostTextKind hostTextKind(const char* text, size_t* length);

// Whether `length` bytes are strict UTF-8 (NUL bytes count as characters).
bool isUtf8(const char* text, size_t length);

// The UTF-16 units of the host's text (`length` bytes of that kind), in
// `out`, which has room for `length` units; gives how many were written.
size_t hostTextToUtf16(const char* text, size_t length, HostTextKind kind, char16_t* out);

// The JVM's modified UTF-8 (a character beyond U+FFFF as its surrogate pair,
// three bytes each) of the host's text, in `out`, which has room for
// 2 * `length` bytes; no NUL is added. Gives how many bytes were written.
size_t hostTextToModifiedUtf8(const char* text, size_t length, HostTextKind kind, char* out);

// `count` UTF-16 units in modified UTF-8 (room for 3 * `count` bytes in
// `out`); no NUL is added. Unpaired surrogates stay as they are.
size_t utf16ToModifiedUtf8(const char16_t* units, size_t count, char* out);

// `count` UTF-16 units in standard UTF-8 (room for 3 * `count` bytes in
// `out`), an unpaired surrogate as U+FFFD; no NUL is added.
size_t utf16ToUtf8(const char16_t* units, size_t count, char* out);

// The units of a NUL-terminated UTF-16 text before its NUL.
size_t utf16Length(const char16_t* text);

// --- JNI helpers (jni_support.cpp) ---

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
