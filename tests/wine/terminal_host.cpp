// A stand-in for the trading terminal, run under Wine: it lays out a terminal
// folder, loads korvane.dll from it and calls its exports by their plain
// names through __stdcall pointers, as the terminal does. One scenario per
// process, since the library's state is process-wide:
//
//   terminal_host list
//   terminal_host SCENARIO KORVANE_DLL DOUBLES_FOLDER
//
// The fake JVM of DOUBLES_FOLDER records what reaches it in fakejvm.txt;
// the checks read that and the library's log.
#include "scenarios.h"

#include <stdio.h>
#include <string.h>

static Scenarios allScenarios()
{
    Scenarios all;
    for (const Scenarios& group : { libraryScenarios(), jvmStartScenarios(), callScenarios(),
             threadScenarios(), classPathScenarios() })
        all.insert(all.end(), group.begin(), group.end());
    return all;
}

static void dump(const char* title, const Lines& lines)
{
    printf("  --- %s ---\n", title);
    for (const std::string& line : lines)
        printf("  %s\n", line.c_str());
}

int main(int argc, char** argv)
{
    setvbuf(stdout, nullptr, _IONBF, 0);
    const Scenarios scenarios = allScenarios();
    if (argc == 2 && strcmp(argv[1], "list") == 0) {
        for (const Scenario& scenario : scenarios)
            if (!scenario.hidden)
                printf("%s\n", scenario.name);
        return 0;
    }
    const Scenario* chosen = nullptr;
    for (const Scenario& scenario : scenarios)
        if (argc == (scenario.hidden ? 5 : 4) && strcmp(argv[1], scenario.name) == 0)
            chosen = &scenario;
    if (chosen == nullptr) {
        fprintf(stderr, "usage: terminal_host list | SCENARIO KORVANE_DLL DOUBLES_FOLDER\n");
        return 2;
    }
    hostPath = argv[0];
    built = argv[2];
    doubles = argv[3];
    if (chosen->hidden) {
        // A part of another scenario, in its terminal folder and library.
        terminal = argv[4];
        SetCurrentDirectoryA(terminal.c_str());
        library = LoadLibraryA(korvaneInExperts);
        if (library != nullptr)
            resolveExports();
        check(library != nullptr, "load korvane.dll");
    } else {
        makeTerminal(chosen->name);
        if (!chosen->loadsLibrary)
            loadKorvane();
    }
    if (failures == 0)
        chosen->run();
    if (failures > 0) {
        dump("korvane.log", readLines("experts\\files\\korvane.log"));
        dump("fakejvm.txt", jvmRecords());
    }
    printf("%s %s\n", failures == 0 ? "PASS" : "FAIL", chosen->name);
    return failures == 0 ? 0 : 1;
}
