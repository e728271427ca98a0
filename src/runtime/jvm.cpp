#include "jvm.h"

#include "java_streams.h"
#include "jni_support.h"
#include "jvm_start.h"
#include "log.h"
#include "log_texts.h"
#include "platform.h"
#include "properties.h"
#include "shutdown_watch.h"

#include <atomic>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// The invocation entry points, resolved from the JVM library at run time. The
// calling convention belongs to the type: it matters on 32-bit Windows.
// (CreateJavaVmFunction is in jvm_start.h.)
typedef jint(JNICALL* GetCreatedJavaVmsFunction)(JavaVM** vms, jsize size, jsize* count);

// What the properties file said, from the reading that loaded the JVM library.
static JvmConfiguration* configuration;
static void* jvmModule;
static CreateJavaVmFunction createJavaVmEntry;
static GetCreatedJavaVmsFunction getCreatedJavaVmsEntry;
// Set once and never cleared; read by every thread without the lock.
static std::atomic<JavaVM*> javaVm;
// Set once when JNI_CreateJavaVM refused to start the JVM or would have ended
// the process: HotSpot can't be started again in it (after a refusal a
// second start can fail an internal guarantee and end the process, measured
// with -Xss1k on JDK 17 and 25; after an abort it gives JNI_EEXIST), so every
// later call, on any thread, fails at once with this reason. Written under
// firstUseLock before the flag is set.
static std::atomic<bool> jvmStartFailed;
static char jvmStartFailure[3072];

// The environments that the library attached threads with; each belongs to
// the JVM, so nothing is released with it.
static ThreadValue* jniEnvironments;

// firstUseLock serialises the JVM's first use, so that threads arriving
// together create or join one JVM. The JVM's threads log through the hook
// while a thread waits in JNI_CreateJavaVM under it: the log never takes it.
static Lock* firstUseLock;

static const char* jniResultName(jint result)
{
    switch (result) {
    case JNI_OK: return "JNI_OK";
    case JNI_ERR: return "JNI_ERR";
    case JNI_EDETACHED: return "JNI_EDETACHED";
    case JNI_EVERSION: return "JNI_EVERSION";
    case JNI_ENOMEM: return "JNI_ENOMEM";
    case JNI_EEXIST: return "JNI_EEXIST";
    case JNI_EINVAL: return "JNI_EINVAL";
    default: return "unknown JNI result";
    }
}

static void logLoadErrorText()
{
    const char* text = lastLoadErrorText();
    if (text != nullptr)
        logFailure("%s", text);
}

// A failure of a system call, with the error number only when the call set
// one: dlopen and dlsym often set none, their reason is lastLoadErrorText.
static void logSystemFailure(const char* text, int errorCode)
{
    if (errorCode != 0)
        logFailure("%s: errno=%d", text, errorCode);
    else
        logFailure("%s", text);
    logLoadErrorText();
}

static bool resolveEntry(const char* name, void** entry)
{
    *entry = findSymbol(jvmModule, name);
    if (*entry == nullptr) {
        int errorCode = lastErrorCode();
        char text[1400];
        snprintf(text, sizeof text, LOG_TEXT_NO_PROC_ADDRESS, name, configuration->jvmDllPath);
        logSystemFailure(text, errorCode);
        return false;
    }
    return true;
}

static bool loadJvmModule()
{
    if (jvmModule == nullptr) {
        configuration = readProperties();
        if (configuration == nullptr) {
            logFailure(LOG_TEXT_PROPERTIES_UNREAD);
            return false;
        }
        jvmModule = loadLibrary(configuration->jvmDllPath);
        if (jvmModule == nullptr) {
            int errorCode = lastErrorCode();
            char text[1400];
            snprintf(text, sizeof text, LOG_TEXT_UNABLE_TO_OPEN, configuration->jvmDllPath);
            logSystemFailure(text, errorCode);
            return false;
        }
    }
    // A library without the entries stays loaded; every later call looks for
    // them again and reports them missing again, and none calls a missing one.
    void* entry;
    if (createJavaVmEntry == nullptr) {
        if (!resolveEntry("JNI_CreateJavaVM", &entry))
            return false;
        createJavaVmEntry = reinterpret_cast<CreateJavaVmFunction>(entry);
    }
    if (getCreatedJavaVmsEntry == nullptr) {
        if (!resolveEntry("JNI_GetCreatedJavaVMs", &entry))
            return false;
        getCreatedJavaVmsEntry = reinterpret_cast<GetCreatedJavaVmsFunction>(entry);
    }
    return true;
}

// HotSpot also takes options from a -XX:VMOptionsFile and from two variables
// of the environment: one of those that would end the terminal is refused
// there too (false, logged).
static bool optionsFileIsStartable(int index, const char* option)
{
    static const char key[] = "-XX:VMOptionsFile=";
    if (strncmp(option, key, sizeof key - 1) != 0)
        return true;
    FILE* file = openForReading(option + sizeof key - 1);
    if (file == nullptr)
        return true; // the JVM says so itself
    static char text[65536];
    size_t length = fread(text, 1, sizeof text - 1, file);
    fclose(file);
    text[length] = '\0';
    char found[256];
    const char* why = whyOptionsEndTheProcess(text, found, sizeof found);
    if (why == nullptr)
        return true;
    logFailure(LOG_TEXT_CREATE_FAILED);
    logFailure("jvmOption.%d refused: its options file holds %s, and %s %s. Remove it and "
               "restart the terminal.",
        index, found, found, why);
    return false;
}

