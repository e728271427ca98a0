#include "log.h"

#include "platform.h"

#include <atomic>
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// The log of a terminal that keeps the library in experts\libraries, and
// the one beside the library's folder (MQL4\Libraries logs to MQL4\Files)
// for a terminal that keeps it in its data folder.
static const char workingFolderLogFolder[] = "experts\\files";
static const char workingFolderLog[] = "experts\\files\\korvane.log";
static const char besideLibraryLog[] = "Files\\korvane.log";

// Under logLock. The path is chosen at the first record that finds one of
// the two folders; a file that can't be opened drops the record and is tried
// again by the next one.
static char logPath[1024];
static bool logPathChosen;
static intptr_t logFile = -1;
static bool logClosed;
// Written before the first record that reaches the file, as a record of the
// same head; empty once written.
static char firstRecord[1200];
static size_t firstRecordLength;

// Made at the library's load.
static Lock* logLock;
static ThreadValue* failureTexts;

// One lock around each write, so that records written at the same moment by
// host threads and the JVM's threads never mix within a line. Nothing is
// called under it that could log again. A thread that died holding it hands
// it on; one that hangs holding it makes the records wait, never forever.
static const unsigned logLockWait = 2000;

// The first of the two folders that exists fixes the path; while neither
// does, every record looks again, so that a folder made later is used.
static bool chooseLogPath()
{
    char folder[sizeof logPath];
    if (nativePath(workingFolderLogFolder, folder, sizeof folder) && folderExists(folder))
        return nativePath(workingFolderLog, logPath, sizeof logPath);
    // <library folder>\..\Files\korvane.log
    char path[sizeof logPath];
    if (!libraryPath(path, sizeof path))
        return false;
    for (int cuts = 0; cuts < 2; ++cuts) {
        char* separator = strrchr(path, '/');
        char* backslash = strrchr(path, '\\');
        if (backslash != nullptr && (separator == nullptr || backslash > separator))
            separator = backslash;
        if (separator == nullptr)
            return false;
        separator[1] = '\0';
        if (cuts == 0)
            separator[0] = '\0';
    }
    size_t used = strlen(path);
    if (used + sizeof besideLibraryLog > sizeof path)
        return false;
    memcpy(path + used, besideLibraryLog, sizeof besideLibraryLog);
    if (!nativePath(path, logPath, sizeof logPath))
        return false;
    // The folder is the path without its file name.
    memcpy(folder, logPath, sizeof folder);
    folder[strlen(folder) - strlen("korvane.log") - 1] = '\0';
    if (folderExists(folder))
        return true;
    logPath[0] = '\0';
    return false;
}

// Set while a record is written, under logLock. A thread that Windows kills
// hands the lock on at once, but under Wine it may still be finishing its
// write, which would land on top of the next record (an append there is a
// seek to the end and a write): the next owner gives it a moment to end.
static std::atomic<bool> writing;
static const unsigned killedWriterWait = 100;

