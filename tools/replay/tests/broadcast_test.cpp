// The row broadcast: one reading handed to several consumers.
#include "broadcast.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// Every consumer sees every row once and in order, however fast each is,
// and one that leaves early holds up neither the reader nor the others.
TEST(Broadcast, EveryConsumerGetsEveryRowInOrder)
{
    constexpr long rows = 100'000;
    constexpr int consumers = 4;
    RowBroadcast broadcast(consumers);
    std::vector<long> seen(consumers, 0);
    std::vector<bool> inOrder(consumers, true);
    std::vector<std::thread> threads;
    for (int c = 0; c < consumers; ++c)
        threads.emplace_back([&, c] {
            while (const std::vector<FedRow>* chunk = broadcast.next(c)) {
                for (const FedRow& row : *chunk)
                    inOrder[c] = inOrder[c] && row.line == seen[c]++;
                broadcast.done(c);
                if (c == 1 && seen[c] % 20000 < static_cast<long>(RowBroadcast::chunkRows))
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                if (c == 3 && seen[c] > 10000) {
                    broadcast.leave(c);
                    return;
                }
            }
        });
    long line = 0;
    while (line < rows) {
        std::vector<FedRow>* chunk = broadcast.chunkToFill();
        ASSERT_NE(chunk, nullptr);
        while (line < rows && chunk->size() < RowBroadcast::chunkRows)
            chunk->push_back({ Row {}, 0, line++ });
        broadcast.publish();
    }
    broadcast.finish();
    for (std::thread& thread : threads)
        thread.join();
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(seen[c], rows) << c;
        EXPECT_TRUE(inOrder[c]) << c;
    }
    EXPECT_TRUE(inOrder[3]);
}

// With every consumer gone the reader is told to stop rather than wait.
TEST(Broadcast, ReaderStopsWhenNoConsumerIsLeft)
{
    RowBroadcast broadcast(2);
    broadcast.leave(0);
    broadcast.leave(1);
    EXPECT_EQ(broadcast.chunkToFill(), nullptr);
}

} // namespace
