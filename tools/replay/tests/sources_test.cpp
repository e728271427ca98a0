// The sources traders download, read in process from files the tests write:
// Dukascopy's hour files (compressed here through liblzma), HistData's,
// TrueFX's and MT5's exports, each tick for tick against the values written,
// and the times moved between zones across changes of daylight saving.
#include "dukascopy.h"
#include "fields.h"
#include "lzma_alone.h"
#include "sources.h"
#include "times.h"
#include "zones.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Prices are compared with plain equality, so a reader has to arrive at the same double as the
// decimal literal written here; a result one bit off fails the test. Bid comes before ask here,
// the reverse of recordBytes.
struct Tick {
    const char* time; // as the terminal writes it
    double bid, ask;
};

// The check is non-fatal, because gtest's ASSERT macros can't be used in a function that returns a
// value. After a text that doesn't parse, the test is marked failed and goes on with whatever time
// then holds.
Millis timeOf(const char* text)
{
    Millis time = 0;
    EXPECT_TRUE(parseTime(text, time)) << text;
    return time;
}

// One Dukascopy record: milliseconds since the hour, ask and bid in points,
// two volumes; big-endian.
std::string recordBytes(std::uint32_t sinceHour, std::uint32_t ask, std::uint32_t bid)
{
    std::string bytes;
    // Taking the highest byte first gives big-endian order on any host: an ask of 108512
    // (0x0001A7E0) becomes 00 01 A7 E0. Five values of four bytes make a record of 20 bytes, so
    // joined records need no separator. The volumes are constants, as expectTicks doesn't look at
    // them.
    for (std::uint32_t value : { sinceHour, ask, bid, 0x3F800000u, 0x40000000u })
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes += static_cast<char>(value >> shift & 0xFF);
    return bytes;
}

// Gives every test a folder of its own, so files of the same name in two tests can't meet. A test
// writes its input with write(), reads it back through readAll() and compares the rows with
// expectTicks().
class Sources : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to
        // a literal. The name it returns points into the array, and folder copies it before the
        // array goes away.
        char pattern[] = "/tmp/korvane-sources-test-XXXXXX";
        folder = mkdtemp(pattern);
    }
    void TearDown() override
    {
        fs::remove_all(folder);
    }
    std::string write(const std::string& name, const std::string& bytes) const
    {
        // The name may hold folders of its own, such as EURUSD/2024/02/10/10h_ticks.bi5, and they
        // are created first because ofstream doesn't make them. The stream is a temporary, so the
        // file is flushed and closed at the end of its statement, before a reader gets the path.
        // Writing a std::string keeps zero bytes, which compressed data needs.
        const fs::path path = folder / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }
    // Every row of `paths`, opened as korvane-replay opens them.
    std::vector<Row> readAll(const std::vector<std::string>& paths, SourceSettings settings,
        std::string* describe = nullptr, const std::string& columns = "")
    {
        // A failed open is reported but doesn't return, so the loop below then runs over whatever
        // inputs holds. The sources are read one after another to their end, which puts the rows
        // in the order of the sources, not merged by time.
        std::vector<std::unique_ptr<RowSource>> inputs;
        std::string error;
        EXPECT_TRUE(openSources(paths, columns, BarReading(), settings, inputs, error)) << error;
        std::vector<Row> rows;
        for (auto& input : inputs) {
            // Taken before the first row is read. With several inputs each overwrites the last, so
            // the caller is left with the description of the final one.
            if (describe != nullptr)
                *describe = input->describe();
            Row row;
            std::string reason;
            // Declared outside the loop so that the status that ended it can be checked
            // afterwards: a source that fails midway would otherwise pass for one that is merely
            // short. The reason then tells why.
            RowSource::Next next;
            while ((next = input->next(row, reason)) == RowSource::Next::row)
                rows.push_back(row);
            EXPECT_EQ(next, RowSource::Next::end) << reason;
        }
        return rows;
    }
    void expectTicks(const std::vector<Row>& rows, const std::vector<Tick>& ticks)
    {
        // Guards the indexing below when the counts differ. ASSERT leaves only this function, so
        // the calling test carries on with its next check.
        ASSERT_EQ(rows.size(), ticks.size());
        for (size_t i = 0; i < ticks.size(); ++i) {
            EXPECT_EQ(formatTime(rows[i].time), ticks[i].time) << "tick " << i;
            EXPECT_EQ(rows[i].bid, ticks[i].bid) << "tick " << i;
            EXPECT_EQ(rows[i].ask, ticks[i].ask) << "tick " << i;
        }
    }
    fs::path folder;
};

