/*
 * Carries a sweep's table through its life: written to CSV, read back, merged from shards, ranked,
 * and shown as JSON or as a short list of the best rows. Inputs and figures share one header, told
 * apart by the colon in an input's name, so the inputs must come first. A Ranking holds a column's
 * index, so it fits only tables with the same columns as the one parseRanking saw. bestRows takes
 * the rows as they stand and so belongs after rankRows.
 */
#include "results.h"

#include "nearest.h"
#include "numbers.h"
#include "svg_text.h"
#include "values.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>

namespace {

void appendField(std::string& line, const std::string& field)
{
    // Only a separator, quote or line break calls for quoting; a field 5" wide is written as "5""
    // wide".
    if (field.find_first_of(",\"\r\n") == std::string::npos) {
        line += field;
        return;
    }
    line += '"';
    for (char c : field) {
        if (c == '"')
            line += '"';
        line += c;
    }
    line += '"';
}

// Splits CSV text into records of fields (quoted fields may hold separators,
// quotes doubled, and line ends). False with the line of the fault.
bool splitCsv(const std::string& text, std::vector<std::vector<std::string>>& records,
    std::vector<long>& lines, long& faultLine)
{
    // Line ends inside quoted fields are counted too, so `lines` holds where each record starts,
    // which can differ from its place among the records.
    long line = 1;
    size_t at = 0;
    // A line end that closes the text adds no record, but a blank line gives one record with a
    // single empty field, which readResultsCsv refuses by its field count.
    while (at < text.size()) {
        std::vector<std::string> fields;
        lines.push_back(line);
        for (;;) {
            std::string field;
            if (at < text.size() && text[at] == '"') {
                const long opened = line;
                ++at;
                for (;;) {
                    if (at >= text.size()) {
                        // The scan has run to the end of the text by now, so the line where the
                        // quote opened is the useful one to report.
                        faultLine = opened;
                        return false; // a quote left open
                    }
                    if (text[at] == '"') {
                        if (at + 1 < text.size() && text[at + 1] == '"') {
                            field += '"';
                            at += 2;
                            continue;
                        }
                        ++at;
                        break;
                    }
                    if (text[at] == '\n')
                        ++line;
                    field += text[at++];
                }
            } else {
                while (at < text.size() && text[at] != ',' && text[at] != '\n' && text[at] != '\r')
                    field += text[at++];
            }
            fields.push_back(field);
            // Going round again after the comma, even at the end of the text, keeps a trailing
            // empty field: "a," is two fields.
            if (at < text.size() && text[at] == ',') {
                ++at;
                continue;
            }
            // Both LF and CR LF end a record; a CR followed by something else is caught as a fault
            // just below.
            if (at < text.size() && text[at] == '\r')
                ++at;
            if (at < text.size() && text[at] != '\n') {
                faultLine = line;
                return false; // text after a closing quote
            }
            // At the end of a text without a final line end this steps past the size, which ends
            // the outer loop as well.
            ++at;
            ++line;
            break;
        }
        records.push_back(std::move(fields));
    }
    return true;
}

nlohmann::json typedValue(const std::string& text)
{
    long integer;
    double real;
    if (text.empty())
        return nullptr;
    // Whole numbers are tried first so that a count stays an integer in the JSON instead of
    // becoming a real.
    if (parseWhole(text, integer))
        return integer;
    // JSON has no infinity or NaN, so such a value falls through and is kept as text.
    if (parseWhole(text, real) && std::isfinite(real))
        return real;
    return text;
}

nlohmann::json inputValue(const std::string& column, const std::string& text)
{
    // The type is the part before the colon, "int" in "int:Period". It keeps a text input that
    // holds "12" a string, where typedValue would make it a number.
    PropertyType type = PropertyType::integer;
    parsePropertyType(column.substr(0, column.find(':')), type);
    if (type == PropertyType::text)
        return text;
    if (type == PropertyType::boolean) {
        bool value = false;
        parseBoolean(text, value);
        return value;
    }
    return typedValue(text);
}

// "-1:144 0:5694 1:162" as {"-1": 144, "0": 5694, "1": 162}.
nlohmann::json answersValue(const std::string& text)
{
    nlohmann::json answers = nlohmann::json::object();
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(' ', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string pair = text.substr(start, end - start);
        const size_t colon = pair.find(':');
        long count = 0;
        // A pair without a colon or without a whole count is left out, and the rest are still
        // read.
        if (colon != std::string::npos && parseWhole(pair.substr(colon + 1), count))
            answers[pair.substr(0, colon)] = count;
        start = end + 1;
    }
    return answers;
}

} // namespace

