#include "bridge.h"

#include "expert_classes.h"
#include "jni_support.h"
#include "jvm.h"
#include "log.h"
#include "log_texts.h"
#include "platform.h"
#include "text.h"
#include "thread_buffers.h"

#include <atomic>
#include <stdio.h>
#include <stdlib.h>

// Global references, read by the exports of every slot without a lock.
static std::atomic<jobject> clientSlots[clientSlotCount];
// Made at the library's load.
static Lock* slotLock;
// Under slotLock: a slot is taken from its choice until its destroy, also
// while newInstance is still making its object.
static bool slotTaken[clientSlotCount];
// The expert class path's generation that each live object's class is of
// (null when it came from the JVM's class path); set with the object.
static ExpertGeneration* slotGenerations[clientSlotCount];
static int liveCount;

bool startSlots()
{
    slotLock = newLock();
    return slotLock != nullptr;
}

void stopSlots()
{
    freeLock(slotLock);
    slotLock = nullptr;
}

jobject slotObject(int slot, const char* exportName)
{
    if (slot < 0 || slot >= clientSlotCount) {
        logFailure(
            "%s(): slot %d is not a client slot (0 to %d)", exportName, slot, clientSlotCount - 1);
        return nullptr;
    }
    jobject object = clientSlots[slot].load(std::memory_order_acquire);
    if (object == nullptr)
        logFailure(LOG_TEXT_NO_OBJECT, exportName, slot);
    return object;
}

static int takeSlot(const char* className)
{
    // A slotLock whose owner was killed is taken over: at worst a slot it
    // was taking stays taken.
    LockGuard guard(slotLock);
    for (int slot = 0; slot < clientSlotCount; ++slot) {
        if (!slotTaken[slot]) {
            slotTaken[slot] = true;
            ++liveCount;
            logMessage(LOG_TEXT_INITIALIZE, className, slot);
            return slot;
        }
    }
    logFailure(LOG_TEXT_NO_SLOTS);
    return -1;
}

// Gives back a slot whose object couldn't be made.
static void releaseSlot(int slot)
{
    LockGuard guard(slotLock);
    slotTaken[slot] = false;
    --liveCount;
}

static void fillSlot(int slot, jobject object, ExpertGeneration* generation)
{
    LockGuard guard(slotLock);
    slotGenerations[slot] = generation;
    clientSlots[slot].store(object, std::memory_order_release);
}

// Frees the slot if it holds an object and returns that object (null when it
// holds none), with its generation in *generation and the number of slots
// still live in *remaining.
static jobject vacateSlot(int slot, ExpertGeneration** generation, int* remaining)
{
    LockGuard guard(slotLock);
    jobject object = clientSlots[slot].exchange(nullptr);
    if (object != nullptr) {
        forgetSlotMethods(slot);
        slotTaken[slot] = false;
        *generation = slotGenerations[slot];
        slotGenerations[slot] = nullptr;
        *remaining = --liveCount;
    }
    return object;
}

// Logs why making the object failed: `reason` about the class, and the
// pending Java exception with its stack trace.
static void logCreationFailure(JNIEnv* env, const char* reason, const char* className)
{
    char what[512];
    snprintf(what, sizeof what, "newInstance(): %s %s", reason, className);
    if (!javaExceptionLogged(env, what, true))
        logFailure("%s", what);
}

// A global reference to a new object of `objectClass`, made with its
// constructor without arguments; null (logged) when it can't be made.
static jobject newObjectOf(JNIEnv* env, jclass objectClass, const char* shownName)
{
    jmethodID constructor = env->GetMethodID(objectClass, "<init>", "()V");
    if (constructor == nullptr || env->ExceptionCheck()) {
        logCreationFailure(env, "finds no constructor without arguments in", shownName);
        return nullptr;
    }
    LocalRef<jobject> object(env, env->NewObject(objectClass, constructor));
    if (object.get() == nullptr || env->ExceptionCheck()) {
        logCreationFailure(env, "can't make an object of", shownName);
        return nullptr;
    }
    jobject global = env->NewGlobalRef(object.get());
    if (global == nullptr)
        logFailure("newInstance(): no global reference for the object of %s", shownName);
    return global;
}

// `shownName` is the class name for the log. A class of the expert class
// path leaves its generation in *generation, which then counts the object.
static jobject createObject(
    ExportText className, const char* shownName, ExpertGeneration** generation)
{
    *generation = nullptr;
    JNIEnv* env = getJavaEnv();
    if (env == nullptr)
        return nullptr;
    CallText storage;
    const char* javaName = javaNameOf(className, &storage);
    if (javaName == nullptr)
        return nullptr;
    LocalRef<jclass> objectClass(env,
        expertClassPathSet() ? loadExpertClass(env, javaName, generation)
                             : env->FindClass(javaName));
    if (objectClass.get() == nullptr || env->ExceptionCheck()) {
        logCreationFailure(env, "can't load the class", shownName);
        return nullptr;
    }
    jobject global = newObjectOf(env, objectClass.get(), shownName);
    if (global == nullptr) {
        releaseExpertGeneration(env, *generation);
        *generation = nullptr;
    }
    return global;
}

// newInstance and newInstanceW: they differ only in the class name's form.
static int newInstanceOf(ExportText className)
{
    if (isNullText(className)) {
        logFailure("newInstance(): the class name is null");
        return -1;
    }
    CallText storage;
    const char* shownName = shownText(className, &storage);
    if (shownName == nullptr)
        return -1;
    int slot = takeSlot(shownName);
    if (slot < 0)
        return -1;
    ExpertGeneration* generation;
    jobject object = createObject(className, shownName, &generation);
    if (object == nullptr) {
        releaseSlot(slot);
        logFailure(LOG_TEXT_INITIALIZE_FAILED, shownName, slot);
        return -1;
    }
    fillSlot(slot, object, generation);
    return slot;
}

int KORVANE_STDCALL newInstance(const char* className)
{
    startExportCall();
    return newInstanceOf(hostText(className));
}

int KORVANE_STDCALL newInstanceW(const char16_t* className)
{
    startExportCall();
    return newInstanceOf(utf16Text(className));
}

void KORVANE_STDCALL destroy(int slot)
{
    startExportCall();
    logMessage(LOG_TEXT_DEINITIALIZE, slot);
    if (slotObject(slot, "destroy") == nullptr)
        return;
    int remaining;
    ExpertGeneration* generation = nullptr;
    jobject object = vacateSlot(slot, &generation, &remaining);
    if (object == nullptr) {
        logFailure("destroy(): no object in slot %d", slot); // destroyed meanwhile
        return;
    }
    JNIEnv* env = getJavaEnv();
    if (env != nullptr)
        env->DeleteGlobalRef(object);
    releaseExpertGeneration(env, generation);
    if (remaining == 0)
        logMessage(LOG_TEXT_LAST_SLOT_FREED);
}

const char* KORVANE_STDCALL getLastErrorText()
{
    return lastFailureText();
}

const char16_t* KORVANE_STDCALL getLastErrorTextW()
{
    // The records hold the host's texts as they came, so they read as those do.
    const char* text = lastFailureText();
    size_t length;
    HostTextKind kind = hostTextKind(text, &length);
    TextBuffer* buffer = nextReturnedTextBuffer();
    if (!growTextBuffer(buffer, (length + 1) * sizeof(char16_t)))
        return u"";
    char16_t* units = reinterpret_cast<char16_t*>(buffer->bytes);
    units[hostTextToUtf16(text, length, kind, units)] = 0;
    return units;
}
