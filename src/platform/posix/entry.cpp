// Load, unload and thread-end notifications, in the roles that DllMain's
// notifications play on Windows, and what they set up: the process-wide
// locks and the threads' records.
#include "platform/platform.h"
#include "platform_private.h"

#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

// Robust mutexes: a lock whose owner died is handed to the next taker. The
// last one guards the list of thread records.
static pthread_mutex_t locks[processLockCount + 1];
static const int recordsLock = processLockCount;

// What one thread keeps; linked into a list, so that the unload frees the
// records of threads that are still running.
struct ThreadRecord {
    void* values[threadValueCount];
    char loadErrorText[loadErrorTextSize];
    ThreadRecord* previous;
    ThreadRecord* next;
};

static pthread_key_t recordKey;
static bool recordKeyReady;
static ThreadRecord* firstRecord;
static bool pinned;

static bool takeAnyLock(int lock, unsigned milliseconds, bool* ownerDied)
{
    int result;
    if (milliseconds == waitForever) {
        result = pthread_mutex_lock(&locks[lock]);
    } else {
        struct timespec until;
        clock_gettime(CLOCK_REALTIME, &until);
        until.tv_sec += milliseconds / 1000;
        until.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000;
        if (until.tv_nsec >= 1000000000) {
            until.tv_nsec -= 1000000000;
            ++until.tv_sec;
        }
        result = pthread_mutex_timedlock(&locks[lock], &until);
    }
    if (result == EOWNERDEAD) {
        pthread_mutex_consistent(&locks[lock]);
        if (ownerDied != nullptr)
            *ownerDied = true;
        return true;
    }
    return result == 0;
}

bool takeLock(ProcessLock lock, unsigned milliseconds, bool* ownerDied)
{
    if (ownerDied != nullptr)
        *ownerDied = false;
    return takeAnyLock(lock, milliseconds, ownerDied);
}

void releaseLock(ProcessLock lock)
{
    pthread_mutex_unlock(&locks[lock]);
}

static void unlinkRecord(ThreadRecord* record)
{
    takeAnyLock(recordsLock, waitForever, nullptr);
    if (record->previous != nullptr)
        record->previous->next = record->next;
    else
        firstRecord = record->next;
    if (record->next != nullptr)
        record->next->previous = record->previous;
    pthread_mutex_unlock(&locks[recordsLock]);
}

static void freeRecord(ThreadRecord* record)
{
    releaseThreadValues(record->values);
    free(record);
}

// The key's destructor; the system has already cleared the thread's value.
static void threadEnded(void* value)
{
    ThreadRecord* record = static_cast<ThreadRecord*>(value);
    pthread_setspecific(recordKey, record);
    onThreadEnd();
    pthread_setspecific(recordKey, nullptr);
    unlinkRecord(record);
    freeRecord(record);
}

static ThreadRecord* ownRecord(bool create)
{
    if (!recordKeyReady)
        return nullptr;
    ThreadRecord* record = static_cast<ThreadRecord*>(pthread_getspecific(recordKey));
    if (record != nullptr || !create)
        return record;
    record = static_cast<ThreadRecord*>(calloc(1, sizeof(ThreadRecord)));
    if (record == nullptr)
        return nullptr;
    if (pthread_setspecific(recordKey, record) != 0) {
        free(record);
        return nullptr;
    }
    takeAnyLock(recordsLock, waitForever, nullptr);
    record->next = firstRecord;
    if (firstRecord != nullptr)
        firstRecord->previous = record;
    firstRecord = record;
    pthread_mutex_unlock(&locks[recordsLock]);
    return record;
}

// Every export asks for the thread's values: the record is looked up here
// without a call in between.
void* threadValue(ThreadValue which)
{
    if (!recordKeyReady)
        return nullptr;
    ThreadRecord* record = static_cast<ThreadRecord*>(pthread_getspecific(recordKey));
    return record != nullptr ? record->values[which] : nullptr;
}

bool setThreadValue(ThreadValue which, void* value)
{
    ThreadRecord* record = ownRecord(value != nullptr);
    if (record == nullptr)
        return value == nullptr;
    record->values[which] = value;
    return true;
}

char* threadLoadErrorText(bool create)
{
    ThreadRecord* record = ownRecord(create);
    return record != nullptr ? record->loadErrorText : nullptr;
}

__attribute__((constructor)) static void libraryLoaded()
{
    pthread_mutexattr_t robust;
    pthread_mutexattr_init(&robust);
    pthread_mutexattr_setrobust(&robust, PTHREAD_MUTEX_ROBUST);
    for (pthread_mutex_t& lock : locks)
        pthread_mutex_init(&lock, &robust);
    pthread_mutexattr_destroy(&robust);
    recordKeyReady = pthread_key_create(&recordKey, threadEnded) == 0;
    onProcessAttach();
}

__attribute__((destructor)) static void libraryUnloaded()
{
    // A kept library is only ever unloaded by the process's end, while other
    // threads may still run in it: their records stay.
    onProcessDetach(pinned);
    if (pinned)
        return;
    // No thread may call back into an unloaded library.
    if (recordKeyReady)
        pthread_key_delete(recordKey);
    recordKeyReady = false;
    while (firstRecord != nullptr) {
        ThreadRecord* record = firstRecord;
        firstRecord = record->next;
        freeRecord(record);
    }
    for (pthread_mutex_t& lock : locks)
        pthread_mutex_destroy(&lock);
}

void keepLibraryLoaded()
{
    Dl_info self;
    if (dladdr(reinterpret_cast<void*>(&keepLibraryLoaded), &self) != 0)
        pinned = dlopen(self.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
}
