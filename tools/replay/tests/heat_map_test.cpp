// The heat map of a sweep's table: a cell per pair of two inputs, colours
// that read gains as gains and losses as losses whatever the ranking, a scale
// that one outlier doesn't wash out, values that fit their cells, and a
// stopped sweep marked as such.
#include "heat_map.h"
#include "svg_text.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>

namespace fs = std::filesystem;

namespace {

struct Rgb {
    int r, g, b;
};

// The fill of the cell whose tooltip is `tooltip`.
Rgb fillOf(const std::string& svg, const std::string& tooltip)
{
    const size_t at = svg.find("<title>" + tooltip + "</title>");
    const size_t fill = svg.rfind("fill=\"#", at);
    if (at == std::string::npos || fill == std::string::npos)
        return { -1, -1, -1 };
    const std::string hex = svg.substr(fill + 7, 6);
    return { std::stoi(hex.substr(0, 2), nullptr, 16), std::stoi(hex.substr(2, 2), nullptr, 16),
        std::stoi(hex.substr(4, 2), nullptr, 16) };
}

size_t count(const std::string& text, const std::string& part)
{
    size_t found = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++found;
    return found;
}

// A Slow x Fast table of net profits from `value`.
template <typename Value> ResultTable grid(int slows, int fasts, Value value)
{
    ResultTable table;
    table.combinations = slows * fasts;
    table.inputColumns = { "int:Slow", "int:Fast" };
    table.figureColumns = { "netProfit" };
    long combination = 1;
    for (int slow = 1; slow <= slows; ++slow)
        for (int fast = 1; fast <= fasts; ++fast)
            table.rows.push_back({ combination++, { std::to_string(slow), std::to_string(fast) },
                { value(slow, fast) }, "" });
    return table;
}

std::string draw(const ResultTable& table, const std::string& rank, HeatMapSettings settings)
{
    Ranking ranking;
    std::string error, svg;
    EXPECT_TRUE(parseRanking(rank, table, ranking, error)) << error;
    EXPECT_TRUE(heatMapSvg(table, ranking, settings, svg, error)) << error;
    return svg;
}

TEST(HeatMap, HasACellPerPairOfTwoInputsWithTheBestOfTheRest)
{
    ResultTable table;
    table.combinations = 12;
    table.inputColumns = { "int:Slow", "int:Fast", "bool:Active" };
    table.figureColumns = { "netProfit" };
    long combination = 1;
    for (const char* slow : { "10", "20" })
        for (const char* fast : { "1", "2", "3" })
            for (const char* active : { "true", "false" }) {
                const std::string value = std::string(slow) == "20" && std::string(fast) == "3"
                    ? std::string()
                    : std::to_string(std::stoi(slow) * std::stoi(fast) + (active[0] == 't'));
                table.rows.push_back({ combination++, { slow, fast, active }, { value }, "" });
            }
    std::string svg = draw(table, "netProfit", { "Sample & <co>", true });
    EXPECT_EQ(count(svg, "class=\"cell\""), 5u);
    EXPECT_EQ(count(svg, "class=\"empty\""), 1u); // Slow=20 Fast=3
    EXPECT_NE(svg.find("<title>Slow=20 Fast=2: 41</title>"), std::string::npos) << svg;
    EXPECT_NE(svg.find("<title>Slow=20 Fast=3: no value</title>"), std::string::npos) << svg;
    EXPECT_NE(svg.find("Sample &amp; &lt;co&gt;: netProfit"), std::string::npos) << svg;
    EXPECT_NE(svg.find("the best of the other inputs"), std::string::npos);
    char pattern[] = "/tmp/korvane-heat-map-test-XXXXXX";
    const fs::path folder = mkdtemp(pattern);
    std::ofstream(folder / "heat.svg") << svg;
    EXPECT_EQ(system(("xmllint --noout " + (folder / "heat.svg").string()).c_str()), 0);
    fs::remove_all(folder);

    svg = draw(table, "netProfit:asc", { "", true });
    EXPECT_NE(svg.find("<title>Slow=10 Fast=1: 10</title>"), std::string::npos) << svg;
    EXPECT_NE(svg.find("A sweep of 12 combinations: netProfit"), std::string::npos);

    Ranking ranking;
    std::string error;
    table.inputColumns.resize(1);
    for (ResultRow& row : table.rows)
        row.inputs.resize(1);
    ASSERT_TRUE(parseRanking("netProfit", table, ranking, error));
    EXPECT_FALSE(heatMapSvg(table, ranking, {}, svg, error));
    EXPECT_EQ(error, "a heat map needs two swept inputs, the sweep has 1");
}

// Money won or lost: losses red, gains blue, zero neutral, whichever way the
// table is ranked; one outlier among a hundred doesn't make the rest pale.
TEST(HeatMap, ColoursGainsAndLossesBySignAndClipsOutliers)
{
    const ResultTable table = grid(10, 10, [](int slow, int fast) {
        if (slow == 10 && fast == 10)
            return std::string("9000000"); // a lone spike
        if (slow == 1 && fast == 1)
            return std::string("0");
        return std::to_string((slow - 5) * 9000 + fast * 100);
    });
    for (const char* rank : { "netProfit", "netProfit:asc" }) {
        const std::string svg = draw(table, rank, { "Cross over ticks.csv", true });
        const Rgb loss = fillOf(svg, "Slow=2 Fast=3: -26700");
        const Rgb gain = fillOf(svg, "Slow=8 Fast=3: 27300");
        const Rgb zero = fillOf(svg, "Slow=1 Fast=1: 0");
        EXPECT_GT(loss.r - loss.b, 60) << rank; // clearly red
        EXPECT_GT(gain.b - gain.r, 60) << rank; // clearly blue
        EXPECT_EQ(zero.r, zero.b) << rank;
        EXPECT_EQ(zero.r, zero.g) << rank;
        EXPECT_NE(svg.find("clipped at the 5th and 95th percentiles"), std::string::npos);
        EXPECT_NE(svg.find(">-26.7k</text>"), std::string::npos) << svg;
        EXPECT_NE(svg.find(">9M</text>"), std::string::npos);
    }
    // A figure that isn't money runs from worst to best, the best darkest.
    const std::string svg = draw(table, "netProfit:asc", { "", false });
    const Rgb best = fillOf(svg, "Slow=1 Fast=2: -35800");
    const Rgb worst = fillOf(svg, "Slow=9 Fast=9: 36900");
    EXPECT_LT(best.r + best.g + best.b, worst.r + worst.g + worst.b);
}

// A stopped sweep says how far it got; what it didn't run is left blank.
TEST(HeatMap, MarksAStoppedSweepAndLeavesWhatDidNotRunBlank)
{
    ResultTable table = grid(2, 3, [](int slow, int fast) { return std::to_string(slow * fast); });
    for (size_t r = 4; r < 6; ++r) {
        table.rows[r].figures = { "" };
        table.rows[r].error = "not run to the end: the sweep was stopped";
    }
    const std::string svg = draw(table, "netProfit", { "Cross over ticks.csv", true });
    EXPECT_NE(svg.find("stopped: 4 of 6 combinations"), std::string::npos) << svg;
    EXPECT_EQ(count(svg, "class=\"empty\""), 2u);
    EXPECT_NE(svg.find("<title>Slow=2 Fast=2: no value</title>"), std::string::npos);
}

TEST(HeatMap, ValuesAreCompact)
{
    const struct {
        double value;
        const char* text;
    } cases[] = { { 41412, "41.4k" }, { -41412, "-41.4k" }, { 999.7, "1k" }, { 0.523, "0.523" },
        { 0, "0" }, { 1.5e6, "1.5M" }, { 12, "12" }, { -2.5e9, "-2.5G" } };
    for (const auto& c : cases)
        EXPECT_EQ(compactNumber(c.value), c.text) << c.value;
}

} // namespace
