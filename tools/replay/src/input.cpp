/*
 * Turns a CSV file into parsed rows. CsvInput::open reads up to ten lines ahead to settle the
 * layout, and next takes those kept lines before it reads on, so the detection costs no row.
 * openInputs does this for a list of names and stops at the first that fails.
 */
#include "input.h"

#include <filesystem>

namespace {

// Enough lines to tell bid from ask, and ticks from bars, in most files.
constexpr size_t linesToDetect = 10;

} // namespace

bool CsvInput::open(const std::string& name, const std::string& path, const std::string& columns,
    std::string& error)
{
    fileName = name;
    std::string reason;
    if (!reader.open(path, reason)) {
        error = name + ": " + reason;
        return false;
    }
    std::string_view text;
    // Copied, since a view from the reader lasts just until its next call. Empty lines are kept
    // too, which keeps the count in nextLine true to the file.
    while (firstLines.size() < linesToDetect && reader.next(text))
        firstLines.emplace_back(text);
    const bool found = columns.empty() ? detectLayout(firstLines, fileLayout, reason)
                                       : namedLayout(columns, firstLines, fileLayout, reason);
    if (!found)
        error = name + ": " + reason;
    headerPending = fileLayout.hasHeader;
    return found;
}

bool CsvInput::nextLine(std::string_view& text)
{
    if (firstLinesUsed < firstLines.size()) {
        text = firstLines[firstLinesUsed++];
        ++line;
        return true;
    }
    if (!reader.next(text))
        return false;
    line = reader.lineNumber();
    return true;
}

RowSource::Next CsvInput::next(Row& row, std::string& reason)
{
    std::string_view text;
    for (;;) {
        if (!nextLine(text)) {
            if (!reader.failed())
                return Next::end;
            // The failure lies after the last line read, so the position moves on by one.
            ++line;
            reason = "read failed";
            return Next::failed;
        }
        // Tested ahead of the header, so an empty line at the top doesn't use up headerPending.
        if (text.empty())
            continue;
        if (headerPending) {
            headerPending = false;
            continue;
        }
        return parseRow(text, fileLayout, row, reason) ? Next::row : Next::badRow;
    }
}

bool openInputs(const std::vector<std::string>& names, const std::string& columns,
    std::vector<std::unique_ptr<RowSource>>& inputs, std::string& error)
{
    for (const std::string& name : names) {
        auto input = std::make_unique<CsvInput>();
        if (!input->open(name, std::filesystem::absolute(name).string(), columns, error))
            return false;
        inputs.push_back(std::move(input));
    }
    return true;
}
