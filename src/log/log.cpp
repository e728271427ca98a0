#include "log/log.h"

#include "platform/platform.h"

#include <chrono>
#include <mutex>
#include <stdio.h>
#include <string.h>
#include <time.h>

static const char logPath[] = "experts\\files\\korvane.log";

static FILE* logFile;
// One lock around each record, so that records written at the same moment by
// host threads and the JVM's threads never mix within a line. Nothing is
// called under it that could log again. A thread that Windows ends at process
// exit may die holding it: the records after that are dropped after a wait,
// never waited for forever.
static std::timed_mutex logLock;

// The text of ctime (weekday, month, day, hh:mm:ss, year and a line feed),
// made without ctime's shared buffer.
static void formatTime(char (&text)[40])
{
    static const char weekdays[] = "SunMonTueWedThuFriSat";
    static const char months[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    struct tm local;
    if (!localCalendarTime(time(nullptr), &local)) {
        snprintf(text, sizeof text, "%-24s\n", "(time unknown)");
        return;
    }
    snprintf(text, sizeof text, "%.3s %.3s%3d %.2d:%.2d:%.2d %d\n", &weekdays[3 * local.tm_wday],
        &months[3 * local.tm_mon], local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
        1900 + local.tm_year);
}

jint JNICALL logRecord(FILE*, const char* format, va_list args)
{
    char when[40];
    formatTime(when);
    unsigned long threadId = currentThreadId();

    std::unique_lock<std::timed_mutex> guard(logLock, std::chrono::seconds(2));
    if (!guard.owns_lock())
        return 0;
    if (logFile == nullptr) {
        char path[sizeof logPath];
        if (!nativePath(logPath, path, sizeof path))
            return 0;
        // A missing folder drops the record; the next record tries again.
        logFile = fopen(path, "a");
        if (logFile == nullptr)
            return 0;
    }
    fprintf(logFile, "%.24s T%04lu ", when, threadId);
    vfprintf(logFile, format, args);
    fputs("\n", logFile);
    fflush(logFile);
    return 0;
}

int logMessage(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int result = logRecord(nullptr, format, args);
    va_end(args);
    return result;
}

// The thread's failure text, and whether the current call has added to it.
static thread_local char failureText[1024];
static thread_local bool failedInThisCall;

void startExportCall()
{
    failedInThisCall = false;
}

const char* lastFailureText()
{
    return failureText;
}

int logFailure(const char* format, ...)
{
    size_t used = 0;
    if (failedInThisCall) {
        used = strlen(failureText);
        if (used + 2 < sizeof failureText) {
            memcpy(failureText + used, "; ", 3);
            used += 2;
        }
    }
    failedInThisCall = true;
    va_list args;
    va_start(args, format);
    // A text that doesn't fit is cut; the log keeps it whole.
    if (used < sizeof failureText)
        vsnprintf(failureText + used, sizeof failureText - used, format, args);
    va_end(args);
    va_start(args, format);
    int result = logRecord(nullptr, format, args);
    va_end(args);
    return result;
}
