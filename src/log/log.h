// The library's one log file, which also takes the JVM's own output.
#pragma once

#include <jni.h>
#include <stdarg.h>
#include <stdio.h>

// Writes one record: time, thread id and the formatted message. Logging
// never fails an operation; a record that can't be written is dropped.
int logMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes a record of a failure. The failure records of the calling thread's
// latest export call are also kept, joined by "; ", so that an expert can
// show why that call failed (lastFailureText).
int logFailure(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Marks the start of an export call on the calling thread: the failures of
// its earlier calls are forgotten, so that a void export can be checked
// right after it. Every export but the two text getters calls it. Gives the
// thread's values (see platform.h), for getJavaEnv: one lookup a call.
struct ThreadValues;
ThreadValues* startExportCall();

// The failure records of the calling thread's latest export call, or "" when
// it went well.
const char* lastFailureText();

// The folder of the log file, in the system's form; false when no log
// folder could be found.
bool logFolder(char* out, size_t size);
// The same for the log file itself.
bool logFilePath(char* out, size_t size);

// Makes the log's lock and the kind of thread value that holds the threads'
// failure texts, while the library loads (see platform.h); false when the
// lock can't be had.
bool startLog();

// A record that comes first in the log file for this process, before the
// first record that reaches the file, whenever that is (the log's folder may
// be made later): the library's version and place.
void setFirstRecord(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Closes the log file when the library is unloaded; later records are
// dropped.
void closeLog();

// Frees the log's lock, after closeLog, when the library is unloaded while
// the process lives on; records after it are dropped.
void stopLog();

// The record writer in the shape of the JVM's "vfprintf" hook, which the JVM
// calls directly and with its own calling convention. The stream is ignored.
// Gives what vfprintf gives, the count of the text's characters: the JVM
// takes anything else as a failed write. A text ending in a line feed is a
// record without it.
jint JNICALL logRecord(FILE* stream, const char* format, va_list args);

// Writes what the JVM wrote elsewhere than through the hook (the process's
// standard output during its start) as the JVM's records, a record a line,
// kept as the hook's are while keepJvmOutput is on.
void logJvmText(const char* text, size_t length);

// While the JVM starts on the calling thread, what the JVM writes through the
// hook on that thread is kept as well, so that a failed start can give the
// JVM's own words (keptJvmOutput ends it).
void keepJvmOutput();
// Ends keeping, and gives the JVM's lines kept since keepJvmOutput, trimmed
// and joined by "; " ("" for none); valid until the next keepJvmOutput.
const char* keptJvmOutput();
