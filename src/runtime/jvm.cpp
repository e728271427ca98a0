#include "jvm.h"

#include "java_streams.h"
#include "jni_support.h"
#include "jvm_start.h"
#include "log.h"
#include "platform.h"
#include "properties.h"

#include <atomic>
#include <stdio.h>
#include <stdlib.h>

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
// Set once when the JVM's start would have ended the process: no JVM can be
// had in it any more, and every later call fails at once with this reason.
static std::atomic<bool> jvmStartAborted;
static char jvmStartAbortedReason[3072];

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

static bool resolveEntry(const char* name, void** entry)
{
    *entry = findSymbol(jvmModule, name);
    if (*entry == nullptr) {
        logFailure("Unable to find proc address of %s in %s: errno=%d", name,
            configuration->jvmDllPath, lastErrorCode());
        logLoadErrorText();
        return false;
    }
    return true;
}

static bool loadJvmModule()
{
    if (jvmModule == nullptr) {
        configuration = readProperties();
        if (configuration == nullptr) {
            logFailure("Error during reading korvane.properties files");
            return false;
        }
        jvmModule = loadLibrary(configuration->jvmDllPath);
        if (jvmModule == nullptr) {
            logFailure("Unable to open %s: errno=%d", configuration->jvmDllPath, lastErrorCode());
            logLoadErrorText();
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

static bool createJavaVm()
{
    JavaVMInitArgs* jvmInitArgs = &configuration->initArgs;
    // The JVM must never see a null option text.
    for (jint i = 0; i < jvmInitArgs->nOptions; ++i) {
        if (configuration->options[i].optionString == nullptr) {
            logFailure("createJavaVm failed: errno=%d", lastErrorCode());
            logFailure("jvmOptions asks for %d options, but jvmOption.%d is not set",
                static_cast<int>(jvmInitArgs->nOptions - 1), static_cast<int>(i));
            return false;
        }
    }
    JavaVM* vm = nullptr;
    JNIEnv* env = nullptr;
    jint result;
    const char* jvmLines;
    JvmStart start
        = createGuardedJvm(createJavaVmEntry, *jvmInitArgs, &vm, &env, &result, &jvmLines);
    int errorCode = lastErrorCode();
    if (start == JvmStart::aborted) {
        // The JVM library stays loaded, and it holds the library's hooks.
        keepLibraryLoaded();
        snprintf(jvmStartAbortedReason, sizeof jvmStartAbortedReason,
            "The JVM could not start and would have ended the terminal: %s. Fix "
            "korvane.properties (on a 32-bit terminal a heap above about 1 GB rarely fits) and "
            "restart the terminal.",
            jvmLines[0] != '\0' ? jvmLines : "it gave no reason");
        jvmStartAborted.store(true);
        logFailure("%s", jvmStartAbortedReason);
        return false;
    }
    if (start == JvmStart::refused) {
        logFailure("createJavaVm failed: errno=%d", errorCode);
        logFailure(
            "JNI_CreateJavaVM returned %d (%s)", static_cast<int>(result), jniResultName(result));
        // A JVM made after a refused start lacks options (measured: its
        // java.class.path is empty), so a changed file is never taken.
        logFailure("The JVM did not start: %s. Fix korvane.properties and restart the terminal.",
            jvmLines[0] != '\0' ? jvmLines : "it gave no reason");
        return false;
    }
    // The creating thread is attached as if the library had attached it.
    setThreadValue(jniEnvironments, env);
    javaVm.store(vm);
    logMessage("JVM instance created");
    redirectJavaStreams(env);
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
    if (env->PushLocalFrame(16) == JNI_OK) {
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
        env->PopLocalFrame(nullptr);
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
        logFailure("Module loading failed");
        return false;
    }
    logMessage("Checking for JVM instances");
    JavaVM* found = nullptr;
    jsize count = 0;
    if (getCreatedJavaVmsEntry(&found, 1, &count) == JNI_OK) {
        logMessage("%d existing JVM found", static_cast<int>(count));
        if (count == 1) {
            javaVm.store(found);
            JNIEnv* env = threadEnvironment(found);
            if (env == nullptr)
                return false;
            logMessage("Attached to existing JVM");
            logJvmIdentity(env);
            return true;
        }
    }
    logMessage("No JVM exists -> create new JVM");
    if (!createJavaVm())
        return false;
    logMessage("Attached to JVM");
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
    if (jvmStartAborted.load()) {
        logFailure("%s", jvmStartAbortedReason);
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
    if (!started && jvmStartAborted.load())
        logFailure("%s", jvmStartAbortedReason);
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
