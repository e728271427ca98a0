#include "svg_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

std::string xmlEscaped(const std::string& text)
{
    std::string result;
    for (char c : text) {
        switch (c) {
        case '&': result += "&amp;"; break;
        case '<': result += "&lt;"; break;
        case '>': result += "&gt;"; break;
        case '"': result += "&quot;"; break;
        default: result += c;
        }
    }
    return result;
}

std::string svgNumber(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

std::string svgStart(double width, double height)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\""
        + svgNumber(width) + "\" height=\"" + svgNumber(height) + "\" viewBox=\"0 0 "
        + svgNumber(width) + " " + svgNumber(height)
        + "\" font-family=\"sans-serif\" font-size=\"12\">\n"
        + "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
}

std::string compactNumber(double value)
{
    static const struct {
        double scale;
        const char* suffix;
    } units[] = { { 1, "" }, { 1e3, "k" }, { 1e6, "M" }, { 1e9, "G" } };
    char text[32] = "0";
    for (const auto& unit : units) {
        std::snprintf(text, sizeof text, "%.3g", value / unit.scale);
        // Rounded, 999.7 is "1e+03": the next unit up says it as 1k.
        if (std::fabs(std::strtod(text, nullptr)) < 1000)
            return std::string(text) + unit.suffix;
    }
    return std::string(text) + "G";
}
