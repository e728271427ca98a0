/*
 * Turns the texts of the sweep options into a numbered grid, cuts the grid into shards and words
 * the progress line. parseSweep splits one option into type, name and values, and leaves a numeric
 * range to intRange or doubleRange. SweepGrid::define takes the finished axes and multiplies their
 * sizes into the grid's size, so it has to succeed before values can turn a combination's number
 * into one text per axis. shardRange needs nothing but the number of combinations, so processes
 * that share no state still agree on the slices.
 */
#include "sweep.h"

#include "values.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {

// Empty pieces are kept: "a,,b" gives three parts and "" gives one empty part, so the result has
// at least one element.
std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        // For the last piece `end` is npos, and npos - start is still longer than what remains, so
        // substr takes the rest of the text.
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

// The digits after the point of a plain decimal ("0.25" has 2), or -1 for a
// number written otherwise ("1e-3").
int decimals(const std::string& text)
{
    if (text.find_first_of("eEnN") != std::string::npos)
        return -1;
    // "5" and "5." both have 0 decimals, the second because nothing follows its point.
    const size_t point = text.find('.');
    return point == std::string::npos ? 0 : static_cast<int>(text.size() - point - 1);
}

// Reads parts[0] and parts[1] unchecked, so the caller must pass two or three parts. Values are
// appended only after every check has passed.
bool intRange(const std::vector<std::string>& parts, SweepAxis& axis, std::string& error)
{
    int first = 0, last = 0, step = 0;
    if (!parseWhole(parts[0], first) || !parseWhole(parts[1], last)
        || (parts.size() == 3 && !parseWhole(parts[2], step))) {
        error = "expected FIRST:LAST[:STEP] of ints";
        return false;
    }
    // Without STEP the range goes by one towards LAST: 3:1 gives 3, 2, 1.
    if (parts.size() < 3)
        step = first <= last ? 1 : -1;
    // The product is negative when the step points away from LAST, as in 5:1:1 with -4. When FIRST
    // equals LAST it is 0, and any step but 0 gives the one value. The 64-bit difference matters
    // because two ints can lie further apart than an int holds.
    if (step == 0 || (last - std::int64_t(first)) * step < 0) {
        error = "the step " + std::to_string(step) + " never goes from " + parts[0] + " to "
            + parts[1];
        return false;
    }
    // The division drops what is left after the last whole step: 1:10:4 gives 9 / 4 + 1 = 3
    // values, 1, 5 and 9. Going down, both operands are negative and the count comes out the same
    // way.
    const std::int64_t count = (last - std::int64_t(first)) / step + 1;
    if (count > SweepGrid::maxCombinations) {
        error = std::to_string(count) + " values are too many";
        return false;
    }
    for (std::int64_t i = 0; i < count; ++i)
        axis.values.push_back(std::to_string(first + i * step));
    return true;
}

