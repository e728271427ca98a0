/*
 * Ranks names by how many single-character edits separate them from the wanted one: editDistance
 * scores one pair, and nearestFirst sorts by that score.
 */
#include "nearest.h"

#include <algorithm>
#include <cctype>

namespace {

size_t editDistance(const std::string& from, const std::string& to)
{
    const auto lower = [](char c) { return std::tolower(static_cast<unsigned char>(c)); };
    // previous[j] is the cost of turning the first i - 1 characters of `from` into the first j of
    // `to`; a row needs only the one before it, so two are kept.
    std::vector<size_t> previous(to.size() + 1), current(to.size() + 1);
    for (size_t j = 0; j <= to.size(); ++j)
        previous[j] = j;
    for (size_t i = 1; i <= from.size(); ++i) {
        current[0] = i;
        for (size_t j = 1; j <= to.size(); ++j) {
            const size_t change = lower(from[i - 1]) == lower(to[j - 1]) ? 0 : 1;
            current[j]
                = std::min({ previous[j] + 1, current[j - 1] + 1, previous[j - 1] + change });
        }
        std::swap(previous, current);
    }
    // The last swap left the finished row here; for an empty `from` it is still the starting row,
    // which gives to.size().
    return previous[to.size()];
}

} // namespace

std::vector<std::string> nearestFirst(const std::string& wanted, std::vector<std::string> names)
{
    std::vector<std::pair<size_t, std::string>> ranked;
    // std::move only casts, so editDistance has read the name before the pair takes it over.
    for (std::string& name : names)
        ranked.emplace_back(editDistance(wanted, name), std::move(name));
    // The sort must be stable: names at the same distance keep the order they were given in.
    std::stable_sort(ranked.begin(), ranked.end(),
        [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> ordered;
    for (auto& [distance, name] : ranked)
        ordered.push_back(std::move(name));
    return ordered;
}
