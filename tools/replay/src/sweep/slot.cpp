#include "slot.h"

#include "figures.h"
#include "tester.h"

#include <regex>

namespace {

// Creates the object, sets its properties and calls init; false with the
// slot's error and status, the object gone, when one of them fails.
bool makeObject(const SlotPlan& plan, Expert& expert, Slot& slot)
{
    std::string error;
    if (!expert.create(plan.className, error)) {
        slot.status = RowStatus::notCreated;
        slot.error = withoutSlot(error);
        return false;
    }
    for (const Property& property : slot.properties)
        if (!expert.set(property, error)) {
            slot.status = RowStatus::refused;
            slot.error = withoutSlot(error);
            expert.destroy();
            return false;
        }
    // An object whose init fails refused its inputs: a single run says so
    // and goes on, a sweep's row ends there.
    expert.init();
    if (expert.failures().count > 0) {
        slot.status = RowStatus::refused;
        slot.error = withoutSlot(expert.failures().latest.reason);
        expert.deinit();
        expert.destroy();
        return false;
    }
    return true;
}

} // namespace

std::string withoutSlot(const std::string& text)
{
    static const std::regex alone("([A-Za-z]+)\\(\\d+\\)");
    static const std::regex first("([A-Za-z]+)\\(\\d+, ");
    static const std::regex slot("slot \\d+");
    std::string result = std::regex_replace(text, alone, "$1()");
    result = std::regex_replace(result, first, "$1(");
    return std::regex_replace(result, slot, "its slot");
}

void runSlot(const SlotPlan& plan, const Exports& exports, const ReplaySettings& settings,
    const std::vector<std::string>& inputNames, RowBroadcast& broadcast, int consumer, Slot& slot)
{
    Expert expert(exports);
    if (!makeObject(plan, expert, slot)) {
        broadcast.leave(consumer);
        return;
    }
    Tester tester(plan.trading, nullptr, nullptr);
    ReplaySettings own = settings;
    if (plan.trade)
        own.observers.push_back(&tester);
    if (replayShared(broadcast, consumer, inputNames, expert, own, slot.tally)
        == ReplayEnd::stopped)
        slot.status = RowStatus::stopped;
    if (plan.trade) {
        tester.finish(); // the data ended, or the sweep was stopped
        slot.traded = true;
        slot.trading = tester.report();
    }
    for (const Property& property : plan.reads) {
        std::string readError;
        slot.reads.push_back(expert.get(property, readError));
        if (!readError.empty() && slot.error.empty())
            slot.error = withoutSlot(readError);
    }
    expert.deinit();
    expert.destroy();
    // As a single run says on stderr, the row says what the library reported.
    if (expert.failures().count > 0 && slot.error.empty())
        slot.error = withoutSlot(failedCallsText(expert.failures()));
    slot.ran = true;
}

std::vector<std::string> slotFigures(const Slot& slot, size_t columns)
{
    if (!slot.ran)
        return std::vector<std::string>(columns);
    std::vector<std::string> figures
        = figureCells({ slot.tally, slot.traded ? &slot.trading : nullptr });
    for (const nlohmann::json& value : slot.reads)
        figures.push_back(cellText(value));
    return figures;
}
