/*
 * Works out which column of a market data file holds what, and whether its rows are ticks or bars.
 * Without a list from the user, detectLayout lets looksLikeHeader choose between the names in a
 * header and the shape of the data. With a list, namedLayout takes the columns from it and uses
 * the file's first line for the separator and to tell whether there is a header. Names from either
 * source go through assignColumn and completeNamedLayout.
 */
#include "layout.h"

#include "fields.h"
#include "times.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace {

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

// One slot more than maxFields, because splitFields answers maxFields + 1 for a line with too many
// fields; the extra slot then stays an empty view. The views point into the text of `line`, which
// must outlive them.
std::vector<std::string_view> fieldsOf(std::string_view line, char separator)
{
    std::string_view fields[maxFields + 1];
    const int count = splitFields(line, separator, fields);
    return { fields, fields + count };
}

std::vector<std::string_view> nonEmpty(const std::vector<std::string>& lines)
{
    std::vector<std::string_view> result;
    for (const std::string& line : lines)
        if (!trimmed(line).empty())
            result.push_back(line);
    // Equal data pointers mean that the first line kept is also the file's first, the one place
    // for a byte order mark. Left on, the mark would become part of the first field and spoil its
    // name or time.
    if (!lines.empty() && !result.empty() && result[0].data() == lines[0].data()
        && result[0].substr(0, 3) == byteOrderMark)
        result[0].remove_prefix(3);
    return result;
}

bool detectSeparator(std::string_view firstLine, char& separator, std::string& error)
{
    for (char candidate : { ',', ';', '\t' }) {
        if (firstLine.find(candidate) != std::string_view::npos) {
            separator = candidate;
            return true;
        }
    }
    error = "no column separator (',', ';' or tab) in the first line";
    return false;
}

// A line without a time or a date in any field is a header.
bool looksLikeHeader(std::string_view line, char separator)
{
    Millis ignored;
    for (std::string_view field : fieldsOf(line, separator))
        if (parseTime(field, ignored))
            return false;
    return true;
}

// Both "<Bid_Price>" and "bid price" give "bidprice", the form that assignColumn compares with.
std::string normalizedName(std::string_view name)
{
    std::string result;
    for (char c : name)
        if (c != '<' && c != '>' && c != ' ' && c != '_' && c != '"')
            result += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return result;
}

// Sets the column of `name` in `layout`; false for a name that is no column
// this tool uses (it is then ignored).
bool assignColumn(const std::string& name, int column, Layout& layout)
{
    static const char* const timeNames[]
        = { "time", "timestamp", "datetime", "gmttime", "localtime", "utc", "tickdatetime" };
    for (const char* timeName : timeNames)
        if (name == timeName) {
            // A later column with the same meaning overwrites an earlier one: of "time" and
            // "timestamp", the one further right counts.
            layout.timeColumn = column;
            return true;
        }
    struct Named {
        const char* name;
        int Layout::*column;
    };
    static const Named named[] = { { "date", &Layout::dateColumn }, { "bid", &Layout::bidColumn },
        { "bidprice", &Layout::bidColumn }, { "ask", &Layout::askColumn },
        { "askprice", &Layout::askColumn }, { "open", &Layout::openColumn },
        { "high", &Layout::highColumn }, { "low", &Layout::lowColumn },
        { "close", &Layout::closeColumn } };
    for (const Named& entry : named)
        if (name == entry.name) {
            layout.*entry.column = column;
            return true;
        }
    return false;
}

// Decides ticks or bars from the named columns; a date column without a time
// column holds the whole time.
bool completeNamedLayout(Layout& layout, const std::string& source, std::string& error)
{
    if (layout.timeColumn < 0) {
        layout.timeColumn = layout.dateColumn;
        layout.dateColumn = -1;
    }
    if (layout.timeColumn < 0) {
        error = source + " names no time column";
        return false;
    }
    // Bars are tried first, so a file that names both sets of prices is read as bars.
    if (layout.openColumn >= 0 && layout.highColumn >= 0 && layout.lowColumn >= 0
        && layout.closeColumn >= 0) {
        layout.kind = RowKind::bar;
        return true;
    }
    if (layout.bidColumn >= 0 && layout.askColumn >= 0) {
        layout.kind = RowKind::tick;
        return true;
    }
    error = source + " names neither bid and ask nor open, high, low and close";
    return false;
}

bool layoutFromHeader(std::string_view header, Layout& layout, std::string& error)
{
    const std::vector<std::string_view> names = fieldsOf(header, layout.separator);
    // Columns that assignColumn ignores count too: this is the width of the whole header.
    layout.columnCount = static_cast<int>(names.size());
    for (int column = 0; column < layout.columnCount; ++column)
        assignColumn(normalizedName(names[column]), column, layout);
    return completeNamedLayout(layout, "the header", error);
}

