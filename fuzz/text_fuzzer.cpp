// The text conversions against a plain reference: the input read as the
// host's 8-bit text and as UTF-16 units, to Java's UTF-16 and the JVM's
// modified UTF-8 and back. Buffers have exactly the room the functions
// promise to need, so that a sanitizer sees any write beyond it.
#include "text.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

using Units = std::u16string;

// A broken promise: libFuzzer keeps the input that made it.
static void expect(bool holds, const char* what)
{
    if (!holds) {
        fprintf(stderr, "text conversion: %s\n", what);
        abort();
    }
}

// --- The reference: code points first, each form written from them ---

// Well-formed UTF-8 as the Unicode Standard's table of byte ranges has it;
// false when the bytes are not.
static bool referenceDecodeUtf8(const std::string& text, std::vector<uint32_t>* points)
{
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.data());
    size_t size = text.size();
    for (size_t i = 0; i < size;) {
        unsigned b0 = bytes[i];
        auto continuation = [&](size_t at, unsigned low, unsigned high) {
            return at < size && bytes[at] >= low && bytes[at] <= high;
        };
        size_t length;
        if (b0 <= 0x7F)
            length = 1;
        else if (b0 >= 0xC2 && b0 <= 0xDF && continuation(i + 1, 0x80, 0xBF))
            length = 2;
        else if (b0 == 0xE0 && continuation(i + 1, 0xA0, 0xBF) && continuation(i + 2, 0x80, 0xBF))
            length = 3;
        else if (((b0 >= 0xE1 && b0 <= 0xEC) || b0 == 0xEE || b0 == 0xEF)
            && continuation(i + 1, 0x80, 0xBF) && continuation(i + 2, 0x80, 0xBF))
            length = 3;
        else if (b0 == 0xED && continuation(i + 1, 0x80, 0x9F) && continuation(i + 2, 0x80, 0xBF))
            length = 3;
        else if (b0 == 0xF0 && continuation(i + 1, 0x90, 0xBF) && continuation(i + 2, 0x80, 0xBF)
            && continuation(i + 3, 0x80, 0xBF))
            length = 4;
        else if (b0 >= 0xF1 && b0 <= 0xF3 && continuation(i + 1, 0x80, 0xBF)
            && continuation(i + 2, 0x80, 0xBF) && continuation(i + 3, 0x80, 0xBF))
            length = 4;
        else if (b0 == 0xF4 && continuation(i + 1, 0x80, 0x8F) && continuation(i + 2, 0x80, 0xBF)
            && continuation(i + 3, 0x80, 0xBF))
            length = 4;
        else
            return false;
        static const unsigned leadMask[] = { 0, 0x7F, 0x1F, 0x0F, 0x07 };
        uint32_t point = b0 & leadMask[length];
        for (size_t k = 1; k < length; ++k)
            point = point * 64 + (bytes[i + k] - 0x80);
        points->push_back(point);
        i += length;
    }
    return true;
}

static Units referenceUtf16(const std::vector<uint32_t>& points)
{
    Units units;
    for (uint32_t point : points) {
        if (point < 0x10000) {
            units += static_cast<char16_t>(point);
        } else {
            units += static_cast<char16_t>(0xD800 + ((point - 0x10000) / 0x400));
            units += static_cast<char16_t>(0xDC00 + ((point - 0x10000) % 0x400));
        }
    }
    return units;
}

// A code point in 1 to 4 bytes, the same way for standard and modified UTF-8
// (which only ever asks for up to three).
static void appendUtf8(uint32_t point, std::string* out)
{
    if (point < 0x80) {
        *out += static_cast<char>(point);
        return;
    }
    int length = point < 0x800 ? 2 : point < 0x10000 ? 3 : 4;
    static const unsigned char lead[] = { 0, 0, 0xC0, 0xE0, 0xF0 };
    char bytes[4];
    for (int k = length - 1; k > 0; --k, point /= 64)
        bytes[k] = static_cast<char>(0x80 + point % 64);
    bytes[0] = static_cast<char>(lead[length] + point);
    out->append(bytes, length);
}

static std::string referenceUtf8(const Units& units)
{
    std::string out;
    for (size_t i = 0; i < units.size(); ++i) {
        uint32_t unit = units[i];
        bool high = unit >= 0xD800 && unit < 0xDC00;
        bool low = unit >= 0xDC00 && unit < 0xE000;
        if (high && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000)
            appendUtf8(0x10000 + (unit - 0xD800) * 0x400 + (units[++i] - 0xDC00), &out);
        else
            appendUtf8(high || low ? 0xFFFD : unit, &out);
    }
    return out;
}

static std::string referenceModifiedUtf8(const Units& units)
{
    std::string out;
    for (char16_t unit : units) {
        if (unit == 0)
            out += "\xC0\x80";
        else
            appendUtf8(unit, &out);
    }
    return out;
}

