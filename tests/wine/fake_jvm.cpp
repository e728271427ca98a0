// A test double of a JVM for the Windows tests: the two invocation entry
// points and just the JNI functions that korvane calls, for one test class.
// Every call is recorded (unless the option -Dfake.quiet is given), a line
// each, in fakejvm.txt of the current folder, which terminal_host reads. Any
// other JNI function ends the process. The library's class loader of the
// expert class path is modelled as far as its files go: it holds each jar
// it opens as Java's zip reader does on Windows, without sharing it for
// deletion, until its close(). The options -Dfake.refuse and
// -Dfake.block make JNI_CreateJavaVM fail or never return; a processTick
// with a negative bid never returns either. -Xmx99999g makes the start fail
// as HotSpot's does, through the "abort" hook, and -Dfake.exitOnInit makes
// init() end the process as System.exit does, through the library's
// shutdown hook and the "exit" hook. -Dfake.bypassHook writes words during
// the start as HotSpot writes some: one beginning with a line feed, and
// others on the process's standard handles.
//
// The functions are written with __stdcall itself rather than JNICALL, so
// that a wrong calling convention in the project's jni_md.h fails to compile
// here instead of agreeing with itself.
#define _JNI_IMPLEMENTATION_ // jni.h then declares the entry points dllexport
#include <jni.h>

#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <string>
#include <utility>
#include <vector>
#include <windows.h>

#include "handler_chain.h"

#define FAKE_CALL __stdcall

static_assert(sizeof(jint) == 4 && sizeof(jlong) == 8 && sizeof(jdouble) == 8, "JNI sizes");
static_assert(static_cast<jbyte>(-1) < 0, "jbyte is signed");

extern "C" __declspec(dllimport) int fakeJvmDependencyMark();

// A record is made on the stack and written with the system's calls under a
// mutex object: a thread that the host kills anywhere in here holds no lock
// of the C runtime and no heap lock, and the next record takes the abandoned
// mutex over.
static HANDLE recordLock = CreateMutexW(nullptr, FALSE, nullptr);
// Set by the option -Dfake.quiet: the calls aren't recorded.
static bool quiet;

static void record(const char* format, ...) __attribute__((format(printf, 1, 2)));
static void record(const char* format, ...)
{
    char line[1024];
    va_list args;
    va_start(args, format);
    int length = vsnprintf(line, sizeof line - 1, format, args);
    va_end(args);
    if (length < 0)
        return;
    if (length > static_cast<int>(sizeof line) - 2)
        length = sizeof line - 2;
    line[length++] = '\n';
    WaitForSingleObject(recordLock, INFINITE);
    HANDLE file = CreateFileW(L"fakejvm.txt", FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
        nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        DWORD written;
        WriteFile(file, line, static_cast<DWORD>(length), &written, nullptr);
        CloseHandle(file);
    }
    ReleaseMutex(recordLock);
}

// Where a call that the host wants to kill a thread in waits for ever, after
// it has told the host so through the event "korvane-fake-jvm-blocked-<pid>"
// (which the host made).
static void blockForEver()
{
    wchar_t name[64];
    swprintf(name, 64, L"korvane-fake-jvm-blocked-%lu", GetCurrentProcessId());
    HANDLE blocked = OpenEventW(EVENT_MODIFY_STATE, FALSE, name);
    if (blocked != nullptr)
        SetEvent(blocked);
    HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    WaitForSingleObject(never, INFINITE);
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
    std::vector<Object*> elements = {}; // an array's strings, owned
    std::vector<HANDLE> heldFiles = {}; // the jars that a class loader holds open
};

static Object strategyClass { nullptr, "korvane/test/Strategy" };
static Object stringClass { nullptr, "java/lang/String" };
static Object errorClass { nullptr, "java/lang/NoClassDefFoundError" };
static Object arrayClass { nullptr, "[Ljava/lang/String;" };
// The class loader of the expert class path, as the library defines it.
static Object loaderClass { nullptr, "korvane/internal/ExpertClassLoader" };
static Object systemClass { nullptr, "java/lang/System" };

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
    { &loaderClass, "expertClass", "(Ljava/lang/String;)Ljava/lang/Class;" },
    { &loaderClass, "close", "()V" },
    { &loaderClass, "holders", "()Ljava/lang/String;" },
};
static const Method openLoaderMethod { &loaderClass, "open",
    "([Ljava/lang/String;I)Lkorvane/internal/ExpertClassLoader;" };
