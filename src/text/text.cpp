/*
 * Classifies the host's 8-bit texts, converts them to UTF-16 or modified UTF-8, and turns UTF-16
 * back into either form of UTF-8. hostTextKind comes first: its kind and length go to
 * hostTextToUtf16 or hostTextToModifiedUtf8, which trust them and don't validate again. With a
 * wrong kind, utf8SequenceLength could give 0 and their loops would stop advancing. The converters
 * neither check the room in `out` nor add a NUL, so the caller sizes the buffer for the worst
 * case, for instance with growTextBuffer.
 */
#include "text.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

// Strict UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF.
// 0 when `bytes` starts no such sequence (the terminating NUL stops it too).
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
    // A NUL is no continuation byte, so a sequence cut short by the end of the text returns here
    // before anything past the NUL is read.
    for (size_t i = 1; i < length; ++i) {
        if ((bytes[i] & 0xC0) != 0x80)
            return 0;
        point = (point << 6) | (bytes[i] & 0x3F);
    }
    // `lowest` catches overlong forms: C0 AF decodes to 0x2F, below the 0x80 that two bytes must
    // reach. ED A0 80 decodes to 0xD800, a surrogate, and is refused too.
    if (point < lowest || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
        return 0;
    return length;
}

HostTextKind hostTextKind(const char* text, size_t* length)
{
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* at = bytes;
    HostTextKind kind = HostTextKind::jniReady;
    while (*at != 0) {
        if (*at < 0x80) {
            ++at;
            continue;
        }
        size_t sequence = utf8SequenceLength(at);
        // One bad sequence makes the whole text Latin-1, even the valid sequences before it. The
        // scan stops here, so strlen adds the bytes not yet seen to the length.
        if (sequence == 0) {
            *length = static_cast<size_t>(at - bytes) + strlen(reinterpret_cast<const char*>(at));
            return HostTextKind::latin1;
        }
        if (sequence == 4)
            kind = HostTextKind::utf8;
        at += sequence;
    }
    *length = static_cast<size_t>(at - bytes);
    return kind;
}

bool isUtf8(const char* text, size_t length)
{
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    for (size_t i = 0; i < length;) {
        if (bytes[i] < 0x80) {
            ++i;
            continue;
        }
        // The sequence that the lead byte announces must lie within `length`.
        size_t announced = bytes[i] >= 0xF0 ? 4 : bytes[i] >= 0xE0 ? 3 : 2;
        // utf8SequenceLength knows no bound and may read every byte the lead announces, so this
        // must come first. A stray continuation byte counts as 2 here, and is refused by one check
        // or the other.
        if (length - i < announced)
            return false;
        size_t sequence = utf8SequenceLength(bytes + i);
        if (sequence == 0)
            return false;
        i += sequence;
    }
    return true;
}

// The code point of the valid sequence at `bytes`, `length` bytes long.
static uint32_t utf8CodePoint(const unsigned char* bytes, size_t length)
{
    // The shift leaves the lead's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for four.
    // A single byte is taken whole, since 0x7F >> 1 would lose a bit of ASCII.
    uint32_t point = length == 1 ? bytes[0] : bytes[0] & (0x7F >> length);
    for (size_t i = 1; i < length; ++i)
        point = (point << 6) | (bytes[i] & 0x3F);
    return point;
}

size_t hostTextToUtf16(const char* text, size_t length, HostTextKind kind, char16_t* out)
{
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    // Latin-1 values are the code points themselves, so E9 becomes U+00E9 by widening alone.
    if (kind == HostTextKind::latin1) {
        for (size_t i = 0; i < length; ++i)
            out[i] = bytes[i];
        return length;
    }
    size_t count = 0;
    for (size_t i = 0; i < length;) {
        size_t sequence = utf8SequenceLength(bytes + i);
        uint32_t point = utf8CodePoint(bytes + i, sequence);
        i += sequence;
        if (point >= 0x10000) {
            // U+1F600 leaves 0xF600: the upper bits, 0x3D, give D83D and the lower ten, 0x200,
            // give DE00. Four bytes became two units, so `length` units are always enough.
            point -= 0x10000;
            out[count++] = static_cast<char16_t>(0xD800 + (point >> 10));
            out[count++] = static_cast<char16_t>(0xDC00 + (point & 0x3FF));
        } else {
            out[count++] = static_cast<char16_t>(point);
        }
    }
    return count;
}

