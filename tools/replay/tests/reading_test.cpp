// Reading market data in process, without a JVM: times, the layout detector,
// the bar builder and CsvInput over real files, each as a table of cases.
#include "bar_builder.h"
#include "fields.h"
#include "input.h"
#include "layout.h"
#include "times.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Times: what is read, as the terminal writes it back, or "" when refused.
struct TimeCase {
    const char* text;
    const char* read;
};

TEST(Times, AreReadOnlyWhenTheCalendarHasThem)
{
    // The right-hand column is the form formatTime writes: dots, a space and three digits of
    // milliseconds. A fraction is read by place, so ",25" becomes .250, and digits past the third
    // are dropped, so .123456 becomes .123. Ten bare digits are seconds since 1970 and thirteen
    // are milliseconds; nine are refused.
    const TimeCase cases[] = {
        { "2024.01.02 10:00:05", "2024.01.02 10:00:05.000" },
        { "2024-01-02T10:00:05.250Z", "2024.01.02 10:00:05.250" },
        { "2024-01-02 10:00:05,25", "2024.01.02 10:00:05.250" },
        { "2024/01/02 10:00", "2024.01.02 10:00:00.000" },
        { "20240102 100005123", "2024.01.02 10:00:05.123" },
        { "20240102 100005", "2024.01.02 10:00:05.000" },
        { "2024.01.02 10:00:05.123456", "2024.01.02 10:00:05.123" },
        { "2024.01.02", "2024.01.02 00:00:00.000" },
        { "1704189605", "2024.01.02 10:00:05.000" },
        { "1704189605250", "2024.01.02 10:00:05.250" },
        { "2024.02.29 23:59:59.999", "2024.02.29 23:59:59.999" }, // a leap year's
        { "2000.02.29", "2000.02.29 00:00:00.000" },
        { "1969.12.31 23:59:59", "1969.12.31 23:59:59.000" },
        { "2023.02.29", "" },
        { "1900.02.29", "" },
        { "2024.02.30", "" },
        { "2024.04.31", "" },
        { "2024.13.01", "" },
        { "2024.00.10", "" },
        { "2024.01.00", "" },
        { "2024.01.02 24:00:00", "" },
        { "2024.01.02 10:60:00", "" },
        { "2024.01.02 10:00:60", "" }, // a leap second is no time of these files
        { "2016.12.31 23:59:60", "" },
        { "2024.01.02 10:00:05.", "" },
        { "2024.1.2", "" },
        { "2024.01-02", "" },
        { "02.01.2024 10:00:00", "" },
        { "2024.01.02  10:00:00", "" },
        { "170418960", "" },
        { "", "" },
    };
    for (const TimeCase& c : cases) {
        Millis time = 0;
        const bool read = parseTime(c.text, time);
        // A refused text counts as "", so one comparison checks both outcomes, and a text accepted
        // by mistake shows up in the failure as the time it was taken for.
        EXPECT_EQ(read ? formatTime(time) : "", c.read) << c.text;
        if (read) { // what the tool writes it reads back the same
            // It starts at -1, a value that no time in the table has, so a parse that returns true
            // without storing a result fails the comparison.
            Millis again = -1;
            EXPECT_TRUE(parseTime(formatTime(time), again) && again == time) << c.text;
        }
    }
}

TEST(Times, InTwoFieldsAreCheckedAlike)
{
    // The compact time is hours, minutes, seconds and milliseconds run together: 000004365 is
    // 00:00:04.365. The last case has a time in the date field already, and is refused rather than
    // one of the two times being chosen.
    const struct {
        const char *date, *timeOfDay, *read;
    } cases[] = {
        { "2024.01.02", "10:00", "2024.01.02 10:00:00.000" },
        { "2024.01.02", "00:00:04.365", "2024.01.02 00:00:04.365" },
        { "20240102", "000004365", "2024.01.02 00:00:04.365" },
        { "2024.02.30", "10:00", "" },
        { "2024.01.02", "23:59:60", "" },
        { "2024.01.02", "25:00", "" },
        { "2024.01.02 10:00", "10:00", "" },
    };
    for (const auto& c : cases) {
        Millis time = 0;
        const bool read = parseDateAndTime(c.date, c.timeOfDay, time);
        EXPECT_EQ(read ? formatTime(time) : "", c.read) << c.date << " " << c.timeOfDay;
    }
}

