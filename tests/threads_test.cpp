// Experts on many threads: at once, and one thread after another.
#include "terminal.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <atomic>
#include <fstream>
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

// AddressSanitizer's allocator holds freed memory in quarantine and keeps
// its pages: there the sizes tell nothing, and only the plain build checks
// them.
#ifdef __SANITIZE_ADDRESS__
constexpr bool memoryIsMeasurable = false;
#else
constexpr bool memoryIsMeasurable = true;
#endif

// Threads that attach, call and end, ten at a time on the ten slots, leave
// no Java thread and no memory behind: each is detached at its end.
TEST(Threads, TenThousandThreadsComeAndGoWithoutATrace)
{
    // A heap of fixed size, all of it touched at the start, keeps the Java
    // heap's pages out of the resident size that the test compares.
    Terminal terminal(
        Terminal::properties({ "-XX:+UseSerialGC", "-Xms32m", "-Xmx32m", "-XX:+AlwaysPreTouch" }));
    terminal.run([](Korvane& korvane) {
        int slots[10];
        for (int& slot : slots)
            slot = korvane.newInstance("fixtures/LiveThreads");
        std::atomic<int> wrong { 0 };
        auto churn = [&](int threads) {
            for (int started = 0; started < threads; started += 10) {
                std::vector<std::thread> batch;
                for (int slot : slots)
                    batch.emplace_back([&, slot, started] {
                        wrong += korvane.processTick(slot, started, 0) != started;
                        wrong += korvane.getIntProperty(slot, "Count") <= 0;
                    });
                for (std::thread& thread : batch)
                    thread.join();
            }
        };
        // The first ten thousand warm up the JVM (its tables grow by some
        // 2.5 MB over them, then stay), malloc's arenas and the cache of
        // thread stacks.
        churn(10000);
        int javaThreads = korvane.getIntProperty(slots[0], "Count");
        long residentBefore = residentKilobytes();
        size_t heapBefore = mallinfo2().uordblks;
        churn(10000);
        int javaThreadsAfter = korvane.getIntProperty(slots[0], "Count");
        long residentAfter = residentKilobytes();
        size_t heapAfter = mallinfo2().uordblks;
        EXPECT_EQ(wrong, 0);
        // The JVM may start or end a thread of its own meanwhile.
        EXPECT_NEAR(javaThreadsAfter, javaThreads, 2);
        if (!memoryIsMeasurable)
            return;
        // A leak of 100 bytes a thread would pass 1 MB, of 800 bytes 8 MB.
        EXPECT_LT(static_cast<long>(heapAfter) - static_cast<long>(heapBefore), 1024 * 1024)
            << heapBefore << " bytes allocated before, " << heapAfter << " after";
        EXPECT_LT(residentAfter - residentBefore, 8 * 1024)
            << residentBefore << " kB before, " << residentAfter << " kB after";
    });
}
