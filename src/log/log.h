// The library's one log file, which also takes the JVM's own output.
#pragma once

#include <jni.h>
#include <stdarg.h>
#include <stdio.h>

// Writes one record: time, thread id and the formatted message. Logging
// never fails an operation; a record that can't be written is dropped.
int logMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes a record of a failure. The failure records of the calling thread's
// latest failed export call are also kept, joined by "; ", so that an expert
// can show why its call failed (lastFailureText).
int logFailure(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Marks the start of an export call on the calling thread: its first failure
// record replaces the text of an earlier call's failure.
void startExportCall();

// The failure records of the calling thread's latest failed call, or "".
const char* lastFailureText();

// Makes the log's lock and the kind of thread value that holds the threads'
// failure texts, while the library loads (see platform.h); false when the
// lock can't be had.
bool startLog();

// Closes the log file when the library is unloaded; later records are
// dropped.
void closeLog();

// Frees the log's lock, after closeLog, when the library is unloaded while
// the process lives on; records after it are dropped.
void stopLog();

// The record writer in the shape of the JVM's "vfprintf" hook, which the JVM
// calls directly and with its own calling convention. The stream is ignored.
jint JNICALL logRecord(FILE* stream, const char* format, va_list args);
