/*
 * Keeps a run's figures in one list, from which the result columns, a row's cells and the tester's
 * JSON are all drawn. figureValue computes a figure from a RunResult, and cellText turns the
 * outcome into a cell. figureColumns and figureCells walk the list in the same order with matching
 * conditions, which is what keeps cells under their headers. A new figure therefore needs one
 * entry in runFigures, and its place there decides its column's place.
 */
#include "figures.h"

#include <cmath>

namespace {

using json = nlohmann::json;

// The columns a table is ranked by when nothing is said (defaultRankColumn).
constexpr const char* netProfitColumn = "netProfit";
// The entries in runFigures use these same constants, so defaultRankColumn looks for the very
// names that the header carries.
constexpr const char* signalsColumn = "signals";

// Adds up how often any answer other than 0 came: 0:5987 1:7 2:3 makes 10 signals.
long signalsOf(const Tally& tally)
{
    long signals = 0;
    for (const auto& [value, count] : tally.answers())
        if (value != 0)
            signals += count;
    return signals;
}

// "0:5987 1:7": each answer and how often it came.
std::string answersOf(const Tally& tally)
{
    // Appended piece by piece: GCC 12 sees an impossible length in the
    // temporaries of one long sum and warns.
    std::string answers;
    for (const auto& [value, count] : tally.answers()) {
        // The space goes before each pair but the first, so the text has none at its end.
        if (!answers.empty())
            answers += ' ';
        answers += std::to_string(value);
        answers += ':';
        answers += std::to_string(count);
    }
    return answers;
}

// A figure that has no value becomes null, which cellText writes as an empty cell, while a real 0
// stays 0.
json orNull(const std::optional<double>& value)
{
    return value ? json(*value) : json();
}

// Dereferences without a check, so an entry that calls it must have `fromTester` set: figureValue
// then returns before the function runs when there is no report.
const TradeReport& trading(const RunResult& run)
{
    return *run.trading;
}

} // namespace

// An entry holds the JSON name, the column (nullptr for a figure that only the JSON has), whether
// it needs the trade report, the format and the function that computes it. Name and column may
// differ: maximalDrawdown has the column "drawdown". The list is built on the first call, and
// other threads wait until it is done. barsInTest and ticksModelled repeat bars and ticks as
// tester figures, because testerFiguresJson takes no others.
const std::vector<Figure>& runFigures()
{
    using F = FigureFormat;
    // clang-format off
    static const std::vector<Figure> figures = {
        { "ticks", "ticks", false, F::count, [](const RunResult& r) -> json { return r.tally.ticks; } },
        { "bars", "bars", false, F::count, [](const RunResult& r) -> json { return r.tally.bars; } },
        { "signals", signalsColumn, false, F::count, [](const RunResult& r) -> json { return signalsOf(r.tally); } },
        { "answers", "answers", false, F::text, [](const RunResult& r) -> json { return answersOf(r.tally); } },
        { "netProfit", netProfitColumn, true, F::money, [](const RunResult& r) -> json { return trading(r).netProfit; } },
        { "profitFactor", "profitFactor", true, F::ratio, [](const RunResult& r) -> json {
            // Whether there is a profit factor is asked first, and null stands for none.
            return trading(r).hasProfitFactor() ? json(trading(r).profitFactor()) : json(); } },
        { "maximalDrawdown", "drawdown", true, F::money, [](const RunResult& r) -> json { return trading(r).maxDrawdown; } },
        { "trades", "trades", true, F::count, [](const RunResult& r) -> json { return trading(r).trades; } },
        { "won", nullptr, true, F::count, [](const RunResult& r) -> json { return trading(r).won; } },
        { "lost", nullptr, true, F::count, [](const RunResult& r) -> json { return trading(r).lost; } },
        { "grossProfit", nullptr, true, F::money, [](const RunResult& r) -> json { return trading(r).grossProfit; } },
        { "grossLoss", nullptr, true, F::money, [](const RunResult& r) -> json { return trading(r).grossLoss; } },
        { "expectedPayoff", nullptr, true, F::ratio, [](const RunResult& r) -> json { return orNull(trading(r).expectedPayoffIfAny()); } },
        { "largestWin", nullptr, true, F::money, [](const RunResult& r) -> json { return trading(r).largestWin; } },
        { "largestLoss", nullptr, true, F::money, [](const RunResult& r) -> json { return trading(r).largestLoss; } },
        { "maximalDrawdownPercent", nullptr, true, F::ratio, [](const RunResult& r) -> json { return trading(r).maxDrawdownPercent; } },
        { "absoluteDrawdown", nullptr, true, F::money, [](const RunResult& r) -> json { return trading(r).absoluteDrawdown; } },
        { "relativeDrawdownPercent", nullptr, true, F::ratio, [](const RunResult& r) -> json { return trading(r).relativeDrawdownPercent; } },
        { "relativeDrawdown", nullptr, true, F::money, [](const RunResult& r) -> json { return trading(r).relativeDrawdown; } },
        { "longTrades", nullptr, true, F::count, [](const RunResult& r) -> json { return trading(r).longTrades; } },
        { "longWon", nullptr, true, F::count, [](const RunResult& r) -> json { return trading(r).longWon; } },
        { "shortTrades", nullptr, true, F::count, [](const RunResult& r) -> json { return trading(r).shortTrades; } },
        { "shortWon", nullptr, true, F::count, [](const RunResult& r) -> json { return trading(r).shortWon; } },
        { "averageProfit", nullptr, true, F::money, [](const RunResult& r) -> json { return orNull(trading(r).averageProfit()); } },
        { "averageLoss", nullptr, true, F::money, [](const RunResult& r) -> json { return orNull(trading(r).averageLoss()); } },
        { "maxConsecutiveWins", nullptr, true, F::count, [](const RunResult& r) -> json { return trading(r).longestWins.count; } },
        { "maxConsecutiveWinsMoney", nullptr, true, F::money, [](const RunResult& r) -> json { return trading(r).longestWins.money; } },
        { "maxConsecutiveLosses", nullptr, true, F::count, [](const RunResult& r) -> json { return trading(r).longestLosses.count; } },
        { "maxConsecutiveLossesMoney", nullptr, true, F::money, [](const RunResult& r) -> json { return trading(r).longestLosses.money; } },
        { "maximalConsecutiveProfit", nullptr, true, F::money, [](const RunResult& r) -> json { return trading(r).richestWins.money; } },
        { "maximalConsecutiveProfitCount", nullptr, true, F::count, [](const RunResult& r) -> json { return trading(r).richestWins.count; } },
        { "maximalConsecutiveLoss", nullptr, true, F::money, [](const RunResult& r) -> json { return trading(r).poorestLosses.money; } },
        { "maximalConsecutiveLossCount", nullptr, true, F::count, [](const RunResult& r) -> json { return trading(r).poorestLosses.count; } },
        { "averageConsecutiveWins", nullptr, true, F::ratio, [](const RunResult& r) -> json { return orNull(trading(r).averageConsecutiveWins()); } },
        { "averageConsecutiveLosses", nullptr, true, F::ratio, [](const RunResult& r) -> json { return orNull(trading(r).averageConsecutiveLosses()); } },
        { "recoveryFactor", nullptr, true, F::ratio, [](const RunResult& r) -> json { return orNull(trading(r).recoveryFactor()); } },
        { "sharpeRatio", nullptr, true, F::ratio, [](const RunResult& r) -> json { return orNull(trading(r).sharpeRatio()); } },
        { "swaps", nullptr, true, F::money, [](const RunResult& r) -> json { return trading(r).swaps; } },
        { "refusedOrders", nullptr, true, F::count, [](const RunResult& r) -> json { return trading(r).refusedOrders; } },
        { "stopOuts", nullptr, true, F::count, [](const RunResult& r) -> json { return trading(r).stopOuts; } },
        { "barsInTest", nullptr, true, F::count, [](const RunResult& r) -> json { return r.tally.bars; } },
        { "ticksModelled", nullptr, true, F::count, [](const RunResult& r) -> json { return r.tally.ticks; } },
        { "balance", nullptr, true, F::money, [](const RunResult& r) -> json { return trading(r).balance; } },
        { "closedAtEnd", nullptr, true, F::flag, [](const RunResult& r) -> json { return trading(r).closedAtEnd; } },
    };
    // clang-format on
    return figures;
}

