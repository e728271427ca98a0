// Text conversions between the host's 8-bit texts, UTF-16 and the JVM's
// modified UTF-8, and the growable buffers they are written into. Pure
// functions with no JNI and no system calls: the runtime, the bridge and the
// fuzzers use them alike.
#pragma once

#include <stddef.h>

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

// A heap buffer that a thread owns; grown with realloc as needed.
struct TextBuffer {
    char* bytes;
    size_t capacity;
};

// Grows `buffer` to at least `size` bytes (realloc'd, so aligned for any
// type); false, leaving it as it was, when memory runs out.
bool growTextBuffer(TextBuffer* buffer, size_t size);