TEST_F(Sources, DukascopyFoldersReadTickForTickWithEmptyAndMissingHours)
{
    // March (folder 02) 10th: 10h with two ticks, 11h empty, 12h missing, 13h one tick.
    write("EURUSD/2024/02/10/10h_ticks.bi5",
        aloneCompressed(recordBytes(250, 108512, 108505) + recordBytes(3599999, 108520, 108511)));
    // An empty file is an hour without ticks, not a damaged one. It still counts in the
    // description, which says 3 hours for 10h, 11h and 13h, while the missing 12h is neither
    // counted nor an error.
    write("EURUSD/2024/02/10/11h_ticks.bi5", "");
    write("EURUSD/2024/02/10/13h_ticks.bi5", aloneCompressed(recordBytes(0, 108600, 108590)));
    write("EURUSD/2024/02/10/notes.txt", "not an hour");
    const std::vector<Tick> ticks = { { "2024.03.10 10:00:00.250", 1.08505, 1.08512 },
        { "2024.03.10 10:59:59.999", 1.08511, 1.08520 },
        { "2024.03.10 13:00:00.000", 1.08590, 1.08600 } };
    // The parent folder is accepted as well as the symbol's own, as long as it holds a single
    // symbol; DukascopyRefusalsSayWhy covers the parent of several.
    for (const std::string& input : { folder.string(), (folder / "EURUSD").string() }) {
        std::string describe;
        expectTicks(readAll({ input }, SourceSettings(), &describe), ticks);
        EXPECT_EQ(describe, "Dukascopy ticks of EURUSD, 3 hours, 5 digits, UTC");
    }
    // One hour's file alone, its hour told by its folders.
    expectTicks(
        readAll({ (folder / "EURUSD/2024/02/10/13h_ticks.bi5").string() }, {}), { ticks[2] });
}

TEST_F(Sources, DukascopyPointsFollowTheSymbolOrPoint)
{
    // Month folders count from zero, so 00 is January and the tick falls on 2024.01.02. Both
    // symbols here have three digits: 143512 points are 143.512 and 2050125 points are 2050.125,
    // where EURUSD's 108512 are 1.08512.
    write("USDJPY/2024/00/02/00h_ticks.bi5", aloneCompressed(recordBytes(5, 143512, 143505)));
    write("XAUUSD/2024/00/02/00h_ticks.bi5", aloneCompressed(recordBytes(5, 2050125, 2050005)));
    expectTicks(readAll({ (folder / "USDJPY").string() }, {}),
        { { "2024.01.02 00:00:00.005", 143.505, 143.512 } });
    expectTicks(readAll({ (folder / "XAUUSD").string() }, {}),
        { { "2024.01.02 00:00:00.005", 2050.005, 2050.125 } });
    // Digits that are given win over those known for the symbol: the same 2050005 points are now
    // divided by 100 instead of 1000 and read as 20500.05.
    SourceSettings twoDigits;
    twoDigits.digits = 2;
    expectTicks(readAll({ (folder / "XAUUSD").string() }, twoDigits),
        { { "2024.01.02 00:00:00.005", 20500.05, 20501.25 } });
}