// Each value is FIRST + i * STEP written with as many decimals as the user
// wrote, so that 0.1:0.3:0.1 gives "0.1", "0.2", "0.3" and not 0.30000000000000004.
bool doubleRange(const std::vector<std::string>& parts, SweepAxis& axis, std::string& error)
{
    double first = 0, last = 0, step = 1;
    if (!parseWhole(parts[0], first) || !parseWhole(parts[1], last)
        || (parts.size() == 3 && !parseWhole(parts[2], step)) || !std::isfinite(first)
        || !std::isfinite(last) || !std::isfinite(step)) {
        error = "expected FIRST:LAST[:STEP] of numbers";
        return false;
    }
    if (parts.size() < 3 && first > last)
        step = -1;
    if (step == 0 || (last - first) * step < 0) {
        error = "the step " + (parts.size() == 3 ? parts[2] : std::string(step > 0 ? "1" : "-1"))
            + " never goes from " + parts[0] + " to " + parts[1];
        return false;
    }
    // A hair of slack, so that a last value that the steps reach in decimal
    // isn't lost to binary rounding.
    const double steps = std::floor((last - first) / step + 1e-9);
    // Compared as a double, before the cast to long below, because a tiny step can make the
    // quotient larger than a long holds.
    if (steps + 1 > SweepGrid::maxCombinations) {
        error = "too many values";
        return false;
    }
    // The most decimals found in any part win, so 0:1:0.25 is written with two, from "0.00" to
    // "1.00". One part with an exponent makes `places` -1 for good, and the values then get their
    // shortest exact form.
    int places = 0;
    for (const std::string& part : parts) {
        const int digits = decimals(part);
        places = digits < 0 || places < 0 ? -1 : std::max(places, digits);
    }
    for (long i = 0; i <= static_cast<long>(steps); ++i) {
        // Multiplying from FIRST each time keeps rounding errors from adding up, as they would if
        // the step were added again and again.
        const double value = first + static_cast<double>(i) * step;
        char text[64];
        if (places >= 0) {
            std::snprintf(text, sizeof text, "%.*f", places, value);
        } else {
            *std::to_chars(text, text + sizeof text - 1, value).ptr = '\0';
        }
        std::string written = text;
        if (written[0] == '-' && written.find_first_not_of("-0.") == std::string::npos)
            written.erase(0, 1); // no "-0.0" from a step across zero
        axis.values.push_back(written);
    }
    return true;
}

} // namespace

// Clears `axis` first and fills it as the checks go on, so after false it may hold a type, a name
// or some of the values and isn't to be used.
bool parseSweep(const std::string& text, SweepAxis& axis, std::string& error)
{
    const size_t colon = text.find(':');
    const size_t equals = text.find('=');
    axis = {};
    // A name stands before the "=" and no colon precedes it, so FastPeriod=5:20 is told that its
    // type is lacking instead of getting the general message below.
    if (equals != std::string::npos && equals > 0
        && (colon == std::string::npos || colon > equals)) {
        error = text + ": the type comes first, e.g. --sweep int:" + text
            + " (or double:, string:, bool:)";
        return false;
    }
    if (colon == std::string::npos || equals == std::string::npos || equals < colon
        || equals == colon + 1) {
        error = "expected TYPE:NAME=FIRST:LAST[:STEP] or TYPE:NAME=A,B,C";
        return false;
    }
    const std::string type = text.substr(0, colon);
    if (!parsePropertyType(type, axis.type)) {
        error = "the type \"" + type + "\" is none of int, double, string, bool";
        return false;
    }
    axis.name = text.substr(colon + 1, equals - colon - 1);
    const std::string values = text.substr(equals + 1);
    // Only numbers have ranges. In a string's values a colon is plain text, so
    // string:Hours=09:00,17:00 is a list of two.
    const bool numeric = axis.type == PropertyType::integer || axis.type == PropertyType::real;
    std::string reason;
    const std::vector<std::string> range = split(values, ':');
    if (numeric && range.size() > 1) {
        const bool made = range.size() <= 3
            && (axis.type == PropertyType::integer ? intRange(range, axis, reason)
                                                   : doubleRange(range, axis, reason));
        // `reason` is empty only when there were more than three parts, since both range functions
        // set it whenever they fail.
        if (!made) {
            error = axis.column() + ": " + (reason.empty() ? "expected FIRST:LAST[:STEP]" : reason);
            return false;
        }
        return true;
    }
    for (const std::string& value : split(values, ',')) {
        if (!isValueOf(axis.type, value)) {
            error = axis.column() + ": \"" + value + "\" is no " + typeName(axis.type);
            return false;
        }
        axis.values.push_back(value);
    }
    return true;
}

