// The neighbourhood column: a combination's ranked figure averaged with
// those one step away on the grid, worked out by hand on a small grid.
#include "neighbourhood.h"

#include <gtest/gtest.h>

namespace {

// A 3 × 3 grid of A = 1, 2, 3 and B = 10, 20, 30 whose netProfit is
// `profits`, row by row ("" for a failed combination).
ResultTable grid(const std::vector<std::string>& profits)
{
    ResultTable table;
    table.combinations = 9;
    table.inputColumns = { "int:A", "int:B" };
    table.figureColumns = { "ticks", "netProfit" };
    for (long c = 1; c <= 9; ++c)
        table.rows.push_back(
            { c, { std::to_string((c - 1) / 3 + 1), std::to_string((c - 1) % 3 * 10 + 10) },
                { "100", profits[static_cast<size_t>(c - 1)] }, "" });
    return table;
}

Ranking byProfit(const ResultTable& table)
{
    Ranking ranking;
    std::string error;
    EXPECT_TRUE(parseRanking("netProfit", table, ranking, error)) << error;
    return ranking;
}

TEST(Neighbourhood, AveragesTheCombinationAndItsNeighbours)
{
    // A lone spike of 90 in the middle among losses, and a plateau at the corner.
    ResultTable table = grid({ "10", "12", "-5", "11", "90", "-20", "-30", "-40", "" });
    std::vector<long> sizes;
    ASSERT_TRUE(gridSizes(table, sizes));
    EXPECT_EQ(sizes, (std::vector<long> { 3, 3 }));
    setNeighbourhood(table, sizes, byProfit(table));
    ASSERT_EQ(table.figureColumns.back(), "neighbourhood");
    auto at = [&table](long c) { return table.rows[static_cast<size_t>(c - 1)].figures[2]; };
    EXPECT_EQ(at(1), "11.0"); // (10 + 12 + 11) / 3, written as the other figures
    EXPECT_EQ(at(5), "10.6"); // (90 + 12 - 40 + 11 - 20) / 5
    EXPECT_EQ(at(6), "21.66666667"); // (-20 + 90 - 5) / 3, the failed 9 left out
    EXPECT_EQ(at(9), ""); // failed itself
    // Set again, the column is replaced rather than added twice.
    setNeighbourhood(table, sizes, byProfit(table));
    EXPECT_EQ(table.figureColumns.size(), 3U);
    EXPECT_EQ(at(1), "11.0");
}

TEST(Neighbourhood, NeedsTheWholeGrid)
{
    ResultTable table = grid({ "1", "2", "3", "4", "5", "6", "7", "8", "9" });
    table.rows.pop_back(); // a shard's part
    std::vector<long> sizes;
    EXPECT_FALSE(gridSizes(table, sizes));
    ResultTable one;
    one.combinations = 3;
    one.inputColumns = { "int:A" };
    one.figureColumns = { "netProfit" };
    for (long c = 1; c <= 3; ++c)
        one.rows.push_back({ c, { std::to_string(c) }, { std::to_string(c * c) }, "" });
    ASSERT_TRUE(gridSizes(one, sizes));
    setNeighbourhood(one, sizes, byProfit(one));
    EXPECT_EQ(one.rows[0].figures[1], "2.5"); // (1 + 4) / 2
    EXPECT_EQ(one.rows[1].figures[1], "4.66666667"); // (1 + 4 + 9) / 3
}

} // namespace

namespace {

// Ranked by the neighbourhood, a lone spike among losing neighbours loses
// to a plateau that earns; a shard's part of the grid keeps the plain
// ranking, having no neighbours to average.
TEST(Neighbourhood, RankingByItPrefersAPlateauToASpike)
{
    ResultTable table = grid({ "-50", "-50", "40", "-50", "300", "50", "-50", "-50", "60" });
    const Ranking plain = byProfit(table);
    const Ranking smoothed = neighbourhoodRanking(table, plain, true);
    EXPECT_EQ(smoothed.name, neighbourhoodColumn);
    rankRows(table, smoothed);
    EXPECT_EQ(table.rows.front().combination, 6); // (50 + 40 + 300 + 60) / 4
    rankRows(table, plain);
    EXPECT_EQ(table.rows.front().combination, 5);

    ResultTable part = grid({ "1", "2", "3", "4", "5", "6", "7", "8", "9" });
    part.rows.resize(4);
    const Ranking kept = neighbourhoodRanking(part, byProfit(part), true);
    EXPECT_EQ(kept.name, "netProfit");
    EXPECT_EQ(part.figureColumns.size(), 2u);
}

} // namespace
