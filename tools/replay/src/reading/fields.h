// A line's fields, as the layout detector and the row parser split them.
#pragma once

#include <string>
#include <string_view>

// More fields than any layout has; a line with more is split no further.
constexpr int maxFields = 32;

// The field without the blanks around it (and a "\r" at its end).
std::string_view trimmed(std::string_view text);

// Splits `line` at each `separator` into `fields` (room for maxFields + 1),
// each trimmed; returns the count, maxFields + 1 when there are more.
int splitFields(std::string_view line, char separator, std::string_view* fields);

// A finite number in the "C" locale's form, an optional "+" allowed.
bool parseNumber(std::string_view text, double& value);

// `text` in double quotes for a message, control characters written as
// \xNN: at most 80 characters between the quotes (cut with "..." where it is
// longer, never inside a UTF-8 character).
std::string excerpt(std::string_view text);

// " (a decimal comma? ...)" when `text` looks like a number written with a
// decimal comma, else "".
std::string numberHint(std::string_view text);

// " (a day-first date? ...)" or " (no such day ...)" for a field that holds
// no time this tool reads but looks meant as one, else "".
std::string timeHint(std::string_view text);
