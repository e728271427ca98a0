#include "bridge.h"

#include "jni_support.h"
#include "jvm.h"
#include "log.h"
#include "log_texts.h"
#include "text.h"

#include <stdio.h>
#include <string.h>

bool javaCallFailureLogged(JNIEnv* env, const char* exportName, int slot, const char* property)
{
    // The property is cut at 255 bytes, which leaves 42 for the export's name even beside a slot
    // number of 11 characters.
    char what[320];
    if (property != nullptr)
        snprintf(what, sizeof what, "%s(%d, %.255s) failed", exportName, slot, property);
    else
        snprintf(what, sizeof what, "%s(%d) failed", exportName, slot);
    return javaExceptionLogged(env, what, true);
}

bool accessorFailureLogged(JNIEnv* env, const char* exportName, int slot, ExportText property)
{
    CallText storage;
    const char* shown = shownText(property, &storage);
    // A null property would choose the form without one, so a text that can't be had shows as "?".
    return javaCallFailureLogged(env, exportName, slot, shown != nullptr ? shown : "?");
}

static void callLifecycleMethod(
    ThreadValues* thread, const char* exportName, int slot, const char* methodName)
{
    jobject object = slotObject(slot, exportName);
    if (object == nullptr)
        return;
    JNIEnv* env = getJavaEnv(thread);
    if (env == nullptr)
        return;
    jmethodID method = findObjectMethod(env, slot, object, hostText(methodName), "", "()V");
    if (method == nullptr)
        return;
    env->CallVoidMethodA(object, method, nullptr);
    javaCallFailed(env, exportName, slot);
}

void KORVANE_STDCALL initObject(int slot)
{
    callLifecycleMethod(startExportCall(), "initObject", slot, "init");
}

void KORVANE_STDCALL deinitObject(int slot)
{
    callLifecycleMethod(startExportCall(), "deinitObject", slot, "deinit");
}

int KORVANE_STDCALL processTick(int slot, double bid, double ask)
{
    ThreadValues* thread = startExportCall();
    jobject object = slotObject(slot, "processTick");
    if (object == nullptr)
        return 0;
    JNIEnv* env = getJavaEnv(thread);
    if (env == nullptr)
        return 0;
    jmethodID method = eventMethod(env, slot, object, tickMethod);
    if (method == nullptr) {
        logFailure(LOG_TEXT_TICK_NOT_FOUND);
        return 0;
    }
    // An array rather than a va_list, which the JVM would read by walking
    // the signature first.
    jvalue prices[2];
    prices[0].d = bid;
    prices[1].d = ask;
    jint result = env->CallIntMethodA(object, method, prices);
    if (javaCallFailed(env, "processTick", slot))
        return 0;
    return result;
}

void KORVANE_STDCALL addNewBar(int slot, double open, double high, double low, double close)
{
    ThreadValues* thread = startExportCall();
    jobject object = slotObject(slot, "addNewBar");
    if (object == nullptr)
        return;
    JNIEnv* env = getJavaEnv(thread);
    if (env == nullptr)
        return;
    jmethodID method = eventMethod(env, slot, object, barMethod);
    if (method == nullptr) {
        logFailure(LOG_TEXT_BAR_NOT_FOUND);
        return;
    }
    jvalue prices[4];
    prices[0].d = open;
    prices[1].d = high;
    prices[2].d = low;
    prices[3].d = close;
    env->CallVoidMethodA(object, method, prices);
    javaCallFailed(env, "addNewBar", slot);
}
