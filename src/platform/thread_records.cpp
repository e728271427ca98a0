// The threads' records: what each thread keeps (its thread values and its
// last load error text), linked into a list, so that the unload frees the
// records of threads that are still running. The same on every system, over
// a lock and the system's thread-local slot.
#include "thread_records.h"
#include "platform.h"

#include <stdlib.h>

constexpr int maxThreadValues = 8;

struct ThreadValue {
    void (*release)(void* value);
};

// A thread's record, what platform.h calls its values.
struct ThreadValues {
    void* values[maxThreadValues];
    char loadErrorText[loadErrorTextSize];
    ThreadValues* previous;
    ThreadValues* next;
};
using ThreadRecord = ThreadValues;

// Under recordsLock.
static ThreadValue kinds[maxThreadValues];
static int kindCount;
static ThreadRecord* firstRecord;
static Lock* recordsLock;
static bool slotReady;

bool startThreadRecords()
{
    recordsLock = newLock();
    if (recordsLock == nullptr)
        return false;
    slotReady = makeRecordSlot();
    return true;
}

static void freeRecord(ThreadRecord* record)
{
    for (int i = 0; i < maxThreadValues; ++i) {
        if (record->values[i] != nullptr && kinds[i].release != nullptr)
            kinds[i].release(record->values[i]);
    }
    free(record);
}

void stopThreadRecords()
{
    // No thread may call back into an unloaded library.
    if (slotReady)
        freeRecordSlot();
    slotReady = false;
    while (firstRecord != nullptr) {
        ThreadRecord* record = firstRecord;
        firstRecord = record->next;
        freeRecord(record);
    }
    kindCount = 0;
    freeLock(recordsLock);
    recordsLock = nullptr;
}

static ThreadRecord* ownRecord(bool create)
{
    if (!slotReady)
        return nullptr;
    ThreadRecord* record = static_cast<ThreadRecord*>(recordSlotValue());
    if (record != nullptr || !create)
        return record;
    // The callers' last error code must survive.
    int code = lastErrorCode();
    record = static_cast<ThreadRecord*>(calloc(1, sizeof(ThreadRecord)));
    if (record != nullptr && !setRecordSlotValue(record)) {
        free(record);
        record = nullptr;
    }
    if (record != nullptr) {
        takeLock(recordsLock, waitForever, nullptr);
        record->next = firstRecord;
        if (firstRecord != nullptr)
            firstRecord->previous = record;
        firstRecord = record;
        releaseLock(recordsLock);
    }
    setLastErrorCode(code);
    return record;
}

void endThreadRecord(void* value)
{
    ThreadRecord* record = static_cast<ThreadRecord*>(value);
    // POSIX clears the slot before it hands the record over: the values must
    // be readable while the layers above hear of the thread's end.
    setRecordSlotValue(record);
    onThreadEnd();
    setRecordSlotValue(nullptr);
    takeLock(recordsLock, waitForever, nullptr);
    if (record->previous != nullptr)
        record->previous->next = record->next;
    else
        firstRecord = record->next;
    if (record->next != nullptr)
        record->next->previous = record->previous;
    releaseLock(recordsLock);
    freeRecord(record);
}

ThreadValue* newThreadValue(void (*release)(void* value))
{
    if (!takeLock(recordsLock, waitForever, nullptr))
        return nullptr;
    ThreadValue* kind = nullptr;
    if (kindCount < maxThreadValues) {
        kind = &kinds[kindCount++];
        kind->release = release;
    }
    releaseLock(recordsLock);
    return kind;
}

ThreadValues* ownThreadValues()
{
    return slotReady ? static_cast<ThreadValues*>(recordSlotValue()) : nullptr;
}

void* threadValueIn(ThreadValues* values, ThreadValue* kind)
{
    return values != nullptr && kind != nullptr ? values->values[kind - kinds] : nullptr;
}

void* threadValue(ThreadValue* kind)
{
    return kind != nullptr ? threadValueIn(ownThreadValues(), kind) : nullptr;
}

bool setThreadValue(ThreadValue* kind, void* value)
{
    ThreadRecord* record = kind != nullptr ? ownRecord(value != nullptr) : nullptr;
    if (record == nullptr)
        return value == nullptr;
    record->values[kind - kinds] = value;
    return true;
}

char* threadLoadErrorText(bool create)
{
    ThreadRecord* record = ownRecord(create);
    return record != nullptr ? record->loadErrorText : nullptr;
}