// No manifest names a class path here; nothing is collected.
static const Method manifestMethod { &loaderClass, "manifestClassPath",
    "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;" };
static const Method collectMethod { &loaderClass, "collect", "()V" };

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
    bool detached = false; // kept after the detach, to see it used again
};

static JNINativeInterface_ nativeTable;
static JNIInvokeInterface_ invokeTable;
static JavaVM theVm { &invokeTable };
static bool vmCreated;
// Set by the option -Dfake.exitOnInit.
static bool exitOnInit;
static void exitAsJavaDoes(JNIEnv* env);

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
    if (own->detached)
        record("JNIEnv of thread %04lu used after its detach", own->thread);
    else if (own != attachedEnv())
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
    if (stringClass.name == name)
        return reinterpret_cast<jclass>(&stringClass);
    if (systemClass.name == name)
        return reinterpret_cast<jclass>(&systemClass);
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

// Reads the arguments as a JVM does: by the method's signature, from a
// va_list each as its C type after the default promotions, or from a jvalue
// array (the Call...MethodA calls) as they are.
static void readArguments(const Method* method, va_list* args, const jvalue* array, jvalue* values,
    char* text, size_t size)
{
    size_t used = 0;
    text[0] = '\0';
    auto add = [&](const char* format, auto value) {
        if (!quiet && used < size)
            used += snprintf(text + used, size - used, format, value);
    };
    int count = 0;
    for (const char* p = method->signature + 1; *p != ')'; ++p, ++count) {
        if (count == 4)
            fail("more arguments than the fake JVM takes");
        switch (*p) {
        case 'D':
            values[count].d = array != nullptr ? array[count].d : va_arg(*args, jdouble);
            add(" %.17g", values[count].d);
            break;
        case 'I':
            values[count].i = array != nullptr ? array[count].i : va_arg(*args, jint);
            add(" %ld", static_cast<long>(values[count].i));
            break;
        case 'Z': {
            jint given = array != nullptr ? array[count].z : va_arg(*args, jint);
            values[count].z = static_cast<jboolean>(given);
            add(" %s", given == 1 ? "true" : given == 0 ? "false" : "not-a-boolean");
            break;
        }
        case 'L':
            values[count].l = array != nullptr ? array[count].l : va_arg(*args, jobject);
            if (!quiet)
                add(" %s", quoted(reinterpret_cast<Object*>(values[count].l)).c_str());
            p = strchr(p, ';');
            break;
        case '[':
            values[count].l = array != nullptr ? array[count].l : va_arg(*args, jobject);
            add(" %s", "array");
            p = strchr(p, ';');
            break;
        default: fail("a signature the fake JVM can't read");
        }
    }
}

