#include "bridge.h"

#include "jni_support.h"
#include "log.h"
#include "log_texts.h"
#include "properties.h"
#include "text.h"

#include <atomic>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <type_traits>

// How the library finds the methods it calls on a slot's object: by name and
// signature on the object's run-time class.
//
// With "cacheMethods=1" a slot keeps every method id it has looked up, and
// that a method is missing, until destroy drops them: the slot's global
// reference keeps the object's class loaded, so its ids stay valid that long.
// Without the key every call looks its method up afresh. Calls on one slot
// come one at a time; the atomics only make an entry whole to a later call
// that comes on another thread.

namespace {

// What a slot keeps of a named method, the composed name after the record.
struct KeptMethod {
    jmethodID method; // null: the class has no such method
    const char* signature;
    size_t nameLength;

    const char* name() const
    {
        return reinterpret_cast<const char*>(this + 1);
    }
};

// Enough for the accessors of any expert; the names past them are looked up
// on each call, so that names made up at run time can't grow the memory.
// A power of two: the table is probed from the name's hash on.
constexpr unsigned keptNamedMethods = 64;

struct SlotMethods {
    // Null until looked up; absentMethod when the class has none.
    std::atomic<jmethodID> events[eventMethodCount];
    // Open addressing: a name's entry is the first of its hash's run.
    std::atomic<KeptMethod*> named[keptNamedMethods];
};

SlotMethods slotMethods[clientSlotCount];

char absentMarker;
const jmethodID absentMethod = reinterpret_cast<jmethodID>(&absentMarker);

const struct {
    const char* name;
    const char* signature;
} eventMethods[eventMethodCount] = { { "processTick", "(DD)I" }, { "addNewBar", "(DDDD)V" } };

// The method on the object's run-time class, as JNI finds it. A missing
// method leaves NoSuchMethodError pending, cleared here: the callers say
// what is missing. A method that is found leaves nothing to check.
jmethodID lookUpMethod(JNIEnv* env, jobject object, const char* name, const char* signature)
{
    LocalRef<jclass> objectClass(env, env->GetObjectClass(object));
    jmethodID method = env->GetMethodID(objectClass.get(), name, signature);
    if (method == nullptr)
        javaExceptionCleared(env);
    return method;
}

void keep(std::atomic<KeptMethod*>& place, const char* name, size_t nameLength,
    const char* signature, jmethodID method)
{
    KeptMethod* kept = static_cast<KeptMethod*>(malloc(sizeof(KeptMethod) + nameLength + 1));
    if (kept == nullptr)
        return; // looked up again next time
    kept->method = method;
    kept->signature = signature;
    kept->nameLength = nameLength;
    memcpy(const_cast<char*>(kept->name()), name, nameLength + 1);
    KeptMethod* empty = nullptr;
    if (!place.compare_exchange_strong(empty, kept, std::memory_order_release))
        free(kept);
}

// Where a name's run of the table starts: from its length and two of its
// bytes, which tell an expert's accessors apart well enough.
unsigned firstProbe(const char* name, size_t nameLength, const char* signature)
{
    // Every composed name has its prefix; an empty one would still be read
    // within its NUL.
    unsigned mix = static_cast<unsigned>(nameLength) * 7u
        + static_cast<unsigned char>(name[nameLength > 0 ? nameLength - 1 : 0]) * 31u
        + static_cast<unsigned char>(name[nameLength / 2])
        + static_cast<unsigned char>(signature[1]);
    return mix % keptNamedMethods;
}

// The method `name` (modified UTF-8, `nameLength` bytes,
// NUL-terminated) with `signature`, a text that lives as long as the
// library; kept for the slot with "cacheMethods=1", else looked up afresh.
jmethodID namedMethod(JNIEnv* env, int slot, jobject object, const char* name, size_t nameLength,
    const char* signature)
{
    if (!cacheMethods)
        return lookUpMethod(env, object, name, signature);
    std::atomic<KeptMethod*>* named = slotMethods[slot].named;
    unsigned probe = firstProbe(name, nameLength, signature);
    for (unsigned probes = 0; probes < keptNamedMethods; ++probes) {
        std::atomic<KeptMethod*>& place = named[probe];
        const KeptMethod* kept = place.load(std::memory_order_acquire);
        if (kept == nullptr) {
            jmethodID method = lookUpMethod(env, object, name, signature);
            keep(place, name, nameLength, signature, method);
            return method;
        }
        if (kept->nameLength == nameLength && memcmp(kept->name(), name, nameLength) == 0
            && (kept->signature == signature || strcmp(kept->signature, signature) == 0))
            return kept->method;
        probe = (probe + 1) % keptNamedMethods;
    }
    return lookUpMethod(env, object, name, signature); // the table is full
}

} // namespace

jmethodID eventMethod(JNIEnv* env, int slot, jobject object, EventMethod which)
{
    if (!cacheMethods)
        return lookUpMethod(env, object, eventMethods[which].name, eventMethods[which].signature);
    std::atomic<jmethodID>& kept = slotMethods[slot].events[which];
    jmethodID method = kept.load(std::memory_order_relaxed);
    if (method == nullptr) {
        method = lookUpMethod(env, object, eventMethods[which].name, eventMethods[which].signature);
        kept.store(method != nullptr ? method : absentMethod, std::memory_order_relaxed);
    }
    return method != absentMethod ? method : nullptr;
}