TEST(Times, HintsNameWhatTheyLookLike)
{
    EXPECT_TRUE(looksDayFirst("02.01.2024 10:00:00"));
    EXPECT_TRUE(looksDayFirst("02/01/2024"));
    EXPECT_FALSE(looksDayFirst("2024.01.02 10:00:00"));
    // An impossible time has the shape of one but names a day or time that does not exist. "hello"
    // lacks the shape, so it is not called impossible.
    EXPECT_TRUE(impossibleTime("2024.02.30 10:00:00"));
    EXPECT_TRUE(impossibleTime("2024.01.02 10:00:60"));
    EXPECT_FALSE(impossibleTime("2024.01.02 10:00:59"));
    EXPECT_FALSE(impossibleTime("hello"));
}

// What a message shows of a field or line: at most 80 characters.
TEST(Excerpts, ShowAtMostEightyCharactersAndCutNoCharacter)
{
    // Thirty characters of three bytes each, 90 bytes in all: fewer than 80 characters, yet cut
    // below, so the limit counts bytes.
    std::string euros;
    for (int i = 0; i < 30; ++i)
        euros += "\xE2\x82\xAC";
    // Eighty characters are shown whole. From 81 on, the text is cut to at most 77 and "..." fills
    // it up to 80, the quotes not counted. An escape or a character of several bytes is never
    // split: 19 escapes of four characters make 76, as a twentieth would pass 77, and 25 euro
    // signs make 75 bytes, as a twenty-sixth would end at 78.
    const struct {
        std::string text, shown;
    } cases[] = {
        { "1.1042", "\"1.1042\"" },
        { std::string(80, 'a'), "\"" + std::string(80, 'a') + "\"" },
        { std::string(81, 'a'), "\"" + std::string(77, 'a') + "...\"" },
        { std::string(10 << 20, 'a'), "\"" + std::string(77, 'a') + "...\"" },
        { "a\x01\x7F", "\"a\\x01\\x7F\"" },
        { std::string(100, '\0'),
            "\"" +
                [] {
                    std::string escapes;
                    for (int i = 0; i < 19; ++i)
                        escapes += "\\x00";
                    return escapes;
                }()
                + "...\"" },
        { euros, "\"" + euros.substr(0, 75) + "...\"" },
    };
    // The label of a failure is cut to 100 bytes, since one of the cases is 10 MB long.
    for (const auto& c : cases)
        EXPECT_EQ(excerpt(c.text), c.shown) << c.text.substr(0, 100);
}

// Splits as getline does: the line ends are dropped, a last line without one still counts, and an
// empty text gives no lines at all, which is what the case "Empty" hands to the detector.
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
    // Lines count from 1, and 0 stands for the file as a whole, as with "no data". So 0 is an
    // expected error too, and the test must ask for less than 0 to know that a layout is expected.
    long errorLine = -1; // -1 when the layout is found
    // False when no row seen has two different prices: the columns are then named bid and ask, but
    // the order is still open.
    bool settled = true;
};

// GoogleTest finds this overload through the type's namespace and uses it to print the parameter;
// without it, it would fall back to a dump of the struct's bytes.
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
        // Only a part of the reason is compared, so its wording can change around that part
        // without breaking the case.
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

