/*
 * Works out how a CSV file of prices is laid out: its separator, which column holds what, ticks or
 * bars, and who wrote it. detectLayout judges from the first lines, taking names from a header or
 * shapes from the data, while namedLayout takes the columns from the user and the separator and
 * header from the lines. Both fill one Layout, where a column of -1 is absent. Rows read later go
 * through timeOfFields for their time and settleTickOrder for a bid and ask whose order was
 * guessed, so the Layout can still change after detection.
 */
#include "layout.h"

#include "fields.h"
#include "times.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>

namespace {

// The UTF-8 byte order mark, three bytes long, which is the length nonEmpty compares and strips.
constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
const char* const timeExample = "a time such as 2024.01.02 10:00:00 or 2024-01-02T10:00:00.000";

// The fields come back as views, so the text they were cut from must outlive the result.
std::vector<std::string_view> fieldsOf(std::string_view line, char separator)
{
    std::string_view fields[maxFields + 1];
    const int count = splitFields(line, separator, fields);
    return { fields, fields + count };
}

// A line that holds something, with its number among the lines given.
struct NumberedLine {
    // Counted from 1 with the empty lines included, so a message points at the right line even
    // after nonEmpty has dropped some.
    long number;
    // A view into the caller's string, which has to stay alive and unchanged while this is in use.
    std::string_view text;
};

// The mark is removed before the emptiness test, so a first line that holds nothing else counts as
// empty. The text kept is not trimmed; a leading tab still delimits an empty first column.
std::vector<NumberedLine> nonEmpty(const std::vector<std::string>& lines)
{
    std::vector<NumberedLine> result;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string_view text = lines[i];
        if (i == 0 && text.substr(0, 3) == byteOrderMark)
            text.remove_prefix(3);
        if (!trimmed(text).empty())
            result.push_back({ static_cast<long>(i + 1), text });
    }
    return result;
}

// UTF-16, as MQL4's FileOpen with FILE_UNICODE writes it, has a zero byte in
// every ASCII character: no field of it would read.
bool isEightBitText(const NumberedLine& first, LayoutError& error)
{
    // Just the first line that holds something is looked at. The two-byte tests catch the UTF-16
    // marks of either byte order, the search for a zero byte a file without a mark.
    const std::string_view text = first.text;
    if (text.find('\0') == std::string_view::npos && text.substr(0, 2) != "\xFF\xFE"
        && text.substr(0, 2) != "\xFE\xFF")
        return true;
    error = { first.number,
        "expected text in UTF-8 or ASCII, found UTF-16 or binary data " + excerpt(text)
            + " (a UTF-16 file converts with iconv -f UTF-16 -t UTF-8)" };
    return false;
}

bool detectSeparator(const NumberedLine& first, char& separator, LayoutError& error)
{
    // The first candidate that occurs at all wins, without comparing counts: a line with one comma
    // and three semicolons is split at the comma.
    for (char candidate : { ',', ';', '\t' }) {
        if (first.text.find(candidate) != std::string_view::npos) {
            separator = candidate;
            return true;
        }
    }
    error = { first.number,
        "expected columns separated by ',', ';' or a tab, found " + excerpt(first.text) };
    return false;
}

// One field that reads as a time is enough. With a date format the usual forms are still tried
// after it, so a first line in another form of time is taken for data and not for a header.
bool hasTime(std::string_view line, char separator, const std::string& dateFormat = "")
{
    Millis ignored;
    for (std::string_view field : fieldsOf(line, separator))
        if (dateFormat.empty()
                ? parseTime(field, ignored)
                : parseTimeAs(field, dateFormat, ignored) || parseTime(field, ignored))
            return true;
    return false;
}

// Used with hasTime to tell a header: a line with either a time or a number in some field is data.
bool hasNumber(std::string_view line, char separator)
{
    double ignored;
    for (std::string_view field : fieldsOf(line, separator))
        if (parseNumber(field, ignored))
            return true;
    return false;
}

