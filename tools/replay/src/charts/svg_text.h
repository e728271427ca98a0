// The pieces of text both charts write their SVG with.
#pragma once

#include "numbers.h"

#include <string>

// `text` with the characters XML reserves written as entities.
std::string xmlEscaped(const std::string& text);
// The document's start: the XML declaration, the <svg> element of `width`
// by `height` and a white background.
std::string svgStart(double width, double height);
