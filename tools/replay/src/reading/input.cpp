#include "input.h"

#include "fields.h"
#include "history_input.h"
#include "model_ticks.h"
#include "read_ahead.h"

#include <cmath>
#include <filesystem>

namespace {

// Enough lines to tell ticks from bars in any file.
constexpr size_t linesToDetect = 10;
// How far to read on for a row that tells bid from ask when the first
// rows all have a zero spread; beyond it, the first such row still does.
constexpr size_t linesToSettleOrder = 10000;

int decimals(std::string_view number)
{
    const size_t point = number.find('.');
    return point == std::string_view::npos ? 0 : static_cast<int>(number.size() - point - 1);
}

// The symbol of HistData's file names, "DAT_ASCII_EURUSD_T_201202.csv" or
// "DAT_MT_EURUSD_M1_2012.csv"; "" for any other name.
std::string histDataSymbol(const std::string& path)
{
    const std::string name = std::filesystem::path(path).filename().string();
    const size_t first = name.find('_'), second = name.find('_', first + 1),
                 third = name.find('_', second + 1);
    if (name.rfind("DAT_", 0) != 0 || second == std::string::npos || third == std::string::npos)
        return "";
    return name.substr(second + 1, third - second - 1);
}

} // namespace

std::string inputName(const std::string& path)
{
    return path == "-" ? "standard input" : path;
}

bool CsvInput::keepLine()
{
    std::string_view text;
    if (!reader.next(text))
        return false;
    firstLines.push_back({ std::string(text), reader.lastLineUnterminated() });
    return true;
}

bool CsvInput::open(const std::string& name, const std::string& path, const std::string& columns,
    std::string& error, const std::string& dateFormat)
{
    fileName = name;
    std::string reason;
    if (!reader.open(path, reason)) {
        error = name + ": " + reason;
        return false;
    }
    while (firstLines.size() < linesToDetect && keepLine()) { }
    if (reader.failed()) {
        error = name + ":" + std::to_string(reader.lineNumber() + 1) + ": " + reader.error();
        return false;
    }
    std::vector<std::string> texts;
    for (const KeptLine& kept : firstLines)
        texts.push_back(kept.text);
    LayoutError problem;
    const bool found = columns.empty()
        ? detectLayout(texts, fileLayout, problem, dateFormat)
        : namedLayout(columns, texts, fileLayout, problem, dateFormat);
    if (!found) {
        error = name + (problem.line > 0 ? ":" + std::to_string(problem.line) : "") + ": "
            + problem.reason;
        return false;
    }
    if (!sidesInOrder(error))
        return false;
    // Read on, keeping the lines, for a row whose prices differ.
    while (!fileLayout.orderSettled && firstLines.size() < linesToSettleOrder && keepLine()) {
        Row row;
        if (parseRow(firstLines.back().text, fileLayout, row, reason))
            settleTickOrder(fileLayout, row.bid, row.ask, reason);
    }
    if (fileLayout.origin == Origin::histdata && fileLayout.symbol.empty())
        fileLayout.symbol = histDataSymbol(name);
    headerPending = fileLayout.hasHeader;
    held.bid = held.ask = std::nan(""); // no side known yet
    if (fileLayout.kind == RowKind::bar)
        findBarSpacing();
    return true;
}

// A header or --format that names the columns the other way round shows in
// an ask below the bid on most rows: refused, with the --format to use.
bool CsvInput::sidesInOrder(std::string& error) const
{
    if (fileLayout.kind != RowKind::tick || fileLayout.source == LayoutSource::data)
        return true;
    int below = 0, differing = 0;
    for (size_t i = fileLayout.hasHeader ? 1 : 0; i < firstLines.size(); ++i) {
        Row row;
        std::string ignored;
        if (!parseRow(firstLines[i].text, fileLayout, row, ignored) || row.bid == row.ask)
            continue;
        ++differing;
        below += row.ask < row.bid;
    }
    if (below * 2 <= differing)
        return true;
    Layout swapped = fileLayout;
    std::swap(swapped.bidColumn, swapped.askColumn);
    error = fileName + ": the ask is below the bid on " + std::to_string(below) + " of the first "
        + std::to_string(differing) + " rows: bid and ask swapped? name the columns with --format "
        + layoutColumns(swapped);
    return false;
}