// A hint for a line that holds no time this tool reads.
std::string lineTimeHint(std::string_view line, char separator)
{
    // The first field that yields a hint decides; the others are not looked at.
    for (std::string_view field : fieldsOf(line, separator))
        if (std::string hint = timeHint(field); !hint.empty())
            return hint;
    return "";
}

// Brings the spellings of a column name to one form for the tables below: "Gmt time" and
// "GMT_TIME" both become "gmttime", "<BID>" becomes "bid". The cast to unsigned char is needed
// because tolower is undefined for negative values, which bytes above 127 may have as char.
std::string normalizedName(std::string_view name)
{
    std::string result;
    for (char c : name)
        if (c != '<' && c != '>' && c != ' ' && c != '_' && c != '"')
            result += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return result;
}

// Names of columns that hold something this tool doesn't use, accepted by
// --format as a column to ignore.
bool ignorableName(const std::string& name)
{
    // Compared with names already normalized, hence lower case without spaces or underscores. The
    // empty name lets a column be left blank, as in "time,,bid,ask".
    static const char* const names[] = { "-", "", "volume", "vol", "tickvol", "tickvolume",
        "realvolume", "askvolume", "bidvolume", "last", "flags", "symbol", "pair", "ignore" };
    return std::any_of(
        std::begin(names), std::end(names), [&name](const char* known) { return name == known; });
}

// False for empty text, which all_of alone would accept. A character below '0' gives a negative
// difference that wraps to a huge unsigned value, so one comparison checks both ends of the range.
bool isDigits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return static_cast<unsigned>(c - '0') <= 9;
    });
}

// HistData's times: "20120201 000003660" for ticks, "20120201 000000" for
// M1 bars; the length of the time of day given.
bool histDataTime(std::string_view text, size_t timeDigits)
{
    // Eight digits of date and the space make the 9: a tick's time has 9 + 9 = 18 characters, a
    // bar's 9 + 6 = 15. The size is tested first, which keeps text[8] and the substr calls within
    // the text.
    return text.size() == 9 + timeDigits && isDigits(text.substr(0, 8)) && text[8] == ' '
        && isDigits(text.substr(9));
}

// TrueFX's pair column: "EUR/USD".
bool currencyPair(std::string_view text)
{
    auto letters = [](std::string_view part) {
        return part.size() == 3 && std::all_of(part.begin(), part.end(), [](char c) {
            return std::isupper(static_cast<unsigned char>(c));
        });
    };
    // The length test comes first so that text[3] exists and both parts have three characters.
    return text.size() == 7 && text[3] == '/' && letters(text.substr(0, 3))
        && letters(text.substr(4));
}

// The decimals of prices written with as many as the most the first rows
// have: 5 for 1.10002.
int digitsOfPrices(const std::vector<NumberedLine>& lines, const Layout& layout)
{
    // The longest fraction counts, since a writer may drop trailing zeros: beside 1.10002 (7
    // characters, point at 1, so 7 - 1 - 1 = 5) a price of 1.1 changes nothing.
    size_t decimals = 0;
    for (size_t i = layout.hasHeader ? 1 : 0; i < lines.size(); ++i) {
        const std::vector<std::string_view> fields = fieldsOf(lines[i].text, layout.separator);
        for (int column : { layout.openColumn, layout.highColumn, layout.lowColumn,
                 layout.closeColumn, layout.bidColumn, layout.askColumn }) {
            // Absent columns are -1, and a row may be shorter than the layout; both are passed
            // over.
            if (column < 0 || column >= static_cast<int>(fields.size()))
                continue;
            const size_t point = fields[column].find('.');
            if (point != std::string_view::npos)
                decimals = std::max(decimals, fields[column].size() - point - 1);
        }
    }
    // Capped at 15, about as many significant decimal digits as a double can hold.
    return static_cast<int>(std::min<size_t>(decimals, 15));
}

