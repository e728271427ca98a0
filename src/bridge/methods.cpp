#include "bridge/bridge.h"

#include "log/log.h"
#include "runtime/runtime.h"

#include <stdio.h>
#include <string.h>

bool javaCallFailed(JNIEnv* env, const char* exportName, int slot, const char* property)
{
    if (!env->ExceptionCheck())
        return false;
    char what[320];
    if (property != nullptr)
        snprintf(what, sizeof what, "%s(%d, %.255s) failed", exportName, slot, property);
    else
        snprintf(what, sizeof what, "%s(%d) failed", exportName, slot);
    return javaExceptionLogged(env, what, true);
}

// The method on the object's run-time class, looked up afresh on each call.
// Every tick comes through here: the plain JNI sequence, nothing formatted.
// A missing method leaves NoSuchMethodError, cleared here; the callers say
// what is missing.
static jmethodID lookUpMethod(JNIEnv* env, jobject object, const char* name, const char* signature)
{
    jclass objectClass = env->GetObjectClass(object);
    jmethodID method = env->GetMethodID(objectClass, name, signature);
    javaExceptionCleared(env);
    env->DeleteLocalRef(objectClass);
    return method;
}

jmethodID findProperyMethod(
    JNIEnv* env, jobject object, const char* name, const char* prefix, const char* signature)
{
    char methodName[256];
    size_t prefixLength = strlen(prefix);
    size_t nameLength = strlen(name);
    if (prefixLength + nameLength >= sizeof methodName) {
        logFailure("findProperyMethod(): method name %s%.32s... has %u characters, at most %u "
                   "are allowed",
            prefix, name, static_cast<unsigned>(prefixLength + nameLength),
            static_cast<unsigned>(sizeof methodName - 1));
        return nullptr;
    }
    memcpy(methodName, prefix, prefixLength);
    memcpy(methodName + prefixLength, name, nameLength + 1);

    jmethodID method = lookUpMethod(env, object, methodName, signature);
    if (method == nullptr)
        logFailure("findProperyMethod(): method not found: %s", methodName);
    return method;
}

static void callLifecycleMethod(const char* exportName, int slot, const char* methodName)
{
    jobject object = slotObject(slot, exportName);
    if (object == nullptr)
        return;
    JNIEnv* env = getJavaEnv();
    if (env == nullptr)
        return;
    jmethodID method = findProperyMethod(env, object, methodName, "", "()V");
    if (method == nullptr)
        return;
    env->CallVoidMethod(object, method);
    javaCallFailed(env, exportName, slot, nullptr);
}

void KORVANE_STDCALL initObject(int slot)
{
    startExportCall();
    callLifecycleMethod("initObject", slot, "init");
}

void KORVANE_STDCALL deinitObject(int slot)
{
    startExportCall();
    callLifecycleMethod("deinitObject", slot, "deinit");
}

int KORVANE_STDCALL processTick(int slot, double bid, double ask)
{
    startExportCall();
    jobject object = slotObject(slot, "processTick");
    if (object == nullptr)
        return 0;
    JNIEnv* env = getJavaEnv();
    if (env == nullptr)
        return 0;
    jmethodID method = lookUpMethod(env, object, "processTick", "(DD)I");
    if (method == nullptr) {
        logFailure("processTick() method not found");
        return 0;
    }
    jint result = env->CallIntMethod(object, method, bid, ask);
    if (javaCallFailed(env, "processTick", slot, nullptr))
        return 0;
    return result;
}

void KORVANE_STDCALL addNewBar(int slot, double open, double high, double low, double close)
{
    startExportCall();
    jobject object = slotObject(slot, "addNewBar");
    if (object == nullptr)
        return;
    JNIEnv* env = getJavaEnv();
    if (env == nullptr)
        return;
    jmethodID method = lookUpMethod(env, object, "addNewBar", "(DDDD)V");
    if (method == nullptr) {
        logFailure("addNewBar() method not found");
        return;
    }
    env->CallVoidMethod(object, method, open, high, low, close);
    javaCallFailed(env, "addNewBar", slot, nullptr);
}
