// The functions that experts call: Java objects in ten client slots, their
// lifecycle and market-event methods, and their properties. Every export
// turns a failure into its failure result (-1, 0, 0.0 or null); the reason is
// in the log. Calls on one slot come from one expert, one at a time.
#pragma once

#include "platform/platform.h"

#include <jni.h>

extern "C" {
KORVANE_EXPORT int KORVANE_STDCALL newInstance(const char* className);
KORVANE_EXPORT void KORVANE_STDCALL destroy(int slot);

KORVANE_EXPORT void KORVANE_STDCALL initObject(int slot);
KORVANE_EXPORT void KORVANE_STDCALL deinitObject(int slot);
KORVANE_EXPORT int KORVANE_STDCALL processTick(int slot, double bid, double ask);
KORVANE_EXPORT void KORVANE_STDCALL addNewBar(
    int slot, double open, double high, double low, double close);

KORVANE_EXPORT void KORVANE_STDCALL setIntProperty(int slot, const char* name, int value);
KORVANE_EXPORT int KORVANE_STDCALL getIntProperty(int slot, const char* name);
KORVANE_EXPORT void KORVANE_STDCALL setDoubleProperty(int slot, const char* name, double value);
KORVANE_EXPORT double KORVANE_STDCALL getDoubleProperty(int slot, const char* name);
KORVANE_EXPORT void KORVANE_STDCALL setStringProperty(
    int slot, const char* name, const char* value);
KORVANE_EXPORT char* KORVANE_STDCALL getStringProperty(int slot, const char* name);
KORVANE_EXPORT void KORVANE_STDCALL setBoolProperty(int slot, const char* name, int value);
KORVANE_EXPORT int KORVANE_STDCALL getBoolProperty(int slot, const char* name);

// Why the calling thread's latest failed call failed: its failure records
// joined by "; ", or "" when none failed. Valid until that thread's next call.
KORVANE_EXPORT const char* KORVANE_STDCALL getLastErrorText();
}

constexpr int clientSlotCount = 10;

// The object in `slot`, or null with a record naming the export and the slot
// when the number is out of range or the slot holds no object.
jobject slotObject(int slot, const char* exportName);

// The method prefix + name with `signature` on the run-time class of
// `object`; null with a record when there is none.
jmethodID findProperyMethod(
    JNIEnv* env, jobject object, const char* name, const char* prefix, const char* signature);

// After a call into Java: logs and clears an exception that the method threw
// (its text and stack trace) and returns true; false when none is pending.
// `property` may be null.
bool javaCallFailed(JNIEnv* env, const char* exportName, int slot, const char* property);