TEST_F(Sources, DukascopyRefusalsSayWhy)
{
    write("EURUSD/2024/00/02/00h_ticks.bi5", aloneCompressed(recordBytes(5, 1, 1)));
    write("GBPUSD/2024/00/02/00h_ticks.bi5", aloneCompressed(recordBytes(5, 1, 1)));
    // The header of the .lzma format takes 13 bytes, so 20 bytes keep it whole and cut the
    // compressed data after it. The file therefore fails while it is being decoded, not for a bad
    // header.
    write("CUT/2024/00/02/00h_ticks.bi5", aloneCompressed(recordBytes(5, 1, 1)).substr(0, 20));
    std::vector<std::unique_ptr<RowSource>> inputs;
    std::string error;
    // The symbols are listed in alphabetical order, not in the order written. HUGE is created only
    // after this call, or it would appear in the expected list too.
    EXPECT_FALSE(openSources({ folder.string() }, "", {}, {}, inputs, error));
    EXPECT_NE(
        error.find("several symbols (CUT, EURUSD, GBPUSD): give one of them"), std::string::npos)
        << error;
    // A header asking for a 4 GB dictionary is a damaged file.
    write("HUGE/2024/00/02/00h_ticks.bi5",
        std::string("\x5d\x00\x00\x00\xfe", 5) + std::string(8, '\xff') + std::string(5, '\0'));
    const struct {
        const char* symbol;
        const char* says;
    } damaged[] = { { "CUT", "ends too soon" }, { "HUGE", "asks for more memory than" } };
    // Both folders open without complaint, and the damage shows at the first next(), which must
    // answer failed and not end. The vector is shared by the cases, so back() picks the source
    // opened last.
    for (const auto& each : damaged) {
        ASSERT_TRUE(openSources({ (folder / each.symbol).string() }, "", {}, {}, inputs, error))
            << error;
        Row row;
        EXPECT_EQ(inputs.back()->next(row, error), RowSource::Next::failed);
        EXPECT_NE(error.find(each.says), std::string::npos) << error;
    }
}

TEST_F(Sources, TextSourcesAreToldByTheirContent)
{
    // No case names a source or a format, so the reader has to recognise each layout from the file
    // itself. Every case is written to a file called by its name.
    struct Case {
        const char* name;
        const char* text;
        const char* described; // the start of the layout line
        std::vector<Tick> ticks;
    };
    // No server zone is set, so times come out as written even where the layout says UTC-5. A bar
    // gives one row at its open: the HistData bars have no spread, so bid and ask are equal, while
    // the first MT5 bar opens at 1.10000 with a spread of 12 points, which puts the ask at
    // 1.10012.
    const Case cases[] = {
        { "histdata-ticks.csv",
            "20120201 000003660,1.306600,1.306770,0\n20120201 000004000,1.306610,1.306780,0\n",
            "HistData ticks, time,bid,ask,- (no header), UTC-5",
            { { "2012.02.01 00:00:03.660", 1.3066, 1.30677 },
                { "2012.02.01 00:00:04.000", 1.30661, 1.30678 } } },
        { "histdata-m1.csv",
            "20120201 000000;1.306600;1.306770;1.306500;1.306600;0\n"
            "20120201 000100;1.306600;1.306900;1.306600;1.306800;0\n",
            "HistData bars, time,open,high,low,close,- (no header, ';'-separated), UTC-5",
            { { "2012.02.01 00:00:00.000", 1.3066, 1.3066 },
                { "2012.02.01 00:01:00.000", 1.3066, 1.3066 } } },
        { "truefx.csv",
            "EUR/USD,20130101 21:59:59.981,1.32023,1.32054\n"
            "EUR/USD,20130101 22:00:00.002,1.32025,1.32054\n",
            "TrueFX ticks of EURUSD, -,time,bid,ask (no header), UTC",
            { { "2013.01.01 21:59:59.981", 1.32023, 1.32054 },
                { "2013.01.01 22:00:00.002", 1.32025, 1.32054 } } },
        // Empty cells keep the side's last value; the row that changes
        // neither (a trade's LAST only) is no tick.
        { "mt5-ticks.csv",
            "<DATE>\t<TIME>\t<BID>\t<ASK>\t<LAST>\t<VOLUME>\t<FLAGS>\n"
            "2024.01.02\t10:00:00.100\t1.10000\t1.10010\t\t\t6\n"
            "2024.01.02\t10:00:00.200\t1.10002\t\t\t\t2\n"
            "2024.01.02\t10:00:00.300\t\t1.10015\t\t\t4\n"
            "2024.01.02\t10:00:00.400\t\t\t1.10005\t1\t8\n"
            "2024.01.02\t10:00:00.500\t1.10001\t1.10011\t\t\t6\n",
            "MT5 ticks, date,time,bid,ask,-,-,- (header, tab-separated, an empty bid or ask "
            "keeps the last)",
            { { "2024.01.02 10:00:00.100", 1.1, 1.1001 },
                { "2024.01.02 10:00:00.200", 1.10002, 1.1001 },
                { "2024.01.02 10:00:00.300", 1.10002, 1.10015 },
                { "2024.01.02 10:00:00.500", 1.10001, 1.10011 } } },
        { "mt5-bars.csv",
            "<DATE>\t<TIME>\t<OPEN>\t<HIGH>\t<LOW>\t<CLOSE>\t<TICKVOL>\t<VOL>\t<SPREAD>\n"
            "2024.01.02\t10:00:00\t1.10000\t1.10050\t1.09950\t1.10020\t120\t0\t12\n"
            "2024.01.02\t11:00:00\t1.10020\t1.10100\t1.10000\t1.10090\t95\t0\t7\n",
            "MT5 bars, date,time,open,high,low,close,-,-,spread (header, tab-separated, the ask "
            "from the spread)",
            { { "2024.01.02 10:00:00.000", 1.1, 1.10012 },
                { "2024.01.02 11:00:00.000", 1.1002, 1.10027 } } },
    };
    for (const Case& c : cases) {
        // expectTicks names only the number of a tick, so without this a failure wouldn't tell
        // which layout it belongs to.
        SCOPED_TRACE(c.name);
        std::string describe;
        expectTicks(readAll({ write(c.name, c.text) }, {}, &describe), c.ticks);
        // The whole text has to match, so a change in how a layout is worded, down to its notes on
        // header and separator, has to be made here as well.
        EXPECT_EQ(describe, c.described);
    }
}

