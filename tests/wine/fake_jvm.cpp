// A test double of a JVM for the Windows tests: the two invocation entry
// points and just the JNI functions that korvane calls, for one test class.
// Every call is recorded, a line each, in fakejvm.txt of the current folder,
// which terminal_host reads. Any other JNI function ends the process.
//
// The functions are written with __stdcall itself rather than JNICALL, so
// that a wrong calling convention in the project's jni_md.h fails to compile
// here instead of agreeing with itself.
#define _JNI_IMPLEMENTATION_ // jni.h then declares the entry points dllexport
#include <jni.h>

#include <math.h>
#include <mutex>
#include <stdarg.h>
#include <stdio.h>
#include <string>
#include <utility>
#include <windows.h>

#define FAKE_CALL __stdcall

static_assert(sizeof(jint) == 4 && sizeof(jlong) == 8 && sizeof(jdouble) == 8, "JNI sizes");
static_assert(static_cast<jbyte>(-1) < 0, "jbyte is signed");

extern "C" __declspec(dllimport) int fakeJvmDependencyMark();

static std::mutex recordLock;

static void record(const char* format, ...) __attribute__((format(printf, 1, 2)));
static void record(const char* format, ...)
{
    std::lock_guard<std::mutex> guard(recordLock);
    FILE* file = fopen("fakejvm.txt", "a");
    if (file == nullptr)
        return;
    va_list args;
    va_start(args, format);
    vfprintf(file, format, args);
    va_end(args);
    fputc('\n', file);
    fclose(file);
}

// --- Objects: the test class, its instances, strings and exceptions ---

struct Object {
    const Object* type = nullptr; // null for a class
    std::string name = {}; // a class's name
    std::u16string text = {}; // a string's characters, an exception's message
    jint volume = 0;
    jdouble price = 0;
    bool active = false;
    const Object* symbol = nullptr;
};

static Object strategyClass { nullptr, "korvane/test/Strategy" };
static Object stringClass { nullptr, "java/lang/String" };
static Object errorClass { nullptr, "java/lang/NoClassDefFoundError" };

struct Method {
    const Object* owner;
    const char* name;
    const char* signature;
};

static const Method methods[] = {
    { &strategyClass, "<init>", "()V" },
    { &strategyClass, "init", "()V" },
    { &strategyClass, "deinit", "()V" },
    { &strategyClass, "processTick", "(DD)I" },
    { &strategyClass, "addNewBar", "(DDDD)V" },
    { &strategyClass, "setVolume", "(I)V" },
    { &strategyClass, "getVolume", "()I" },
    { &strategyClass, "setPrice", "(D)V" },
    { &strategyClass, "getPrice", "()D" },
    { &strategyClass, "setSymbol", "(Ljava/lang/String;)V" },
    { &strategyClass, "getSymbol", "()Ljava/lang/String;" },
    { &strategyClass, "setActive", "(Z)V" },
    { &strategyClass, "isActive", "()Z" },
    { &errorClass, "toString", "()Ljava/lang/String;" },
};

static Object* newString(std::u16string text)
{
    Object* string = new Object { &stringClass };
    string->text = std::move(text);
    return string;
}

