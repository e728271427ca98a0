/*
 * Cuts a line of text into trimmed fields that are views into it, not copies, and turns a field
 * into a finite number.
 */
#include "fields.h"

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
        // Tested before the store, so `fields` needs room for maxFields entries; the entry that
        // the returned maxFields + 1 adds is left unwritten.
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
    // from_chars takes a minus sign but no plus.
    if (begin != end && *begin == '+')
        ++begin;
    auto [stop, failure] = std::from_chars(begin, end, value);
    return failure == std::errc() && stop == end && std::isfinite(value);
}
