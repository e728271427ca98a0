// Every input as its source wrote it: the terminal's files, Dukascopy's
// hourly tick files, HistData's, TrueFX's and MT5's exports, each told by its
// content (or named with --source), its times in its source's zone moved
// into the server's when one is given.
#pragma once

#include "input.h"

#include <memory>
#include <string>
#include <vector>

struct SourceSettings {
    std::string source; // --source: "" to tell each input by its content
    std::string sourceZone; // --source-tz: "" for each source's own
    std::string serverZone; // --server-tz: "" to leave the times as they are
    int digits = -1; // --point, as decimals: -1 for the symbol's usual
    std::string dateFormat; // --date-format: "" for the usual forms of times
};

// Checks the options before any file is opened: --format's names, the
// zones, --date-format. False with `error` for the first that is wrong.
bool checkSourceOptions(
    const std::string& columns, const SourceSettings& settings, std::string& error);

// The names --source takes, for its help and its check.
const std::vector<std::string>& sourceNames();

// The zone a source writes its times in: "UTC" for Dukascopy and TrueFX,
// "UTC-5" for HistData (New York without daylight saving); "" where the
// file's times are the server's own (the terminal's, MT5's).
std::string defaultZone(const std::string& origin);

// Opens every input, each wrapped so that its times come out in the server's
// zone. False with `error` at the first that can't be read, fits no source,
// or isn't the source --source names, or for a zone that doesn't exist.
bool openSources(const std::vector<std::string>& paths, const std::string& columns,
    const BarReading& bars, const SourceSettings& settings,
    std::vector<std::unique_ptr<RowSource>>& inputs, std::string& error);
