#include "bridge.h"

#include "jni_support.h"
#include "jvm.h"
#include "log.h"
#include "thread_buffers.h"

#include <stdlib.h>

// Each accessor is one function for both families of exports: the 8-bit
// export and its W twin differ only in how their texts are converted, and
// they log the same records under the 8-bit name.

// The slot's object and its accessor prefix + name; null (logged) when the
// accessor can't be called. *shownName is the name for the log.
static jobject findAccessor(const char* exportName, int slot, ExportText name, const char* prefix,
    const char* signature, CallText* storage, const char** shownName, JNIEnv** env,
    jmethodID* method)
{
    if (isNullText(name)) {
        logFailure("%s(): the property name is null", exportName);
        return nullptr;
    }
    jobject object = slotObject(slot, exportName);
    if (object == nullptr)
        return nullptr;
    *shownName = shownText(name, storage);
    if (*shownName == nullptr)
        return nullptr;
    *env = getJavaEnv();
    if (*env == nullptr)
        return nullptr;
    *method = findProperyMethod(*env, object, name, prefix, signature);
    return *method != nullptr ? object : nullptr;
}

static void setInt(int slot, ExportText name, int value)
{
    CallText storage;
    const char* shown;
    JNIEnv* env;
    jmethodID method;
    jobject object = findAccessor(
        "setIntProperty", slot, name, "set", "(I)V", &storage, &shown, &env, &method);
    if (object == nullptr)
        return;
    env->CallVoidMethod(object, method, static_cast<jint>(value));
    javaCallFailed(env, "setIntProperty", slot, shown);
}

static int getInt(int slot, ExportText name)
{
    CallText storage;
    const char* shown;
    JNIEnv* env;
    jmethodID method;
    jobject object
        = findAccessor("getIntProperty", slot, name, "get", "()I", &storage, &shown, &env, &method);
    if (object == nullptr)
        return 0;
    jint value = env->CallIntMethod(object, method);
    return javaCallFailed(env, "getIntProperty", slot, shown) ? 0 : value;
}

static void setDouble(int slot, ExportText name, double value)
{
    CallText storage;
    const char* shown;
    JNIEnv* env;
    jmethodID method;
    jobject object = findAccessor(
        "setDoubleProperty", slot, name, "set", "(D)V", &storage, &shown, &env, &method);
    if (object == nullptr)
        return;
    env->CallVoidMethod(object, method, value);
    javaCallFailed(env, "setDoubleProperty", slot, shown);
}

static double getDouble(int slot, ExportText name)
{
    CallText storage;
    const char* shown;
    JNIEnv* env;
    jmethodID method;
    jobject object = findAccessor(
        "getDoubleProperty", slot, name, "get", "()D", &storage, &shown, &env, &method);
    if (object == nullptr)
        return 0.0;
    jdouble value = env->CallDoubleMethod(object, method);
    return javaCallFailed(env, "getDoubleProperty", slot, shown) ? 0.0 : value;
}

static void setString(int slot, ExportText name, ExportText value)
{
    if (isNullText(value)) {
        CallText storage;
        const char* shown = isNullText(name) ? "(null)" : shownText(name, &storage);
        logFailure("setStringProperty(): the value of %s is null", shown ? shown : "(null)");
        return;
    }
    CallText storage;
    const char* shown;
    JNIEnv* env;
    jmethodID method;
    jobject object = findAccessor("setStringProperty", slot, name, "set", "(Ljava/lang/String;)V",
        &storage, &shown, &env, &method);
    if (object == nullptr)
        return;
    jstring text = value.units != nullptr
        ? newJavaStringOfUtf16(env, value.units, "setStringProperty()")
        : newJavaString(env, value.bytes, "setStringProperty()");
    if (text == nullptr)
        return;
    env->CallVoidMethod(object, method, text);
    javaCallFailed(env, "setStringProperty", slot, shown);
    env->DeleteLocalRef(text);
}

