// Java's standard streams, written into the log.
#pragma once

#include <jni.h>
#include <stddef.h>

// The class file of korvane/internal/LogStream, built into the library.
extern const unsigned char logStreamClass[];
extern const size_t logStreamClassSize;

// For the JVM that the library has just created: System.out and System.err
// write each line as a record of the log. A failure is logged, not returned:
// the JVM is usable all the same.
void redirectJavaStreams(JNIEnv* env);
