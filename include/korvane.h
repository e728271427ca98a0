/* korvane.dll's exports, as its hosts call them: the trading terminal,
 * korvane-replay and the tests. Plain C, without jni.h.
 *
 * Java objects live in ten client slots (0 to 9): newInstance makes one by
 * class name ("pkg/Name", or "pkg.Name" as Java writes it), the other calls
 * name its slot. Every export turns a failure into its failure result (-1, 0,
 * 0.0, null or nothing) and writes the reason to the log. getLastErrorText
 * tells about the calling thread's latest call: its reasons, or "" when it
 * went well. Every export but the two getLastErrorText calls forgets the
 * earlier text when it starts, so that a call without a failure result is
 * checked by reading the text right after it. Calls on one slot come from one
 * expert, one at a time.
 *
 * The W exports take and give their texts in UTF-16, NUL-terminated, as a
 * terminal of build 600 or later passes its strings; the others take the
 * host's 8-bit texts (UTF-8 when valid, else Latin-1). Same results, same log
 * records. A text that an export returns belongs to the library: it stays
 * readable for at least the next 15 text-returning calls on the same thread.
 *
 * KORVANE_EXPORTS is the one list of the exports: the library's export files
 * (the Windows .def and the Linux version script) are made from it, and the
 * hosts resolve the exports by name from it. */
#ifndef KORVANE_H
#define KORVANE_H

#ifndef __cplusplus
#include <uchar.h> /* char16_t */
#endif

/* The terminal calls every export with the __stdcall convention. */
#if defined(_WIN32)
#define KORVANE_STDCALL __stdcall
#else
#define KORVANE_STDCALL
#endif

/* Only the exports are visible outside the library; on Windows the .def file
 * names them. */
#if defined(KORVANE_BUILDING_LIBRARY) && !defined(_WIN32)
#define KORVANE_EXPORT __attribute__((visibility("default")))
#else
#define KORVANE_EXPORT
#endif

/* The client slots, 0 to KORVANE_CLIENT_SLOTS - 1: as many objects at once
 * in one process. */
#define KORVANE_CLIENT_SLOTS 10

/* X(result, name, parameters), an export a line, each with its contract. */
#define KORVANE_EXPORTS(X)                                                                         \
    /* The slot (0 to 9) of a new object of the class; -1 on failure. */                           \
    X(int, newInstance, (const char* className))                                                   \
    /* Frees the slot; nothing happens for a slot without an object. */                            \
    X(void, destroy, (int slot))                                                                   \
    /* Calls init(); on failure nothing happens. */                                                \
    X(void, initObject, (int slot))                                                                \
    /* Calls deinit(); on failure nothing happens. */                                              \
    X(void, deinitObject, (int slot))                                                              \
    /* The answer of processTick(bid, ask); 0 on failure. */                                       \
    X(int, processTick, (int slot, double bid, double ask))                                        \
    /* Calls addNewBar(open, high, low, close); on failure nothing happens. */                     \
    X(void, addNewBar, (int slot, double open, double high, double low, double close))             \
    /* Calls setName(int); on failure nothing happens. */                                          \
    X(void, setIntProperty, (int slot, const char* name, int value))                               \
    /* The result of getName(); 0 on failure. */                                                   \
    X(int, getIntProperty, (int slot, const char* name))                                           \
    /* Calls setName(double); on failure nothing happens. */                                       \
    X(void, setDoubleProperty, (int slot, const char* name, double value))                         \
    /* The result of getName(); 0.0 on failure. */                                                 \
    X(double, getDoubleProperty, (int slot, const char* name))                                     \
    /* Calls setName(String); on failure nothing happens. */                                       \
    X(void, setStringProperty, (int slot, const char* name, const char* value))                    \
    /* The result of getName() in UTF-8, a returned text; null on failure or for null. */          \
    X(char*, getStringProperty, (int slot, const char* name))                                      \
    /* Calls setName(boolean) with value != 0; on failure nothing happens. */                      \
    X(void, setBoolProperty, (int slot, const char* name, int value))                              \
    /* The result of isName(), 1 or 0; 0 on failure. */                                            \
    X(int, getBoolProperty, (int slot, const char* name))                                          \
    /* Why the thread's latest call failed, its records joined by "; "; "" when it went well. */   \
    X(const char*, getLastErrorText, (void))                                                       \
    /* newInstance with a UTF-16 class name. */                                                    \
    X(int, newInstanceW, (const char16_t* className))                                              \
    /* setIntProperty with a UTF-16 name. */                                                       \
    X(void, setIntPropertyW, (int slot, const char16_t* name, int value))                          \
    /* getIntProperty with a UTF-16 name. */                                                       \
    X(int, getIntPropertyW, (int slot, const char16_t* name))                                      \
    /* setDoubleProperty with a UTF-16 name. */                                                    \
    X(void, setDoublePropertyW, (int slot, const char16_t* name, double value))                    \
    /* getDoubleProperty with a UTF-16 name. */                                                    \
    X(double, getDoublePropertyW, (int slot, const char16_t* name))                                \
    /* setStringProperty with UTF-16 texts. */                                                     \
    X(void, setStringPropertyW, (int slot, const char16_t* name, const char16_t* value))           \
    /* getStringProperty in UTF-16, a returned text; null on failure or for null. */               \
    X(const char16_t*, getStringPropertyW, (int slot, const char16_t* name))                       \
    /* setBoolProperty with a UTF-16 name. */                                                      \
    X(void, setBoolPropertyW, (int slot, const char16_t* name, int value))                         \
    /* getBoolProperty with a UTF-16 name. */                                                      \
    X(int, getBoolPropertyW, (int slot, const char16_t* name))                                     \
    /* getLastErrorText in UTF-16, a returned text; "" when the latest call went well. */          \
    X(const char16_t*, getLastErrorTextW, (void))

#ifdef __cplusplus
extern "C" {
#endif

#define KORVANE_DECLARE_EXPORT(result, name, parameters)                                           \
    KORVANE_EXPORT result KORVANE_STDCALL name parameters;
KORVANE_EXPORTS(KORVANE_DECLARE_EXPORT)
#undef KORVANE_DECLARE_EXPORT

#ifdef __cplusplus
}
#endif

#endif /* KORVANE_H */
