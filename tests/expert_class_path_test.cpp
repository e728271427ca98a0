// The expert class path: a rebuilt expert's classes in the next object
// without a restart, each generation from copies of its entries, released
// with its last object.
#include "terminal.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <future>
#include <set>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using Messages = std::vector<std::string>;

// The builds that the tests put in the author's place: versions 1, 2 and 3
// of generations.Versioned (3 is 1 with other constants), and one without
// it, each as a jar and as a class folder.
static const fs::path generations = GENERATIONS_DIR;

// The author's jar in a terminal folder, and the properties naming it.
struct Author {
    explicit Author(Terminal& terminal, const std::string& entries = "")
        : jar(terminal.folder / "build" / "strategies.jar")
    {
        fs::create_directories(jar.parent_path());
        terminal.writeProperties(Terminal::properties()
            + "expertClassPath=" + (entries.empty() ? jar.string() : entries) + "\n");
    }

    // A build writes over the jar in place, as jar and most tools do.
    void build(const char* version) const
    {
        fs::copy_file(generations / (std::string(version) + ".jar"), jar,
            fs::copy_options::overwrite_existing);
    }

    fs::path jar;
};

static fs::path copiesFolder(const Terminal& terminal)
{
    return terminal.logFile.parent_path() / "korvane-classes";
}

// When a process started, as /proc gives it: with its id, it names the
// folder of that process's copies.
static std::string processStart(unsigned long id)
{
    std::ifstream file("/proc/" + std::to_string(id) + "/stat");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    for (int number = 3; number <= 22; ++number)
        fields >> field;
    return field;
}

static std::string processFolderName(unsigned long id)
{
    return std::to_string(id) + "-" + processStart(id);
}

// The names in the copies' folder: a folder per process.
static std::set<std::string> processFolders(const Terminal& terminal)
{
    std::set<std::string> names;
    if (fs::exists(copiesFolder(terminal)))
        for (const fs::directory_entry& entry : fs::directory_iterator(copiesFolder(terminal)))
            names.insert(entry.path().filename().string());
    return names;
}

// This process's folder of copies.
static fs::path ownCopies(const Terminal& terminal)
{
    return copiesFolder(terminal) / processFolderName(getpid());
}

// The generations in this process's folder of copies.
static std::set<std::string> copies(const Terminal& terminal)
{
    std::set<std::string> names;
    if (fs::exists(ownCopies(terminal)))
        for (const fs::directory_entry& entry : fs::directory_iterator(ownCopies(terminal)))
            names.insert(entry.path().filename().string());
    return names;
}

static std::string generationFolder(int generation)
{
    return std::to_string(generation);
}

TEST(ExpertClassPath, ARebuiltJarGivesTheNextObjectTheNewClassWhileEarlierOnesKeepTheirs)
{
    Terminal terminal;
    Author author(terminal);
    author.build("v1");
    terminal.run([&](Korvane& korvane) {
        int first = korvane.newInstance("generations/Versioned");
        ASSERT_EQ(first, 0) << korvane.getLastErrorText();
        // No change: the same generation, so the same class and its statics.
        int second = korvane.newInstance("generations.Versioned");
        ASSERT_EQ(second, 1) << korvane.getLastErrorText();
        EXPECT_EQ(korvane.getIntProperty(second, "Number"), 2);

        author.build("v2");
        int rebuilt = korvane.newInstance("generations/Versioned");
        ASSERT_EQ(rebuilt, 2) << korvane.getLastErrorText();
        EXPECT_EQ(korvane.getIntProperty(rebuilt, "Version"), 2);
        EXPECT_STREQ(korvane.getStringProperty(rebuilt, "News"), "new in version 2");
        EXPECT_EQ(korvane.getIntProperty(rebuilt, "Number"), 1); // statics are per generation
        EXPECT_EQ(korvane.processTick(rebuilt, 1, 2), 2);

        // The first generation reads its copy: a class it loads only now is
        // still of version 1, though the author's jar has version 2.
        EXPECT_EQ(korvane.getIntProperty(first, "Version"), 1);
        EXPECT_STREQ(korvane.getStringProperty(first, "Helper"), "helper of version 1");
        EXPECT_EQ(korvane.processTick(first, 1, 2), 1);
        EXPECT_STREQ(korvane.getStringProperty(rebuilt, "Helper"), "helper of version 2");
        // The JVM's class path is shared: both generations met one ClassWatch.
        EXPECT_EQ(korvane.getIntProperty(first, "Watched"), 2);
        // So are its classes as objects of their own.
        int shared = korvane.newInstance("fixtures/Strategy");
        korvane.setIntProperty(shared, "Magic", 7);
        EXPECT_EQ(korvane.getIntProperty(shared, "Magic"), 7);

        EXPECT_EQ(
            copies(terminal), (std::set<std::string> { generationFolder(1), generationFolder(2) }));
    });
    Messages messages = terminal.messages();
    EXPECT_EQ(startingWith(messages, "expertClassPath: generation"),
        (Messages { "expertClassPath: generation 1, first use of " + author.jar.string(),
            "expertClassPath: generation 2, strategies.jar changed" }))
        << terminal.log();
    EXPECT_EQ(terminal.output, "");
}

