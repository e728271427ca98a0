// The texts of the log and of getLastErrorText that experts, terminals'
// scripts and the tests rely on, named in this one place. They are string
// literals, so that the compiler still checks each format against its
// arguments.
//
// Stable: the texts below keep their spelling, misspellings and all, from one
// release to the next; logs of terminals have always shown them so, and
// experts and scripts match on them. A new text joins them only when
// somebody is to rely on it; every other record of the library (the reasons
// after these, the JVM's identity, the expert class path's records) may be
// reworded, and only its meaning is kept.
#pragma once

// The library's load and unload.
#define LOG_TEXT_PROCESS_ATTACH "DLL_PROCESS_ATTACH"
#define LOG_TEXT_PROCESS_DETACH "DLL_PROCESS_DETACH"

// The properties file.
#define LOG_TEXT_PARAMETER "Parameter: %s = %s"
#define LOG_TEXT_NO_PROPERTIES "korvane.properties file not found in MT4 libraries directory"
#define LOG_TEXT_PROPERTIES_UNREAD "Error during reading korvane.properties files"

// The JVM's start, in the order of a first call that creates it.
#define LOG_TEXT_MODULE_FAILED "Module loading failed"
#define LOG_TEXT_UNABLE_TO_OPEN "Unable to open %s"
#define LOG_TEXT_NO_PROC_ADDRESS "Unable to find proc address of %s in %s"
#define LOG_TEXT_CHECKING "Checking for JVM instances"
#define LOG_TEXT_JVMS_FOUND "%d existing JVM found"
#define LOG_TEXT_JOINED "Attached to existing JVM"
#define LOG_TEXT_CREATING "No JVM exists -> create new JVM"
#define LOG_TEXT_CREATE_FAILED "createJavaVm failed"
#define LOG_TEXT_CREATED "JVM instance created"
#define LOG_TEXT_ATTACHED "Attached to JVM"
// The beginnings of the reasons that every later call gives after a start
// that can't be tried again; the JVM's words and the advice follow.
#define LOG_TEXT_START_REFUSED "The JVM did not start: "
#define LOG_TEXT_START_ABORTED "The JVM could not start and would have ended the terminal: "
// The JVM's end, after its shutdown hooks.
#define LOG_TEXT_SYSTEM_EXIT "Java called System.exit(%d); the terminal ends now"

// The client slots and the calls.
#define LOG_TEXT_INITIALIZE "initialize(%s) : %d"
#define LOG_TEXT_INITIALIZE_FAILED "initialize(%s) failed, slot %d stays free"
#define LOG_TEXT_NO_SLOTS "initialize() failed, no more client slots available"
#define LOG_TEXT_DEINITIALIZE "deinitialize(%d)"
#define LOG_TEXT_LAST_SLOT_FREED "destroy JVM finished."
#define LOG_TEXT_METHOD_NOT_FOUND "findProperyMethod(): method not found: %s"
#define LOG_TEXT_TICK_NOT_FOUND "processTick() method not found"
#define LOG_TEXT_BAR_NOT_FOUND "addNewBar() method not found"
#define LOG_TEXT_NO_OBJECT "%s(): no object in slot %d"
