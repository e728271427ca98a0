/*
 * Holds the steps that prepare a run's inputs and options, and the one that ends its calls into
 * experts. openRunInputs opens the sources and then lets chooseTimeframe fill an empty timeframe;
 * checkModel, modelName and takeDigits afterwards ask the opened inputs what they hold. Results go
 * into the caller's options, as nothing is kept here.
 */
#include "running.h"

#include "stop.h"
#include "tick_model.h"

#include <unistd.h>

#include <cmath>
#include <filesystem>

void endCalls()
{
    // pause() returns after each handled signal, hence the loop: returning would let the caller go
    // on while the process is being ended.
    if (!callsFinished())
        for (;;)
            pause(); // the stop watch is ending the process
}

bool chooseTimeframe(
    RunOptions& options, const std::vector<std::unique_ptr<RowSource>>& inputs, std::string& error)
{
    for (const std::unique_ptr<RowSource>& input : inputs) {
        // Once the timeframe is set this test fails for the inputs that follow, so the first
        // period found wins and a given --timeframe is never replaced.
        if (input->periodMinutes() > 0 && options.timeframe.empty()) {
            options.timeframe = timeframeName(input->periodMinutes());
            if (options.timeframe.empty()) {
                std::string names;
                for (const std::string& name : timeframeNames())
                    names += (names.empty() ? "" : ", ") + name;
                error = input->name() + ": bars of " + std::to_string(input->periodMinutes())
                    + " minutes are no timeframe to build bars of (" + names
                    + "): give --timeframe";
                return false;
            }
        }
    }
    if (options.timeframe.empty())
        options.timeframe = timeframeNames().front();
    return true;
}

bool openRunInputs(
    RunOptions& options, std::vector<std::unique_ptr<RowSource>>& inputs, std::string& error)
{
    BarReading bars;
    parseTickModel(options.model, bars.model);
    bars.spreadPoints = options.spreadPoints;
    return openSources(options.files, options.format, bars, options.sources, inputs, error)
        && chooseTimeframe(options, inputs, error);
}

std::string modelName(
    const RunOptions& options, const std::vector<std::unique_ptr<RowSource>>& inputs)
{
    // One input of bars among inputs of ticks is enough to name the model.
    for (const std::unique_ptr<RowSource>& input : inputs)
        if (!input->ofTicks())
            return options.model;
    return "ticks";
}

bool checkModel(const RunOptions& options, const std::vector<std::unique_ptr<RowSource>>& inputs,
    std::string& error)
{
    if (options.model != "ohlc")
        return true;
    for (const std::unique_ptr<RowSource>& input : inputs)
        if (input->ofTicks()) {
            error = "--model ohlc applies to bars only: " + input->name()
                + " has ticks, replayed as they are";
            return false;
        }
    return true;
}

void takeDigits(TradeSettings& trading, const std::vector<std::unique_ptr<RowSource>>& inputs)
{
    for (const std::unique_ptr<RowSource>& input : inputs)
        if (input->digits() >= 0) {
            // 5 digits give a point of 0.00001. Without an input that has digits, the point stays
            // as the options set it.
            trading.point = std::pow(10.0, -input->digits());
            return;
        }
}

void makeAbsolute(std::initializer_list<std::string*> paths)
{
    // An empty path means "not given" and must stay empty, as callers test for that.
    for (std::string* path : paths)
        if (!path->empty())
            *path = std::filesystem::absolute(*path).string();
}
