// What each export costs against the JNI sequence it stands for, written by
// hand on the same JVM (without -Xcheck:jni), measured in pairs: a batch of
// the export, a batch of its hand-written sequence, in turn, many times over;
// the ratio printed is the median of the rounds' ratios, so that a machine
// busy with other work moves both sides alike. Two processes, one after the
// other, each with a JVM of its own: the first as a terminal runs without
// "cacheMethods", the second with "cacheMethods=1", measured against
// hand-written calls that keep their method ids too. Each also measures ten
// slots on ten threads against one.
//
//   korvane_benchmark            the full run, about a minute
//   korvane_benchmark --brief    a few rounds, with -Xcheck:jni; fails on
//                                any JNI warning (the test command runs it)
#include "korvane.h"
#include "measuring.h"

#include <benchmark/benchmark.h>

#include <jni.h>

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The exports, resolved by name from the public header's list, as every
// host resolves them.
struct Exports {
#define KORVANE_EXPORT_POINTER(result, name, parameters) result(KORVANE_STDCALL* name) parameters;
    KORVANE_EXPORTS(KORVANE_EXPORT_POINTER)
#undef KORVANE_EXPORT_POINTER
};

Exports k;
bool brief = false;
bool cached = false;
const char* only = nullptr; // --only=NAME: that pair alone, repeated
fs::path folder;

// The library's object, and one of the same class for the hand-written calls.
int slot = -1;
JavaVM* javaVm;
JNIEnv* env;
jobject plain;
jclass plainClass;
// The hand-written calls that keep their ids.
jmethodID processTickId, addNewBarId, initId, deinitId, getCountId, setCountId, getValueId,
    setValueId, getTextId, setTextId, isFlagId, setFlagId;

template <typename Function> void resolve(void* library, Function& function, const char* name)
{
    function = reinterpret_cast<Function>(dlsym(library, name));
    if (function == nullptr) {
        fprintf(stderr, "no export %s\n", name);
        exit(1);
    }
}

void startTerminal()
{
    char pattern[] = "/tmp/korvane-bench-XXXXXX";
    folder = mkdtemp(pattern);
    fs::create_directories(folder / "experts" / "files");
    fs::create_directories(folder / "experts" / "libraries");
    std::ofstream(folder / "experts" / "libraries" / "korvane.properties")
        << "jvmDll=" JVM_LIBRARY "\njvmOptions=" << (brief ? 2 : 1)
        << "\njvmOption.1=-Djava.class.path=" FIXTURES_JAR "\n"
        << (brief ? "jvmOption.2=-Xcheck:jni\n" : "") << (cached ? "cacheMethods=1\n" : "");
    fs::current_path(folder);
    void* library = dlopen(KORVANE_LIBRARY, RTLD_NOW);
    if (library == nullptr) {
        fprintf(stderr, "%s\n", dlerror());
        exit(1);
    }
#define KORVANE_RESOLVE(result, name, parameters) resolve(library, k.name, #name);
    KORVANE_EXPORTS(KORVANE_RESOLVE)
#undef KORVANE_RESOLVE
    void* jvm = dlopen(JVM_LIBRARY, RTLD_NOW);
    if (jvm == nullptr) {
        fprintf(stderr, "%s\n", dlerror());
        exit(1);
    }
    jint(JNICALL * createdVms)(JavaVM**, jsize, jsize*) = nullptr;
    resolve(jvm, createdVms, "JNI_GetCreatedJavaVMs");
    slot = k.newInstance("fixtures/Minimal");
    if (slot < 0) {
        fprintf(stderr, "no JVM: see %s/experts/files/korvane.log\n", folder.c_str());
        exit(1);
    }
    JavaVM*& vm = javaVm;
    jsize count = 0;
    if (createdVms(&vm, 1, &count) != JNI_OK || count != 1
        || vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_8) != JNI_OK) {
        fprintf(stderr, "no environment of the library's JVM\n");
        exit(1);
    }
    jclass found = env->FindClass("fixtures/Minimal");
    plainClass = static_cast<jclass>(env->NewGlobalRef(found));
    jobject object = env->NewObject(plainClass, env->GetMethodID(plainClass, "<init>", "()V"));
    plain = env->NewGlobalRef(object);
    env->DeleteLocalRef(object);
    env->DeleteLocalRef(found);
    processTickId = env->GetMethodID(plainClass, "processTick", "(DD)I");
    addNewBarId = env->GetMethodID(plainClass, "addNewBar", "(DDDD)V");
    initId = env->GetMethodID(plainClass, "init", "()V");
    deinitId = env->GetMethodID(plainClass, "deinit", "()V");
    getCountId = env->GetMethodID(plainClass, "getCount", "()I");
    setCountId = env->GetMethodID(plainClass, "setCount", "(I)V");
    getValueId = env->GetMethodID(plainClass, "getValue", "()D");
    setValueId = env->GetMethodID(plainClass, "setValue", "(D)V");
    getTextId = env->GetMethodID(plainClass, "getText", "()Ljava/lang/String;");
    setTextId = env->GetMethodID(plainClass, "setText", "(Ljava/lang/String;)V");
    isFlagId = env->GetMethodID(plainClass, "isFlag", "()Z");
    setFlagId = env->GetMethodID(plainClass, "setFlag", "(Z)V");
}