const std::string& rankedValue(const ResultRow& row, const Ranking& ranking)
{
    // The index isn't checked: the row must belong to a table with the columns the ranking was
    // made for. The reference lasts only as long as the row stays unchanged.
    return ranking.inputColumn ? row.inputs[ranking.column] : row.figures[ranking.column];
}

bool rankedBetter(const std::string& a, const std::string& b, bool ascending)
{
    double x, y;
    // As numbers 9 comes before 10, while as text "10" comes before "9"; text order is used when
    // either side isn't a number. Equal values answer false both ways, which lets a stable sort
    // keep ties in place.
    if (parseWhole(a, x) && parseWhole(b, y))
        return ascending ? x < y : x > y;
    return ascending ? a < b : a > b;
}

std::string columnName(const std::string& column)
{
    const size_t colon = column.find(':');
    // "int:Period" gives "Period"; a figure's name, having no colon, comes back whole. Cutting at
    // the first colon keeps a later one in the name.
    return colon == std::string::npos ? column : column.substr(colon + 1);
}

std::string resultsCsv(const ResultTable& table)
{
    std::string text = "combination,of";
    for (const std::vector<std::string>* columns : { &table.inputColumns, &table.figureColumns })
        for (const std::string& column : *columns) {
            text += ',';
            appendField(text, column);
        }
    text += ",error\n";
    for (const ResultRow& row : table.rows) {
        // The grid's size is repeated on each row so that a shard's file tells which grid it is
        // part of; with no rows it tells none. The row's status isn't written, so it doesn't
        // survive a trip through CSV.
        text += std::to_string(row.combination) + ',' + std::to_string(table.combinations);
        for (const std::vector<std::string>* fields : { &row.inputs, &row.figures })
            for (const std::string& field : *fields) {
                text += ',';
                appendField(text, field);
            }
        text += ',';
        appendField(text, row.error);
        text += '\n';
    }
    return text;
}

bool readResultsCsv(
    const std::string& text, const std::string& name, ResultTable& table, std::string& error)
{
    std::vector<std::vector<std::string>> records;
    std::vector<long> lines;
    long faultLine = 0;
    if (!splitCsv(text, records, lines, faultLine)) {
        error = name + ":" + std::to_string(faultLine) + ": a quoted field isn't closed properly";
        return false;
    }
    if (records.empty() || records[0].size() < 3 || records[0][0] != "combination"
        || records[0][1] != "of" || records[0].back() != "error") {
        error = name + ":1: not the results of a sweep (expected \"combination,of,...,error\")";
        return false;
    }
    // The table is cleared only once the header has passed. A fault in a later row leaves the rows
    // before it in the table, so it is of use only when the result is true.
    table = {};
    table.source = name;
    const std::vector<std::string>& header = records[0];
    size_t inputs = 2;
    // The inputs are the leading columns with a colon: in
    // "combination,of,int:Period,netProfit,error" the loop stops at 3, leaving one input and one
    // figure. The bound keeps the closing error column out.
    while (inputs < header.size() - 1 && header[inputs].find(':') != std::string::npos)
        ++inputs;
    table.inputColumns.assign(header.begin() + 2, header.begin() + static_cast<long>(inputs));
    table.figureColumns.assign(header.begin() + static_cast<long>(inputs), header.end() - 1);
    for (size_t r = 1; r < records.size(); ++r) {
        const std::vector<std::string>& fields = records[r];
        const std::string where = name + ":" + std::to_string(lines[r]) + ": ";
        long of = 0;
        ResultRow row;
        if (fields.size() != header.size()) {
            error = where + std::to_string(fields.size()) + " fields where the header has "
                + std::to_string(header.size());
            return false;
        }
        // Since a combination is at least 1 and at most `of`, a grid size that passes is never 0,
        // which leaves 0 free to mean that no row has been read yet. Repeated combinations pass
        // here and are left to mergeTables.
        if (!parseWhole(fields[0], row.combination) || !parseWhole(fields[1], of)
            || row.combination < 1 || row.combination > of) {
            error = where + "expected a combination from 1 to its grid's size";
            return false;
        }
        if (table.combinations != 0 && of != table.combinations) {
            error = where + "a grid of " + std::to_string(of) + " after one of "
                + std::to_string(table.combinations);
            return false;
        }
        table.combinations = of;
        row.inputs.assign(fields.begin() + 2, fields.begin() + static_cast<long>(inputs));
        row.figures.assign(fields.begin() + static_cast<long>(inputs), fields.end() - 1);
        row.error = fields.back();
        table.rows.push_back(std::move(row));
    }
    return true;
}

