/*
 * Reads tick history laid out as one compressed file per hour and hands it out as a single run of
 * rows. Opening resolves the path to a symbol folder or one hour, lists the hours in time order
 * and fixes the price scale. After that next() drives everything: it takes whole records from the
 * output buffer, decodes more when fewer than 20 bytes are left, and moves to the next hour's file
 * when the stream is used up. Only one file and one decoder are open at a time, and closeHour
 * releases both.
 */
#include "dukascopy.h"

#include "fields.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr size_t recordSize = 20;
// More than any hour's file needs (their dictionaries are a few MB): a
// header that asks for more is a damaged file, not a reason to take 4 GB.
constexpr std::uint64_t decoderMemory = 256u << 20;
constexpr Millis hourLength = 3600 * 1000;

// A character below '0' gives a negative difference, which the cast turns into a huge unsigned
// number, so one comparison tests both ends of the range.
bool digitsOnly(const std::string& text, size_t count)
{
    return text.size() == count && std::all_of(text.begin(), text.end(), [](char c) {
        return static_cast<unsigned>(c - '0') <= 9;
    });
}

// The sub-folders (or files) of `folder` whose names `fits`, in name order,
// which is time order for names of a fixed width.
template <class Fits> std::vector<fs::path> entries(const fs::path& folder, Fits fits)
{
    // With the error code, a folder that can't be opened gives an empty list instead of an
    // exception.
    std::vector<fs::path> found;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error))
        if (fits(entry))
            found.push_back(entry.path());
    std::sort(found.begin(), found.end());
    return found;
}

bool isYearFolder(const fs::directory_entry& entry)
{
    std::error_code error;
    return entry.is_directory(error) && digitsOnly(entry.path().filename().string(), 4);
}

bool hasYears(const fs::path& folder)
{
    return !entries(folder, isYearFolder).empty();
}

// "10h_ticks.bi5": its hour, or -1.
int hourOfFile(const std::string& name)
{
    // The length and digit checks come before std::stoi, which would throw on text that is no
    // number. "24h_ticks.bi5" passes them but is refused for its hour.
    if (name.size() != 13 || name.substr(2) != "h_ticks.bi5" || !digitsOnly(name.substr(0, 2), 2))
        return -1;
    const int hour = std::stoi(name.substr(0, 2));
    return hour < 24 ? hour : -1;
}

// The start of an hour the folders name, the month counted from 0; false for
// a day the calendar hasn't.
bool hourStart(int year, int month, int day, int hour, Millis& start)
{
    namespace chrono = std::chrono;
    // Folder month 00 is January, so 2024/01/29 means 29 February 2024 and is valid, while
    // 2023/01/29 is refused by date.ok().
    const chrono::year_month_day date { chrono::year(year),
        chrono::month(static_cast<unsigned>(month + 1)), chrono::day(static_cast<unsigned>(day)) };
    if (!date.ok() || month < 0 || month > 11)
        return false;
    // Days since 1970 become hours, then milliseconds. For 2024/00/01 at 10h: 19723 * 24 + 10 =
    // 473362 hours, or 1704103200000 ms. The LL keeps the arithmetic in 64 bits.
    start = (chrono::sys_days(date).time_since_epoch().count() * 24LL + hour) * hourLength;
    return true;
}

// Building the number by shifts gives the same result on a machine of either byte order. The bytes
// 00 01 86 A0 give 100000.
std::uint32_t bigEndian(const std::uint8_t* bytes)
{
    return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16
        | static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
}

std::uint64_t fileSize(const fs::path& path)
{
    std::error_code error;
    const std::uintmax_t size = fs::file_size(path, error);
    return error ? 0 : size;
}

// What a failed decoding says of the file.
std::string lzmaProblem(lzma_ret result)
{
    if (result == LZMA_BUF_ERROR)
        return ": the compressed data ends too soon (a download cut short?)";
    if (result == LZMA_MEMLIMIT_ERROR)
        return ": its header asks for more memory than an hour's file needs (damaged?)";
    return ": not LZMA data as Dukascopy writes it (error "
        + std::to_string(static_cast<int>(result)) + ")";
}

} // namespace

