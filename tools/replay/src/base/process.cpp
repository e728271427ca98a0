/*
 * Asks Linux itself: the /proc link for the program, the affinity mask for the cores.
 */
#include "process.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

std::string ownProgram()
{
    // Taking an error code keeps a failed read from throwing; the path is then empty.
    std::error_code unknown;
    return std::filesystem::read_symlink("/proc/self/exe", unknown).string();
}

long availableCores()
{
    cpu_set_t cores;
    if (sched_getaffinity(0, sizeof cores, &cores) == 0)
        return CPU_COUNT(&cores);
    // sysconf may give -1, hence the floor of one.
    return std::max(1L, sysconf(_SC_NPROCESSORS_ONLN));
}
