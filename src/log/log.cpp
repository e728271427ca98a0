#include "log.h"

#include "platform.h"

#include <atomic>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// The log of a terminal that keeps the library in experts\libraries, and
// the one beside the library's folder (MQL4\Libraries logs to MQL4\Files)
// for a terminal that keeps it in its data folder.
static const char workingFolderLogFolder[] = "experts\\files";
static const char workingFolderLog[] = "experts\\files\\korvane.log";
static const char besideLibraryLog[] = "Files\\korvane.log";

// Under logLock. The path is chosen at the first record; a file that can't
// be opened drops the record and is tried again by the next one.
static char logPath[1024];
static bool logPathChosen;
static intptr_t logFile = -1;
static bool logClosed;

// Made at the library's load.
static Lock* logLock;
static ThreadValue* failureTexts;

// One lock around each write, so that records written at the same moment by
// host threads and the JVM's threads never mix within a line. Nothing is
// called under it that could log again. A thread that died holding it hands
// it on; one that hangs holding it makes the records wait, never forever.
static const unsigned logLockWait = 2000;

static void chooseLogPath()
{
    logPathChosen = true;
    char folder[sizeof logPath];
    if (nativePath(workingFolderLogFolder, folder, sizeof folder) && folderExists(folder)) {
        nativePath(workingFolderLog, logPath, sizeof logPath);
        return;
    }
    // <library folder>\..\Files\korvane.log
    char path[sizeof logPath];
    if (!libraryPath(path, sizeof path))
        return;
    for (int cuts = 0; cuts < 2; ++cuts) {
        char* separator = strrchr(path, '/');
        char* backslash = strrchr(path, '\\');
        if (backslash != nullptr && (separator == nullptr || backslash > separator))
            separator = backslash;
        if (separator == nullptr)
            return;
        separator[1] = '\0';
        if (cuts == 0)
            separator[0] = '\0';
    }
    size_t used = strlen(path);
    if (used + sizeof besideLibraryLog > sizeof path)
        return;
    memcpy(path + used, besideLibraryLog, sizeof besideLibraryLog);
    nativePath(path, logPath, sizeof logPath);
}

// Set while a record is written, under logLock. A thread that Windows kills
// hands the lock on at once, but under Wine it may still be finishing its
// write, which would land on top of the next record (an append there is a
// seek to the end and a write): the next owner gives it a moment to end.
static std::atomic<bool> writing;
static const unsigned killedWriterWait = 100;

static void writeLine(const char* line, size_t length)
{
    bool ownerDied;
    if (!takeLock(logLock, logLockWait, &ownerDied))
        return;
    for (unsigned waited = 0; ownerDied && writing.load() && waited < killedWriterWait; ++waited)
        pauseMilliseconds(1);
    writing.store(true);
    if (!logPathChosen)
        chooseLogPath();
    if (logFile == -1 && !logClosed && logPath[0] != '\0')
        logFile = openForAppending(logPath);
    if (logFile != -1)
        appendToFile(logFile, line, length);
    writing.store(false);
    releaseLock(logLock);
}

// The text of ctime (weekday, month, day, hh:mm:ss, year), made without
// ctime's shared buffer.
static int formatTime(char* text, size_t size)
{
    static const char weekdays[] = "SunMonTueWedThuFriSat";
    static const char months[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    struct tm local;
    if (!currentLocalTime(&local))
        return snprintf(text, size, "%-24s", "(time unknown)");
    return snprintf(text, size, "%.3s %.3s%3d %.2d:%.2d:%.2d %d", &weekdays[3 * local.tm_wday],
        &months[3 * local.tm_mon], local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
        1900 + local.tm_year);
}

jint JNICALL logRecord(FILE*, const char* format, va_list args)
{
    // The whole line is made first and written at once.
    char line[2048];
    int head = formatTime(line, sizeof line);
    head += snprintf(line + head, sizeof line - head, " T%04lu ", currentThreadId());
    va_list again;
    va_copy(again, args);
    int body = vsnprintf(line + head, sizeof line - head, format, args);
    if (body < 0) {
        va_end(again);
        return 0;
    }
    size_t length = static_cast<size_t>(head) + static_cast<size_t>(body) + 1;
    if (length < sizeof line) {
        line[length - 1] = '\n';
        writeLine(line, length);
    } else {
        char* whole = static_cast<char*>(malloc(length + 1));
        if (whole != nullptr) {
            memcpy(whole, line, head);
            vsnprintf(whole + head, length - head, format, again);
            whole[length - 1] = '\n';
            writeLine(whole, length);
            free(whole);
        }
    }
    va_end(again);
    return 0;
}

bool startLog()
{
    logLock = newLock();
    failureTexts = newThreadValue(free);
    return logLock != nullptr;
}

void stopLog()
{
    freeLock(logLock);
    logLock = nullptr;
}

void closeLog()
{
    bool ownerDied;
    if (!takeLock(logLock, logLockWait, &ownerDied))
        return;
    if (logFile != -1)
        closeFile(logFile);
    logFile = -1;
    logClosed = true;
    releaseLock(logLock);
}

int logMessage(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int result = logRecord(nullptr, format, args);
    va_end(args);
    return result;
}

// The thread's failure text, and whether the current call has added to it;
// in the thread's storage, made at its first failure.
struct FailureText {
    bool failedInThisCall;
    char text[1024];
};

static FailureText* threadFailure(bool create)
{
    FailureText* failure = static_cast<FailureText*>(threadValue(failureTexts));
    if (failure != nullptr || !create)
        return failure;
    failure = static_cast<FailureText*>(calloc(1, sizeof(FailureText)));
    if (failure != nullptr && !setThreadValue(failureTexts, failure)) {
        free(failure);
        failure = nullptr;
    }
    return failure;
}

void startExportCall()
{
    FailureText* failure = threadFailure(false);
    if (failure != nullptr)
        failure->failedInThisCall = false;
}

const char* lastFailureText()
{
    FailureText* failure = threadFailure(false);
    return failure != nullptr ? failure->text : "";
}

int logFailure(const char* format, ...)
{
    FailureText* failure = threadFailure(true);
    if (failure != nullptr) {
        size_t used = 0;
        if (failure->failedInThisCall) {
            used = strlen(failure->text);
            if (used + 2 < sizeof failure->text) {
                memcpy(failure->text + used, "; ", 3);
                used += 2;
            }
        }
        failure->failedInThisCall = true;
        va_list args;
        va_start(args, format);
        // A text that doesn't fit is cut; the log keeps it whole.
        if (used < sizeof failure->text)
            vsnprintf(failure->text + used, sizeof failure->text - used, format, args);
        va_end(args);
    }
    va_list args;
    va_start(args, format);
    int result = logRecord(nullptr, format, args);
    va_end(args);
    return result;
}
