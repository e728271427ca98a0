/*
 * Opens the inputs of a run from whichever kind of source each path holds, and puts their times on
 * a common footing. openSources parses the zone options once, then opens each path through
 * openOne, which chooses between the Dukascopy reader and the general one. An input with a known
 * zone is wrapped in a ZoneShift; the others are passed on as they are. The known table ties the
 * option names to the origins that inputs report.
 */
#include "sources.h"

#include "dukascopy.h"
#include "zones.h"

#include <filesystem>

namespace {

struct Known {
    const char* option; // as --source names it
    const char* origin; // as the input says it
};
// The csv entry has an empty origin, so an input that reports none matches --source csv.
const Known known[] = { { "csv", "" }, { "hst", "history" }, { "dukascopy", "Dukascopy" },
    { "histdata", "HistData" }, { "truefx", "TrueFX" }, { "mt5", "MT5" } };

std::string originOfOption(const std::string& option)
{
    for (const Known& each : known)
        if (option == each.option)
            return each.origin;
    return "";
}

// An origin missing from the table is described as csv, the general kind.
std::string optionOfOrigin(const std::string& origin)
{
    for (const Known& each : known)
        if (origin == each.origin)
            return each.option;
    return "csv";
}

bool openOne(const std::string& path, const std::string& columns, const BarReading& bars,
    const SourceSettings& settings, std::unique_ptr<RowSource>& input, std::string& error)
{
    // "-" is no file path and stays as it is. Others are made absolute because a single hour's
    // file is dated by its parent folders, which a relative path may not spell out.
    const std::string absolute = path == "-" ? path : std::filesystem::absolute(path).string();
    // Without --source the path itself decides. Naming another source skips this detection, so
    // even a Dukascopy folder then goes to openInputs.
    if (settings.source == "dukascopy"
        || (settings.source.empty() && path != "-" && isDukascopyInput(absolute))) {
        auto ticks = std::make_unique<DukascopyInput>();
        if (!ticks->open(inputName(path), absolute, settings.digits, error))
            return false;
        input = std::move(ticks);
        return true;
    }
    std::vector<std::unique_ptr<RowSource>> opened;
    if (!openInputs({ path }, columns, bars, opened, error, settings.dateFormat))
        return false;
    input = std::move(opened[0]);
    // What the file really is shows only after opening, so --source is checked against it here.
    // This keeps a file from being read under the wrong source's default zone.
    if (!settings.source.empty() && input->origin() != originOfOption(settings.source)) {
        error = inputName(path) + ": --source " + settings.source + ", but it reads as "
            + input->describe() + ", which is --source " + optionOfOrigin(input->origin());
        return false;
    }
    return true;
}

} // namespace

const std::vector<std::string>& sourceNames()
{
    // Built on the first call and kept, so the returned reference stays valid; the order is the
    // table's.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all;
        for (const Known& each : known)
            all.push_back(each.option);
        return all;
    }();
    return names;
}

std::string defaultZone(const std::string& origin)
{
    if (origin == "Dukascopy" || origin == "TrueFX")
        return "UTC";
    if (origin == "HistData")
        return "UTC-5";
    return "";
}

bool openSources(const std::vector<std::string>& paths, const std::string& columns,
    const BarReading& bars, const SourceSettings& settings,
    std::vector<std::unique_ptr<RowSource>>& inputs, std::string& error)
{
    // Both zones are parsed before any file is opened, so a mistyped option fails at once. If a
    // later path fails, the inputs already opened stay in the list.
    Zone server;
    if (!settings.serverZone.empty() && !parseZone(settings.serverZone, server, error)) {
        error = "--server-tz: " + error;
        return false;
    }
    Zone given;
    if (!settings.sourceZone.empty() && !parseZone(settings.sourceZone, given, error)) {
        error = "--source-tz: " + error;
        return false;
    }
    for (const std::string& path : paths) {
        std::unique_ptr<RowSource> input;
        if (!openOne(path, columns, bars, settings, input, error))
            return false;
        // --source-tz comes first, then the origin's usual zone, then none. A HistData file gets
        // UTC-5, but with --source-tz UTC it is read as UTC.
        Zone own = given;
        const std::string zone = defaultZone(input->origin());
        if (settings.sourceZone.empty() && !zone.empty())
            parseZone(zone, own, error);
        // A file without a zone of its own (the terminal's) is in the
        // server's time already, unless --source-tz says otherwise.
        if (!own.name.empty())
            input = std::make_unique<ZoneShift>(
                std::move(input), own, settings.serverZone.empty() ? nullptr : &server);
        inputs.push_back(std::move(input));
    }
    return true;
}

bool checkSourceOptions(
    const std::string& columns, const SourceSettings& settings, std::string& error)
{
    // The parsed layout and zones are thrown away: this only finds mistakes in the options,
    // without touching a file. Empty options are skipped, and the first mistake is the one
    // reported.
    Layout layout;
    LayoutError problem;
    if (!columns.empty() && !namedLayout(columns, {}, layout, problem)) {
        error = problem.reason;
        return false;
    }
    if (!settings.dateFormat.empty() && !checkTimeFormat(settings.dateFormat, error))
        return false;
    Zone zone;
    for (const auto& [option, name] : { std::pair { "--server-tz", settings.serverZone },
             { "--source-tz", settings.sourceZone } })
        if (!name.empty() && !parseZone(name, zone, error)) {
            error = option + (": " + error);
            return false;
        }
    return true;
}
