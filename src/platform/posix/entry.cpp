// Load, unload and thread-end notifications, in the roles that DllMain's
// notifications play on Windows, the locks, and the slot that holds the
// threads' records (thread_records.cpp).
#include "platform.h"
#include "thread_records.h"

#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

// A robust mutex: a lock whose owner died is handed to the next taker.
struct Lock {
    pthread_mutex_t mutex;
};

static pthread_key_t recordKey;
static bool pinned;

Lock* newLock()
{
    Lock* lock = static_cast<Lock*>(malloc(sizeof(Lock)));
    if (lock == nullptr)
        return nullptr;
    pthread_mutexattr_t robust;
    pthread_mutexattr_init(&robust);
    pthread_mutexattr_setrobust(&robust, PTHREAD_MUTEX_ROBUST);
    int result = pthread_mutex_init(&lock->mutex, &robust);
    pthread_mutexattr_destroy(&robust);
    if (result != 0) {
        free(lock);
        return nullptr;
    }
    return lock;
}

void freeLock(Lock* lock)
{
    if (lock == nullptr)
        return;
    pthread_mutex_destroy(&lock->mutex);
    free(lock);
}

bool takeLock(Lock* lock, unsigned milliseconds, bool* ownerDied)
{
    if (ownerDied != nullptr)
        *ownerDied = false;
    if (lock == nullptr)
        return false;
    int result;
    if (milliseconds == waitForever) {
        result = pthread_mutex_lock(&lock->mutex);
    } else {
        struct timespec until;
        clock_gettime(CLOCK_REALTIME, &until);
        until.tv_sec += milliseconds / 1000;
        until.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000;
        if (until.tv_nsec >= 1000000000) {
            until.tv_nsec -= 1000000000;
            ++until.tv_sec;
        }
        result = pthread_mutex_timedlock(&lock->mutex, &until);
    }
    if (result == EOWNERDEAD) {
        pthread_mutex_consistent(&lock->mutex);
        if (ownerDied != nullptr)
            *ownerDied = true;
        return true;
    }
    return result == 0;
}

void releaseLock(Lock* lock)
{
    if (lock != nullptr)
        pthread_mutex_unlock(&lock->mutex);
}

void setLastErrorCode(int code)
{
    errno = code;
}

// The key's destructor; the system has already cleared the thread's value.
static void threadEnded(void* record)
{
    endThreadRecord(record);
}

bool makeRecordSlot()
{
    return pthread_key_create(&recordKey, threadEnded) == 0;
}

void freeRecordSlot()
{
    pthread_key_delete(recordKey);
}

void* recordSlotValue()
{
    return pthread_getspecific(recordKey);
}

bool setRecordSlotValue(void* record)
{
    return pthread_setspecific(recordKey, record) == 0;
}

__attribute__((constructor)) static void libraryLoaded()
{
    // Nothing can refuse the load here: a layer without its lock or values
    // drops what needs them.
    startThreadRecords();
    onProcessAttach();
}

__attribute__((destructor)) static void libraryUnloaded()
{
    // A kept library is only ever unloaded by the process's end, while other
    // threads may still run in it: their records stay.
    onProcessDetach(pinned);
    if (pinned)
        return;
    stopThreadRecords();
}

void keepLibraryLoaded()
{
    Dl_info self;
    if (dladdr(reinterpret_cast<void*>(&keepLibraryLoaded), &self) != 0)
        pinned = dlopen(self.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
}
