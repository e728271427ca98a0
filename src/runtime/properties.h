// The properties file that configures the JVM.
#pragma once

#include <jni.h>

constexpr int maxJvmOptions = 50; // entry 0 is the log hook, 1..49 the user's
constexpr int maxJvmDllPath = 260;

// What the properties file says: the JVM library and the arguments that
// create the JVM, and where the experts' classes come from.
struct JvmConfiguration {
    // UTF-8, so up to four bytes for each of its characters.
    char jvmDllPath[4 * maxJvmDllPath];
    JavaVMInitArgs initArgs; // its options point into `options`
    JavaVMOption options[maxJvmOptions];
    // The "expertClassPath" key's value, a heap copy; null without the key
    // or with an empty value.
    char* expertClassPath;
};

// "cacheMethods=1": each slot keeps the method ids it looks up for the life
// of its object. Set by readProperties, before the JVM is had; read only by
// a thread that has an environment, so never while it changes.
extern bool cacheMethods;

// Reads "experts\libraries\korvane.properties", or, when there is none,
// "korvane.properties" beside the library, into the process's one
// configuration and gives it; null when neither file can be opened. A later
// reading starts from what the earlier ones left: a key sets what it names.
JvmConfiguration* readProperties();