bool layoutFromData(const std::vector<std::string_view>& lines, Layout& layout, std::string& error)
{
    const std::vector<std::string_view> first = fieldsOf(lines[0], layout.separator);
    layout.columnCount = static_cast<int>(first.size());
    // The first column with a time (columns before it, a symbol for
    // instance, are ignored); the prices follow it.
    int firstNumber = -1;
    Millis ignored;
    for (int column = 0; column < layout.columnCount && firstNumber < 0; ++column) {
        // The pair is tried before a single field, so that a time of day after a date isn't taken
        // for the first price. For a symbol, a date, a time of day, a bid and an ask, dateColumn
        // is 1, timeColumn 2 and firstNumber 3, which leaves 2 numbers.
        if (column + 1 < layout.columnCount && isDate(first[column])
            && isTimeOfDay(first[column + 1])) {
            layout.dateColumn = column;
            layout.timeColumn = column + 1;
            firstNumber = column + 2;
        } else if (parseTime(first[column], ignored)) {
            layout.timeColumn = column;
            firstNumber = column + 1;
        }
    }
    if (firstNumber < 0) {
        error = "no column holds a time";
        return false;
    }
    const int numbers = layout.columnCount - firstNumber;
    if (numbers < 2) {
        error = "expected at least two prices after the time";
        return false;
    }
    // The rows' numbers, to tell bid from ask and ticks from bars.
    std::vector<std::vector<double>> values;
    for (std::string_view line : lines) {
        const std::vector<std::string_view> fields = fieldsOf(line, layout.separator);
        if (static_cast<int>(fields.size()) != layout.columnCount)
            continue; // reported with its line number when it is read
        std::vector<double> row(numbers);
        bool allNumbers = true;
        for (int i = 0; i < numbers; ++i)
            allNumbers = allNumbers && parseNumber(fields[firstNumber + i], row[i]);
        // One field after the time that is no number leaves out the whole row, so the tests below
        // see complete rows, or none when `values` stays empty.
        if (allNumbers)
            values.push_back(row);
    }
    // Four numbers may be a bar or a tick with two more figures. In a bar the second is the
    // highest and the third the lowest: 1.1, 1.3, 1.0, 1.2 passes, while 1.1, 1.2, 5, 3 fails as
    // 1.2 is below 5. One row that fails is enough to make barShaped false.
    const bool barShaped = numbers >= 4 && !values.empty()
        && std::all_of(values.begin(), values.end(), [](const std::vector<double>& v) {
               return v[1] >= std::max({ v[0], v[2], v[3] })
                   && v[2] <= std::min({ v[0], v[1], v[3] });
           });
    // Five or more numbers mean bars whatever their values; four without a complete row to judge
    // by mean ticks.
    if (numbers >= 5 || barShaped) {
        layout.kind = RowKind::bar;
        layout.openColumn = firstNumber;
        layout.highColumn = firstNumber + 1;
        layout.lowColumn = firstNumber + 2;
        layout.closeColumn = firstNumber + 3;
        return true;
    }
    // Ask is never below bid, so a first price above the second is the ask.
    const bool askFirst = !values.empty()
        && std::all_of(
            values.begin(), values.end(), [](const std::vector<double>& v) { return v[0] >= v[1]; })
        && std::any_of(
            values.begin(), values.end(), [](const std::vector<double>& v) { return v[0] > v[1]; });
    // Rows of 1.2, 1.1 and 1.1, 1.1 make askFirst true, so with firstNumber 1 the ask is column 1
    // and the bid column 2. When the two prices are equal in every row, or the rows disagree, the
    // bid stays first.
    layout.kind = RowKind::tick;
    layout.bidColumn = firstNumber + (askFirst ? 1 : 0);
    layout.askColumn = firstNumber + (askFirst ? 0 : 1);
    return true;
}

} // namespace

bool detectLayout(const std::vector<std::string>& lines, Layout& layout, std::string& error)
{
    const std::vector<std::string_view> useful = nonEmpty(lines);
    if (useful.empty()) {
        error = "no data";
        return false;
    }
    layout = Layout();
    if (!detectSeparator(useful[0], layout.separator, error))
        return false;
    layout.hasHeader = looksLikeHeader(useful[0], layout.separator);
    if (layout.hasHeader)
        return layoutFromHeader(useful[0], layout, error);
    return layoutFromData(useful, layout, error);
}

bool namedLayout(const std::string& columns, const std::vector<std::string>& lines, Layout& layout,
    std::string& error)
{
    layout = Layout();
    const std::vector<std::string_view> names = fieldsOf(columns, ',');
    layout.columnCount = static_cast<int>(names.size());
    for (int column = 0; column < layout.columnCount; ++column)
        assignColumn(normalizedName(names[column]), column, layout);
    if (!completeNamedLayout(layout, "--format", error))
        return false;
    const std::vector<std::string_view> useful = nonEmpty(lines);
    // Without lines there is no separator or header to find; the layout stands with its defaults
    // for both.
    if (useful.empty())
        return true;
    if (!detectSeparator(useful[0], layout.separator, error))
        return false;
    // A first line whose time column holds no time is a header.
    const std::vector<std::string_view> first = fieldsOf(useful[0], layout.separator);
    const int lastNeeded = std::max(layout.timeColumn, layout.dateColumn);
    Millis ignored;
    // The size test must come first: it keeps a short line, which counts as a header, from being
    // indexed past its end. With the date in column 0 and the time in column 1, lastNeeded is 1
    // and a line needs at least 2 fields.
    layout.hasHeader = static_cast<int>(first.size()) <= lastNeeded
        || !(layout.dateColumn >= 0
                ? parseDateAndTime(first[layout.dateColumn], first[layout.timeColumn], ignored)
                : parseTime(first[layout.timeColumn], ignored));
    return true;
}
