#include "bridge/bridge.h"

#include "log/log.h"
#include "runtime/runtime.h"

#include <stdlib.h>

// The slot's object and its accessor prefix + name; null (logged) when the
// accessor can't be called.
static jobject findAccessor(const char* exportName, int slot, const char* name, const char* prefix,
    const char* signature, JNIEnv** env, jmethodID* method)
{
    if (name == nullptr) {
        logFailure("%s(): the property name is null", exportName);
        return nullptr;
    }
    jobject object = slotObject(slot, exportName);
    if (object == nullptr)
        return nullptr;
    *env = getJavaEnv();
    if (*env == nullptr)
        return nullptr;
    *method = findProperyMethod(*env, object, name, prefix, signature);
    return *method != nullptr ? object : nullptr;
}

void KORVANE_STDCALL setIntProperty(int slot, const char* name, int value)
{
    startExportCall();
    JNIEnv* env;
    jmethodID method;
    jobject object = findAccessor("setIntProperty", slot, name, "set", "(I)V", &env, &method);
    if (object == nullptr)
        return;
    env->CallVoidMethod(object, method, static_cast<jint>(value));
    javaCallFailed(env, "setIntProperty", slot, name);
}

int KORVANE_STDCALL getIntProperty(int slot, const char* name)
{
    startExportCall();
    JNIEnv* env;
    jmethodID method;
    jobject object = findAccessor("getIntProperty", slot, name, "get", "()I", &env, &method);
    if (object == nullptr)
        return 0;
    jint value = env->CallIntMethod(object, method);
    return javaCallFailed(env, "getIntProperty", slot, name) ? 0 : value;
}

void KORVANE_STDCALL setDoubleProperty(int slot, const char* name, double value)
{
    startExportCall();
    JNIEnv* env;
    jmethodID method;
    jobject object = findAccessor("setDoubleProperty", slot, name, "set", "(D)V", &env, &method);
    if (object == nullptr)
        return;
    env->CallVoidMethod(object, method, value);
    javaCallFailed(env, "setDoubleProperty", slot, name);
}

double KORVANE_STDCALL getDoubleProperty(int slot, const char* name)
{
    startExportCall();
    JNIEnv* env;
    jmethodID method;
    jobject object = findAccessor("getDoubleProperty", slot, name, "get", "()D", &env, &method);
    if (object == nullptr)
        return 0.0;
    jdouble value = env->CallDoubleMethod(object, method);
    return javaCallFailed(env, "getDoubleProperty", slot, name) ? 0.0 : value;
}

void KORVANE_STDCALL setStringProperty(int slot, const char* name, const char* value)
{
    startExportCall();
    if (value == nullptr) {
        logFailure("setStringProperty(): the value of %s is null", name ? name : "(null)");
        return;
    }
    JNIEnv* env;
    jmethodID method;
    jobject object = findAccessor(
        "setStringProperty", slot, name, "set", "(Ljava/lang/String;)V", &env, &method);
    if (object == nullptr)
        return;
    jstring text = newJavaString(env, value, "setStringProperty()");
    if (text == nullptr)
        return;
    env->CallVoidMethod(object, method, text);
    javaCallFailed(env, "setStringProperty", slot, name);
    env->DeleteLocalRef(text);
}

char* KORVANE_STDCALL getStringProperty(int slot, const char* name)
{
    startExportCall();
    JNIEnv* env;
    jmethodID method;
    jobject object = findAccessor(
        "getStringProperty", slot, name, "get", "()Ljava/lang/String;", &env, &method);
    if (object == nullptr)
        return nullptr;
    jobject value = env->CallObjectMethod(object, method);
    if (javaCallFailed(env, "getStringProperty", slot, name) || value == nullptr)
        return nullptr;
    TextBuffer* text = nextReturnedTextBuffer();
    bool read = javaStringToUtf8(env, static_cast<jstring>(value), &text->bytes, &text->capacity);
    env->DeleteLocalRef(value);
    if (!read) {
        logFailure("getStringProperty(%d, %s): the text can't be read", slot, name);
        return nullptr;
    }
    return text->bytes;
}

void KORVANE_STDCALL setBoolProperty(int slot, const char* name, int value)
{
    startExportCall();
    JNIEnv* env;
    jmethodID method;
    jobject object = findAccessor("setBoolProperty", slot, name, "set", "(Z)V", &env, &method);
    if (object == nullptr)
        return;
    // A jboolean holds one byte: 256 would arrive as false, 2 as neither.
    env->CallVoidMethod(object, method, static_cast<jboolean>(value != 0));
    javaCallFailed(env, "setBoolProperty", slot, name);
}

int KORVANE_STDCALL getBoolProperty(int slot, const char* name)
{
    startExportCall();
    JNIEnv* env;
    jmethodID method;
    jobject object = findAccessor("getBoolProperty", slot, name, "is", "()Z", &env, &method);
    if (object == nullptr)
        return 0;
    jboolean value = env->CallBooleanMethod(object, method);
    return javaCallFailed(env, "getBoolProperty", slot, name) ? 0 : (value != JNI_FALSE);
}