TEST(ExpertClassPath, AGenerationWithoutObjectsIsUnloadedAndItsCopiesRemoved)
{
    Terminal terminal;
    Author author(terminal);
    author.build("v1");
    terminal.run([&](Korvane& korvane) {
        ASSERT_EQ(korvane.newInstance("generations/Versioned"), 0);
        ASSERT_EQ(korvane.newInstance("generations/Versioned"), 1);

        // Deleted while its objects live: no object can come from it, and
        // those made go on, with classes they load only now.
        fs::remove(author.jar);
        EXPECT_EQ(korvane.newInstance("generations/Versioned"), -1);
        std::string reason = korvane.getLastErrorText();
        EXPECT_EQ(
            reason.rfind("expertClassPath: " + author.jar.string() + " not found: errno=2", 0), 0u)
            << reason;
        EXPECT_STREQ(korvane.getStringProperty(0, "Helper"), "helper of version 1");

        author.build("v2");
        ASSERT_EQ(korvane.newInstance("generations/Versioned"), 2);
        EXPECT_EQ(korvane.getIntProperty(2, "Version"), 2);
        korvane.destroy(0);
        EXPECT_EQ(copies(terminal).count(generationFolder(1)), 1u); // slot 1 still holds it
        EXPECT_EQ(korvane.getIntProperty(1, "Version"), 1);
        korvane.destroy(1);
        EXPECT_EQ(copies(terminal), (std::set<std::string> { generationFolder(2) }));

        author.build("v1");
        ASSERT_EQ(korvane.newInstance("generations/Versioned"), 0);
        EXPECT_EQ(korvane.getIntProperty(0, "Version"), 1);
        EXPECT_EQ(korvane.getIntProperty(0, "Number"), 1);
        EXPECT_EQ(korvane.getIntProperty(2, "Version"), 2);
        // Of the three classes of generations.Versioned that were loaded,
        // the first generation's is gone.
        int watch = korvane.newInstance("fixtures/ClassWatch");
        EXPECT_EQ(korvane.getIntProperty(watch, "Watched"), 3);
        korvane.setIntProperty(watch, "ExpectedLoaded", 2);
        EXPECT_EQ(korvane.getIntProperty(watch, "Loaded"), 2);
        // Without objects the newest generation stays for the next one.
        korvane.destroy(0);
        EXPECT_EQ(
            copies(terminal), (std::set<std::string> { generationFolder(2), generationFolder(3) }));
    });
    Messages messages = terminal.messages();
    EXPECT_EQ(startingWith(messages, "expertClassPath: generation"),
        (Messages { "expertClassPath: generation 1, first use of " + author.jar.string(),
            "expertClassPath: generation 2, strategies.jar changed",
            "expertClassPath: generation 1 released",
            "expertClassPath: generation 3, strategies.jar changed" }))
        << terminal.log();

    // A process that ends leaves its copies; the next one removes them.
    std::set<std::string> left = processFolders(terminal);
    EXPECT_EQ(left.size(), 1u);
    // Not named by a process: not copies of the library's, left alone.
    fs::create_directories(copiesFolder(terminal) / "notes");
    // Copies of a process that runs (process 1 always does): left alone.
    std::string running = processFolderName(1);
    fs::create_directories(copiesFolder(terminal) / running / "1");
    // Of a process whose id runs again, in a process that started later.
    std::string reused = "1-" + std::to_string(std::stoull(processStart(1)) + 1);
    fs::create_directories(copiesFolder(terminal) / reused / "1");
    left.insert(reused);
    terminal.run([&](Korvane& korvane) {
        ASSERT_EQ(korvane.newInstance("generations/Versioned"), 0);
        EXPECT_EQ(processFolders(terminal),
            (std::set<std::string> { "notes", running, processFolderName(getpid()) }));
        EXPECT_TRUE(fs::exists(ownCopies(terminal) / "1" / "1" / "strategies.jar"));
    });
    messages = terminal.messages();
    for (const std::string& name : left)
        EXPECT_EQ(countOf(messages,
                      "expertClassPath: removed the copies "
                          + (copiesFolder(terminal) / name).string() + " that an earlier run left"),
            1)
            << terminal.log();
}

