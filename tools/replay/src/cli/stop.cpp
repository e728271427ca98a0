/*
 * Hands the stop signals to one detached thread, which sets a flag on the first and then counts
 * down the grace time. When that time runs out or a second signal comes, this thread and
 * callsFinished compete for one atomic phase, and whichever changes it first decides how the run
 * ends. watchForStop has to come before other threads are made, since a thread inherits its signal
 * mask from its maker.
 */
#include "stop.h"

#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <cerrno>
#include <cstdio>
#include <thread>

namespace {

enum class Phase { calling, finished, endingAtOnce };

std::atomic<bool> requested { false };
// Leaves calling at most once, so ending in order and ending at once can't both win.
std::atomic<Phase> phase { Phase::calling };
std::chrono::milliseconds graceTime;
std::function<void(const std::string&)> endAtOnce;

sigset_t stopSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    return signals;
}

timespec asTimespec(std::chrono::nanoseconds length)
{
    // Splits into whole seconds and the remaining nanoseconds: 2.5 s gives 2 and 500000000.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(length);
    return { static_cast<time_t>(seconds.count()), static_cast<long>((length - seconds).count()) };
}

void endingAtOnce(const std::string& why)
{
    Phase expected = Phase::calling;
    if (phase.compare_exchange_strong(expected, Phase::endingAtOnce))
        endAtOnce(why);
}

void watch()
{
    const sigset_t signals = stopSignals();
    int signal = 0;
    while (sigwait(&signals, &signal) != 0) { }
    requested.store(true);
    const auto deadline = std::chrono::steady_clock::now() + graceTime;
    for (;;) {
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::nanoseconds::zero())
            break;
        const timespec wait = asTimespec(left);
        if (sigtimedwait(&signals, nullptr, &wait) > 0) {
            endingAtOnce("a second signal came");
            return;
        }
        // EAGAIN means the time ran out; after another error the loop waits again for what is left
        // until the deadline.
        if (errno == EAGAIN)
            break;
    }
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%g", std::chrono::duration<double>(graceTime).count());
    endingAtOnce(
        std::string("the run did not come to a stop within ") + seconds + " s of the signal");
}

} // namespace

bool watchForStop(std::chrono::milliseconds grace, std::function<void(const std::string&)> atOnce)
{
    // Both are set before the thread starts, so it can read them without a lock.
    graceTime = grace;
    endAtOnce = std::move(atOnce);
    const sigset_t signals = stopSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread watcher;
    try {
        watcher = std::thread(watch);
    } catch (const std::system_error&) {
        return false;
    }
    watcher.detach();
    return true;
}

const std::atomic<bool>& stopRequested()
{
    return requested;
}

bool callsFinished()
{
    Phase expected = Phase::calling;
    // A failed exchange puts the real phase in expected, so a repeated call still gives true.
    return phase.compare_exchange_strong(expected, Phase::finished) || expected == Phase::finished;
}