// Sets the column of `name` in `layout`; false for a name that is no column
// this tool uses (it is then ignored).
bool assignColumn(const std::string& name, int column, Layout& layout)
{
    // "date" is not among these: it has a column of its own in the table below, and
    // completeNamedLayout turns it into the time when no time column is named.
    static const char* const timeNames[]
        = { "time", "timestamp", "datetime", "gmttime", "localtime", "utc", "tickdatetime" };
    for (const char* timeName : timeNames)
        if (name == timeName) {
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
        { "close", &Layout::closeColumn }, { "spread", &Layout::spreadColumn } };
    for (const Named& entry : named)
        if (name == entry.name) {
            // A name given twice overwrites the earlier column, so the last one holds.
            layout.*entry.column = column;
            return true;
        }
    return false;
}

// Decides ticks or bars from the named columns; a date column without a time
// column holds the whole time.
bool completeNamedLayout(Layout& layout, const std::string& source, std::string& error)
{
    // Moving the date into the time column leaves dateColumn at -1, which is how timeOfFields
    // knows to read one field instead of joining two.
    if (layout.timeColumn < 0) {
        layout.timeColumn = layout.dateColumn;
        layout.dateColumn = -1;
    }
    if (layout.timeColumn < 0) {
        error = source + " names no time column";
        return false;
    }
    // Bars are tested first, so a file that names all four bar prices as well as bid and ask is
    // read as bars.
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

const char* const formatAdvice
    = "; name the columns with --format, e.g. --format time,bid,ask (names: time, date, bid, ask, "
      "open, high, low, close)";

bool layoutFromHeader(const std::vector<NumberedLine>& lines, Layout& layout, LayoutError& error)
{
    const std::vector<std::string_view> names = fieldsOf(lines[0].text, layout.separator);
    layout.columnCount = static_cast<int>(names.size());
    // The result is ignored on purpose of the format: a header may name columns unknown here, and
    // they are skipped, whereas namedLayout rejects an unknown name.
    for (int column = 0; column < layout.columnCount; ++column)
        assignColumn(normalizedName(names[column]), column, layout);
    if (completeNamedLayout(layout, "the header " + excerpt(lines[0].text), error.reason)) {
        // MT5 writes its names in angle brackets, "<DATE>\t<TIME>\t<BID>".
        if (lines[0].text.find('<') != std::string_view::npos) {
            layout.origin = Origin::mt5;
            // Set for ticks alone; an empty bid or ask then stands for the last one.
            layout.emptyCellsHold = layout.kind == RowKind::tick;
        }
        // The spread column supplies the ask of a bar, and the decimals are worked out from the
        // rows for files that have one. This has to follow completeNamedLayout, which decides the
        // kind.
        if (layout.kind == RowKind::bar && layout.spreadColumn >= 0)
            layout.digits = digitsOfPrices(lines, layout);
        return true;
    }
    // Without a time in the next line either, this is no market data at all.
    if (lines.size() > 1 && !hasTime(lines[1].text, layout.separator, layout.dateFormat)) {
        // Replaces the reason completeNamedLayout left, since advice on naming columns would not
        // help a file without times.
        error = { lines[1].number,
            std::string("expected ") + timeExample + " in one of the columns, found "
                + excerpt(lines[1].text) + lineTimeHint(lines[1].text, layout.separator) };
        return false;
    }
    // The reason from completeNamedLayout is kept here and the advice on --format added to it.
    error.line = lines[0].number;
    error.reason += formatAdvice;
    return false;
}

// The fields of the numbers after the time, those of them that are numbers.
struct Prices {
    std::vector<std::optional<double>> values;
    bool integerLast = false; // the last field is digits alone
};

// The shape of the terminal's bar export: date, time of day on a whole
// minute, open, high, low and close that hold as such, and a volume in whole
// ticks. Any row that has another shape makes the file ticks.
// HistData's M1 bars have the same shape with the time in one field.
bool barShaped(const std::vector<NumberedLine>& lines, const Layout& layout, int firstNumber)
{
    // A time in a single field is accepted for HistData or a given date format, so recognizeOrigin
    // must have run before. Five fields have to follow the time: date, time, open, high, low,
    // close and volume give 7 - 2 = 5.
    const bool timeAlone = layout.origin == Origin::histdata || !layout.dateFormat.empty();
    if ((layout.dateColumn < 0 && !timeAlone) || layout.columnCount - firstNumber != 5)
        return false;
    int rows = 0;
    for (const NumberedLine& line : lines) {
        const std::vector<std::string_view> fields = fieldsOf(line.text, layout.separator);
        if (static_cast<int>(fields.size()) != layout.columnCount)
            return false;
        Millis time;
        double open, high, low, close;
        const std::string_view volume = fields[firstNumber + 4];
        // A whole minute is a multiple of 60000 milliseconds. The high must be at least, and the
        // low at most, each of the other prices; equal ones pass, as in a bar whose four prices
        // are the same.
        if (!timeOfFields(fields.data(), layout, time) || time % 60000 != 0
            || !parseNumber(fields[firstNumber], open)
            || !parseNumber(fields[firstNumber + 1], high)
            || !parseNumber(fields[firstNumber + 2], low)
            || !parseNumber(fields[firstNumber + 3], close) || volume.empty()
            || !std::all_of(volume.begin(), volume.end(),
                [](char c) { return static_cast<unsigned>(c - '0') <= 9; })
            || high < std::max({ open, low, close }) || low > std::min({ open, high, close }))
            return false;
        ++rows;
    }
    // Without a single row nothing has shown the shape, so the answer is no.
    return rows > 0;
}

// With --date-format: where the prices begin when the time is at `column`
// (in it alone, or with the time of day in the next), else -1.
int formattedTimeAt(const std::vector<std::string_view>& first, int column, Layout& layout)
{
    std::string_view fields[maxFields + 1];
    std::copy(first.begin(), first.end(), fields);
    layout.timeColumn = column;
    layout.dateColumn = -1;
    Millis ignored;
    if (column + 1 < layout.columnCount) {
        // Tried on a copy, so a failed attempt leaves no date column behind in `layout`. The pair
        // goes before the single field: a format that fits the date alone would otherwise match at
        // once, and the time of day would be taken for the first price.
        Layout paired = layout;
        paired.dateColumn = column;
        paired.timeColumn = column + 1;
        if (timeOfFields(fields, paired, ignored)) {
            layout = paired;
            return column + 2;
        }
    }
    if (timeOfFields(fields, layout, ignored))
        return column + 1;
    // Undone so that a failed column doesn't remain as the layout's time column.
    layout.timeColumn = -1;
    return -1;
}

// HistData's and TrueFX's files have no header: their times and TrueFX's
// pair column tell them.
void recognizeOrigin(const std::vector<std::string_view>& first, Layout& layout)
{
    // Needs the time column already found by findTimeColumns. Both origins keep date and time in
    // one field, so a separate date column rules them out.
    if (layout.dateColumn >= 0)
        return;
    const std::string_view time = first[static_cast<size_t>(layout.timeColumn)];
    // The nine-digit time is accepted with any separator, the six-digit one just with ';'.
    if (layout.timeColumn == 0
        && (histDataTime(time, 9) || (layout.separator == ';' && histDataTime(time, 6))))
        layout.origin = Origin::histdata;
    if (layout.timeColumn == 1 && currencyPair(first[0])) {
        layout.origin = Origin::truefx;
        // The slash is left out: "EUR/USD" becomes "EURUSD".
        layout.symbol = std::string(first[0].substr(0, 3)) + std::string(first[0].substr(4));
    }
}

// The first column with a time (columns before it, a symbol for instance,
// are ignored), set in `layout`: where the prices that follow it begin, or
// -1 when no column has one.
int findTimeColumns(const std::vector<std::string_view>& first, Layout& layout)
{
    Millis ignored;
    for (int column = 0; column < layout.columnCount; ++column) {
        // With a date format the usual forms are not tried for the columns; a file that doesn't
        // fit the format ends with -1 and its own message in layoutFromData.
        if (!layout.dateFormat.empty()) {
            if (const int prices = formattedTimeAt(first, column, layout); prices >= 0)
                return prices;
        } else if (column + 1 < layout.columnCount && isDate(first[column])
            && isTimeOfDay(first[column + 1])) {
            // Date and time of day side by side are tried before a single time, so that the time
            // of day is not left over as the first price where parseTime would accept the date by
            // itself.
            layout.dateColumn = column;
            layout.timeColumn = column + 1;
            return column + 2;
        } else if (parseTime(first[column], ignored)) {
            layout.timeColumn = column;
            return column + 1;
        }
    }
    return -1;
}

// The order matters: the time columns tell where the numbers begin, the origin is read from them,
// barShaped depends on both, and what is not a bar is taken for ticks.
bool layoutFromData(const std::vector<NumberedLine>& lines, Layout& layout, LayoutError& error)
{
    const std::vector<std::string_view> first = fieldsOf(lines[0].text, layout.separator);
    layout.columnCount = static_cast<int>(first.size());
    const int firstNumber = findTimeColumns(first, layout);
    if (firstNumber < 0 && !layout.dateFormat.empty()) {
        error = { lines[0].number,
            "expected a time as --date-format \"" + layout.dateFormat
                + "\" writes it in one of the columns, found " + excerpt(lines[0].text) };
        return false;
    }
    if (firstNumber < 0) {
        error = { lines[0].number,
            std::string("expected ") + timeExample + " in one of the columns, found "
                + excerpt(lines[0].text) + lineTimeHint(lines[0].text, layout.separator) };
        return false;
    }
    recognizeOrigin(first, layout);
    // Two columns must remain; more are allowed, and for ticks those after the second are ignored.
    if (layout.columnCount - firstNumber < 2) {
        error = { lines[0].number,
            "expected a bid and an ask after the time, found " + excerpt(lines[0].text) };
        return false;
    }
    if (barShaped(lines, layout, firstNumber)) {
        layout.kind = RowKind::bar;
        layout.openColumn = firstNumber;
        layout.highColumn = firstNumber + 1;
        layout.lowColumn = firstNumber + 2;
        layout.closeColumn = firstNumber + 3;
        return true;
    }
    // Ticks: the two prices after the time, their order settled by the rows.
    layout.kind = RowKind::tick;
    // Bid first is an assumption until a row with two different prices confirms or reverses it.
    layout.bidColumn = firstNumber;
    layout.askColumn = firstNumber + 1;
    layout.orderSettled = false;
    for (const NumberedLine& line : lines) {
        const std::vector<std::string_view> fields = fieldsOf(line.text, layout.separator);
        double bid, ask;
        std::string ignoredError;
        // Rows of another width or with unreadable prices settle nothing here. If all the prices
        // are equal, orderSettled stays false and the rows read later decide.
        if (static_cast<int>(fields.size()) == layout.columnCount
            && parseNumber(fields[layout.bidColumn], bid)
            && parseNumber(fields[layout.askColumn], ask))
            settleTickOrder(layout, bid, ask, ignoredError);
        if (layout.orderSettled)
            break;
    }
    return true;
}

} // namespace

