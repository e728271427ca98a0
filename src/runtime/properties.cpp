#include "runtime/runtime.h"

#include "log/log.h"
#include "platform/platform.h"

#include <ctype.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

char jvmDllPath[maxJvmDllPath];
JavaVMInitArgs jvmInitArgs;
JavaVMOption jvmOptionTable[maxJvmOptions];

static const char propertiesPath[] = "experts\\libraries\\korvane.properties";

constexpr size_t maxKeyLength = 95;
constexpr size_t maxValueLength = 3999;

// Reads an integer as atoi does (blanks, a sign, digits, no digits is 0), but
// reports whether it lies in [low, high] instead of overflowing.
static bool readIndex(const char* text, int low, int high, int* out)
{
    errno = 0;
    long value = strtol(text, nullptr, 10);
    if (errno == ERANGE || value < low || value > high)
        return false;
    *out = static_cast<int>(value);
    return true;
}

static bool containsIgnoringCase(const char* text, size_t length, const char* word)
{
    size_t wordLength = strlen(word);
    for (size_t start = 0; start + wordLength <= length; ++start) {
        size_t i = 0;
        while (i < wordLength && tolower(static_cast<unsigned char>(text[start + i])) == word[i])
            ++i;
        if (i == wordLength)
            return true;
    }
    return false;
}

// A JVM option that sets a secret system property, like
// -Djavax.net.ssl.keyStorePassword=..., is logged without its value.
static bool isSecretOption(const char* value, size_t* nameEnd)
{
    if (strncmp(value, "-D", 2) != 0)
        return false;
    const char* equals = strchr(value, '=');
    if (equals == nullptr)
        return false;
    size_t length = equals - value;
    static const char* const words[] = { "password", "passwd", "secret", "token" };
    for (const char* word : words) {
        if (containsIgnoringCase(value + 2, length - 2, word)) {
            *nameEnd = length + 1;
            return true;
        }
    }
    return false;
}

static void logParameter(const char* key, const char* value)
{
    size_t shownLength;
    if (isSecretOption(value, &shownLength))
        logMessage("Parameter: %s = %.*s****", key, static_cast<int>(shownLength), value);
    else
        logMessage("Parameter: %s = %s", key, value);
}

static void applyParameter(const char* key, const char* value)
{
    if (strcmp(key, "jvmDll") == 0) {
        size_t length = strlen(value);
        if (length >= sizeof jvmDllPath) {
            logFailure("jvmDll refused: the path has %u characters, at most %u fit",
                static_cast<unsigned>(length), static_cast<unsigned>(sizeof jvmDllPath - 1));
            return;
        }
        memcpy(jvmDllPath, value, length + 1);
    } else if (strcmp(key, "jvmOptions") == 0) {
        int count;
        if (!readIndex(value, 0, maxJvmOptions - 1, &count)) {
            logFailure(
                "jvmOptions refused: %s is not a count from 0 to %d", value, maxJvmOptions - 1);
            return;
        }
        jvmInitArgs.version = JNI_VERSION_1_6;
        jvmInitArgs.ignoreUnrecognized = JNI_FALSE;
        jvmInitArgs.nOptions = count + 1;
        jvmInitArgs.options = jvmOptionTable;
        // Option 0 routes the JVM's own output into the log.
        jvmOptionTable[0].optionString = strdup("vfprintf");
        jvmOptionTable[0].extraInfo = reinterpret_cast<void*>(&logRecord);
    } else if (strncmp(key, "jvmOption.", 10) == 0) {
        int index;
        if (!readIndex(key + 10, 0, maxJvmOptions - 1, &index)) {
            logFailure(
                "%s refused: the option number must be from 0 to %d", key, maxJvmOptions - 1);
            return;
        }
        // Earlier copies stay allocated: a JVM may hold on to option texts.
        jvmOptionTable[index].optionString = strdup(value);
    }
}

// Handles one line, its line end already removed.
static void parseLine(char* line, size_t length, int lineNumber)
{
    if (line[0] == '#' || line[0] == '\r')
        return;
    char* equals = static_cast<char*>(memchr(line, '=', length));
    if (equals == nullptr || equals == line)
        return;
    size_t keyLength = equals - line;
    size_t valueLength = length - keyLength - 1;
    if (keyLength > maxKeyLength) {
        logFailure("Line %d of korvane.properties skipped: its key has %u characters, at most "
                   "%u are allowed",
            lineNumber, static_cast<unsigned>(keyLength), static_cast<unsigned>(maxKeyLength));
        return;
    }
    *equals = '\0';
    const char* key = line;
    const char* value = equals + 1;
    if (valueLength > maxValueLength) {
        logFailure("Line %d of korvane.properties skipped: the value of %s has %u characters, "
                   "at most %u are allowed",
            lineNumber, key, static_cast<unsigned>(valueLength),
            static_cast<unsigned>(maxValueLength));
        return;
    }
    logParameter(key, value);
    applyParameter(key, value);
}

// Reads one whole line, however long, into *buffer; false at the end of the
// file. The line end ("\n", or "\r\n" from a file written on Windows) is
// dropped; a last line without one keeps all of its characters.
static bool readLine(FILE* file, char** buffer, size_t* capacity, size_t* length)
{
    *length = 0;
    for (;;) {
        if (*capacity - *length < 2) {
            size_t grown = *capacity * 2;
            char* bigger = static_cast<char*>(realloc(*buffer, grown));
            if (bigger == nullptr) {
                logFailure("korvane.properties: out of memory reading a line of %u characters",
                    static_cast<unsigned>(*length));
                return false;
            }
            *buffer = bigger;
            *capacity = grown;
        }
        if (fgets(*buffer + *length, static_cast<int>(*capacity - *length), file) == nullptr)
            return *length > 0;
        *length += strlen(*buffer + *length);
        if (*length > 0 && (*buffer)[*length - 1] == '\n') {
            --*length;
            if (*length > 0 && (*buffer)[*length - 1] == '\r')
                --*length;
            (*buffer)[*length] = '\0';
            return true;
        }
        if (feof(file))
            return true;
    }
}

// The file beside the library, for a terminal that keeps its libraries in
// its data folder (MQL4\Libraries) rather than under its working directory.
static FILE* openBesideLibrary()
{
    char path[1024];
    if (!libraryPath(path, sizeof path))
        return nullptr;
    char* end = path + strlen(path);
    while (end > path && end[-1] != '/' && end[-1] != '\\')
        --end;
    static const char name[] = "korvane.properties";
    if (static_cast<size_t>(end - path) + sizeof name > sizeof path)
        return nullptr;
    memcpy(end, name, sizeof name);
    FILE* file = openForReading(path);
    if (file != nullptr)
        logMessage("korvane.properties read from %s", path);
    return file;
}

bool readProperties()
{
    char path[sizeof propertiesPath];
    FILE* file = nativePath(propertiesPath, path, sizeof path) ? openForReading(path) : nullptr;
    if (file == nullptr)
        file = openBesideLibrary();
    if (file == nullptr) {
        logFailure("korvane.properties file not found in MT4 libraries directory");
        return false;
    }
    size_t capacity = 4096;
    char* line = static_cast<char*>(malloc(capacity));
    size_t length;
    int lineNumber = 0;
    while (line != nullptr && readLine(file, &line, &capacity, &length))
        parseLine(line, length, ++lineNumber);
    free(line);
    fclose(file);
    return true;
}
