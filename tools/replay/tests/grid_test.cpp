// A sweep's swept inputs, its grid and shards, and its progress line.
#include "sweep.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using Values = std::vector<std::string>;

// A text for --sweep with either the values it must give or, when it is refused, a part of the
// message.
struct SweepCase {
    const char* text;
    Values values; // empty: refused
    const char* error = "";
};

TEST(Sweep, ReadsRangesAndLists)
{
    // Values are compared as text, so stepping must not show binary rounding: the third value of
    // 0.1:0.5:0.1 is "0.3", not 0.30000000000000004. Listed values keep their spelling ("1e2"),
    // and a string's colons make no range, so "a:b" is one value.
    const SweepCase cases[] = {
        { "int:Fast=3:6", { "3", "4", "5", "6" } },
        { "int:Slow=10:40:10", { "10", "20", "30", "40" } },
        { "int:Slow=10:35:10", { "10", "20", "30" } }, // the last is where the steps end
        { "int:Down=3:1", { "3", "2", "1" } },
        { "int:Down=9:1:-4", { "9", "5", "1" } },
        { "int:One=7", { "7" } },
        { "int:List=5,-2,9", { "5", "-2", "9" } },
        { "double:Lots=0.1:0.5:0.1", { "0.1", "0.2", "0.3", "0.4", "0.5" } },
        { "double:Across=-0.2:0.2:0.2", { "-0.2", "0.0", "0.2" } },
        { "double:Lots=1:3", { "1", "2", "3" } },
        { "double:Tiny=1e-3:3e-3:1e-3", { "0.001", "0.002", "0.003" } },
        { "double:Lots=0.25,1e2", { "0.25", "1e2" } },
        { "string:Mode=a:b,c d", { "a:b", "c d" } },
        { "string:Empty=", { "" } },
        { "bool:Active=true,off", { "true", "off" } },
        { "int:Fast=3:1:1", {}, "int:Fast: the step 1 never goes from 3 to 1" },
        { "int:Fast=3:5:0", {}, "the step 0 never goes" },
        { "int:Fast=3:x", {}, "int:Fast: expected FIRST:LAST[:STEP] of ints" },
        { "int:Fast=1:2:3:4", {}, "int:Fast: expected FIRST:LAST[:STEP]" },
        { "int:Fast=2.5", {}, "int:Fast: \"2.5\" is no int" },
        { "int:Fast=3000000000", {}, "\"3000000000\" is no int" },
        { "int:Fast=-2147483648:2147483647", {}, "4294967296 values are too many" },
        { "double:Lots=0.1:nan", {}, "expected FIRST:LAST[:STEP] of numbers" },
        { "bool:Active=maybe", {}, "bool:Active: \"maybe\" is no bool" },
        { "long:Fast=1:2", {}, "the type \"long\" is none of int, double, string, bool" },
        { "int:=1:2", {}, "expected TYPE:NAME=" },
        { "Fast=1:2", {}, "Fast=1:2: the type comes first, e.g. --sweep int:Fast=1:2" },
        { "int:Fast", {}, "expected TYPE:NAME=" },
    };
    for (const SweepCase& test : cases) {
        SweepAxis axis;
        std::string error;
        const bool read = parseSweep(test.text, axis, error);
        // "string:Empty=" is read as one value, the empty string, and so its list isn't empty;
        // only an empty list marks a text to be refused.
        EXPECT_EQ(read, !test.values.empty()) << test.text << ": " << error;
        if (read)
            EXPECT_EQ(axis.values, test.values) << test.text;
        else
            EXPECT_NE(error.find(test.error), std::string::npos) << test.text << ": " << error;
    }
}

// Reads an axis that a test takes for granted. The check is an EXPECT because an ASSERT can't be
// used in a function that returns a value.
SweepAxis axis(const std::string& text)
{
    SweepAxis read;
    std::string error;
    EXPECT_TRUE(parseSweep(text, read, error)) << error;
    return read;
}

