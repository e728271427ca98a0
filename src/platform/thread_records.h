// Inside the platform: the threads' records, kept by thread_records.cpp the
// same way on every system, over the few calls that each system's entry.cpp
// gives it.
#pragma once

#include <stddef.h>

constexpr size_t loadErrorTextSize = 512;

// The calling thread's buffer for its last load error text, in its record
// (made when `create`); null when there is none.
char* threadLoadErrorText(bool create);

// At the library's load, before onProcessAttach: false when the records'
// lock can't be made (then no thread keeps a record).
bool startThreadRecords();
// The thread whose record this is ends: onThreadEnd, then its values are
// released and the record freed.
void endThreadRecord(void* record);
// At the library's unload, after onProcessDetach, while the process lives
// on: frees every record that is left and the kinds of thread values.
void stopThreadRecords();

// --- What each system's entry.cpp gives the records ---

// The system's thread-local slot that holds each thread's record: made at
// load (false when there is none), freed at unload. A thread with a record
// in it that ends is handed to endThreadRecord.
bool makeRecordSlot();
void freeRecordSlot();
// Null when there is no slot. Neither call changes the last error code.
void* recordSlotValue();
bool setRecordSlotValue(void* record);

// Sets the calling thread's last system error code (SetLastError / errno).
void setLastErrorCode(int code);
