// The lines a worker tells its sweep, and the statuses of a sweep's rows.
#include "protocol.h"

#include <gtest/gtest.h>

namespace {

// Sets what a row line carries and leaves bytes and rows as a new WorkerMessage has them; the
// round trip below compares those two as well.
WorkerMessage rowMessage(
    long combination, std::vector<std::string> figures, std::string error, RowStatus status)
{
    WorkerMessage message;
    message.kind = WorkerMessage::Kind::row;
    message.combination = combination;
    message.figures = std::move(figures);
    message.error = std::move(error);
    message.status = status;
    return message;
}

// Every message reads back as it was written, texts with quotes, line ends
// and non-ASCII letters included: a line stays one line.
TEST(Protocol, MessagesReadBackAsWritten)
{
    // The kind is left as constructed, which is progress: the last check of this test expects a
    // line starting with P.
    WorkerMessage progress;
    // The largest 64-bit unsigned value, 2^64 - 1; a parser going through a signed number or a
    // double would not give it back.
    progress.bytes = 18446744073709551615ull;
    progress.rows = 4096;
    const WorkerMessage messages[] = { progress,
        rowMessage(7, { "6000", "", "0:5987 1:13", "-12.5" }, "", RowStatus::ok),
        rowMessage(3, { "", "" }, "setFast(\"x\"):\nno such method — déjà", RowStatus::refused),
        rowMessage(1, {}, "can't create X", RowStatus::notCreated),
        rowMessage(9, { "1" }, "stopped before the end of the input", RowStatus::stopped) };
    for (const WorkerMessage& message : messages) {
        const std::string line = formatWorkerMessage(message);
        SCOPED_TRACE(line);
        EXPECT_EQ(line.find('\n'), std::string::npos);
        WorkerMessage read;
        // Fatal, because the fields compared next mean nothing when the line was not read.
        ASSERT_TRUE(parseWorkerMessage(line, read));
        EXPECT_EQ(read.kind, message.kind);
        EXPECT_EQ(read.bytes, message.bytes);
        EXPECT_EQ(read.rows, message.rows);
        EXPECT_EQ(read.combination, message.combination);
        EXPECT_EQ(read.figures, message.figures);
        EXPECT_EQ(read.error, message.error);
        EXPECT_EQ(read.status, message.status);
    }
    // Pins the text itself: a round trip alone would still pass if writer and parser changed
    // together.
    EXPECT_EQ(formatWorkerMessage(progress), "P 18446744073709551615 4096");
}

// What a worker prints by mistake (an expert's System.out, a cut line) is
// no message.
TEST(Protocol, OtherLinesAreNoMessages)
{
    // Each line misses by one thing: a count that is absent, negative or one too many, cut JSON,
    // an array for the object, a number where a figure's text belongs, an unknown status. Read
    // carelessly as unsigned, the -1 would wrap to 18446744073709551615.
    for (const char* line : { "", "hello", "P", "P 12", "P 12 x", "P -1 5", "P 12 5 6", "R", "R {",
             "R []", "R {\"combination\":1}",
             "R {\"combination\":1,\"figures\":[1],\"error\":\"\",\"status\":\"ok\"}",
             "R {\"combination\":1,\"figures\":[],\"error\":\"\",\"status\":\"fine\"}",
             "R {\"combination\":\"1\",\"figures\":[],\"error\":\"\",\"status\":\"ok\"}",
             "X 1 2" }) {
        WorkerMessage message;
        EXPECT_FALSE(parseWorkerMessage(line, message)) << line;
    }
}

TEST(RowStatuses, ReadBackByTheirNames)
{
    for (RowStatus status : { RowStatus::ok, RowStatus::refused, RowStatus::notCreated,
             RowStatus::processDied, RowStatus::stopped }) {
        // Starting from ok, the comparison proves nothing for ok itself; there the returned true
        // is the real check.
        RowStatus read = RowStatus::ok;
        ASSERT_TRUE(parseRowStatus(rowStatusName(status), read)) << rowStatusName(status);
        EXPECT_EQ(read, status);
    }
    EXPECT_STREQ(rowStatusName(RowStatus::notCreated), "not created");
    RowStatus read;
    EXPECT_FALSE(parseRowStatus("", read));
    // Case counts.
    EXPECT_FALSE(parseRowStatus("Ok", read));
}

} // namespace
