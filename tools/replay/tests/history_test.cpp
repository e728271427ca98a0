// The history reader on files this test writes byte by byte from the
// format's layout, so that a field out of place in the reader (or in the
// writer korvane-ticks uses) shows as a wrong bar.
#include "history.h"
#include "tick_model.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Lays out little-endian fields one after another in data. Each method appends and returns the
// object, so a chain of calls reads like the format's field table. headerBytes and recordBytes
// build on it, knownFile joins their results into a whole file, and the tests hand that to the
// reader or compare it with what the writer wrote. No code of the reader or writer is used here,
// so a mistake shared by those two still shows.
class Bytes {
public:
    // Takes the lowest byte first, so version 401 (0x191) in 4 bytes becomes 91 01 00 00. Bits
    // above the given size are dropped without notice.
    Bytes& integer(std::uint64_t value, int size)
    {
        for (int i = 0; i < size; ++i, value >>= 8)
            data.push_back(static_cast<char>(value & 0xFF));
        return *this;
    }
    // Sends the double's bit pattern through integer() instead of copying its memory, which keeps
    // the byte order fixed and every bit intact. That is why the tests may compare prices for
    // exact equality.
    Bytes& real(double value)
    {
        std::uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        return integer(bits, 8);
    }
    // The field has a fixed width: "EURUSD" in 12 bytes is followed by six NULs, and a longer
    // value would be cut at the width with no NUL after it.
    Bytes& text(const std::string& value, size_t size)
    {
        std::string field = value;
        field.resize(size, '\0');
        data += field;
        return *this;
    }
    std::string data;
};

// The fields add up to 4 + 64 + 12 + 4 + 4 + 4 + 4 + 52 = 148 bytes. The record offsets expected
// in the tests below all start from that sum.
std::string headerBytes(int version, const std::string& symbol, int period, int digits)
{
    Bytes header;
    header.integer(static_cast<std::uint32_t>(version), 4)
        .text("(C) a test", 64)
        .text(symbol, 12)
        .integer(static_cast<std::uint32_t>(period), 4)
        .integer(static_cast<std::uint32_t>(digits), 4)
        .integer(0, 4) // time sign
        .integer(0, 4) // last sync
        .text("", 52);
    return header.data;
}

// A 401 record takes 8 + 4 * 8 + 8 + 4 + 8 = 60 bytes, and any other version gets the 400 layout
// of 4 + 5 * 8 = 44. The two differ in more than size: 400 stores the low before the high, keeps
// the volume as a double and has no place for the spread.
std::string recordBytes(int version, const HistoryBar& bar)
{
    Bytes record;
    if (version == 401)
        record.integer(static_cast<std::uint64_t>(bar.time), 8)
            .real(bar.open)
            .real(bar.high)
            .real(bar.low)
            .real(bar.close)
            .integer(static_cast<std::uint64_t>(bar.volume), 8)
            .integer(static_cast<std::uint32_t>(bar.spread), 4)
            .integer(0, 8); // real volume
    else
        record.integer(static_cast<std::uint32_t>(bar.time), 4)
            .real(bar.open)
            .real(bar.low)
            .real(bar.high)
            .real(bar.close)
            .real(static_cast<double>(bar.volume));
    return record.data;
}

// Three hourly bars whose four prices all differ, so that any two swapped
// fields show.
const HistoryBar knownBars[] = {
    { 1704189600, 1.10001, 1.10090, 1.09950, 1.10020, 120, 12 },
    { 1704193200, 1.10020, 1.10150, 1.10005, 1.10100, 95, 7 },
    { 1704196800, 1.10100, 1.10110, 1.09800, 1.09850, 300, 0 },
};

// Gives each test a fresh folder of its own and removes it with its contents afterwards, so tests
// can run side by side without meeting each other's files.
class History : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/korvane-history-test-XXXXXX";
        folder = mkdtemp(pattern);
    }
    void TearDown() override
    {
        fs::remove_all(folder);
    }
    // The name is fixed, so a second call within a test replaces the earlier file. The stream is a
    // temporary that closes at the end of its statement, so the bytes are written out before the
    // path is returned.
    std::string write(const std::string& bytes) const
    {
        const fs::path path = folder / "EURUSD60.hst";
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }
    // The three bars make 148 + 3 * 60 = 328 bytes for version 401 and 148 + 3 * 44 = 280 for 400.
    // A record appended to the result therefore starts at byte 328 or 280, the offsets that the
    // expected errors name.
    std::string knownFile(int version) const
    {
        std::string bytes = headerBytes(version, "EURUSD", 60, 5);
        for (const HistoryBar& bar : knownBars)
            bytes += recordBytes(version, bar);
        return bytes;
    }
    fs::path folder;
};

