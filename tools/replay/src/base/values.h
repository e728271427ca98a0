// Inputs' and tables' values as the user writes them: numbers in the "C"
// locale's form and the words for true and false, the same wherever the
// tool reads one (--int and --sweep, the expert's properties, the results).
#pragma once

#include <charconv>
#include <string_view>

// The whole of `text` as a number of that type: false for "" and for
// anything after the number.
template <typename Number> bool parseWhole(std::string_view text, Number& value)
{
    auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
    return failure == std::errc() && end == text.data() + text.size() && !text.empty();
}

// true, 1, yes or on; false, 0, no or off. False for any other text.
inline bool parseBoolean(std::string_view text, bool& value)
{
    for (const char* yes : { "true", "1", "yes", "on" })
        if (text == yes)
            return value = true;
    for (const char* no : { "false", "0", "no", "off" })
        if (text == no) {
            value = false;
            return true;
        }
    return false;
}
