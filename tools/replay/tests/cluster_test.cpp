// The Slurm script a sweep writes, and the arguments its tasks are given.
#include "cluster.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// A temporary folder that lives as long as the object and is removed with its contents, also when
// an ASSERT leaves the test early.
struct Folder {
    Folder()
    {
        // mkdtemp writes the chosen name over the X's, so this must be an array of its own and not
        // a pointer to a literal.
        char pattern[] = "/tmp/korvane-sweep-test-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~Folder()
    {
        fs::remove_all(path);
    }
    fs::path write(const std::string& name, const std::string& text) const
    {
        // The unnamed stream is closed at the end of this statement, so the text is on file before
        // the path is handed out.
        std::ofstream(path / name, std::ios::binary) << text;
        return path / name;
    }
    fs::path path;
};

TEST(Cluster, ArgumentsLoseTheDroppedOptionsInBothForms)
{
    const std::vector<std::string> arguments
        = { "--int", "A=1", "--results", "r.csv", "--results=s.csv", "--json", "--sweep",
              "int:B=1:3", "--chart=h.svg", "Class", "--", "--json" };
    // An option in the first list goes with its value, whether that is the next argument or
    // follows "="; one in the second list goes alone. From "--" on nothing is dropped, so the last
    // "--json" stays.
    EXPECT_EQ(argumentsWithout(arguments, { "--results", "--chart" }, { "--json" }),
        (std::vector<std::string> {
            "--int", "A=1", "--sweep", "int:B=1:3", "Class", "--", "--json" }));
    EXPECT_EQ(shellWord("plain/path-1.csv"), "plain/path-1.csv");
    // Within single quotes the shell expands nothing, and a single quote itself is written by
    // closing them, adding \' and opening them again.
    EXPECT_EQ(shellWord("it's $HOME"), "'it'\\''s $HOME'");
    // An empty argument needs its quotes, or the shell would drop it and the later ones would move
    // up.
    EXPECT_EQ(shellWord(""), "''");
}

// sbatch splits an "#SBATCH" line at blanks and knows only double quotes
// and backslashes; --output reads "%" as the start of a pattern.
TEST(Cluster, OutputFileNamesHoldBlanksQuotesAndPercents)
{
    const struct {
        const char* path;
        const char* line;
    } cases[] = {
        { "/data/sweep.shard-%a.log", "/data/sweep.shard-%a.log" },
        { "/my data/sweep", "\"/my data/sweep\"" },
        { "/a \"b\" \\c", "\"/a \\\"b\\\" \\\\c\"" },
        { "it's", "\"it's\"" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(sbatchWord(c.path), c.line) << c.path;
    EXPECT_EQ(slurmFileName("/runs/100%/sweep"), "/runs/100%%/sweep");
    SlurmSweep sweep;
    sweep.tool = "/opt/korvane-replay";
    sweep.folder = "/home/me";
    sweep.results = "/home/me/my runs/at 5%/sweep.csv";
    const std::string script = slurmScript(sweep);
    // The folder's own "%" is doubled, but the one in "%a" stays single, as Slurm puts the array
    // task's number there.
    EXPECT_NE(script.find("\n#SBATCH --output=\"/home/me/my runs/at 5%%/sweep.shard-%a.log\"\n"),
        std::string::npos)
        << script;
    // The merge's log is named on a command line that bash reads, so it has the shell's single
    // quotes where the #SBATCH line has double ones.
    EXPECT_NE(script.find("--output='/home/me/my runs/at 5%%/sweep.merge.log'"), std::string::npos)
        << script;
}

// The script as bash reads it, run by hand (it submits itself as the array,
// then the merge once) and as task 2 of the array, with an sbatch and a tool
// that record how they were called.
TEST(Cluster, SlurmScriptSubmitsItselfAndTheMergeOnceAndRunsItsShard)
{
    Folder folder;
    const fs::path record = folder.path / "calls";
    // Appends one line per call with each argument in brackets, so that an argument split at a
    // blank would show as two.
    const std::string recorder = "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done >> "
        + record.string() + "\necho >> " + record.string() + "\n";
    // The blank in the tool's name makes the script fail here if it leaves the path unquoted.
    const fs::path tool = folder.write("korvane replay", recorder);
    // sbatch --parsable answers "JOB;CLUSTER".
    folder.write("sbatch", recorder + "echo '77;main'\n");
    fs::permissions(tool, fs::perms::owner_all);
    fs::permissions(folder.path / "sbatch", fs::perms::owner_all);
    SlurmSweep sweep;
    sweep.tool = tool.string();
    sweep.folder = folder.path.string();
    sweep.arguments = { "--sweep", "string:Mode=a b,c", "Class", "ticks.csv", "-j", "4" };
    sweep.tasks = 3;
    sweep.cpusPerTask = 4;
    sweep.results = (folder.path / "out" / "sweep.csv").string();
    sweep.mergeArguments = { "--rank", "netProfit" };
    const std::string script = slurmScript(sweep);
    EXPECT_NE(script.find("\n#SBATCH --array=1-3\n#SBATCH --cpus-per-task=4\n"), std::string::npos)
        << script;
    const fs::path file = folder.write("sweep.sbatch", script);
    // bash -n only parses the script, so a syntax error shows up before anything is run.
    ASSERT_EQ(system(("bash -n " + file.string()).c_str()), 0) << script;
    // Starting in / shows that the script needs no particular current folder, and the test's
    // folder comes first in PATH so that its own sbatch is the one found.
    const std::string path = "cd / && PATH=" + folder.path.string() + ":$PATH ";
    ASSERT_EQ(
        system((path + "bash " + file.string() + " > " + (folder.path / "said").string()).c_str()),
        0)
        << script;
    // The two variables are what Slurm sets for a task of an array; with them the same script runs
    // its shard instead of submitting.
    ASSERT_EQ(
        system(
            (path + "SLURM_ARRAY_JOB_ID=77 SLURM_ARRAY_TASK_ID=2 bash " + file.string()).c_str()),
        0)
        << script;
    std::ifstream calls(record);
    std::string line;
    const std::string out = (folder.path / "out").string();
    std::getline(calls, line);
    EXPECT_EQ(line, "[--parsable][" + file.string() + "]");
    std::getline(calls, line);
    // The dependency names job 77 without ";main". The whole merge command is one argument of
    // --wrap, in which the tool's path is quoted for its blank.
    EXPECT_EQ(line,
        "[--parsable][--job-name=korvane-sweep-merge][--dependency=afterok:77][--output=" + out
            + "/sweep.merge.log][--chdir=" + folder.path.string() + "][--wrap=exec '"
            + tool.string() + "' merge --results " + out + "/sweep.csv --rank netProfit " + out
            + "/sweep.shard-1.csv " + out + "/sweep.shard-2.csv " + out + "/sweep.shard-3.csv]");
    std::getline(calls, line);
    // The task's number becomes the shard, 2 of 3, and also names its results file, so that tasks
    // don't write over each other.
    EXPECT_EQ(line,
        "[--sweep][string:Mode=a b,c][Class][ticks.csv][-j][4][--shard][2/3][--results][" + out
            + "/sweep.shard-2.csv]");
    // Three calls in all: the array, the merge and one shard. A fourth would mean that the task
    // had submitted something too.
    EXPECT_FALSE(std::getline(calls, line)) << line;
    std::ifstream said(folder.path / "said");
    EXPECT_NE(std::string(std::istreambuf_iterator<char>(said), {})
                  .find("job 77 and its merge as job 77"),
        std::string::npos);
}

} // namespace
