/*
 * Turns text into milliseconds since 1970 and back. The part parsers take a cursor `p`, move it
 * past what they read and leave it to the caller to check that nothing is left over. parseTime,
 * parseDateAndTime, isDate and isTimeOfDay build on the two parts with fixed layouts, while
 * parseTimeAs follows a format that checkTimeFormat should have accepted first. The `loose` flag
 * checks the shape alone, for impossibleTime. Results go through reference parameters and count
 * only when the function returns true.
 */
#include "times.h"

#include <chrono>

namespace {

namespace chrono = std::chrono;

// Reads exactly `count` digits; `p` moves only when all of them are there, while `value` may
// change on failure too.
bool readDigits(const char*& p, const char* end, int count, int& value)
{
    if (end - p < count)
        return false;
    value = 0;
    for (int i = 0; i < count; ++i) {
        // A character below '0' wraps round to a huge unsigned number, so the one comparison
        // refuses both sides of the digits.
        unsigned digit = static_cast<unsigned char>(p[i]) - '0';
        if (digit > 9)
            return false;
        value = value * 10 + static_cast<int>(digit);
    }
    p += count;
    return true;
}

// "YYYY.MM.DD", "YYYY-MM-DD", "YYYY/MM/DD" or "YYYYMMDD", a day of the
// calendar: no February 30th.
bool parseDatePart(const char*& p, const char* end, Millis& time, bool loose = false)
{
    int year, month, day;
    if (!readDigits(p, end, 4, year) || p == end)
        return false;
    // The character after the year picks the layout. A digit means "YYYYMMDD" and stays unread, as
    // it begins the month; otherwise the same separator must come again before the day, so
    // "2024-01/02" is refused.
    const char separator = *p;
    const bool compact = static_cast<unsigned>(separator - '0') <= 9;
    if (!compact && separator != '.' && separator != '-' && separator != '/')
        return false;
    if (!compact)
        ++p;
    if (!readDigits(p, end, 2, month) || (!compact && (p == end || *p++ != separator))
        || !readDigits(p, end, 2, day))
        return false;
    const chrono::year_month_day date { chrono::year(year),
        chrono::month(static_cast<unsigned>(month)), chrono::day(static_cast<unsigned>(day)) };
    // The digits were in place, which is all that is asked here: 2024.02.30 passes, with a time of
    // zero.
    if (loose) {
        time = 0;
        return true;
    }
    if (!date.ok())
        return false;
    // Days since 1970 turned into milliseconds: 1970.01.02 gives 86400000.
    time = chrono::duration_cast<chrono::milliseconds>(chrono::sys_days(date).time_since_epoch())
               .count();
    return true;
}

// "HH:MM", "HH:MM:SS" with an optional fraction and "Z", or "HHMMSS" with
// optional milliseconds ("HHMMSSmmm"). The files' clocks keep no leap
// seconds: 23:59:60 is refused like any other impossible time.
bool parseTimeOfDayPart(const char*& p, const char* end, Millis& time, bool loose = false)
{
    int hour, minute, second = 0, millisecond = 0;
    if (!readDigits(p, end, 2, hour) || p == end)
        return false;
    // Without a colon after the hour the seconds are required: "1000" is refused, and "100000250"
    // is 10:00:00.250.
    if (*p != ':') {
        if (!readDigits(p, end, 2, minute) || !readDigits(p, end, 2, second))
            return false;
        if (p != end && !readDigits(p, end, 3, millisecond))
            return false;
    } else {
        ++p;
        if (!readDigits(p, end, 2, minute))
            return false;
        if (p != end && *p == ':') {
            ++p;
            if (!readDigits(p, end, 2, second))
                return false;
            if (p != end && (*p == '.' || *p == ',')) {
                ++p;
                // Each digit weighs a tenth of the one before: ".25" adds 200 and 50. After the
                // third digit the scale is 0, so further ones add nothing.
                int scale = 100, digits = 0;
                while (p != end && static_cast<unsigned>(*p - '0') <= 9) {
                    millisecond += (*p - '0') * scale; // digits past the third are dropped
                    scale /= 10;
                    ++p;
                    ++digits;
                }
                if (digits == 0)
                    return false;
            }
        }
        // Accepted after the layouts with colons only, and skipped without shifting the time.
        if (p != end && *p == 'Z')
            ++p;
    }
    if (!loose && (hour > 23 || minute > 59 || second > 59))
        return false;
    // 10:30:15.250 is 37815 seconds and so 37815250. The long long factor makes the last product
    // 64 bits wide.
    time = ((hour * 60 + minute) * 60 + second) * 1000LL + millisecond;
    return true;
}

// Seconds (10 digits) or milliseconds (13 digits) since 1970, as many
// exchanges and download tools write them.
bool parseEpoch(std::string_view text, Millis& time)
{
    // The length alone tells seconds from milliseconds, so a sign, a point or a space makes this
    // fail.
    if (text.size() != 10 && text.size() != 13)
        return false;
    Millis value = 0;
    for (char c : text) {
        if (static_cast<unsigned>(c - '0') > 9)
            return false;
        value = value * 10 + (c - '0');
    }
    time = text.size() == 10 ? value * 1000 : value;
    return true;
}

// The fields of a time as parseTimeAs fills them.
struct TimeFields {
    // The -1 marks a date field the text never gave; a time of day left out means midnight.
    int year = -1, month = -1, day = -1, hour = 0, minute = 0, second = 0, millisecond = 0;
};

// At most `most` digits (at least one) from `p`.
bool readUpTo(const char*& p, const char* end, int most, int& value)
{
    const char* first = p;
    value = 0;
    // Takes as many digits as it may: "0102" read by %d%m is 01 and 02, and "1.2" read by %d.%m is
    // 1 and 2.
    while (p != end && p - first < most && static_cast<unsigned>(*p - '0') <= 9)
        value = value * 10 + (*p++ - '0');
    return p != first;
}

// One field of the format, `letter` after its '%', read from `p`.
bool readField(char letter, const char*& p, const char* end, TimeFields& fields)
{
    switch (letter) {
    case 'Y': return readDigits(p, end, 4, fields.year);
    case 'y':
        if (!readDigits(p, end, 2, fields.year))
            return false;
        // Two digits always fall in this century: 24 is 2024, and 99 is 2099.
        fields.year += 2000;
        return true;
    case 'm': return readUpTo(p, end, 2, fields.month);
    case 'd': return readUpTo(p, end, 2, fields.day);
    case 'H': return readUpTo(p, end, 2, fields.hour);
    case 'M': return readUpTo(p, end, 2, fields.minute);
    case 'S': return readUpTo(p, end, 2, fields.second);
    case 'f': {
        const char* first = p;
        if (!readUpTo(p, end, 3, fields.millisecond))
            return false;
        // A short fraction is filled up to three digits: "5" is 500 milliseconds, and "25" is 250.
        for (long digits = p - first; digits < 3; ++digits)
            fields.millisecond *= 10;
        while (p != end && static_cast<unsigned>(*p - '0') <= 9)
            ++p; // digits past the third are dropped
        return true;
    }
    default: return false;
    }
}

} // namespace

