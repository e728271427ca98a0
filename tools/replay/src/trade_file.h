// The --trades file: one CSV row per closed trade, as it closes.
#pragma once

#include "trading.h"

#include <cstdio>
#include <string>
#include <vector>

// "open time,close time,side,lots,open price,close price,profit,balance,note";
// the note is "end of data" for the position closed when the data ended.
class TradeFile : public TradeListener {
public:
    bool open(const std::string& path, std::string& error);
    void closed(const Trade& trade) override;
    bool close(std::string& error);

private:
    std::FILE* file = nullptr;
    std::vector<char> buffer;
};

// A sum of money or a price without the float's noise: at most eight
// decimals, no trailing zeros ("1.1001", "-12.5", "0").
std::string decimalText(double value);
