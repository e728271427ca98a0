#include "sweep_worker.h"

#include "combination_list.h"
#include "library.h"
#include "protocol.h"
#include "run.h"
#include "running.h"
#include "slot.h"
#include "stop.h"
#include "sweeping.h"
#include "terminal.h"

#include <unistd.h>

#include <cstdio>
#include <thread>

namespace {

// Says `message` to the sweep, a line at once.
void tell(const WorkerMessage& message)
{
    std::printf("%s\n", formatWorkerMessage(message).c_str());
    std::fflush(stdout);
}

// The combinations of the grid that the sweep gave, as runs "1:10,17";
// false, said on stderr, for none of the grid's.
bool readCombinations(
    const WorkerOptions& options, const SweepGrid& grid, std::vector<long>& combinations)
{
    if (!parseCombinationRuns(options.workerRange, grid.size(), combinations)) {
        fail("--sweep-worker " + options.workerRange + ": no combinations of the grid");
        return false;
    }
    return true;
}

// Makes the worker's terminal folder and enters it; false, said on stderr.
bool enterFolder(RunOptions& options)
{
    std::filesystem::path folder;
    std::string error;
    if (!prepareTerminal(terminalSettings(options), folder, error)) {
        fail(error);
        return false;
    }
    // The library was named from where the sweep was started.
    makeAbsolute({ &options.library });
    if (chdir(folder.c_str()) != 0) {
        fail(folder.string() + ": can't be entered");
        return false;
    }
    return true;
}

// Reads the inputs into the broadcast, telling the sweep how far it got,
// until they end, fail, a stop or every slot has left.
RowFeed::Next readInputs(const std::vector<std::unique_ptr<RowSource>>& inputs,
    const ReplaySettings& settings, RowBroadcast& broadcast, Tally& tally, std::string& error)
{
    RowFeed feed(inputs, settings, tally);
    RowFeed::Next next = RowFeed::Next::row;
    std::uint64_t bytesTold = 0;
    Row row;
    while (next == RowFeed::Next::row) {
        std::vector<FedRow>* chunk = broadcast.chunkToFill();
        if (chunk == nullptr)
            break; // every object failed
        // Only the rows of --from and --to reach the combinations, which
        // start without a history.
        while (chunk->size() < RowBroadcast::chunkRows
            && (next = feed.next(row, error)) == RowFeed::Next::row) {
            if (row.time >= settings.to) {
                next = RowFeed::Next::end;
                break;
            }
            if (row.time >= settings.from)
                chunk->push_back({ row, static_cast<unsigned>(feed.input()), feed.line() });
        }
        WorkerMessage progress;
        progress.rows = static_cast<long>(chunk->size());
        broadcast.publish();
        progress.bytes = feed.bytesRead() - bytesTold;
        bytesTold = feed.bytesRead();
        tell(progress);
    }
    broadcast.finish();
    return next;
}

// Tells the sweep each slot's row; whether any was stopped.
bool tellRows(
    const Options& options, std::vector<Slot>& slots, bool readingStopped, const Tally& reading)
{
    bool stopped = readingStopped;
    const size_t columns = rowColumns(options).size();
    for (Slot& slot : slots) {
        stopped = stopped || slot.status == RowStatus::stopped;
        if (slot.ran && (readingStopped || slot.status == RowStatus::stopped)) {
            slot.status = RowStatus::stopped;
            slot.error = "stopped before the end of the input";
        }
        // What the reading counted is every combination's.
        slot.tally.rows = reading.rows;
        slot.tally.skippedLines = reading.skippedLines;
        WorkerMessage row;
        row.kind = WorkerMessage::Kind::row;
        row.combination = slot.combination;
        row.figures = slotFigures(slot, columns);
        row.error = slot.error;
        row.status = slot.status;
        tell(row);
    }
    return stopped;
}

} // namespace

int runWorker(Options& options)
{
    SweepGrid grid;
    std::string error;
    std::vector<long> combinations;
    if (!defineGrid(options, grid, error)) {
        fail(error);
        return 1;
    }
    if (!readCombinations(options, grid, combinations))
        return 1;
    std::vector<std::unique_ptr<RowSource>> inputs;
    if (!openRunInputs(options, inputs, error)) {
        fail(error);
        return exitBadInput;
    }
    if (!checkModel(options, inputs, error)) {
        fail(error);
        return 1;
    }
    takeDigits(options.trading, inputs);
    std::vector<std::string> inputNames;
    for (const std::unique_ptr<RowSource>& input : inputs)
        inputNames.push_back(input->name());
    if (!enterFolder(options))
        return 1;
    // Ends the worker when its experts don't return within the grace time of
    // a signal; the sweep then has no rows of it.
    if (!watchForStop(stopGrace, [](const std::string& why) {
            fail("stopped at once: " + why);
            std::fflush(stderr);
            _exit(exitStopped);
        })) {
        fail("can't start the thread that waits for Ctrl-C");
        return 1;
    }
    Exports exports;
    if (!loadExports(options.library, exports, error)) {
        fail("can't load the library: " + error);
        return exitLibraryFailure;
    }
    ReplaySettings settings;
    parseTimeframe(options.timeframe, settings.barLength);
    settings.skipBadLines = options.skipBadLines;
    settings.stop = &stopRequested();
    if (!dataPart(options, settings.from, settings.to, error)) {
        fail(error);
        return 1;
    }

    const SlotPlan plan { options.className, options.reads, options.trade, options.trading };
    const int count = static_cast<int>(combinations.size());
    std::vector<Slot> slots(static_cast<size_t>(count));
    RowBroadcast broadcast(count);
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) {
        slots[i].combination = combinations[static_cast<size_t>(i)];
        slots[i].properties = combinationProperties(options, grid, slots[i].combination);
        threads.emplace_back(
            [&, i] { runSlot(plan, exports, settings, inputNames, broadcast, i, slots[i]); });
    }
    Tally reading;
    const RowFeed::Next end = readInputs(inputs, settings, broadcast, reading, error);
    for (std::thread& thread : threads)
        thread.join();
    endCalls();
    if (end == RowFeed::Next::badInput) {
        fail(error);
        return exitBadInput;
    }
    return tellRows(options, slots, end == RowFeed::Next::stopped, reading) ? exitStopped : 0;
}
