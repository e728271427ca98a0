/*
 * Turns a search's state into JSON text and back. The part that identifies the search is built by
 * one function, which serves both the file and the comparison of two states, so what is saved of
 * it is also what is compared. Reading checks the file's kind first, then its version, then the
 * fields, and each of these stages has its own error message.
 */
#include "search_state.h"

#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

// The file's kind and version, so that another file isn't taken for one.
constexpr const char* formatName = "korvane-replay search";
constexpr int formatVersion = 1;

// The population is written as it was set, so a 0 stays "the method's default" and is not replaced
// by the resolved size.
json searchJson(const SearchState& state)
{
    json axes = json::array();
    for (const SweepAxis& axis : state.axes)
        axes.push_back(
            { { "type", typeName(axis.type) }, { "name", axis.name }, { "values", axis.values } });
    const SearchSettings& settings = state.settings;
    return { { "method", searchMethodName(settings.method) }, { "seed", settings.seed },
        { "maxEvaluations", settings.maxEvaluations }, { "patience", settings.patience },
        { "population", settings.population }, { "rank", state.rank }, { "axes", axes } };
}

// Returns false only for a method or type name it doesn't know; a missing or mistyped field
// throws, which readSearchState() catches.
bool readSearch(const json& search, SearchState& state)
{
    SearchSettings& settings = state.settings;
    if (!parseSearchMethod(search.at("method").get<std::string>(), settings.method))
        return false;
    settings.seed = search.at("seed").get<unsigned>();
    settings.maxEvaluations = search.at("maxEvaluations").get<long>();
    settings.patience = search.at("patience").get<long>();
    settings.population = search.at("population").get<long>();
    state.rank = search.at("rank").get<std::string>();
    // Emptied first, so that a state used before doesn't keep its old axes.
    state.axes.clear();
    for (const json& axis : search.at("axes")) {
        PropertyType type;
        if (!parsePropertyType(axis.at("type").get<std::string>(), type))
            return false;
        state.axes.push_back({ type, axis.at("name").get<std::string>(),
            axis.at("values").get<std::vector<std::string>>() });
    }
    return true;
}

} // namespace

bool sameSearch(const SearchState& a, const SearchState& b)
{
    return searchJson(a) == searchJson(b);
}

std::string searchStateJson(const SearchState& state)
{
    json rows = json::array();
    // Each row is an array without keys, so the order here has to match the indexes 0 to 3 in
    // readSearchState().
    for (const ResultRow& row : state.table.rows)
        rows.push_back({ row.combination, row.inputs, row.figures, row.error });
    const json file = { { "format", formatName }, { "version", formatVersion },
        { "search", searchJson(state) }, { "combinations", state.table.combinations },
        { "inputColumns", state.table.inputColumns },
        { "figureColumns", state.table.figureColumns }, { "rows", rows },
        { "batch", { { "generation", state.batchGeneration }, { "combinations", state.batch } } } };
    return file.dump(1) + "\n";
}

// `state` is filled along the way, so after a false result it may hold a part of the file and must
// not be used.
bool readSearchState(
    const std::string& text, const std::string& name, SearchState& state, std::string& error)
{
    // With exceptions off, text that isn't JSON gives a discarded value; value() throws on
    // anything but an object, hence the order of the tests below.
    const json file = json::parse(text, nullptr, false);
    if (file.is_discarded() || !file.is_object() || file.value("format", "") != formatName) {
        error = name + ": not the state of a search (as optimize-step writes it)";
        return false;
    }
    try {
        // The version comes before the search, so a file of another layout is refused without
        // reading its fields.
        if (file.at("version").get<int>() != formatVersion
            || !readSearch(file.at("search"), state)) {
            error = name + ": the state of a search of another version of korvane-replay";
            return false;
        }
        state.table = {};
        state.table.combinations = file.at("combinations").get<long>();
        state.table.inputColumns = file.at("inputColumns").get<std::vector<std::string>>();
        state.table.figureColumns = file.at("figureColumns").get<std::vector<std::string>>();
        for (const json& row : file.at("rows"))
            state.table.rows.push_back(
                { row.at(0).get<long>(), row.at(1).get<std::vector<std::string>>(),
                    row.at(2).get<std::vector<std::string>>(), row.at(3).get<std::string>() });
        state.batchGeneration = file.at("batch").at("generation").get<long>();
        state.batch = file.at("batch").at("combinations").get<std::vector<long>>();
    } catch (const json::exception& failure) {
        error = name + ": a damaged state of a search: " + failure.what();
        return false;
    }
    return true;
}
