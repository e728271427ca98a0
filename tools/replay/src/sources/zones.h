// Time zones as users name them, and the shift of an input's times from its
// data's zone into the server's, through the system's time-zone database
// (Howard Hinnant's date/tz over /usr/share/zoneinfo).
#pragma once

#include "input.h"

#include <date/tz.h>

#include <memory>
#include <string>

// A zone: an IANA name ("Europe/Athens"), a fixed offset ("UTC", "UTC+2",
// "UTC-5", "UTC+05:30"), or "ny-close", the brokers' New York close (New
// York's time seven hours on: UTC+2 in winter, UTC+3 in New York's summer).
struct Zone {
    std::string name; // as the user wrote it
    const date::time_zone* rules = nullptr; // null for a fixed offset
    std::chrono::seconds offset { 0 }; // the fixed offset, or the shift after the rules
};

// False with `error` for a name that is none of the above.
bool parseZone(const std::string& text, Zone& zone, std::string& error);

// The zone as the layout line says it: "UTC", "UTC-5", "Europe/Athens",
// "ny-close (UTC+2, UTC+3 in New York's summer)".
std::string zoneText(const Zone& zone);

// Converts one way, keeping a series in order: a local time that a change
// of daylight saving makes repeat is read as the earlier of its two instants
// unless that would go back before `notBefore`, and a local time that the
// change skips is read with the offset before it.
Millis toUtc(const Zone& zone, Millis local, Millis notBefore);
Millis fromUtc(const Zone& zone, Millis utc);

// An input's rows with their times moved from `from` into `to`; times that
// the server's clock repeats (it goes back an hour) are held at the latest
// one shown, so that the series never goes back. Without `to`, the times stay
// as they are and the zone is only said.
class ZoneShift : public RowSource {
public:
    ZoneShift(std::unique_ptr<RowSource> source, const Zone& from, const Zone* to);

    Next next(Row& row, std::string& reason) override;
    const std::string& name() const override
    {
        return source->name();
    }
    long position() const override
    {
        return source->position();
    }
    std::string describe() const override;
    std::uint64_t bytesRead() const override
    {
        return source->bytesRead();
    }
    std::uint64_t size() const override
    {
        return source->size();
    }
    std::string symbol() const override
    {
        return source->symbol();
    }
    int periodMinutes() const override
    {
        return source->periodMinutes();
    }
    bool sameRow() const override
    {
        return source->sameRow();
    }
    bool ofTicks() const override
    {
        return source->ofTicks();
    }
    int digits() const override
    {
        return source->digits();
    }
    std::string origin() const override
    {
        return source->origin();
    }
    std::string zones() const override;

private:
    // The rules in force around the latest times, so that a row costs a
    // comparison rather than a search of the zone's changes.
    struct Span {
        Millis begin = 0, end = 0; // UTC, the rules' own span
        Millis offset = 0; // with the zone's shift
    };
    Millis sourceToUtc(Millis local);
    Millis utcToServer(Millis utc);

    std::unique_ptr<RowSource> source;
    Zone from, to;
    Span fromSpan, toSpan;
    bool converting;
    Millis lastUtc = INT64_MIN, lastShown = INT64_MIN;
};
