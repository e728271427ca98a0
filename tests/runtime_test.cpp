// Bringing up, joining and retrying the JVM; attaching and detaching threads.
#include "terminal.h"

#include <gtest/gtest.h>
#include <jni.h>

#include <dlfcn.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

using Messages = std::vector<std::string>;

// Turns a properties text into the records expected when the file is read: one per line, in file
// order. getline treats the newline as an end mark, so the last newline gives no extra record.
static Messages propertyRecords(const std::string& properties)
{
    Messages records;
    std::stringstream lines(properties);
    std::string line;
    while (std::getline(lines, line)) {
        // Splits at the first equals sign, so a value may hold more of them:
        // jvmOption.1=-Dkorvane.origin=file gives "Parameter: jvmOption.1 =
        // -Dkorvane.origin=file". Without a sign, find gives npos and npos + 1 wraps to 0, so the
        // whole line would stand on both sides.
        size_t equals = line.find('=');
        records.push_back("Parameter: " + line.substr(0, equals) + " = " + line.substr(equals + 1));
    }
    return records;
}

// Compares the whole list of records, so an extra, missing or misplaced one fails the test. That
// is how the silence of the second call is checked: nothing but its own initialize line may come
// before the detach.
TEST(Runtime, FirstCallCreatesTheJvmAndLogsEachStepInOrder)
{
    Terminal terminal(Terminal::properties());
    terminal.run([](Korvane& korvane) {
        EXPECT_EQ(korvane.newInstance("java/lang/Object"), 0);
        // Later calls from an attached thread log nothing about the JVM.
        EXPECT_EQ(korvane.newInstance("java/lang/Object"), 1);
    });
    // Built after the run, because jvmIdentity takes its record from the messages that were
    // logged.
    Messages expected = concat({
        { terminal.loadedRecord(), "DLL_PROCESS_ATTACH", "initialize(java/lang/Object) : 0" },
        propertyRecords(Terminal::properties()),
        { "Checking for JVM instances", "0 existing JVM found", "No JVM exists -> create new JVM",
            "JVM instance created", "Attached to JVM", jvmIdentity(terminal.messages()),
            "initialize(java/lang/Object) : 1", "DLL_PROCESS_DETACH" },
    });
    EXPECT_EQ(terminal.messages(), expected);
}

// Each failure of bringing up the JVM, its records in order, and the retry
// that the next call makes.
struct FailureCase {
    // Becomes the last part of the test's name, so it must be unique among the cases and hold only
    // letters, digits and underscores.
    const char* name;
    std::string properties;
    Messages firstAttempt; // after "initialize(java/lang/Object) : 0"
    Messages retry; // the second call's records, after its initialize line
};

// Names the case in test listings instead of dumping its bytes.
[[maybe_unused]] static void PrintTo(const FailureCase& c, std::ostream* out)
{
    *out << c.name;
}

// Gives the text of a properties file that differs between cases in the library path alone. It has
// three lines, so propertyRecords makes three records of it.
static std::string jvmLibraryProperties(const std::string& path)
{
    // With options present, the cases built on this text expect no noJvmOptionsRecord, unlike
    // EmptyLibraryPath, whose file has just the jvmDll line.
    return "jvmDll=" + path + "\njvmOptions=1\njvmOption.1=-Xcheck:jni\n";
}

class RuntimeFailure : public testing::TestWithParam<FailureCase> { };

TEST_P(RuntimeFailure, IsLoggedInOrderAndRetriedByTheNextCall)
{
    const FailureCase& failure = GetParam();
    Terminal terminal(failure.properties); // none when empty
    terminal.run([](Korvane& korvane) {
        EXPECT_EQ(korvane.newInstance("java/lang/Object"), -1);
        EXPECT_EQ(korvane.newInstance("java/lang/Object"), -1);
    });
    EXPECT_FALSE(std::filesystem::exists(terminal.folder / "partial_jvm_called"));
    Messages attempt = { "initialize(java/lang/Object) : 0" };
    Messages failed = { "initialize(java/lang/Object) failed, slot 0 stays free" };
    Messages expected = concat({ { terminal.loadedRecord(), "DLL_PROCESS_ATTACH" }, attempt,
        failure.firstAttempt, failed, attempt, failure.retry, failed, { "DLL_PROCESS_DETACH" } });
    Messages logged = terminal.messages();
    // The JVM's own words about a refused option come through the hook, and
    // the reason of a refused creation repeats them.
    std::erase_if(logged, [](const std::string& m) { return m.find("VM option") != m.npos; });
    EXPECT_EQ(logged, expected);
}

