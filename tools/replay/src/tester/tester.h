// The strategy tester over a replay: each tick's answer becomes orders, and
// the closed trades go to the trades file and the chart when there are.
#pragma once

#include "replay.h"
#include "tester_chart.h"
#include "trade_file.h"
#include "trading.h"

class Tester : public TickObserver, private TradeListener {
public:
    // `file`, `chart` and `more` (told of each trade too) may be null.
    Tester(const TradeSettings& settings, TradeFile* file, TesterChart* chart,
        TradeListener* more = nullptr)
        : simulator(settings, this)
        , file(file)
        , chart(chart)
        , more(more)
    {
    }
    void tick(Millis time, double bid, double ask, int answer) override
    {
        simulator.tick(time, bid, ask, answer);
        if (chart != nullptr)
            chart->tick(time, bid, simulator.equity(), simulator.balance());
    }
    // At the end of the data: closes the position still open.
    void finish()
    {
        simulator.finish();
    }
    const TradeReport& report() const
    {
        return simulator.report();
    }

private:
    void closed(const Trade& trade) override
    {
        if (file != nullptr)
            file->closed(trade);
        if (chart != nullptr)
            chart->closed(trade);
        if (more != nullptr)
            more->closed(trade);
    }

    TradeSimulator simulator;
    TradeFile* file;
    TesterChart* chart;
    TradeListener* more;
};
