// The bar builder: ticks in, the bars it closes out.
#include "bar_builder.h"

#include <gtest/gtest.h>

namespace {

// One run of the builder: the bar length in milliseconds, the ticks as time and price, and the
// bars expected to have closed, oldest first.
struct BarCase {
    const char* name;
    Millis length;
    std::vector<std::pair<std::string, double>> ticks;
    std::vector<std::string> closed; // "start open high low close"
};

// GoogleTest finds this by the argument's type and prints the name instead of the struct's bytes.
void PrintTo(const BarCase& c, std::ostream* out)
{
    *out << c.name;
}

class Bars : public testing::TestWithParam<BarCase> { };

TEST_P(Bars, CloseWhenALaterBarOpens)
{
    const BarCase& c = GetParam();
    BarBuilder builder(c.length);
    std::vector<std::string> closed;
    for (const auto& [text, price] : c.ticks) {
        Row row;
        ASSERT_TRUE(parseTime(text, row.time)) << text;
        // With one price in all of the fields, the expected bars hold whichever of them the
        // builder reads.
        row.bid = row.ask = row.open = row.high = row.low = row.close = price;
        Bar bar;
        // A true result means that this row opened a later bar and `bar` now holds the one before.
        // Nothing closes the last bar after the loop, which is why TheLastBarStaysOpen expects
        // none.
        if (builder.add(row, bar)) {
            std::ostringstream out;
            // The stream's default format drops trailing zeros, so a price of 1.0 is expected as
            // "1".
            out << formatTime(bar.start) << " " << bar.open << " " << bar.high << " " << bar.low
                << " " << bar.close;
            closed.push_back(out.str());
        }
    }
    EXPECT_EQ(closed, c.closed);
}

// A bar holds its start but not its end: 10:00:59.999 still belongs to the 10:00 bar and 10:01:00
// closes it. Starts are rounded down even before 1970, so 22:59:59 falls in the bar of 22:00.
INSTANTIATE_TEST_SUITE_P(BarBuilder, Bars,
    testing::Values(BarCase { "OnTheBoundary", 60000,
                        { { "2024.01.02 10:00:05", 1.1 }, { "2024.01.02 10:00:30", 1.3 },
                            { "2024.01.02 10:00:59.999", 1.0 }, { "2024.01.02 10:01:00", 1.2 } },
                        { "2024.01.02 10:00:00.000 1.1 1.3 1 1" } },
        BarCase { "AGapMakesNoEmptyBars", 60000,
            { { "2024.01.02 10:00:05", 1.1 }, { "2024.01.02 10:04:30", 1.2 },
                { "2024.01.02 10:04:40", 1.3 } },
            { "2024.01.02 10:00:00.000 1.1 1.1 1.1 1.1" } },
        BarCase { "EqualTimesStayInOneBar", 300000,
            { { "2024.01.02 10:03:00", 1.1 }, { "2024.01.02 10:03:00", 1.2 },
                { "2024.01.02 10:05:00", 1.0 } },
            { "2024.01.02 10:00:00.000 1.1 1.2 1.1 1.2" } },
        BarCase { "DaysAcrossMidnight", 86400000,
            { { "2024.01.02 00:00:00", 1.1 }, { "2024.01.02 23:59:59.999", 1.2 },
                { "2024.01.03 00:00:00", 1.3 } },
            { "2024.01.02 00:00:00.000 1.1 1.2 1.1 1.2" } },
        BarCase { "Before1970", 3600000,
            { { "1969.12.31 22:59:59", 1.1 }, { "1969.12.31 23:00:00", 1.2 },
                { "1970.01.01 00:00:00", 1.3 } },
            { "1969.12.31 22:00:00.000 1.1 1.1 1.1 1.1",
                "1969.12.31 23:00:00.000 1.2 1.2 1.2 1.2" } },
        BarCase { "TheLastBarStaysOpen", 60000, { { "2024.01.02 10:00:05", 1.1 } }, {} }),
    [](const testing::TestParamInfo<BarCase>& info) { return std::string(info.param.name); });

TEST(BarBuilder, BarRowsKeepTheirRange)
{
    BarBuilder builder(300000);
    Bar bar;
    // The last three numbers are the row's high, low and close, which here differ from its other
    // prices.
    Row row { 0, 1.1, 1.1, 1.1, 1.3, 1.0, 1.2 };
    EXPECT_FALSE(builder.add(row, bar));
    row = { 60000, 1.2, 1.2, 1.2, 1.4, 1.15, 1.25 };
    EXPECT_FALSE(builder.add(row, bar));
    // 300000 is the first millisecond of the next bar, so this row closes the first one without
    // adding to it. The high of 1.4 then comes from the second row, the low of 1.0 from the first.
    row = { 300000, 1.25, 1.25, 1.25, 1.25, 1.25, 1.25 };
    ASSERT_TRUE(builder.add(row, bar));
    EXPECT_EQ(bar.start, 0);
    EXPECT_EQ(bar.open, 1.1);
    EXPECT_EQ(bar.high, 1.4);
    EXPECT_EQ(bar.low, 1.0);
    EXPECT_EQ(bar.close, 1.25);
}

} // namespace