bool detectLayout(const std::vector<std::string>& lines, Layout& layout, LayoutError& error,
    const std::string& dateFormat)
{
    const std::vector<NumberedLine> useful = nonEmpty(lines);
    if (useful.empty()) {
        error = { 0, lines.empty() ? "no data: it is empty" : "no data: its lines are empty" };
        return false;
    }
    layout = Layout();
    layout.dateFormat = dateFormat;
    // The encoding is checked first, so that UTF-16 text gets its own message instead of one about
    // separators or times.
    if (!isEightBitText(useful[0], error) || !detectSeparator(useful[0], layout.separator, error))
        return false;
    // A first line with a number but no time counts as data, and layoutFromData then reports the
    // missing time.
    layout.hasHeader = !hasTime(useful[0].text, layout.separator, layout.dateFormat)
        && !hasNumber(useful[0].text, layout.separator);
    // Must be set before layoutFromData runs, because settleTickOrder does nothing unless the
    // source is the data.
    layout.source = layout.hasHeader ? LayoutSource::header : LayoutSource::data;
    if (layout.hasHeader ? layoutFromHeader(useful, layout, error)
                         : layoutFromData(useful, layout, error))
        return true;
    error.reason += " (tried: the terminal's CSV, HistData, TrueFX, MT5)";
    return false;
}

