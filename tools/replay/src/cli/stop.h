// Stopping a run when the user asks: Ctrl-C, SIGTERM or SIGHUP (a closed
// terminal window). The signals are blocked in every thread and taken by a
// thread of their own, which sets a flag the replay looks at every tick. A
// run that doesn't finish within a grace time of the first signal (an
// expert hanging in a call), or a second signal, ends the process at once.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>

// Blocks the stop signals in the calling thread and in every thread made
// after it (the JVM's threads inherit the mask, and -Xrs keeps the JVM from
// taking them), and starts the thread that waits for them. `atOnce` runs on
// that thread when the run must end at once, with why; it must end the
// process. False when the thread can't be started.
bool watchForStop(std::chrono::milliseconds grace, std::function<void(const std::string&)> atOnce);

// Set by the first stop signal.
const std::atomic<bool>& stopRequested();

// Tells the watch that the calls into the expert are over, so that the run
// may end in order however long that takes. False when the watch already
// ends the process (the caller then waits for that).
bool callsFinished();