// Modified UTF-8 read back as a JVM reads it.
static Units decodeModifiedUtf8(const std::string& text)
{
    Units units;
    const unsigned char* b = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t i = 0; i < text.size();) {
        if (b[i] < 0x80) {
            expect(b[i] != 0, "a NUL byte in modified UTF-8");
            units += b[i++];
        } else if ((b[i] & 0xE0) == 0xC0) {
            expect(i + 1 < text.size() && (b[i + 1] & 0xC0) == 0x80, "a cut 2-byte sequence");
            units += static_cast<char16_t>((b[i] & 0x1F) << 6 | (b[i + 1] & 0x3F));
            i += 2;
        } else {
            expect((b[i] & 0xF0) == 0xE0 && i + 2 < text.size() && (b[i + 1] & 0xC0) == 0x80
                    && (b[i + 2] & 0xC0) == 0x80,
                "a byte that modified UTF-8 doesn't have");
            units += static_cast<char16_t>(
                (b[i] & 0x0F) << 12 | (b[i + 1] & 0x3F) << 6 | (b[i + 2] & 0x3F));
            i += 3;
        }
    }
    return units;
}

// --- The library's functions, each with exactly its promised room ---

// A buffer of `size` elements; one for none, so that it has an address.
static size_t room(size_t size)
{
    return size > 0 ? size : 1;
}

static Units utf16OfHostText(const std::string& text, HostTextKind kind)
{
    std::vector<char16_t> out(room(text.size()));
    size_t count = hostTextToUtf16(text.c_str(), text.size(), kind, out.data());
    expect(count <= text.size(), "more UTF-16 units than bytes");
    return Units(out.data(), count);
}

static std::string modifiedUtf8OfHostText(const std::string& text, HostTextKind kind)
{
    std::vector<char> out(room(2 * text.size()));
    size_t count = hostTextToModifiedUtf8(text.c_str(), text.size(), kind, out.data());
    expect(count <= 2 * text.size(), "modified UTF-8 beyond its room");
    return std::string(out.data(), count);
}

static std::string utf8Of(const Units& units)
{
    std::vector<char> out(room(3 * units.size()));
    size_t count = utf16ToUtf8(units.data(), units.size(), out.data());
    expect(count <= 3 * units.size(), "UTF-8 beyond its room");
    return std::string(out.data(), count);
}

static std::string modifiedUtf8Of(const Units& units)
{
    std::vector<char> out(room(3 * units.size()));
    size_t count = utf16ToModifiedUtf8(units.data(), units.size(), out.data());
    expect(count <= 3 * units.size(), "modified UTF-8 beyond its room");
    return std::string(out.data(), count);
}

static void checkHostText(const std::string& text)
{
    size_t length = 0;
    HostTextKind kind = hostTextKind(text.c_str(), &length);
    expect(length == text.size(), "hostTextKind's length");

    std::vector<uint32_t> points;
    bool utf8 = referenceDecodeUtf8(text, &points);
    Units expected;
    if (utf8) {
        bool beyondBmp = false;
        for (uint32_t point : points)
            beyondBmp = beyondBmp || point >= 0x10000;
        expect(kind == (beyondBmp ? HostTextKind::utf8 : HostTextKind::jniReady), "kind of UTF-8");
        expected = referenceUtf16(points);
    } else {
        expect(kind == HostTextKind::latin1, "kind of a text that is not UTF-8");
        for (unsigned char byte : text)
            expected += static_cast<char16_t>(byte);
    }
    Units units = utf16OfHostText(text, kind);
    expect(units == expected, "host text to UTF-16");
    std::string modified = modifiedUtf8OfHostText(text, kind);
    expect(modified == referenceModifiedUtf8(expected), "host text to modified UTF-8");
    expect(decodeModifiedUtf8(modified) == units, "modified UTF-8 back to UTF-16");
    if (kind == HostTextKind::jniReady)
        expect(modified == text, "a text NewStringUTF takes as it is");
    // Back to the host: UTF-8 as it came, Latin-1 as its UTF-8.
    std::string back = utf8Of(units);
    expect(back == referenceUtf8(units), "UTF-16 to UTF-8");
    if (utf8)
        expect(back == text, "UTF-8 round trip");
}

static void checkUtf16(const Units& units)
{
    std::string utf8 = utf8Of(units);
    expect(utf8 == referenceUtf8(units), "UTF-16 to UTF-8");
    std::string modified = modifiedUtf8Of(units);
    expect(modified == referenceModifiedUtf8(units), "UTF-16 to modified UTF-8");
    expect(decodeModifiedUtf8(modified) == units, "modified UTF-8 round trip");
    Units terminated = units + u'\0';
    expect(utf16Length(terminated.c_str()) == terminated.find(u'\0'), "utf16Length");
    // Its UTF-8 is a host text that comes back the same, lone surrogates apart.
    std::string host = utf8.substr(0, utf8.find('\0'));
    size_t length;
    expect(hostTextKind(host.c_str(), &length) != HostTextKind::latin1, "UTF-8 seen as Latin-1");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* bytes = reinterpret_cast<const char*>(data);
    checkHostText(std::string(bytes, strnlen(bytes, size)));
    // The whole input, NUL bytes and all, as the properties reader checks a file.
    std::vector<uint32_t> points;
    expect(isUtf8(bytes, size) == referenceDecodeUtf8(std::string(bytes, size), &points),
        "isUtf8 of the whole input");
    Units units(size / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
    checkUtf16(units);
    return 0;
}
