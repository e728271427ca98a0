// What a single run and a sweep's processes do alike: the grace an expert
// has once the user asked to stop, the end of the calls into experts, the
// inputs opened with their timeframe settled, and the paths the user gave
// made absolute before the tool enters a terminal folder.
#pragma once

#include "input.h"
#include "options.h"

#include <chrono>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

// How long the experts may take to return once the user asked to stop; a
// run that takes longer ends at once.
constexpr std::chrono::milliseconds stopGrace { 2000 };

// Tells the stop watch that the calls into experts are over. When the watch
// is already ending the process, this waits for that instead of returning.
void endCalls();

// The bars' timeframe: the one given, else the period of the first input
// that has one (a history file), else M1. False with `error` for a period
// that is no timeframe bars are built of.
bool chooseTimeframe(
    RunOptions& options, const std::vector<std::unique_ptr<RowSource>>& inputs, std::string& error);

// Opens the options' inputs with their layout, tick model and spread, and
// settles the timeframe; false with `error`.
bool openRunInputs(
    RunOptions& options, std::vector<std::unique_ptr<RowSource>>& inputs, std::string& error);

// How the inputs' ticks come: "ticks" when every input has ticks, else the
// model that makes ticks of bars.
std::string modelName(
    const RunOptions& options, const std::vector<std::unique_ptr<RowSource>>& inputs);
// False with `error` for --model ohlc over an input of ticks, which has no
// bars to model.
bool checkModel(const RunOptions& options, const std::vector<std::unique_ptr<RowSource>>& inputs,
    std::string& error);
// The tester's point from the first input that has digits (a history file).
void takeDigits(TradeSettings& trading, const std::vector<std::unique_ptr<RowSource>>& inputs);

// Makes each path that is given absolute, from the folder the tool started in.
void makeAbsolute(std::initializer_list<std::string*> paths);
