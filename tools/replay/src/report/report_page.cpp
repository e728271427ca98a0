/*
 * Builds self-contained HTML pages, one for a single run and one for a sweep, as strings that
 * writePage() puts into a file. Both start with pageStart(), which carries the style, and add
 * tables and an SVG set into the page. TradeList gathers the trades for a run's page as they
 * close, while sweepPageOf() turns a result table into the texts that sweepPageHtml() lays out.
 */
#include "report_page.h"

#include "heat_map.h"
#include "svg_text.h"
#include "times.h"

#include <cerrno>
#include <cstring>
#include <fstream>

namespace {

// The class names are shared with the code below: cell() sets n on numbers, and the script looks
// for sortable.
const char* const style = R"(<style>
body { font: 13px/1.4 Tahoma, Verdana, sans-serif; margin: 16px; color: #000; }
h1 { font-size: 18px; margin: 0 0 8px; }
h2 { font-size: 15px; margin: 18px 0 6px; }
table { border-collapse: collapse; }
td, th { border: 1px solid #ccc; padding: 2px 8px; text-align: left; }
td.n { text-align: right; }
th { background: #eee; }
table.sortable th { cursor: pointer; }
.chart svg { max-width: 100%; height: auto; }
.note { color: #555; }
</style>
)";

// Sorts a table by the column clicked, highest first, numbers as numbers
// (before texts), again to reverse.
const char* const sorting = R"(<script>
document.querySelectorAll('table.sortable').forEach(function (table) {
  table.querySelectorAll('th').forEach(function (th, column) {
    th.addEventListener('click', function () {
      var body = table.tBodies[0], rows = Array.from(body.rows);
      var down = th.dataset.order !== 'down';
      table.querySelectorAll('th').forEach(function (h) { delete h.dataset.order; });
      th.dataset.order = down ? 'down' : 'up';
      function key(row) { var t = row.cells[column].textContent, n = parseFloat(t);
        return t !== '' && isFinite(t) ? n : t; }
      rows.sort(function (a, b) { var x = key(a), y = key(b);
        if (typeof x !== typeof y) return typeof x === 'number' ? -1 : 1;
        return (x < y ? -1 : x > y ? 1 : 0) * (down ? -1 : 1); });
      rows.forEach(function (row) { body.appendChild(row); });
    });
  });
});
// A link to page.html#sort=COLUMN opens it sorted by that column.
var wanted = decodeURIComponent(location.hash.replace(/^#sort=/, ''));
document.querySelectorAll('table.sortable th').forEach(function (th) {
  if (location.hash.indexOf('#sort=') === 0 && th.textContent === wanted) th.click();
});
</script>
)";

std::string escaped(const std::string& text)
{
    return xmlEscaped(text);
}

bool looksNumeric(const std::string& text)
{
    // Looks at the characters only, which is enough for choosing the alignment: "-1.5e3" passes,
    // while "1.25%" and a time with colons don't.
    return !text.empty() && text.find_first_not_of("-+0123456789.e") == std::string::npos;
}

std::string cell(const std::string& text, const char* tag = "td")
{
    const bool number = looksNumeric(text);
    return std::string("<") + tag + (number ? " class=\"n\"" : "") + ">" + escaped(text) + "</"
        + tag + ">";
}

// An SVG document without its XML declaration, to sit inside the page.
std::string inlineSvg(const std::string& document)
{
    // What precedes the root element has no place inside an HTML body. Without an svg element the
    // chart's box stays empty.
    const size_t start = document.find("<svg");
    return start == std::string::npos ? "" : document.substr(start);
}

std::string pageStart(const std::string& title)
{
    // The body is left open here, and the page functions close it after their last section.
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>"
        + escaped(title) + "</title>\n" + style + "</head>\n<body>\n<h1>" + escaped(title)
        + "</h1>\n";
}

std::string settingsTable(const std::vector<Setting>& settings)
{
    std::string html = "<table id=\"settings\">\n";
    for (const Setting& setting : settings)
        html += "<tr><th>" + escaped(setting.label) + "</th>" + cell(setting.value) + "</tr>\n";
    return html + "</table>\n";
}

// "maximal drawdown" as a table's heading: "Maximal drawdown".
std::string capitalized(std::string label)
{
    // Only a to z are changed, so an empty label or one starting with a digit or a byte outside
    // ASCII stays as it is.
    if (!label.empty() && label[0] >= 'a' && label[0] <= 'z')
        label[0] = static_cast<char>(label[0] - 'a' + 'A');
    return label;
}

std::string resultsTable(const std::vector<ReportLine>& lines)
{
    std::string html = "<table id=\"results\">\n";
    // The class is set here and not by cell(), as a text like "125.90 (1.25%)" doesn't look
    // numeric and would end up on the left.
    for (const ReportLine& line : lines)
        html += "<tr><th>" + escaped(capitalized(line.label)) + "</th><td class=\"n\">"
            + escaped(line.text) + "</td></tr>\n";
    return html + "</table>\n";
}

std::string note(const Trade& trade)
{
    // A stop out goes before the end of the data when a trade has both marks.
    return trade.stoppedOut ? "stop out" : trade.closedAtEnd ? "end of data" : "";
}

std::string tradesTable(const TradeList& trades)
{
    std::string html = "<table id=\"trades\">\n<thead><tr><th>#</th><th>Open time</th><th>Close "
                       "time</th><th>Type</th><th>Lots</th><th>Open price</th><th>Close "
                       "price</th><th>Swap</th><th>Profit</th><th>Balance</th><th>Note</th></tr>"
                       "</thead>\n<tbody>\n";
    // The tags of the six cells take 114 of these bytes, which leaves 141 characters for the
    // numbers.
    char numbers[256];
    long number = 0;
    for (const Trade& trade : trades.kept) {
        // %g and %.10g drop trailing zeros, so 0.10 lots show as 0.1 and a price of 1.23450 as
        // 1.2345, while amounts keep two decimals.
        std::snprintf(numbers, sizeof numbers,
            "<td class=\"n\">%g</td><td class=\"n\">%.10g</td><td class=\"n\">%.10g</td><td "
            "class=\"n\">%.2f</td><td class=\"n\">%.2f</td><td class=\"n\">%.2f</td>",
            trade.lots, trade.openPrice, trade.closePrice, trade.swap, trade.profit, trade.balance);
        // The times are cut to their first 19 characters, so a change to formatTime's layout has
        // to be followed here. `numbers` already holds whole cells and is joined without escaping.
        html += "<tr><td class=\"n\">" + std::to_string(++number) + "</td>"
            + cell(formatTime(trade.openTime).substr(0, 19))
            + cell(formatTime(trade.closeTime).substr(0, 19))
            + cell(trade.side == Side::buy ? "buy" : "sell") + numbers + cell(note(trade))
            + "</tr>\n";
    }
    html += "</tbody>\n</table>\n";
    // `count` goes on after `kept` is full: with 500 kept of 620, the note says "The first 500 of
    // 620 trades".
    if (static_cast<size_t>(trades.count) > trades.kept.size())
        html += "<p class=\"note\">The first " + std::to_string(trades.kept.size()) + " of "
            + std::to_string(trades.count) + " trades; --trades FILE writes them all.</p>\n";
    return html;
}

} // namespace

void TradeList::closed(const Trade& trade)
{
    // The earliest trades are the ones kept, which bounds the page's size however many follow.
    if (kept.size() < most)
        kept.push_back(trade);
    ++count;
}

std::string runPageHtml(const RunPage& page)
{
    std::string html = pageStart(page.title);
    html += "<h2>Settings</h2>\n" + settingsTable(page.settings);
    html += "<h2>Results</h2>\n" + resultsTable(page.results);
    html += "<h2>Chart</h2>\n<div class=\"chart\">" + inlineSvg(page.chart) + "</div>\n";
    // Null leaves the section out, while a list without trades still gives the heading and an
    // empty table.
    if (page.trades != nullptr)
        html += "<h2>Trades</h2>\n" + tradesTable(*page.trades);
    return html + "</body>\n</html>\n";
}

std::string sweepPageHtml(const SweepPage& page)
{
    std::string html = pageStart(page.title);
    html += "<h2>Settings</h2>\n" + settingsTable(page.settings);
    // The headings sit in a thead of their own because the script reorders the rows of the first
    // tbody, and their text is what a #sort= link is compared with.
    html += "<h2>Combinations</h2>\n<p class=\"note\">Click a column's heading to sort by "
            "it.</p>\n<table id=\"combinations\" class=\"sortable\">\n<thead><tr>";
    for (const std::string& column : page.columns)
        html += "<th>" + escaped(column) + "</th>";
    html += "</tr></thead>\n<tbody>\n";
    for (const std::vector<std::string>& row : page.rows) {
        html += "<tr>";
        for (const std::string& text : row)
            html += cell(text);
        html += "</tr>\n";
    }
    html += "</tbody>\n</table>\n";
    if (!page.heatMap.empty())
        html += "<h2>Heat map</h2>\n<div class=\"chart\">" + inlineSvg(page.heatMap) + "</div>\n";
    // The script comes after the table because it looks for sortable tables as soon as it runs.
    return html + sorting + "</body>\n</html>\n";
}

SweepPage sweepPageOf(const ResultTable& table, const Ranking& ranking, const std::string& subject)
{
    SweepPage page;
    page.title = subject.empty() ? "A sweep's results" : subject;
    page.settings = { { "combinations", std::to_string(table.combinations) },
        { "rows", std::to_string(table.rows.size()) },
        { "ranked by",
            ranking.name + ", " + (ranking.ascending ? "lowest" : "highest") + " first" } };
    // The columns must come in the order in which the cells are put together below: combination,
    // inputs, figures, status, error. Sorting goes by position, so a missing cell would shift the
    // values under the wrong headings.
    page.columns.push_back("combination");
    for (const std::string& column : table.inputColumns)
        page.columns.push_back(columnName(column));
    page.columns.insert(page.columns.end(), table.figureColumns.begin(), table.figureColumns.end());
    page.columns.push_back("status");
    page.columns.push_back("error");
    // The rows keep the table's order and nothing here sorts them, so they must already be ranked
    // for "ranked by" to hold.
    for (const ResultRow& row : table.rows) {
        std::vector<std::string> cells = { std::to_string(row.combination) };
        cells.insert(cells.end(), row.inputs.begin(), row.inputs.end());
        cells.insert(cells.end(), row.figures.begin(), row.figures.end());
        cells.push_back(rowStatusName(row.status));
        cells.push_back(row.error);
        page.rows.push_back(std::move(cells));
    }
    std::string error;
    // A map needs two inputs for its axes. If it can't be drawn, the page goes without one: the
    // error is dropped, and whatever was put into heatMap is cleared so that the section is left
    // out.
    if (table.inputColumns.size() >= 2
        && !heatMapSvg(
            table, ranking, { subject, gainOrLossColumn(ranking.name) }, page.heatMap, error))
        page.heatMap.clear();
    return page;
}

bool writePage(const std::string& path, const std::string& html, std::string& error)
{
    std::ofstream file(path, std::ios::binary);
    if (file)
        file << html;
    // Flushing here brings out a failed write, such as on a full disk, which the stream's
    // destructor would pass over in silence.
    if (!file || !file.flush()) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}
