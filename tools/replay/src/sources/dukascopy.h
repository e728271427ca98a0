// Dukascopy's tick history as it downloads: one file an hour in the folders
// SYMBOL/YYYY/MM/DD/HHh_ticks.bi5, the month counted from 00, each file
// LZMA-compressed in the "alone" format around 20-byte big-endian records:
// milliseconds since the hour (uint32), ask and bid in points (uint32), ask
// and bid volume (float32). Times are UTC. A 0-byte file is an hour without
// ticks; an hour without a file is a gap.
#pragma once

#include "input.h"

#include <lzma.h>

#include <cstdio>
#include <string>
#include <vector>

// The point of a symbol's prices as Dukascopy writes them: 0.001 for JPY
// pairs and for gold and silver (XAU, XAG), 0.00001 for the others. As the
// count of decimals: 3 or 5.
int dukascopyDigits(const std::string& symbol);

// Whether `path` is Dukascopy's: a .bi5 file, or a folder that holds a
// symbol's year folders (or is one symbol's).
bool isDukascopyInput(const std::string& path);

class DukascopyInput : public RowSource {
public:
    DukascopyInput() = default;
    ~DukascopyInput() override;
    DukascopyInput(const DukascopyInput&) = delete;
    DukascopyInput& operator=(const DukascopyInput&) = delete;

    // Finds the hours under `path` (a folder of symbols with one symbol, a
    // symbol's folder, or one hour's file, whose folders name its hour);
    // `digits` of the prices, or -1 for the symbol's usual ones. False with
    // `error` when there are none or the folders say no hour.
    bool open(const std::string& name, const std::string& path, int digits, std::string& error);

    Next next(Row& row, std::string& reason) override;
    const std::string& name() const override
    {
        return inputName;
    }
    // The tick's number among all the hours' ticks.
    long position() const override
    {
        return tickNumber;
    }
    std::string describe() const override;
    std::uint64_t bytesRead() const override
    {
        return bytesDone + fileBytes;
    }
    std::uint64_t size() const override
    {
        return totalBytes;
    }
    std::string symbol() const override
    {
        return symbolName;
    }
    std::string origin() const override
    {
        return "Dukascopy";
    }
    bool ofTicks() const override
    {
        return true;
    }
    int digits() const override
    {
        return priceDigits;
    }

private:
    struct Hour {
        std::string path;
        Millis start; // UTC
        std::uint64_t bytes;
    };
    bool openHour(std::string& reason);
    bool decodeMore(std::string& reason);
    Next record(Row& row, std::string& reason);
    void closeHour();

    std::string inputName, symbolName;
    double scale = 100000; // points in a unit of the price
    int priceDigits = 5;
    std::vector<Hour> hours;
    size_t nextHour = 0;
    std::FILE* file = nullptr;
    lzma_stream stream = LZMA_STREAM_INIT;
    bool decoding = false, inputEnded = false, streamEnded = false;
    std::vector<std::uint8_t> in, out;
    size_t outBegin = 0, outEnd = 0;
    Millis hourStart = 0;
    std::string hourPath;
    std::uint64_t bytesDone = 0, fileBytes = 0, totalBytes = 0;
    long tickNumber = 0;
};