// The getter's text in the family of `name`: UTF-8 for the 8-bit export,
// UTF-16 for its W twin, in the thread's next returned-text buffer.
static const void* getString(int slot, ExportText name)
{
    CallText storage;
    const char* shown;
    JNIEnv* env;
    jmethodID method;
    jobject object = findAccessor("getStringProperty", slot, name, "get", "()Ljava/lang/String;",
        &storage, &shown, &env, &method);
    if (object == nullptr)
        return nullptr;
    jstring value = static_cast<jstring>(env->CallObjectMethod(object, method));
    if (javaCallFailed(env, "getStringProperty", slot, shown) || value == nullptr)
        return nullptr;
    TextBuffer* buffer = nextReturnedTextBuffer();
    const void* text;
    if (name.units != nullptr)
        text = javaStringToUtf16(env, value, buffer);
    else
        text = javaStringToUtf8(env, value, buffer);
    env->DeleteLocalRef(value);
    if (text == nullptr)
        logFailure("getStringProperty(%d, %s): the text can't be read", slot, shown);
    return text;
}

static void setBool(int slot, ExportText name, int value)
{
    CallText storage;
    const char* shown;
    JNIEnv* env;
    jmethodID method;
    jobject object = findAccessor(
        "setBoolProperty", slot, name, "set", "(Z)V", &storage, &shown, &env, &method);
    if (object == nullptr)
        return;
    // A jboolean holds one byte: 256 would arrive as false, 2 as neither.
    env->CallVoidMethod(object, method, static_cast<jboolean>(value != 0));
    javaCallFailed(env, "setBoolProperty", slot, shown);
}

static int getBool(int slot, ExportText name)
{
    CallText storage;
    const char* shown;
    JNIEnv* env;
    jmethodID method;
    jobject object
        = findAccessor("getBoolProperty", slot, name, "is", "()Z", &storage, &shown, &env, &method);
    if (object == nullptr)
        return 0;
    jboolean value = env->CallBooleanMethod(object, method);
    return javaCallFailed(env, "getBoolProperty", slot, shown) ? 0 : (value != JNI_FALSE);
}

void KORVANE_STDCALL setIntProperty(int slot, const char* name, int value)
{
    startExportCall();
    setInt(slot, hostText(name), value);
}

int KORVANE_STDCALL getIntProperty(int slot, const char* name)
{
    startExportCall();
    return getInt(slot, hostText(name));
}

void KORVANE_STDCALL setDoubleProperty(int slot, const char* name, double value)
{
    startExportCall();
    setDouble(slot, hostText(name), value);
}

double KORVANE_STDCALL getDoubleProperty(int slot, const char* name)
{
    startExportCall();
    return getDouble(slot, hostText(name));
}

void KORVANE_STDCALL setStringProperty(int slot, const char* name, const char* value)
{
    startExportCall();
    setString(slot, hostText(name), hostText(value));
}

char* KORVANE_STDCALL getStringProperty(int slot, const char* name)
{
    startExportCall();
    return static_cast<char*>(const_cast<void*>(getString(slot, hostText(name))));
}

void KORVANE_STDCALL setBoolProperty(int slot, const char* name, int value)
{
    startExportCall();
    setBool(slot, hostText(name), value);
}

int KORVANE_STDCALL getBoolProperty(int slot, const char* name)
{
    startExportCall();
    return getBool(slot, hostText(name));
}

void KORVANE_STDCALL setIntPropertyW(int slot, const char16_t* name, int value)
{
    startExportCall();
    setInt(slot, utf16Text(name), value);
}

int KORVANE_STDCALL getIntPropertyW(int slot, const char16_t* name)
{
    startExportCall();
    return getInt(slot, utf16Text(name));
}

void KORVANE_STDCALL setDoublePropertyW(int slot, const char16_t* name, double value)
{
    startExportCall();
    setDouble(slot, utf16Text(name), value);
}

double KORVANE_STDCALL getDoublePropertyW(int slot, const char16_t* name)
{
    startExportCall();
    return getDouble(slot, utf16Text(name));
}

void KORVANE_STDCALL setStringPropertyW(int slot, const char16_t* name, const char16_t* value)
{
    startExportCall();
    setString(slot, utf16Text(name), utf16Text(value));
}

const char16_t* KORVANE_STDCALL getStringPropertyW(int slot, const char16_t* name)
{
    startExportCall();
    return static_cast<const char16_t*>(getString(slot, utf16Text(name)));
}

void KORVANE_STDCALL setBoolPropertyW(int slot, const char16_t* name, int value)
{
    startExportCall();
    setBool(slot, utf16Text(name), value);
}

int KORVANE_STDCALL getBoolPropertyW(int slot, const char16_t* name)
{
    startExportCall();
    return getBool(slot, utf16Text(name));
}
