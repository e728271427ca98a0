/*
 * Reads dates and times written in several forms into milliseconds since 1970-01-01, and writes
 * them back in one fixed form. The part parsers move a shared pointer `p` past what they accepted,
 * so the public functions decide what may follow and whether the whole text was used up. parseTime
 * tries the epoch form first, then a date with an optional time; parseDateAndTime takes the two
 * from separate fields. No time zone is applied anywhere.
 */
#include "times.h"

namespace {

// Moves `p` past exactly `count` digits; on failure `p` stays where it was, though `value` may
// hold a partial number.
bool readDigits(const char*& p, const char* end, int count, int& value)
{
    if (end - p < count)
        return false;
    value = 0;
    for (int i = 0; i < count; ++i) {
        // A character below '0' wraps to a huge unsigned number, so the one comparison with 9
        // rejects both sides.
        unsigned digit = static_cast<unsigned char>(p[i]) - '0';
        if (digit > 9)
            return false;
        value = value * 10 + static_cast<int>(digit);
    }
    p += count;
    return true;
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
std::int64_t daysFromCivil(int year, int month, int day)
{
    // Years start in March here, which puts the leap day last and lets one formula give the month
    // offsets. For 2000-03-01 the era is 5, the days of year and era are 0, and the result is 5 *
    // 146097 - 719468 = 11017.
    year -= month <= 2;
    const int era = (year >= 0 ? year : year - 399) / 400;
    const int yearOfEra = year - era * 400;
    const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return static_cast<std::int64_t>(era) * 146097 + dayOfEra - 719468;
}

// "YYYY.MM.DD", "YYYY-MM-DD", "YYYY/MM/DD" or "YYYYMMDD".
bool parseDatePart(const char*& p, const char* end, Millis& time)
{
    int year, month, day;
    if (!readDigits(p, end, 4, year) || p == end)
        return false;
    const char separator = *p;
    // A digit here is already the month's first, so it stays unread; a separator is skipped and
    // must come again before the day.
    const bool compact = static_cast<unsigned>(separator - '0') <= 9;
    if (!compact && separator != '.' && separator != '-' && separator != '/')
        return false;
    if (!compact)
        ++p;
    if (!readDigits(p, end, 2, month) || (!compact && (p == end || *p++ != separator))
        || !readDigits(p, end, 2, day))
        return false;
    if (month < 1 || month > 12 || day < 1 || day > 31)
        return false;
    time = daysFromCivil(year, month, day) * 86400000;
    return true;
}

// "HH:MM", "HH:MM:SS" with an optional fraction and "Z", or "HHMMSS" with
// optional milliseconds ("HHMMSSmmm").
bool parseTimeOfDayPart(const char*& p, const char* end, Millis& time)
{
    int hour, minute, second = 0, millisecond = 0;
    if (!readDigits(p, end, 2, hour) || p == end)
        return false;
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
                // The first digit counts hundreds: "5" gives 500, "1234" gives 100 + 20 + 3, the
                // scale being 0 by the fourth digit.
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
        // The "Z" is skipped without shifting the time, and only the form with colons takes it.
        if (p != end && *p == 'Z')
            ++p;
    }
    // Second 60 is let through for leap seconds and runs into the next minute: 23:59:60 becomes
    // the following midnight.
    if (hour > 23 || minute > 59 || second > 60)
        return false;
    time = ((hour * 60 + minute) * 60 + second) * 1000LL + millisecond;
    return true;
}

// Seconds (10 digits) or milliseconds (13 digits) since 1970, as many
// exchanges and download tools write them.
bool parseEpoch(std::string_view text, Millis& time)
{
    // Neither length clashes with a date: "YYYYMMDD" has 8 digits, and the 10 characters of
    // "YYYY.MM.DD" fail at the separator.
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

} // namespace

bool parseTime(std::string_view text, Millis& time)
{
    if (parseEpoch(text, time))
        return true;
    const char* p = text.data();
    const char* end = p + text.size();
    Millis date, timeOfDay = 0;
    if (!parseDatePart(p, end, date))
        return false;
    if (p != end) {
        if (*p != ' ' && *p != 'T')
            return false;
        ++p;
        if (!parseTimeOfDayPart(p, end, timeOfDay))
            return false;
    }
    // Set before the check for leftover characters, so `time` means something only when the result
    // is true.
    time = date + timeOfDay;
    return p == end;
}

bool parseDateAndTime(std::string_view date, std::string_view timeOfDay, Millis& time)
{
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
    Millis ignored;
    const char* p = text.data();
    return parseDatePart(p, p + text.size(), ignored) && p == text.data() + text.size();
}

bool isTimeOfDay(std::string_view text)
{
    Millis ignored;
    const char* p = text.data();
    return parseTimeOfDayPart(p, p + text.size(), ignored) && p == text.data() + text.size();
}

// Writes exactly 23 characters, "YYYY.MM.DD HH:MM:SS.mmm", without a terminating zero, and returns
// the end of them; `out` must have room.
char* formatTime(Millis time, char* out)
{
    // Rounds down for times before 1970 too: -1 gives day -1 and 86399999 ms since midnight, thus
    // 1969.12.31 23:59:59.999.
    std::int64_t days = time >= 0 ? time / 86400000 : -((-time + 86399999) / 86400000);
    Millis sinceMidnight = time - days * 86400000;
    // civil_from_days
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
    // The corrections take out leap days before dividing by 365: day 1460, the leap day ending the
    // fourth year, gives 1459 / 365 = 3, not 4.
    const unsigned yearOfEra
        = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned mp = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2);
    auto put = [&out](std::int64_t value, int width) {
        for (int i = width - 1; i >= 0; --i) {
            out[i] = static_cast<char>('0' + value % 10);
            value /= 10;
        }
        out += width;
    };
    put(year, 4);
    *out++ = '.';
    put(month, 2);
    *out++ = '.';
    put(day, 2);
    *out++ = ' ';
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
    return std::string(text, formatTime(time, text));
}
