// Java's System.out and System.err inside the terminal: the log.
#include "terminal.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <jni.h>

// The counts expected are 8 * 200 = 1600 records from System.out and 8 from System.err. With those
// totals, finding every expected line exactly once shows that no line was split, joined with
// another or lost.
TEST(JavaStreams, LinesPrintedOnManyThreadsAreWholeRecords)
{
    Terminal terminal(Terminal::properties());
    // Static, because EXPECT_EQ binds a reference to threads inside a lambda that captures
    // nothing.
    static constexpr int threads = 8, lines = 200;
    terminal.run([](Korvane& korvane) {
        int printer = korvane.newInstance("fixtures/Printer");
        ASSERT_EQ(printer, 0);
        EXPECT_EQ(korvane.processTick(printer, threads, lines), threads);
    });
    std::vector<std::string> messages = terminal.messages();
    std::vector<std::string> out = startingWith(messages, "System.out: ");
    std::vector<std::string> err = startingWith(messages, "System.err: ");
    EXPECT_EQ(out.size(), static_cast<size_t>(threads * lines));
    EXPECT_EQ(err.size(), static_cast<size_t>(threads));
    for (int thread = 0; thread < threads; ++thread) {
        std::string name = "thread " + std::to_string(thread);
        for (int line = 0; line < lines; ++line)
            ASSERT_EQ(countOf(out, "System.out: " + name + " line " + std::to_string(line)), 1)
                << terminal.log();
        // In UTF-8 these three characters take two, three and four bytes, and the last is a
        // surrogate pair in Java, so each length of the conversion is covered.
        EXPECT_EQ(countOf(err, "System.err: " + name + " done, J\u00fcrgen \u20ac \U0001F600"), 1);
    }
    EXPECT_EQ(terminal.output, "");
}

typedef jint(JNICALL* CreateJavaVm)(JavaVM**, void**, void*);

TEST(JavaStreams, AJvmThatTheProcessStartedKeepsItsStreams)
{
    Terminal terminal(Terminal::properties());
    terminal.run([](Korvane& korvane) {
        void* library = dlopen(jvmLibrary(), RTLD_NOW);
        auto create = reinterpret_cast<CreateJavaVm>(dlsym(library, "JNI_CreateJavaVM"));
        JavaVMOption options[] = { { const_cast<char*>("-Xcheck:jni"), nullptr },
            { const_cast<char*>("-Djava.class.path=" FIXTURES_JAR), nullptr } };
        // JNI_FALSE makes the start fail on an option the JVM doesn't know, rather than skip it.
        JavaVMInitArgs args { JNI_VERSION_1_6, 2, options, JNI_FALSE };
        JavaVM* vm = nullptr;
        JNIEnv* env = nullptr;
        // This JVM has to run before newInstance, so that the library meets one it didn't start.
        // The fixtures' class path is among its options above, since a running JVM takes no more
        // of them.
        ASSERT_EQ(create(&vm, reinterpret_cast<void**>(&env), &args), JNI_OK);
        int printer = korvane.newInstance("fixtures/Printer");
        EXPECT_EQ(korvane.processTick(printer, 1, 1), 1);
    });
    EXPECT_EQ(startingWith(terminal.messages(), "System.").size(), 0u) << terminal.log();
    EXPECT_NE(terminal.output.find("thread 0 line 0\n"), std::string::npos) << terminal.output;
}