TEST_F(History, ReadsBothVersionsBarForBar)
{
    for (int version : { 400, 401 }) {
        SCOPED_TRACE(version);
        HistoryReader reader;
        std::string error;
        ASSERT_TRUE(reader.open(write(knownFile(version)), error)) << error;
        EXPECT_EQ(reader.header().version, version);
        EXPECT_EQ(reader.header().symbol, "EURUSD");
        EXPECT_EQ(reader.header().period, 60);
        EXPECT_EQ(reader.header().digits, 5);
        const size_t recordSize = version == 401 ? 60 : 44;
        HistoryBar bar;
        for (size_t i = 0; i < std::size(knownBars); ++i) {
            ASSERT_EQ(reader.next(bar, error), HistoryReader::Next::bar) << error;
            // After a bar is read, offset() gives where that bar's record began, not where the
            // next one starts: 148 for the first bar, then 208 in version 401 or 192 in version
            // 400.
            EXPECT_EQ(reader.offset(), 148 + i * recordSize);
            const HistoryBar& known = knownBars[i];
            EXPECT_EQ(bar.time, known.time);
            EXPECT_EQ(bar.open, known.open);
            EXPECT_EQ(bar.high, known.high);
            EXPECT_EQ(bar.low, known.low);
            EXPECT_EQ(bar.close, known.close);
            EXPECT_EQ(bar.volume, known.volume);
            // Version 400 has no spread field, so the reader has to report 0 and not leave a value
            // from elsewhere in the bar.
            EXPECT_EQ(bar.spread, version == 401 ? known.spread : 0);
        }
        EXPECT_EQ(reader.next(bar, error), HistoryReader::Next::end);
        EXPECT_EQ(error, "");
    }
}

