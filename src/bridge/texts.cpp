/*
 * Turns a host text, 8-bit or UTF-16, into the form the log shows or the class name JNI takes. A
 * text that needs no change is returned as the host's own pointer, any other is built in the
 * caller's CallText. A result therefore lasts only as long as both of them.
 */
#include "bridge.h"

#include "log.h"
#include "text.h"

#include <stdlib.h>
#include <string.h>

CallText::~CallText()
{
    free(heap);
}

// Keeps no earlier contents: a second call may free or hand out again what the first one gave.
char* CallText::reserve(size_t size)
{
    if (size <= sizeof small)
        return small;
    free(heap);
    heap = static_cast<char*>(malloc(size));
    if (heap == nullptr)
        logFailure("out of memory for a text of %u bytes", static_cast<unsigned>(size));
    return heap;
}

const char* shownText(ExportText text, CallText* storage)
{
    if (text.units == nullptr)
        return text.bytes;
    size_t count = utf16Length(text.units);
    // A UTF-16 unit takes at most three bytes and a surrogate pair four, so 10 units ask for 31
    // with the NUL.
    char* shown = storage->reserve(3 * count + 1);
    if (shown != nullptr)
        shown[utf16ToUtf8(text.units, count, shown)] = '\0';
    return shown;
}

// A dot is never part of a JNI class name: "com.example.Strategy", as Java
// writes it, is taken as "com/example/Strategy".
// `name` is the host's own text or already a copy in `storage`.
static const char* withSlashes(const char* name, ExportText text, CallText* storage)
{
    if (strchr(name, '.') == nullptr)
        return name;
    char* copy = const_cast<char*>(name);
    // The host's text must not be written to, so it is copied; a name already in storage is
    // changed in place, since reserving again could free it.
    if (name == text.bytes) {
        size_t size = strlen(name) + 1;
        copy = storage->reserve(size);
        if (copy == nullptr)
            return nullptr;
        memcpy(copy, name, size);
    }
    for (char* dot = strchr(copy, '.'); dot != nullptr; dot = strchr(dot + 1, '.'))
        *dot = '/';
    return copy;
}

static const char* modifiedUtf8Of(ExportText text, CallText* storage)
{
    if (text.units != nullptr) {
        size_t count = utf16Length(text.units);
        char* name = storage->reserve(3 * count + 1);
        if (name != nullptr)
            name[utf16ToModifiedUtf8(text.units, count, name)] = '\0';
        return name;
    }
    size_t length;
    HostTextKind kind = hostTextKind(text.bytes, &length);
    if (kind == HostTextKind::jniReady)
        return text.bytes;
    // Twice the length is enough: a Latin-1 byte grows to two at most, a four-byte UTF-8 character
    // to six.
    char* name = storage->reserve(2 * length + 1);
    if (name != nullptr)
        name[hostTextToModifiedUtf8(text.bytes, length, kind, name)] = '\0';
    return name;
}

const char* javaNameOf(ExportText text, CallText* storage)
{
    const char* name = modifiedUtf8Of(text, storage);
    return name != nullptr ? withSlashes(name, text, storage) : nullptr;
}