// The size and the axes belong together only after true. With no axes at all the grid has one
// combination, without inputs.
bool SweepGrid::define(std::vector<SweepAxis> axes, std::string& error)
{
    count = 1;
    for (size_t i = 0; i < axes.size(); ++i) {
        // Names are compared without their types, so int:Period and double:Period can't be swept
        // together.
        for (size_t j = 0; j < i; ++j)
            if (axes[j].name == axes[i].name) {
                error = axes[i].name + " is swept twice";
                return false;
            }
        // Dividing the limit avoids a product that could overflow. With 4,000,000 combinations so
        // far and an axis of 3 values, 10,000,000 / 3 is 3,333,333 and the grid is refused. The
        // size is a divisor here, so an axis must have at least one value.
        if (count > maxCombinations / static_cast<long>(axes[i].values.size())) {
            error = "the sweep has more than " + std::to_string(maxCombinations) + " combinations";
            return false;
        }
        count *= static_cast<long>(axes[i].values.size());
    }
    sweepAxes = std::move(axes);
    return true;
}

// Reads the number, counted from 0, as digits whose bases are the axes' sizes, the last axis being
// the lowest digit. With axes of 2 and 3 values, combination 5 leaves 4: 4 % 3 = 1 picks the last
// axis's second value, then 4 / 3 = 1 picks the first axis's second.
std::vector<std::string> SweepGrid::values(long combination) const
{
    std::vector<std::string> result(sweepAxes.size());
    long rest = combination - 1;
    for (size_t i = sweepAxes.size(); i-- > 0;) {
        const long size = static_cast<long>(sweepAxes[i].values.size());
        result[i] = sweepAxes[i].values[static_cast<size_t>(rest % size)];
        rest /= size;
    }
    return result;
}

bool parseShard(const std::string& text, Shard& shard, std::string& error)
{
    const size_t slash = text.find('/');
    if (slash == std::string::npos || !parseWhole(text.substr(0, slash), shard.index)
        || !parseWhole(text.substr(slash + 1), shard.count) || shard.count < 1 || shard.index < 1
        || shard.index > shard.count) {
        error = "expected K/N with 1 <= K <= N, e.g. 3/8, found \"" + text + "\"";
        return false;
    }
    return true;
}

// Each slice starts right after the edge where the one before it ends, so none overlap. 10
// combinations in 3 shards have the edges 0, 3, 6 and 10, giving 1-3, 4-6 and 7-10. `shard.count`
// must not be 0.
void shardRange(const Shard& shard, long combinations, long& first, long& last)
{
    // In 128 bits: K * combinations may not fit in a long.
    const auto edge = [&](long k) {
        return static_cast<long>(static_cast<__int128>(k) * combinations / shard.count);
    };
    first = edge(shard.index - 1) + 1;
    last = edge(shard.index);
}

std::string rateText(double ticksPerSecond)
{
    char rate[32];
    if (ticksPerSecond >= 1e6)
        std::snprintf(rate, sizeof rate, "%.1f M", ticksPerSecond / 1e6);
    else
        std::snprintf(rate, sizeof rate, "%.0f", ticksPerSecond);
    return rate;
}

std::string timeLeftText(double secondsLeft)
{
    if (secondsLeft < 0)
        return "time left unknown";
    char left[32];
    // Rounded before it is split, so that 59.6 seconds become "1:00" and not "0:60".
    const long seconds = std::lround(secondsLeft);
    if (seconds >= 3600)
        std::snprintf(left, sizeof left, "%ld:%02ld:%02ld left", seconds / 3600, seconds / 60 % 60,
            seconds % 60);
    else
        std::snprintf(left, sizeof left, "%ld:%02ld left", seconds / 60, seconds % 60);
    return left;
}

std::string sweepProgress(
    long done, long total, double fraction, double ticksPerSecond, double secondsLeft)
{
    constexpr int width = 30;
    // The clamp keeps both widths from 0 to 30; printf ignores a negative precision and would
    // print the whole string. The cast rounds down, so the bar is full only when the fraction
    // reaches 1.
    const int filled = static_cast<int>(width * std::clamp(fraction, 0.0, 1.0));
    const std::string rate = rateText(ticksPerSecond) + " ", left = timeLeftText(secondsLeft);
    char line[160];
    std::snprintf(line, sizeof line, "[%.*s%.*s] %ld/%ld combinations, %sticks/s, %s", filled,
        "##############################", width - filled, "..............................", done,
        total, rate.c_str(), left.c_str());
    return line;
}