// `head` is the length of the line's time and thread id.
static void writeLine(const char* line, size_t head, size_t length)
{
    bool ownerDied;
    if (!takeLock(logLock, logLockWait, &ownerDied))
        return;
    for (unsigned waited = 0; ownerDied && writing.load() && waited < killedWriterWait; ++waited)
        pauseMilliseconds(1);
    writing.store(true);
    if (!logPathChosen)
        logPathChosen = chooseLogPath();
    if (logFile == -1 && !logClosed && logPath[0] != '\0')
        logFile = openForAppending(logPath);
    if (logFile != -1 && firstRecordLength > 0) {
        // The head of the record at hand, the text of the first one.
        char first[sizeof firstRecord + 64];
        if (head + firstRecordLength <= sizeof first) {
            memcpy(first, line, head);
            memcpy(first + head, firstRecord, firstRecordLength);
            appendToFile(logFile, first, head + firstRecordLength);
        }
        firstRecordLength = 0;
    }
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

// While the JVM starts, what it writes through the hook on the starting
// thread is kept too, for the reason of a failed start. Only that thread
// touches `kept`.
static std::atomic<unsigned long> keepingThread;
static char kept[8192];
static size_t keptLength;

static void keepJvmText(const char* text, size_t length)
{
    if (length >= sizeof kept)
        return;
    if (keptLength + length > sizeof kept) {
        // The end of a failed start's output tells most: the oldest lines go.
        size_t drop = keptLength + length - sizeof kept;
        const char* lineEnd
            = static_cast<const char*>(memchr(kept + drop, '\n', keptLength - drop));
        drop = lineEnd != nullptr ? static_cast<size_t>(lineEnd + 1 - kept) : keptLength;
        memmove(kept, kept + drop, keptLength - drop);
        keptLength -= drop;
    }
    memcpy(kept + keptLength, text, length);
    keptLength += length;
}

// The JVM's text after the head in `whole`, a record for each of its lines
// that isn't empty: the JVM's texts end in a line feed, and some begin with
// one, and every line of the log is a whole record. Each line is moved
// behind the head in turn; `whole` has a byte to spare after the text.
static void writeJvmLines(char* whole, size_t head, size_t length)
{
    size_t end = head + length;
    for (size_t start = head; start < end;) {
        char* lineFeed = static_cast<char*>(memchr(whole + start, '\n', end - start));
        size_t next = lineFeed != nullptr ? static_cast<size_t>(lineFeed - whole) : end;
        size_t line = next - start;
        if (line > 0 && whole[start + line - 1] == '\r')
            --line;
        if (line > 0) {
            memmove(whole + head, whole + start, line);
            whole[head + line] = '\n';
            writeLine(whole, head, head + line + 1);
        }
        start = next + 1;
    }
}

// Writes one record of `format`; gives what vfprintf would give for it
// alone, the count of its characters. A message of the JVM's that ends in a
// line feed loses it (the record has its own), and one that is nothing else
// makes no record.
static int writeRecord(const char* format, va_list args, bool fromJvm)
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
        return body;
    }
    size_t length = static_cast<size_t>(head) + static_cast<size_t>(body) + 1;
    char* whole = line;
    if (length > sizeof line) {
        whole = static_cast<char*>(malloc(length));
        if (whole != nullptr) {
            memcpy(whole, line, head);
            vsnprintf(whole + head, length - head, format, again);
        }
    }
    va_end(again);
    if (whole == nullptr)
        return body;
    size_t message = static_cast<size_t>(body);
    if (fromJvm) {
        if (keepingThread.load() == currentThreadId())
            keepJvmText(whole + head, message);
        writeJvmLines(whole, static_cast<size_t>(head), message);
    } else {
        whole[head + message] = '\n';
        writeLine(whole, static_cast<size_t>(head), head + message + 1);
    }
    if (whole != line)
        free(whole);
    return body;
}

jint JNICALL logRecord(FILE*, const char* format, va_list args)
{
    return writeRecord(format, args, true);
}

static int writeJvmRecord(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int result = writeRecord(format, args, true);
    va_end(args);
    return result;
}

void logJvmText(const char* text, size_t length)
{
    // A record is at most an int's count of characters; longer texts are
    // written in pieces, each ending where a line does, as far as possible.
    const size_t piece = 1 << 20;
    while (length > 0) {
        size_t taken = length;
        if (taken > piece) {
            const char* lineEnd
                = static_cast<const char*>(memchr(text + piece / 2, '\n', piece / 2));
            taken = lineEnd != nullptr ? static_cast<size_t>(lineEnd + 1 - text) : piece;
        }
        writeJvmRecord("%.*s", static_cast<int>(taken), text);
        text += taken;
        length -= taken;
    }
}

void keepJvmOutput()
{
    keptLength = 0;
    keepingThread.store(currentThreadId());
}

