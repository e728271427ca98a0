#include "properties.h"

#include "log.h"
#include "log_texts.h"
#include "platform.h"
#include "text.h"

#include <ctype.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Kept from one reading to the next, and read by the JVM module.
static JvmConfiguration configuration;
bool cacheMethods;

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

// A count written as HotSpot's users write one: decimal digits and nothing
// else, no sign, no blanks, no base prefix, so that "0x1" or " 1" is refused
// rather than read as 0 or 1. Gives whether it lies in [0, high].
static bool readPlainCount(const char* text, int high, int* out)
{
    if (text[0] == '\0')
        return false;
    int value = 0;
    for (const char* digit = text; *digit != '\0'; ++digit) {
        if (*digit < '0' || *digit > '9')
            return false;
        value = value * 10 + (*digit - '0');
        if (value > high)
            return false;
    }
    *out = value;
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
        logMessage(LOG_TEXT_PARAMETER, key, value);
}

// Whether the reading under way has met a "jvmOptions" key.
static bool jvmOptionsKeySeen;

// The number of characters of a UTF-8 text: its bytes that start one.
static size_t characterCount(const char* text, size_t length)
{
    size_t count = 0;
    for (size_t i = 0; i < length; ++i)
        count += (static_cast<unsigned char>(text[i]) & 0xc0) != 0x80;
    return count;
}

// The file is read only while no JVM library is loaded, so no JVM holds the
// texts of the table yet: a text that a later key replaces can go.
static void setOptionText(int index, char* text)
{
    free(configuration.options[index].optionString);
    configuration.options[index].optionString = text;
}

static void applyParameter(const char* key, const char* value)
{
    if (strcmp(key, "jvmDll") == 0) {
        size_t length = strlen(value);
        size_t characters = characterCount(value, length);
        if (characters >= maxJvmDllPath || length >= sizeof configuration.jvmDllPath) {
            logFailure("jvmDll refused: the path has %u characters, at most %u fit",
                static_cast<unsigned>(characters), static_cast<unsigned>(maxJvmDllPath - 1));
            return;
        }
        memcpy(configuration.jvmDllPath, value, length + 1);
    } else if (strcmp(key, "jvmOptions") == 0) {
        jvmOptionsKeySeen = true;
        int count;
        if (!readPlainCount(value, maxJvmOptions - 1, &count)) {
            logFailure("jvmOptions refused: \"%s\" is not a count from 0 to %d in plain digits",
                value, maxJvmOptions - 1);
            return;
        }
        configuration.initArgs.version = JNI_VERSION_1_6;
        configuration.initArgs.ignoreUnrecognized = JNI_FALSE;
        configuration.initArgs.nOptions = count + 1;
        configuration.initArgs.options = configuration.options;
        // Option 0 routes the JVM's own output into the log.
        setOptionText(0, strdup("vfprintf"));
        configuration.options[0].extraInfo = reinterpret_cast<void*>(&logRecord);
    } else if (strcmp(key, "cacheMethods") == 0) {
        if (strcmp(value, "0") == 0 || strcmp(value, "1") == 0)
            cacheMethods = value[0] == '1';
        else
            logFailure("cacheMethods refused: %s is neither 0 nor 1", value);
    } else if (strncmp(key, "jvmOption.", 10) == 0) {
        int index;
        if (!readIndex(key + 10, 0, maxJvmOptions - 1, &index)) {
            logFailure(
                "%s refused: the option number must be from 0 to %d", key, maxJvmOptions - 1);
            return;
        }
        bool representable;
        char* text = toJvmOptionEncoding(value, &representable);
        if (text == nullptr) {
            if (representable)
                logFailure("%s refused: out of memory", key);
            else
                logFailure("%s refused: the JVM reads its options in the system's encoding, "
                           "which has no form for some of its characters",
                    key);
            return;
        }
        setOptionText(index, text);
    } else if (strcmp(key, "expertClassPath") == 0) {
        free(configuration.expertClassPath);
        configuration.expertClassPath = value[0] != '\0' ? strdup(value) : nullptr;
    }
}

