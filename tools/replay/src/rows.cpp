#include "rows.h"

#include "fields.h"

#include <algorithm>

bool parseRow(std::string_view line, const Layout& layout, Row& row, std::string& error)
{
    std::string_view fields[maxFields + 1];
    const int count = splitFields(line, layout.separator, fields);
    if (count != layout.columnCount) {
        error = "expected " + std::to_string(layout.columnCount) + " fields, found "
            + std::to_string(count);
        return false;
    }
    const bool timeRead = layout.dateColumn >= 0
        ? parseDateAndTime(fields[layout.dateColumn], fields[layout.timeColumn], row.time)
        : parseTime(fields[layout.timeColumn], row.time);
    if (!timeRead) {
        error = "expected a time such as 2024.01.02 10:00:00 or 2024-01-02T10:00:00.000, found \"";
        if (layout.dateColumn >= 0)
            error += std::string(fields[layout.dateColumn]) + std::string(1, layout.separator);
        error += std::string(fields[layout.timeColumn]) + "\"";
        return false;
    }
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
        if (!parseNumber(fields[prices[i].column], row.*prices[i].value)) {
            error = std::string("expected a number as the ") + prices[i].name + ", found \""
                + std::string(fields[prices[i].column]) + "\"";
            return false;
        }
    }
    if (isTick) {
        row.open = row.high = row.low = row.close = row.bid;
    } else {
        row.bid = row.ask = row.open;
        if (row.high < std::max({ row.open, row.low, row.close })
            || row.low > std::min({ row.open, row.high, row.close })) {
            error = "the bar's high is below or its low above another of its prices";
            return false;
        }
    }
    return true;
}
