// The pieces of text both charts write their SVG with.
#pragma once

#include <string>

// `text` with the characters XML reserves written as entities.
std::string xmlEscaped(const std::string& text);
// A coordinate, to a tenth of a pixel.
std::string svgNumber(double value);
// The document's start: the XML declaration, the <svg> element of `width`
// by `height` and a white background.
std::string svgStart(double width, double height);
// A value short enough for a chart's cell or axis: three significant digits
// and k, M or G for thousands, millions and billions ("-41.4k", "0.52").
std::string compactNumber(double value);
