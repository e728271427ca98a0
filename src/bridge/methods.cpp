#include "bridge.h"

#include "jni_support.h"
#include "jvm.h"
#include "log.h"
#include "text.h"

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

// The longest composed method name, in the text's own units (bytes or UTF-16
// units); JNI takes it in up to three bytes per unit.
constexpr size_t longestMethodName = 255;

jmethodID findProperyMethod(
    JNIEnv* env, jobject object, ExportText name, const char* prefix, const char* signature)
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

    jmethodID method = lookUpMethod(env, object, methodName, signature);
    if (method != nullptr)
        return method;
    if (name.units == nullptr && kind == HostTextKind::jniReady) {
        logFailure("findProperyMethod(): method not found: %s", methodName);
    } else {
        // The log shows the name as the expert wrote it.
        char shown[3 * longestMethodName + 1];
        memcpy(shown, prefix, prefixLength);
        if (name.units != nullptr)
            shown[prefixLength + utf16ToUtf8(name.units, nameLength, shown + prefixLength)] = '\0';
        else
            memcpy(shown + prefixLength, name.bytes, nameLength + 1);
        logFailure("findProperyMethod(): method not found: %s", shown);
    }
    return nullptr;
}

static void callLifecycleMethod(const char* exportName, int slot, const char* methodName)
{
    jobject object = slotObject(slot, exportName);
    if (object == nullptr)
        return;
    JNIEnv* env = getJavaEnv();
    if (env == nullptr)
        return;
    jmethodID method = findProperyMethod(env, object, hostText(methodName), "", "()V");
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
