#include "rows.h"

#include "fields.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// The line as found, for a message about it as a whole.
std::string found(std::string_view line)
{
    return ", found " + excerpt(line);
}

bool isDigit(char c)
{
    return static_cast<unsigned>(c - '0') <= 9;
}

int twoDigits(const char* p)
{
    return (p[0] - '0') * 10 + (p[1] - '0');
}

int daysInMonth(int year, int month)
{
    static const int days[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    return month == 2 && leap ? 29 : days[month - 1];
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
std::int64_t daysFromCivil(int year, int month, int day)
{
    year -= month <= 2;
    const int era = (year >= 0 ? year : year - 399) / 400;
    const int yearOfEra = year - era * 400;
    const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return static_cast<std::int64_t>(era) * 146097 + dayOfEra - 719468;
}

// Whether the 8 bytes from `p` are digits where `lanes` has 0xFF (the first
// byte in the lowest lane, as x86 loads them), all at once: a digit is 0x30
// to 0x39, so its high half is 3 and stays 3 when 6 is added. A carry out of
// another lane can only make a digit fail, never make one.
bool digitsAt(const char* p, std::uint64_t lanes)
{
    static_assert(std::endian::native == std::endian::little);
    std::uint64_t bytes;
    std::memcpy(&bytes, p, sizeof bytes); // one load
    const std::uint64_t high = lanes & 0xF0F0F0F0F0F0F0F0ull, three = lanes & 0x3030303030303030ull;
    return (bytes & high) == three && ((bytes + 0x0606060606060606ull) & high) == three;
}

// A date of the usual tick's time, "YYYY.MM.DD" as written, and its days
// from 1970-01-01.
struct KnownDay {
    char date[10];
    std::int64_t days = 0;
    bool known = false;
};

// The powers of ten that a double holds exactly.
constexpr double exactPowersOfTen[]
    = { 1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15 };

// A price as nearly every tick file writes it, digits with a fraction of a
// few more, read where it starts: the digits make an integer below 2^53 and
// the fraction's length a power of ten that a double holds exactly, so one
// division rounds once, to the double nearest the text, the one from_chars
// gives. Where the number ends; null for any other form (more digits, an
// exponent, none before or after the point), which from_chars then reads.
const char* shortPrice(const char* p, const char* end, double& value)
{
    const bool negative = p < end && *p == '-';
    const char* digit = p + negative;
    const char* first = digit;
    std::uint64_t mantissa = 0;
    for (; digit < end && isDigit(*digit); ++digit)
        mantissa = mantissa * 10 + static_cast<unsigned>(*digit - '0');
    const char* integerEnd = digit;
    if (integerEnd == first)
        return nullptr;
    size_t fractionDigits = 0;
    if (digit < end && *digit == '.') {
        for (++digit; digit < end && isDigit(*digit); ++digit)
            mantissa = mantissa * 10 + static_cast<unsigned>(*digit - '0');
        fractionDigits = static_cast<size_t>(digit - integerEnd - 1);
        if (fractionDigits == 0)
            return nullptr;
    }
    const size_t digits = static_cast<size_t>(integerEnd - first) + fractionDigits;
    if (digits > 15 || (digit < end && (*digit == 'e' || *digit == 'E')))
        return nullptr;
    const double magnitude = static_cast<double>(mantissa) / exactPowersOfTen[fractionDigits];
    value = negative ? -magnitude : magnitude;
    return digit;
}

// A price from `begin` on, finite, as parseNumber reads it: where it ends,
// or null.
const char* priceAt(const char* begin, const char* end, double& value)
{
    if (const char* stop = shortPrice(begin, end, value))
        return stop;
    auto [stop, failure] = std::from_chars(begin, end, value);
    return failure == std::errc() && std::isfinite(value) ? stop : nullptr;
}

// The rows of the usual tick file, time,bid,ask or time,ask,bid with the
// time as "YYYY.MM.DD HH:MM:SS" (any of '.', '-', '/' in the date, 'T' or a
// blank before the time of day) and ".mmm" or no fraction: read here at the
// fields' fixed places in one pass. Anything else, a blank around a field, a
// '+', another form of the time, a field too many, is left to the general
// path, which reads it the same or says what is wrong: this one gives the
// same row or none.
bool parseUsualTick(std::string_view line, const Layout& layout, Row& row)
{
    const char* p = line.data();
    const char* end = p + line.size();
    const char separator = layout.separator;
    if (line.size() < 19 + 4 || separator == '.' || separator == ':')
        return false;
    // The line has 23 bytes at least: the three loads stay within it.
    if (!digitsAt(p, 0x00FFFF00FFFFFFFFull) || !digitsAt(p + 8, 0xFFFF00FFFF00FFFFull)
        || !digitsAt(p + 15, 0xFFFF0000ull))
        return false;
    const char dateMark = p[4];
    if ((dateMark != '.' && dateMark != '-' && dateMark != '/') || p[7] != dateMark
        || (p[10] != ' ' && p[10] != 'T') || p[13] != ':' || p[16] != ':')
        return false;
    const char* timeEnd = p + 19;
    int millisecond = 0;
    if (*timeEnd == '.') {
        if (!isDigit(timeEnd[1]) || !isDigit(timeEnd[2]) || !isDigit(timeEnd[3]))
            return false;
        millisecond = (timeEnd[1] - '0') * 100 + twoDigits(timeEnd + 2);
        timeEnd += 4;
    }
    if (timeEnd >= end || *timeEnd != separator)
        return false;
    // Ticks come in runs of one day: a date as the row before wrote it is
    // the day found for it then, checked then.
    thread_local KnownDay knownDay;
    if (!knownDay.known || std::memcmp(knownDay.date, p, sizeof knownDay.date) != 0) {
        const int year = twoDigits(p) * 100 + twoDigits(p + 2), month = twoDigits(p + 5),
                  day = twoDigits(p + 8);
        if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month))
            return false;
        std::memcpy(knownDay.date, p, sizeof knownDay.date);
        knownDay.days = daysFromCivil(year, month, day);
        knownDay.known = true;
    }
    const int hour = twoDigits(p + 11), minute = twoDigits(p + 14), second = twoDigits(p + 17);
    if (hour > 23 || minute > 59 || second > 59)
        return false;
    // No separator can be part of a number: the first price ends where its
    // number does.
    double firstValue, secondValue;
    const char* between = priceAt(timeEnd + 1, end, firstValue);
    if (between == nullptr || between == end || *between != separator
        || priceAt(between + 1, end, secondValue) != end)
        return false;
    row.time = (knownDay.days * 86400 + (hour * 60 + minute) * 60 + second) * 1000 + millisecond;
    row.bid = layout.bidColumn == 1 ? firstValue : secondValue;
    row.ask = layout.bidColumn == 1 ? secondValue : firstValue;
    row.open = row.high = row.low = row.close = row.bid;
    return true;
}

