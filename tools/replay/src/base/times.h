// Times as market data files write them, on the file's own clock (no zones).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Milliseconds since 1970-01-01 00:00:00.
using Millis = std::int64_t;

// A date and time of day in one field: "YYYY.MM.DD HH:MM:SS" as the terminal
// writes it, ISO 8601 ("YYYY-MM-DDTHH:MM:SS", optional ".mmm" and "Z"),
// compact ("YYYYMMDD HHMMSSmmm"), a date alone, or seconds (10 digits) or
// milliseconds (13 digits) since 1970.
bool parseTime(std::string_view text, Millis& time);
// A date ("YYYY.MM.DD", "YYYY-MM-DD", "YYYY/MM/DD", "YYYYMMDD") and a time of
// day ("HH:MM", "HH:MM:SS" with a fraction, "HHMMSS", "HHMMSSmmm") in two fields.
bool parseDateAndTime(std::string_view date, std::string_view timeOfDay, Millis& time);
// A time in the layout of `format`, strftime's fields: %Y (four digits), %y
// (two, 2000 on), %m, %d, %H, %M, %S (one or two digits), %f (a fraction of a
// second, its first three digits the milliseconds), %% for a percent sign;
// every other character stands for itself. "%d.%m.%Y %H:%M:%S", "%m/%d/%Y",
// "%Y%m%d %H%M%S%f". Only days the calendar has.
bool parseTimeAs(std::string_view text, std::string_view format, Millis& time);
// Whether `format` is one parseTimeAs reads: known fields, and a year, a month
// and a day among them. False with `error` saying what is wrong.
bool checkTimeFormat(std::string_view format, std::string& error);

// Whether `text` is a date alone, or a time of day alone.
bool isDate(std::string_view text);
bool isTimeOfDay(std::string_view text);

// The time as the terminal writes it, with milliseconds: "2024.01.02 10:00:00.000".
std::string formatTime(Millis time);
// Writes the same into `out` (23 characters); returns the end.
char* formatTime(Millis time, char* out);

// The timeframes bars are built of, the terminal's: M1, M5, M15, M30, H1,
// H4, D1, W1 and MN1 (43200 minutes, as the terminal counts a month; its
// bars are calendar months), in this order.
const std::vector<std::string>& timeframeNames();
// The timeframe's length; false for another name.
bool parseTimeframe(const std::string& name, Millis& length);
// The name of the timeframe of `minutes`; "" for a length that is none of them.
std::string timeframeName(int minutes);

// Whether `text` starts with a day-first (or month-first) date such as
// "02.01.2024", which this tool doesn't read, for a hint in messages.
bool looksDayFirst(std::string_view text);

// Whether `text` has the shape of a date and time but names none of the
// calendar's (2024.02.30, 10:00:60), for a hint in messages.
bool impossibleTime(std::string_view text);