bool parseTimeAs(std::string_view text, std::string_view format, Millis& time)
{
    TimeFields fields;
    const char* p = text.data();
    const char* end = p + text.size();
    // Walks the format and the text side by side. A '%' with a letter reads a field; "%%" falls
    // through to the comparison below, where its second '%' must match one in the text.
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] != '%') {
            if (!readField(format[++i], p, end, fields))
                return false;
            continue;
        }
        if (format[i] == '%')
            ++i;
        if (p == end || *p++ != format[i])
            return false;
    }
    // The format is used up, so the text must be too. The two-digit fields can hold up to 99,
    // hence the ranges.
    if (p != end || fields.hour > 23 || fields.minute > 59 || fields.second > 59)
        return false;
    const chrono::year_month_day date { chrono::year(fields.year),
        chrono::month(static_cast<unsigned>(fields.month)),
        chrono::day(static_cast<unsigned>(fields.day)) };
    // The plain ints are tested as well as the date, since the conversion to unsigned above loses
    // the -1 of a field that was not read.
    if (fields.month < 1 || fields.day < 1 || !date.ok())
        return false;
    time = chrono::duration_cast<chrono::milliseconds>(chrono::sys_days(date).time_since_epoch())
               .count()
        + ((fields.hour * 60 + fields.minute) * 60 + fields.second) * 1000LL + fields.millisecond;
    return true;
}

