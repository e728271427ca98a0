// A search's batches as a sweep takes them, its state file, and the search
// rebuilt from its rows, in process.
#include "combination_list.h"
#include "optimization.h"
#include "search_state.h"

#include <gtest/gtest.h>

namespace {

// Three values of A by two of Mode make six combinations, numbered from 1 with Mode varying
// fastest: 1 is 1,a, 2 is 1,b c and 5 is 3,a. The texts written out in the tests below rest on
// this order, so a change to the axes changes them too.
SweepGrid smallGrid()
{
    SweepGrid grid;
    std::string error;
    std::vector<SweepAxis> axes = { { PropertyType::integer, "A", { "1", "2", "3" } },
        { PropertyType::text, "Mode", { "a", "b c" } } };
    EXPECT_TRUE(grid.define(axes, error)) << error;
    return grid;
}

TEST(CombinationList, ReadsWhatItWroteAndRefusesAnotherGrid)
{
    const SweepGrid grid = smallGrid();
    // Given out of order on purpose: the list must keep the order of the batch, both in the text
    // and when read back.
    const std::string text = combinationListCsv(grid, { 5, 2, 6 });
    EXPECT_EQ(text, "combination,int:A,string:Mode\n5,3,a\n2,1,b c\n6,3,b c\n");
    std::vector<long> read;
    std::string error;
    ASSERT_TRUE(readCombinationList(text, "batch.csv", grid, read, error)) << error;
    EXPECT_EQ(read, (std::vector<long> { 5, 2, 6 }));
    const struct {
        std::string text, said;
    } bad[] = {
        { "combination,int:B,string:Mode\n1,1,a\n",
            "batch.csv:1: expected the columns combination,int:A,string:Mode" },
        { "combination,int:A,string:Mode\n7,3,a\n",
            "batch.csv:2: expected a combination from 1 to 6" },
        { "combination,int:A,string:Mode\n5,3,b c\n",
            "batch.csv:2: combination 5 has other values here" },
        { "combination,int:A,string:Mode\n5,3,a\n5,3,a\n",
            "batch.csv:3: combination 5 comes twice" },
    };
    for (const auto& test : bad) {
        EXPECT_FALSE(readCombinationList(test.text, "batch.csv", grid, read, error)) << test.text;
        EXPECT_EQ(error.find(test.said), 0u) << error;
    }
}

TEST(CombinationList, RunsOfNeighboursBothWays)
{
    // Only neighbours that follow each other in the list join into a run. The 4 at the end stays
    // on its own although 1:3 would take it by number, because joining it would change the order.
    const std::vector<long> combinations = { 1, 2, 3, 7, 9, 10, 4 };
    EXPECT_EQ(combinationRuns(combinations), "1:3,7,9:10,4");
    std::vector<long> read;
    ASSERT_TRUE(parseCombinationRuns("1:3,7,9:10,4", 10, read));
    EXPECT_EQ(read, combinations);
    // With 10 combinations the bounds are 1 and 10, so 0:2 and 11 fall outside; 3:1 runs backwards
    // and 1,,2 has an empty part.
    for (const char* bad : { "", "0:2", "3:1", "11", "1,,2", "x" })
        EXPECT_FALSE(parseCombinationRuns(bad, 10, read)) << bad;
}

TEST(SearchState, ReadsWhatItWrote)
{
    SearchState state;
    state.settings.method = SearchMethod::cmaes;
    state.settings.seed = 9;
    state.settings.maxEvaluations = 40;
    state.settings.patience = 3;
    state.rank = "Score:asc";
    state.axes = smallGrid().axes();
    state.table.combinations = 6;
    state.table.inputColumns = { "int:A", "string:Mode" };
    state.table.figureColumns = { "generation", "ticks", "Score" };
    // The rows are out of numerical order, and the second has empty figures and an error with
    // quotes in it, which the JSON must escape and give back unchanged.
    state.table.rows = { { 4, { "2", "b c" }, { "0", "10", "1.5" }, "" },
        { 1, { "1", "a" }, { "0", "", "" }, "IllegalStateException: \"no\"" } };
    state.batch = { 6, 2 };
    state.batchGeneration = 1;
    SearchState read;
    std::string error;
    ASSERT_TRUE(readSearchState(searchStateJson(state), "s.json", read, error)) << error;
    EXPECT_TRUE(sameSearch(read, state));
    // Comparing the two texts covers every field that is written, including those with no check of
    // their own here.
    EXPECT_EQ(searchStateJson(read), searchStateJson(state));
    EXPECT_EQ(read.table.rows[1].error, "IllegalStateException: \"no\"");
    EXPECT_EQ(read.batch, state.batch);
    // The seed alone is enough to make it another search.
    read.settings.seed = 10;
    EXPECT_FALSE(sameSearch(read, state));

    // Two refusals are told apart: JSON that isn't a search's state at all, and a state that is
    // recognised but has lost a part, here by renaming its rows key.
    EXPECT_FALSE(readSearchState("{\"rows\": []}", "s.json", read, error));
    EXPECT_EQ(error, "s.json: not the state of a search (as optimize-step writes it)");
    std::string damaged = searchStateJson(state);
    damaged.replace(damaged.find("\"rows\""), 6, "\"lines\"");
    EXPECT_FALSE(readSearchState(damaged, "s.json", read, error));
    EXPECT_EQ(error.find("s.json: a damaged state of a search"), 0u) << error;
}

// The rows a search was given rebuild it to the same next batch; rows of
// another seed are refused.
TEST(Optimization, RowsRebuildTheSearchToTheSameNextBatch)
{
    ResultTable sweep;
    sweep.combinations = 400;
    sweep.inputColumns = { "int:X", "int:Y" };
    sweep.figureColumns = { "Score" };
    const ResultTable table = searchTable(sweep);
    EXPECT_EQ(table.figureColumns, (std::vector<std::string> { "generation", "Score" }));
    Ranking ranking;
    std::string error;
    ASSERT_TRUE(parseRanking("Score", table, ranking, error)) << error;
    SearchSettings settings;
    settings.seed = 4;
    // Undoes the numbering of a 20 by 20 grid: combination 115 gives x = 114 / 20 = 5 and y = 114
    // % 20 = 14, the peak, where Score is 0. The row holds Score alone, without the generation
    // column that searchTable put first.
    const auto answer = [](long combination) {
        const long x = (combination - 1) / 20, y = (combination - 1) % 20;
        ResultRow row { combination, { std::to_string(x), std::to_string(y) },
            { std::to_string(-(x - 5) * (x - 5) - (y - 14) * (y - 14)) }, "" };
        return row;
    };
    Optimization first;
    ASSERT_TRUE(first.start({ 20, 20 }, table, settings, ranking, error)) << error;
    // Each batch is recorded before the next is asked for, so after four rounds first.next() gives
    // the fifth batch, which the rebuilt search has to match.
    for (int batch = 0; batch < 4; ++batch) {
        std::vector<ResultRow> rows;
        for (long combination : first.next())
            rows.push_back(answer(combination));
        first.record(rows);
    }
    Optimization again;
    ASSERT_TRUE(again.start({ 20, 20 }, table, settings, ranking, error)) << error;
    ASSERT_TRUE(again.replay(first.table().rows, error)) << error;
    EXPECT_EQ(again.next(), first.next());
    EXPECT_EQ(again.generation(), first.generation());

    Optimization other;
    // Starting with another seed succeeds, since nothing has been compared yet; the difference
    // shows only when the recorded rows are replayed against what this search would ask.
    settings.seed = 5;
    ASSERT_TRUE(other.start({ 20, 20 }, table, settings, ranking, error)) << error;
    EXPECT_FALSE(other.replay(first.table().rows, error));
    EXPECT_NE(error.find("not what this search asks for"), std::string::npos) << error;
}

} // namespace
