// The layout detector: what a file's first lines show of its columns, or
// why they show none.
#include "fields.h"
#include "layout.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The layout detector: a file's first lines, and the columns it reads there
// as --format would name them, or the line and a part of the reason.
struct LayoutCase {
    const char* name;
    std::string text;
    std::string columns; // or the error's text
    long errorLine = -1; // -1 when the layout is found
    bool settled = true;
};

void PrintTo(const LayoutCase& c, std::ostream* out)
{
    *out << c.name;
}

class Detection : public testing::TestWithParam<LayoutCase> { };

TEST_P(Detection, ReadsWhatTheLinesShowOrSaysWhy)
{
    const LayoutCase& c = GetParam();
    Layout layout;
    LayoutError error;
    const bool found = detectLayout(linesOf(c.text), layout, error);
    if (c.errorLine < 0) {
        ASSERT_TRUE(found) << error.line << ": " << error.reason;
        EXPECT_EQ(layoutColumns(layout), c.columns);
        EXPECT_EQ(layout.orderSettled, c.settled);
    } else {
        ASSERT_FALSE(found) << layoutColumns(layout);
        EXPECT_EQ(error.line, c.errorLine);
        EXPECT_NE(error.reason.find(c.columns), std::string::npos) << error.reason;
    }
}

std::string repeated(const std::string& line, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += line;
    return text;
}

INSTANTIATE_TEST_SUITE_P(Layouts, Detection,
    testing::Values(
        // Volumes after the bid and the ask make no bars, whatever their values.
        LayoutCase { "CompactTimeZeroVolumes",
            "20240102 000004365,1.10420,1.10430,0,0\n20240102 000005365,1.10421,1.10431,0,0\n",
            "time,bid,ask,-,-" },
        LayoutCase { "DateAndTimeWithVolumes", "2024.01.02,00:00:04.365,1.10420,1.10430,1,1\n",
            "date,time,bid,ask,-,-" },
        LayoutCase { "FractionalVolumes", "2024.01.02 00:00:04,1.10000,1.10010,0.5,0.7\n",
            "time,bid,ask,-,-" },
        LayoutCase { "EqualVolumesOnMinutes",
            "2024.01.02,10:00,1.10000,1.10010,0,0,0\n2024.01.02,10:01,1.10000,1.10010,5,5,0\n",
            "date,time,bid,ask,-,-,-" },
        // The terminal's bar export, and near misses of it.
        LayoutCase { "BarExport",
            "2024.01.02,10:00,1.1,1.1003,1.0999,1.1002,10\n"
            "2024.01.02,10:01,1.1002,1.1004,1.1001,1.1003,12\n",
            "date,time,open,high,low,close,-" },
        LayoutCase { "BarExportWithSeconds", "2024.01.02,10:00:00,1.1,1.1003,1.0999,1.1002,10\n",
            "date,time,open,high,low,close,-" },
        LayoutCase { "BarShapeFractionalVolume", "2024.01.02,10:00,1.1,1.1003,1.0999,1.1002,10.5\n",
            "date,time,bid,ask,-,-,-" },
        LayoutCase { "BarShapeOffTheMinute",
            "2024.01.02,10:00:04.365,1.1,1.1003,1.0999,1.1002,10\n", "date,time,bid,ask,-,-,-" },
        LayoutCase { "BarShapeBrokenInALaterRow",
            "2024.01.02,10:00,1.1,1.1003,1.0999,1.1002,10\n"
            "2024.01.02,10:01,1.1002,1.1001,1.1004,1.1003,12\n",
            "date,time,bid,ask,-,-,-" },
        LayoutCase { "OneDateTimeFieldIsNoBarExport",
            "2024.01.02 10:00,1.1,1.1003,1.0999,1.1002,10\n", "time,bid,ask,-,-,-" },
        // Bid and ask: the first row whose prices differ tells.
        LayoutCase { "AskFirst", "2024.01.02 10:00:05\t1.1001\t1.1\n", "time,ask,bid" },
        LayoutCase { "ZeroSpreadThenAskFirst",
            repeated("2024.01.02 10:00:05,1.1,1.1\n", 10) + "2024.01.02 10:00:06,1.1001,1.1\n",
            "time,ask,bid" },
        LayoutCase { "ZeroSpreadThroughout", repeated("2024.01.02 10:00:05,1.1,1.1\n", 3),
            "time,bid,ask", -1, false },
        LayoutCase {
            "SymbolFirstEpochMilliseconds", "EURUSD,1704189605000,1.1,1.1001\n", "-,time,bid,ask" },
        // Headers name the columns.
        LayoutCase { "HeaderAskFirstWithVolumes",
            "Gmt time;Ask;Bid;AskVolume;BidVolume\n2024-01-02 10:00:05;1.1001;1.1;2.5;1\n",
            "time,ask,bid,-,-" },
        LayoutCase { "HeaderOfTheBarExport",
            "<DATE>,<TIME>,<OPEN>,<HIGH>,<LOW>,<CLOSE>,<VOL>\n2024.01.02,10:00,1,1,1,1,1\n",
            "date,time,open,high,low,close,-" },
        LayoutCase {
            "ByteOrderMarkAndEmptyLines", "\xEF\xBB\xBF\n\ntime,bid,ask\n", "time,bid,ask" },
        // What no layout fits.
        LayoutCase { "Empty", "", "no data", 0 },
        LayoutCase { "OnlyEmptyLines", "\n  \n", "no data", 0 },
        LayoutCase {
            "Utf16", std::string("\xFF\xFEt\0i\0m\0e\0,\0b\0i\0d\0", 18), "found UTF-16", 1 },
        LayoutCase { "NoSeparator", "2024.01.02 10:00:05 1.1 1.1001\n", "separated by", 1 },
        LayoutCase { "Words", "hello,world\nthis,is,no,market\n",
            "in one of the columns, found \"this,is,no,market\"", 2 },
        LayoutCase { "DayFirstDates", "02.01.2024 10:00:05,1.1,1.1001\n", "a day-first date?", 1 },
        LayoutCase { "ImpossibleDate", "2024.02.30 10:00:05,1.1,1.1001\n", "no such day", 1 },
        LayoutCase { "HeaderWithoutTime", "when,bid,ask\n2024.01.02 10:00:05,1.1,1.1001\n",
            "names no time column; name the columns with --format", 1 },
        LayoutCase { "OnePriceOnly", "2024.01.02 10:00:05,1.1\n", "a bid and an ask", 1 }),
    [](const testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

TEST(Detection, SettlesTheOrderWithTheFirstRowThatDiffersAndHoldsItThen)
{
    Layout layout;
    LayoutError error;
    ASSERT_TRUE(detectLayout({ "2024.01.02 10:00:05,1.1,1.1" }, layout, error));
    ASSERT_FALSE(layout.orderSettled);
    std::string reason;
    double first = 1.1002, second = 1.1001; // the first column is the ask
    EXPECT_TRUE(settleTickOrder(layout, first, second, reason));
    EXPECT_EQ(first, 1.1001);
    EXPECT_EQ(second, 1.1002);
    EXPECT_EQ(layoutColumns(layout), "time,ask,bid");
    double bid = 1.1, ask = 1.1;
    EXPECT_TRUE(settleTickOrder(layout, bid, ask, reason)); // a zero spread holds either way
    bid = 1.1003;
    ask = 1.1001; // read as the columns now say: an ask below its bid
    EXPECT_FALSE(settleTickOrder(layout, bid, ask, reason));
    EXPECT_NE(reason.find("--format time,ask,bid or --format time,bid,ask"), std::string::npos)
        << reason;
}

} // namespace
