#include "trade_file.h"

#include "times.h"

#include <cstdio>

std::string decimalText(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.8f", value);
    std::string result = text;
    while (result.back() == '0')
        result.pop_back();
    if (result.back() == '.')
        result.pop_back();
    if (result == "-0")
        result = "0";
    return result;
}

bool TradeFile::open(const std::string& path, std::string& error)
{
    return rows.open(path,
        "open time,close time,side,lots,open price,close price,swap,profit,balance,note\n", error);
}

void TradeFile::closed(const Trade& trade)
{
    rows.append(formatTime(trade.openTime) + "," + formatTime(trade.closeTime) + ","
        + (trade.side == Side::buy ? "buy" : "sell") + "," + decimalText(trade.lots) + ","
        + decimalText(trade.openPrice) + "," + decimalText(trade.closePrice) + ","
        + decimalText(cents(trade.swap)) + "," + decimalText(cents(trade.profit)) + ","
        + decimalText(cents(trade.balance)) + ","
        + (trade.stoppedOut         ? "stop out"
                : trade.closedAtEnd ? "end of data"
                                    : "")
        + "\n");
}