json figureValue(const Figure& figure, const RunResult& run)
{
    // Has to come before the figure's function is called, which would otherwise follow a null
    // report.
    if (figure.fromTester && run.trading == nullptr)
        return nullptr;
    json value = figure.value(run);
    // A money figure can be null, as averageProfit is when it has no value, and get<double> would
    // throw on it. The null is passed on as it is.
    if (figure.format == FigureFormat::money && value.is_number())
        return money(value.get<double>());
    return value;
}

// Strings are taken as they are, since dump would put them in quotes. Everything else becomes its
// JSON text: 7 is "7", a flag is "true", and an object or array read from a property is written
// out whole.
std::string cellText(const json& value)
{
    if (value.is_null())
        return "";
    return value.is_string() ? value.get<std::string>() : value.dump();
}

// Without trading these are ticks, bars, signals and answers; with it netProfit, profitFactor,
// drawdown and trades follow.
std::vector<std::string> figureColumns(bool trading)
{
    std::vector<std::string> columns;
    for (const Figure& figure : runFigures())
        if (figure.column != nullptr && (trading || !figure.fromTester))
            columns.push_back(figure.column);
    return columns;
}

// Looks through the tester's columns too, whether or not the run traded. A column not found here
// is taken by defaultRankColumn for a property read back.
bool isFigureColumn(const std::string& column)
{
    for (const Figure& figure : runFigures())
        if (figure.column != nullptr && column == figure.column)
            return true;
    return false;
}

// Prefers the net profit, then the first column that is no figure of the list, then the signals.
// For ticks, bars, signals, answers and a property "score" it picks "score". The swept inputs
// mustn't be among `columns`, as the first of them would pass for such a property.
std::string defaultRankColumn(const std::vector<std::string>& columns)
{
    for (const std::string& column : columns)
        if (column == netProfitColumn)
            return column;
    for (const std::string& column : columns)
        if (!isFigureColumn(column))
            return column;
    return signalsColumn;
}

// The condition must stay that of figureColumns, with a report present where that one is told
// `trading`. A figure without a value still adds an empty cell, so the cells after it don't shift.
std::vector<std::string> figureCells(const RunResult& run)
{
    std::vector<std::string> cells;
    for (const Figure& figure : runFigures())
        if (figure.column != nullptr && (run.trading != nullptr || !figure.fromTester))
            cells.push_back(cellText(figureValue(figure, run)));
    return cells;
}

// Takes every tester figure, with or without a column, under its name and not its column. Without
// a report the members are all there, each null.
json testerFiguresJson(const RunResult& run)
{
    json figures = json::object();
    for (const Figure& figure : runFigures())
        if (figure.fromTester)
            figures[figure.name] = figureValue(figure, run);
    return figures;
}