// The header leaves period and digits unset, while knownFile has 60 and 5 there. The bytes match
// only as long as those are HistoryHeader's defaults, so changing a default means setting the
// fields here.
TEST_F(History, WriterWritesTheLayoutItReads)
{
    for (int version : { 400, 401 }) {
        SCOPED_TRACE(version);
        const fs::path path = folder / "written.hst";
        std::FILE* out = std::fopen(path.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        HistoryHeader header;
        header.version = version;
        header.copyright = "(C) a test";
        header.symbol = "EURUSD";
        EXPECT_TRUE(writeHistoryHeader(header, out));
        for (const HistoryBar& bar : knownBars)
            EXPECT_TRUE(writeHistoryBar(version, bar, out));
        // Closing flushes the buffered bytes. Without it the read below could see a short or empty
        // file.
        std::fclose(out);
        std::ifstream in(path, std::ios::binary);
        const std::string written((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(written, knownFile(version));
    }
}

TEST_F(History, RefusesWhatIsNoHistoryOfAKnownVersion)
{
    std::string backwards = knownFile(401);
    // One second before the second bar, 10:59:59, comes after the third bar's 12:00:00, so only
    // the time is wrong: the four equal prices are consistent.
    backwards += recordBytes(401, { knownBars[1].time - 1, 1.1, 1.1, 1.1, 1.1, 1, 0 });
    std::string highBelowClose = knownFile(400);
    // Here the time moves on by an hour and is fine, but the high of 1.1 lies below the close of
    // 1.2.
    highBelowClose += recordBytes(400, { knownBars[2].time + 3600, 1.1, 1.1, 1.0, 1.2, 1, 0 });
    using Next = HistoryReader::Next;
    // The cuts are counted from the layout: 148 + 2 * 60 + 20 bytes leave a third record that
    // starts at byte 268 and has 20 of its 60 bytes. 32503680000 is the first second of the year
    // 3000, just past the accepted range. Where opens is false, the outcome isn't looked at.
    const struct {
        const char* name;
        std::string bytes;
        bool opens;
        Next outcome; // of the first record that isn't read as a bar
        std::string error;
    } cases[] = {
        { "version 402", headerBytes(402, "EURUSD", 60, 5), false, Next::failed,
            "history version 402: only versions 400 and 401 are read" },
        { "digits beyond a double's", headerBytes(401, "EURUSD", 60, 16), false, Next::failed,
            "the header's digits are 16, not a number of decimals from 0 to 15" },
        { "time after 2999", knownFile(401) + recordBytes(401, { 32503680000, 1, 1, 1, 1, 1, 0 }),
            true, Next::badBar,
            "at byte 328: the time 32503680000 is no time from 1970 to 2999 in seconds" },
        { "cut header", headerBytes(401, "EURUSD", 60, 5).substr(0, 100), false, Next::failed,
            "a history file begins with a header of 148 bytes; this one has 100 bytes" },
        { "cut record 401", knownFile(401).substr(0, 148 + 2 * 60 + 20), true, Next::badBar,
            "at byte 268: the last record is cut, 20 of its 60 bytes" },
        { "cut record 400", knownFile(400).substr(0, 148 + 44 + 43), true, Next::badBar,
            "at byte 192: the last record is cut, 43 of its 44 bytes" },
        { "time goes back", backwards, true, Next::badBar,
            "at byte 328: the time goes back, from 2024.01.02 12:00:00 to 2024.01.02 10:59:59" },
        { "high below the close", highBelowClose, true, Next::badBar,
            "at byte 280: the bar's high is below or its low above another of its prices" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        HistoryReader reader;
        std::string error;
        const std::string path = write(test.bytes);
        ASSERT_EQ(reader.open(path, error), test.opens) << error;
        if (test.opens) {
            HistoryBar bar;
            Next outcome;
            // Passes over the sound bars before the bad record, and stops at the first result that
            // is anything else.
            while ((outcome = reader.next(bar, error)) == Next::bar) { }
            EXPECT_EQ(outcome, test.outcome);
        }
        EXPECT_EQ(error, test.error);
    }
}

// A bar refused for its time or prices is passed over: the next one reads,
// and times are checked against the last bar read.
TEST_F(History, ReadsOnAfterABadBar)
{
    std::string bytes = headerBytes(401, "EURUSD", 60, 5);
    bytes += recordBytes(401, knownBars[1]);
    bytes += recordBytes(401, knownBars[0]); // back in time
    bytes += recordBytes(401, knownBars[2]);
    HistoryReader reader;
    std::string error;
    ASSERT_TRUE(reader.open(write(bytes), error)) << error;
    HistoryBar bar;
    EXPECT_EQ(reader.next(bar, error), HistoryReader::Next::bar);
    // This record starts 3600 seconds before the bar just read. It must still be consumed whole,
    // or the next call would begin in the middle of it.
    EXPECT_EQ(reader.next(bar, error), HistoryReader::Next::badBar);
    EXPECT_EQ(reader.next(bar, error), HistoryReader::Next::bar) << error;
    EXPECT_EQ(bar.time, knownBars[2].time);
    EXPECT_EQ(reader.next(bar, error), HistoryReader::Next::end);
}

// A file's first four bytes are its version, so 400 or 500 is a small number there, while the
// letters "time" would read as 0x656D6974. An unknown version still counts as a history, so that
// the user is told about the version and not about a bad text file. Input shorter than the version
// field and input of zeros are not histories.
TEST_F(History, IsToldFromTextByItsHeader)
{
    const std::string history = knownFile(400), wrongVersion = headerBytes(500, "X", 1, 5);
    const struct {
        std::string bytes;
        bool isHistory;
    } cases[] = {
        { history, true },
        { knownFile(401), true },
        { wrongVersion, true }, // and then refused by its version
        { "time,bid,ask\n2024.01.02 10:00:00,1.1,1.1001\n", false },
        { "\xEF\xBB\xBF"
          "2024.01.02,10:00,1.1,1.2,1.0,1.1,5\n",
            false },
        { "12", false },
        { std::string(8, '\0'), false },
    };
    for (const auto& test : cases)
        EXPECT_EQ(looksLikeHistory(
                      reinterpret_cast<const unsigned char*>(test.bytes.data()), test.bytes.size()),
            test.isHistory)
            << test.bytes;
}

// The path goes from the open to the nearer extreme, then to the other one and to the close. With
// an open of 1.1000, a high of 1.1010 is 10 points away and a low of 1.0950 is 50, so the high
// comes first. The two "as near" cases share open, high and low and expect opposite orders, so
// only the close can decide: up takes the low first, down the high. A tie settled by rounding in
// the subtraction would fail one of them.
TEST(TickModelTest, MakesTheBarsTicksInOrder)
{
    const struct {
        const char* name;
        double open, high, low, close;
        std::vector<double> ohlc;
    } cases[] = {
        { "high nearer", 1.1000, 1.1010, 1.0950, 1.0990, { 1.1000, 1.1010, 1.0950, 1.0990 } },
        { "low nearer", 1.1000, 1.1060, 1.0990, 1.1050, { 1.1000, 1.0990, 1.1060, 1.1050 } },
        { "as near, closed up", 1.1000, 1.1010, 1.0990, 1.1005,
            { 1.1000, 1.0990, 1.1010, 1.1005 } },
        { "as near, closed down", 1.1000, 1.1010, 1.0990, 1.0995,
            { 1.1000, 1.1010, 1.0990, 1.0995 } },
        { "flat", 1.1, 1.1, 1.1, 1.1, { 1.1, 1.1, 1.1, 1.1 } },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        double bids[4] = {};
        ASSERT_EQ(barTicks(TickModel::ohlc, test.open, test.high, test.low, test.close, bids), 4);
        EXPECT_EQ(std::vector<double>(bids, bids + 4), test.ohlc);
        ASSERT_EQ(
            barTicks(TickModel::openPrices, test.open, test.high, test.low, test.close, bids), 1);
        EXPECT_EQ(bids[0], test.open);
    }
}

} // namespace
