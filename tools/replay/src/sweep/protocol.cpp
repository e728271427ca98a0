/*
 * Writes a worker's messages as single lines and reads them back, the first letter telling a
 * progress count from a JSON row. Both readers check the whole line before they assign, so a
 * refused line leaves the caller's message as it was.
 */
#include "protocol.h"

#include "values.h"

#include <nlohmann/json.hpp>

#include <cinttypes>
#include <cstdio>

namespace {

bool parseProgress(const std::string& line, WorkerMessage& message)
{
    // "P BYTES ROWS", each a whole number without a sign.
    const size_t space = line.find(' ', 2);
    std::uint64_t bytes = 0;
    long rows = 0;
    // Rows are a signed long, so a minus is refused by hand. When the space ends the line, the
    // index reads the string's terminating null, which is allowed.
    if (space == std::string::npos || line[space + 1] == '-'
        || !parseWhole(std::string_view(line).substr(2, space - 2), bytes)
        || !parseWhole(std::string_view(line).substr(space + 1), rows))
        return false;
    message = WorkerMessage();
    message.bytes = bytes;
    message.rows = rows;
    return true;
}

bool parseRow(const std::string& line, WorkerMessage& message)
{
    // With exceptions off, bad JSON gives a discarded value, which isn't an object and so is
    // refused below.
    const nlohmann::json row = nlohmann::json::parse(line.substr(2), nullptr, false);
    if (!row.is_object())
        return false;
    const auto combination = row.find("combination");
    const auto figures = row.find("figures");
    const auto error = row.find("error");
    const auto status = row.find("status");
    WorkerMessage read;
    read.kind = WorkerMessage::Kind::row;
    // Types are checked before each get, which would throw on a mismatch.
    if (combination == row.end() || !combination->is_number_integer() || figures == row.end()
        || !figures->is_array() || error == row.end() || !error->is_string() || status == row.end()
        || !status->is_string() || !parseRowStatus(status->get<std::string>(), read.status))
        return false;
    for (const nlohmann::json& figure : *figures) {
        if (!figure.is_string())
            return false;
        read.figures.push_back(figure.get<std::string>());
    }
    read.combination = combination->get<long>();
    read.error = error->get<std::string>();
    message = std::move(read);
    return true;
}

} // namespace

std::string formatWorkerMessage(const WorkerMessage& message)
{
    if (message.kind == WorkerMessage::Kind::progress) {
        char line[64];
        // Two numbers of at most 20 characters, the prefix and the space fit well within 64.
        std::snprintf(line, sizeof line, "P %" PRIu64 " %ld", message.bytes, message.rows);
        return line;
    }
    // The compact dump escapes line breaks inside strings, so a row stays on one line.
    const nlohmann::json row
        = { { "combination", message.combination }, { "figures", message.figures },
              { "error", message.error }, { "status", rowStatusName(message.status) } };
    // Invalid UTF-8 in an expert's text is replaced rather than ending the worker.
    return "R " + row.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool parseWorkerMessage(const std::string& line, WorkerMessage& message)
{
    if (line.rfind("P ", 0) == 0)
        return parseProgress(line, message);
    if (line.rfind("R ", 0) == 0)
        return parseRow(line, message);
    return false;
}