// One UTF-16 unit, or a code point below U+10000, in modified UTF-8: NUL as
// two bytes, a surrogate as the three bytes of its own value.
static char* appendModifiedUtf8(uint32_t unit, char* out)
{
    // NUL fails this test and takes the two-byte branch as C0 80, so the output never holds a zero
    // byte.
    if (unit != 0 && unit < 0x80) {
        *out++ = static_cast<char>(unit);
    } else if (unit < 0x800) {
        *out++ = static_cast<char>(0xC0 | (unit >> 6));
        *out++ = static_cast<char>(0x80 | (unit & 0x3F));
    } else {
        *out++ = static_cast<char>(0xE0 | (unit >> 12));
        *out++ = static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (unit & 0x3F));
    }
    return out;
}

size_t hostTextToModifiedUtf8(const char* text, size_t length, HostTextKind kind, char* out)
{
    if (kind == HostTextKind::jniReady) {
        memcpy(out, text, length);
        return length;
    }
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    char* end = out;
    // Bytes from 0x80 up, and NUL, take two bytes here, which is what the room of 2 * `length` is
    // for. In the UTF-8 branch below, four bytes grow to six at most.
    if (kind == HostTextKind::latin1) {
        for (size_t i = 0; i < length; ++i)
            end = appendModifiedUtf8(bytes[i], end);
        return static_cast<size_t>(end - out);
    }
    for (size_t i = 0; i < length;) {
        size_t sequence = utf8SequenceLength(bytes + i);
        if (sequence == 4) {
            uint32_t point = utf8CodePoint(bytes + i, sequence) - 0x10000;
            end = appendModifiedUtf8(0xD800 + (point >> 10), end);
            end = appendModifiedUtf8(0xDC00 + (point & 0x3FF), end);
        } else {
            memcpy(end, bytes + i, sequence);
            end += sequence;
        }
        i += sequence;
    }
    return static_cast<size_t>(end - out);
}

size_t utf16ToModifiedUtf8(const char16_t* units, size_t count, char* out)
{
    char* end = out;
    // Each unit is encoded alone, so a surrogate pair becomes six bytes and needs no look ahead.
    for (size_t i = 0; i < count; ++i)
        end = appendModifiedUtf8(units[i], end);
    return static_cast<size_t>(end - out);
}

size_t utf16ToUtf8(const char16_t* units, size_t count, char* out)
{
    char* end = out;
    for (size_t i = 0; i < count; ++i) {
        uint32_t point = units[i];
        // The bound is tested before the next unit is read, so a high surrogate at the very end
        // counts as unpaired.
        if (point >= 0xD800 && point <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00
            && units[i + 1] <= 0xDFFF) {
            // The increment consumes the low surrogate. D83D DE00 gives 0x10000 + 0xF400 + 0x200,
            // which is U+1F600.
            point = 0x10000 + ((point - 0xD800) << 10) + (units[++i] - 0xDC00);
        } else if (point >= 0xD800 && point <= 0xDFFF) {
            point = 0xFFFD; // a lone surrogate has no UTF-8 form
        }
        // Unlike in modified UTF-8, NUL is written as one zero byte. A pair's four bytes come from
        // two units, so three bytes a unit suffice.
        if (point < 0x80) {
            *end++ = static_cast<char>(point);
        } else if (point < 0x800) {
            *end++ = static_cast<char>(0xC0 | (point >> 6));
            *end++ = static_cast<char>(0x80 | (point & 0x3F));
        } else if (point < 0x10000) {
            *end++ = static_cast<char>(0xE0 | (point >> 12));
            *end++ = static_cast<char>(0x80 | ((point >> 6) & 0x3F));
            *end++ = static_cast<char>(0x80 | (point & 0x3F));
        } else {
            *end++ = static_cast<char>(0xF0 | (point >> 18));
            *end++ = static_cast<char>(0x80 | ((point >> 12) & 0x3F));
            *end++ = static_cast<char>(0x80 | ((point >> 6) & 0x3F));
            *end++ = static_cast<char>(0x80 | (point & 0x3F));
        }
    }
    return static_cast<size_t>(end - out);
}

size_t utf16Length(const char16_t* text)
{
    const char16_t* end = text;
    while (*end != 0)
        ++end;
    return static_cast<size_t>(end - text);
}

bool growTextBuffer(TextBuffer* buffer, size_t size)
{
    if (buffer->capacity >= size)
        return true;
    // The result is held apart because a failed realloc leaves the old block valid and still owned
    // by `buffer`. Null `bytes` work as a first allocation. Success may move the block, so
    // pointers into the old one must not be used afterwards.
    char* bigger = static_cast<char*>(realloc(buffer->bytes, size));
    if (bigger == nullptr)
        return false;
    buffer->bytes = bigger;
    buffer->capacity = size;
    return true;
}
