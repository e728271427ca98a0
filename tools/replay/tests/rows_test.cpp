// The rows of the usual tick file are read in one pass at their fixed places;
// every other line goes the general way. Whatever the line, parseRow must give
// what the general path gives: the same row, or the same refusal.
#include "rows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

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
        // Prices of every length and form, read by division or by from_chars.
        "2024.01.02 10:00:05,1.09997,1.10007",
        "2024.01.02 10:00:05,0.1,0.3",
        "2024.01.02 10:00:05,0.30000000000000004,1.2", // 17 digits
        "2024.01.02 10:00:05,123456789012345,1.23456789012345", // 15 digits
        "2024.01.02 10:00:05,1234567890123456,9007199254740993", // 16
        "2024.01.02 10:00:05,00000000000000001.5,1.500000000000000",
        "2024.01.02 10:00:05,-0.0,-1.25",
        "2024.01.02 10:00:05,1e5,1.5E-3",
        "2024.01.02 10:00:05,1.,1.2",
        "2024.01.02 10:00:05,.5,1.2",
        "2024.01.02 10:00:05,1.2.3,1.2",
        "2024.01.02 10:00:05,-,1.2",
        "2024.01.02 10:00:05,0.000000000000001,999999999999999",
        "2024.01.02 10:00:05,4.35,9.87654321",
        "2024.01.02 10:00:05,0.1000000000000000055511151231257827,2.675",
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

// Prices of up to 17 digits with the point anywhere: those of up to 15 are
// read by one division, which must give the bits from_chars gives.
TEST(Rows, ShortPricesReadToTheNearestDouble)
{
    std::mt19937_64 random(20241225);
    const Layout layout = tickLayout(1);
    for (int i = 0; i < 200000; ++i) {
        const int digits = 1 + static_cast<int>(random() % 17);
        const int fraction = static_cast<int>(random() % (digits + 1));
        std::string price;
        for (int d = 0; d < digits; ++d) {
            if (d == digits - fraction)
                price += d == 0 ? "0." : ".";
            price += static_cast<char>('0' + random() % 10);
        }
        const std::string line = "2024.01.02 10:00:05," + price + "," + price;
        Row fast, general;
        std::string fastError, generalError;
        ASSERT_TRUE(parseRow(line, layout, fast, fastError)) << line << ": " << fastError;
        ASSERT_TRUE(parseRowGenerally(line, layout, general, generalError)) << line;
        ASSERT_EQ(std::memcmp(&fast.bid, &general.bid, sizeof(double)), 0) << line;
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