// --- The hand-written sequences ---

// The accessor's name as the sequence makes it: prefix and property name
// into a buffer of 256 bytes.
inline const char* composed(char* buffer, const char* prefix, const char* name)
{
    size_t prefixLength = strlen(prefix), nameLength = strlen(name);
    if (prefixLength + nameLength > 255)
        return nullptr;
    memcpy(buffer, prefix, prefixLength);
    memcpy(buffer + prefixLength, name, nameLength + 1);
    return buffer;
}

// The same from a UTF-16 name, as a W export has it: ASCII as it is, the
// rest in modified UTF-8.
inline const char* composedW(char* buffer, const char* prefix, const char16_t* name)
{
    size_t length = strlen(prefix);
    memcpy(buffer, prefix, length);
    char* out = buffer + length;
    for (; *name != 0; ++name) {
        char16_t unit = *name;
        if (unit != 0 && unit < 0x80) {
            *out++ = static_cast<char>(unit);
        } else if (unit < 0x800) {
            *out++ = static_cast<char>(0xc0 | (unit >> 6));
            *out++ = static_cast<char>(0x80 | (unit & 0x3f));
        } else {
            *out++ = static_cast<char>(0xe0 | (unit >> 12));
            *out++ = static_cast<char>(0x80 | ((unit >> 6) & 0x3f));
            *out++ = static_cast<char>(0x80 | (unit & 0x3f));
        }
    }
    *out = '\0';
    return buffer;
}

// The method on the object's run-time class, looked up afresh; a null id
// leaves NoSuchMethodError to clear.
inline jmethodID lookedUp(const char* name, const char* signature)
{
    jclass objectClass = env->GetObjectClass(plain);
    jmethodID method = env->GetMethodID(objectClass, name, signature);
    if (method == nullptr)
        env->ExceptionClear();
    env->DeleteLocalRef(objectClass);
    return method;
}

// The id the hand-written call uses: looked up on every call, or kept.
#define METHOD(kept, name, signature) (cached ? kept : lookedUp(name, signature))

inline size_t length16(const char16_t* text)
{
    size_t length = 0;
    while (text[length] != 0)
        ++length;
    return length;
}

// A text returned to the host: a heap copy, as the sequence makes it (freed
// here at once, so that the benchmark's memory stays flat).
inline void returnText(jstring text)
{
    const char* bytes = env->GetStringUTFChars(text, nullptr);
    if (bytes != nullptr) {
        size_t length = strlen(bytes);
        char* copy = static_cast<char*>(malloc(length + 1));
        memcpy(copy, bytes, length + 1);
        env->ReleaseStringUTFChars(text, bytes);
        benchmark::DoNotOptimize(copy);
        free(copy);
    }
}

inline void returnTextW(jstring text)
{
    jsize length = env->GetStringLength(text);
    jchar* units = static_cast<jchar*>(malloc((length + 1) * sizeof(jchar)));
    env->GetStringRegion(text, 0, length, units);
    units[length] = 0;
    benchmark::DoNotOptimize(units);
    free(units);
}

// --- The pairs ---

using Batch = void (*)(long count);

struct Pair {
    const char* name;
    Batch library;
    Batch handWritten;
    const char* why; // where the export can't come close, why not
    bool byName; // an accessor, init or deinit: its method is named by the caller
};

// With the cache the hand-written call holds its id in a variable, while the
// export, told a name, finds the id in the slot's table on every call.
const char* const byNameWhy = "the id found by its name on each call";