// Runs a method of the test class or of an exception, after a record of the
// call with its arguments.
static jvalue invoke(
    JNIEnv* env, jobject target, jmethodID id, va_list* args, const jvalue* array, char returnType)
{
    threadEnv(env);
    const Method* method = reinterpret_cast<const Method*>(id);
    Object* self = reinterpret_cast<Object*>(target);
    jvalue in[4] = {};
    char arguments[512];
    readArguments(method, args, array, in, arguments, sizeof arguments);
    if (!quiet)
        record("call %s%s%s", method->name, method->signature, arguments);
    if (strchr(method->signature, ')')[1] != returnType || self == nullptr
        || self->type != method->owner)
        fail("a method called with the wrong Call...Method or on the wrong object");

    jvalue out = {};
    std::string name = method->name;
    if (name == "processTick" && in[0].d < 0)
        blockForEver();
    if (name == "init" && exitOnInit)
        exitAsJavaDoes(env);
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
    else if (name == "setSymbol") {
        // The argument is a local reference, gone after the call.
        const Object* value = reinterpret_cast<Object*>(in[0].l);
        delete self->symbol;
        self->symbol = value != nullptr ? newString(value->text) : nullptr;
    } else if (name == "getSymbol")
        out.l = self->symbol != nullptr ? reinterpret_cast<jobject>(newString(self->symbol->text))
                                        : nullptr;
    else if (name == "setActive")
        self->active = in[0].z != JNI_FALSE;
    else if (name == "isActive")
        out.z = self->active;
    else if (name == "toString")
        out.l = reinterpret_cast<jobject>(newString(self->text));
    else if (name == "expertClass") {
        const Object* className = reinterpret_cast<Object*>(in[0].l);
        if (className->text == widen(strategyClass.name))
            out.l = reinterpret_cast<jobject>(&strategyClass);
        else
            throwError(env, "java.lang.ClassNotFoundException");
    } else if (name == "holders")
        out.l = reinterpret_cast<jobject>(newString(u""));
    else if (name == "close") {
        for (HANDLE file : self->heldFiles)
            CloseHandle(file);
        self->heldFiles.clear();
    }
    return out;
}

static jvalue invokeV(JNIEnv* env, jobject target, jmethodID id, va_list args, char returnType)
{
    va_list copy;
    va_copy(copy, args);
    jvalue out = invoke(env, target, id, &copy, nullptr, returnType);
    va_end(copy);
    return out;
}

static jobject FAKE_CALL newObjectV(JNIEnv* env, jclass type, jmethodID constructor, va_list args)
{
    Object* object = new Object { reinterpret_cast<Object*>(type) };
    invokeV(env, reinterpret_cast<jobject>(object), constructor, args, 'V');
    return reinterpret_cast<jobject>(object);
}

// Call<Type>MethodV and Call<Type>MethodA for each result type the library
// asks for: the member of the jvalue that holds it, and its signature letter.
template <typename Result, Result jvalue::*member, char returnType>
static Result FAKE_CALL callMethodV(JNIEnv* env, jobject object, jmethodID method, va_list args)
{
    return invokeV(env, object, method, args, returnType).*member;
}

template <typename Result, Result jvalue::*member, char returnType>
static Result FAKE_CALL callMethodA(
    JNIEnv* env, jobject object, jmethodID method, const jvalue* args)
{
    return invoke(env, object, method, nullptr, args, returnType).*member;
}

static void FAKE_CALL callVoidMethodV(JNIEnv* env, jobject object, jmethodID method, va_list args)
{
    invokeV(env, object, method, args, 'V');
}

static void FAKE_CALL callVoidMethodA(
    JNIEnv* env, jobject object, jmethodID method, const jvalue* args)
{
    invoke(env, object, method, nullptr, args, 'V');
}

static jobject FAKE_CALL newGlobalRef(JNIEnv* env, jobject object)
{
    threadEnv(env);
    record("NewGlobalRef");
    return object;
}

// A weak reference is the object itself, never collected.
static jweak FAKE_CALL newWeakGlobalRef(JNIEnv* env, jobject object)
{
    threadEnv(env);
    record("NewWeakGlobalRef");
    return object;
}

static void FAKE_CALL deleteWeakGlobalRef(JNIEnv* env, jweak)
{
    threadEnv(env);
    record("DeleteWeakGlobalRef");
}

static jobject FAKE_CALL newLocalRef(JNIEnv* env, jobject object)
{
    threadEnv(env);
    return object;
}

static jboolean FAKE_CALL isSameObject(JNIEnv* env, jobject one, jobject other)
{
    threadEnv(env);
    return one == other;
}

static void FAKE_CALL deleteGlobalRef(JNIEnv* env, jobject)
{
    threadEnv(env);
    record("DeleteGlobalRef");
}

// Strings and arrays live as long as their local reference, so that one that
// the library forgets to delete shows as growing memory.
static void FAKE_CALL deleteLocalRef(JNIEnv* env, jobject object)
{
    threadEnv(env);
    Object* local = reinterpret_cast<Object*>(object);
    if (local != nullptr && local->type == &arrayClass)
        for (Object* element : local->elements)
            delete element;
    if (local != nullptr && (local->type == &stringClass || local->type == &arrayClass))
        delete local;
}