bool namedLayout(const std::string& columns, const std::vector<std::string>& lines, Layout& layout,
    LayoutError& error, const std::string& dateFormat)
{
    layout = Layout();
    layout.dateFormat = dateFormat;
    layout.source = LayoutSource::named;
    const std::vector<std::string_view> names = fieldsOf(columns, ',');
    const char* const known = "time, date, bid, ask, open, high, low, close, spread, and - or "
                              "volume for a column to ignore";
    // Catches a list split by something other than commas: "time;bid;ask" would pass as one odd
    // name and get a less helpful message.
    if (names.size() == 1 && columns.find_first_of(" ;\t") != std::string::npos) {
        error.reason = "--format takes the columns separated by commas, such as --format "
                       "time,bid,ask, not "
            + excerpt(columns);
        return false;
    }
    layout.columnCount = static_cast<int>(names.size());
    for (int column = 0; column < layout.columnCount; ++column) {
        const std::string name = normalizedName(names[column]);
        // Assigning is tried first; a name that sets no column must be one known to be ignorable,
        // so a typo such as "bidd" is an error and not a silently dropped column.
        if (!assignColumn(name, column, layout) && !ignorableName(name)) {
            error.reason = "--format names a column this tool doesn't know, "
                + excerpt(names[column]) + " (names: " + known + ")";
            return false;
        }
    }
    if (!completeNamedLayout(layout, "--format", error.reason))
        return false;
    const std::vector<NumberedLine> useful = nonEmpty(lines);
    // An input without rows is no error here, since the user has already named its columns.
    if (useful.empty())
        return true;
    if (!detectSeparator(useful[0], layout.separator, error))
        return false;
    // A first line whose time column holds no time is a header.
    const std::vector<std::string_view> first = fieldsOf(useful[0].text, layout.separator);
    // dateColumn may be -1, in which case the maximum is the time column.
    const int lastNeeded = std::max(layout.timeColumn, layout.dateColumn);
    Millis ignored;
    // timeOfFields indexes the fields without checking, so the width is tested first and the ||
    // keeps it from reading past a short line.
    layout.hasHeader = static_cast<int>(first.size()) <= lastNeeded
        || !timeOfFields(first.data(), layout, ignored);
    // Comes after the separator and the header are known, as digitsOfPrices splits by the one and
    // skips the other.
    if (layout.spreadColumn >= 0)
        layout.digits = digitsOfPrices(useful, layout);
    return true;
}

