#include "bridge.h"

#include "jni_support.h"
#include "jvm.h"
#include "log.h"
#include "thread_buffers.h"

#include <stdlib.h>

// The Java calls take their arguments as jvalue arrays: the JVM copies those
// straight in, where the variadic calls first walk the signature to read a
// va_list.
//
// Each accessor is one function for both families of exports: the 8-bit
// export and its W twin differ only in how their texts are converted, and
// they log the same records under the 8-bit name.

// What an accessor call needs: the environment, the slot's object and the
// accessor's method id.
struct Accessor {
    JNIEnv* env;
    jobject object;
    jmethodID method;
};

// The slot's accessor prefix + name; false (logged) when it can't be called.
// `thread` is what startExportCall gave.
// The name is shown in the log only when something fails, so that a call
// that works converts no text for it.
static bool findAccessor(ThreadValues* thread, const char* exportName, int slot, ExportText name,
    const char* prefix, const char* signature, Accessor* accessor)
{
    if (isNullText(name)) {
        logFailure("%s(): the property name is null", exportName);
        return false;
    }
    accessor->object = slotObject(slot, exportName);
    if (accessor->object == nullptr)
        return false;
    accessor->env = getJavaEnv(thread);
    if (accessor->env == nullptr)
        return false;
    accessor->method
        = findObjectMethod(accessor->env, slot, accessor->object, name, prefix, signature);
    return accessor->method != nullptr;
}

static void setInt(ThreadValues* thread, int slot, ExportText name, int value)
{
    Accessor a;
    if (!findAccessor(thread, "setIntProperty", slot, name, "set", "(I)V", &a))
        return;
    jvalue argument;
    argument.i = value;
    a.env->CallVoidMethodA(a.object, a.method, &argument);
    javaCallFailed(a.env, "setIntProperty", slot, name);
}

static int getInt(ThreadValues* thread, int slot, ExportText name)
{
    Accessor a;
    if (!findAccessor(thread, "getIntProperty", slot, name, "get", "()I", &a))
        return 0;
    jint value = a.env->CallIntMethodA(a.object, a.method, nullptr);
    return javaCallFailed(a.env, "getIntProperty", slot, name) ? 0 : value;
}

static void setDouble(ThreadValues* thread, int slot, ExportText name, double value)
{
    Accessor a;
    if (!findAccessor(thread, "setDoubleProperty", slot, name, "set", "(D)V", &a))
        return;
    jvalue argument;
    argument.d = value;
    a.env->CallVoidMethodA(a.object, a.method, &argument);
    javaCallFailed(a.env, "setDoubleProperty", slot, name);
}

static double getDouble(ThreadValues* thread, int slot, ExportText name)
{
    Accessor a;
    if (!findAccessor(thread, "getDoubleProperty", slot, name, "get", "()D", &a))
        return 0.0;
    jdouble value = a.env->CallDoubleMethodA(a.object, a.method, nullptr);
    return javaCallFailed(a.env, "getDoubleProperty", slot, name) ? 0.0 : value;
}

static void setString(ThreadValues* thread, int slot, ExportText name, ExportText value)
{
    if (isNullText(value)) {
        CallText storage;
        const char* shown = isNullText(name) ? "(null)" : shownText(name, &storage);
        logFailure("setStringProperty(): the value of %s is null", shown ? shown : "(null)");
        return;
    }
    Accessor a;
    if (!findAccessor(thread, "setStringProperty", slot, name, "set", "(Ljava/lang/String;)V", &a))
        return;
    LocalRef<jstring> text(a.env,
        value.units != nullptr ? newJavaStringOfUtf16(a.env, value.units, "setStringProperty()")
                               : newJavaString(a.env, value.bytes, "setStringProperty()"));
    if (text.get() == nullptr)
        return;
    jvalue argument;
    argument.l = text.get();
    a.env->CallVoidMethodA(a.object, a.method, &argument);
    javaCallFailed(a.env, "setStringProperty", slot, name);
}