nlohmann::json resultsJson(const ResultTable& table)
{
    nlohmann::json rows = nlohmann::json::array();
    for (const ResultRow& row : table.rows) {
        nlohmann::json inputs = nlohmann::json::object();
        for (size_t i = 0; i < row.inputs.size(); ++i)
            inputs[columnName(table.inputColumns[i])]
                = inputValue(table.inputColumns[i], row.inputs[i]);
        nlohmann::json entry = { { "combination", row.combination }, { "inputs", inputs } };
        for (size_t i = 0; i < row.figures.size(); ++i) {
            const std::string& column = table.figureColumns[i];
            // Only the answers column holds pairs and becomes an object; an empty one goes through
            // typedValue and becomes null like other empty figures.
            entry[column] = column == "answers" && !row.figures[i].empty()
                ? answersValue(row.figures[i])
                : typedValue(row.figures[i]);
        }
        entry["error"] = row.error.empty() ? nlohmann::json(nullptr) : nlohmann::json(row.error);
        rows.push_back(std::move(entry));
    }
    return { { "combinations", table.combinations }, { "rows", rows } };
}

namespace {
bool isColumnOf(const ResultTable& table, const std::string& column)
{
    for (const std::string& name : table.figureColumns)
        if (name == column)
            return true;
    // An input is known both by its full column, "int:Period", and by its bare name, "Period".
    for (const std::string& name : table.inputColumns)
        if (name == column || columnName(name) == column)
            return true;
    return false;
}
} // namespace

