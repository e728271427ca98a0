#include "fields.h"

#include "times.h"

#include <charconv>
#include <cmath>

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

int splitFields(std::string_view line, char separator, std::string_view* fields)
{
    int count = 0;
    for (;;) {
        const size_t at = line.find(separator);
        if (count == maxFields)
            return count + 1; // more than any layout has
        fields[count++] = trimmed(line.substr(0, at));
        if (at == std::string_view::npos)
            return count;
        line.remove_prefix(at + 1);
    }
}

bool parseNumber(std::string_view text, double& value)
{
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (begin != end && *begin == '+')
        ++begin;
    auto [stop, failure] = std::from_chars(begin, end, value);
    return failure == std::errc() && stop == end && std::isfinite(value);
}

std::string excerpt(std::string_view text)
{
    constexpr size_t longest = 80; // characters shown, escapes included
    std::string shown;
    size_t cutAt = 0; // where "..." goes when the text doesn't fit
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        const bool control = byte < 0x20 || byte == 0x7F;
        if (shown.size() + (control ? 4 : 1) > longest)
            return "\"" + shown.substr(0, cutAt) + "...\"";
        if (control) {
            static const char digits[] = "0123456789ABCDEF";
            shown += "\\x";
            shown += digits[byte >> 4];
            shown += digits[byte & 15];
        } else {
            shown += text[i];
        }
        // A cut may come after a whole character or escape.
        const bool whole
            = i + 1 == text.size() || (static_cast<unsigned char>(text[i + 1]) & 0xC0) != 0x80;
        if (whole && shown.size() <= longest - 3)
            cutAt = shown.size();
    }
    return "\"" + shown + "\"";
}

std::string numberHint(std::string_view text)
{
    const size_t comma = text.find(',');
    auto digits = [](std::string_view part) {
        return !part.empty() && part.find_first_not_of("0123456789") == std::string_view::npos;
    };
    const std::string_view whole = !text.empty() && (text[0] == '-' || text[0] == '+')
        ? text.substr(1, comma == std::string_view::npos ? comma : comma - 1)
        : text.substr(0, comma);
    if (comma == std::string_view::npos || !digits(whole) || !digits(text.substr(comma + 1)))
        return "";
    return " (a decimal comma? prices are read with a decimal point, as in "
        + std::string(text.substr(0, comma)) + "." + std::string(text.substr(comma + 1)) + ")";
}

namespace {

// The --date-format that reads `text`, a date such as "02.01.2024 10:00:05"
// (or "01/02/2024"), taking it day first or month first.
std::string formatReading(std::string_view text, bool dayFirst)
{
    const char separator = text[2];
    std::string format = std::string(dayFirst ? "%d" : "%m") + separator + (dayFirst ? "%m" : "%d")
        + separator + "%Y";
    static const char* const timeFields[] = { "%H", "%M", "%S", "%f" };
    size_t group = 0;
    // The time of day after the date: its digits and the marks between them.
    const std::string_view marks = " T:.,";
    for (size_t i = 10; i < text.size() && i < 26 && group < 4;) {
        if (static_cast<unsigned>(text[i] - '0') > 9) {
            if (marks.find(text[i]) == std::string_view::npos)
                break;
            format += text[i++];
            continue;
        }
        format += timeFields[group++];
        while (i < text.size() && static_cast<unsigned>(text[i] - '0') <= 9)
            ++i;
    }
    return "--date-format \"" + format + "\"";
}

// A date with the day or the month first: which, when its numbers tell (a
// first number above 12 is a day), else as the separator suggests ('/' in
// the American way, month first).
std::string dateOrderHint(std::string_view text)
{
    const int first = (text[0] - '0') * 10 + (text[1] - '0');
    const int second = (text[3] - '0') * 10 + (text[4] - '0');
    if (first > 12 || (second <= 12 && text[2] != '/'))
        return " (a day-first date? read it with " + formatReading(text, true) + ")";
    if (second > 12)
        return " (a month-first date? read it with " + formatReading(text, false) + ")";
    return " (a month-first date? read it with " + formatReading(text, false) + ", or "
        + formatReading(text, true) + " if the day comes first)";
}

} // namespace

std::string timeHint(std::string_view text)
{
    if (looksDayFirst(text))
        return dateOrderHint(text);
    if (impossibleTime(text))
        return " (no such day or time of day in the calendar)";
    return "";
}