#define LOOP(body)                                                                                 \
    [](long count) {                                                                               \
        for (long i = 0; i < count; ++i) {                                                         \
            body;                                                                                  \
        }                                                                                          \
    }

const Pair pairs[] = {
    { "processTick", LOOP(benchmark::DoNotOptimize(k.processTick(slot, 1.1, 1.1002))),
        LOOP(jmethodID m = METHOD(processTickId, "processTick", "(DD)I");
             benchmark::DoNotOptimize(env->CallIntMethod(plain, m, 1.1, 1.1002));
             env->ExceptionCheck()),
        nullptr, false },
    { "addNewBar", LOOP(k.addNewBar(slot, 1.1, 1.2, 1.0, 1.15)),
        LOOP(jmethodID m = METHOD(addNewBarId, "addNewBar", "(DDDD)V");
             env->CallVoidMethod(plain, m, 1.1, 1.2, 1.0, 1.15); env->ExceptionCheck()),
        nullptr, false },
    { "initObject", LOOP(k.initObject(slot)),
        LOOP(char name[256]; jmethodID m = METHOD(initId, composed(name, "", "init"), "()V");
             env->CallVoidMethod(plain, m); env->ExceptionCheck()),
        nullptr, true },
    { "deinitObject", LOOP(k.deinitObject(slot)),
        LOOP(char name[256]; jmethodID m = METHOD(deinitId, composed(name, "", "deinit"), "()V");
             env->CallVoidMethod(plain, m); env->ExceptionCheck()),
        nullptr, true },
    { "setIntProperty", LOOP(k.setIntProperty(slot, "Count", 7)),
        LOOP(char name[256];
             jmethodID m = METHOD(setCountId, composed(name, "set", "Count"), "(I)V");
             env->CallVoidMethod(plain, m, 7); env->ExceptionCheck()),
        nullptr, true },
    { "getIntProperty", LOOP(benchmark::DoNotOptimize(k.getIntProperty(slot, "Count"))),
        LOOP(char name[256];
             jmethodID m = METHOD(getCountId, composed(name, "get", "Count"), "()I");
             benchmark::DoNotOptimize(env->CallIntMethod(plain, m)); env->ExceptionCheck()),
        nullptr, true },
    { "setDoubleProperty", LOOP(k.setDoubleProperty(slot, "Value", 0.25)),
        LOOP(char name[256];
             jmethodID m = METHOD(setValueId, composed(name, "set", "Value"), "(D)V");
             env->CallVoidMethod(plain, m, 0.25); env->ExceptionCheck()),
        nullptr, true },
    { "getDoubleProperty", LOOP(benchmark::DoNotOptimize(k.getDoubleProperty(slot, "Value"))),
        LOOP(char name[256];
             jmethodID m = METHOD(getValueId, composed(name, "get", "Value"), "()D");
             benchmark::DoNotOptimize(env->CallDoubleMethod(plain, m)); env->ExceptionCheck()),
        nullptr, true },
    { "setBoolProperty", LOOP(k.setBoolProperty(slot, "Flag", 1)),
        LOOP(char name[256]; jmethodID m = METHOD(setFlagId, composed(name, "set", "Flag"), "(Z)V");
             env->CallVoidMethod(plain, m, JNI_TRUE); env->ExceptionCheck()),
        nullptr, true },
    { "getBoolProperty", LOOP(benchmark::DoNotOptimize(k.getBoolProperty(slot, "Flag"))),
        LOOP(char name[256]; jmethodID m = METHOD(isFlagId, composed(name, "is", "Flag"), "()Z");
             benchmark::DoNotOptimize(env->CallBooleanMethod(plain, m)); env->ExceptionCheck()),
        nullptr, true },
    { "setStringProperty", LOOP(k.setStringProperty(slot, "Text", "EURUSD")),
        LOOP(char name[256]; jmethodID m
             = METHOD(setTextId, composed(name, "set", "Text"), "(Ljava/lang/String;)V");
             jstring text = env->NewStringUTF("EURUSD"); env->CallVoidMethod(plain, m, text);
             env->ExceptionCheck(); env->DeleteLocalRef(text)),
        nullptr, true },
    { "getStringProperty", LOOP(benchmark::DoNotOptimize(k.getStringProperty(slot, "Text"))),
        LOOP(char name[256];
             jmethodID m = METHOD(getTextId, composed(name, "get", "Text"), "()Ljava/lang/String;");
             jstring text = static_cast<jstring>(env->CallObjectMethod(plain, m));
             if (!env->ExceptionCheck() && text != nullptr) returnText(text);
             env->DeleteLocalRef(text)),
        nullptr, true },
    { "setIntPropertyW", LOOP(k.setIntPropertyW(slot, u"Count", 7)),
        LOOP(char name[3 * 256];
             jmethodID m = METHOD(setCountId, composedW(name, "set", u"Count"), "(I)V");
             env->CallVoidMethod(plain, m, 7); env->ExceptionCheck()),
        nullptr, true },
    { "getIntPropertyW", LOOP(benchmark::DoNotOptimize(k.getIntPropertyW(slot, u"Count"))),
        LOOP(char name[3 * 256];
             jmethodID m = METHOD(getCountId, composedW(name, "get", u"Count"), "()I");
             benchmark::DoNotOptimize(env->CallIntMethod(plain, m)); env->ExceptionCheck()),
        nullptr, true },
    { "setDoublePropertyW", LOOP(k.setDoublePropertyW(slot, u"Value", 0.25)),
        LOOP(char name[3 * 256];
             jmethodID m = METHOD(setValueId, composedW(name, "set", u"Value"), "(D)V");
             env->CallVoidMethod(plain, m, 0.25); env->ExceptionCheck()),
        nullptr, true },
    { "getDoublePropertyW", LOOP(benchmark::DoNotOptimize(k.getDoublePropertyW(slot, u"Value"))),
        LOOP(char name[3 * 256];
             jmethodID m = METHOD(getValueId, composedW(name, "get", u"Value"), "()D");
             benchmark::DoNotOptimize(env->CallDoubleMethod(plain, m)); env->ExceptionCheck()),
        nullptr, true },
    { "setBoolPropertyW", LOOP(k.setBoolPropertyW(slot, u"Flag", 1)),
        LOOP(char name[3 * 256];
             jmethodID m = METHOD(setFlagId, composedW(name, "set", u"Flag"), "(Z)V");
             env->CallVoidMethod(plain, m, JNI_TRUE); env->ExceptionCheck()),
        nullptr, true },
    { "getBoolPropertyW", LOOP(benchmark::DoNotOptimize(k.getBoolPropertyW(slot, u"Flag"))),
        LOOP(char name[3 * 256];
             jmethodID m = METHOD(isFlagId, composedW(name, "is", u"Flag"), "()Z");
             benchmark::DoNotOptimize(env->CallBooleanMethod(plain, m)); env->ExceptionCheck()),
        nullptr, true },
    { "setStringPropertyW", LOOP(k.setStringPropertyW(slot, u"Text", u"EURUSD")),
        LOOP(char name[3 * 256]; jmethodID m
             = METHOD(setTextId, composedW(name, "set", u"Text"), "(Ljava/lang/String;)V");
             const char16_t* value = u"EURUSD";
             jstring text = env->NewString(
                 reinterpret_cast<const jchar*>(value), static_cast<jsize>(length16(value)));
             env->CallVoidMethod(plain, m, text); env->ExceptionCheck(); env->DeleteLocalRef(text)),
        nullptr, true },
    { "getStringPropertyW", LOOP(benchmark::DoNotOptimize(k.getStringPropertyW(slot, u"Text"))),
        LOOP(char name[3 * 256]; jmethodID m
             = METHOD(getTextId, composedW(name, "get", u"Text"), "()Ljava/lang/String;");
             jstring text = static_cast<jstring>(env->CallObjectMethod(plain, m));
             if (!env->ExceptionCheck() && text != nullptr) returnTextW(text);
             env->DeleteLocalRef(text)),
        nullptr, true },
    // The object's life: the library logs it ("initialize(...) : N",
    // "deinitialize(N)"), two records written to the log file, which cost
    // more than the JNI calls.
    { "newInstance+destroy", LOOP(k.destroy(k.newInstance("fixtures/Minimal"))),
        LOOP(jclass found = env->FindClass("fixtures/Minimal");
             jobject object = env->NewObject(found, env->GetMethodID(found, "<init>", "()V"));
             env->ExceptionCheck(); jobject global = env->NewGlobalRef(object);
             env->DeleteLocalRef(object); env->DeleteLocalRef(found); env->DeleteGlobalRef(global)),
        "two records written to the log: each object's start and end", false },
};

