/*
 * Defines the command-line options that say how the inputs are read: their source, zones, time
 * layout and point. Each writes into the SourceSettings it was given once CLI11 parses the command
 * line. --point alone is converted on the way: decimalsOfPoint both checks its text and turns it
 * into a number of digits.
 */
#include "options.h"

#include <cmath>

namespace {

// --point's value as decimals: 0.001 is 3; -1 for what isn't a power of ten.
int decimalsOfPoint(double point)
{
    // Tries each power in turn: 0.001 times 1000 is 1, so it gives 3, while 0.002 passes from 0.2
    // to 2 and never matches. The tolerance absorbs the rounding of decimal fractions in binary.
    // Points above 1 never match either.
    for (int decimals = 0; decimals <= 10; ++decimals)
        if (std::abs(point * std::pow(10.0, decimals) - 1) < 1e-9)
            return decimals;
    return -1;
}

} // namespace

void addSourceOptions(CLI::App& app, SourceSettings& settings)
{
    // CLI11 keeps a reference to the field and fills it at parsing, so `settings` must outlive the
    // parse. An unknown source is refused there.
    app.add_option("--source", settings.source,
           "The source that wrote the inputs, when telling it by their content is not enough: "
           "csv (the terminal's export or any plain CSV), hst, dukascopy (the .bi5 hour files or "
           "their folders), histdata, truefx or mt5, e.g. --source dukascopy")
        ->check(CLI::IsMember(sourceNames()));
    app.add_option("--source-tz", settings.sourceZone,
        "The zone of the inputs' times: an IANA name, UTC+N or UTC-N, or ny-close; by default "
        "the source's own (Dukascopy and TrueFX UTC, HistData UTC-5, the terminal's and MT5's "
        "files the server's), e.g. --source-tz Europe/London");
    app.add_option("--server-tz", settings.serverZone,
        "The zone the expert, the bars, the weeks and months and the swaps live in, the inputs' "
        "times moved into it: an IANA name such as Europe/Athens, UTC+2, or ny-close (UTC+2, "
        "UTC+3 while New York keeps summer time); by default the times are left as they are, "
        "e.g. --server-tz ny-close");
    app.add_option("--date-format", settings.dateFormat,
        "The layout of the inputs' times when it is none of the usual ones, in strftime's "
        "fields (%Y %y %m %d %H %M %S, %f for the fraction of a second), e.g. --date-format "
        "\"%d.%m.%Y %H:%M:%S\", --date-format %m/%d/%Y or --date-format \"%Y%m%d %H%M%S%f\"");
    // Stores the number of decimals, not the point: 0.01 sets digits to 2.
    app.add_option_function<double>(
           "--point", [&settings](double point) { settings.digits = decimalsOfPoint(point); },
           "The point of Dukascopy's prices, e.g. --point 0.01; 0.001 for JPY pairs, gold and "
           "silver, 0.00001 for the others by default")
        ->check([](const std::string& text) {
            // An empty text means valid to CLI11, any other is the error shown. The end pointer
            // refuses text without a number and text with something after it, such as 0.01x.
            char* end = nullptr;
            const double point = std::strtod(text.c_str(), &end);
            return end != text.c_str() && *end == '\0' && decimalsOfPoint(point) >= 0
                ? std::string()
                : std::string("expected a power of ten such as 0.001 or 0.00001");
        });
}