// The bar cases differ from "BarExport" in one point each. A volume of 10.5, a time off the
// minute, date and time in one field, or a single later row whose high of 1.1001 is below its open
// of 1.1002 turns the same columns into a bid, an ask and ignored ones. Seconds of :00 do no harm.
// "Utf16" passes its length of 18 because the text contains zero bytes, at which a plain literal
// would end. GoogleTest needs the case names to be unique and made of letters and digits.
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
    // The one row has equal prices, so detection succeeds but leaves the order to the first later
    // row that can tell.
    ASSERT_TRUE(detectLayout({ "2024.01.02 10:00:05,1.1,1.1" }, layout, error));
    ASSERT_FALSE(layout.orderSettled);
    std::string reason;
    double first = 1.1002, second = 1.1001; // the first column is the ask
    // Settling does two things: it corrects the layout for the rows to come, and swaps this row's
    // two values in place, as they were read under the old order.
    EXPECT_TRUE(settleTickOrder(layout, first, second, reason));
    EXPECT_EQ(first, 1.1001);
    EXPECT_EQ(second, 1.1002);
    EXPECT_EQ(layoutColumns(layout), "time,ask,bid");
    double bid = 1.1, ask = 1.1;
    EXPECT_TRUE(settleTickOrder(layout, bid, ask, reason)); // a zero spread holds either way
    // From here on the values are passed as the settled columns name them. An ask below the bid is
    // now an error and no longer a reason to swap, or each crossed row would turn the order round
    // again.
    bid = 1.1003;
    ask = 1.1001; // read as the columns now say: an ask below its bid
    EXPECT_FALSE(settleTickOrder(layout, bid, ask, reason));
    EXPECT_NE(reason.find("--format time,ask,bid or --format time,bid,ask"), std::string::npos)
        << reason;
}

// The bar builder: ticks in, the bars it closes out.
struct BarCase {
    const char* name;
    // In milliseconds: 60000 is a minute, 86400000 a day.
    Millis length;
    std::vector<std::pair<std::string, double>> ticks;
    std::vector<std::string> closed; // "start open high low close"
};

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
        // A tick has one price here, so the row gets it in all its price fields, and the expected
        // bars don't depend on which of them the builder reads.
        row.bid = row.ask = row.open = row.high = row.low = row.close = price;
        Bar bar;
        // When add returns true, bar holds the bar that was just completed, and the row passed in
        // already belongs to the next one. That is why the tick at 10:01:00 closes the 10:00 bar
        // without its price of 1.2 showing in it.
        if (builder.add(row, bar)) {
            // The stream writes six significant digits and no trailing zeros, so a low of 1.0 is
            // expected as "1".
            std::ostringstream out;
            out << formatTime(bar.start) << " " << bar.open << " " << bar.high << " " << bar.low
                << " " << bar.close;
            closed.push_back(out.str());
        }
    }
    EXPECT_EQ(closed, c.closed);
}

// A bar starts at its time rounded down to a multiple of the length, not at its first tick: with
// five minutes, 10:03:00 belongs to the bar of 10:00. Rounding goes down before 1970 too. 22:59:59
// on the last day of 1969 is -3601000 ms; divided by 3600000 and cut towards zero that gives -1,
// the bar of 23:00, while rounding down gives -2, the bar of 22:00 that is expected.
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
    // The last three values are the high, the low and the close. The merged bar must take its open
    // and its low of 1.0 from this row, and its high of 1.4 and its close of 1.25 from the next.
    Row row { 0, 1.1, 1.1, 1.1, 1.3, 1.0, 1.2 };
    EXPECT_FALSE(builder.add(row, bar));
    row = { 60000, 1.2, 1.2, 1.2, 1.4, 1.15, 1.25 };
    EXPECT_FALSE(builder.add(row, bar));
    // Sixty seconds times five is 300000, the first moment outside the bar that started at 0, so
    // this row closes it.
    row = { 300000, 1.25, 1.25, 1.25, 1.25, 1.25, 1.25 };
    ASSERT_TRUE(builder.add(row, bar));
    EXPECT_EQ(bar.start, 0);
    EXPECT_EQ(bar.open, 1.1);
    EXPECT_EQ(bar.high, 1.4);
    EXPECT_EQ(bar.low, 1.0);
    EXPECT_EQ(bar.close, 1.25);
}

// CsvInput over real files in a temporary folder.
class Files : public testing::Test {
protected:
    void SetUp() override
    {
        // An array and not a pointer to a literal, because mkdtemp writes the name it chose over
        // the X's.
        char pattern[] = "/tmp/korvane-reading-test-XXXXXX";
        folder = mkdtemp(pattern);
    }
    void TearDown() override
    {
        fs::remove_all(folder);
    }
    // There is one file name per test, so each call replaces the file before it: read the rows of
    // one text before writing the next.
    std::string write(const std::string& text) const
    {
        const fs::path path = folder / "input.csv";
        // The stream is a temporary, closed at the end of this statement, so the text is on disk
        // before the path is returned. Binary mode keeps the bytes and line ends as given.
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }

    // Every row's bid, ask and line, or "LINE: reason" for one that isn't
    // read, until the end or a failure.
    std::vector<std::string> rowsOf(const std::string& path, const std::string& columns = "")
    {
        // The name for messages is passed apart from the path, so expected texts can say
        // "input.csv" whatever the temporary folder is called. If open fails, its error is the
        // only element returned, without the "LINE: " that rows get.
        CsvInput input;
        std::string error;
        if (!input.open("input.csv", path, columns, error))
            return { error };
        std::vector<std::string> rows;
        Row row;
        std::string reason;
        for (;;) {
            const RowSource::Next next = input.next(row, reason);
            if (next == RowSource::Next::end)
                return rows;
            std::ostringstream out;
            // The position is asked for after next, when it is the line of the row just read.
            out << input.position() << ": ";
            if (next == RowSource::Next::row)
                out << row.bid << " " << row.ask;
            else
                out << reason;
            rows.push_back(out.str());
            // A bad row is noted and reading goes on; a failure is noted too, but ends the
            // reading. The end of the file adds nothing.
            if (next == RowSource::Next::failed)
                return rows;
        }
    }

    fs::path folder;
};

TEST_F(Files, ALastLineWithoutItsEndIsReadOnlyWhenComplete)
{
    // The prices have five decimals, which gives the last line something to be measured against:
    // 1.10426 is as long as 1.10425 and passes, while 1.104 could be the start of a longer number.
    const std::string head = "time,bid,ask\n2024.01.02 10:00:00,1.10420,1.10425\n";
    EXPECT_EQ(rowsOf(write(head + "2024.01.02 10:00:01,1.10421,1.10426")),
        (std::vector<std::string> { "2: 1.1042 1.10425", "3: 1.10421 1.10426" }));
    const std::vector<std::string> cut = rowsOf(write(head + "2024.01.02 10:00:01,1.10425,1.104"));
    ASSERT_EQ(cut.size(), 2u);
    EXPECT_EQ(cut[1],
        "3: the last line has no line end and looks cut short: its last field \"1.104\" is "
        "shorter than the line before has it, \"1.10425\"");
    // A line cut so early that a field is missing is caught by the count of fields instead.
    const std::vector<std::string> fewer = rowsOf(write(head + "2024.01.02 10:00:01,1.10425"));
    ASSERT_EQ(fewer.size(), 2u);
    EXPECT_NE(fewer[1].find("3: expected 3 fields, found 2"), std::string::npos) << fewer[1];
    // With its line end, a short price is the file's own.
    EXPECT_EQ(rowsOf(write(head + "2024.01.02 10:00:01,1.10425,1.104\n"))[1], "3: 1.10425 1.104");
}

TEST_F(Files, AZeroSpreadAtTheStartDecidesNothing)
{
    std::string text;
    for (int i = 0; i < 12; ++i)
        text += "2024.01.02 10:00:" + std::to_string(10 + i) + ",1.1,1.1\n";
    // The first of these rows has the higher price first, so the ask comes first from then on. By
    // that order the last row has an ask of 1.1001 and a bid of 1.1003, and is refused instead of
    // being swapped back.
    text += "2024.01.02 10:01:00,1.1002,1.1001\n2024.01.02 10:01:01,1.1003,1.1002\n"
            "2024.01.02 10:01:02,1.1001,1.1003\n";
    const std::vector<std::string> rows = rowsOf(write(text));
    ASSERT_EQ(rows.size(), 15u);
    EXPECT_EQ(rows[12], "13: 1.1001 1.1002"); // the ask came first
    EXPECT_EQ(rows[13], "14: 1.1002 1.1003");
    EXPECT_NE(rows[14].find("15: the ask is below the bid"), std::string::npos) << rows[14];
}