double timed(Batch batch, long count)
{
    double start = secondsNow();
    batch(count);
    return secondsNow() - start;
}

struct Measured {
    double libraryNs, handWrittenNs, ratio;
};

// Batches of about `batchSeconds`, the two sides in turn, the side that goes
// first changing every round.
Measured measure(const Pair& pair, int rounds, double batchSeconds)
{
    long count = 16;
    pair.library(count);
    pair.handWritten(count);
    while (timed(pair.handWritten, count) < batchSeconds / 4)
        count *= 2;
    count = std::max(
        16L, static_cast<long>(count * 4 * batchSeconds / timed(pair.handWritten, count)));
    std::vector<double> library, handWritten, ratios;
    for (int round = 0; round < rounds; ++round) {
        double first, second;
        if (round % 2 == 0) {
            first = timed(pair.library, count);
            second = timed(pair.handWritten, count);
        } else {
            second = timed(pair.handWritten, count);
            first = timed(pair.library, count);
        }
        library.push_back(first * 1e9 / count);
        handWritten.push_back(second * 1e9 / count);
        ratios.push_back(first / second);
    }
    return { median(library), median(handWritten), median(ratios) };
}

// --- Ten slots on ten threads against one slot on one thread ---

// Each thread makes its own object, as a replay on a thread of its own does:
// made on one thread, the objects would lie side by side in memory, and
// their counters would share cache lines. The hand-written threads call
// processTick with a kept id on an object of their own, on an environment of
// their own: how far the JVM and the machine let calls scale at all.
struct OwnCalls {
    virtual ~OwnCalls() = default;
    virtual void call() = 0;
};

