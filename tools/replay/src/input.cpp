#include "input.h"

#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {

constexpr size_t blockSize = 1 << 20;
constexpr int maxColumns = 32;
constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

bool readDigits(const char*& p, const char* end, int count, int& value)
{
    if (end - p < count)
        return false;
    value = 0;
    for (int i = 0; i < count; ++i) {
        unsigned digit = static_cast<unsigned char>(p[i]) - '0';
        if (digit > 9)
            return false;
        value = value * 10 + static_cast<int>(digit);
    }
    p += count;
    return true;
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
std::int64_t daysFromCivil(int year, int month, int day)
{
    year -= month <= 2;
    const int era = (year >= 0 ? year : year - 399) / 400;
    const int yearOfEra = year - era * 400;
    const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return static_cast<std::int64_t>(era) * 146097 + dayOfEra - 719468;
}

// "YYYY.MM.DD", "YYYY-MM-DD", "YYYY/MM/DD" or "YYYYMMDD".
bool parseDatePart(const char*& p, const char* end, Millis& time)
{
    int year, month, day;
    if (!readDigits(p, end, 4, year) || p == end)
        return false;
    const char separator = *p;
    const bool compact = static_cast<unsigned>(separator - '0') <= 9;
    if (!compact && separator != '.' && separator != '-' && separator != '/')
        return false;
    if (!compact)
        ++p;
    if (!readDigits(p, end, 2, month) || (!compact && (p == end || *p++ != separator))
        || !readDigits(p, end, 2, day))
        return false;
    if (month < 1 || month > 12 || day < 1 || day > 31)
        return false;
    time = daysFromCivil(year, month, day) * 86400000;
    return true;
}

// "HH:MM", "HH:MM:SS" with an optional fraction and "Z", or "HHMMSS" with
// optional milliseconds ("HHMMSSmmm").
bool parseTimeOfDayPart(const char*& p, const char* end, Millis& time)
{
    int hour, minute, second = 0, millisecond = 0;
    if (!readDigits(p, end, 2, hour) || p == end)
        return false;
    if (*p != ':') {
        if (!readDigits(p, end, 2, minute) || !readDigits(p, end, 2, second))
            return false;
        if (p != end && !readDigits(p, end, 3, millisecond))
            return false;
    } else {
        ++p;
        if (!readDigits(p, end, 2, minute))
            return false;
        if (p != end && *p == ':') {
            ++p;
            if (!readDigits(p, end, 2, second))
                return false;
            if (p != end && (*p == '.' || *p == ',')) {
                ++p;
                int scale = 100, digits = 0;
                while (p != end && static_cast<unsigned>(*p - '0') <= 9) {
                    millisecond += (*p - '0') * scale; // digits past the third are dropped
                    scale /= 10;
                    ++p;
                    ++digits;
                }
                if (digits == 0)
                    return false;
            }
        }
        if (p != end && *p == 'Z')
            ++p;
    }
    if (hour > 23 || minute > 59 || second > 60)
        return false;
    time = ((hour * 60 + minute) * 60 + second) * 1000LL + millisecond;
    return true;
}

// Seconds (10 digits) or milliseconds (13 digits) since 1970, as many
// exchanges and download tools write them.
bool parseEpoch(std::string_view text, Millis& time)
{
    if (text.size() != 10 && text.size() != 13)
        return false;
    Millis value = 0;
    for (char c : text) {
        if (static_cast<unsigned>(c - '0') > 9)
            return false;
        value = value * 10 + (c - '0');
    }
    time = text.size() == 10 ? value * 1000 : value;
    return true;
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

int splitFields(std::string_view line, char separator, std::string_view* fields)
{
    int count = 0;
    for (;;) {
        const size_t at = line.find(separator);
        if (count == maxColumns)
            return count + 1; // more than any layout has
        fields[count++] = trimmed(line.substr(0, at));
        if (at == std::string_view::npos)
            return count;
        line.remove_prefix(at + 1);
    }
}

std::vector<std::string_view> fieldsOf(std::string_view line, char separator)
{
    std::string_view fields[maxColumns + 1];
    const int count = splitFields(line, separator, fields);
    return { fields, fields + count };
}

bool parseNumber(std::string_view text, double& value)
{
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (begin != end && *begin == '+')
        ++begin;
    auto [stop, failure] = std::from_chars(begin, end, value);
    return failure == std::errc() && stop == end && std::isfinite(value);
}

bool isTimeOfDay(std::string_view text)
{
    Millis ignored;
    const char* p = text.data();
    return parseTimeOfDayPart(p, p + text.size(), ignored) && p == text.data() + text.size();
}

bool isDateOnly(std::string_view text)
{
    Millis ignored;
    const char* p = text.data();
    return parseDatePart(p, p + text.size(), ignored) && p == text.data() + text.size();
}

std::vector<std::string_view> nonEmpty(const std::vector<std::string>& lines)
{
    std::vector<std::string_view> result;
    for (const std::string& line : lines)
        if (!trimmed(line).empty())
            result.push_back(line);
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
        if (column + 1 < layout.columnCount && isDateOnly(first[column])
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
        if (allNumbers)
            values.push_back(row);
    }
    const bool barShaped = numbers >= 4 && !values.empty()
        && std::all_of(values.begin(), values.end(), [](const std::vector<double>& v) {
               return v[1] >= std::max({ v[0], v[2], v[3] })
                   && v[2] <= std::min({ v[0], v[1], v[3] });
           });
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
    layout.kind = RowKind::tick;
    layout.bidColumn = firstNumber + (askFirst ? 1 : 0);
    layout.askColumn = firstNumber + (askFirst ? 0 : 1);
    return true;
}

} // namespace

LineReader::~LineReader()
{
    if (descriptor >= 0)
        close(descriptor);
}

bool LineReader::open(const std::string& path, std::string& error)
{
    descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        error = strerror(errno);
        return false;
    }
    buffer.resize(blockSize);
    return true;
}

