// The terminal's bar history files (history/<server>/EURUSD60.hst), read
// straight from disk and streamed record by record. A 148-byte header, then
// fixed-size little-endian records: version 401 with 60-byte records (int64
// time, open, high, low, close, int64 tick volume, int32 spread, int64 real
// volume), version 400 with 44-byte records (int32 time, open, low, high,
// close, volume as doubles). Times are seconds since 1970 in the server's time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

constexpr int historyHeaderSize = 148;

struct HistoryHeader {
    int version = 401;
    std::string copyright;
    std::string symbol;
    int period = 60; // minutes
    int digits = 5;
};

struct HistoryBar {
    std::int64_t time = 0; // seconds since 1970
    double open = 0, high = 0, low = 0, close = 0;
    std::int64_t volume = 0;
    int spread = 0; // points; version 400 has none
};

// Whether `bytes`, a file's first bytes, begin like a history file: a
// little-endian version number, whose high bytes are zero as no text's are.
// Versions other than 400 and 401 count, so that they are refused by name.
bool looksLikeHistory(const unsigned char* bytes, size_t size);

// Reads a history file front to back in large blocks.
class HistoryReader {
public:
    HistoryReader() = default;
    ~HistoryReader();
    HistoryReader(const HistoryReader&) = delete;
    HistoryReader& operator=(const HistoryReader&) = delete;

    // Opens the file and reads its header; false with `error` set when it
    // can't be read, is shorter than a header or has another version.
    bool open(const std::string& path, std::string& error);
    const HistoryHeader& header() const
    {
        return fileHeader;
    }
    enum class Next { bar, badBar, end, failed };
    // The next record. `badBar` with `error` ("at byte N: ...") for a time
    // that goes back or is before 1970 or after 2999, prices that make no
    // bar, or a cut last record (the reading can go on, to the end after a
    // cut one); `failed` with `error` for a read failure; `end` after the
    // last record.
    Next next(HistoryBar& bar, std::string& error);
    // The byte offset of the record `next` returned last.
    std::uint64_t offset() const
    {
        return recordOffset;
    }
    std::uint64_t bytesRead() const
    {
        return consumed;
    }
    std::uint64_t size() const
    {
        return fileSize;
    }

private:
    bool fill(size_t wanted, std::string& error);

    int descriptor = -1;
    HistoryHeader fileHeader;
    size_t recordSize = 0;
    std::vector<unsigned char> buffer;
    size_t begin = 0, end = 0;
    bool atEnd = false;
    std::uint64_t consumed = 0, recordOffset = 0, fileSize = 0;
    bool anyBar = false;
    std::int64_t lastTime = 0;
};

// Writes a history file of `header.version` (400 or 401): the header, then
// one record per bar. False when writing fails.
bool writeHistoryHeader(const HistoryHeader& header, std::FILE* out);
bool writeHistoryBar(int version, const HistoryBar& bar, std::FILE* out);
