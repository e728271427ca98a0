// How much address space the JVM takes in a 32-bit terminal: for each -Xmx
// given, a terminal process (the library loaded as the terminal loads it, a
// korvane.properties with the library's own options and that -Xmx) starts
// the JVM with its first object, and the process's address space is measured
// before and after: what is mapped (VmSize), what the JVM took, and the
// largest free region left, which is what the terminal's own next large
// allocation needs. With --below=MB the process is first cut down to its
// lowest MB megabytes (2048: a 32-bit Windows terminal; 4096 or none: one
// that is large-address-aware on 64-bit Windows, or this Linux process).
//
//   korvane_address_space [--below=MB] [--threads=N] JVM_LIBRARY XMX...
//
// Not a test: scripts/address-space.sh prints its table for the README.
#include "address_space.h"
#include "korvane.h"

#include <dlfcn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

static constexpr double megabyte = 1024.0 * 1024.0;

// In a child process: one row of the table, or why there is none.
static int measure(const char* jvm, const std::string& heap, std::size_t below, int threads)
{
    char folderTemplate[] = "/tmp/korvane-address-space-XXXXXX";
    fs::path folder = mkdtemp(folderTemplate);
    fs::create_directories(folder / "experts" / "libraries");
    fs::create_directories(folder / "experts" / "files");
    std::ofstream(folder / "experts" / "libraries" / "korvane.properties")
        << "jvmDll=" << jvm << "\njvmOptions=1\njvmOption.1=-Xmx" << heap << "\n";
    fs::current_path(folder);
    if (below != 0)
        reserveAbove(below);
    void* library = dlopen(KORVANE_LIBRARY, RTLD_NOW);
    if (library == nullptr) {
        std::printf("| %s | %s |\n", heap.c_str(), dlerror());
        return 1;
    }
    auto newInstance
        = reinterpret_cast<int(KORVANE_STDCALL*)(const char*)>(dlsym(library, "newInstance"));
    std::size_t space = below != 0 ? below : addressSpace32;
    auto mappedNow = [&] { return space - freeAddressSpace().total; };
    std::size_t mappedBefore = mappedNow();
    int slot = newInstance("java/lang/Object");
    // The experts' threads, each with the stack that a thread of this
    // process gets, and each attached.
    std::vector<std::thread> experts;
    for (int expert = 0; expert < threads; ++expert)
        experts.emplace_back([&] { newInstance("java/lang/Object"); });
    for (std::thread& expert : experts)
        expert.join();
    FreeSpace after = freeAddressSpace();
    std::size_t mapped = space - after.total;
    if (slot < 0) {
        std::printf("| %s | the JVM did not start | %.0f | | %.0f |\n", heap.c_str(),
            mapped / megabyte, after.largest / megabyte);
    } else {
        std::printf("| %s | %.0f | %.0f | %.0f | %.0f |\n", heap.c_str(),
            (mapped - mappedBefore) / megabyte, mapped / megabyte, after.total / megabyte,
            after.largest / megabyte);
    }
    std::fflush(stdout);
    fs::current_path("/");
    fs::remove_all(folder);
    return 0;
}

int main(int argc, char** argv)
{
    std::size_t below = 0;
    int threads = 0, first = 1;
    for (; first < argc && std::strncmp(argv[first], "--", 2) == 0; ++first) {
        if (std::strncmp(argv[first], "--below=", 8) == 0)
            below = std::strtoul(argv[first] + 8, nullptr, 10) << 20;
        else if (std::strncmp(argv[first], "--threads=", 10) == 0)
            threads = std::atoi(argv[first] + 10);
    }
    if (sizeof(void*) != 4 || argc - first < 2) {
        std::fprintf(stderr,
            "usage (32-bit build): %s [--below=MB] [--threads=N] JVM_LIBRARY XMX...\n", argv[0]);
        return 2;
    }
    std::printf("| -Xmx | JVM took (MB) | mapped, VmSize (MB) | free (MB) | largest free "
                "region (MB) |\n|---|---|---|---|---|\n");
    std::fflush(stdout);
    int failed = 0;
    for (int size = first + 1; size < argc; ++size) {
        pid_t child = fork();
        if (child == 0)
            _exit(measure(argv[first], argv[size], below, threads));
        int status = 0;
        waitpid(child, &status, 0);
        failed += !WIFEXITED(status) || WEXITSTATUS(status) != 0;
    }
    return failed != 0;
}
