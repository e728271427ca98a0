// What the exports share: the client slots, the texts that the exports take
// and make, and the calls into Java. The exports themselves are declared in
// korvane.h.
#pragma once

#include "korvane.h"

#include <jni.h>
#include <stddef.h>

constexpr int clientSlotCount = KORVANE_CLIENT_SLOTS;

// Makes the slots' lock while the library loads (see platform.h); false when
// it can't be had. stopSlots frees it when the library is unloaded while the
// process lives on.
bool startSlots();
void stopSlots();

// The object in `slot`, or null with a record naming the export and the slot
// when the number is out of range or the slot holds no object.
jobject slotObject(int slot, const char* exportName);

// A text as an export received it: the host's 8-bit bytes (`bytes`) or, from
// the W exports, UTF-16 units (`units`). The other pointer is null; both are
// null for a null text.
struct ExportText {
    const char* bytes;
    const char16_t* units;
};

inline ExportText hostText(const char* bytes)
{
    return { bytes, nullptr };
}

inline ExportText utf16Text(const char16_t* units)
{
    return { nullptr, units };
}

inline bool isNullText(ExportText text)
{
    return text.bytes == nullptr && text.units == nullptr;
}

// A text that an export makes for the length of its call: in `small` when it
// fits, else on the heap.
class CallText {
public:
    CallText() = default;
    CallText(const CallText&) = delete;
    CallText& operator=(const CallText&) = delete;
    ~CallText();

    // Room for `size` bytes; null (logged) when there is no memory for them.
    char* reserve(size_t size);

private:
    char small[256];
    char* heap = nullptr;
};

// `text` for the log: the host's bytes as they are, UTF-16 in UTF-8. Null
// (logged) when out of memory.
const char* shownText(ExportText text, CallText* storage);

// A class name as FindClass takes it: modified UTF-8, NUL-terminated, with
// "/" for every "." (Java's way of writing it). Null (logged) when out of
// memory.
const char* javaNameOf(ExportText text, CallText* storage);

// --- The methods' ids (method_ids.cpp) ---

// The method prefix + name with `signature` on the run-time class of the
// object in `slot`; null with a record when there is none. Kept for the slot
// with "cacheMethods=1" (a missing one too, still logged on every call),
// else looked up afresh.
jmethodID findObjectMethod(JNIEnv* env, int slot, jobject object, ExportText name,
    const char* prefix, const char* signature);

// The methods that the market-event exports call, each with its own message.
enum EventMethod { tickMethod, barMethod, eventMethodCount };

// The id of an event method ("processTick" "(DD)I", "addNewBar" "(DDDD)V")
// of `object`, the object in `slot`; null when its class has none (any
// exception cleared, nothing logged). Kept for the slot with "cacheMethods=1",
// else looked up afresh.
jmethodID eventMethod(JNIEnv* env, int slot, jobject object, EventMethod which);

// Drops what `slot` keeps, as its object goes.
void forgetSlotMethods(int slot);

// --- Calls into the objects (methods.cpp) ---

// Logs and clears the pending exception that a method of the object in
// `slot` threw (its text and stack trace); `property` may be null. True.
bool javaCallFailureLogged(JNIEnv* env, const char* exportName, int slot, const char* property);

// After a call into Java: logs and clears an exception that the method threw
// and returns true; false when none is pending.
inline bool javaCallFailed(JNIEnv* env, const char* exportName, int slot)
{
    return env->ExceptionCheck() && javaCallFailureLogged(env, exportName, slot, nullptr);
}

// The same for an accessor, with the property's name shown in the log as
// the expert wrote it.
bool accessorFailureLogged(JNIEnv* env, const char* exportName, int slot, ExportText property);

inline bool javaCallFailed(JNIEnv* env, const char* exportName, int slot, ExportText property)
{
    return env->ExceptionCheck() && accessorFailureLogged(env, exportName, slot, property);
}