int dukascopyDigits(const std::string& symbol)
{
    // JPY counts anywhere in the name, as in USDJPY or JPYUSD; rfind with position 0 matches XAU
    // and XAG only at the start.
    const bool threeDigits = symbol.find("JPY") != std::string::npos || symbol.rfind("XAU", 0) == 0
        || symbol.rfind("XAG", 0) == 0;
    return threeDigits ? 3 : 5;
}

bool isDukascopyInput(const std::string& path)
{
    std::error_code error;
    if (fs::is_regular_file(path, error))
        return fs::path(path).extension() == ".bi5";
    if (!fs::is_directory(path, error))
        return false;
    if (hasYears(path))
        return true;
    // One child with year folders is enough here. A folder of several symbols is therefore
    // accepted as Dukascopy's, and open() then refuses it with a message listing them.
    for (const fs::path& symbol : entries(path, [](const fs::directory_entry& entry) {
             std::error_code ignored;
             return entry.is_directory(ignored);
         }))
        if (hasYears(symbol))
            return true;
    return false;
}

namespace {

bool isTwoDigitFolder(const fs::directory_entry& entry)
{
    std::error_code error;
    return entry.is_directory(error) && digitsOnly(entry.path().filename().string(), 2);
}

struct HourFile {
    std::string path;
    Millis start;
};

// Every hour's file under a symbol's folder, in time order.
std::vector<HourFile> hoursOfSymbol(const fs::path& symbolFolder)
{
    // Each level is sorted by its fixed-width names, so the nested loops yield time order without
    // a final sort. Folders naming a day the calendar hasn't are passed over.
    std::vector<HourFile> hours;
    for (const fs::path& year : entries(symbolFolder, isYearFolder))
        for (const fs::path& month : entries(year, isTwoDigitFolder))
            for (const fs::path& day : entries(month, isTwoDigitFolder))
                for (const fs::path& file : entries(day, [](const fs::directory_entry& entry) {
                         return hourOfFile(entry.path().filename().string()) >= 0;
                     })) {
                    Millis start;
                    if (hourStart(std::stoi(year.filename().string()),
                            std::stoi(month.filename().string()),
                            std::stoi(day.filename().string()),
                            hourOfFile(file.filename().string()), start))
                        hours.push_back({ file.string(), start });
                }
    return hours;
}

// The folder of the one symbol that `folder` is or holds.
bool symbolFolderOf(const fs::path& folder, fs::path& symbol, std::string& error)
{
    // A folder with years of its own is taken as the symbol, without looking at its other
    // children.
    if (hasYears(folder)) {
        symbol = folder;
        return true;
    }
    std::vector<fs::path> symbols;
    for (const fs::path& child : entries(folder, [](const fs::directory_entry& entry) {
             std::error_code ignored;
             return entry.is_directory(ignored);
         }))
        if (hasYears(child))
            symbols.push_back(child);
    if (symbols.size() == 1) {
        symbol = symbols[0];
        return true;
    }
    std::string names;
    for (const fs::path& each : symbols)
        names += (names.empty() ? "" : ", ") + each.filename().string();
    error = symbols.empty()
        ? "no Dukascopy folders SYMBOL/YYYY/MM/DD/HHh_ticks.bi5 in it"
        : "holds the Dukascopy folders of several symbols (" + names + "): give one of them";
    return false;
}

// One hour's file: its folders name its symbol and hour.
bool singleHour(const fs::path& file, fs::path& symbol, HourFile& hour, std::string& error)
{
    // The names are taken from the path's text, so the path must spell out all four parent
    // folders; a bare file name can't tell its hour.
    const fs::path day = file.parent_path(), month = day.parent_path(), year = month.parent_path();
    symbol = year.parent_path();
    const int hourOfDay = hourOfFile(file.filename().string());
    // The digit checks must stay ahead of hourStart: || stops at the first failure, so std::stoi
    // is not reached with a name it would throw on.
    if (hourOfDay < 0 || !digitsOnly(day.filename().string(), 2)
        || !digitsOnly(month.filename().string(), 2) || !digitsOnly(year.filename().string(), 4)
        || !hourStart(std::stoi(year.filename().string()), std::stoi(month.filename().string()),
            std::stoi(day.filename().string()), hourOfDay, hour.start)) {
        error = "a Dukascopy hour is a file HHh_ticks.bi5 in the folders SYMBOL/YYYY/MM/DD (the "
                "month from 00), which tell its hour; this one's don't";
        return false;
    }
    hour.path = file.string();
    return true;
}

} // namespace

