// A bar input replayed as the ticks of a tick model.
#pragma once

#include "input.h"
#include "tick_model.h"

#include <memory>

// A bar input's rows as the ticks of `model`: each bar's ticks at its time,
// each with the bar's spread, all at the bar's position in its file.
class ModelTicks : public RowSource {
public:
    ModelTicks(std::unique_ptr<RowSource> bars, TickModel model)
        : bars(std::move(bars))
        , model(model)
    {
    }
    Next next(Row& row, std::string& reason) override;
    const std::string& name() const override
    {
        return bars->name();
    }
    long position() const override
    {
        return bars->position();
    }
    std::string describe() const override
    {
        return bars->describe() + (model == TickModel::ohlc ? ", four ticks a bar" : "");
    }
    std::uint64_t bytesRead() const override
    {
        return bars->bytesRead();
    }
    std::uint64_t size() const override
    {
        return bars->size();
    }
    std::string symbol() const override
    {
        return bars->symbol();
    }
    int periodMinutes() const override
    {
        return bars->periodMinutes();
    }
    int digits() const override
    {
        return bars->digits();
    }
    std::string origin() const override
    {
        return bars->origin();
    }
    bool sameRow() const override
    {
        return nextTick > 1;
    }

private:
    double quoted(double price) const;

    std::unique_ptr<RowSource> bars;
    TickModel model;
    Row bar;
    double bids[4] = {};
    int tickCount = 0, nextTick = 0;
};