bool checkTimeFormat(std::string_view format, std::string& error)
{
    bool year = false, month = false, day = false;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%')
            continue;
        // Steps over the letter as well, so the d in "%%d" is plain text and doesn't count as a
        // day. The '\0' stands for a '%' that ends the format.
        const char letter = i + 1 < format.size() ? format[++i] : '\0';
        const std::string_view known = "YymdHMSf%";
        if (known.find(letter) == std::string_view::npos || letter == '\0') {
            error = std::string("--date-format ") + std::string(format) + ": no field %"
                + (letter == '\0' ? std::string() : std::string(1, letter))
                + " (fields: %Y %y %m %d %H %M %S %f, %% for a percent sign)";
            return false;
        }
        // A field may come more than once; only its presence is noted.
        year = year || letter == 'Y' || letter == 'y';
        month = month || letter == 'm';
        day = day || letter == 'd';
    }
    if (year && month && day)
        return true;
    error = std::string("--date-format ") + std::string(format)
        + ": a year (%Y), a month (%m) and a day (%d) are needed, e.g. --date-format "
          "\"%d.%m.%Y %H:%M:%S\"";
    return false;
}

bool parseTime(std::string_view text, Millis& time)
{
    // No layout below is a bare run of ten or thirteen digits, so trying this first takes nothing
    // from them.
    if (parseEpoch(text, time))
        return true;
    const char* p = text.data();
    const char* end = p + text.size();
    Millis date, timeOfDay = 0;
    if (!parseDatePart(p, end, date))
        return false;
    // A date alone means midnight. Once a space or 'T' follows, a time of day must come too, so a
    // trailing space is refused.
    if (p != end) {
        if (*p != ' ' && *p != 'T')
            return false;
        ++p;
        if (!parseTimeOfDayPart(p, end, timeOfDay))
            return false;
    }
    time = date + timeOfDay;
    return p == end;
}

bool parseDateAndTime(std::string_view date, std::string_view timeOfDay, Millis& time)
{
    // Each field must be used up by its own part: a date field that holds "2024.01.02 10:00" is
    // refused.
    const char* p = date.data();
    Millis day, sinceMidnight;
    if (!parseDatePart(p, p + date.size(), day) || p != date.data() + date.size())
        return false;
    p = timeOfDay.data();
    if (!parseTimeOfDayPart(p, p + timeOfDay.size(), sinceMidnight)
        || p != timeOfDay.data() + timeOfDay.size())
        return false;
    time = day + sinceMidnight;
    return true;
}

bool isDate(std::string_view text)
{
    // The strict check applies, so 2024.02.30 is no date here, and neither is a date with a time
    // after it.
    Millis ignored;
    const char* p = text.data();
    return parseDatePart(p, p + text.size(), ignored) && p == text.data() + text.size();
}

bool isTimeOfDay(std::string_view text)
{
    // "24:00" is refused by the range check, and the eight digits of "20240102" by their length.
    Millis ignored;
    const char* p = text.data();
    return parseTimeOfDayPart(p, p + text.size(), ignored) && p == text.data() + text.size();
}

bool impossibleTime(std::string_view text)
{
    // The strict parser goes first: whatever it reads is possible. What only the loose pass
    // accepts has the right shape and wrong numbers. "02.01.2024" fails both, as a year needs four
    // digits at the start, and so gives false.
    Millis ignored;
    if (parseTime(text, ignored))
        return false;
    const char* p = text.data();
    const char* end = p + text.size();
    if (!parseDatePart(p, end, ignored, true))
        return false;
    if (p != end && (*p == ' ' || *p == 'T')) {
        ++p;
        if (!parseTimeOfDayPart(p, end, ignored, true))
            return false;
    }
    return p == end;
}