// The bars' length: the least step between the times of the first rows, so
// that an hourly file is H1 though some hours have no bar.
void CsvInput::findBarSpacing()
{
    Millis least = 0, before = 0;
    bool any = false;
    for (size_t i = fileLayout.hasHeader ? 1 : 0; i < firstLines.size(); ++i) {
        Row row;
        std::string ignored;
        if (!parseRow(firstLines[i].text, fileLayout, row, ignored))
            continue;
        if (any && row.time > before && (least == 0 || row.time - before < least))
            least = row.time - before;
        before = row.time;
        any = true;
    }
    if (least > 0 && least % 60000 == 0)
        barMinutes = static_cast<int>(least / 60000);
}

// With empty cells that keep the last value, a row is a tick once both
// sides are known, and only when it changes one of them.
bool CsvInput::changesQuote(const Row& row)
{
    const bool changed = row.bid != held.bid || row.ask != held.ask;
    held = row;
    return changed && !std::isnan(row.bid) && !std::isnan(row.ask);
}

bool CsvInput::nextLine(std::string_view& text, bool& unterminated)
{
    previous = current;
    if (firstLinesUsed < firstLines.size()) {
        const KeptLine& kept = firstLines[firstLinesUsed++];
        text = kept.text;
        unterminated = kept.unterminated;
        ++line;
    } else {
        if (!reader.next(text))
            return false;
        unterminated = reader.lastLineUnterminated();
        line = reader.lineNumber();
    }
    current = text;
    return true;
}

// A last line without a line end may be one cut short, by a copy that
// stopped or a file still being written: it is read only when its last field
// is as long as the line before has it (a price with as many decimals).
bool CsvInput::completeLastLine(std::string_view text, std::string& reason) const
{
    const Layout& layout = fileLayout;
    std::string_view fields[maxFields + 1], before[maxFields + 1];
    const int count = splitFields(text, layout.separator, fields);
    if (previous.empty() || splitFields(previous, layout.separator, before) != count
        || count != layout.columnCount)
        return true; // parseRow judges the fields alone
    const int last = count - 1;
    const bool isTime = last == layout.timeColumn;
    const bool isPrice = layout.kind == RowKind::tick
        ? last == layout.bidColumn || last == layout.askColumn
        : last == layout.openColumn || last == layout.highColumn || last == layout.lowColumn
            || last == layout.closeColumn;
    const bool shorter = isTime ? fields[last].size() < before[last].size()
                                : isPrice && decimals(fields[last]) < decimals(before[last]);
    if (!shorter)
        return true;
    reason = "the last line has no line end and looks cut short: its last field "
        + excerpt(fields[last]) + " is shorter than the line before has it, "
        + excerpt(before[last]);
    return false;
}

RowSource::Next CsvInput::next(Row& row, std::string& reason)
{
    std::string_view text;
    bool unterminated;
    for (;;) {
        if (!nextLine(text, unterminated)) {
            if (!reader.failed())
                return Next::end;
            line = reader.lineNumber() + 1;
            reason = reader.error();
            return Next::failed;
        }
        if (trimmed(text).empty())
            continue;
        if (headerPending) {
            headerPending = false;
            continue;
        }
        if (fileLayout.emptyCellsHold)
            row = held;
        if (!parseRow(text, fileLayout, row, reason))
            return Next::badRow;
        if (fileLayout.emptyCellsHold && !changesQuote(row))
            continue;
        if (unterminated && !completeLastLine(text, reason))
            return Next::badRow;
        if (fileLayout.kind == RowKind::tick
            && !settleTickOrder(fileLayout, row.bid, row.ask, reason))
            return Next::badRow;
        return Next::row;
    }
}

bool openInputs(const std::vector<std::string>& paths, const std::string& columns,
    const BarReading& bars, std::vector<std::unique_ptr<RowSource>>& inputs, std::string& error,
    const std::string& dateFormat)
{
    for (const std::string& path : paths) {
        const std::string absolute = path == "-" ? path : std::filesystem::absolute(path).string();
        std::unique_ptr<RowSource> input;
        bool ofBars = true;
        if (isHistoryFile(absolute)) {
            auto history = std::make_unique<HistoryInput>();
            if (!history->open(inputName(path), absolute, bars.spreadPoints, error))
                return false;
            input = std::move(history);
        } else {
            auto csv = std::make_unique<CsvInput>();
            if (!csv->open(inputName(path), absolute, columns, error, dateFormat))
                return false;
            ofBars = csv->layout().kind == RowKind::bar;
            if (csv->size() > 0)
                input = std::make_unique<ReadAhead>(std::move(csv));
            else
                input = std::move(csv);
        }
        if (ofBars && bars.model != TickModel::openPrices)
            input = std::make_unique<ModelTicks>(std::move(input), bars.model);
        inputs.push_back(std::move(input));
    }
    return true;
}