TEST_F(Files, MessagesNameTheLineAndShowAShortExcerpt)
{
    // 10240 digits: far more than an excerpt shows, but short enough for the line itself to be
    // accepted, so the complaint is about the field.
    const std::string huge(10 << 10, '9');
    const struct {
        std::string text, said;
    } cases[] = {
        { "time;bid;ask\n2024.01.02 10:00:00;1,1042;1,1043\n",
            "2: expected a number as the bid, found \"1,1042\" (a decimal comma? prices are read "
            "with a decimal point, as in 1.1042)" },
        { "time,bid,ask\n02.01.2024 10:00:00,1.1,1.1001\n", "(a day-first date?" },
        { "time,bid,ask\n2024.01.02 10:00:60,1.1,1.1001\n", "(no such day or time of day" },
        { "time,bid,ask\n2024.01.02 10:00:00,x" + huge + ",1.1\n",
            "2: expected a number as the bid, found \"x" + std::string(76, '9') + "...\"" },
        { "time,bid,ask\n2024.01.02 10:00:00,1.1,1.1001,\x01\n",
            "found 4: \"2024.01.02 10:00:00,1.1,1.1001,\\x01\"" },
    };
    for (const auto& c : cases) {
        const std::vector<std::string> rows = rowsOf(write(c.text));
        ASSERT_FALSE(rows.empty());
        // The last element is the one to look at, whether the message came from open or from
        // reading a row.
        EXPECT_NE(rows.back().find(c.said), std::string::npos) << rows.back();
        EXPECT_LT(rows.back().size(), 300u);
    }
}

TEST_F(Files, WhatIsNoFileOfLinesIsRefused)
{
    EXPECT_EQ(rowsOf(folder.string()), std::vector<std::string> { "input.csv: is a directory" });
    // This device never ends and never gives a line end, so the limit on a line's length is what
    // stops the reading.
    EXPECT_EQ(rowsOf("/dev/zero"),
        std::vector<std::string> {
            "input.csv:1: the line is longer than 64 KB, more than any market data has" });
    // Among the first lines, or later.
    const std::string head = "time,bid,ask\n2024.01.02 10:00:00,1.1,1.1001\n";
    // One byte over the limit, the shortest line that must be refused.
    const std::string tooLong(LineReader::maxLineLength + 1, ' ');
    EXPECT_EQ(rowsOf(write(head + tooLong + "\n")),
        std::vector<std::string> {
            "input.csv:3: the line is longer than 64 KB, more than any market data has" });
    std::string later = head;
    for (int i = 0; i < 20; ++i)
        later += "2024.01.02 10:00:00,1.1,1.1001\n";
    const std::vector<std::string> rows = rowsOf(write(later + tooLong));
    ASSERT_EQ(rows.size(), 22u);
    EXPECT_EQ(rows[21], "23: the line is longer than 64 KB, more than any market data has");
}

// A pipe can be read only once: the rows come whole, the first lines too.
TEST_F(Files, APipeIsReadOnceFromItsFirstLine)
{
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    std::string text = "time,bid,ask\n";
    // About 1.3 MB, more than a pipe usually holds, so the writer needs a thread of its own:
    // writing it all before reading would block. The bids go round from 1.5 to 7.5, below the ask
    // of 9.
    for (int i = 0; i < 50000; ++i)
        text += "2024.01.02 10:00:00," + std::to_string(1 + i % 7) + ".5,9\n";
    std::thread writer([&text, &ends] {
        size_t done = 0;
        while (done < text.size()) {
            // The global write has to be named with ::, as the fixture's own write would be found
            // first. Pieces of 4000 bytes are no multiple of the 26 bytes of a row, so rows are
            // split between writes.
            const ssize_t count
                = ::write(ends[1], text.data() + done, std::min<size_t>(4000, text.size() - done));
            if (count <= 0)
                break;
            done += static_cast<size_t>(count);
        }
        // The reader sees the end of the input only when the writing end is closed; without this,
        // rowsOf would wait forever.
        close(ends[1]);
    });
    const std::vector<std::string> rows = rowsOf("/dev/fd/" + std::to_string(ends[0]));
    // The thread uses text and ends by reference, so it must be done before they go out of scope.
    writer.join();
    close(ends[0]);
    ASSERT_EQ(rows.size(), 50000u);
    EXPECT_EQ(rows.front(), "2: 1.5 9");
    EXPECT_EQ(rows.back(), "50001: " + std::to_string(1 + 49999 % 7) + ".5 9");
}

} // namespace
