// Stopping a replay when the user asks (Ctrl-C, SIGTERM).
#pragma once

// Blocks the stop signals in the calling thread and in every thread made
// after (the JVM's threads inherit the mask, and -Xrs keeps the JVM from
// taking them), so that they wait for stopRequested().
void blockStopSignals();

// Whether a stop signal came since blockStopSignals().
bool stopRequested();
