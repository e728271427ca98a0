// The library's load, unload and thread-end notifications from the platform:
// each layer makes its locks and thread values at the load, before any
// thread can call in, and frees its locks at an unload that the process
// outlives.
#include "bridge.h"

#include "expert_classes.h"
#include "jvm.h"
#include "log.h"
#include "log_texts.h"
#include "platform.h"
#include "thread_buffers.h"

#include <stdio.h>

static void stopLayers()
{
    stopSlots();
    stopExpertClasses();
    stopJvm();
    stopLog();
}

bool onProcessAttach()
{
    // Every process's log starts with the library's version and place.
    char path[1024];
    if (!libraryPath(path, sizeof path))
        snprintf(path, sizeof path, "(a path that can't be had)");
    setFirstRecord("korvane %s loaded from %s", KORVANE_VERSION, path);
    bool started = startLog() && startJvm() && startExpertClasses();
    startThreadBuffers();
    if (!started || !startSlots()) {
        stopLayers();
        return false;
    }
    logMessage(LOG_TEXT_PROCESS_ATTACH);
    return true;
}

void onProcessDetach(bool processEnds)
{
    logMessage(LOG_TEXT_PROCESS_DETACH);
    // At the process's end other threads may still write, or hold a lock;
    // the system closes the file and frees the locks after them.
    if (!processEnds) {
        closeLog();
        stopLayers();
    }
}

void onThreadEnd()
{
    detachEndingThread();
}