// A generation that can't be made, or lacks the class: that newInstance
// fails with the reason, and what the earlier generation made goes on.
struct GenerationFailure {
    const char* name;
    // Spoils what the next newInstance needs, after generation 1 was made.
    std::function<void(const Terminal&, const Author&)> spoil;
    std::function<void(const Terminal&, const Author&)> mend;
    std::string reason; // the start of the first failure record
    std::string detail; // in the failure text too
};

[[maybe_unused]] static void PrintTo(const GenerationFailure& c, std::ostream* out)
{
    *out << c.name;
}

class ExpertClassPathFailure : public testing::TestWithParam<GenerationFailure> { };

TEST_P(ExpertClassPathFailure, FailsThatNewInstanceWithTheReasonAndKeepsTheEarlierGeneration)
{
    const GenerationFailure& failure = GetParam();
    Terminal terminal;
    Author author(terminal);
    author.build("v1");
    terminal.run([&](Korvane& korvane) {
        ASSERT_EQ(korvane.newInstance("generations/Versioned"), 0);
        failure.spoil(terminal, author);
        EXPECT_EQ(korvane.newInstance("generations/Versioned"), -1);
        std::string reason = korvane.getLastErrorText();
        EXPECT_EQ(reason.rfind(failure.reason, 0), 0u) << reason;
        EXPECT_NE(reason.find(failure.detail), std::string::npos) << reason;
        EXPECT_NE(reason.find("initialize(generations/Versioned) failed, slot 1 stays free"),
            std::string::npos)
            << reason;
        EXPECT_EQ(korvane.getIntProperty(0, "Version"), 1);
        EXPECT_STREQ(korvane.getStringProperty(0, "Helper"), "helper of version 1");

        failure.mend(terminal, author);
        ASSERT_EQ(korvane.newInstance("generations/Versioned"), 1) << korvane.getLastErrorText();
        EXPECT_EQ(korvane.getIntProperty(1, "Version"), 2);
        EXPECT_EQ(korvane.getIntProperty(0, "Version"), 1);
    });
    EXPECT_EQ(countOf(terminal.messages(), "expertClassPath: generation 1 released"), 0);
}

static void buildV2(const Terminal&, const Author& author)
{
    author.build("v2");
}

INSTANTIATE_TEST_SUITE_P(Cases, ExpertClassPathFailure,
    testing::Values(GenerationFailure { "ClassMissingFromTheRebuild",
                        [](const Terminal&, const Author& author) { author.build("other"); },
                        buildV2, "newInstance(): can't load the class generations/Versioned: ",
                        "java.lang.ClassNotFoundException: generations.Versioned" },
        GenerationFailure { "EntryMissing",
            [](const Terminal&, const Author& author) { fs::remove(author.jar); }, buildV2,
            "expertClassPath: ", " not found: errno=2" },
        GenerationFailure { "CopyImpossible",
            [](const Terminal& terminal, const Author& author) {
                author.build("v2");
                // A file where the next generation's folder goes.
                std::ofstream(ownCopies(terminal) / generationFolder(2)) << "in the way";
            },
            [](const Terminal& terminal, const Author&) {
                fs::remove(ownCopies(terminal) / generationFolder(2));
            },
            "expertClassPath: can't make the folder ", "errno=17" }),
    [](const testing::TestParamInfo<GenerationFailure>& info) { return info.param.name; });