static const std::string missingLibrary = jvmLibraryProperties("/nowhere/libjvm.so");
static const std::string notAJvm = jvmLibraryProperties("libm.so.6");
static const std::string partialJvm = jvmLibraryProperties(PARTIAL_JVM_LIBRARY);
static const std::string refusedOption = Terminal::properties({ "-XX:+NoSuchOption" });
static const Messages noProperties
    = { "korvane.properties file not found in MT4 libraries directory",
          "Error during reading korvane.properties files", "Module loading failed" };
static const Messages cantOpen = { "Unable to open /nowhere/libjvm.so",
    "/nowhere/libjvm.so: cannot open shared object file: No such file or directory",
    "Module loading failed" };
// What the system says of a missing symbol, for instance with the full path.
static std::string dlsymError(const char* library, const char* symbol)
{
    dlerror();
    dlsym(dlopen(library, RTLD_NOW), symbol);
    return dlerror();
}

static const Messages noCreateEntry
    = { "Unable to find proc address of JNI_CreateJavaVM in libm.so.6",
          dlsymError("libm.so.6", "JNI_CreateJavaVM"), "Module loading failed" };
static const Messages noGetCreatedEntry
    = { "Unable to find proc address of JNI_GetCreatedJavaVMs in " PARTIAL_JVM_LIBRARY,
          PARTIAL_JVM_LIBRARY ": undefined symbol: JNI_GetCreatedJavaVMs",
          "Module loading failed" };
static const Messages creationRefused
    = { "Checking for JVM instances", "0 existing JVM found", "No JVM exists -> create new JVM",
          "createJavaVm failed", "JNI_CreateJavaVM returned -6 (JNI_EINVAL)" };