// Called with the prices as the layout's columns gave them. The first pair that differs fixes the
// order: 1.10005 as bid and 1.10002 as ask swap both the columns, for later rows, and the two
// values, for the caller's current one. After that a bid above its ask returns false and changes
// nothing but `error`.
bool settleTickOrder(Layout& layout, double& bid, double& ask, std::string& error)
{
    // Columns named by a header or the user are not second-guessed, and equal prices tell nothing
    // of the order.
    if (layout.source != LayoutSource::data || bid == ask)
        return true;
    if (!layout.orderSettled) {
        layout.orderSettled = true;
        if (bid > ask) {
            std::swap(layout.bidColumn, layout.askColumn);
            std::swap(bid, ask);
        }
        return true;
    }
    if (bid < ask)
        return true;
    const bool bidFirst = layout.bidColumn < layout.askColumn;
    // A copy with the sides exchanged, so that the message can offer both readings as --format
    // lists ready to use.
    Layout other = layout;
    std::swap(other.bidColumn, other.askColumn);
    error = std::string("the ask is below the bid, though the rows before had the ")
        + (bidFirst ? "bid" : "ask") + " first; name the columns with --format "
        + layoutColumns(layout) + " or --format " + layoutColumns(other);
    return false;
}

// Writes the layout as a list that --format accepts: a column not used becomes "-", so a pair
// column followed by time, bid and ask gives "-,time,bid,ask".
std::string layoutColumns(const Layout& layout)
{
    std::vector<std::string> names(static_cast<size_t>(layout.columnCount), "-");
    auto name = [&names](int column, const char* text) {
        // Absent columns, at -1, fall out here, which lets the calls below name each column
        // without testing it.
        if (column >= 0 && column < static_cast<int>(names.size()))
            names[static_cast<size_t>(column)] = text;
    };
    name(layout.dateColumn, "date");
    name(layout.timeColumn, "time");
    if (layout.kind == RowKind::tick) {
        name(layout.bidColumn, "bid");
        name(layout.askColumn, "ask");
    } else {
        name(layout.openColumn, "open");
        name(layout.highColumn, "high");
        name(layout.lowColumn, "low");
        name(layout.closeColumn, "close");
        name(layout.spreadColumn, "spread");
    }
    std::string result;
    for (const std::string& column : names)
        result += (result.empty() ? "" : ",") + column;
    return result;
}

