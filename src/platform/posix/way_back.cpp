// The way back from a callback that must not return to its caller (the
// JVM's abort hook during its start), by siglongjmp.
#include "platform.h"

#include <atomic>
#include <dirent.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

// One way back at a time in the process (its user holds the first-use lock).
static sigjmp_buf wayBack;
static std::atomic<long> wayBackThread;
// The process's signal handlers when the way back was made: the code that is
// left installs its own (HotSpot's for SIGSEGV, SIGBUS, SIGFPE, SIGILL,
// SIGPIPE, SIGXFSZ, SIGQUIT, SIGUSR2), which must not outlive it, unless it
// leaves threads of its own running, which may need them (a JVM whose start
// fails late has started its compiler, collector and VM threads).
static struct sigaction savedHandlers[NSIG];
static bool handlerSaved[NSIG];

// The process's threads; -1 when they can't be counted.
static int threadCount()
{
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr)
        return -1;
    int count = 0;
    while (dirent* entry = readdir(tasks))
        count += entry->d_name[0] != '.';
    closedir(tasks);
    return count;
}
static int threadsBefore;

static long thisThread()
{
    return syscall(SYS_gettid);
}

bool runWithWayBack(void (*body)(void*), void* context)
{
    long expected = 0;
    if (!wayBackThread.compare_exchange_strong(expected, thisThread())) {
        body(context);
        return true;
    }
    for (int signal = 1; signal < NSIG; ++signal)
        handlerSaved[signal] = signal != SIGKILL && signal != SIGSTOP
            && sigaction(signal, nullptr, &savedHandlers[signal]) == 0;
    threadsBefore = threadCount();
    // The signal mask is saved as well: the left code may have changed it.
    if (sigsetjmp(wayBack, 1) == 0) {
        body(context);
        wayBackThread.store(0);
        return true;
    }
    int threadsAfter = threadCount();
    if (threadsBefore >= 0 && threadsAfter >= 0 && threadsAfter <= threadsBefore) {
        for (int signal = 1; signal < NSIG; ++signal)
            if (handlerSaved[signal])
                sigaction(signal, &savedHandlers[signal], nullptr);
    }
    wayBackThread.store(0);
    return false;
}

void takeWayBack()
{
    if (wayBackThread.load() == thisThread())
        siglongjmp(wayBack, 1);
}