static bool environmentIsStartable()
{
    static const char* const names[] = { "JAVA_TOOL_OPTIONS", "_JAVA_OPTIONS" };
    for (const char* name : names) {
        const char* value = getenv(name);
        char found[256];
        const char* why
            = value != nullptr ? whyOptionsEndTheProcess(value, found, sizeof found) : nullptr;
        if (why != nullptr) {
            logFailure(LOG_TEXT_CREATE_FAILED);
            logFailure("The environment variable %s holds %s, and %s %s. Remove it from the "
                       "terminal's environment and restart the terminal.",
                name, found, found, why);
            return false;
        }
    }
    return true;
}

// The options that the JVM is never given; false (logged) when one of them
// is among `args`'s.
static bool optionsAreStartable(const JavaVMInitArgs& args)
{
    for (jint i = 0; i < args.nOptions; ++i) {
        const char* option = configuration->options[i].optionString;
        // The JVM must never see a null option text.
        if (option == nullptr) {
            logFailure(LOG_TEXT_CREATE_FAILED);
            logFailure("jvmOptions asks for %d options, but jvmOption.%d is not set",
                static_cast<int>(args.nOptions - 1), static_cast<int>(i));
            return false;
        }
        const char* why = whyOptionEndsTheProcess(option);
        if (why != nullptr) {
            logFailure(LOG_TEXT_CREATE_FAILED);
            logFailure("jvmOption.%d refused: %s %s. Remove it from korvane.properties and "
                       "restart the terminal.",
                static_cast<int>(i), option, why);
            return false;
        }
        if (!optionsFileIsStartable(static_cast<int>(i), option))
            return false;
    }
    return environmentIsStartable();
}

// Keeps the reason of a start that can't be tried again, and logs it: the
// JVM's words between `lead` and `advice`, without their last full stop,
// which the advice brings.
static void refuseLaterStarts(const char* lead, const char* words, const char* advice)
{
    const char* shown = words[0] != '\0' ? words : "it gave no reason";
    size_t length = strlen(shown);
    if (shown[length - 1] == '.')
        --length;
    snprintf(jvmStartFailure, sizeof jvmStartFailure, "%s%.*s%s", lead, static_cast<int>(length),
        shown, advice);
    jvmStartFailed.store(true);
    logFailure("%s", jvmStartFailure);
}

static bool createJavaVm()
{
    JavaVMInitArgs* jvmInitArgs = &configuration->initArgs;
    if (!optionsAreStartable(*jvmInitArgs))
        return false;
    JavaVM* vm = nullptr;
    JNIEnv* env = nullptr;
    jint result;
    const char* jvmLines;
    JvmStart start
        = createGuardedJvm(createJavaVmEntry, *jvmInitArgs, &vm, &env, &result, &jvmLines);
    if (start == JvmStart::aborted) {
        // The JVM library stays loaded, and it holds the library's hooks.
        keepLibraryLoaded();
        refuseLaterStarts(LOG_TEXT_START_ABORTED, jvmLines,
            ". Fix korvane.properties (on a 32-bit terminal a heap above about 1 GB rarely fits) "
            "and restart the terminal.");
        return false;
    }
    if (start == JvmStart::refused) {
        // JNI_CreateJavaVM sets no system error: the JNI result tells.
        logFailure(LOG_TEXT_CREATE_FAILED);
        logFailure(
            "JNI_CreateJavaVM returned %d (%s)", static_cast<int>(result), jniResultName(result));
        // The JVM library holds the log hook, which its threads may still call.
        keepLibraryLoaded();
        refuseLaterStarts(
            LOG_TEXT_START_REFUSED, jvmLines, ". Fix korvane.properties and restart the terminal.");
        return false;
    }
    // The creating thread is attached as if the library had attached it.
    setThreadValue(jniEnvironments, env);
    javaVm.store(vm);
    logMessage(LOG_TEXT_CREATED);
    redirectJavaStreams(env);
    watchShutdown(env);
    return true;
}

