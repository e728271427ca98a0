// The rows of the usual tick file are read in one pass at their fixed places;
// every other line goes the general way. Whatever the line, parseRow must give
// what the general path gives: the same row, or the same refusal.
#include "rows.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

Layout tickLayout(int bidColumn)
{
    Layout layout;
    layout.kind = RowKind::tick;
    layout.columnCount = 3;
    layout.timeColumn = 0;
    layout.bidColumn = bidColumn;
    layout.askColumn = 3 - bidColumn;
    return layout;
}

TEST(Rows, UsualTicksReadAsTheGeneralPathReadsThem)
{
    const char* const lines[] = {
        "2024.01.02 10:00:05,1.10000,1.10010",
        "2024.01.02 10:00:05.250,1.1,1.1001",
        "2024-01-02T10:00:05.999,1.1,1.1001",
        "2024/01/02 23:59:59.000,-0.5,1e-3",
        "2024.02.29 00:00:00,1.1,1.2", // a leap day
        // Each after a row whose date differs from it in one byte: a day
        // kept from the row before must be the row's own.
        "2024.02.28 23:59:59,1.1,1.2",
        "2024.02.20 23:59:59,1.1,1.2",
        "2024.12.20 23:59:59,1.1,1.2",
        "2025.12.20 23:59:59,1.1,1.2",
        "2925.12.20 23:59:59,1.1,1.2",
        "2024.02.29 12:00:00,1.1,1.2",
        "2024.02.39 12:00:00,1.1,1.2",
        "2024.02.29 12:00:00,1.1,1.2",
        "2024.02.30 12:00:00,1.1,1.2",
        "2024.02.29 12:00:00,1.1,1.2",
        "1970.01.01 00:00:00.001,1,2",
        "1969.12.31 23:59:59.999,1,2",
        "0001.01.01 00:00:00,1,2",
        "9999.12.31 23:59:59.999,1,2",
        "2023.02.29 00:00:00,1.1,1.2", // no leap day
        "2024.04.31 00:00:00,1.1,1.2",
        "2024.13.01 00:00:00,1.1,1.2",
        "2024.00.01 00:00:00,1.1,1.2",
        "2024.01.00 00:00:00,1.1,1.2",
        "2024.01.02 24:00:00,1.1,1.2",
        "2024.01.02 23:60:00,1.1,1.2",
        "2024.01.02 23:59:60,1.1,1.2",
        "2024.01.02 10:00:05.5,1.1,1.2", // fractions of other lengths
        "2024.01.02 10:00:05.12345,1.1,1.2",
        "2024.01.02 10:00:05.,1.1,1.2",
        "2024.01.02 10:00:05Z,1.1,1.2",
        "2024.01.02 10:00,1.1,1.2",
        "2024.01-02 10:00:05,1.1,1.2",
        "2024.01.02  10:00:05,1.1,1.2",
        " 2024.01.02 10:00:05,1.1,1.2", // blanks around fields
        "2024.01.02 10:00:05 ,1.1,1.2",
        "2024.01.02 10:00:05, 1.1,1.2",
        "2024.01.02 10:00:05,1.1 ,1.2",
        "2024.01.02 10:00:05,1.1,1.2\t",
        "2024.01.02 10:00:05,+1.1,1.2",
        "2024.01.02 10:00:05,1.1,+1.2",
        "2024.01.02 10:00:05,inf,1.2",
        "2024.01.02 10:00:05,1.1,nan",
        "2024.01.02 10:00:05,1e999,1.2",
        "2024.01.02 10:00:05,1,1,2", // fields too many, too few, empty
        "2024.01.02 10:00:05,1.1",
        "2024.01.02 10:00:05,,1.2",
        "2024.01.02 10:00:05,1.1,",
        "2024.01.02 10:00:05,1.1x,1.2",
        "2024.01.02 10:00:05,1,1.",
        "1704189605000,1.1,1.2", // times of other forms
        "20240102 100005250,1.1,1.2",
        "2024.01.02,1.1,1.2",
        "2024.01.02 10:00:05;1.1;1.2",
    };
    for (int bidColumn : { 1, 2 }) {
        const Layout layout = tickLayout(bidColumn);
        ASSERT_TRUE(usualTickLayout(layout));
        for (const char* line : lines) {
            Row fast, general;
            std::string fastError, generalError;
            const bool fastRead = parseRow(line, layout, fast, fastError);
            const bool generalRead = parseRowGenerally(line, layout, general, generalError);
            ASSERT_EQ(fastRead, generalRead) << line << ": " << generalError;
            EXPECT_EQ(fastError, generalError) << line;
            if (!fastRead)
                continue;
            EXPECT_EQ(fast.time, general.time) << line;
            EXPECT_EQ(std::memcmp(&fast.bid, &general.bid, sizeof(double)), 0) << line;
            EXPECT_EQ(std::memcmp(&fast.ask, &general.ask, sizeof(double)), 0) << line;
            EXPECT_EQ(fast.open, general.open) << line;
            EXPECT_EQ(fast.high, general.high) << line;
            EXPECT_EQ(fast.low, general.low) << line;
            EXPECT_EQ(fast.close, general.close) << line;
        }
    }
}

// Only the usual tick layout takes the fast path.
TEST(Rows, OtherLayoutsGoTheGeneralWay)
{
    Layout withDate = tickLayout(1);
    withDate.dateColumn = 0;
    withDate.timeColumn = 1;
    withDate.columnCount = 4;
    withDate.bidColumn = 2;
    withDate.askColumn = 3;
    Layout withVolume = tickLayout(1);
    withVolume.columnCount = 4;
    Layout bars = tickLayout(1);
    bars.kind = RowKind::bar;
    for (const Layout& layout : { withDate, withVolume, bars })
        EXPECT_FALSE(usualTickLayout(layout));
}

} // namespace