bool parseRanking(
    const std::string& text, const ResultTable& table, Ranking& ranking, std::string& error)
{
    std::string column = text;
    ranking.ascending = false;
    // Swept inputs' columns hold a colon too ("int:Period"): only the last
    // part after the name may be a direction.
    const size_t colon = column.rfind(':');
    // In "int:Period" the part before the last colon is "int", no column, so the text is taken
    // whole; in "int:Period:asc" it is "int:Period", so "asc" is read as the direction. An unknown
    // name keeps its suffix and fails in the search below.
    if (colon != std::string::npos && colon > 0 && isColumnOf(table, column.substr(0, colon))) {
        const std::string direction = column.substr(colon + 1);
        if (direction != "asc" && direction != "desc") {
            error = "--rank " + text + ": the direction is :asc (lowest first) or :desc (highest "
                + "first), e.g. --rank " + column.substr(0, colon) + ":asc";
            return false;
        }
        ranking.ascending = direction == "asc";
        column.resize(colon);
    }
    // Figures are searched before inputs, so an input that shares a figure's name is reached only
    // by its full column, such as "int:trades".
    for (size_t i = 0; i < table.figureColumns.size(); ++i)
        if (table.figureColumns[i] == column) {
            ranking = { false, i, ranking.ascending, column };
            return true;
        }
    for (size_t i = 0; i < table.inputColumns.size(); ++i)
        if (table.inputColumns[i] == column || columnName(table.inputColumns[i]) == column) {
            // The full column is stored as the name, even when the bare one was given.
            ranking = { true, i, ranking.ascending, table.inputColumns[i] };
            return true;
        }
    std::vector<std::string> names;
    for (const std::vector<std::string>* columns : { &table.inputColumns, &table.figureColumns })
        for (const std::string& name : *columns)
            names.push_back(columnName(name));
    std::string known;
    for (const std::string& name : nearestFirst(column, names))
        known += (known.empty() ? "" : ", ") + name;
    error = "--rank " + text + ": no such column (the columns, nearest first: " + known + ")";
    // The tester's figures are columns only when the sweep trades.
    std::string lower = column;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const bool tradeFigure = lower == "netprofit" || lower == "profitfactor" || lower == "drawdown"
        || lower == "trades" || lower == "expectedpayoff";
    // The hint is for a table without a trades column; where there is one, the name is merely
    // misspelt and the list of columns is enough.
    if (tradeFigure && std::find(names.begin(), names.end(), "trades") == names.end())
        error += "; the tester's figures (netProfit, profitFactor, drawdown, trades) are columns "
                 "with --trade";
    return false;
}

void gridOrder(ResultTable& table)
{
    std::sort(table.rows.begin(), table.rows.end(),
        [](const ResultRow& a, const ResultRow& b) { return a.combination < b.combination; });
}

void rankRows(ResultTable& table, const Ranking& ranking)
{
    // Starting from grid order makes ties come out by combination number, whatever order the rows
    // arrived in, because the sort after it is stable.
    gridOrder(table);
    std::stable_sort(
        table.rows.begin(), table.rows.end(), [&ranking](const ResultRow& a, const ResultRow& b) {
            const std::string& x = rankedValue(a, ranking);
            const std::string& y = rankedValue(b, ranking);
            // Rows without a value go last in both directions, and two such rows count as equal.
            if (x.empty() || y.empty())
                return !x.empty() && y.empty();
            return rankedBetter(x, y, ranking.ascending);
        });
}

namespace {
std::string sourceName(const ResultTable& table, size_t index)
{
    // A table that wasn't read from a named source is called by its place, counted from 1.
    return table.source.empty() ? "results " + std::to_string(index + 1) : table.source;
}

std::string columnList(const ResultTable& table)
{
    std::string list;
    for (const std::vector<std::string>* columns : { &table.inputColumns, &table.figureColumns })
        for (const std::string& name : *columns)
            list += (list.empty() ? "" : ", ") + name;
    return list;
}
} // namespace

