#include "bridge/bridge.h"

#include "runtime/runtime.h"

#include <atomic>
#include <stdlib.h>
#include <string.h>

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
constexpr int keptNamedMethods = 64;

struct SlotMethods {
    // Null until looked up; absentMethod when the class has none.
    std::atomic<jmethodID> events[eventMethodCount];
    // Filled from the front.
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
    jclass objectClass = env->GetObjectClass(object);
    jmethodID method = env->GetMethodID(objectClass, name, signature);
    if (method == nullptr)
        javaExceptionCleared(env);
    env->DeleteLocalRef(objectClass);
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

jmethodID namedMethod(JNIEnv* env, int slot, jobject object, const char* name, size_t nameLength,
    const char* signature)
{
    if (!cacheMethods)
        return lookUpMethod(env, object, name, signature);
    std::atomic<KeptMethod*>* named = slotMethods[slot].named;
    int next = 0;
    for (; next < keptNamedMethods; ++next) {
        const KeptMethod* kept = named[next].load(std::memory_order_acquire);
        if (kept == nullptr)
            break;
        if (kept->nameLength == nameLength && memcmp(kept->name(), name, nameLength) == 0
            && (kept->signature == signature || strcmp(kept->signature, signature) == 0))
            return kept->method;
    }
    jmethodID method = lookUpMethod(env, object, name, signature);
    if (next < keptNamedMethods)
        keep(named[next], name, nameLength, signature, method);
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
