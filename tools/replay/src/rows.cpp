/*
 * Turns one text line into a Row, using the column positions in a Layout. The line is split and
 * its field count checked first, so the column lookups that follow meet a line of the expected
 * width; then the time is read, then the prices. The first failure ends the work with a message
 * quoting the text at fault, and by then the row may be partly filled.
 */
#include "rows.h"

#include "fields.h"

#include <algorithm>

namespace {

// The line as found, for a message about it as a whole.
std::string found(std::string_view line)
{
    return ", found " + excerpt(line);
}

} // namespace

bool parseRow(std::string_view line, const Layout& layout, Row& row, std::string& error)
{
    // The slot beyond maxFields leaves room for a count above the limit, which the message words
    // as "more than".
    std::string_view fields[maxFields + 1];
    const int count = splitFields(line, layout.separator, fields);
    if (count != layout.columnCount) {
        error = "expected " + std::to_string(layout.columnCount) + " fields, found "
            + (count > maxFields ? "more than " + std::to_string(maxFields) : std::to_string(count))
            + ": " + excerpt(line);
        return false;
    }
    const bool timeRead = layout.dateColumn >= 0
        ? parseDateAndTime(fields[layout.dateColumn], fields[layout.timeColumn], row.time)
        : parseTime(fields[layout.timeColumn], row.time);
    if (!timeRead) {
        std::string time;
        if (layout.dateColumn >= 0)
            time = std::string(fields[layout.dateColumn]) + std::string(1, layout.separator);
        time += fields[layout.timeColumn];
        error = "expected a time such as 2024.01.02 10:00:00 or 2024-01-02T10:00:00.000, found "
            + excerpt(time);
        error += layout.dateColumn >= 0 ? timeHint(std::string(fields[layout.dateColumn]) + " "
                     + std::string(fields[layout.timeColumn]))
                                        : timeHint(time);
        return false;
    }
    // Pointers to members let one loop below read both a tick's two prices and a bar's four.
    struct Price {
        int column;
        double Row::*value;
        const char* name;
    };
    const Price tickPrices[]
        = { { layout.bidColumn, &Row::bid, "bid" }, { layout.askColumn, &Row::ask, "ask" } };
    const Price barPrices[] = { { layout.openColumn, &Row::open, "open" },
        { layout.highColumn, &Row::high, "high" }, { layout.lowColumn, &Row::low, "low" },
        { layout.closeColumn, &Row::close, "close" } };
    const bool isTick = layout.kind == RowKind::tick;
    const Price* prices = isTick ? tickPrices : barPrices;
    const int priceCount = isTick ? 2 : 4;
    for (int i = 0; i < priceCount; ++i) {
        const std::string_view field = fields[prices[i].column];
        if (!parseNumber(field, row.*prices[i].value)) {
            error = std::string("expected a number as the ") + prices[i].name + ", found "
                + excerpt(field) + numberHint(field);
            return false;
        }
    }
    // Either kind leaves with both sets of prices filled: a tick becomes a flat bar at its bid,
    // and a bar gets its open as bid and ask, so without a spread.
    if (isTick) {
        row.open = row.high = row.low = row.close = row.bid;
    } else {
        row.bid = row.ask = row.open;
        // Equal prices pass, so a bar with one price throughout is valid. Open 1.10 with high 1.09
        // fails.
        if (row.high < std::max({ row.open, row.low, row.close })
            || row.low > std::min({ row.open, row.high, row.close })) {
            error = "the bar's high is below or its low above another of its prices" + found(line);
            if (layout.source == LayoutSource::data)
                error += "; if these are no bars, name the columns with --format, e.g. --format "
                         "date,time,bid,ask,-,-,-";
            return false;
        }
    }
    return true;
}