TEST_F(Sources, SourceNamedMustBeTheOneFound)
{
    const std::string path = write("truefx.csv", "EUR/USD,20130101 21:59:59.981,1.32023,1.32054\n");
    std::vector<std::unique_ptr<RowSource>> inputs;
    std::string error;
    SourceSettings settings;
    // A source named by the user is checked against what the content shows, and a mismatch is
    // refused instead of read with the wrong layout. The message has to give both what was found
    // and the option that would accept it.
    settings.source = "histdata";
    EXPECT_FALSE(openSources({ path }, "", {}, settings, inputs, error));
    EXPECT_NE(error.find("--source histdata, but it reads as TrueFX ticks"), std::string::npos)
        << error;
    EXPECT_NE(error.find("which is --source truefx"), std::string::npos) << error;
    const std::string nothing = write("nothing.csv", "hello;world\n1;2\n");
    EXPECT_FALSE(openSources({ nothing }, "", {}, {}, inputs, error));
    EXPECT_NE(error.find("(tried: the terminal's CSV, HistData, TrueFX, MT5)"), std::string::npos)
        << error;
}

TEST(Zones, AreNamedAsUsersWriteThem)
{
    struct Case {
        const char* name;
        const char* shown; // "" for a refusal
    };
    // Offsets are shown in one form however they were written, so GMT+05:30 becomes UTC+5:30. The
    // last three are refused for a misspelt name, an offset too large and a character left over
    // after a valid offset.
    const Case cases[] = { { "UTC", "UTC" }, { "UTC+2", "UTC+2" }, { "UTC-5", "UTC-5" },
        { "GMT+05:30", "UTC+5:30" }, { "Europe/Athens", "Europe/Athens" },
        { "ny-close", "ny-close (UTC+2, UTC+3 in New York's summer)" }, { "Europe/Athen", "" },
        { "UTC+25", "" }, { "UTC+2x", "" } };
    for (const Case& c : cases) {
        Zone zone;
        std::string error;
        const bool known = parseZone(c.name, zone, error);
        EXPECT_EQ(known, *c.shown != '\0') << c.name;
        if (known) {
            EXPECT_EQ(zoneText(zone), c.shown);
        } else {
            EXPECT_NE(error.find("no time zone"), std::string::npos) << error;
        }
    }
}