bool DukascopyInput::open(
    const std::string& name, const std::string& path, int digits, std::string& error)
{
    inputName = name;
    fs::path symbolFolder;
    // The single element is the slot singleHour fills. For a folder the whole list is replaced
    // below, possibly by an empty one.
    std::vector<HourFile> found(1);
    std::error_code status;
    const bool ofOneHour = fs::is_regular_file(path, status);
    std::string reason;
    if (ofOneHour ? !singleHour(path, symbolFolder, found[0], reason)
                  : !symbolFolderOf(path, symbolFolder, reason)) {
        error = name + ": " + reason;
        return false;
    }
    if (!ofOneHour)
        found = hoursOfSymbol(symbolFolder);
    if (found.empty()) {
        error = name + ": no hour's file (HHh_ticks.bi5) in the Dukascopy folders of "
            + symbolFolder.filename().string();
        return false;
    }
    symbolName = symbolFolder.filename().string();
    priceDigits = digits >= 0 ? digits : dukascopyDigits(symbolName);
    scale = std::pow(10.0, priceDigits);
    // The sizes are summed before any hour is opened, so size() is the full total from the start
    // and progress can be measured against it.
    for (const HourFile& hour : found) {
        hours.push_back({ hour.path, hour.start, fileSize(hour.path) });
        totalBytes += hours.back().bytes;
    }
    in.resize(1 << 16);
    // Room for 4096 whole records. It must hold more than one record, since decodeMore keeps a
    // partial one at the front and needs space behind it.
    out.resize(recordSize * 4096);
    return true;
}

DukascopyInput::~DukascopyInput()
{
    closeHour();
}

// Works in any state: with no file open, before the decoder has started, or twice in a row. The
// hour's byte count moves into bytesDone, so bytesRead() neither drops nor counts it twice. The
// fresh stream also forgets unused input, which would otherwise run into the next hour's decoding.
void DukascopyInput::closeHour()
{
    if (file != nullptr)
        std::fclose(file);
    file = nullptr;
    if (decoding)
        lzma_end(&stream);
    stream = LZMA_STREAM_INIT;
    decoding = false;
    bytesDone += fileBytes;
    fileBytes = 0;
}

bool DukascopyInput::openHour(std::string& reason)
{
    // The index moves on before the file is tried, so an hour that fails to open is not tried
    // again by a later call.
    const Hour& hour = hours[nextHour++];
    hourStart = hour.start;
    hourPath = hour.path;
    // Emptying the output range drops whatever the previous hour left, so a record is never put
    // together from two hours.
    outBegin = outEnd = 0;
    inputEnded = streamEnded = false;
    file = std::fopen(hour.path.c_str(), "rb");
    if (file == nullptr) {
        reason = hour.path + ": can't be read: " + std::strerror(errno);
        return false;
    }
    // The file is opened before its size is looked at, so a file that can't be opened is an error
    // and not an empty hour. An empty one would give the decoder no header to read. It leaves
    // decoding false, which sends next() on to the following hour.
    if (hour.bytes == 0) { // an hour without ticks
        closeHour();
        return true;
    }
    if (lzma_alone_decoder(&stream, decoderMemory) != LZMA_OK) {
        reason = hour.path + ": the LZMA decoder can't start";
        closeHour();
        return false;
    }
    decoding = true;
    return true;
}

