/*
 * Writes each closed trade as one CSV row, its sums rounded to cents and its prices and lots left
 * unrounded by cents().
 */
#include "trade_file.h"

#include "numbers.h"
#include "times.h"

#include <cstdio>

bool TradeFile::open(const std::string& path, std::string& error)
{
    return rows.open(path,
        "open time,close time,side,lots,open price,close price,swap,profit,balance,note\n", error);
}

// The fields must keep the order of the heading in open(). A trade closed by an opposite answer
// has an empty note, so its row ends in a comma.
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
