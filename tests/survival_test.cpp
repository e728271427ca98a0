// What a terminal does to the library besides calling it: other components
// attaching and detaching its threads, thousands of threads that each call
// once, and loading and unloading it again and again.
#include "terminal.h"

#include <gtest/gtest.h>
#include <jni.h>

#include <dlfcn.h>
#include <malloc.h>

#include <filesystem>
#include <string>
#include <thread>

namespace fs = std::filesystem;

static JavaVM* runningJvm()
{
    void* jvm = dlopen(jvmLibrary(), RTLD_NOW | RTLD_NOLOAD);
    auto getCreated = reinterpret_cast<jint (*)(JavaVM**, jsize, jsize*)>(
        jvm != nullptr ? dlsym(jvm, "JNI_GetCreatedJavaVMs") : nullptr);
    JavaVM* vm = nullptr;
    jsize count = 0;
    if (getCreated == nullptr || getCreated(&vm, 1, &count) != JNI_OK || count != 1)
        return nullptr;
    return vm;
}

// With -Xcheck:jni, an environment used after its thread was detached is a
// fatal error of the JVM.
TEST(Survival, AThreadThatItsOwnerDetachedIsAttachedByTheLibraryItself)
{
    Terminal terminal(Terminal::properties());
    terminal.run([](Korvane& korvane) {
        int probe = korvane.newInstance("fixtures/ThreadProbe");
        ASSERT_EQ(probe, 0);
        JavaVM* vm = runningJvm();
        ASSERT_NE(vm, nullptr);
        std::thread([&] {
            JNIEnv* env = nullptr;
            ASSERT_EQ(vm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr), JNI_OK);
            EXPECT_EQ(korvane.getBoolProperty(probe, "InitThreadAlive"), 0);
            ASSERT_EQ(vm->DetachCurrentThread(), JNI_OK);
            korvane.initObject(probe);
            EXPECT_EQ(korvane.getBoolProperty(probe, "InitThreadAlive"), 1);
        }).join();
        // The library attached the thread, so it detached it at its end.
        EXPECT_EQ(korvane.getBoolProperty(probe, "InitThreadAlive"), 0);
    });
}

// Signed, so that a heap that shrank meanwhile compares as less, not as a
// wrapped-around difference.
static long mallocedBytes()
{
    return static_cast<long>(mallinfo2().uordblks);
}

TEST(Survival, TheTextsOfEndedThreadsAreFreed)
{
    Terminal terminal(Terminal::properties());
    terminal.run([](Korvane& korvane) {
        int slot = korvane.newInstance("fixtures/Strategy");
        ASSERT_EQ(slot, 0);
        const std::string text(4000, 'x');
        korvane.setStringProperty(slot, "Comment", text.c_str());
        auto readOnNewThreads = [&](int count) {
            for (int i = 0; i < count; ++i)
                std::thread([&] {
                    const char* back = korvane.getStringProperty(slot, "Comment");
                    EXPECT_TRUE(back != nullptr && back == text);
                }).join();
        };
        readOnNewThreads(500);
        long before = mallocedBytes();
        readOnNewThreads(10000);
        // Kept, they would be 10,000 texts of 4,000 bytes, 40 MB; the JVM
        // itself keeps about 200 bytes of each attach.
        EXPECT_LT(mallocedBytes() - before, 12L << 20) << before << " -> " << mallocedBytes();
    });
}

static int openFiles()
{
    int count = 0;
    for ([[maybe_unused]] const fs::directory_entry& entry :
        fs::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// Loaded, called and unloaded again and again with no JVM: each unload gives
// back what the load took, and the log is written to the end.
TEST(Survival, LoadsAndUnloadsLeaveFilesAndMemoryFlat)
{
    Terminal terminal;
    fs::path copy = terminal.folder / "again" / fs::path(KORVANE_LIBRARY).filename();
    fs::create_directories(copy.parent_path());
    fs::copy_file(KORVANE_LIBRARY, copy);
    terminal.run([&](Korvane&) {
        auto cycle = [&](int count) {
            for (int i = 0; i < count; ++i) {
                void* library = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
                ASSERT_NE(library, nullptr) << dlerror();
                auto newInstance
                    = reinterpret_cast<int (*)(const char*)>(dlsym(library, "newInstance"));
                ASSERT_NE(newInstance, nullptr);
                EXPECT_EQ(newInstance("fixtures/Strategy"), -1);
                ASSERT_EQ(dlclose(library), 0);
                ASSERT_EQ(dlopen(copy.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
            }
        };
        cycle(100);
        int files = openFiles();
        long bytes = mallocedBytes();
        cycle(2000);
        EXPECT_EQ(openFiles(), files);
        EXPECT_LT(mallocedBytes() - bytes, 256L << 10) << bytes << " -> " << mallocedBytes();
    });
    std::vector<std::string> messages = terminal.messages();
    EXPECT_EQ(countOf(messages, "DLL_PROCESS_DETACH"), 2101);
    EXPECT_EQ(countOf(messages, "Module loading failed"), 2100);
}