// The getter's text in the family of `name`: UTF-8 for the 8-bit export,
// UTF-16 for its W twin, in the thread's next returned-text buffer.
static const void* getString(ThreadValues* thread, int slot, ExportText name)
{
    Accessor a;
    if (!findAccessor(thread, "getStringProperty", slot, name, "get", "()Ljava/lang/String;", &a))
        return nullptr;
    LocalRef<jstring> value(
        a.env, static_cast<jstring>(a.env->CallObjectMethodA(a.object, a.method, nullptr)));
    if (javaCallFailed(a.env, "getStringProperty", slot, name) || value.get() == nullptr)
        return nullptr;
    TextBuffer* buffer = nextReturnedTextBuffer();
    const void* text;
    if (name.units != nullptr)
        text = javaStringToUtf16(a.env, value.get(), buffer);
    else
        text = javaStringToUtf8(a.env, value.get(), buffer);
    if (text == nullptr) {
        CallText storage;
        const char* shown = shownText(name, &storage);
        logFailure("getStringProperty(%d, %s): the text can't be read", slot, shown ? shown : "?");
    }
    return text;
}

static void setBool(ThreadValues* thread, int slot, ExportText name, int value)
{
    Accessor a;
    if (!findAccessor(thread, "setBoolProperty", slot, name, "set", "(Z)V", &a))
        return;
    // A jboolean holds one byte: 256 would arrive as false, 2 as neither.
    jvalue argument;
    argument.z = value != 0 ? JNI_TRUE : JNI_FALSE;
    a.env->CallVoidMethodA(a.object, a.method, &argument);
    javaCallFailed(a.env, "setBoolProperty", slot, name);
}

static int getBool(ThreadValues* thread, int slot, ExportText name)
{
    Accessor a;
    if (!findAccessor(thread, "getBoolProperty", slot, name, "is", "()Z", &a))
        return 0;
    jboolean value = a.env->CallBooleanMethodA(a.object, a.method, nullptr);
    return javaCallFailed(a.env, "getBoolProperty", slot, name) ? 0 : (value != JNI_FALSE);
}

void KORVANE_STDCALL setIntProperty(int slot, const char* name, int value)
{
    setInt(startExportCall(), slot, hostText(name), value);
}

int KORVANE_STDCALL getIntProperty(int slot, const char* name)
{
    return getInt(startExportCall(), slot, hostText(name));
}

void KORVANE_STDCALL setDoubleProperty(int slot, const char* name, double value)
{
    setDouble(startExportCall(), slot, hostText(name), value);
}

double KORVANE_STDCALL getDoubleProperty(int slot, const char* name)
{
    return getDouble(startExportCall(), slot, hostText(name));
}

void KORVANE_STDCALL setStringProperty(int slot, const char* name, const char* value)
{
    setString(startExportCall(), slot, hostText(name), hostText(value));
}

char* KORVANE_STDCALL getStringProperty(int slot, const char* name)
{
    return static_cast<char*>(
        const_cast<void*>(getString(startExportCall(), slot, hostText(name))));
}

void KORVANE_STDCALL setBoolProperty(int slot, const char* name, int value)
{
    setBool(startExportCall(), slot, hostText(name), value);
}

int KORVANE_STDCALL getBoolProperty(int slot, const char* name)
{
    return getBool(startExportCall(), slot, hostText(name));
}

void KORVANE_STDCALL setIntPropertyW(int slot, const char16_t* name, int value)
{
    setInt(startExportCall(), slot, utf16Text(name), value);
}

int KORVANE_STDCALL getIntPropertyW(int slot, const char16_t* name)
{
    return getInt(startExportCall(), slot, utf16Text(name));
}

void KORVANE_STDCALL setDoublePropertyW(int slot, const char16_t* name, double value)
{
    setDouble(startExportCall(), slot, utf16Text(name), value);
}

double KORVANE_STDCALL getDoublePropertyW(int slot, const char16_t* name)
{
    return getDouble(startExportCall(), slot, utf16Text(name));
}

void KORVANE_STDCALL setStringPropertyW(int slot, const char16_t* name, const char16_t* value)
{
    setString(startExportCall(), slot, utf16Text(name), utf16Text(value));
}

const char16_t* KORVANE_STDCALL getStringPropertyW(int slot, const char16_t* name)
{
    return static_cast<const char16_t*>(getString(startExportCall(), slot, utf16Text(name)));
}

void KORVANE_STDCALL setBoolPropertyW(int slot, const char16_t* name, int value)
{
    setBool(startExportCall(), slot, utf16Text(name), value);
}

int KORVANE_STDCALL getBoolPropertyW(int slot, const char16_t* name)
{
    return getBool(startExportCall(), slot, utf16Text(name));
}
