// The properties reader with any file: each input is written as
// experts/libraries/korvane.properties in a folder of its own and read.
// The log goes to /dev/null, so its records are made but not kept.
#include "expert_classes.h"
#include "java_streams.h"
#include "jvm.h"
#include "log.h"
#include "platform.h"
#include "properties.h"
#include "shutdown_watch.h"
#include "thread_buffers.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

// No JVM is ever created here, so the classes that the library defines in
// it aren't built in.
const unsigned char logStreamClass[] = { 0 };
const size_t logStreamClassSize = 0;
const unsigned char expertClassLoaderClass[] = { 0 };
const size_t expertClassLoaderClassSize = 0;
const unsigned char shutdownWatchClass[] = { 0 };
const size_t shutdownWatchClassSize = 0;

// The layers under the reader, started and stopped as the library does.
bool onProcessAttach()
{
    bool started = startLog() && startJvm();
    startThreadBuffers();
    return started;
}

void onProcessDetach(bool processEnds)
{
    if (!processEnds) {
        closeLog();
        stopJvm();
        stopLog();
    }
}

void onThreadEnd()
{
    detachEndingThread();
}

static char folder[] = "/tmp/korvane-fuzz-XXXXXX";

static void removeFolder()
{
    if (chdir("/") == 0) {
        std::filesystem::remove_all(folder);
    }
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (mkdtemp(folder) == nullptr || chdir(folder) != 0 || mkdir("experts", 0755) != 0
        || mkdir("experts/libraries", 0755) != 0 || mkdir("experts/files", 0755) != 0
        || symlink("/dev/null", "experts/files/korvane.log") != 0) {
        perror("properties fuzzer: the terminal folder");
        abort();
    }
    atexit(removeFolder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FILE* file = fopen("experts/libraries/korvane.properties", "wb");
    if (file == nullptr || fwrite(data, 1, size, file) != size || fclose(file) != 0) {
        perror("properties fuzzer: writing the file");
        abort();
    }
    readProperties();
    return 0;
}