INSTANTIATE_TEST_SUITE_P(Cases, RuntimeFailure,
    testing::Values(FailureCase { "NoPropertiesFile", "", noProperties, noProperties },
        // The file is read again at every attempt while no library is loaded.
        FailureCase { "LibraryMissing", missingLibrary,
            concat({ propertyRecords(missingLibrary), cantOpen }),
            concat({ propertyRecords(missingLibrary), cantOpen }) },
        FailureCase { "EmptyLibraryPath", "jvmDll=\n",
            { "Parameter: jvmDll = ", noJvmOptionsRecord, "Unable to open : errno=2",
                "no library path given", "Module loading failed" },
            { "Parameter: jvmDll = ", noJvmOptionsRecord, "Unable to open : errno=2",
                "no library path given", "Module loading failed" } },
        // A loaded library isn't read again, and a missing entry is never called.
        FailureCase { "CreateEntryMissing", notAJvm,
            concat({ propertyRecords(notAJvm), noCreateEntry }), noCreateEntry },
        FailureCase { "GetCreatedEntryMissing", partialJvm,
            concat({ propertyRecords(partialJvm), noGetCreatedEntry }), noGetCreatedEntry },
        // A JVM that refused to start is never started again: the next call
        // gives the first one's reason at once (left out above: it has the
        // JVM's words).
        FailureCase { "CreationRefused", refusedOption,
            concat({ propertyRecords(refusedOption), creationRefused }), {} }),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// Checks the same explanation in two places: in the text that the caller reads after the failed
// call, and as a record in the log.
TEST(Runtime, RefusedOptionIsExplainedByTheJvmThroughTheLog)
{
    Terminal terminal(Terminal::properties({ "-XX:+NoSuchOption" }));
    // The call's text has the JVM's own words too, and what to do.
    const std::string explained = "The JVM did not start: Unrecognized VM option 'NoSuchOption'";
    const std::string advice = ". Fix korvane.properties and restart the terminal.";
    terminal.run([&](Korvane& korvane) {
        korvane.newInstance("java/lang/Object");
        std::string reason = korvane.getLastErrorText();
        // The text joins the call's failure records with "; ", so this also checks that the
        // explanation comes right after the JNI error code.
        EXPECT_NE(reason.find("JNI_CreateJavaVM returned -6 (JNI_EINVAL); " + explained),
            std::string::npos)
            << reason;
        // The advice must end the explanation, because the next record, the failed initialize, has
        // to follow it directly.
        EXPECT_NE(reason.find(advice + "; initialize(java/lang/Object) failed"), std::string::npos)
            << reason;
    });
    EXPECT_NE(terminal.log().find("Unrecognized VM option 'NoSuchOption'"), std::string::npos)
        << terminal.log();
    EXPECT_EQ(startingWith(terminal.messages(), explained).size(), 1u) << terminal.log();
}

// The failed first call must leave nothing behind that stops the second one: with the file written
// in between, the same process gets its JVM and slot 0.
TEST(Runtime, ASecondAttemptSucceedsOnceThePropertiesFileIsThere)
{
    Terminal terminal;
    std::string properties = Terminal::properties();
    terminal.run([&](Korvane& korvane) {
        EXPECT_EQ(korvane.newInstance("fixtures/Strategy"), -1);
        terminal.writeProperties(properties);
        EXPECT_EQ(korvane.newInstance("fixtures/Strategy"), 0);
    });
    EXPECT_EQ(countOf(terminal.messages(), "JVM instance created"), 1);
}

// The file and the process give korvane.origin different values, so the value read back tells
// which JVM answered.
TEST(Runtime, JoinsAJvmThatTheProcessStartedFirst)
{
    Terminal terminal;
    std::string properties = Terminal::properties({ "-Dkorvane.origin=file" });
    terminal.writeProperties(properties);
    terminal.run([](Korvane& korvane) {
        // Must come before the first newInstance, which is where the library looks for a running
        // JVM.
        startOwnJvm("-Dkorvane.origin=process");
        int options = korvane.newInstance("fixtures/Options");
        ASSERT_EQ(options, 0);
        korvane.setStringProperty(options, "Name", "korvane.origin");
        // The file's options and hook don't apply to a JVM that runs already.
        EXPECT_STREQ(korvane.getStringProperty(options, "Value"), "process");
    });
    // The file is still read, hence its parameter records, but there is no "JVM instance created"
    // and the attach record is the one for an existing JVM.
    Messages expected = concat({
        { terminal.loadedRecord(), "DLL_PROCESS_ATTACH", "initialize(fixtures/Options) : 0" },
        propertyRecords(properties),
        { "Checking for JVM instances", "1 existing JVM found", "Attached to existing JVM",
            jvmIdentity(terminal.messages()), "DLL_PROCESS_DETACH" },
    });
    EXPECT_EQ(terminal.messages(), expected);
}

TEST(Runtime, FurtherThreadsAreAttachedSilentlyAndDetachedAtTheirEnd)
{
    Terminal terminal(Terminal::properties());
    unsigned long workerId = 0;
    terminal.run([&](Korvane& korvane) {
        int probe = korvane.newInstance("fixtures/ThreadProbe");
        ASSERT_EQ(probe, 0);
        std::thread worker([&] {
            workerId = threadId();
            korvane.initObject(probe);
            EXPECT_EQ(korvane.getBoolProperty(probe, "InitThreadAlive"), 1);
        });
        // The detaching happens as the thread ends, so the probe can be asked for the dead thread
        // only after the join.
        worker.join();
        EXPECT_EQ(korvane.getBoolProperty(probe, "InitThreadAlive"), 0);
        korvane.destroy(probe);
    });
    for (const Record& record : terminal.records())
        EXPECT_NE(record.thread, workerId) << record.message;
}

// Two threads run initObject and end. They differ in who attached them, and Java must see only the
// library's one as finished.
TEST(Runtime, OnlyThreadsThatTheLibraryAttachedAreDetached)
{
    Terminal terminal(Terminal::properties());
    terminal.run([](Korvane& korvane) {
        JavaVM* vm = startOwnJvm("-Dkorvane.unused=1");
        int hostAttached = korvane.newInstance("fixtures/ThreadProbe");
        int libraryAttached = korvane.newInstance("fixtures/ThreadProbe");
        std::thread([&] {
            JNIEnv* env = nullptr;
            // Attached before the call into the library, which therefore finds the thread attached
            // and must leave it so. As a daemon, it can't hold up the JVM's shutdown although
            // nobody detaches it.
            ASSERT_EQ(
                vm->AttachCurrentThreadAsDaemon(reinterpret_cast<void**>(&env), nullptr), JNI_OK);
            korvane.initObject(hostAttached);
        }).join();
        std::thread([&] { korvane.initObject(libraryAttached); }).join();
        // Still 1 after the join: the native thread is gone, but without a detach Java goes on
        // counting it as alive.
        EXPECT_EQ(korvane.getBoolProperty(hostAttached, "InitThreadAlive"), 1);
        EXPECT_EQ(korvane.getBoolProperty(libraryAttached, "InitThreadAlive"), 0);
    });
}

TEST(Runtime, ThreadsArrivingTogetherShareOneNewJvm)
{
    Terminal terminal(Terminal::properties());
    terminal.run([](Korvane& korvane) {
        std::vector<int> slots(4, -1);
        std::vector<std::thread> experts;
        // The capture refers to the vector's element, not to the loop's variable, so each thread
        // writes its own int. The vector must not grow while they run.
        for (int& slot : slots)
            experts.emplace_back([&] { slot = korvane.newInstance("fixtures/Strategy"); });
        for (std::thread& expert : experts)
            expert.join();
        // The threads may get their slots in any order: 2, 0, 3, 1 is as good as 0, 1, 2, 3.
        // Sorted, the list shows that no slot was given twice or skipped.
        std::sort(slots.begin(), slots.end());
        EXPECT_EQ(slots, (std::vector<int> { 0, 1, 2, 3 }));
    });
    Messages messages = terminal.messages();
    // One check and one creation for four calls: the other threads must use the JVM that the first
    // one brings up.
    EXPECT_EQ(countOf(messages, "Checking for JVM instances"), 1);
    EXPECT_EQ(countOf(messages, "JVM instance created"), 1);
}

// The JVM calls into the library (its output hook, thread ends), so once a
// JVM runs the library stays loaded whatever the host does.
TEST(Runtime, StaysLoadedForItsJvmWhenTheHostUnloadsIt)
{
    Terminal withJvm(Terminal::properties());
    withJvm.run([](Korvane& korvane) {
        ASSERT_EQ(korvane.newInstance("fixtures/Strategy"), 0);
        dlclose(korvane.library);
        // RTLD_NOLOAD loads nothing: it gives a handle if the library is still in the process and
        // null if not.
        EXPECT_NE(dlopen(KORVANE_LIBRARY, RTLD_NOW | RTLD_NOLOAD), nullptr);
        korvane.setIntProperty(0, "TickResult", 3);
        EXPECT_EQ(korvane.processTick(0, 1, 2), 3);
        // A new thread goes through attaching and, at its end, detaching, so the library's code is
        // needed after the host's dlclose in both places.
        std::thread([&] { EXPECT_EQ(korvane.processTick(0, 1, 2), 3); }).join();
    });
    EXPECT_EQ(withJvm.messages().back(), "DLL_PROCESS_DETACH");

    // Without a JVM nothing holds it.
    Terminal withoutJvm;
    withoutJvm.run([](Korvane& korvane) {
        EXPECT_EQ(korvane.newInstance("fixtures/Strategy"), -1);
        dlclose(korvane.library);
        // From here on the functions in korvane point to unloaded code and must not be called.
        EXPECT_EQ(dlopen(KORVANE_LIBRARY, RTLD_NOW | RTLD_NOLOAD), nullptr);
        std::ofstream("unloaded");
    });
    EXPECT_EQ(withoutJvm.messages().back(), "DLL_PROCESS_DETACH");
}
