#include "bridge.h"

#include "jni_support.h"
#include "jvm.h"
#include "log.h"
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
static int liveCount;

// Holds slotLock for a scope. A lock whose owner was killed is taken over:
// at worst a slot it was taking stays taken.
struct SlotGuard {
    SlotGuard()
    {
        bool ownerDied;
        takeLock(slotLock, waitForever, &ownerDied);
    }
    ~SlotGuard()
    {
        releaseLock(slotLock);
    }
};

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
        logFailure("%s(): no object in slot %d", exportName, slot);
    return object;
}

static int takeSlot(const char* className)
{
    SlotGuard guard;
    for (int slot = 0; slot < clientSlotCount; ++slot) {
        if (!slotTaken[slot]) {
            slotTaken[slot] = true;
            ++liveCount;
            logMessage("initialize(%s) : %d", className, slot);
            return slot;
        }
    }
    logFailure("initialize() failed, no more client slots available");
    return -1;
}

// Gives back a slot whose object couldn't be made.
static void releaseSlot(int slot)
{
    SlotGuard guard;
    slotTaken[slot] = false;
    --liveCount;
}

// Frees the slot if it holds an object and returns that object (null when it
// holds none), with the number of slots still live in *remaining.
static jobject vacateSlot(int slot, int* remaining)
{
    SlotGuard guard;
    jobject object = clientSlots[slot].exchange(nullptr);
    if (object != nullptr) {
        forgetSlotMethods(slot);
        slotTaken[slot] = false;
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

// `shownName` is the class name for the log.
static jobject createObject(ExportText className, const char* shownName)
{
    JNIEnv* env = getJavaEnv();
    if (env == nullptr)
        return nullptr;
    CallText storage;
    const char* javaName = javaNameOf(className, &storage);
    if (javaName == nullptr)
        return nullptr;
    LocalRef<jclass> objectClass(env, env->FindClass(javaName));
    if (objectClass.get() == nullptr || env->ExceptionCheck()) {
        logCreationFailure(env, "can't load the class", shownName);
        return nullptr;
    }
    jmethodID constructor = env->GetMethodID(objectClass.get(), "<init>", "()V");
    if (constructor == nullptr || env->ExceptionCheck()) {
        logCreationFailure(env, "finds no constructor without arguments in", shownName);
        return nullptr;
    }
    LocalRef<jobject> object(env, env->NewObject(objectClass.get(), constructor));
    if (object.get() == nullptr || env->ExceptionCheck()) {
        logCreationFailure(env, "can't make an object of", shownName);
        return nullptr;
    }
    jobject global = env->NewGlobalRef(object.get());
    if (global == nullptr)
        logFailure("newInstance(): no global reference for the object of %s", shownName);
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
    jobject object = createObject(className, shownName);
    if (object == nullptr) {
        releaseSlot(slot);
        logFailure("initialize(%s) failed, slot %d stays free", shownName, slot);
        return -1;
    }
    clientSlots[slot].store(object, std::memory_order_release);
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
    logMessage("deinitialize(%d)", slot);
    if (slotObject(slot, "destroy") == nullptr)
        return;
    int remaining;
    jobject object = vacateSlot(slot, &remaining);
    if (object == nullptr) {
        logFailure("destroy(): no object in slot %d", slot); // destroyed meanwhile
        return;
    }
    JNIEnv* env = getJavaEnv();
    if (env != nullptr)
        env->DeleteGlobalRef(object);
    if (remaining == 0)
        logMessage("destroy JVM finished.");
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