// Refills the output buffer until it is full or the stream ends, reading the file in pieces as the
// decoder asks. The caller has used all whole records by now, so at most 19 bytes are carried
// over.
bool DukascopyInput::decodeMore(std::string& reason)
{
    // A record cut by the end of the buffer moves to its front.
    const size_t kept = outEnd - outBegin;
    std::memmove(out.data(), out.data() + outBegin, kept);
    outBegin = 0;
    stream.next_out = out.data() + kept;
    stream.avail_out = out.size() - kept;
    while (stream.avail_out > 0 && !streamEnded) {
        if (stream.avail_in == 0 && !inputEnded) {
            const size_t got = std::fread(in.data(), 1, in.size(), file);
            if (got < in.size() && std::ferror(file)) {
                reason = hourPath + ": can't be read: " + std::strerror(errno);
                return false;
            }
            // A short read without an error is the end of the file. When the size is an exact
            // multiple of the 65536-byte buffer, one more read returns 0 bytes and sets this.
            inputEnded = got < in.size();
            fileBytes += got;
            stream.next_in = in.data();
            stream.avail_in = got;
        }
        // For a file cut short, the decoder soon makes no more progress and returns
        // LZMA_BUF_ERROR, which ends the loop with a message.
        const lzma_ret result
            = lzma_code(&stream, inputEnded && stream.avail_in == 0 ? LZMA_FINISH : LZMA_RUN);
        if (result == LZMA_STREAM_END) {
            streamEnded = true;
        } else if (result != LZMA_OK) {
            reason = hourPath + lzmaProblem(result);
            return false;
        }
    }
    // Counts the carried bytes and the new ones together, as avail_out started at the space behind
    // the carried part.
    outEnd = out.size() - stream.avail_out;
    return true;
}

RowSource::Next DukascopyInput::record(Row& row, std::string& reason)
{
    const std::uint8_t* bytes = out.data() + outBegin;
    // The record is consumed and counted before it is checked, so after a badRow the next call
    // goes on with the following tick and position() still names the bad one.
    outBegin += recordSize;
    ++tickNumber;
    const std::uint32_t sinceHour = bigEndian(bytes);
    // The hour's last valid offset is 3599999 ms.
    if (sinceHour >= hourLength) {
        reason = hourPath + ": a tick " + std::to_string(sinceHour)
            + " ms after the hour's start, past its end";
        return Next::badRow;
    }
    row.time = hourStart + sinceHour;
    // With 5 digits the scale is 100000, so a stored 108765 becomes 1.08765. The volumes in bytes
    // 12 to 19 are left unread.
    row.ask = bigEndian(bytes + 4) / scale;
    row.bid = bigEndian(bytes + 8) / scale;
    row.open = row.high = row.low = row.close = row.bid;
    return Next::row;
}

RowSource::Next DukascopyInput::next(Row& row, std::string& reason)
{
    // Each pass does one step: hand out a record, decode more, close a finished hour or open the
    // next. Empty hours and hours with no records are passed over by looping.
    for (;;) {
        if (outEnd - outBegin >= recordSize)
            return record(row, reason);
        if (decoding && !streamEnded) {
            if (!decodeMore(reason)) {
                closeHour();
                return Next::failed;
            }
            continue;
        }
        if (decoding) {
            // Here the stream has ended with fewer than 20 bytes left. Anything other than zero is
            // part of a record, so the hour is damaged at its end.
            const bool cut = outEnd != outBegin;
            closeHour();
            if (cut) {
                reason = hourPath + ": its data ends inside a 20-byte tick record";
                return Next::failed;
            }
        }
        if (nextHour == hours.size())
            return Next::end;
        if (!openHour(reason))
            return Next::failed;
    }
}

std::string DukascopyInput::describe() const
{
    return "Dukascopy ticks of " + symbolName + ", " + std::to_string(hours.size()) + " hour"
        + (hours.size() == 1 ? "" : "s") + ", " + std::to_string(priceDigits) + " digits";
}
