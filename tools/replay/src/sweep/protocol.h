// What a worker process tells the sweep that started it, a line each on its
// standard output: how far the reading got, and each combination's row once
// it is done. The sweep reads the lines as they come; a line it can't read
// is ignored, so that nothing a worker prints by mistake ends the sweep.
#pragma once

#include "results.h"

#include <cstdint>
#include <string>
#include <vector>

struct WorkerMessage {
    enum class Kind { progress, row };
    Kind kind = Kind::progress;
    // progress: what the reading took since the last progress line.
    std::uint64_t bytes = 0;
    long rows = 0;
    // row: a combination's figures (one per column, "" for none), its error
    // and how it came to be.
    long combination = 0;
    std::vector<std::string> figures;
    std::string error;
    RowStatus status = RowStatus::ok;
};

// The message as one line, without its end: "P BYTES ROWS" or "R {json}".
std::string formatWorkerMessage(const WorkerMessage& message);

// Reads a line that formatWorkerMessage wrote; false for any other line.
bool parseWorkerMessage(const std::string& line, WorkerMessage& message);