const char* keptJvmOutput()
{
    keepingThread.store(0);
    // Its lines, trimmed, joined by "; ", leaving room for the reason of a
    // failed start around them: whole lines only, none cut inside a character.
    static char joined[2000];
    static const char more[] = "; ...";
    size_t used = 0;
    size_t at = 0;
    while (at < keptLength) {
        const char* start = kept + at;
        const char* end = static_cast<const char*>(memchr(start, '\n', keptLength - at));
        size_t lineLength = end != nullptr ? static_cast<size_t>(end - start) : keptLength - at;
        at += lineLength + 1;
        while (lineLength > 0 && (start[0] == ' ' || start[0] == '\t')) {
            ++start;
            --lineLength;
        }
        while (lineLength > 0 && isspace(static_cast<unsigned char>(start[lineLength - 1])))
            --lineLength;
        if (lineLength == 0)
            continue;
        size_t separator = used > 0 ? 2 : 0;
        if (used + separator + lineLength + sizeof more > sizeof joined) {
            memcpy(joined + used, more + (used > 0 ? 0 : 2), sizeof more - (used > 0 ? 0 : 2));
            return joined;
        }
        memcpy(joined + used, "; ", separator);
        memcpy(joined + used + separator, start, lineLength);
        used += separator + lineLength;
    }
    joined[used] = '\0';
    return joined;
}

// Called at the library's load, before any record.
void setFirstRecord(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int length = vsnprintf(firstRecord, sizeof firstRecord - 1, format, args);
    va_end(args);
    if (length < 0)
        return;
    size_t kept = strlen(firstRecord);
    firstRecord[kept] = '\n';
    firstRecordLength = kept + 1;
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

bool logFolder(char* out, size_t size)
{
    LockGuard guard(logLock, logLockWait);
    if (!guard.held())
        return false;
    if (!logPathChosen)
        logPathChosen = chooseLogPath();
    const char* separator = strrchr(logPath, '/');
    const char* backslash = strrchr(logPath, '\\');
    if (backslash != nullptr && (separator == nullptr || backslash > separator))
        separator = backslash;
    size_t length = separator != nullptr ? static_cast<size_t>(separator - logPath) : 0;
    bool fits = separator != nullptr && length < size;
    if (fits) {
        memcpy(out, logPath, length);
        out[length] = '\0';
    }
    return fits;
}

bool logFilePath(char* out, size_t size)
{
    LockGuard guard(logLock, logLockWait);
    if (!guard.held())
        return false;
    if (!logPathChosen)
        logPathChosen = chooseLogPath();
    return logPathChosen && snprintf(out, size, "%s", logPath) < static_cast<int>(size);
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
    int result = writeRecord(format, args, false);
    va_end(args);
    return result;
}

// The thread's failure text, and whether the current call has added to it;
// in the thread's storage, made at its first failure.
struct FailureText {
    bool failedInThisCall;
    char text[4096];
};

// A text cut to its room may end inside a UTF-8 sequence, which would make
// the whole text read as Latin-1: the cut goes back to the character's start.
static void cutAtCharacter(char* text)
{
    size_t length = strlen(text);
    for (size_t back = 1; back <= 3 && back <= length; ++back) {
        unsigned char byte = static_cast<unsigned char>(text[length - back]);
        if ((byte & 0xC0) == 0x80)
            continue; // a continuation byte: look further back
        if (byte >= 0xC0) {
            size_t announced = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
            if (announced > back)
                text[length - back] = '\0';
        }
        return;
    }
}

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

ThreadValues* startExportCall()
{
    ThreadValues* values = ownThreadValues();
    FailureText* failure = static_cast<FailureText*>(threadValueIn(values, failureTexts));
    if (failure != nullptr && failure->failedInThisCall) {
        failure->failedInThisCall = false;
        failure->text[0] = '\0';
    }
    return values;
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
        if (used < sizeof failure->text) {
            int whole = vsnprintf(failure->text + used, sizeof failure->text - used, format, args);
            if (whole >= 0 && static_cast<size_t>(whole) >= sizeof failure->text - used)
                cutAtCharacter(failure->text);
        }
        va_end(args);
    }
    va_list args;
    va_start(args, format);
    int result = writeRecord(format, args, false);
    va_end(args);
    return result;
}