bool LineReader::refill()
{
    if (begin > 0) {
        std::memmove(buffer.data(), buffer.data() + begin, end - begin);
        end -= begin;
        begin = 0;
    }
    if (end == buffer.size())
        buffer.resize(buffer.size() * 2); // a line longer than a block
    for (;;) {
        const ssize_t count = read(descriptor, buffer.data() + end, buffer.size() - end);
        if (count > 0) {
            end += static_cast<size_t>(count);
            return true;
        }
        if (count == 0) {
            atEnd = true;
            return false;
        }
        if (errno != EINTR) {
            readFailed = atEnd = true;
            return false;
        }
    }
}

bool LineReader::next(std::string_view& line)
{
    size_t searched = begin;
    for (;;) {
        const char* newline
            = static_cast<const char*>(std::memchr(buffer.data() + searched, '\n', end - searched));
        if (newline != nullptr) {
            const size_t stop = static_cast<size_t>(newline - buffer.data());
            line = std::string_view(buffer.data() + begin, stop - begin);
            consumed += stop + 1 - begin;
            begin = stop + 1;
            break;
        }
        searched = end - begin; // where the search goes on once refill moved the rest down
        if (atEnd || !refill()) {
            if (begin == end)
                return false;
            line = std::string_view(buffer.data() + begin, end - begin); // a last line without "\n"
            consumed += end - begin;
            begin = end;
            break;
        }
    }
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    if (lineCount++ == 0 && line.substr(0, 3) == byteOrderMark)
        line.remove_prefix(3); // as Windows programs often begin UTF-8 files
    return true;
}

bool parseTime(std::string_view text, Millis& time)
{
    if (parseEpoch(text, time))
        return true;
    const char* p = text.data();
    const char* end = p + text.size();
    Millis date, timeOfDay = 0;
    if (!parseDatePart(p, end, date))
        return false;
    if (p != end) {
        if (*p != ' ' && *p != 'T')
            return false;
        ++p;
        if (!parseTimeOfDayPart(p, end, timeOfDay))
            return false;
    }
    time = date + timeOfDay;
    return p == end;
}

bool parseDateAndTime(std::string_view date, std::string_view timeOfDay, Millis& time)
{
    const char* p = date.data();
    Millis day, sinceMidnight;
    if (!parseDatePart(p, p + date.size(), day) || p != date.data() + date.size())
        return false;
    p = timeOfDay.data();
    if (!parseTimeOfDayPart(p, p + timeOfDay.size(), sinceMidnight)
        || p != timeOfDay.data() + timeOfDay.size())
        return false;
    time = day + sinceMidnight;
    return true;
}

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
    if (useful.empty())
        return true;
    if (!detectSeparator(useful[0], layout.separator, error))
        return false;
    // A first line whose time column holds no time is a header.
    const std::vector<std::string_view> first = fieldsOf(useful[0], layout.separator);
    const int lastNeeded = std::max(layout.timeColumn, layout.dateColumn);
    Millis ignored;
    layout.hasHeader = static_cast<int>(first.size()) <= lastNeeded
        || !(layout.dateColumn >= 0
                ? parseDateAndTime(first[layout.dateColumn], first[layout.timeColumn], ignored)
                : parseTime(first[layout.timeColumn], ignored));
    return true;
}

bool parseRow(std::string_view line, const Layout& layout, Row& row, std::string& error)
{
    std::string_view fields[maxColumns + 1];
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

char* formatTime(Millis time, char* out)
{
    std::int64_t days = time >= 0 ? time / 86400000 : -((-time + 86399999) / 86400000);
    Millis sinceMidnight = time - days * 86400000;
    // civil_from_days
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra
        = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned mp = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2);
    auto put = [&out](std::int64_t value, int width) {
        for (int i = width - 1; i >= 0; --i) {
            out[i] = static_cast<char>('0' + value % 10);
            value /= 10;
        }
        out += width;
    };
    put(year, 4);
    *out++ = '.';
    put(month, 2);
    *out++ = '.';
    put(day, 2);
    *out++ = ' ';
    put(sinceMidnight / 3600000, 2);
    *out++ = ':';
    put(sinceMidnight / 60000 % 60, 2);
    *out++ = ':';
    put(sinceMidnight / 1000 % 60, 2);
    *out++ = '.';
    put(sinceMidnight % 1000, 3);
    return out;
}

std::string formatTime(Millis time)
{
    char text[32];
    return std::string(text, formatTime(time, text));
}