static jobjectArray FAKE_CALL newObjectArray(JNIEnv* env, jsize length, jclass type, jobject)
{
    threadEnv(env);
    if (type != reinterpret_cast<jclass>(&stringClass) || length < 0)
        fail("NewObjectArray of anything but strings");
    Object* array = new Object { &arrayClass };
    array->elements.resize(length);
    return reinterpret_cast<jobjectArray>(array);
}

static void FAKE_CALL setObjectArrayElement(
    JNIEnv* env, jobjectArray array, jsize index, jobject value)
{
    threadEnv(env);
    Object* self = reinterpret_cast<Object*>(array);
    const Object* string = reinterpret_cast<Object*>(value);
    if (self->type != &arrayClass || index < 0 || index >= static_cast<jsize>(self->elements.size())
        || string == nullptr || string->type != &stringClass)
        fail("SetObjectArrayElement out of bounds or of no string");
    delete self->elements[index];
    self->elements[index] = newString(string->text);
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

// The class that the library defines for Java's standard streams.
static Object definedClass { nullptr };
static const Method installMethod { &definedClass, "install", "()V" };
static const Method getPropertyMethod { &systemClass, "getProperty",
    "(Ljava/lang/String;)Ljava/lang/String;" };
static Object byteArrayClass { nullptr, "[B" };
// LogStream.writeRecord, as the library registered it: called as a JVM calls
// a native method, with the JNI calling convention.
typedef void(FAKE_CALL* WriteRecord)(JNIEnv*, jclass, jboolean, jbyteArray, jint);
static void* writeRecordNative;
// The library's shutdown hook, ShutdownWatch, and its native method, which
// System.exit runs before the exit hook.
static Object watchClass { nullptr, "korvane/internal/ShutdownWatch" };
static const Method watchInstallMethod { &watchClass, "install", "()V" };
typedef void(FAKE_CALL* ShuttingDown)(JNIEnv*, jclass, jint, jstring);
static void* shuttingDownNative;

static void FAKE_CALL getByteArrayRegion(
    JNIEnv* env, jbyteArray array, jsize start, jsize length, jbyte* out)
{
    threadEnv(env);
    const std::u16string& bytes = reinterpret_cast<Object*>(array)->text;
    for (jsize i = 0; i < length; ++i)
        out[i] = static_cast<jbyte>(bytes[start + i]);
}

static jclass FAKE_CALL defineClass(
    JNIEnv* env, const char* name, jobject, const jbyte* bytes, jsize size)
{
    threadEnv(env);
    const unsigned char* file = reinterpret_cast<const unsigned char*>(bytes);
    bool isClassFile
        = size >= 8 && file[0] == 0xCA && file[1] == 0xFE && file[2] == 0xBA && file[3] == 0xBE;
    record(
        "DefineClass %s, class file version %d", name, isClassFile ? file[6] << 8 | file[7] : -1);
    if (loaderClass.name == name)
        return reinterpret_cast<jclass>(&loaderClass);
    if (watchClass.name == name)
        return reinterpret_cast<jclass>(&watchClass);
    definedClass.name = name;
    return reinterpret_cast<jclass>(&definedClass);
}

static jint FAKE_CALL registerNatives(
    JNIEnv* env, jclass, const JNINativeMethod* natives, jint count)
{
    threadEnv(env);
    for (jint i = 0; i < count; ++i) {
        record("RegisterNatives %s %s", natives[i].name, natives[i].signature);
        if (strcmp(natives[i].name, "writeRecord") == 0)
            writeRecordNative = natives[i].fnPtr;
        if (strcmp(natives[i].name, "shuttingDown") == 0)
            shuttingDownNative = natives[i].fnPtr;
    }
    return JNI_OK;
}

static jmethodID FAKE_CALL getStaticMethodId(
    JNIEnv* env, jclass type, const char* name, const char* signature)
{
    threadEnv(env);
    if (type == reinterpret_cast<jclass>(&definedClass) && strcmp(name, installMethod.name) == 0
        && strcmp(signature, installMethod.signature) == 0)
        return reinterpret_cast<jmethodID>(const_cast<Method*>(&installMethod));
    if (type == reinterpret_cast<jclass>(&watchClass) && strcmp(name, watchInstallMethod.name) == 0
        && strcmp(signature, watchInstallMethod.signature) == 0)
        return reinterpret_cast<jmethodID>(const_cast<Method*>(&watchInstallMethod));
    for (const Method* method : { &openLoaderMethod, &manifestMethod, &collectMethod })
        if (type == reinterpret_cast<jclass>(&loaderClass) && strcmp(name, method->name) == 0
            && strcmp(signature, method->signature) == 0)
            return reinterpret_cast<jmethodID>(const_cast<Method*>(method));
    if (type == reinterpret_cast<jclass>(&systemClass) && strcmp(name, getPropertyMethod.name) == 0
        && strcmp(signature, getPropertyMethod.signature) == 0)
        return reinterpret_cast<jmethodID>(const_cast<Method*>(&getPropertyMethod));
    throwError(env, std::string("java.lang.NoSuchMethodError: ") + name);
    return nullptr;
}

static void FAKE_CALL callStaticVoidMethodV(JNIEnv* env, jclass type, jmethodID id, va_list)
{
    threadEnv(env);
    const Method* method = reinterpret_cast<const Method*>(id);
    record("call static %s%s", method->name, method->signature);
    if (method == &watchInstallMethod)
        return;
    // What LogStream's install() brings about: a line printed on System.out.
    if (writeRecordNative == nullptr)
        fail("install() called before writeRecord was registered");
    Object line { &byteArrayClass };
    line.text = u"printed by Java";
    reinterpret_cast<WriteRecord>(writeRecordNative)(env, type, JNI_FALSE,
        reinterpret_cast<jbyteArray>(&line), static_cast<jint>(line.text.size()));
}

// ExpertClassLoader.open(String[] paths, int generation): a record of each
// path and what the system finds there. A jar is held open as Java's zip
// reader holds it on Windows: readable by others, but neither writable nor
// deletable until the loader's close().
static jobject openExpertClassLoader(va_list args)
{
    const Object* paths = va_arg(args, const Object*);
    jint generation = va_arg(args, jint);
    Object* loader = new Object { &loaderClass };
    for (const Object* path : paths->elements) {
        std::wstring widePath(path->text.begin(), path->text.end());
        DWORD attributes = GetFileAttributesW(widePath.c_str());
        const char* found = "nothing";
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            found = "a folder";
        else if (attributes != INVALID_FILE_ATTRIBUTES) {
            HANDLE jar = CreateFileW(widePath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            found = jar != INVALID_HANDLE_VALUE ? "a jar, held open" : "a file it can't open";
            if (jar != INVALID_HANDLE_VALUE)
                loader->heldFiles.push_back(jar);
        }
        record("ExpertClassLoader %ld: %s, %s", static_cast<long>(generation), quoted(path).c_str(),
            found);
    }
    return reinterpret_cast<jobject>(loader);
}

// --- The invocation interface ---

// System.getProperty, for the properties that name a 32-bit JVM of Java 8,
// and ExpertClassLoader.open.
static jobject FAKE_CALL callStaticObjectMethodV(
    JNIEnv* env, jclass type, jmethodID id, va_list args)
{
    threadEnv(env);
    const Method* method = reinterpret_cast<const Method*>(id);
    if (method == &openLoaderMethod && type == reinterpret_cast<jclass>(&loaderClass))
        return openExpertClassLoader(args);
    if (method == &manifestMethod && type == reinterpret_cast<jclass>(&loaderClass))
        return reinterpret_cast<jobject>(newString(u""));
    if (method != &getPropertyMethod || type != reinterpret_cast<jclass>(&systemClass))
        fail("CallStaticObjectMethod of another method");
    const Object* key = va_arg(args, const Object*);
    std::string name(key->text.begin(), key->text.end());
    if (!quiet)
        record("call static getProperty \"%s\"", name.c_str());
    const char* value = name == "java.version" ? "1.8.0_401"
        : name == "java.vm.name"               ? "Fake Client VM"
        : name == "sun.arch.data.model"        ? "32"
                                               : nullptr;
    return value != nullptr ? reinterpret_cast<jobject>(newString(widen(value))) : nullptr;
}

static jint FAKE_CALL getEnv(JavaVM*, void** env, jint version)
{
    ThreadEnv* own = attachedEnv();
    if (!quiet)
        record("GetEnv %04lu 0x%08lx -> %s", GetCurrentThreadId(),
            static_cast<unsigned long>(version), own != nullptr ? "attached" : "detached");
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
    if (attachedEnv() != nullptr)
        attachedEnv()->detached = true;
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
    nativeTable.CallIntMethodV = callMethodV<jint, &jvalue::i, 'I'>;
    nativeTable.CallDoubleMethodV = callMethodV<jdouble, &jvalue::d, 'D'>;
    nativeTable.CallBooleanMethodV = callMethodV<jboolean, &jvalue::z, 'Z'>;
    nativeTable.CallObjectMethodV = callMethodV<jobject, &jvalue::l, 'L'>;
    nativeTable.CallVoidMethodA = callVoidMethodA;
    nativeTable.CallIntMethodA = callMethodA<jint, &jvalue::i, 'I'>;
    nativeTable.CallDoubleMethodA = callMethodA<jdouble, &jvalue::d, 'D'>;
    nativeTable.CallBooleanMethodA = callMethodA<jboolean, &jvalue::z, 'Z'>;
    nativeTable.CallObjectMethodA = callMethodA<jobject, &jvalue::l, 'L'>;
    nativeTable.NewGlobalRef = newGlobalRef;
    nativeTable.DeleteGlobalRef = deleteGlobalRef;
    nativeTable.NewWeakGlobalRef = newWeakGlobalRef;
    nativeTable.DeleteWeakGlobalRef = deleteWeakGlobalRef;
    nativeTable.NewLocalRef = newLocalRef;
    nativeTable.IsSameObject = isSameObject;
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
    nativeTable.DefineClass = defineClass;
    nativeTable.RegisterNatives = registerNatives;
    nativeTable.GetStaticMethodID = getStaticMethodId;
    nativeTable.CallStaticVoidMethodV = callStaticVoidMethodV;
    nativeTable.CallStaticObjectMethodV = callStaticObjectMethodV;
    nativeTable.GetByteArrayRegion = getByteArrayRegion;
    nativeTable.NewObjectArray = newObjectArray;
    nativeTable.SetObjectArrayElement = setObjectArrayElement;
}

// The JVM's own output goes through the "vfprintf" hook with the JVM's
// calling convention, as HotSpot's does.
typedef jint(FAKE_CALL* PrintHook)(FILE* stream, const char* format, va_list args);

// HotSpot takes anything but vfprintf's count of characters as a failed
// write (its unified logging then says "Could not write log" and drops lines).
static void print(PrintHook hook, const char* format, ...)
{
    va_list args, again;
    va_start(args, format);
    va_copy(again, args);
    int count = vsnprintf(nullptr, 0, format, again);
    va_end(again);
    jint written = hook(stderr, format, args);
    va_end(args);
    if (written != count)
        fail("the output hook gave another result than vfprintf's count of characters");
}

// The invocation API's hooks, as the options gave them.
typedef void(FAKE_CALL* AbortHook)();
typedef void(FAKE_CALL* ExitHook)(jint code);
static AbortHook abortHook;
static ExitHook exitHook;
static bool startBegun; // by a start that aborted

// Reached only by an exception that finds the registration of a frame that is
// gone still in the thread's chain.
static EXCEPTION_DISPOSITION __cdecl goneFrameHandler(EXCEPTION_RECORD*, void*, CONTEXT*, void*)
{
    fail("an exception reached the handler of a JNI_CreateJavaVM frame that is gone");
    return ExceptionContinueSearch;
}

// A start that fails as HotSpot's does when it can't reserve its heap: its
// words through the output hook, then the abort hook, called from a frame
// that has registered a handler as jvm.dll's JNI_CreateJavaVM does; the
// process ends if the hook returns.
__attribute__((noinline)) static void abortStart(PrintHook printHook)
{
    HandlerRegistration registration { handlerChain(), goneFrameHandler };
    setHandlerChain(&registration);
    if (printHook != nullptr) {
        print(printHook, "Error occurred during initialization of VM\n");
        print(printHook, "Could not reserve enough space for 104856551424KB object heap");
        print(printHook, "\n");
    }
    record("calling the abort hook");
    if (abortHook != nullptr)
        abortHook();
    record("the abort hook returned: the process ends");
    setHandlerChain(registration.next);
    ExitProcess(1);
}

// -Dfake.bypassHook: words as HotSpot writes some of them, one beginning
// with a line feed through the hook, and others on the process's standard
// handles, as its Windows build writes them.
static void writeBesideTheHook(PrintHook printHook)
{
    if (printHook != nullptr)
        print(printHook, "\nfake JVM words after a line feed\n");
    DWORD written;
    WriteFile(
        GetStdHandle(STD_OUTPUT_HANDLE), "fake JVM on standard output\r\n", 29, &written, nullptr);
    WriteFile(
        GetStdHandle(STD_ERROR_HANDLE), "fake JVM on standard error\n", 27, &written, nullptr);
}

// init() of a JVM started with -Dfake.exitOnInit: System.exit(3), which
// runs the shutdown hooks first.
static void exitAsJavaDoes(JNIEnv* env)
{
    if (shuttingDownNative != nullptr) {
        record("running the shutdown hooks");
        reinterpret_cast<ShuttingDown>(shuttingDownNative)(env,
            reinterpret_cast<jclass>(&watchClass), 1,
            reinterpret_cast<jstring>(newString(u"Java called System.exit on thread \"main\" at "
                                                u"korvane.test.Strategy.init(Strategy.java:9); the "
                                                u"JVM runs its shutdown hooks, then the terminal "
                                                u"ends")));
    }
    record("calling the exit hook");
    if (exitHook != nullptr)
        exitHook(3);
    ExitProcess(3);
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
    bool refuse = false, block = false, abort = false, bypassHook = false;
    for (jint i = 0; i < init->nOptions; ++i) {
        const char* option = init->options[i].optionString;
        record("option %ld: %s", static_cast<long>(i), option);
        refuse |= strcmp(option, "-Dfake.refuse") == 0;
        block |= strcmp(option, "-Dfake.block") == 0;
        quiet |= strcmp(option, "-Dfake.quiet") == 0;
        abort |= strcmp(option, "-Xmx99999g") == 0;
        exitOnInit |= strcmp(option, "-Dfake.exitOnInit") == 0;
        bypassHook |= strcmp(option, "-Dfake.bypassHook") == 0;
        if (strcmp(option, "abort") == 0)
            abortHook = reinterpret_cast<AbortHook>(init->options[i].extraInfo);
        if (strcmp(option, "exit") == 0)
            exitHook = reinterpret_cast<ExitHook>(init->options[i].extraInfo);
    }
    PrintHook printHook = nullptr;
    if (init->nOptions > 0 && strcmp(init->options[0].optionString, "vfprintf") == 0)
        printHook = reinterpret_cast<PrintHook>(init->options[0].extraInfo);
    if (printHook != nullptr)
        print(printHook, "fake JVM started with %d options, heap %.1f MB\n",
            static_cast<int>(init->nOptions), 64.5);
    if (bypassHook)
        writeBesideTheHook(printHook);
    if (abort && !startBegun) {
        // As HotSpot's: no JVM is found after it, and a later start is refused.
        startBegun = true;
        abortStart(printHook);
    }
    if (refuse || vmCreated || startBegun)
        return refuse ? JNI_ERR : JNI_EEXIST;
    makeTables();
    vmCreated = true;
    // A JVM that exists, but whose creator never comes back.
    if (block)
        blockForEver();
    *vm = &theVm;
    *env = attachThread();
    return JNI_OK;
}
}