// The same instants through the rules of each zone, on both sides of the
// spring and autumn changes (New York's in 2024: March 10th and November
// 3rd at 2:00; Europe's: March 31st and October 27th at 1:00 UTC).
TEST(Zones, ConvertAcrossChangesOfDaylightSavingEachWay)
{
    struct Case {
        const char* zone;
        const char* utc;
        const char* local;
        // Needed only for the second pass through a repeated hour. The cases that leave it out get
        // a null pointer, which the loop turns into the lowest possible time, meaning that nothing
        // has been read yet.
        const char* seriesAt = nullptr; // the latest instant read before, if any
    };
    // The spring cases sit on the edge: one second after 01:59:59 New York's clock shows 03:00:00.
    // The ny-close cases all fall at 17:00 in New York, which is midnight on that clock in both
    // seasons: 22:00 UTC at UTC+2, 21:00 UTC at UTC+3. UTC-5 in July shows that a fixed offset has
    // no summer time.
    const Case cases[] = {
        { "America/New_York", "2024.03.10 06:59:59.000", "2024.03.10 01:59:59.000" },
        { "America/New_York", "2024.03.10 07:00:00.000", "2024.03.10 03:00:00.000" },
        { "America/New_York", "2024.11.03 05:30:00.000", "2024.11.03 01:30:00.000" },
        { "America/New_York", "2024.11.03 06:30:00.000", "2024.11.03 01:30:00.000",
            "2024.11.03 05:59:00.000" },
        { "Europe/Athens", "2024.03.31 00:59:00.000", "2024.03.31 02:59:00.000" },
        { "Europe/Athens", "2024.03.31 01:00:00.000", "2024.03.31 04:00:00.000" },
        { "Europe/Athens", "2024.10.27 00:30:00.000", "2024.10.27 03:30:00.000" },
        { "Europe/Athens", "2024.10.27 01:30:00.000", "2024.10.27 03:30:00.000",
            "2024.10.27 00:59:00.000" },
        { "ny-close", "2024.03.08 22:00:00.000", "2024.03.09 00:00:00.000" },
        { "ny-close", "2024.03.11 21:00:00.000", "2024.03.12 00:00:00.000" },
        { "ny-close", "2024.11.04 22:00:00.000", "2024.11.05 00:00:00.000" },
        { "UTC-5", "2024.07.01 05:00:00.000", "2024.07.01 00:00:00.000" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.utc);
        Zone zone;
        std::string error;
        ASSERT_TRUE(parseZone(c.zone, zone, error)) << error;
        EXPECT_EQ(formatTime(fromUtc(zone, timeOf(c.utc))), c.local);
        // Back again: a repeated local time is the earlier instant, unless
        // the series is past it already.
        const Millis before = c.seriesAt != nullptr ? timeOf(c.seriesAt) : INT64_MIN;
        // New York's 01:30 on November 3rd is both 05:30 and 06:30 UTC. With nothing read before,
        // the earlier is taken; with the series already at 05:59, 05:30 would go back in time, so
        // the answer is 06:30.
        EXPECT_EQ(formatTime(toUtc(zone, timeOf(c.local), before)), c.utc);
    }
}