static std::u16string widen(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

// ASCII as it is, anything else as \uXXXX, so the records stay plain text.
static std::string quoted(const Object* string)
{
    if (string == nullptr)
        return "null";
    std::string out = "\"";
    for (char16_t unit : string->text) {
        char escaped[8];
        snprintf(escaped, sizeof escaped, "\\u%04x", unit);
        if (unit >= 0x20 && unit < 0x7F)
            out += static_cast<char>(unit);
        else
            out += escaped;
    }
    return out + "\"";
}

// --- Threads: one JNIEnv each, handed out only to attached threads ---

struct ThreadEnv {
    JNIEnv env; // first, so that a JNIEnv* is a ThreadEnv*
    DWORD thread;
    Object* pending = nullptr;
};

static JNINativeInterface_ nativeTable;
static JNIInvokeInterface_ invokeTable;
static JavaVM theVm { &invokeTable };
static bool vmCreated;

// Windows' own thread storage, as a JVM keeps it: the C++ runtime's may
// already be gone when korvane detaches a thread from its DllMain.
static DWORD envSlot = TlsAlloc();

static ThreadEnv* attachedEnv()
{
    return static_cast<ThreadEnv*>(TlsGetValue(envSlot));
}

static JNIEnv* attachThread()
{
    ThreadEnv* env = new ThreadEnv { { &nativeTable }, GetCurrentThreadId() };
    TlsSetValue(envSlot, env);
    return &env->env;
}

// Every JNI function checks that the library hands it the calling thread's
// own JNIEnv, as a real JVM requires.
static ThreadEnv* threadEnv(JNIEnv* env)
{
    ThreadEnv* own = reinterpret_cast<ThreadEnv*>(env);
    if (own != attachedEnv())
        record("JNIEnv of thread %04lu used on thread %04lu", own->thread, GetCurrentThreadId());
    return own;
}

static void fail(const char* what)
{
    record("FAIL %s", what);
    fprintf(stderr, "fake JVM: %s\n", what);
    fflush(stderr);
    ExitProcess(3);
}

static void throwError(JNIEnv* env, const std::string& message)
{
    Object* error = new Object { &errorClass };
    error->text = widen(message);
    threadEnv(env)->pending = error;
}

// --- The JNI functions that korvane calls ---

static jclass FAKE_CALL findClass(JNIEnv* env, const char* name)
{
    threadEnv(env);
    record("FindClass %s", name);
    if (strategyClass.name == name)
        return reinterpret_cast<jclass>(&strategyClass);
    throwError(env, "java.lang.NoClassDefFoundError: " + std::string(name));
    return nullptr;
}

static jmethodID FAKE_CALL getMethodId(
    JNIEnv* env, jclass type, const char* name, const char* signature)
{
    threadEnv(env);
    for (const Method& method : methods) {
        if (reinterpret_cast<jclass>(const_cast<Object*>(method.owner)) == type
            && strcmp(method.name, name) == 0 && strcmp(method.signature, signature) == 0)
            return reinterpret_cast<jmethodID>(const_cast<Method*>(&method));
    }
    throwError(env, std::string("java.lang.NoSuchMethodError: ") + name);
    return nullptr;
}

static jclass FAKE_CALL getObjectClass(JNIEnv* env, jobject object)
{
    threadEnv(env);
    return reinterpret_cast<jclass>(const_cast<Object*>(reinterpret_cast<Object*>(object)->type));
}

// Reads the arguments as a JVM does: by the method's signature, each as its
// C type after the default promotions.
static std::string readArguments(const Method* method, va_list args, jvalue* values)
{
    std::string text;
    char item[64];
    int count = 0;
    for (const char* p = method->signature + 1; *p != ')'; ++p, ++count) {
        if (count == 4)
            fail("more arguments than the fake JVM takes");
        switch (*p) {
        case 'D':
            values[count].d = va_arg(args, jdouble);
            snprintf(item, sizeof item, " %.17g", values[count].d);
            text += item;
            break;
        case 'I':
            values[count].i = va_arg(args, jint);
            text += " " + std::to_string(values[count].i);
            break;
        case 'Z': {
            jint promoted = va_arg(args, jint);
            values[count].z = static_cast<jboolean>(promoted);
            text += promoted == 1 ? " true" : promoted == 0 ? " false" : " not-a-boolean";
            break;
        }
        case 'L':
            values[count].l = va_arg(args, jobject);
            text += " " + quoted(reinterpret_cast<Object*>(values[count].l));
            p = strchr(p, ';');
            break;
        default: fail("a signature the fake JVM can't read");
        }
    }
    return text;
}

// Runs a method of the test class or of an exception, after a record of the
// call with its arguments.
static jvalue invoke(JNIEnv* env, jobject target, jmethodID id, va_list args, char returnType)
{
    threadEnv(env);
    const Method* method = reinterpret_cast<const Method*>(id);
    Object* self = reinterpret_cast<Object*>(target);
    jvalue in[4] = {};
    record("call %s%s%s", method->name, method->signature, readArguments(method, args, in).c_str());
    if (strchr(method->signature, ')')[1] != returnType || self == nullptr
        || self->type != method->owner)
        fail("a method called with the wrong Call...Method or on the wrong object");

    jvalue out = {};
    std::string name = method->name;
    if (name == "processTick")
        out.i = static_cast<jint>(lround((in[1].d - in[0].d) * 1e5)); // the spread in points
    else if (name == "setVolume")
        self->volume = in[0].i;
    else if (name == "getVolume")
        out.i = self->volume;
    else if (name == "setPrice")
        self->price = in[0].d;
    else if (name == "getPrice")
        out.d = self->price;
    else if (name == "setSymbol")
        self->symbol = reinterpret_cast<Object*>(in[0].l);
    else if (name == "getSymbol")
        out.l = self->symbol != nullptr ? reinterpret_cast<jobject>(newString(self->symbol->text))
                                        : nullptr;
    else if (name == "setActive")
        self->active = in[0].z != JNI_FALSE;
    else if (name == "isActive")
        out.z = self->active;
    else if (name == "toString")
        out.l = reinterpret_cast<jobject>(newString(self->text));
    return out;
}

static jobject FAKE_CALL newObjectV(JNIEnv* env, jclass type, jmethodID constructor, va_list args)
{
    Object* object = new Object { reinterpret_cast<Object*>(type) };
    invoke(env, reinterpret_cast<jobject>(object), constructor, args, 'V');
    return reinterpret_cast<jobject>(object);
}

static void FAKE_CALL callVoidMethodV(JNIEnv* env, jobject object, jmethodID method, va_list args)
{
    invoke(env, object, method, args, 'V');
}

static jint FAKE_CALL callIntMethodV(JNIEnv* env, jobject object, jmethodID method, va_list args)
{
    return invoke(env, object, method, args, 'I').i;
}

static jdouble FAKE_CALL callDoubleMethodV(
    JNIEnv* env, jobject object, jmethodID method, va_list args)
{
    return invoke(env, object, method, args, 'D').d;
}

static jboolean FAKE_CALL callBooleanMethodV(
    JNIEnv* env, jobject object, jmethodID method, va_list args)
{
    return invoke(env, object, method, args, 'Z').z;
}

static jobject FAKE_CALL callObjectMethodV(
    JNIEnv* env, jobject object, jmethodID method, va_list args)
{
    return invoke(env, object, method, args, 'L').l;
}

static jobject FAKE_CALL newGlobalRef(JNIEnv* env, jobject object)
{
    threadEnv(env);
    record("NewGlobalRef");
    return object;
}

static void FAKE_CALL deleteGlobalRef(JNIEnv* env, jobject)
{
    threadEnv(env);
    record("DeleteGlobalRef");
}

static void FAKE_CALL deleteLocalRef(JNIEnv* env, jobject)
{
    threadEnv(env);
}

static jboolean FAKE_CALL exceptionCheck(JNIEnv* env)
{
    return threadEnv(env)->pending != nullptr;
}

static jthrowable FAKE_CALL exceptionOccurred(JNIEnv* env)
{
    return reinterpret_cast<jthrowable>(threadEnv(env)->pending);
}

static void FAKE_CALL exceptionClear(JNIEnv* env)
{
    threadEnv(env)->pending = nullptr;
}

static jstring FAKE_CALL newJavaString(JNIEnv* env, const jchar* chars, jsize length)
{
    threadEnv(env);
    return reinterpret_cast<jstring>(newString(std::u16string(chars, chars + length)));
}

// Modified UTF-8, as a JVM reads it: sequences of one to three bytes; any
// other byte ends the fake JVM, as -Xcheck:jni ends a real one.
static jstring FAKE_CALL newJavaStringOfUtf(JNIEnv* env, const char* bytes)
{
    threadEnv(env);
    std::u16string text;
    const unsigned char* at = reinterpret_cast<const unsigned char*>(bytes);
    while (*at != 0) {
        if (*at < 0x80) {
            text += static_cast<char16_t>(*at++);
        } else if ((at[0] & 0xE0) == 0xC0 && (at[1] & 0xC0) == 0x80) {
            text += static_cast<char16_t>(((at[0] & 0x1F) << 6) | (at[1] & 0x3F));
            at += 2;
        } else if ((at[0] & 0xF0) == 0xE0 && (at[1] & 0xC0) == 0x80 && (at[2] & 0xC0) == 0x80) {
            text += static_cast<char16_t>(
                ((at[0] & 0x0F) << 12) | ((at[1] & 0x3F) << 6) | (at[2] & 0x3F));
            at += 3;
        } else {
            fail("NewStringUTF of a text that is not modified UTF-8");
        }
    }
    return reinterpret_cast<jstring>(newString(text));
}

static jsize FAKE_CALL getStringLength(JNIEnv* env, jstring string)
{
    threadEnv(env);
    return static_cast<jsize>(reinterpret_cast<Object*>(string)->text.size());
}

static void FAKE_CALL getStringRegion(
    JNIEnv* env, jstring string, jsize start, jsize length, jchar* out)
{
    threadEnv(env);
    reinterpret_cast<Object*>(string)->text.copy(reinterpret_cast<char16_t*>(out), length, start);
}

static jint FAKE_CALL pushLocalFrame(JNIEnv* env, jint)
{
    threadEnv(env);
    return JNI_OK;
}

static jobject FAKE_CALL popLocalFrame(JNIEnv* env, jobject result)
{
    threadEnv(env);
    return result;
}

// --- The invocation interface ---

static jint FAKE_CALL getEnv(JavaVM*, void** env, jint version)
{
    ThreadEnv* own = attachedEnv();
    record("GetEnv %04lu 0x%08lx -> %s", GetCurrentThreadId(), static_cast<unsigned long>(version),
        own != nullptr ? "attached" : "detached");
    *env = own != nullptr ? &own->env : nullptr;
    return own != nullptr ? JNI_OK : JNI_EDETACHED;
}

static jint FAKE_CALL attachCurrentThread(JavaVM*, void** env, void*)
{
    record("AttachCurrentThread %04lu", GetCurrentThreadId());
    *env = attachedEnv() != nullptr ? &attachedEnv()->env : attachThread();
    return JNI_OK;
}

static jint FAKE_CALL detachCurrentThread(JavaVM*)
{
    record("DetachCurrentThread %04lu%s", GetCurrentThreadId(),
        attachedEnv() != nullptr ? "" : " (not attached)");
    delete attachedEnv();
    TlsSetValue(envSlot, nullptr);
    return JNI_OK;
}

// A table slot for each JNI function, named by its index in the log line.
template <int slot> static void FAKE_CALL unexpectedCall()
{
    char what[64];
    snprintf(what, sizeof what, "unexpected JNI call to function table slot %d", slot);
    fail(what);
}

template <class Table, int... slots>
static void fillWithUnexpected(Table* table, std::integer_sequence<int, slots...>)
{
    void* functions[] = { reinterpret_cast<void*>(&unexpectedCall<slots>)... };
    memcpy(static_cast<void*>(table), functions, sizeof functions);
}

template <class Table> static void fillWithUnexpected(Table* table)
{
    static_assert(sizeof(Table) % sizeof(void*) == 0, "a table of pointers");
    fillWithUnexpected(table, std::make_integer_sequence<int, sizeof(Table) / sizeof(void*)>());
}

static void makeTables()
{
    fillWithUnexpected(&invokeTable);
    invokeTable.GetEnv = getEnv;
    invokeTable.AttachCurrentThread = attachCurrentThread;
    invokeTable.DetachCurrentThread = detachCurrentThread;

    fillWithUnexpected(&nativeTable);
    nativeTable.FindClass = findClass;
    nativeTable.GetMethodID = getMethodId;
    nativeTable.GetObjectClass = getObjectClass;
    nativeTable.NewObjectV = newObjectV;
    nativeTable.CallVoidMethodV = callVoidMethodV;
    nativeTable.CallIntMethodV = callIntMethodV;
    nativeTable.CallDoubleMethodV = callDoubleMethodV;
    nativeTable.CallBooleanMethodV = callBooleanMethodV;
    nativeTable.CallObjectMethodV = callObjectMethodV;
    nativeTable.NewGlobalRef = newGlobalRef;
    nativeTable.DeleteGlobalRef = deleteGlobalRef;
    nativeTable.DeleteLocalRef = deleteLocalRef;
    nativeTable.ExceptionCheck = exceptionCheck;
    nativeTable.ExceptionOccurred = exceptionOccurred;
    nativeTable.ExceptionClear = exceptionClear;
    nativeTable.NewString = newJavaString;
    nativeTable.NewStringUTF = newJavaStringOfUtf;
    nativeTable.GetStringLength = getStringLength;
    nativeTable.GetStringRegion = getStringRegion;
    nativeTable.PushLocalFrame = pushLocalFrame;
    nativeTable.PopLocalFrame = popLocalFrame;
}

// The JVM's own output goes through the "vfprintf" hook with the JVM's
// calling convention, as HotSpot's does.
typedef jint(FAKE_CALL* PrintHook)(FILE* stream, const char* format, va_list args);

static void print(PrintHook hook, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    hook(stderr, format, args);
    va_end(args);
}

extern "C" {

jint FAKE_CALL JNI_GetCreatedJavaVMs(JavaVM** vms, jsize size, jsize* count)
{
    record("JNI_GetCreatedJavaVMs %ld", static_cast<long>(size));
    *count = vmCreated ? 1 : 0;
    if (vmCreated && size > 0)
        vms[0] = &theVm;
    return JNI_OK;
}

jint FAKE_CALL JNI_CreateJavaVM(JavaVM** vm, void** env, void* argument)
{
    const JavaVMInitArgs* init = static_cast<const JavaVMInitArgs*>(argument);
    record("JNI_CreateJavaVM version 0x%08lx, %ld options, ignoreUnrecognized %d, dependency %d",
        static_cast<unsigned long>(init->version), static_cast<long>(init->nOptions),
        init->ignoreUnrecognized, fakeJvmDependencyMark());
    bool refuse = false;
    for (jint i = 0; i < init->nOptions; ++i) {
        record("option %ld: %s", static_cast<long>(i), init->options[i].optionString);
        refuse |= strcmp(init->options[i].optionString, "-Dfake.refuse") == 0;
    }
    if (init->nOptions > 0 && strcmp(init->options[0].optionString, "vfprintf") == 0)
        print(reinterpret_cast<PrintHook>(init->options[0].extraInfo),
            "fake JVM started with %d options, heap %.1f MB\n", static_cast<int>(init->nOptions),
            64.5);
    if (refuse || vmCreated)
        return refuse ? JNI_ERR : JNI_EEXIST;
    makeTables();
    vmCreated = true;
    *vm = &theVm;
    *env = attachThread();
    return JNI_OK;
}
}
