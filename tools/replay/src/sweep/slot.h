// One combination in a worker process: its own object, made on a thread of
// its own, fed every row of the worker's one reading and read back at the
// end. The worker runs up to a JVM's slots of them side by side.
#pragma once

#include "broadcast.h"
#include "expert.h"
#include "replay.h"
#include "results.h"
#include "trading.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

// What every slot of a worker runs alike.
struct SlotPlan {
    std::string className;
    std::vector<Property> reads; // read back at the end, in this order
    bool trade = false; // the answers become orders
    TradeSettings trading;
};

struct Slot {
    long combination = 0;
    std::vector<Property> properties; // set before init, in this order
    Tally tally;
    std::vector<nlohmann::json> reads;
    bool traded = false;
    TradeReport trading;
    RowStatus status = RowStatus::ok;
    bool ran = false; // made, set up and fed to the end or to a stop
    std::string error;
};

// The library's failure text without the slot's number, which depends on
// how the sweep was split into processes: a shard's rows are then those of
// the whole sweep.
std::string withoutSlot(const std::string& text);

// Makes the object of `slot` on the calling thread, feeds it the rows that
// `broadcast` hands to `consumer` and reads it back. `settings.stop` is
// looked at before every row. A failure leaves the broadcast and is the
// slot's error and status.
void runSlot(const SlotPlan& plan, const Exports& exports, const ReplaySettings& settings,
    const std::vector<std::string>& inputNames, RowBroadcast& broadcast, int consumer, Slot& slot);

// The row's figures in the order of the table's columns: the run's figures,
// then each property read back; `columns` empty ones for a slot that didn't run.
std::vector<std::string> slotFigures(const Slot& slot, size_t columns);