// Dukascopy's UTC into Athens over its autumn change: the server's clock
// shows 03:00 to 04:00 twice, and the second time is held at the latest
// shown, so the series never goes back. HistData's New York winter time
// into the New York close over New York's spring change: seven hours on,
// then eight.
TEST_F(Sources, TimesMovedIntoTheServersZoneStayInOrder)
{
    std::string ticks;
    for (std::uint32_t minute : { 30u, 59u })
        ticks += recordBytes(minute * 60000, 100010, 100000);
    // Folder 09 is October. The two ticks of this hour, at 00:30 and 00:59 UTC, show as 03:30 and
    // 03:59 in Athens at UTC+3. From 01:00 UTC the offset is two hours, so 01:00 and 01:30 would
    // show as 03:00 and 03:30 and are held at 03:59 instead; 02:00 shows as 04:00 and moves on.
    write("EURUSD/2024/09/27/00h_ticks.bi5", aloneCompressed(ticks));
    write("EURUSD/2024/09/27/01h_ticks.bi5",
        aloneCompressed(recordBytes(0, 100010, 100000) + recordBytes(1800000, 100010, 100000)));
    write("EURUSD/2024/09/27/02h_ticks.bi5", aloneCompressed(recordBytes(0, 100010, 100000)));
    SourceSettings athens;
    athens.serverZone = "Europe/Athens";
    std::string describe;
    const std::vector<Row> rows = readAll({ (folder / "EURUSD").string() }, athens, &describe);
    EXPECT_EQ(describe,
        "Dukascopy ticks of EURUSD, 3 hours, 5 digits, UTC, replayed in "
        "Europe/Athens");
    std::vector<std::string> times;
    for (const Row& row : rows)
        times.push_back(formatTime(row.time));
    EXPECT_EQ(times,
        std::vector<std::string>({ "2024.10.27 03:30:00.000", "2024.10.27 03:59:00.000",
            "2024.10.27 03:59:00.000", "2024.10.27 03:59:00.000", "2024.10.27 04:00:00.000" }));

    // HistData's 01:00 is 06:00 UTC, an hour before New York's change, and shows as 08:00 at
    // UTC+2. Its 03:00 is 08:00 UTC, after the change, and shows as 11:00 at UTC+3. Two hours of
    // data thus lie three hours apart.
    SourceSettings nyClose;
    nyClose.serverZone = "ny-close";
    const std::string histData = write("DAT_ASCII_EURUSD_T_202403.csv",
        "20240310 010000000,1.100000,1.100100,0\n20240310 030000000,1.100000,1.100200,0\n");
    expectTicks(readAll({ histData }, nyClose, &describe),
        { { "2024.03.10 08:00:00.000", 1.1, 1.1001 }, { "2024.03.10 11:00:00.000", 1.1, 1.1002 } });
    EXPECT_EQ(describe,
        "HistData ticks of EURUSD, time,bid,ask,- (no header), UTC-5, replayed in ny-close "
        "(UTC+2, UTC+3 in New York's summer)");
    // --source-tz names the data's zone instead of the source's own.
    SourceSettings fromLondon = nyClose;
    // London is still on UTC on March 10th, so 01:00 and 03:00 are taken as UTC. Both come before
    // New York's change at 07:00 UTC and move by two hours, to 03:00 and 05:00.
    fromLondon.sourceZone = "Europe/London";
    expectTicks(readAll({ histData }, fromLondon),
        { { "2024.03.10 03:00:00.000", 1.1, 1.1001 }, { "2024.03.10 05:00:00.000", 1.1, 1.1002 } });
}

} // namespace

