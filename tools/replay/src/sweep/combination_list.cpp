/*
 * Writes lists of grid combinations as text and reads them back, as a CSV with each combination's
 * values or as compact runs of numbers. Combinations are numbered from 1 and keep the list's order
 * in both forms. The CSV's reader rebuilds the header and the values from its own grid and
 * compares them, which is how a list of another grid is noticed. Both readers clear the output
 * first and fill it as they go, so it counts only when they return true.
 */
#include "combination_list.h"

#include "values.h"

#include <set>
#include <sstream>

namespace {

std::vector<std::string> fields(const std::string& line)
{
    std::vector<std::string> parts;
    std::stringstream in(line);
    for (std::string part; std::getline(in, part, ',');)
        parts.push_back(part);
    // getline gives no field after a last comma, so the empty one is added here: "3,0.1," has
    // three fields. An empty line has none.
    if (!line.empty() && line.back() == ',')
        parts.emplace_back();
    return parts;
}

std::string header(const SweepGrid& grid)
{
    std::string text = "combination";
    for (const SweepAxis& axis : grid.axes())
        text += "," + axis.column();
    return text;
}

} // namespace

std::string combinationListCsv(const SweepGrid& grid, const std::vector<long>& combinations)
{
    std::string text = header(grid) + "\n";
    for (long combination : combinations) {
        text += std::to_string(combination);
        for (const std::string& value : grid.values(combination))
            text += "," + value;
        text += "\n";
    }
    return text;
}

bool readCombinationList(const std::string& text, const std::string& name, const SweepGrid& grid,
    std::vector<long>& combinations, std::string& error)
{
    combinations.clear();
    std::stringstream in(text);
    std::string line;
    long number = 1;
    // The header must match to the character, so inputs in another order are refused, as is an
    // empty text.
    if (!std::getline(in, line) || line != header(grid)) {
        error = name + ":1: expected the columns " + header(grid)
            + ", the --sweep inputs given here, in their order";
        return false;
    }
    std::set<long> seen;
    while (std::getline(in, line)) {
        ++number;
        // Blank lines are skipped but counted, so that errors name the right line. Skipping them
        // also ensures that parts[0] exists below.
        if (line.empty())
            continue;
        const std::string where = name + ":" + std::to_string(number) + ": ";
        const std::vector<std::string> parts = fields(line);
        long combination = 0;
        // The range is checked before the grid is asked for the combination's values.
        if (!parseWhole(parts[0], combination) || combination < 1 || combination > grid.size()) {
            error = where + "expected a combination from 1 to " + std::to_string(grid.size());
            return false;
        }
        // Values are compared as text, so "0.10" doesn't match "0.1"; a missing or extra field
        // fails as well.
        if (std::vector<std::string>(parts.begin() + 1, parts.end()) != grid.values(combination)) {
            error = where + "combination " + parts[0]
                + " has other values here than in the --sweep inputs given";
            return false;
        }
        if (!seen.insert(combination).second) {
            error = where + "combination " + parts[0] + " comes twice";
            return false;
        }
        combinations.push_back(combination);
    }
    return true;
}

std::string combinationRuns(const std::vector<long>& combinations)
{
    std::string text;
    for (size_t i = 0; i < combinations.size();) {
        size_t end = i + 1;
        // A run grows only while each number is one more than the number before it. The list isn't
        // sorted: 3, 4, 2 becomes "3:4,2".
        while (end < combinations.size() && combinations[end] == combinations[end - 1] + 1)
            ++end;
        if (!text.empty())
            text += ',';
        text.append(std::to_string(combinations[i]));
        if (end - i > 1) {
            text += ':';
            text.append(std::to_string(combinations[end - 1]));
        }
        i = end;
    }
    return text;
}

bool parseCombinationRuns(const std::string& text, long size, std::vector<long>& combinations)
{
    combinations.clear();
    for (const std::string& run : fields(text)) {
        // Without a colon both ends are the whole text, so "17" reads as the run from 17 to 17.
        const size_t colon = run.find(':');
        const std::string lastText = colon == std::string::npos ? run : run.substr(colon + 1);
        long first = 0, last = 0;
        if (!parseWhole(run.substr(0, colon), first) || !parseWhole(lastText, last) || first < 1
            || last < first || last > size)
            return false;
        // Both ends were checked against `size` above, so a run can't grow the list beyond the
        // grid.
        for (long combination = first; combination <= last; ++combination)
            combinations.push_back(combination);
    }
    // An empty text has no runs and is refused rather than read as an empty list.
    return !combinations.empty();
}
