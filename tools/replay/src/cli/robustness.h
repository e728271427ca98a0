// The Monte Carlo of a run's trades as the command line asks for it
// (--monte-carlo, --seed, --ruin) and shows it: lines of the summary, an
// object of its JSON, and the drawdowns' histogram beside --chart.
#pragma once

#include "monte_carlo.h"
#include "options.h"
#include "trading.h"

#include <string>
#include <vector>

// Keeps each closed trade's profit.
class TradeKeeper : public TradeListener {
public:
    void closed(const Trade& trade) override
    {
        profits.push_back(trade.profit);
    }
    std::vector<double> profits;
};

// The Monte Carlo of `profits` on the options' deposit; false when not asked for.
bool monteCarloOf(
    const Options& options, const std::vector<double>& profits, MonteCarloResult& result);

// The summary's lines of it.
void printMonteCarlo(const MonteCarloResult& result);

// The histogram's file beside the chart: "run.svg" gives "run-drawdowns.svg".
std::string histogramFile(const std::string& chart);