bool looksDayFirst(std::string_view text)
{
    // "DD.MM.YYYY", "DD/MM/YYYY", "DD-MM-YYYY" (or month first), with or
    // without a time after it.
    if (text.size() < 10)
        return false;
    // Only the first ten characters are looked at, and only for digits and two equal separators;
    // 99.99.2024 matches as well.
    auto digit = [&text](size_t i) { return static_cast<unsigned>(text[i] - '0') <= 9; };
    const char separator = text[2];
    return digit(0) && digit(1) && (separator == '.' || separator == '/' || separator == '-')
        && digit(3) && digit(4) && text[5] == separator && digit(6) && digit(7) && digit(8)
        && digit(9);
}

char* formatTime(Millis time, char* out)
{
    // floor, not a cast that rounds towards zero, keeps the time since midnight from going
    // negative before 1970: -1 falls on 1969.12.31 with 86399999 left, which is 23:59:59.999.
    const chrono::sys_days day = chrono::floor<chrono::days>(
        chrono::sys_time<chrono::milliseconds>(chrono::milliseconds(time)));
    const Millis sinceMidnight
        = time - chrono::duration_cast<chrono::milliseconds>(day.time_since_epoch()).count();
    const chrono::year_month_day date(day);
    // Fills a field of fixed width from its last digit back, so 7 in two places is "07", then
    // moves `out` past it.
    auto put = [&out](std::int64_t value, int width) {
        for (int i = width - 1; i >= 0; --i) {
            out[i] = static_cast<char>('0' + value % 10);
            value /= 10;
        }
        out += width;
    };
    put(static_cast<int>(date.year()), 4);
    *out++ = '.';
    put(static_cast<unsigned>(date.month()), 2);
    *out++ = '.';
    put(static_cast<unsigned>(date.day()), 2);
    *out++ = ' ';
    // Whole units since midnight, with the larger ones taken off by the remainder: 37815250 gives
    // 10, 630 % 60 = 30, 37815 % 60 = 15 and 250.
    put(sinceMidnight / 3600000, 2);
    *out++ = ':';
    put(sinceMidnight / 60000 % 60, 2);
    *out++ = ':';
    put(sinceMidnight / 1000 % 60, 2);
    *out++ = '.';
    put(sinceMidnight % 1000, 3);
    return out;
}

std::string formatTime(Millis time)
{
    char text[32];
    // No terminating zero is written, so the returned end sets the string's length.
    return std::string(text, formatTime(time, text));
}

namespace {

const struct {
    const char* name;
    // 64 bits wide for the conversion to milliseconds: the 43200 minutes of MN1 are 2592000000,
    // more than a 32-bit int holds.
    Millis minutes;
} timeframes[] = { { "M1", 1 }, { "M5", 5 }, { "M15", 15 }, { "M30", 30 }, { "H1", 60 },
    { "H4", 240 }, { "D1", 1440 }, { "W1", 10080 }, { "MN1", 43200 } };

} // namespace

const std::vector<std::string>& timeframeNames()
{
    // Built on the first call and kept, so the returned reference stays valid for later callers.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all;
        for (const auto& timeframe : timeframes)
            all.push_back(timeframe.name);
        return all;
    }();
    return names;
}

std::string timeframeName(int minutes)
{
    for (const auto& timeframe : timeframes)
        if (timeframe.minutes == minutes)
            return timeframe.name;
    return "";
}

bool parseTimeframe(const std::string& name, Millis& length)
{
    // The match is exact, case included: "h4" is not found, and `length` then keeps its old value.
    for (const auto& timeframe : timeframes)
        if (name == timeframe.name) {
            // Minutes to milliseconds: H4 is 240 * 60000 = 14400000.
            length = timeframe.minutes * 60000;
            return true;
        }
    return false;
}
