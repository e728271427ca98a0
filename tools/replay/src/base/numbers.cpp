/*
 * Each function picks a printf format and, where that isn't enough, rounds the value first or
 * trims the text after; printed does the formatting for them.
 */
#include "numbers.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

std::string printed(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

} // namespace

double money(double value)
{
    // 0.30000000000000004 becomes 30000000 and then 0.3.
    return std::round(value * 1e8) / 1e8;
}

std::string decimalText(double value)
{
    std::string result = printed("%.8f", value);
    // The point stops this loop, so 100 goes from "100.00000000" to "100." and then to "100", its
    // own zeros kept.
    while (result.back() == '0')
        result.pop_back();
    if (result.back() == '.')
        result.pop_back();
    if (result == "-0")
        result = "0";
    return result;
}

std::string svgNumber(double value)
{
    return printed("%.1f", value);
}

std::string compactNumber(double value)
{
    static const struct {
        double scale;
        const char* suffix;
    } units[] = { { 1, "" }, { 1e3, "k" }, { 1e6, "M" }, { 1e9, "G" } };
    std::string text = "0";
    for (const auto& unit : units) {
        // The rounded text is tested, not the value: -41400 is "-4.14e+04" at the first unit,
        // still too large, and "-41.4" at the next.
        text = printed("%.3g", value / unit.scale);
        // Rounded, 999.7 is "1e+03": the next unit up says it as 1k.
        if (std::fabs(std::strtod(text.c_str(), nullptr)) < 1000)
            return text + unit.suffix;
    }
    return text + "G";
}

std::string readableNumber(double value)
{
    return printed("%.6g", value);
}

std::string twoDecimals(double value)
{
    // -0.001 rounds to a negative zero, which equals 0 and is replaced by a plain one.
    const double shown = std::round(value * 100) / 100;
    return printed("%.2f", shown == 0 ? 0.0 : shown);
}
