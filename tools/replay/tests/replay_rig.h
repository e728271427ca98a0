// The rig of korvane-replay's tests: the tool (or korvane-ticks) run as a
// process of its own in a temporary folder, with -Xcheck:jni, failing on any
// JNI warning in the library's log or the tool's output.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using nlohmann::json;

extern char** environ;

// Command lines put together from parts: a grid, then a run's own words.
inline std::vector<std::string> words(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> all;
    for (const std::vector<std::string>& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

inline std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Outcome {
    int status = -1; // the exit status
    bool timedOut = false; // killed after the time limit
    std::string out, err;
    json summary() const
    {
        return json::parse(out);
    }
};

// A limit for a run that should end by itself: room for a loaded machine
// many times slower than a quiet one.
inline constexpr auto runLimit = std::chrono::seconds(420);

// Runs `program` with `arguments`, and `environment` added to ours; its
// output goes to files in `folder`, its input comes from `input` (or none).
// Killed, and said to have timed out, after `runLimit`.
inline Outcome runProgram(const std::string& program, const std::vector<std::string>& arguments,
    const fs::path& folder, const std::vector<std::string>& environment = {},
    const std::string& input = "/dev/null")
{
    std::vector<char*> argv = { const_cast<char*>(program.c_str()) };
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> variables(environment);
    for (char** variable = environ; *variable != nullptr; ++variable)
        variables.emplace_back(*variable); // the first of a name wins
    std::vector<char*> envp;
    for (std::string& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    const fs::path out = folder / "stdout", err = folder / "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t child;
    Outcome run;
    if (posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
        const auto deadline = std::chrono::steady_clock::now() + runLimit;
        int status = 0;
        while (waitpid(child, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                run.timedOut = true;
                kill(child, SIGKILL);
                waitpid(child, &status, 0);
                break;
            }
            usleep(20000);
        }
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    run.out = readFile(out);
    run.err = readFile(err);
    return run;
}

// Each test's folder, with the terminal folder inside it.
class Replay : public testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/korvane-replay-test-XXXXXX";
        folder = mkdtemp(pattern);
        terminal = folder / "terminal";
    }

    void TearDown() override
    {
        // The single run's log, and those of a sweep's workers and shards.
        std::error_code missing;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder, missing))
            if (entry.path().filename() == "korvane.log") {
                const std::string log = readFile(entry.path());
                EXPECT_EQ(log.find("WARNING"), std::string::npos) << entry.path() << ":\n" << log;
            }
        if (HasFailure())
            fprintf(stderr, "test folder kept: %s\n", folder.c_str());
        else
            fs::remove_all(folder);
    }

    fs::path write(const std::string& name, const std::string& text) const
    {
        std::ofstream(folder / name, std::ios::binary) << text;
        return folder / name;
    }

    // The tool with the fixtures, -Xcheck:jni and the test's terminal folder.
    Outcome replay(const std::vector<std::string>& arguments,
        const std::vector<std::string>& environment = {}) const
    {
        std::vector<std::string> all = { "--classpath", FIXTURES_JAR, "--jvm-option=-Xcheck:jni",
            "--terminal-dir", terminal.string() };
        all.insert(all.end(), arguments.begin(), arguments.end());
        Outcome run = runProgram(KORVANE_REPLAY, all, folder, environment);
        EXPECT_EQ(run.out.find("WARNING"), std::string::npos) << run.out;
        EXPECT_EQ(run.err.find("WARNING"), std::string::npos) << run.err;
        return run;
    }

    fs::path folder, terminal;
};