namespace {

TEST(DateFormats, ReadTheFieldsTheyName)
{
    struct Case {
        const char* format;
        const char* text;
        const char* read; // "" when refused
    };
    // Fields may have fewer digits than usual (2.1.2024), and %f is a fraction, not a count: .5 is
    // 500 milliseconds. It may follow the seconds directly, as in 000003660. The refusals are a
    // day the month doesn't have, text left after the format ends, a month 13 and an hour 24.
    const Case cases[] = {
        { "%d.%m.%Y %H:%M:%S", "02.01.2024 10:00:05", "2024.01.02 10:00:05.000" },
        { "%d.%m.%Y %H:%M:%S", "2.1.2024 10:00:05", "2024.01.02 10:00:05.000" },
        { "%m/%d/%Y", "01/13/2024", "2024.01.13 00:00:00.000" },
        { "%m/%d/%Y %H:%M", "01/13/2024 23:59", "2024.01.13 23:59:00.000" },
        { "%Y%m%d %H%M%S%f", "20120201 000003660", "2012.02.01 00:00:03.660" },
        { "%d/%m/%y %H:%M:%S.%f", "31/12/23 10:00:05.5", "2023.12.31 10:00:05.500" },
        { "%d.%m.%Y", "30.02.2024", "" },
        { "%d.%m.%Y", "02.01.2024 10:00", "" },
        { "%m/%d/%Y", "13/01/2024", "" },
        { "%d.%m.%Y %H:%M", "02.01.2024 24:00", "" },
    };
    for (const Case& c : cases) {
        Millis time = 0;
        const bool read = parseTimeAs(c.text, c.format, time);
        EXPECT_EQ(read, *c.read != '\0') << c.format << " " << c.text;
        if (read) {
            EXPECT_EQ(formatTime(time), c.read) << c.format << " " << c.text;
        }
    }
    // A format is checked without any text to read. An unknown field is named in the message, and
    // a format of times alone is refused because it can't give a date.
    std::string error;
    EXPECT_FALSE(checkTimeFormat("%d.%q.%Y", error));
    EXPECT_NE(error.find("no field %q"), std::string::npos) << error;
    EXPECT_FALSE(checkTimeFormat("%H:%M", error));
    EXPECT_NE(error.find("a year (%Y), a month (%m) and a day (%d) are needed"), std::string::npos);
    EXPECT_TRUE(checkTimeFormat("%Y%m%d %H%M%S%f", error));
}

// The hint names the order the numbers show, and the --date-format to give.
TEST(DateFormats, HintsNameTheOrderAndTheFormat)
{
    struct Case {
        const char* text;
        const char* hint;
    };
    // A number above 12 settles the order, as in 13/01/2024. Where both could be the month, the
    // separator decides: dots and dashes suggest the day first, slashes the month first, and then
    // the other format is offered too.
    const Case cases[] = {
        { "02.01.2024 10:00:05",
            "a day-first date? read it with --date-format \"%d.%m.%Y %H:%M:%S\"" },
        { "13/01/2024", "a day-first date? read it with --date-format \"%d/%m/%Y\"" },
        { "01/13/2024 10:00", "a month-first date? read it with --date-format \"%m/%d/%Y %H:%M\"" },
        { "01/02/2024",
            "a month-first date? read it with --date-format \"%m/%d/%Y\", or "
            "--date-format \"%d/%m/%Y\" if the day comes first" },
        { "02-01-2024 10:00:05.250",
            "a day-first date? read it with --date-format \"%d-%m-%Y %H:%M:%S.%f\"" },
    };
    for (const Case& c : cases)
        EXPECT_NE(timeHint(c.text).find(c.hint), std::string::npos) << timeHint(c.text);
}

TEST_F(Sources, ReadWithTheDateFormatGiven)
{
    // The date format may cover date and time in one column, as here, or only the date when the
    // time has a column of its own, as in the month-first file below.
    SourceSettings dayFirst;
    dayFirst.dateFormat = "%d.%m.%Y %H:%M:%S";
    expectTicks(readAll({ write("day-first.csv", "02.01.2024 10:00:05,1.1,1.1001\n") }, dayFirst),
        { { "2024.01.02 10:00:05.000", 1.1, 1.1001 } });
    SourceSettings monthFirst;
    monthFirst.dateFormat = "%m/%d/%Y";
    std::string describe;
    expectTicks(
        readAll({ write("month-first.csv", "Date,Time,Bid,Ask\n01/13/2024,10:00:05,1.1,1.1001\n") },
            monthFirst, &describe),
        { { "2024.01.13 10:00:05.000", 1.1, 1.1001 } });
    EXPECT_EQ(describe, "date,time,bid,ask (header)");
}

TEST_F(Sources, HourlyBarsAreTheirPeriodsAndSwappedSidesAreRefused)
{
    std::vector<std::unique_ptr<RowSource>> inputs;
    std::string error;
    const std::string hourly = write("hourly.csv",
        "2024.01.02,10:00,1.10000,1.10050,1.09950,1.10020,120\n"
        "2024.01.02,11:00,1.10020,1.10100,1.10000,1.10090,95\n"
        "2024.01.02,13:00,1.10090,1.10100,1.10000,1.10010,95\n");
    ASSERT_TRUE(openSources({ hourly }, "", {}, {}, inputs, error)) << error;
    // The missing bar at 12:00 leaves a gap of two hours, which must not be taken for the period.
    EXPECT_EQ(inputs.back()->periodMinutes(), 60);
    // The header names the columns in the usual order, so only the prices show the swap. The file
    // is refused on opening, before any row is handed out, and the message counts the rows looked
    // at, so adding rows here changes the expected text.
    const std::string swapped = write("swapped.csv",
        "time,bid,ask\n2024.01.02 10:00:00,1.1002,1.1\n2024.01.02 10:00:01,1.1003,1.1\n");
    EXPECT_FALSE(openSources({ swapped }, "", {}, {}, inputs, error));
    EXPECT_NE(error.find("the ask is below the bid on 2 of the first 2 rows: bid and ask "
                         "swapped? name the columns with --format time,ask,bid"),
        std::string::npos)
        << error;
}

TEST(SourceOptions, AreCheckedBeforeAnyFile)
{
    struct Case {
        const char* format;
        const char* dateFormat;
        const char* serverZone;
        const char* says; // "" when accepted
    };
    // Columns may come in any order, but only commas separate them; spaces and semicolons get the
    // same answer. Each refused case has one bad option and leaves the others out, so the message
    // can only come from that option.
    const Case cases[] = {
        { "time,bid,ask", "", "ny-close", "" },
        { "ask,volume,time,bid", "%d.%m.%Y", "UTC+2", "" },
        { "time bid ask", "", "", "--format takes the columns separated by commas" },
        { "time;bid;ask", "", "", "--format takes the columns separated by commas" },
        { "time,bidd,ask", "", "", "names a column this tool doesn't know, \"bidd\"" },
        { "", "%d.%m", "", "a year (%Y), a month (%m) and a day (%d) are needed" },
        { "", "", "Europe/Athen", "--server-tz: no time zone Europe/Athen" },
    };
    for (const Case& c : cases) {
        SourceSettings settings;
        settings.dateFormat = c.dateFormat;
        settings.serverZone = c.serverZone;
        std::string error;
        // The check takes no path, so a mistyped option can be reported before any input is
        // opened.
        EXPECT_EQ(checkSourceOptions(c.format, settings, error), *c.says == '\0') << c.format;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
}

} // namespace

namespace {

// Rows at the times given, for the shift alone.
class TimesOnly : public RowSource {
public:
    explicit TimesOnly(std::vector<Millis> times)
        : times(std::move(times))
    {
    }
    // Sets only the time and leaves the rest of the row as the caller passed it. Once the times
    // run out, each further call answers end again.
    Next next(Row& row, std::string&) override
    {
        if (at == times.size())
            return Next::end;
        row.time = times[at++];
        return Next::row;
    }
    // Returns a reference, so the text has to be a field that lives as long as the source; a local
    // string would be gone on return.
    const std::string& name() const override
    {
        return label;
    }
    long position() const override
    {
        return static_cast<long>(at);
    }
    std::string describe() const override
    {
        return "";
    }
    std::uint64_t bytesRead() const override
    {
        return 0;
    }
    std::uint64_t size() const override
    {
        return 0;
    }

private:
    std::vector<Millis> times;
    size_t at = 0;
    std::string label = "times";
};

// A year of times every seven minutes, written in New York's time (its
// repeated hour included) and shifted into Athens', against the rules
// looked up afresh for each: the same instants, held only where Athens's
// clock goes back.
TEST(Zones, ShiftOverAYearKeepsEveryInstant)
{
    Zone newYork, athens;
    std::string error;
    ASSERT_TRUE(parseZone("America/New_York", newYork, error));
    ASSERT_TRUE(parseZone("Europe/Athens", athens, error));
    std::vector<Millis> utc, local;
    // Seven minutes don't divide an hour, so the minutes tried shift from hour to hour. The 366
    // days of 2024 make 75,292 instants.
    for (Millis time = timeOf("2024.01.01"); time < timeOf("2025.01.01"); time += 7 * 60000) {
        utc.push_back(time);
        local.push_back(fromUtc(newYork, time));
    }
    // The source gets a copy of the local times only, while utc stays here as the truth to compare
    // with. In November New York's local times step back an hour, and the shift has to tell the
    // second pass from the first by the order of the rows. athens is declared earlier and so
    // outlives the shift that is given its address.
    ZoneShift shift(std::make_unique<TimesOnly>(local), newYork, &athens);
    Millis shown = INT64_MIN;
    for (Millis instant : utc) {
        Row row;
        std::string reason;
        ASSERT_EQ(shift.next(row, reason), RowSource::Next::row);
        // The running maximum is the rule for held times: when Athens's clock falls from 04:00 to
        // 03:00, the expected time stays at the latest one shown until the clock has passed it.
        // Outside that hour it is simply the converted instant.
        shown = std::max(shown, fromUtc(athens, instant));
        ASSERT_EQ(formatTime(row.time), formatTime(shown)) << formatTime(instant) << " UTC";
    }
}

} // namespace