// The longest composed method name, in the text's own units (bytes or UTF-16
// units); JNI takes it in up to three bytes per unit.
constexpr size_t longestMethodName = 255;

// prefix + name into `out` when both are ASCII and fit, as nearly every
// accessor's are: the name as JNI takes it and as the log shows it. Gives the
// length, 0 for any other name.
template <typename Unit>
static size_t asciiMethodName(const char* prefix, const Unit* name, char* out)
{
    size_t length = 0;
    while (prefix[length] != '\0') {
        out[length] = prefix[length];
        ++length;
    }
    for (; *name != 0; ++name, ++length) {
        if (static_cast<std::make_unsigned_t<Unit>>(*name) >= 0x80 || length == longestMethodName)
            return 0;
        out[length] = static_cast<char>(*name);
    }
    out[length] = '\0';
    return length;
}

// The same for an 8-bit name, by the C library's string functions, which
// take the bytes several at a time.
static size_t asciiMethodName(const char* prefix, const char* name, char* out)
{
    const size_t prefixLength = strlen(prefix), nameLength = strlen(name);
    if (prefixLength + nameLength > longestMethodName)
        return 0;
    unsigned char anyHigh = 0;
    for (size_t i = 0; i < nameLength; ++i)
        anyHigh |= static_cast<unsigned char>(name[i]);
    if (anyHigh >= 0x80)
        return 0;
    memcpy(out, prefix, prefixLength);
    memcpy(out + prefixLength, name, nameLength + 1);
    return prefixLength + nameLength;
}

// Any other name: converted for JNI, shown as the expert wrote it, refused
// when too long.
static jmethodID findOtherMethod(JNIEnv* env, int slot, jobject object, ExportText name,
    const char* prefix, const char* signature)
{
    size_t prefixLength = strlen(prefix);
    size_t nameLength;
    HostTextKind kind = HostTextKind::jniReady;
    if (name.units != nullptr)
        nameLength = utf16Length(name.units);
    else
        kind = hostTextKind(name.bytes, &nameLength);
    if (prefixLength + nameLength > longestMethodName) {
        char start[3 * 32 + 1];
        if (name.units != nullptr)
            start[utf16ToUtf8(name.units, 32, start)] = '\0';
        else
            snprintf(start, sizeof start, "%.32s", name.bytes);
        logFailure("findProperyMethod(): method name %s%s... has %u characters, at most %u are "
                   "allowed",
            prefix, start, static_cast<unsigned>(prefixLength + nameLength),
            static_cast<unsigned>(longestMethodName));
        return nullptr;
    }
    char methodName[3 * longestMethodName + 1];
    memcpy(methodName, prefix, prefixLength);
    char* end = methodName + prefixLength;
    if (name.units != nullptr) {
        end += utf16ToModifiedUtf8(name.units, nameLength, end);
    } else if (kind == HostTextKind::jniReady) {
        memcpy(end, name.bytes, nameLength); // every accessor comes here
        end += nameLength;
    } else {
        end += hostTextToModifiedUtf8(name.bytes, nameLength, kind, end);
    }
    *end = '\0';

    size_t length = end - methodName;
    jmethodID method = namedMethod(env, slot, object, methodName, length, signature);
    if (method != nullptr)
        return method;
    if (name.units == nullptr && kind == HostTextKind::jniReady) {
        logFailure(LOG_TEXT_METHOD_NOT_FOUND, methodName);
    } else {
        // The log shows the name as the expert wrote it.
        char shown[3 * longestMethodName + 1];
        memcpy(shown, prefix, prefixLength);
        if (name.units != nullptr)
            shown[prefixLength + utf16ToUtf8(name.units, nameLength, shown + prefixLength)] = '\0';
        else
            memcpy(shown + prefixLength, name.bytes, nameLength + 1);
        logFailure(LOG_TEXT_METHOD_NOT_FOUND, shown);
    }
    return nullptr;
}

jmethodID findObjectMethod(JNIEnv* env, int slot, jobject object, ExportText name,
    const char* prefix, const char* signature)
{
    char methodName[longestMethodName + 1];
    size_t length = name.units != nullptr ? asciiMethodName(prefix, name.units, methodName)
                                          : asciiMethodName(prefix, name.bytes, methodName);
    if (length == 0)
        return findOtherMethod(env, slot, object, name, prefix, signature);
    jmethodID method = namedMethod(env, slot, object, methodName, length, signature);
    if (method == nullptr)
        logFailure(LOG_TEXT_METHOD_NOT_FOUND, methodName);
    return method;
}

void forgetSlotMethods(int slot)
{
    SlotMethods& methods = slotMethods[slot];
    for (std::atomic<jmethodID>& event : methods.events)
        event.store(nullptr, std::memory_order_relaxed);
    for (std::atomic<KeptMethod*>& kept : methods.named)
        free(kept.exchange(nullptr, std::memory_order_acq_rel));
}
