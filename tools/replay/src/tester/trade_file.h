// The --trades file: one CSV row per closed trade, as it closes.
#pragma once

#include "row_file.h"
#include "trading.h"

#include <string>

// "open time,close time,side,lots,open price,close price,swap,profit,balance,
// note"; the note is "stop out" for a position the margin level closed,
// "end of data" for the one closed when the data ended. Sums of money are
// in cents, as the account books them and as the report counts a trade won
// or lost.
class TradeFile : public TradeListener {
public:
    bool open(const std::string& path, std::string& error);
    void closed(const Trade& trade) override;
    bool close(std::string& error)
    {
        return rows.close(error);
    }
    // The trades so far on disk, from another thread: for a process about to end.
    void abandon()
    {
        rows.abandon();
    }

private:
    RowFile rows;
};