// Which JVM the experts run on, for the log: a 64-bit JVM or an old Java
// explains much. Nothing fails here; a property that can't be read is "?".
static void logJvmIdentity(JNIEnv* env)
{
    if (env == nullptr)
        return;
    static const char* const keys[] = { "java.version", "java.vm.name", "sun.arch.data.model" };
    TextBuffer values[3] = {};
    if (LocalFrame frame(env, 16); frame.opened()) {
        jclass system = env->FindClass("java/lang/System");
        jmethodID getProperty = system == nullptr ? nullptr
                                                  : env->GetStaticMethodID(system, "getProperty",
                                                      "(Ljava/lang/String;)Ljava/lang/String;");
        javaExceptionCleared(env);
        for (int i = 0; i < 3 && getProperty != nullptr; ++i) {
            jstring key = env->NewStringUTF(keys[i]);
            jobject value
                = key == nullptr ? nullptr : env->CallStaticObjectMethod(system, getProperty, key);
            if (!javaExceptionCleared(env) && value != nullptr)
                javaStringToUtf8(env, static_cast<jstring>(value), &values[i]);
        }
    }
    javaExceptionCleared(env);
    const char* shown[3];
    for (int i = 0; i < 3; ++i)
        shown[i] = values[i].bytes != nullptr ? values[i].bytes : "?";
    logMessage("JVM: java.version=%s, java.vm.name=%s, sun.arch.data.model=%s", shown[0], shown[1],
        shown[2]);
    for (TextBuffer& value : values)
        free(value.bytes);
}

// The calling thread's environment. Only an environment that the library
// attached is kept (it lasts until the library detaches the thread at its
// end); a thread that somebody else attached may be detached by them at any
// time, so its environment is asked for on every call, and once it's gone the
// library attaches the thread itself.
static JNIEnv* threadEnvironment(JavaVM* vm)
{
    JNIEnv* env = static_cast<JNIEnv*>(threadValue(jniEnvironments));
    if (env != nullptr)
        return env;
    if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) == JNI_OK)
        return env;
    env = nullptr;
    jint result = vm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr);
    if (result != JNI_OK || env == nullptr) {
        logFailure(
            "AttachCurrentThread failed: %d (%s)", static_cast<int>(result), jniResultName(result));
        return nullptr;
    }
    if (!setThreadValue(jniEnvironments, env)) {
        // Without storage the thread's end can't be seen: no attach may outlive the call.
        logFailure("AttachCurrentThread: no thread-local storage left to keep the environment");
        vm->DetachCurrentThread();
        return nullptr;
    }
    return env;
}

// Finds or creates the JVM; called under firstUseLock while none is known.
static bool startJavaVm()
{
    if (!loadJvmModule()) {
        logFailure(LOG_TEXT_MODULE_FAILED);
        return false;
    }
    logMessage(LOG_TEXT_CHECKING);
    JavaVM* found = nullptr;
    jsize count = 0;
    if (getCreatedJavaVmsEntry(&found, 1, &count) == JNI_OK) {
        logMessage(LOG_TEXT_JVMS_FOUND, static_cast<int>(count));
        if (count == 1) {
            javaVm.store(found);
            JNIEnv* env = threadEnvironment(found);
            if (env == nullptr)
                return false;
            logMessage(LOG_TEXT_JOINED);
            logJvmIdentity(env);
            return true;
        }
    }
    logMessage(LOG_TEXT_CREATING);
    if (!createJavaVm())
        return false;
    logMessage(LOG_TEXT_ATTACHED);
    logJvmIdentity(static_cast<JNIEnv*>(threadValue(jniEnvironments)));
    return true;
}

JNIEnv* getJavaEnv()
{
    return getJavaEnv(ownThreadValues());
}

JNIEnv* getJavaEnv(ThreadValues* values)
{
    // Every call comes here: a thread that the library attached has its
    // environment at hand.
    JNIEnv* attached = static_cast<JNIEnv*>(threadValueIn(values, jniEnvironments));
    if (attached != nullptr)
        return attached;
    JavaVM* vm = javaVm.load();
    if (vm != nullptr)
        return threadEnvironment(vm);
    if (jvmStartFailed.load()) {
        logFailure("%s", jvmStartFailure);
        return nullptr;
    }
    bool ownerDied;
    if (!takeLock(firstUseLock, waitForever, &ownerDied)) {
        logFailure("The JVM's first-use lock can't be taken: error %d", lastErrorCode());
        return nullptr;
    }
    // The JVM may exist although its creator never came back: the library
    // asks the JVM library for it before it creates one.
    if (ownerDied)
        logMessage("A thread ended while it was bringing up the JVM");
    bool started = javaVm.load() != nullptr;
    if (!started && jvmStartFailed.load())
        logFailure("%s", jvmStartFailure);
    else if (!started && startJavaVm()) {
        // The JVM outlives any unloading of the library: it calls the log
        // hook, and attached threads are detached at their end.
        keepLibraryLoaded();
        started = true;
    }
    releaseLock(firstUseLock);
    vm = javaVm.load();
    return started && vm != nullptr ? threadEnvironment(vm) : nullptr;
}

const JvmConfiguration* jvmConfiguration()
{
    return configuration;
}

bool startJvm()
{
    firstUseLock = newLock();
    jniEnvironments = newThreadValue(nullptr);
    return firstUseLock != nullptr;
}

void stopJvm()
{
    freeLock(firstUseLock);
    firstUseLock = nullptr;
}

void detachEndingThread()
{
    JavaVM* vm = javaVm.load();
    if (vm != nullptr && threadValue(jniEnvironments) != nullptr)
        vm->DetachCurrentThread();
    setThreadValue(jniEnvironments, nullptr);
}