bool mergeTables(const std::vector<ResultTable>& parts, ResultTable& merged, std::string& error)
{
    merged = {};
    if (parts.empty()) {
        error = "no results to merge";
        return false;
    }
    // The first part sets the columns even when it has no rows, and the others must match them in
    // name and order.
    merged.inputColumns = parts[0].inputColumns;
    merged.figureColumns = parts[0].figureColumns;
    // A shard with no rows (more shards than combinations) tells no grid size.
    for (size_t i = 0; i < parts.size(); ++i) {
        const ResultTable& part = parts[i];
        if (part.inputColumns != merged.inputColumns
            || part.figureColumns != merged.figureColumns) {
            error = sourceName(part, i) + " has other columns than " + sourceName(parts[0], 0)
                + ": " + columnList(part) + " against " + columnList(parts[0])
                + "; merge the shards of one sweep";
            return false;
        }
        if (part.rows.empty())
            continue;
        // A size of 0 means that no part with rows has been seen yet. If none has any, the merge
        // succeeds with an empty table.
        if (merged.combinations != 0 && part.combinations != merged.combinations) {
            error = sourceName(part, i) + " is of a grid of " + std::to_string(part.combinations)
                + " combinations, others of " + std::to_string(merged.combinations);
            return false;
        }
        merged.combinations = part.combinations;
        merged.rows.insert(merged.rows.end(), part.rows.begin(), part.rows.end());
    }
    // Sorting puts repeated combinations side by side, so comparing each row with the one before
    // finds them; the search for gaps below needs the order too.
    gridOrder(merged);
    for (size_t i = 0; i < merged.rows.size(); ++i)
        if (i > 0 && merged.rows[i].combination == merged.rows[i - 1].combination) {
            error = "combination " + std::to_string(merged.rows[i].combination)
                + " is in more than one of the results";
            return false;
        }
    // With repeats ruled out and numbers within 1 to the grid's size, as readResultsCsv ensures,
    // an equal count means that the grid is complete.
    if (static_cast<long>(merged.rows.size()) != merged.combinations) {
        std::string missing;
        long expected = 1, shown = 0;
        // Walks the gaps between rows and lists at most five numbers. The extra round uses one
        // past the grid's size as the next row, so that a gap at the end is seen: rows 1 and 4 of
        // 6 give 2, 3, then 5, 6.
        for (size_t i = 0; i <= merged.rows.size() && shown < 5; ++i) {
            const long next
                = i < merged.rows.size() ? merged.rows[i].combination : merged.combinations + 1;
            for (; expected < next && shown < 5; ++expected, ++shown)
                missing += (missing.empty() ? "" : ", ") + std::to_string(expected);
            expected = next + 1;
        }
        error = std::to_string(merged.combinations - static_cast<long>(merged.rows.size()))
            + " of the " + std::to_string(merged.combinations)
            + " combinations are in none of the results (" + missing
            + (merged.combinations - static_cast<long>(merged.rows.size()) > shown ? ", ..." : "")
            + "): a shard is missing";
        return false;
    }
    return true;
}

std::string bestRows(const ResultTable& table, size_t count)
{
    std::string text;
    for (size_t r = 0; r < std::min(count, table.rows.size()); ++r) {
        const ResultRow& row = table.rows[r];
        // One space less from the tenth row on keeps the columns in line up to 99 rows.
        text += (r < 9 ? "   " : "  ") + std::to_string(r + 1) + " ";
        for (size_t i = 0; i < row.inputs.size(); ++i)
            text += " " + columnName(table.inputColumns[i]) + "=" + row.inputs[i];
        text += " ";
        if (!row.error.empty()) {
            text += " failed: " + row.error;
        } else {
            for (size_t i = 0; i < row.figures.size(); ++i) {
                if (table.figureColumns[i] == "answers")
                    continue;
                // Six digits are enough to read; the table keeps every one.
                std::string shown = row.figures[i];
                double value;
                // Only a number with a point or an exponent is shortened; a whole number is shown
                // with all its digits.
                if (shown.find_first_of(".eE") != std::string::npos && parseWhole(shown, value))
                    shown = readableNumber(value);
                text += " " + table.figureColumns[i] + " " + (shown.empty() ? "none" : shown);
            }
        }
        text += "\n";
    }
    return text;
}

namespace {

// Both directions read this one list, so a name that is written can be read back. A status added
// to the enum needs an entry here, or it would be written as "ok".
constexpr std::pair<RowStatus, const char*> statusNames[] = { { RowStatus::ok, "ok" },
    { RowStatus::refused, "refused" }, { RowStatus::notCreated, "not created" },
    { RowStatus::processDied, "process died" }, { RowStatus::stopped, "stopped" } };

} // namespace

const char* rowStatusName(RowStatus status)
{
    for (const auto& [value, name] : statusNames)
        if (value == status)
            return name;
    return "ok";
}

bool parseRowStatus(const std::string& text, RowStatus& status)
{
    // The match is exact, case included, and `status` is left alone when nothing matches, so the
    // caller must look at the result.
    for (const auto& [value, name] : statusNames)
        if (text == name) {
            status = value;
            return true;
        }
    return false;
}
