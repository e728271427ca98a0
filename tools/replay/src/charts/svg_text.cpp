/*
 * Escapes text for XML and writes the opening of an SVG document, whose svg element the caller has
 * to close.
 */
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
        // Other bytes pass unchanged, so UTF-8 stays whole. Apostrophes do too, so an attribute
        // holding this text needs double quotes.
        default: result += c;
        }
    }
    return result;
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
