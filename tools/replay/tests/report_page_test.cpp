// The report pages through the tool, against the real library and JVM, as
// headless Chromium renders them: a run's page line by line against its
// summary, and a sweep's table sorted by a column.
#include "replay_rig.h"

#include <regex>

namespace {

class ReportPage : public Replay {
protected:
    // Headless Chromium's rendering of `url`: the DOM once its scripts
    // ran, and a screenshot unless `screenshot` is empty. "" when Chromium
    // isn't there.
    std::string rendered(const std::string& url, const fs::path& screenshot = {})
    {
        const std::string browser = "/usr/bin/chromium";
        if (!fs::exists(browser))
            return "";
        // Nothing fetched or started beside the page; as root, no sandbox.
        const std::vector<std::string> common = { "--headless", "--no-sandbox", "--disable-gpu",
            "--disable-background-networking", "--disable-component-update",
            "--user-data-dir=" + (folder / "chromium").string(), "--window-size=1200,2400" };
        std::vector<std::string> shot = common, dump = common;
        if (!screenshot.empty()) {
            shot.push_back("--screenshot=" + screenshot.string());
            shot.push_back(url);
            const Outcome shooting = runProgram(browser, shot, folder);
            EXPECT_FALSE(shooting.timedOut) << "chromium timed out";
            EXPECT_EQ(shooting.status, 0) << shooting.err;
        }
        dump.push_back("--dump-dom");
        dump.push_back(url);
        const Outcome dumping = runProgram(browser, dump, folder);
        EXPECT_FALSE(dumping.timedOut) << "chromium timed out";
        EXPECT_EQ(dumping.status, 0) << dumping.err;
        return dumping.out;
    }
};

// What a run's page shows is what its summary says, line by line, as a
// browser renders it.
TEST_F(ReportPage, RunPageRendersEverySummaryLine)
{
    const fs::path ticks = write("ticks.csv",
        "time,bid,ask\n"
        "2024.01.02 10:00:00,1.1000,1.1002\n2024.01.02 10:01:00,1.1010,1.1012\n"
        "2024.01.02 10:02:00,1.1020,1.1022\n2024.01.02 10:03:00,1.1030,1.1032\n"
        "2024.01.02 10:04:00,1.1000,1.1002\n2024.01.02 10:05:00,1.0985,1.0987\n");
    const fs::path page = folder / "report.html";
    const Outcome run = replay({ "--trade", "--report", page.string(), "--string",
        "Answers=1,0,-1,-1,1,0", "replayfixtures/Script", ticks.string() });
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string html = readFile(page);
    for (const char* fetching : { "<link", "<img", "src=", "url(", "@import" })
        EXPECT_EQ(html.find(fetching), std::string::npos)
            << fetching << ": the page fetches nothing";
    const fs::path screenshot = folder / "report.png";
    const std::string dom = rendered("file://" + page.string(), screenshot);
    if (dom.empty())
        GTEST_SKIP() << "chromium is not installed (Debian's chromium package): the page was "
                        "written but not rendered";
    ASSERT_GT(fs::file_size(screenshot), 10000u);
    EXPECT_EQ(readFile(screenshot).substr(1, 3), "PNG");
    // Every line of the tester's part of the summary, in the results table.
    const size_t from = run.out.find("    bars in test"),
                 to = run.out.find("\n", run.out.find("    balance"));
    ASSERT_NE(from, std::string::npos) << run.out;
    std::istringstream lines(run.out.substr(from, to - from));
    std::string line;
    const std::regex labelled("    (.+?)  +(.+)");
    int checked = 0;
    for (std::smatch match; std::getline(lines, line);) {
        if (!std::regex_match(line, match, labelled))
            continue;
        std::string label = match[1];
        label[0] = static_cast<char>(std::toupper(label[0]));
        EXPECT_NE(dom.find("<th>" + label + "</th><td class=\"n\">" + match[2].str() + "</td>"),
            std::string::npos)
            << line;
        ++checked;
    }
    EXPECT_GE(checked, 30);
    for (const char* part : { "<h2>Settings</h2>", "<h2>Results</h2>", "<h2>Chart</h2>", "<svg",
             "<h2>Trades</h2>", "replayfixtures/Script", "Answers=1,0,-1,-1,1,0" })
        EXPECT_NE(dom.find(part), std::string::npos) << part;
    const size_t settings = dom.find("Settings"), results = dom.find("Results"),
                 chart = dom.find("<h2>Chart"), trades = dom.find("<h2>Trades");
    EXPECT_TRUE(settings < results && results < chart && chart < trades);
    EXPECT_NE(dom.find("<td>end of data</td>"), std::string::npos);
}

// The combinations' column of a rendered sweep page, top to bottom.
std::vector<std::string> firstCells(const std::string& dom)
{
    std::vector<std::string> cells;
    const std::regex row("<tr><td class=\"n\">([0-9]+)</td>");
    const size_t body = dom.find("<tbody>", dom.find("id=\"combinations\""));
    for (std::sregex_iterator match(dom.begin() + static_cast<long>(body), dom.end(), row), end;
         match != end; ++match)
        cells.push_back((*match)[1]);
    return cells;
}

// A sweep's page: every combination in the ranking's order, sorted again by
// a column's heading (here through the address, as a click does), and the
// heat map of the two swept inputs.
TEST_F(ReportPage, SweepPageSortsByAnyColumnAndHasTheHeatMap)
{
    const fs::path ticks = write("ticks.csv",
        "time,bid,ask\n2024.01.02 10:00:00,1.1000,1.1002\n2024.01.02 10:01:00,1.1010,1.1012\n"
        "2024.01.02 10:05:00,1.0985,1.0987\n");
    const fs::path page = folder / "sweep.html";
    const Outcome run = replay(
        { "-j", "1", "--trade", "--sweep", "string:Answers=1,-1", "--sweep", "bool:Hang=false,true",
            "--report", page.string(), "replayfixtures/Script", ticks.string() });
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string ranked = rendered("file://" + page.string(), folder / "sweep.png");
    if (ranked.empty())
        GTEST_SKIP() << "chromium is not installed (Debian's chromium package): the page was "
                        "written but not rendered";
    // Selling (Answers=-1, combinations 3 and 4) made 13, buying lost 17.
    EXPECT_EQ(firstCells(ranked), (std::vector<std::string> { "3", "4", "1", "2" }));
    const std::string sorted = rendered("file://" + page.string() + "#sort=combination");
    EXPECT_EQ(firstCells(sorted), (std::vector<std::string> { "4", "3", "2", "1" }));
    for (const char* part :
        { "<th>Answers</th>", "<th>netProfit</th>", "<h2>Heat map</h2>", "<svg" })
        EXPECT_NE(ranked.find(part), std::string::npos) << part;
}

} // namespace
