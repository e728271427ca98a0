// Inputs' and tables' values as the user writes them: numbers in the "C"
// locale's form and the words for true and false, the same wherever the
// tool reads one (--int and --sweep, the expert's properties, the results).
#pragma once

#include <charconv>
#include <string>
#include <string_view>

// The types of an expert's properties, as the exports take them.
enum class PropertyType { integer, real, text, boolean };

// "int", "double", "string" or "bool", as the options, the sweep's axes and
// the results' columns name the types.
const char* typeName(PropertyType type);
// The type named so; false for any other text.
bool parsePropertyType(std::string_view name, PropertyType& type);
// A value of `type` as the user wrote it: for an int or a double a whole
// number, for a bool one of the words parseBoolean reads, any text.
bool isValueOf(PropertyType type, std::string_view text);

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
