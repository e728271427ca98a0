// CsvInput over real files in a temporary folder, and over a pipe.
#include "input.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

// CsvInput over real files in a temporary folder.
class Files : public testing::Test {
protected:
    // Runs before each test, so each has a new, empty folder.
    void SetUp() override
    {
        char pattern[] = "/tmp/korvane-reading-test-XXXXXX";
        folder = mkdtemp(pattern);
    }
    void TearDown() override
    {
        fs::remove_all(folder);
    }
    // Each call overwrites the same input.csv, so a test has to read one text before it writes the
    // next.
    std::string write(const std::string& text) const
    {
        const fs::path path = folder / "input.csv";
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }

    // Every row's bid, ask and line, or "LINE: reason" for one that isn't
    // read, until the end or a failure.
    std::vector<std::string> rowsOf(const std::string& path, const std::string& columns = "")
    {
        CsvInput input;
        std::string error;
        // A failure to open comes back as the only element, without the "LINE: " that next's rows
        // get; its message carries the file's name instead.
        if (!input.open("input.csv", path, columns, error))
            return { error };
        std::vector<std::string> rows;
        Row row;
        std::string reason;
        for (;;) {
            const RowSource::Next next = input.next(row, reason);
            if (next == RowSource::Next::end)
                return rows;
            // The default format shows six significant digits without trailing zeros: 1.10420 is
            // expected as "1.1042".
            std::ostringstream out;
            out << input.position() << ": ";
            if (next == RowSource::Next::row)
                out << row.bid << " " << row.ask;
            else
                out << reason;
            rows.push_back(out.str());
            // Only a failure ends the reading here; the reason for a row that was merely refused
            // is noted and the loop goes on.
            if (next == RowSource::Next::failed)
                return rows;
        }
    }

    fs::path folder;
};

TEST_F(Files, ALastLineWithoutItsEndIsReadOnlyWhenComplete)
{
    const std::string head = "time,bid,ask\n2024.01.02 10:00:00,1.10420,1.10425\n";
    // The last line lacks its line end, but its last field is as long as the one before it, so it
    // counts as whole.
    EXPECT_EQ(rowsOf(write(head + "2024.01.02 10:00:01,1.10421,1.10426")),
        (std::vector<std::string> { "2: 1.1042 1.10425", "3: 1.10421 1.10426" }));
    // "1.104" is a valid number, but shorter than the "1.10425" above it, so it may be the start
    // of a longer price and isn't read as a row.
    const std::vector<std::string> cut = rowsOf(write(head + "2024.01.02 10:00:01,1.10425,1.104"));
    ASSERT_EQ(cut.size(), 2u);
    EXPECT_EQ(cut[1],
        "3: the last line has no line end and looks cut short: its last field \"1.104\" is "
        "shorter than the line before has it, \"1.10425\"");
    // A missing field is reported by the count of fields, before any comparison of lengths.
    const std::vector<std::string> fewer = rowsOf(write(head + "2024.01.02 10:00:01,1.10425"));
    ASSERT_EQ(fewer.size(), 2u);
    EXPECT_NE(fewer[1].find("3: expected 3 fields, found 2"), std::string::npos) << fewer[1];
    // With its line end, a short price is the file's own.
    EXPECT_EQ(rowsOf(write(head + "2024.01.02 10:00:01,1.10425,1.104\n"))[1], "3: 1.10425 1.104");
}

TEST_F(Files, AZeroSpreadAtTheStartDecidesNothing)
{
    // Twelve rows of equal prices, with no header to name the columns, can't tell which price is
    // the ask. Without a header, row i of the result is line i + 1.
    std::string text;
    for (int i = 0; i < 12; ++i)
        text += "2024.01.02 10:00:" + std::to_string(10 + i) + ",1.1,1.1\n";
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
    // A field of 10 KB, to show that a message quotes only its start: the x, 76 nines and three
    // dots, 80 characters in all.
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
        // The message is the last entry, whether the file failed to open or a row was refused.
        EXPECT_NE(rows.back().find(c.said), std::string::npos) << rows.back();
        EXPECT_LT(rows.back().size(), 300u);
    }
}

TEST_F(Files, WhatIsNoFileOfLinesIsRefused)
{
    EXPECT_EQ(rowsOf(folder.string()), std::vector<std::string> { "input.csv: is a directory" });
    // /dev/zero never gives a line end or an end of file, so only the limit on a line's length
    // stops the reading.
    EXPECT_EQ(rowsOf("/dev/zero"),
        std::vector<std::string> {
            "input.csv:1: the line is longer than 64 KB, more than any market data has" });
    // Among the first lines, or later.
    const std::string head = "time,bid,ask\n2024.01.02 10:00:00,1.1,1.1001\n";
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
    for (int i = 0; i < 50000; ++i)
        text += "2024.01.02 10:00:00," + std::to_string(1 + i % 7) + ".5,9\n";
    // The text is about 1.3 MB, more than a pipe holds by default, so writing it on the reading
    // thread would block before the first row was read.
    std::thread writer([&text, &ends] {
        size_t done = 0;
        while (done < text.size()) {
            // Pieces of 4000 bytes end in the middle of lines, and write may take fewer bytes than
            // asked, so `done` moves by what it returned.
            const ssize_t count
                = ::write(ends[1], text.data() + done, std::min<size_t>(4000, text.size() - done));
            if (count <= 0)
                break;
            done += static_cast<size_t>(count);
        }
        // The reader sees the end of the file only once the writing end is closed; without this
        // rowsOf would wait forever.
        close(ends[1]);
    });
    const std::vector<std::string> rows = rowsOf("/dev/fd/" + std::to_string(ends[0]));
    writer.join();
    close(ends[0]);
    ASSERT_EQ(rows.size(), 50000u);
    EXPECT_EQ(rows.front(), "2: 1.5 9");
    EXPECT_EQ(rows.back(), "50001: " + std::to_string(1 + 49999 % 7) + ".5 9");
}

} // namespace
