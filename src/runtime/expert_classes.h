// The expert class path: jars and class folders that the experts' classes
// come from when korvane.properties names them ("expertClassPath"), loaded
// through a class loader of the library's own, a new one (a generation)
// whenever an entry has changed, so that a rebuilt expert runs without a
// restart of the terminal.
#pragma once

#include <jni.h>

// The loader of one generation and what the library keeps of it.
struct ExpertGeneration;

// Makes the lock of the generations while the library loads (see
// platform.h); false when it can't be had.
bool startExpertClasses();
// Frees it, when the library is unloaded while the process lives on.
void stopExpertClasses();

// Whether korvane.properties has the key, read once an environment was had
// (getJavaEnv): without it, the classes of objects come from the JVM's own
// class path and nothing here is used.
bool expertClassPathSet();

// The class named `javaName` (packages separated by "/" or "."), from the
// generation of the entries as they are now: a new one when any entry
// changed since the last. On success the generation counts the caller's
// object in *generation until releaseExpertGeneration. Null when the class
// can't be had: with a pending Java exception when the generation has no
// such class, else with records saying why.
jclass loadExpertClass(JNIEnv* env, const char* javaName, ExpertGeneration** generation);

// An object of `generation` is gone. The last one of a generation that is no
// longer the newest closes its loader, so that its classes can be unloaded,
// and removes its copies.
void releaseExpertGeneration(JNIEnv* env, ExpertGeneration* generation);

// The class file of korvane/internal/ExpertClassLoader, built into the library.
extern const unsigned char expertClassLoaderClass[];
extern const size_t expertClassLoaderClassSize;