TEST(ExpertClassPath, ClassFoldersAndSeveralEntries)
{
    Terminal terminal;
    fs::path classes = terminal.folder / "build" / "classes";
    fs::path other = terminal.folder / "build" / "other.jar";
    fs::create_directories(classes);
    fs::copy(generations / "v1", classes, fs::copy_options::recursive);
    fs::copy_file(generations / "other.jar", other);
    // An empty entry means nothing.
    Author author(terminal, classes.string() + "::" + other.string());
    terminal.run([&](Korvane& korvane) {
        ASSERT_EQ(korvane.newInstance("generations/Versioned"), 0) << korvane.getLastErrorText();
        EXPECT_EQ(korvane.getIntProperty(0, "Version"), 1);
        ASSERT_EQ(korvane.newInstance("generations/Other"), 1) << korvane.getLastErrorText();
        EXPECT_EQ(korvane.getIntProperty(1, "Version"), 3);

        // javac writes over the class files of the folder.
        fs::copy(generations / "v2", classes,
            fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        ASSERT_EQ(korvane.newInstance("generations/Versioned"), 2) << korvane.getLastErrorText();
        EXPECT_EQ(korvane.getIntProperty(2, "Version"), 2);
        EXPECT_STREQ(korvane.getStringProperty(2, "Helper"), "helper of version 2");
        EXPECT_STREQ(korvane.getStringProperty(0, "Helper"), "helper of version 1");
        // A file added to the folder is a change too.
        std::ofstream(classes / "notes.txt") << "rebuilt";
        ASSERT_EQ(korvane.newInstance("generations/Versioned"), 3) << korvane.getLastErrorText();
        EXPECT_EQ(korvane.getIntProperty(3, "Number"), 1);
    });
    Messages messages = terminal.messages();
    EXPECT_EQ(startingWith(messages, "expertClassPath: generation"),
        (Messages { "expertClassPath: generation 1, first use of " + classes.string()
                + "::" + other.string(),
            "expertClassPath: generation 2, classes changed",
            "expertClassPath: generation 3, classes changed" }))
        << terminal.log();
}

// A build that writes files of the same sizes within the file system's
// step of time (here: given back their earlier times) is a change too.
TEST(ExpertClassPath, FilesOfTheSameSizeAndTimeWithOtherBytesAreAChange)
{
    Terminal terminal;
    fs::path classes = terminal.folder / "build" / "classes";
    fs::create_directories(classes);
    fs::copy(generations / "v1", classes, fs::copy_options::recursive);
    Author author(terminal, classes.string());
    terminal.run([&](Korvane& korvane) {
        ASSERT_EQ(korvane.newInstance("generations/Versioned"), 0) << korvane.getLastErrorText();
        for (const char* name : { "Versioned.class", "Helper.class" }) {
            fs::path file = classes / "generations" / name;
            fs::path rebuilt = generations / "v3" / "generations" / name;
            ASSERT_EQ(fs::file_size(file), fs::file_size(rebuilt)) << name;
            fs::file_time_type time = fs::last_write_time(file);
            fs::copy_file(rebuilt, file, fs::copy_options::overwrite_existing);
            fs::last_write_time(file, time);
        }
        ASSERT_EQ(korvane.newInstance("generations/Versioned"), 1) << korvane.getLastErrorText();
        EXPECT_EQ(korvane.getIntProperty(1, "Version"), 3);
        EXPECT_EQ(korvane.getIntProperty(0, "Version"), 1);
    });
    EXPECT_EQ(countOf(terminal.messages(), "expertClassPath: generation 2, classes changed"), 1)
        << terminal.log();
}

// With the method cache, a slot that a rebuilt class's object takes over
// looks its methods up on the new class.
TEST(ExpertClassPath, ASlotsCachedMethodsBelongToItsObjectsGeneration)
{
    Terminal terminal;
    Author author(terminal);
    std::ofstream(terminal.propertiesFile, std::ios::app) << "cacheMethods=1\n";
    author.build("v1");
    terminal.run([&](Korvane& korvane) {
        ASSERT_EQ(korvane.newInstance("generations/Versioned"), 0);
        EXPECT_EQ(korvane.processTick(0, 1, 2), 1);
        EXPECT_EQ(korvane.getIntProperty(0, "Version"), 1);
        korvane.destroy(0);
        author.build("v2");
        ASSERT_EQ(korvane.newInstance("generations/Versioned"), 0);
        EXPECT_EQ(korvane.processTick(0, 1, 2), 2);
        EXPECT_EQ(korvane.getIntProperty(0, "Version"), 2);
        EXPECT_STREQ(korvane.getStringProperty(0, "News"), "new in version 2");
    });
    EXPECT_EQ(countOf(terminal.messages(), "Parameter: cacheMethods = 1"), 1);
    EXPECT_EQ(countOf(terminal.messages(), "expertClassPath: generation 1 released"), 1)
        << terminal.log();
}

// Experts on several threads make and destroy objects while the jar is
// rebuilt again and again: each object is of one build throughout, and every
// generation but the newest is released once its objects are gone.
TEST(ExpertClassPath, ExpertsOnManyThreadsAcrossRebuilds)
{
    Terminal terminal;
    Author author(terminal);
    author.build("v1");
    terminal.run([&](Korvane& korvane) {
        std::atomic<bool> stop = false;
        std::atomic<int> made = 0;
        std::vector<std::thread> experts;
        for (int i = 0; i < 8; ++i)
            experts.emplace_back([&] {
                while (!stop) {
                    int slot = korvane.newInstance("generations/Versioned");
                    if (slot < 0)
                        continue; // the jar was being written: the next try sees it whole
                    ++made;
                    int version = korvane.getIntProperty(slot, "Version");
                    EXPECT_TRUE(version == 1 || version == 2) << version;
                    EXPECT_EQ(std::string(korvane.getStringProperty(slot, "Helper")),
                        "helper of version " + std::to_string(version));
                    korvane.destroy(slot);
                }
            });
        for (int rebuild = 0; rebuild < 6; ++rebuild) {
            int before = made;
            while (made < before + 8)
                std::this_thread::yield();
            author.build(rebuild % 2 == 0 ? "v2" : "v1");
        }
        int before = made;
        while (made < before + 8)
            std::this_thread::yield();
        stop = true;
        for (std::thread& expert : experts)
            expert.join();
        EXPECT_EQ(copies(terminal).size(), 1u);
    });
    Messages messages = terminal.messages();
    Messages released;
    for (const std::string& message : startingWith(messages, "expertClassPath: generation"))
        if (message.size() > 9 && message.compare(message.size() - 9, 9, " released") == 0)
            released.push_back(message);
    size_t generations
        = startingWith(messages, "expertClassPath: generation").size() - released.size();
    EXPECT_GE(generations, 2u) << terminal.log();
    EXPECT_EQ(released.size(), generations - 1) << terminal.log();
}

// A JVM that the process started, with a working folder of its own: the
// library defines its loader there too, and hands it the copies' full paths,
// though the entry is relative to the terminal's folder.
TEST(ExpertClassPath, InAJvmThatTheProcessStartedFirst)
{
    Terminal terminal;
    Author author(terminal, "build/strategies.jar");
    author.build("v1");
    terminal.run([&](Korvane& korvane) {
        startOwnJvm("-Duser.dir=/");
        ASSERT_EQ(korvane.newInstance("generations/Versioned"), 0) << korvane.getLastErrorText();
        EXPECT_STREQ(korvane.getStringProperty(0, "Helper"), "helper of version 1");
        author.build("v2");
        ASSERT_EQ(korvane.newInstance("generations/Versioned"), 1) << korvane.getLastErrorText();
        EXPECT_EQ(korvane.getIntProperty(1, "Version"), 2);
    });
    EXPECT_EQ(countOf(terminal.messages(), "Attached to existing JVM"), 1) << terminal.log();
}

TEST(ExpertClassPath, WithoutTheKeyClassesComeFromTheJvmClassPathAlone)
{
    Terminal terminal(Terminal::properties());
    terminal.run([&](Korvane& korvane) {
        EXPECT_EQ(korvane.newInstance("fixtures/Strategy"), 0);
        korvane.destroy(0);
    });
    EXPECT_TRUE(startingWith(terminal.messages(), "expertClassPath").empty());
    EXPECT_FALSE(fs::exists(copiesFolder(terminal)));
}

// What must not take long: a call that waits on something that never comes
// fails the test as timed out instead of hanging it.
static void withinAMinute(const char* what, const std::function<void()>& call)
{
    std::packaged_task<void()> task(call);
    std::future<void> done = task.get_future();
    std::thread(std::move(task)).detach();
    if (done.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << what << " timed out";
        _exit(1);
    }
}

// A FIFO in a class folder: a reader would wait for a writer forever.
TEST(ExpertClassPath, AFifoInAClassFolderIsSkipped)
{
    Terminal terminal;
    fs::path classes = terminal.folder / "build" / "classes";
    fs::create_directories(classes);
    fs::copy(generations / "v1", classes, fs::copy_options::recursive);
    ASSERT_EQ(mkfifo((classes / "generations" / "pipe").c_str(), 0644), 0);
    Author author(terminal, classes.string());
    terminal.run([&](Korvane& korvane) {
        withinAMinute("newInstance", [&] {
            EXPECT_EQ(korvane.newInstance("generations/Versioned"), 0)
                << korvane.getLastErrorText();
            EXPECT_EQ(korvane.newInstance("generations/Versioned"), 1);
        });
        EXPECT_EQ(korvane.getIntProperty(1, "Version"), 1);
    });
    EXPECT_EQ(countOf(terminal.messages(),
                  "expertClassPath: skipped " + (classes / "generations" / "pipe").string()
                      + ": neither a file nor a folder"),
        1)
        << terminal.log();
}

// A build caught half-way: the previous generation stays in use, and the
// next newInstance looks again.
struct HalfWay {
    const char* name;
    bool folder; // the entry is a class folder, else a jar
    std::function<void(const fs::path&)> spoil;
    std::string record;
};

[[maybe_unused]] static void PrintTo(const HalfWay& c, std::ostream* out)
{
    *out << c.name;
}

class ExpertClassPathHalfWay : public testing::TestWithParam<HalfWay> { };

TEST_P(ExpertClassPathHalfWay, KeepsThePreviousBuild)
{
    const HalfWay& halfWay = GetParam();
    Terminal terminal;
    fs::path entry = terminal.folder / "build" / (halfWay.folder ? "classes" : "strategies.jar");
    Author author(terminal, entry.string());
    auto build = [&](const char* version) {
        if (halfWay.folder)
            fs::copy(generations / version, entry,
                fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        else
            fs::copy_file(generations / (std::string(version) + ".jar"), entry,
                fs::copy_options::overwrite_existing);
    };
    build("v1");
    terminal.run([&](Korvane& korvane) {
        ASSERT_EQ(korvane.newInstance("generations/Versioned"), 0);
        halfWay.spoil(entry);
        ASSERT_EQ(korvane.newInstance("generations/Versioned"), 1) << korvane.getLastErrorText();
        EXPECT_STREQ(korvane.getLastErrorText(), "");
        EXPECT_EQ(korvane.getIntProperty(1, "Version"), 1);
        build("v2");
        ASSERT_EQ(korvane.newInstance("generations/Versioned"), 2) << korvane.getLastErrorText();
        EXPECT_EQ(korvane.getIntProperty(2, "Version"), 2);
    });
    Messages messages = terminal.messages();
    EXPECT_EQ(countOf(messages, halfWay.record), 1) << terminal.log();
    EXPECT_EQ(startingWith(messages, "expertClassPath: generation 2,").size(), 1u);
}

static const char notAJar[]
    = "expertClassPath: strategies.jar is being written or is not a jar; the previous build "
      "stays in use";

INSTANTIATE_TEST_SUITE_P(Cases, ExpertClassPathHalfWay,
    testing::Values(HalfWay { "EmptyJar", false,
                        [](const fs::path& jar) { std::ofstream(jar, std::ios::trunc); }, notAJar },
        HalfWay { "JarBeingWritten", false,
            [](const fs::path& jar) { fs::resize_file(jar, fs::file_size(jar) / 2); }, notAJar },
        HalfWay { "ClassFolderEmptiedByACleanBuild", true,
            [](const fs::path& classes) {
                fs::remove_all(classes);
                fs::create_directories(classes);
            },
            "expertClassPath: classes holds no files: a clean build may be at work; the previous "
            "build stays in use" }),
    [](const testing::TestParamInfo<HalfWay>& info) { return info.param.name; });

// A jar written slowly, a part at a time, while objects are made: each
// object is of a whole build.
TEST(ExpertClassPath, AJarWrittenSlowlyWhileObjectsAreMade)
{
    Terminal terminal;
    Author author(terminal);
    author.build("v1");
    terminal.run([&](Korvane& korvane) {
        ASSERT_EQ(korvane.newInstance("generations/Versioned"), 0);
        std::atomic<bool> written = false;
        std::thread writer([&] {
            std::ifstream in(generations / "v2.jar", std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(in)), {});
            std::ofstream out(author.jar, std::ios::binary | std::ios::trunc);
            for (size_t at = 0; at < bytes.size(); at += 256) {
                out.write(bytes.data() + at, std::min<size_t>(256, bytes.size() - at));
                out.flush();
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            written = true;
        });
        int made = 0;
        while (!written) {
            int slot = korvane.newInstance("generations/Versioned");
            ASSERT_GE(slot, 0) << korvane.getLastErrorText();
            int version = korvane.getIntProperty(slot, "Version");
            EXPECT_TRUE(version == 1 || version == 2) << version;
            EXPECT_EQ(std::string(korvane.getStringProperty(slot, "Helper")),
                "helper of version " + std::to_string(version));
            korvane.destroy(slot);
            ++made;
        }
        writer.join();
        EXPECT_GT(made, 2);
        ASSERT_EQ(korvane.newInstance("generations/Versioned"), 1);
        EXPECT_EQ(korvane.getIntProperty(1, "Version"), 2);
    });
    EXPECT_GE(countOf(terminal.messages(), notAJar), 1) << terminal.log();
}

// Two terminals on one data folder, rebuilding one jar together: each
// process has its copies, and neither removes the other's.
TEST(ExpertClassPath, TwoProcessesOnOneDataFolderRebuildTogether)
{
    Terminal first;
    Terminal second;
    fs::path data = first.folder / "data";
    first.useDataFolder(data);
    second.useDataFolder(data);
    fs::path jar = data / "build" / "strategies.jar";
    fs::create_directories(jar.parent_path());
    fs::copy_file(generations / "v1.jar", jar);
    first.writeProperties(Terminal::properties() + "expertClassPath=" + jar.string() + "\n");
    auto rebuilding = [&](int process) {
        return [&, process](Korvane& korvane) {
            ASSERT_EQ(korvane.newInstance("generations/Versioned"), 0)
                << korvane.getLastErrorText();
            std::ofstream(data / ("ready-" + std::to_string(process)));
            while (!fs::exists(data / ("ready-" + std::to_string(1 - process))))
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            for (int round = 0; round < 20; ++round) {
                // Written aside and renamed into place, as a careful build does.
                fs::path aside = jar.string() + "." + std::to_string(process);
                fs::copy_file(generations / (round % 2 == 0 ? "v2.jar" : "v1.jar"), aside,
                    fs::copy_options::overwrite_existing);
                fs::rename(aside, jar);
                int slot = korvane.newInstance("generations/Versioned");
                ASSERT_GE(slot, 0) << korvane.getLastErrorText();
                int version = korvane.getIntProperty(slot, "Version");
                EXPECT_EQ(std::string(korvane.getStringProperty(slot, "Helper")),
                    "helper of version " + std::to_string(version));
                korvane.destroy(slot);
            }
            EXPECT_EQ(korvane.getIntProperty(0, "Version"), 1);
            EXPECT_STREQ(korvane.getStringProperty(0, "Helper"), "helper of version 1");
        };
    };
    std::thread other([&] { second.run(rebuilding(1)); });
    first.run(rebuilding(0));
    other.join();
    EXPECT_EQ(startingWith(first.messages(), "expertClassPath: removed the copies").size(), 0u)
        << first.log();
    EXPECT_EQ(startingWith(first.messages(), "expertClassPath: can't").size(), 0u) << first.log();
}

// The log's own folder as an entry: the log changes with every record, yet
// no newInstance sees a change, and no copy holds the log.
TEST(ExpertClassPath, TheLogsFolderAsAnEntry)
{
    Terminal terminal;
    fs::path files = terminal.logFile.parent_path();
    fs::copy(generations / "v1", files, fs::copy_options::recursive);
    Author author(terminal, files.string());
    terminal.run([&](Korvane& korvane) {
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(korvane.newInstance("generations/Versioned"), i)
                << korvane.getLastErrorText();
        EXPECT_EQ(korvane.getIntProperty(2, "Number"), 3);
        EXPECT_TRUE(fs::exists(ownCopies(terminal) / "1" / "1" / "generations"));
        EXPECT_FALSE(fs::exists(ownCopies(terminal) / "1" / "1" / "korvane.log"));
        EXPECT_FALSE(fs::exists(ownCopies(terminal) / "1" / "1" / "korvane-classes"));
    });
    EXPECT_EQ(startingWith(terminal.messages(), "expertClassPath: generation").size(), 1u)
        << terminal.log();
}

// A jar whose manifest names the jar of the classes it uses: the generation
// copies that one too, and a rebuild of it is a change.
TEST(ExpertClassPath, AManifestClassPathIsFollowedIntoTheCopies)
{
    Terminal terminal;
    fs::path build = terminal.folder / "build";
    fs::copy(generations / "split", build, fs::copy_options::recursive);
    Author author(terminal, (build / "main.jar").string());
    terminal.run([&](Korvane& korvane) {
        ASSERT_EQ(korvane.newInstance("generations/Versioned"), 0) << korvane.getLastErrorText();
        EXPECT_STREQ(korvane.getStringProperty(0, "Helper"), "helper of version 1")
            << korvane.getLastErrorText();
        EXPECT_TRUE(fs::exists(ownCopies(terminal) / "1" / "2" / "helper.jar"));
        // The copy is read, not the author's jar.
        fs::copy_file(generations / "v2.jar", build / "lib" / "helper.jar",
            fs::copy_options::overwrite_existing);
        ASSERT_EQ(korvane.newInstance("generations/Versioned"), 1) << korvane.getLastErrorText();
        EXPECT_EQ(korvane.getIntProperty(1, "Version"), 1);
        EXPECT_STREQ(korvane.getStringProperty(1, "Helper"), "helper of version 2");
    });
    EXPECT_EQ(countOf(terminal.messages(), "expertClassPath: generation 2, helper.jar changed"), 1)
        << terminal.log();
}

// Without a log folder the copies go to a folder of the process's own in
// the temporary folder, and classes of the JVM's class path are made too.
TEST(ExpertClassPath, WithoutALogFolderTheCopiesGoToTheTemporaryFolder)
{
    Terminal terminal;
    Author author(terminal);
    author.build("v1");
    fs::remove_all(terminal.logFile.parent_path());
    fs::path temporary = terminal.folder / "temporary";
    fs::create_directories(temporary);
    terminal.run([&](Korvane& korvane) {
        setenv("TMPDIR", temporary.c_str(), 1);
        EXPECT_EQ(korvane.newInstance("fixtures/Strategy"), 0) << korvane.getLastErrorText();
        ASSERT_EQ(korvane.newInstance("generations/Versioned"), 1) << korvane.getLastErrorText();
        EXPECT_EQ(korvane.getIntProperty(1, "Version"), 1);
        EXPECT_TRUE(fs::exists(temporary / "korvane-classes" / processFolderName(getpid()) / "1"));
    });
}

// A released generation that something keeps: the log names it, once.
TEST(ExpertClassPath, AGenerationThatCantBeReleasedIsNamedWithWhatKeepsIt)
{
    Terminal terminal;
    fs::path classes = terminal.folder / "build" / "classes";
    fs::create_directories(classes);
    fs::copy(generations / "leaky", classes, fs::copy_options::recursive);
    Author author(terminal, classes.string());
    terminal.run([&](Korvane& korvane) {
        for (int round = 0; round < 3; ++round) {
            ASSERT_EQ(korvane.newInstance("generations/Leaky"), 0) << korvane.getLastErrorText();
            if (round == 0)
                korvane.setStringProperty(0, "Thread", "leaky ticker");
            if (round == 1)
                korvane.setStringProperty(0, "Property", "leaky.expert");
            if (round == 2)
                korvane.setBoolProperty(0, "Local", 1);
            korvane.destroy(0);
            std::ofstream(classes / ("rebuilt-" + std::to_string(round)));
        }
        ASSERT_EQ(korvane.newInstance("generations/Leaky"), 0) << korvane.getLastErrorText();
        korvane.destroy(0);
        // What holds generation 3 can't be seen, so a collection is asked
        // for once it has had time to go by itself.
        std::this_thread::sleep_for(std::chrono::milliseconds(10500));
        ASSERT_EQ(korvane.newInstance("generations/Leaky"), 0) << korvane.getLastErrorText();
    });
    Messages messages = terminal.messages();
    EXPECT_EQ(countOf(messages,
                  "expertClassPath: the classes of generation 3 stay in memory after its release "
                  "and a collection, held by what korvane can't see: an object of it in a "
                  "ThreadLocal of a thread that lives on, or in a static field of a class of the "
                  "JVM's class path; stop in deinit() what the expert started"),
        1)
        << terminal.log();
    const std::string advice = "; stop in deinit() what the expert started";
    EXPECT_EQ(countOf(messages,
                  "expertClassPath: the classes of generation 1 stay in memory after its release, "
                  "held by the thread \"leaky ticker\""
                      + advice),
        1)
        << terminal.log();
    EXPECT_EQ(countOf(messages,
                  "expertClassPath: the classes of generation 2 stay in memory after its release, "
                  "held by the system property \"leaky.expert\""
                      + advice),
        1)
        << terminal.log();
}

// A rebuild of a large entry takes a while; destroy on another thread
// doesn't wait for it.
TEST(ExpertClassPath, DestroyDoesNotWaitForARebuild)
{
    Terminal terminal;
    fs::path classes = terminal.folder / "build" / "classes";
    fs::create_directories(classes);
    fs::copy(generations / "v1", classes, fs::copy_options::recursive);
    auto writeData = [&](char fill) {
        std::ofstream data(classes / "data.bin", std::ios::binary | std::ios::trunc);
        std::string block(1 << 20, fill);
        for (int i = 0; i < 64; ++i)
            data.write(block.data(), block.size());
    };
    writeData('1');
    Author author(terminal, classes.string());
    terminal.run([&](Korvane& korvane) {
        ASSERT_EQ(korvane.newInstance("generations/Versioned"), 0) << korvane.getLastErrorText();
        ASSERT_EQ(korvane.newInstance("generations/Versioned"), 1);
        writeData('2');
        std::atomic<bool> rebuilt = false;
        std::thread rebuilding([&] {
            EXPECT_EQ(korvane.newInstance("generations/Versioned"), 2);
            rebuilt = true;
        });
        fs::path next = ownCopies(terminal) / "2";
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!fs::exists(next) && !rebuilt && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        ASSERT_TRUE(fs::exists(next) || rebuilt) << "the rebuild timed out";
        korvane.destroy(1);
        EXPECT_FALSE(rebuilt) << "destroy returned only after the rebuild";
        rebuilding.join();
        EXPECT_EQ(korvane.getIntProperty(0, "Version"), 1);
    });
    EXPECT_EQ(countOf(terminal.messages(), "expertClassPath: generation 2, classes changed"), 1)
        << terminal.log();
}
