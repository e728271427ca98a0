// Numbers as the tool writes them, each kind in one way wherever it is
// written: sums of money, decimals in files, coordinates and values in
// charts, figures in a summary.
#pragma once

#include <string>

// A sum of money as the reports give it: without the float's noise past its
// eighth decimal, so that a sweep's rows and a single run's report agree.
double money(double value);

// A decimal as the files write it: up to eight decimals, without trailing
// zeros, and "0" for a negative zero ("0.1", "-12.5", "1.10452").
std::string decimalText(double value);

// A coordinate, to a tenth of a pixel.
std::string svgNumber(double value);

// A value short enough for a chart's cell or axis: three significant digits
// and k, M or G for thousands, millions and billions ("-41.4k", "0.52").
std::string compactNumber(double value);

// A figure for a person to read: six significant digits ("1.47364"); the
// tables keep every one.
std::string readableNumber(double value);

// Two decimals, as the summaries give sums, ratios and percentages: "0.00"
// for what rounds to zero, never "-0.00".
std::string twoDecimals(double value);