struct LibraryCalls : OwnCalls {
    int own = k.newInstance("fixtures/Minimal");
    LibraryCalls()
    {
        k.initObject(own);
    }
    ~LibraryCalls() override
    {
        k.destroy(own);
    }
    void call() override
    {
        benchmark::DoNotOptimize(k.processTick(own, 1.1, 1.1002));
    }
};

struct HandWrittenCalls : OwnCalls {
    JNIEnv* ownEnv = nullptr;
    jobject object = nullptr;
    HandWrittenCalls()
    {
        javaVm->AttachCurrentThread(reinterpret_cast<void**>(&ownEnv), nullptr);
        jobject local
            = ownEnv->NewObject(plainClass, ownEnv->GetMethodID(plainClass, "<init>", "()V"));
        object = ownEnv->NewGlobalRef(local);
        ownEnv->DeleteLocalRef(local);
    }
    ~HandWrittenCalls() override
    {
        ownEnv->DeleteGlobalRef(object);
        javaVm->DetachCurrentThread();
    }
    void call() override
    {
        benchmark::DoNotOptimize(ownEnv->CallIntMethod(object, processTickId, 1.1, 1.1002));
        if (ownEnv->ExceptionCheck())
            ownEnv->ExceptionClear();
    }
};

double ticksPerSecond(int threadCount, double seconds, bool handWritten)
{
    std::atomic<int> ready { 0 };
    std::atomic<bool> stop { false };
    std::vector<long> counts(threadCount * 16); // a cache line apart
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back([&, t] {
            std::unique_ptr<OwnCalls> calls;
            if (handWritten)
                calls = std::make_unique<HandWrittenCalls>();
            else
                calls = std::make_unique<LibraryCalls>();
            calls->call();
            ready.fetch_add(1);
            while (ready.load() < threadCount + 1)
                std::this_thread::yield();
            long made = 0;
            while (!stop.load(std::memory_order_relaxed)) {
                for (int i = 0; i < 256; ++i)
                    calls->call();
                made += 256;
            }
            counts[t * 16] = made;
        });
    while (ready.load() < threadCount)
        std::this_thread::yield();
    double start = secondsNow();
    ready.fetch_add(1);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop.store(true);
    double elapsed = secondsNow() - start;
    for (std::thread& thread : threads)
        thread.join();
    long total = 0;
    for (int t = 0; t < threadCount; ++t)
        total += counts[t * 16];
    return total / elapsed;
}

