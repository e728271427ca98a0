/*
 * Writes closed trades to a CSV file as the simulator reports them, through a buffer the object
 * owns. open must succeed before the first trade arrives, and close tells whether all rows reached
 * the file.
 */
#include "trade_file.h"

#include "times.h"

#include <errno.h>
#include <string.h>

#include <cmath>

std::string decimalText(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.8f", value);
    std::string result = text;
    // The eight decimals guarantee a point, which stops the stripping: "100.00000000" becomes
    // "100." and then "100", never "1".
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
    file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        error = path + ": " + strerror(errno);
        return false;
    }
    buffer.resize(1 << 16);
    // The buffer has to be set before the first write, and must stay in place until the stream is
    // closed.
    std::setvbuf(file, buffer.data(), _IOFBF, buffer.size());
    std::fputs("open time,close time,side,lots,open price,close price,profit,balance,note\n", file);
    return true;
}

void TradeFile::closed(const Trade& trade)
{
    const std::string row = formatTime(trade.openTime) + "," + formatTime(trade.closeTime) + ","
        + (trade.side == Side::buy ? "buy" : "sell") + "," + decimalText(trade.lots) + ","
        + decimalText(trade.openPrice) + "," + decimalText(trade.closePrice) + ","
        + decimalText(trade.profit) + "," + decimalText(trade.balance) + ","
        + (trade.closedAtEnd ? "end of data" : "") + "\n";
    std::fwrite(row.data(), 1, row.size(), file);
}

bool TradeFile::close(std::string& error)
{
    // Asked before fclose, which ends the stream; fclose flushes the last rows, so it can fail on
    // its own.
    const bool written = std::ferror(file) == 0;
    const bool closed = std::fclose(file) == 0;
    file = nullptr;
    if (!written || !closed)
        error = strerror(errno);
    return written && closed;
}
