#include "jvm_start.h"

#include "log.h"
#include "log_texts.h"
#include "platform.h"
#include "properties.h"
#include "shutdown_watch.h"

#include <atomic>
#include <stdlib.h>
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

// Set while the process's standard output is caught during the JVM's start.
static std::atomic<bool> outputCaught;

// What the JVM wrote to the standard output since catchStandardOutput, into
// the log; the output goes back where it went.
static void logCaughtOutput()
{
    if (!outputCaught.exchange(false))
        return;
    size_t length;
    char* text = releaseStandardOutput(&length);
    if (text != nullptr)
        logJvmText(text, length);
    free(text);
}

// Called when the JVM ends the process, after the shutdown hooks ran
// (System.exit, Runtime.exit, a signal) or without them (Runtime.halt); the
// library can't prevent it. The library's own hook told what began it.
static void JNICALL javaExits(jint code)
{
    logCaughtOutput();
    int status = static_cast<int>(code);
    switch (shutdownCause()) {
    case ShutdownCause::systemExit: logMessage(LOG_TEXT_SYSTEM_EXIT, status); break;
    case ShutdownCause::signal:
        logMessage("The JVM ends the terminal after a signal, with exit status %d", status);
        break;
    case ShutdownCause::none:
        if (shutdownWatched()) {
            logMessage("Java called Runtime.halt(%d), which runs no shutdown hook; the terminal "
                       "ends now",
                status);
            break;
        }
        [[fallthrough]];
    case ShutdownCause::unknown:
        logMessage("The JVM ends the terminal with exit status %d", status);
        break;
    }
}

namespace {
struct EndingOption {
    const char* option;
    const char* why;
};
} // namespace

// Each matched as HotSpot matches it, in full; HotSpot acts on each as it
// meets it, so a later option can't undo one.
static const EndingOption endingOptions[] = {
    { "-Xinternalversion",
        "makes the JVM print its version and exit during its start, which would end the terminal" },
    { "-Xshare:dump",
        "makes the JVM write its class data archive and exit during its start, which would end the "
        "terminal" },
    { "-XX:+DumpSharedSpaces",
        "makes the JVM write its class data archive and exit during its start (Java 17), which "
        "would end the terminal" },
    { "-XX:+PrintFlagsInitial",
        "makes the JVM print its flags and exit during its start, which would end the terminal" },
    { "-XX:+PrintSharedArchiveAndExit",
        "makes the JVM print its class data archive and exit during its start, which would end the "
        "terminal" },
    { "-Xlog:help",
        "makes the JVM print the help of -Xlog and exit during its start, which would end the "
        "terminal" },
    { "-XX:+JVMCIPrintProperties",
        "makes the JVM print the JVMCI properties and exit during its start, which would end the "
        "terminal" },
    { "-XX:AOTMode=create",
        "makes the JVM write its ahead-of-time cache and exit during its start (Java 24 and "
        "later), which would end the terminal" },
    { "-XX:+PauseAtStartup",
        "makes the JVM wait during its start until a file vm.paused.<pid> is removed, which "
        "would hang the terminal" },
};

const char* whyOptionEndsTheProcess(const char* option)
{
    for (const EndingOption& ending : endingOptions)
        if (strcmp(option, ending.option) == 0)
            return ending.why;
    return nullptr;
}

const char* whyOptionsEndTheProcess(const char* text, char* option, size_t size)
{
    // HotSpot splits these at blanks; a word in quotes is no option of the list.
    static const char blanks[] = " \t\r\n";
    for (const char* word = text + strspn(text, blanks); *word != '\0';) {
        size_t length = strcspn(word, blanks);
        if (length < size) {
            memcpy(option, word, length);
            option[length] = '\0';
            const char* why = whyOptionEndsTheProcess(option);
            if (why != nullptr)
                return why;
        }
        word += length;
        word += strspn(word, blanks);
    }
    return nullptr;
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
    // Some of the JVM's words during its start bypass the output hook ("Could
    // not open options file"), and a terminal shows no standard output.
    outputCaught.store(catchStandardOutput());
    bool returned = runWithWayBack(callCreate, &call);
    logCaughtOutput();
    *jvmLines = keptJvmOutput();
    *result = call.result;
    if (!returned)
        return JvmStart::aborted;
    return call.result == JNI_OK ? JvmStart::created : JvmStart::refused;
}