// The ask of a bar that gives its spread in points: counted in whole points
// from the open, so that it is the double nearest the price it writes.
bool askFromSpread(std::string_view spread, const Layout& layout, Row& row)
{
    long points = 0;
    auto [end, failure] = std::from_chars(spread.data(), spread.data() + spread.size(), points);
    if (failure != std::errc() || end != spread.data() + spread.size() || points < 0)
        return false;
    const double scale = exactPowersOfTen[layout.digits];
    row.ask = (std::round(row.open * scale) + static_cast<double>(points)) / scale;
    return true;
}

// What a row whose time can't be read has there instead, with a hint.
std::string timeError(const std::string_view* fields, const Layout& layout)
{
    std::string time;
    if (layout.dateColumn >= 0)
        time = std::string(fields[layout.dateColumn]) + std::string(1, layout.separator);
    time += fields[layout.timeColumn];
    const std::string expected = layout.dateFormat.empty()
        ? "expected a time such as 2024.01.02 10:00:00 or 2024-01-02T10:00:00.000, found "
        : "expected a time as --date-format \"" + layout.dateFormat + "\" writes it, found ";
    return expected + excerpt(time)
        + (layout.dateColumn >= 0 ? timeHint(std::string(fields[layout.dateColumn]) + " "
               + std::string(fields[layout.timeColumn]))
                                  : timeHint(time));
}

} // namespace

bool usualTickLayout(const Layout& layout)
{
    return layout.kind == RowKind::tick && layout.columnCount == 3 && layout.timeColumn == 0
        && layout.dateFormat.empty() && layout.dateColumn < 0
        && ((layout.bidColumn == 1 && layout.askColumn == 2)
            || (layout.bidColumn == 2 && layout.askColumn == 1));
}

bool parseRow(std::string_view line, const Layout& layout, Row& row, std::string& error)
{
    if (usualTickLayout(layout) && parseUsualTick(line, layout, row))
        return true;
    return parseRowGenerally(line, layout, row, error);
}

bool parseRowGenerally(std::string_view line, const Layout& layout, Row& row, std::string& error)
{
    std::string_view fields[maxFields + 1];
    const int count = splitFields(line, layout.separator, fields);
    if (count != layout.columnCount) {
        error = "expected " + std::to_string(layout.columnCount) + " fields, found "
            + (count > maxFields ? "more than " + std::to_string(maxFields) : std::to_string(count))
            + ": " + excerpt(line);
        return false;
    }
    if (!timeOfFields(fields, layout, row.time)) {
        error = timeError(fields, layout);
        return false;
    }
    struct Price {
        int column;
        double Row::*value;
        const char* name;
    };
    const Price tickPrices[]
        = { { layout.bidColumn, &Row::bid, "bid" }, { layout.askColumn, &Row::ask, "ask" } };
    const Price barPrices[] = { { layout.openColumn, &Row::open, "open" },
        { layout.highColumn, &Row::high, "high" }, { layout.lowColumn, &Row::low, "low" },
        { layout.closeColumn, &Row::close, "close" } };
    const bool isTick = layout.kind == RowKind::tick;
    const Price* prices = isTick ? tickPrices : barPrices;
    const int priceCount = isTick ? 2 : 4;
    for (int i = 0; i < priceCount; ++i) {
        const std::string_view field = fields[prices[i].column];
        if (field.empty() && layout.emptyCellsHold)
            continue; // the side didn't change: the caller's row holds its last value
        if (!parseNumber(field, row.*prices[i].value)) {
            error = std::string("expected a number as the ") + prices[i].name + ", found "
                + excerpt(field) + numberHint(field);
            return false;
        }
    }
    if (isTick) {
        row.open = row.high = row.low = row.close = row.bid;
    } else {
        row.bid = row.ask = row.open;
        if (layout.spreadColumn >= 0 && !askFromSpread(fields[layout.spreadColumn], layout, row)) {
            error = "expected a spread in whole points, found "
                + excerpt(fields[layout.spreadColumn]);
            return false;
        }
        if (row.high < std::max({ row.open, row.low, row.close })
            || row.low > std::min({ row.open, row.high, row.close })) {
            error = "the bar's high is below or its low above another of its prices" + found(line);
            if (layout.source == LayoutSource::data)
                error += "; if these are no bars, name the columns with --format, e.g. --format "
                         "date,time,bid,ask,-,-,-";
            return false;
        }
    }
    return true;
}
