// One combination of a worker over a fake table of exports (no library, no
// JVM): how its row's status comes to be where it happens, and that a slot
// that fails leaves the shared reading rather than hold it up.
#include "slot.h"

#include <gtest/gtest.h>

namespace {

// What the fake library fails at, and what it was asked.
struct FakeSlotLibrary {
    bool failCreate = false, failSet = false, failInit = false, failTick = false;
    int ticks = 0, destroyed = 0, deinits = 0;
    std::string lastError;
};

FakeSlotLibrary* fake = nullptr;

void said(bool failed, const char* reason)
{
    fake->lastError = failed ? reason : "";
}

int fakeNewInstance(const char*)
{
    said(fake->failCreate, "newInstance(): no class Missing on the class path of slot 7");
    return fake->failCreate ? -1 : 7;
}
void fakeSetInt(int, const char*, int)
{
    said(fake->failSet, "setFast(7): no such method");
}
void fakeInit(int)
{
    said(fake->failInit, "init(7): java.lang.IllegalStateException: Fast > Slow");
}
int fakeTick(int, double, double)
{
    ++fake->ticks;
    said(fake->failTick, "processTick(7, 1.1, 1.1001): java.lang.ArithmeticException");
    return 0;
}
void fakeBar(int, double, double, double, double)
{
    said(false, "");
}
void fakeDeinit(int)
{
    ++fake->deinits;
    said(false, "");
}
void fakeDestroy(int)
{
    ++fake->destroyed;
    said(false, "");
}
const char* fakeLastError()
{
    return fake->lastError.c_str();
}

struct SlotCase {
    const char* name;
    void (*arrange)(FakeSlotLibrary&);
    bool stopped; // the stop flag set before the rows
    RowStatus status;
    bool ran;
    const char* error;
    int ticks;
};

TEST(Slot, StatusIsToldWhereItHappens)
{
    const SlotCase cases[] = {
        { "runs", [](FakeSlotLibrary&) {}, false, RowStatus::ok, true, "", 3 },
        { "not created", [](FakeSlotLibrary& f) { f.failCreate = true; }, false,
            RowStatus::notCreated, false,
            "can't create Missing: newInstance(): no class Missing on the class path of its slot",
            0 },
        { "property refused", [](FakeSlotLibrary& f) { f.failSet = true; }, false,
            RowStatus::refused, false, "--int Fast: setFast(): no such method", 0 },
        { "init refused", [](FakeSlotLibrary& f) { f.failInit = true; }, false, RowStatus::refused,
            false, "init(): java.lang.IllegalStateException: Fast > Slow", 0 },
        { "failed calls", [](FakeSlotLibrary& f) { f.failTick = true; }, false, RowStatus::ok, true,
            "the library reported 3 failed calls during the run, the first processTick at a.csv:1: "
            "processTick(1.1, 1.1001): java.lang.ArithmeticException; the latest processTick at "
            "a.csv:3: processTick(1.1, 1.1001): java.lang.ArithmeticException",
            3 },
        { "stopped", [](FakeSlotLibrary&) {}, true, RowStatus::stopped, true, "", 0 },
    };
    for (const SlotCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSlotLibrary library;
        c.arrange(library);
        fake = &library;
        Exports exports;
        exports.newInstance = fakeNewInstance;
        exports.setIntProperty = fakeSetInt;
        exports.initObject = fakeInit;
        exports.processTick = fakeTick;
        exports.addNewBar = fakeBar;
        exports.deinitObject = fakeDeinit;
        exports.destroy = fakeDestroy;
        exports.getLastErrorText = fakeLastError;

        // Two consumers: the slot, and one that reads on, which the slot must
        // not hold up however it ends.
        RowBroadcast broadcast(2);
        std::vector<FedRow>* chunk = broadcast.chunkToFill();
        for (long line = 1; line <= 3; ++line) {
            Row row;
            row.time = 1704189600000 + line * 1000;
            row.bid = 1.1;
            row.ask = 1.1001;
            chunk->push_back({ row, 0, line });
        }
        broadcast.publish();
        broadcast.finish();
        std::atomic<bool> stop { c.stopped };
        ReplaySettings settings;
        settings.barLength = 60000;
        settings.stop = &stop;
        Slot slot;
        slot.properties = { { PropertyType::integer, "Fast", "5" } };
        runSlot({ "Missing", {}, false, {} }, exports, settings, { "a.csv" }, broadcast, 0, slot);

        EXPECT_EQ(slot.status, c.status) << rowStatusName(slot.status);
        EXPECT_EQ(slot.ran, c.ran);
        EXPECT_EQ(slot.error, c.error);
        EXPECT_EQ(library.ticks, c.ticks);
        EXPECT_EQ(library.destroyed, c.status == RowStatus::notCreated ? 0 : 1);
        // A row without a run has its columns, each empty.
        if (!c.ran) {
            EXPECT_EQ(slotFigures(slot, 4), std::vector<std::string>(4));
        }
        // The other consumer reads every row and the end: the slot left or was done.
        const std::vector<FedRow>* rows = broadcast.next(1);
        ASSERT_NE(rows, nullptr);
        EXPECT_EQ(rows->size(), 3u);
        broadcast.done(1);
        EXPECT_EQ(broadcast.next(1), nullptr);
        fake = nullptr;
    }
}

} // namespace