// Nested loops in the order given: the last axis fastest.
TEST(Sweep, GridHoldsEveryCombinationOnceInTheOrderGiven)
{
    SweepGrid grid;
    std::string error;
    // 3 x 2 x 2 values make the 12 combinations.
    ASSERT_TRUE(
        grid.define({ axis("int:A=1:3"), axis("string:B=x,y"), axis("bool:C=true,false") }, error));
    ASSERT_EQ(grid.size(), 12);
    // Combinations are numbered from 1. C changes at every step, B after 2 and A after 4, so
    // number 3 is the first with "y".
    EXPECT_EQ(grid.values(1), (Values { "1", "x", "true" }));
    EXPECT_EQ(grid.values(2), (Values { "1", "x", "false" }));
    EXPECT_EQ(grid.values(3), (Values { "1", "y", "true" }));
    EXPECT_EQ(grid.values(12), (Values { "3", "y", "false" }));
    std::set<Values> seen;
    for (long c = 1; c <= grid.size(); ++c)
        seen.insert(grid.values(c));
    // The set drops duplicates, so 12 members from 12 numbers mean that no combination comes
    // twice.
    EXPECT_EQ(seen.size(), 12u);

    SweepGrid none;
    ASSERT_TRUE(none.define({}, error));
    EXPECT_EQ(none.size(), 1); // the fixed inputs alone: one combination
    // The name alone decides: A as an int and A as a double are still the same input.
    EXPECT_FALSE(grid.define({ axis("int:A=1:2"), axis("double:A=1,2") }, error));
    EXPECT_EQ(error, "A is swept twice");
    EXPECT_FALSE(grid.define({ axis("int:A=1:10000"), axis("int:B=1:10000") }, error)); // 10^8
    EXPECT_NE(error.find("more than 10000000 combinations"), std::string::npos) << error;
}

// Slices as equal as can be, in order, covering the grid once, for grids
// smaller than, equal to and larger than the number of shards.
TEST(Sweep, ShardsSliceTheGridEquallyAndWhole)
{
    // No combinations at all and fewer than there are shards are both included, so some shards
    // must come out empty.
    for (long combinations : { 0L, 1L, 7L, 30L, 31L, 1000L, 9'999'999L })
        for (long count : { 1L, 2L, 3L, 7L, 8L, 64L }) {
            long next = 1, smallest = combinations, largest = 0;
            for (long k = 1; k <= count; ++k) {
                long first, last;
                // Both ends belong to the slice, so an empty one has `last` just below `first`,
                // and its size, last - first + 1, is 0.
                shardRange({ k, count }, combinations, first, last);
                // Each slice must start right after the one before, which rules out gaps and
                // overlaps; the check after the loop makes sure that the last slice ends at the
                // grid's end.
                EXPECT_EQ(first, next) << k << "/" << count << " of " << combinations;
                smallest = std::min(smallest, last - first + 1);
                largest = std::max(largest, last - first + 1);
                next = last + 1;
            }
            EXPECT_EQ(next, combinations + 1) << count << " of " << combinations;
            // With 31 combinations on 8 shards, seven have 4 and one has 3.
            EXPECT_LE(largest - smallest, 1) << count << " of " << combinations;
        }
    const struct {
        const char* text;
        bool good;
    } texts[] = { { "1/1", true }, { "3/8", true }, { "8/8", true }, { "0/8", false },
        { "9/8", false }, { "1/0", false }, { "-1/2", false }, { "2", false }, { "a/b", false },
        { "1/2/3", false } };
    // Good is K/COUNT with K from 1 to COUNT; the rest are out of that range or not two whole
    // numbers.
    for (const auto& text : texts) {
        Shard shard;
        std::string error;
        EXPECT_EQ(parseShard(text.text, shard, error), text.good) << text.text;
    }
}

TEST(Sweep, ProgressLineSaysDoneRateAndTimeLeft)
{
    // The bar follows the third argument, not the count of combinations: 0.25 of 30 places is 7.5,
    // drawn as 7, while 12 of 60 would give 6. The 65 seconds are shown as 1:05.
    EXPECT_EQ(sweepProgress(12, 60, 0.25, 3.24e6, 65),
        "[#######.......................] 12/60 combinations, 3.2 M ticks/s, 1:05 left");
    // A negative time left stands for one that can't be told yet.
    EXPECT_EQ(sweepProgress(0, 60, 0, 0, -1),
        "[..............................] 0/60 combinations, 0 ticks/s, time left unknown");
    // 3725.4 seconds are one hour, two minutes and five seconds, so the hours appear only when
    // there are some. A rate of 500000 is written out, while 3.24 million is shortened to 3.2 M.
    EXPECT_EQ(sweepProgress(60, 60, 1, 5e5, 3725.4),
        "[##############################] 60/60 combinations, 500000 ticks/s, 1:02:05 left");
}

} // namespace
