/*
 * Turns the results of a walk-forward into its reports: it picks the combination each window
 * trades, compares profit per day outside the sample with that inside it, and writes windows and
 * Monte Carlo samples as CSV, JSON or SVG. The CSV and JSON writers share outOfSampleFields and
 * the ratios from walkEfficiency, so walkEfficiency has to run first. A shard's in-sample tables
 * are also written to JSON and read back here.
 */
#include "walk_forward.h"

#include "svg_text.h"
#include "values.h"

#include <cmath>

namespace {

// Infinities and NaN count as no number, so they can neither win a ranking nor spoil a mean.
bool numberIn(const std::string& text, double& value)
{
    return parseWhole(text, value) && std::isfinite(value);
}

// A sum of money without the float's noise past its eighth decimal, as the
// summary and the sweep's rows write it.
nlohmann::json moneyValue(double value)
{
    // 0.1 + 0.2, held as 0.30000000000000004, becomes 0.3.
    return std::round(value * 1e8) / 1e8;
}

// Quotes a field only when it holds a comma, a quote or a line break, and doubles the quotes
// inside: say "hi" becomes "say ""hi""".
std::string csvField(const std::string& field)
{
    if (field.find_first_of(",\"\r\n") == std::string::npos)
        return field;
    std::string quoted = "\"";
    for (char c : field)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

std::string dayText(Millis midnight)
{
    // The first ten characters of formatTime's fixed layout are the date, "YYYY.MM.DD".
    return formatTime(midnight).substr(0, 10);
}

// The out-of-sample figures of a window, as texts ("" where there are none).
std::vector<std::string> outOfSampleFields(const WindowResult& window)
{
    // Combination 0 means none was chosen for the window. Every path returns nine texts, in the
    // order of the CSV header from ticks to closedAtEnd; windowsJson reads them by position, so
    // the three must change together.
    if (window.combination == 0)
        return std::vector<std::string>(9);
    std::vector<std::string> fields = { std::to_string(window.ticks), std::to_string(window.bars),
        std::to_string(window.signals) };
    // A window that ran without trading keeps its ticks, bars and signals; the six trading figures
    // stay empty.
    if (!window.traded) {
        fields.resize(9);
        return fields;
    }
    const TradeReport& trading = window.trading;
    fields.push_back(moneyValue(trading.netProfit).dump());
    // Without a losing trade the field is empty, as the 0 that profitFactor() returns would read
    // as a real result.
    fields.push_back(
        trading.hasProfitFactor() ? nlohmann::json(trading.profitFactor()).dump() : "");
    fields.push_back(moneyValue(trading.maxDrawdown).dump());
    fields.push_back(std::to_string(trading.trades));
    fields.push_back(moneyValue(trading.balance).dump());
    fields.push_back(std::to_string(trading.closedAtEnd ? 1 : 0));
    return fields;
}

// An empty text becomes null, a finite number a JSON number, and anything else stays a string.
nlohmann::json figureValue(const std::string& text)
{
    double number;
    if (text.empty())
        return nullptr;
    return numberIn(text, number) ? nlohmann::json(number) : nlohmann::json(text);
}

} // namespace

// Describes in words what walkEfficiency computes; a change to either has to be made in both.
const char* const efficiencyMethod
    = "the mean, over the windows with an in-sample net profit above 0, of the out-of-sample "
      "net profit per day divided by the in-sample net profit per day (calendar days of each "
      "part)";

// Relies on the rows being in ranked order and returns the first usable one, or nullptr. The
// pointer leads into `ranked`, so it holds only while that table lives and its rows stay put.
const ResultRow* bestCombination(const ResultTable& ranked, const Ranking& ranking)
{
    for (const ResultRow& row : ranked.rows) {
        double value;
        // A row must have run without error and have a finite ranked value; when the ranking is by
        // an input column, the value needn't be a number.
        if (row.error.empty()
            && (ranking.inputColumn || numberIn(rankedValue(row, ranking), value)))
            return &row;
    }
    return nullptr;
}

Efficiency walkEfficiency(const std::vector<WindowResult>& windows)
{
    Efficiency efficiency;
    double sum = 0;
    for (const WindowResult& window : windows) {
        double inSample;
        // An in-sample profit of 0 would divide by zero, and a loss would turn the ratio's sign,
        // so such windows are left out of the mean and get no entry in `ratios`.
        if (window.combination == 0 || !window.traded
            || !numberIn(window.inSampleNetProfit, inSample) || inSample <= 0)
            continue;
        const double inDays = daysBetween(window.window.inFrom, window.window.outFrom);
        const double outDays = daysBetween(window.window.outFrom, window.window.outTo);
        // 900 over 90 days inside the sample is 10 a day, 150 over 30 days outside is 5 a day: the
        // ratio is 0.5. A loss outside the sample gives a negative ratio. Both parts must last
        // longer than 0 days.
        const double ratio = (window.trading.netProfit / outDays) / (inSample / inDays);
        efficiency.ratios[window.index] = ratio;
        sum += ratio;
        ++efficiency.windows;
    }
    efficiency.any = efficiency.windows > 0;
    // The mean of the ratios, so each window weighs the same whatever its profit.
    efficiency.mean = efficiency.any ? sum / static_cast<double>(efficiency.windows) : 0;
    return efficiency;
}

std::string windowsCsv(const std::vector<std::string>& inputColumns, const std::string& rankName,
    const std::vector<WindowResult>& windows, const Efficiency& efficiency)
{
    std::string text = "window,inFrom,inTo,outFrom,outTo,combination";
    for (const std::string& column : inputColumns)
        text += "," + csvField(column);
    text += "," + csvField("inSample:" + rankName)
        + ",inSampleNetProfit,ticks,bars,signals,netProfit,profitFactor,drawdown,trades,balance,"
          "closedAtEnd,efficiency,error\n";
    for (const WindowResult& window : windows) {
        const WalkWindow& edges = window.window;
        // The in-sample part ends where the out-of-sample part begins, so outFrom fills both inTo
        // and outFrom.
        text += std::to_string(window.index) + "," + dayText(edges.inFrom) + ","
            + dayText(edges.outFrom) + "," + dayText(edges.outFrom) + "," + dayText(edges.outTo)
            + "," + (window.combination > 0 ? std::to_string(window.combination) : "");
        // A window with fewer inputs than columns gets empty fields, which keeps the later columns
        // under their headings.
        for (size_t i = 0; i < inputColumns.size(); ++i)
            text += "," + (i < window.inputs.size() ? csvField(window.inputs[i]) : "");
        text += "," + csvField(window.inSampleFigure) + "," + window.inSampleNetProfit;
        for (const std::string& field : outOfSampleFields(window))
            text += "," + field;
        const auto ratio = efficiency.ratios.find(window.index);
        text
            += "," + (ratio == efficiency.ratios.end() ? "" : nlohmann::json(ratio->second).dump());
        text += "," + csvField(window.error) + "\n";
    }
    return text;
}

nlohmann::json windowsJson(const std::vector<std::string>& inputColumns,
    const std::vector<WindowResult>& windows, const Efficiency& efficiency)
{
    nlohmann::json all = nlohmann::json::array();
    for (const WindowResult& window : windows) {
        nlohmann::json inputs = nlohmann::json::object();
        // Stops at the shorter list, so inputs that are absent are left out here, where the CSV
        // has empty fields.
        for (size_t i = 0; i < window.inputs.size() && i < inputColumns.size(); ++i)
            inputs[columnName(inputColumns[i])] = figureValue(window.inputs[i]);
        const std::vector<std::string> fields = outOfSampleFields(window);
        nlohmann::json out = { { "ticks", figureValue(fields[0]) },
            { "bars", figureValue(fields[1]) }, { "signals", figureValue(fields[2]) } };
        // These keys exist only for a window that traded; closedAtEnd comes from the report
        // itself, to be true or false instead of the CSV's 1 or 0.
        if (window.traded && window.combination > 0)
            out.update({ { "netProfit", figureValue(fields[3]) },
                { "profitFactor", figureValue(fields[4]) }, { "drawdown", figureValue(fields[5]) },
                { "trades", figureValue(fields[6]) }, { "balance", figureValue(fields[7]) },
                { "closedAtEnd", window.trading.closedAtEnd } });
        // Windows left out of the efficiency get null; the key itself is always written, as it is
        // for the combination and the error.
        const auto ratio = efficiency.ratios.find(window.index);
        all.push_back({ { "window", window.index },
            { "inSample",
                { { "from", dayText(window.window.inFrom) },
                    { "to", dayText(window.window.outFrom) },
                    { "figure", figureValue(window.inSampleFigure) },
                    { "netProfit", figureValue(window.inSampleNetProfit) } } },
            { "outOfSample",
                { { "from", dayText(window.window.outFrom) },
                    { "to", dayText(window.window.outTo) }, { "figures", out } } },
            { "combination",
                window.combination > 0 ? nlohmann::json(window.combination) : nullptr },
            { "inputs", inputs },
            { "efficiency",
                ratio == efficiency.ratios.end() ? nlohmann::json()
                                                 : nlohmann::json(ratio->second) },
            { "error", window.error.empty() ? nlohmann::json() : nlohmann::json(window.error) } });
    }
    return all;
}

nlohmann::json monteCarloJson(const MonteCarloResult& result)
{
    auto percentilesJson = [](const Percentiles& values) {
        return nlohmann::json { { "p5", moneyValue(values.p5) }, { "p50", moneyValue(values.p50) },
            { "p95", moneyValue(values.p95) } };
    };
    // Sums of money are rounded through moneyValue; the ruin count and probability go out as they
    // are.
    auto kindJson = [&](const MonteCarloKind& kind) {
        return nlohmann::json {
            { "finalBalance", percentilesJson(kind.finalBalance) },
            { "maximalDrawdown", percentilesJson(kind.maxDrawdown) }, { "ruined", kind.ruined },
            { "ruinProbability", kind.ruinProbability },
            { "drawdownHistogram",
                { { "top", moneyValue(kind.drawdowns.top) }, { "counts", kind.drawdowns.counts } } }
        };
    };
    const MonteCarloSettings& settings = result.settings;
    return { { "samples", settings.samples }, { "seed", settings.seed },
        { "deposit", moneyValue(settings.deposit) }, { "ruin", moneyValue(settings.ruin) },
        { "trades", result.trades }, { "shuffled", kindJson(result.shuffled) },
        { "resampled", kindJson(result.resampled) } };
}

std::string drawdownHistogramSvg(const MonteCarloResult& result)
{
    constexpr double width = 480, height = 200, panel = 220, top = 40, plot = 120;
    std::string svg = svgStart(width, height);
    svg += "<text x=\"10\" y=\"20\" font-family=\"sans-serif\" font-size=\"13\">"
        + xmlEscaped("Maximal drawdowns of " + std::to_string(result.settings.samples)
            + " samples of " + std::to_string(result.trades) + " trades")
        + "</text>\n";
    const MonteCarloKind* kinds[] = { &result.shuffled, &result.resampled };
    const char* names[] = { "shuffled", "resampled" };
    // Starts at 1 so that empty histograms don't divide by zero. The maximum is taken over both
    // kinds, which makes the bar heights of the two panels comparable.
    long most = 1;
    for (const MonteCarloKind* kind : kinds)
        for (long count : kind->drawdowns.counts)
            most = std::max(most, count);
    for (int k = 0; k < 2; ++k) {
        // The panels start at 20 and 260; the second ends at 480, the full width of the picture.
        const double left = 20 + k * (panel + 20);
        const std::vector<long>& counts = kinds[k]->drawdowns.counts;
        const double barWidth = panel / static_cast<double>(counts.size());
        for (size_t i = 0; i < counts.size(); ++i) {
            // SVG's y grows downwards, so a bar starts at the base line less its height: the
            // fullest bin is 120 high from y 40, one half as full is 60 high from y 100. The bar
            // is drawn 1 narrower than its bin to leave a gap.
            const double barHeight = plot * static_cast<double>(counts[i]) / double(most);
            svg += "<rect x=\"" + svgNumber(left + double(i) * barWidth) + "\" y=\""
                + svgNumber(top + plot - barHeight) + "\" width=\"" + svgNumber(barWidth - 1)
                + "\" height=\"" + svgNumber(barHeight) + "\" fill=\"#4477aa\"/>\n";
        }
        svg += "<line x1=\"" + svgNumber(left) + "\" y1=\"" + svgNumber(top + plot) + "\" x2=\""
            + svgNumber(left + panel) + "\" y2=\"" + svgNumber(top + plot)
            + "\" stroke=\"#333\"/>\n";
        const std::string axis = "0 to " + compactNumber(kinds[k]->drawdowns.top);
        svg += "<text x=\"" + svgNumber(left) + "\" y=\"" + svgNumber(top + plot + 16)
            + "\" font-family=\"sans-serif\" font-size=\"11\">" + xmlEscaped(names[k])
            + ", drawdown " + xmlEscaped(axis) + "</text>\n";
    }
    return svg + "</svg>\n";
}

// Each table travels as one CSV text inside the JSON, next to its window's index, which is the
// form readWalkShard takes apart.
std::string walkShardText(const WalkShard& shard)
{
    nlohmann::json windows = nlohmann::json::array();
    for (const auto& [index, table] : shard.tables)
        windows.push_back({ { "window", index }, { "inSample", resultsCsv(table) } });
    return nlohmann::json({ { "walkForward", shard.walk }, { "windows", windows } }).dump(1) + "\n";
}

bool readWalkShard(
    const std::string& text, const std::string& name, WalkShard& shard, std::string& error)
{
    // Exceptions are turned off for the parse: text that isn't JSON comes back as a discarded
    // value and ends in the error below.
    const nlohmann::json read = nlohmann::json::parse(text, nullptr, false);
    if (read.is_discarded() || !read.is_object() || !read.contains("windows")
        || !read["walkForward"].is_string() || !read["windows"].is_array()) {
        error = name + ": not the --results of a walk-forward's shard";
        return false;
    }
    shard.walk = read["walkForward"].get<std::string>();
    for (const nlohmann::json& window : read["windows"]) {
        ResultTable table;
        if (!window["window"].is_number_integer() || !window["inSample"].is_string()
            || !readResultsCsv(window["inSample"].get<std::string>(), name, table, error)) {
            // A message already in `error` is kept as the more precise one; the caller should pass
            // it in empty, or an old message would hide this one.
            if (error.empty())
                error = name + ": a window without its table";
            return false;
        }
        // Tables are added as they are read: a repeated index replaces the earlier table, and a
        // failure at a later window leaves the earlier ones in `shard`, which is complete only
        // when the result is true.
        shard.tables[window["window"].get<int>()] = std::move(table);
    }
    return true;
}