// The library's scaling and, in the same rounds, that of hand-written calls
// (with kept ids): the library can't scale further than the JVM on a machine
// that other work keeps busy, and the second figure says how far that is.
void measureScaling()
{
    int rounds = brief ? 1 : 5;
    double seconds = brief ? 0.05 : 0.5;
    std::vector<double> one, ten, ratios, handOne, handTen, handRatios;
    for (int round = 0; round < rounds; ++round) {
        double single = ticksPerSecond(1, seconds, false);
        double many = ticksPerSecond(10, seconds, false);
        double handSingle = ticksPerSecond(1, seconds, true);
        double handMany = ticksPerSecond(10, seconds, true);
        one.push_back(single);
        ten.push_back(many);
        ratios.push_back(many / single);
        handOne.push_back(handSingle);
        handTen.push_back(handMany);
        handRatios.push_back(handMany / handSingle);
    }
    double loads[1] = { 0 };
    getloadavg(loads, 1);
    printf("ten slots on ten threads %s: %.2f M processTick/s against %.2f M on one: %.2fx%s; "
           "hand-written calls with kept ids: %.2f M against %.2f M: %.2fx (median of %d rounds; "
           "%u processors, load %.1f)\n",
        cached ? "with cacheMethods=1" : "without the cache", median(ten) / 1e6, median(one) / 1e6,
        median(ratios), cached ? " (target: 6 at least)" : "", median(handTen) / 1e6,
        median(handOne) / 1e6, median(handRatios), rounds, std::thread::hardware_concurrency(),
        loads[0]);
}

// Any JNI warning of -Xcheck:jni lands in the log.
bool logIsClean()
{
    std::ifstream in(folder / "experts" / "files" / "korvane.log");
    std::stringstream text;
    text << in.rdbuf();
    if (text.str().find("WARNING") == std::string::npos)
        return true;
    fprintf(stderr, "JNI warnings in %s/experts/files/korvane.log\n", folder.c_str());
    return false;
}

int runOneProcess()
{
    startTerminal();
    int rounds = brief ? 3 : only != nullptr ? 301 : 31;
    double batchSeconds = brief ? 0.0005 : 0.004;
    bool table = only == nullptr || strcmp(only, "scaling") != 0;
    if (table && cached)
        printf("\nWith cacheMethods=1, against hand-written calls that keep their method ids:\n");
    else if (table)
        printf("Each export against its hand-written JNI sequence (target: 1.10 at most):\n");
    if (table)
        printf("  %-22s %12s %14s %8s\n", "export", "library ns", "hand-written", "ratio");
    for (const Pair& pair : pairs) {
        if (only != nullptr && strcmp(only, pair.name) != 0)
            continue;
        Measured m = measure(pair, rounds, batchSeconds);
        const char* why = pair.why != nullptr ? pair.why : cached && pair.byName ? byNameWhy : "";
        printf("  %-22s %12.1f %14.1f %8.3f  %s\n", pair.name, m.libraryNs, m.handWrittenNs,
            m.ratio, why);
        fflush(stdout);
    }
    k.destroy(slot); // the ten threads take every slot
    if (only == nullptr || strcmp(only, "scaling") == 0)
        measureScaling();
    fflush(stdout);
    bool clean = !brief || logIsClean();
    // A failed run keeps its folder for the log it names.
    if (clean) {
        std::error_code ignored;
        fs::current_path("/", ignored);
        fs::remove_all(folder, ignored);
    }
    return clean ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    bool withoutCache = true, withCache = true;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--brief") == 0)
            brief = true;
        else if (strncmp(argv[i], "--only=", 7) == 0)
            only = argv[i] + 7;
        else if (strcmp(argv[i], "--cached") == 0)
            withoutCache = false;
        else if (strcmp(argv[i], "--uncached") == 0)
            withCache = false;
        else if (strcmp(argv[i], "--scaling") == 0)
            only = "scaling";
        else {
            fprintf(
                stderr, "usage: %s [--brief] [--only=EXPORT] [--cached | --uncached]\n", argv[0]);
            return 2;
        }
    }
    // A JVM a process, and the key is read when it starts: a child each.
    int failures = 0;
    for (bool keyed : { false, true }) {
        if (!(keyed ? withCache : withoutCache))
            continue;
        fflush(stdout);
        pid_t child = fork();
        if (child == 0) {
            cached = keyed;
            _exit(runOneProcess());
        }
        int status = 0;
        if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)
            || WEXITSTATUS(status) != 0)
            ++failures;
    }
    return failures == 0 ? 0 : 1;
}
