// The JVM in a 32-bit terminal's address space: the 2 GB that a 32-bit
// Windows process has, made here by reserving everything above it. A heap
// that doesn't fit, and one that fits but leaves the terminal little room.
#include "address_space.h"
#include "terminal.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <thread>
#include <vector>

static constexpr std::uintptr_t windowsTerminal = std::uintptr_t(1) << 31;

struct HeapThatDoesntFit {
    const char* name;
    const char* option;
    const char* jvmWords;
};

void PrintTo(const HeapThatDoesntFit& heap, std::ostream* out)
{
    *out << heap.option;
}

class AddressSpace32 : public testing::TestWithParam<HeapThatDoesntFit> { };

TEST_P(AddressSpace32, AHeapThatDoesntFitFailsTheCallAndTheTerminalGoesOn)
{
    const HeapThatDoesntFit& heap = GetParam();
    Terminal terminal(Terminal::properties({ heap.option }));
    terminal.run([&](Korvane& korvane) {
        reserveAbove(windowsTerminal);
        EXPECT_EQ(korvane.newInstance("fixtures/Strategy"), -1);
        std::string reason = korvane.getLastErrorText();
        EXPECT_NE(reason.find("The JVM could not start and would have ended the terminal: "),
            std::string::npos)
            << reason;
        EXPECT_NE(reason.find(heap.jvmWords), std::string::npos) << reason;
        EXPECT_EQ(korvane.getIntProperty(0, "Magic"), 0);
    });
    // The JVM's own words reach the log too.
    EXPECT_NE(terminal.log().find(heap.jvmWords), std::string::npos) << terminal.log();
    std::vector<std::string> messages = terminal.messages();
    EXPECT_EQ(messages.back(), "DLL_PROCESS_DETACH"); // and the process exited with 0
}

INSTANTIATE_TEST_SUITE_P(Cases, AddressSpace32,
    testing::Values(HeapThatDoesntFit { "MaximumHeapOf3000m", "-Xmx3000m",
                        "Could not reserve enough space for 3072000KB object heap" },
        HeapThatDoesntFit { "InitialHeapAboveWhatIsFree", "-Xms1900m",
            "Could not reserve enough space for 1945600KB object heap" }),
    [](const testing::TestParamInfo<HeapThatDoesntFit>& info) { return info.param.name; });

// The JVM starts with a heap of 768 MB, which fits in the 2 GB; the terminal
// then takes all but 160 MB for itself (its charts, their history), and ten
// experts run on ten threads of their own in what is left.
TEST(AddressSpace32Start, TenExpertsRunInWhatALargeHeapLeavesTheTerminal)
{
    Terminal terminal(Terminal::properties({ "-Xmx768m" }));
    terminal.run([](Korvane& korvane) {
        reserveAbove(windowsTerminal);
        ASSERT_EQ(korvane.newInstance("fixtures/Strategy"), 0) << korvane.getLastErrorText();
        korvane.destroy(0);
        reserveAllBut(std::size_t(160) << 20);
        std::vector<int> slots(10, -1), right(10, 0);
        std::vector<std::thread> experts;
        for (int expert = 0; expert < 10; ++expert)
            experts.emplace_back([&, expert] {
                int slot = slots[expert] = korvane.newInstance("fixtures/Strategy");
                korvane.setIntProperty(slot, "TickResult", expert);
                for (int tick = 0; tick < 100; ++tick)
                    right[expert] += korvane.processTick(slot, tick, 1.5) == expert;
            });
        for (std::thread& expert : experts)
            expert.join();
        for (int expert = 0; expert < 10; ++expert) {
            EXPECT_GE(slots[expert], 0) << "expert " << expert;
            EXPECT_EQ(right[expert], 100) << "expert " << expert;
        }
        for (int slot = 0; slot < 10; ++slot)
            korvane.destroy(slot);
    });
}
