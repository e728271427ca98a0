// What a tick and a property access cost through the library, against the
// real JVM (without -Xcheck:jni). Run from any folder: it makes a terminal
// folder of its own in /tmp. The ratio that matters is SetStringProperty to
// SetStringPropertyPlainJni; compare them within one run, with
// --benchmark_repetitions=20 --benchmark_enable_random_interleaving=true.
#include <benchmark/benchmark.h>

#include <jni.h>

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

int (*newInstance)(const char*);
int (*processTick)(int, double, double);
int (*getIntProperty)(int, const char*);
char* (*getStringProperty)(int, const char*);
void (*setStringProperty)(int, const char*, const char*);
void (*setStringPropertyW)(int, const char16_t*, const char16_t*);
int counter = -1;

// The same JVM, called directly: what the library's calls are measured against.
JNIEnv* env;
jobject plainCounter;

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
    std::filesystem::path folder = mkdtemp(pattern);
    std::filesystem::create_directories(folder / "experts" / "files");
    std::filesystem::create_directories(folder / "experts" / "libraries");
    std::ofstream(folder / "experts" / "libraries" / "korvane.properties")
        << "jvmDll=" JVM_LIBRARY "\njvmOptions=1\njvmOption.1=-Djava.class.path=" FIXTURES_JAR "\n";
    std::filesystem::current_path(folder);
    void* library = dlopen(KORVANE_LIBRARY, RTLD_NOW);
    if (library == nullptr) {
        fprintf(stderr, "%s\n", dlerror());
        exit(1);
    }
    resolve(library, newInstance, "newInstance");
    resolve(library, processTick, "processTick");
    resolve(library, getIntProperty, "getIntProperty");
    resolve(library, getStringProperty, "getStringProperty");
    resolve(library, setStringProperty, "setStringProperty");
    setStringPropertyW
        = reinterpret_cast<decltype(setStringPropertyW)>(dlsym(library, "setStringPropertyW"));
    void* jvm = dlopen(JVM_LIBRARY, RTLD_NOW);
    if (jvm == nullptr) {
        fprintf(stderr, "%s\n", dlerror());
        exit(1);
    }
    jint(JNICALL * createdVms)(JavaVM**, jsize, jsize*) = nullptr;
    resolve(jvm, createdVms, "JNI_GetCreatedJavaVMs");
    counter = newInstance("fixtures/Counter");
    if (counter < 0) {
        fprintf(stderr, "no JVM: see %s/experts/files/korvane.log\n", folder.c_str());
        exit(1);
    }

    JavaVM* vm;
    jsize count = 0;
    if (createdVms(&vm, 1, &count) != JNI_OK || count != 1
        || vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_8) != JNI_OK) {
        fprintf(stderr, "no environment of the library's JVM\n");
        exit(1);
    }
    jclass counterClass = env->FindClass("fixtures/Counter");
    jobject object = env->NewObject(counterClass, env->GetMethodID(counterClass, "<init>", "()V"));
    plainCounter = env->NewGlobalRef(object);
    env->DeleteLocalRef(object);
    env->DeleteLocalRef(counterClass);
}

void ProcessTick(benchmark::State& state)
{
    double bid = 1.1;
    for (auto _ : state)
        benchmark::DoNotOptimize(processTick(counter, bid, bid + 0.0002));
}
BENCHMARK(ProcessTick);

void GetIntProperty(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(getIntProperty(counter, "Ticks"));
}
BENCHMARK(GetIntProperty);

// What getIntProperty does, as plain JNI with the exception checks.
void GetIntPropertyPlainJni(benchmark::State& state)
{
    for (auto _ : state) {
        jclass objectClass = env->GetObjectClass(plainCounter);
        jmethodID method = env->GetMethodID(objectClass, "getTicks", "()I");
        env->ExceptionCheck();
        env->DeleteLocalRef(objectClass);
        benchmark::DoNotOptimize(env->CallIntMethod(plainCounter, method));
        env->ExceptionCheck();
    }
}
BENCHMARK(GetIntPropertyPlainJni);

void GetStringProperty(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(getStringProperty(counter, "Text"));
}
BENCHMARK(GetStringProperty);

// What setStringProperty does, as plain JNI: the method looked up afresh,
// the host's text given to NewStringUTF, each call that can raise followed by
// the exception check that JNI asks for (-Xcheck:jni warns without it).
void SetStringPropertyPlainJni(benchmark::State& state)
{
    for (auto _ : state) {
        jclass objectClass = env->GetObjectClass(plainCounter);
        jmethodID method = env->GetMethodID(objectClass, "setSymbol", "(Ljava/lang/String;)V");
        env->ExceptionCheck();
        env->DeleteLocalRef(objectClass);
        jstring text = env->NewStringUTF("EURUSD");
        env->ExceptionCheck();
        env->CallVoidMethod(plainCounter, method, text);
        env->ExceptionCheck();
        env->DeleteLocalRef(text);
    }
}
BENCHMARK(SetStringPropertyPlainJni);

// The same without the checks.
void SetStringPropertyPlainJniUnchecked(benchmark::State& state)
{
    for (auto _ : state) {
        jclass objectClass = env->GetObjectClass(plainCounter);
        jmethodID method = env->GetMethodID(objectClass, "setSymbol", "(Ljava/lang/String;)V");
        env->DeleteLocalRef(objectClass);
        jstring text = env->NewStringUTF("EURUSD");
        env->CallVoidMethod(plainCounter, method, text);
        env->DeleteLocalRef(text);
    }
}
BENCHMARK(SetStringPropertyPlainJniUnchecked);

void SetStringProperty(benchmark::State& state)
{
    for (auto _ : state)
        setStringProperty(counter, "Symbol", "EURUSD");
}
BENCHMARK(SetStringProperty);

// A text that NewStringUTF can't take as it is: converted to UTF-16 first and
// given to NewString, which is what every text cost before ASCII and UTF-8
// without 4-byte sequences went to NewStringUTF as they are.
void SetStringPropertyLatin1(benchmark::State& state)
{
    for (auto _ : state)
        setStringProperty(counter, "Symbol", "EURUSD\xe9");
}
BENCHMARK(SetStringPropertyLatin1);

void SetStringPropertyW(benchmark::State& state)
{
    if (setStringPropertyW == nullptr) {
        state.SkipWithError("no export setStringPropertyW");
        return;
    }
    for (auto _ : state)
        setStringPropertyW(counter, u"Symbol", u"EURUSD");
}
BENCHMARK(SetStringPropertyW);

} // namespace

int main(int argc, char** argv)
{
    startTerminal();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
