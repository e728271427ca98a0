// The machine-dependent part of jni.h for 32-bit Windows, which the JDKs of
// other systems don't ship. It must match what a Windows JVM was built with:
// a wrong calling convention here corrupts the terminal's stack.
#pragma once

#define JNIEXPORT __declspec(dllexport)
#define JNIIMPORT __declspec(dllimport)
// The callee pops its arguments, in both directions: the invocation entry
// points, the function tables and the hooks the JVM calls back.
#define JNICALL __stdcall

// The sizes that the Windows JVM's own headers give them.
typedef long jint;
typedef long long jlong;
typedef signed char jbyte;