// Handles one line, NUL-terminated, its line end already removed.
static void parseLine(char* line, size_t length, int lineNumber)
{
    if (line[0] == '#' || line[0] == '\r')
        return;
    char* equals = static_cast<char*>(memchr(line, '=', length));
    if (equals == nullptr || equals == line)
        return;
    size_t keyLength = characterCount(line, equals - line);
    size_t valueLength = characterCount(equals + 1, length - (equals - line) - 1);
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

// Reads the rest of `file` into a new heap buffer with one byte to spare;
// null (logged) when that fails.
static char* readAll(FILE* file, size_t* length)
{
    size_t capacity = 4096;
    char* bytes = static_cast<char*>(malloc(capacity));
    *length = 0;
    while (bytes != nullptr) {
        if (capacity - *length < 2) {
            char* bigger = static_cast<char*>(realloc(bytes, capacity * 2));
            if (bigger == nullptr) {
                free(bytes);
                bytes = nullptr;
                break;
            }
            bytes = bigger;
            capacity *= 2;
        }
        *length += fread(bytes + *length, 1, capacity - *length - 1, file);
        if (ferror(file)) {
            logFailure("korvane.properties: reading failed after %u bytes: errno=%d",
                static_cast<unsigned>(*length), lastErrorCode());
            free(bytes);
            return nullptr;
        }
        if (feof(file))
            return bytes;
    }
    logFailure(
        "korvane.properties: out of memory reading %u bytes", static_cast<unsigned>(*length));
    return nullptr;
}

// The file's text as UTF-8, with one byte to spare after it: without the
// byte-order mark that Windows editors put first, and read as the system's
// 8-bit text when it isn't UTF-8. Takes `bytes`; null (logged) on failure.
static char* toUtf8Text(char* bytes, size_t* length)
{
    static const char byteOrderMark[] = "\xEF\xBB\xBF";
    size_t skipped = *length >= 3 && memcmp(bytes, byteOrderMark, 3) == 0 ? 3 : 0;
    if (isUtf8(bytes + skipped, *length - skipped)) {
        memmove(bytes, bytes + skipped, *length - skipped);
        *length -= skipped;
        return bytes;
    }
    size_t utf8Length = 0;
    char* utf8 = systemTextToUtf8(bytes + skipped, *length - skipped, &utf8Length);
    if (utf8 == nullptr)
        logFailure("korvane.properties: out of memory reading its %u bytes as text",
            static_cast<unsigned>(*length));
    free(bytes);
    *length = utf8Length;
    return utf8;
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

JvmConfiguration* readProperties()
{
    char path[sizeof propertiesPath];
    FILE* file = nativePath(propertiesPath, path, sizeof path) ? openForReading(path) : nullptr;
    if (file == nullptr)
        file = openBesideLibrary();
    if (file == nullptr) {
        logFailure(LOG_TEXT_NO_PROPERTIES);
        return nullptr;
    }
    size_t length;
    char* text = readAll(file, &length);
    fclose(file);
    if (text != nullptr)
        text = toUtf8Text(text, &length);
    if (text == nullptr)
        return nullptr;

    jvmOptionsKeySeen = false;
    cacheMethods = false;
    int lineNumber = 0;
    // Lines end at line feeds only; "\r\n", from a file written on Windows,
    // ends one too. A last line without a line end keeps all of its bytes.
    for (size_t start = 0; start < length;) {
        char* line = text + start;
        char* lineFeed = static_cast<char*>(memchr(line, '\n', length - start));
        size_t lineLength = lineFeed != nullptr ? lineFeed - line : length - start;
        start += lineLength + 1;
        if (lineFeed != nullptr && lineLength > 0 && line[lineLength - 1] == '\r')
            --lineLength;
        line[lineLength] = '\0';
        ++lineNumber;
        if (memchr(line, '\0', lineLength) != nullptr)
            logFailure("Line %d of korvane.properties skipped: it holds a NUL byte", lineNumber);
        else
            parseLine(line, lineLength, lineNumber);
    }
    free(text);
    if (!jvmOptionsKeySeen)
        logFailure("korvane.properties has no jvmOptions key, so no JVM can be created from it: "
                   "jvmOptions=N passes the options jvmOption.1 to jvmOption.N, and jvmOptions=0 "
                   "means no options of your own");
    return &configuration;
}