const char* originName(Origin origin)
{
    // Indexed by the enum's value, so the names must stay in the order in which Origin declares
    // its members.
    static const char* const names[] = { "", "HistData", "TrueFX", "MT5" };
    return names[static_cast<int>(origin)];
}

// Puts origin, columns and notes together, as in "TrueFX ticks of EURUSD, -,time,bid,ask (no
// header)".
std::string describeLayout(const Layout& layout)
{
    // In the order of LayoutSource, whose value is the index.
    static const char* const sources[] = { "header", "no header", "--format" };
    std::string notes = sources[static_cast<int>(layout.source)];
    if (layout.source == LayoutSource::named && layout.hasHeader)
        notes += ", header skipped";
    if (layout.separator != ',')
        notes += layout.separator == '\t' ? ", tab-separated" : ", ';'-separated";
    if (!layout.orderSettled)
        notes += ", every bid equal to its ask so far: the first that differ tell which is which";
    std::string origin;
    if (layout.origin != Origin::plain)
        origin = std::string(originName(layout.origin))
            + (layout.kind == RowKind::tick ? " ticks" : " bars")
            + (layout.symbol.empty() ? "" : " of " + layout.symbol) + ", ";
    if (layout.emptyCellsHold)
        notes += ", an empty bid or ask keeps the last";
    if (layout.spreadColumn >= 0)
        notes += ", the ask from the spread";
    return origin + layoutColumns(layout) + " (" + notes + ")";
}

// The caller must make sure that `fields` reaches both the date and the time column; nothing is
// checked here.
bool timeOfFields(const std::string_view* fields, const Layout& layout, Millis& time)
{
    const std::string_view timeField = fields[layout.timeColumn];
    if (layout.dateFormat.empty())
        return layout.dateColumn >= 0 ? parseDateAndTime(fields[layout.dateColumn], timeField, time)
                                      : parseTime(timeField, time);
    if (layout.dateColumn < 0)
        return parseTimeAs(timeField, layout.dateFormat, time);
    const std::string_view date = fields[layout.dateColumn];
    Millis sinceMidnight;
    // A format that covers date and time is tried on the two fields joined by a space, so it must
    // have a space there too.
    if (parseTimeAs(std::string(date) + " " + std::string(timeField), layout.dateFormat, time))
        return true;
    // Otherwise the format describes the date alone. The time of day is read in its usual forms on
    // 1970.01.01, which makes it the milliseconds since midnight, 36000000 for 10:00:00, to be
    // added to the date.
    if (!parseTimeAs(date, layout.dateFormat, time)
        || !parseDateAndTime("1970.01.01", timeField, sinceMidnight))
        return false;
    time += sinceMidnight;
    return true;
}
