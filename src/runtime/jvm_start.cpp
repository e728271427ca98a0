#include "jvm_start.h"

#include "log.h"
#include "platform.h"
#include "properties.h"

#include <string.h>

// HotSpot calls the abort hook before it ends the process: when its start
// fails, and on a fatal error. During the start, on the starting thread, the
// hook goes back to before JNI_CreateJavaVM (measured on JDK 17 and 25: no
// thread of the JVM is left, JNI_GetCreatedJavaVMs finds none, and another
// JNI_CreateJavaVM gives JNI_EEXIST). Anywhere else the process ends.
static void JNICALL jvmAborts()
{
    takeWayBack();
    // Maybe from the JVM's fatal error handler, amid anything: a record made
    // on the stack, nothing allocated.
    logMessage("The JVM is ending the terminal after an error it can't go on from; HotSpot "
               "writes its report to an hs_err_pid file in the terminal's folder");
}

// Called on System.exit and Runtime.exit, before the JVM ends the process,
// which the library can't prevent.
static void JNICALL javaExits(jint code)
{
    logMessage("Java called System.exit(%d); the terminal ends now", static_cast<int>(code));
}

namespace {
struct StartCall {
    CreateJavaVmFunction create;
    JavaVMInitArgs* args;
    JavaVM** vm;
    JNIEnv** env;
    jint result;
};
} // namespace

static void callCreate(void* context)
{
    StartCall* call = static_cast<StartCall*>(context);
    call->result = call->create(call->vm, reinterpret_cast<void**>(call->env), call->args);
}

JvmStart createGuardedJvm(CreateJavaVmFunction create, const JavaVMInitArgs& args, JavaVM** vm,
    JNIEnv** env, jint* result, const char** jvmLines)
{
    // The hooks come right after the output hook, before any option whose
    // handling could end the process.
    static JavaVMOption options[maxJvmOptions + 2];
    jint count = 0;
    jint next = 0;
    if (args.nOptions > 0 && strcmp(args.options[0].optionString, "vfprintf") == 0)
        options[count++] = args.options[next++];
    options[count++] = { const_cast<char*>("abort"), reinterpret_cast<void*>(&jvmAborts) };
    options[count++] = { const_cast<char*>("exit"), reinterpret_cast<void*>(&javaExits) };
    while (next < args.nOptions && count < maxJvmOptions + 2)
        options[count++] = args.options[next++];
    JavaVMInitArgs withHooks = args;
    withHooks.nOptions = count;
    withHooks.options = options;

    StartCall call { create, &withHooks, vm, env, JNI_ERR };
    keepJvmOutput();
    bool returned = runWithWayBack(callCreate, &call);
    *jvmLines = keptJvmOutput();
    *result = call.result;
    if (!returned)
        return JvmStart::aborted;
    return call.result == JNI_OK ? JvmStart::created : JvmStart::refused;
}
