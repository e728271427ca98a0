// Ten experts on ten threads at once.
#include "terminal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST(Threads, TenExpertsDriveTenSlotsAtOnce)
{
    Terminal terminal(Terminal::properties());
    static constexpr int experts = 10, ticks = 2000;
    terminal.run([](Korvane& korvane) {
        std::vector<int> slots(experts, -1);
        std::vector<std::thread> threads;
        for (int expert = 0; expert < experts; ++expert)
            threads.emplace_back([&, expert] {
                int slot = korvane.newInstance("fixtures/Strategy");
                slots[expert] = slot;
                korvane.initObject(slot);
                korvane.setIntProperty(slot, "Magic", 1000 + expert);
                korvane.setIntProperty(slot, "TickResult", -expert);
                int right = 0;
                for (int tick = 0; tick < ticks; ++tick)
                    right += korvane.processTick(slot, tick, expert) == -expert
                        && korvane.getIntProperty(slot, "Magic") == 1000 + expert;
                EXPECT_EQ(right, ticks) << "expert " << expert;
                korvane.destroy(slot);
            });
        for (std::thread& thread : threads)
            thread.join();
        std::sort(slots.begin(), slots.end());
        for (int expert = 0; expert < experts; ++expert)
            EXPECT_EQ(slots[expert], expert);
    });
    std::vector<std::string> messages = terminal.messages(); // every line a whole record
    EXPECT_EQ(countOf(messages, "JVM instance created"), 1);
    EXPECT_EQ(countOf(messages, "destroy JVM finished."), 1);
    EXPECT_EQ(messages[messages.size() - 2], "destroy JVM finished.");
}

// No lock is held while Java runs: a tick that waits in Java for another
// slot's tick is released by it.
TEST(Threads, ATickWaitingInJavaDoesntHoldUpOtherSlots)
{
    Terminal terminal(Terminal::properties());
    terminal.run([](Korvane& korvane) {
        int waiting = korvane.newInstance("fixtures/Blocker");
        int releasing = korvane.newInstance("fixtures/Blocker");
        int waited = 0;
        std::thread waiter([&] { waited = korvane.processTick(waiting, 1, 0); });
        // Give the waiter time to enter Java first; the test holds either way.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(korvane.processTick(releasing, 2, 0), 2);
        waiter.join();
        EXPECT_EQ(waited, 1);
    });
}
