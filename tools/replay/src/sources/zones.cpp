/*
 * Parses the zones users name and moves row times from a source's zone to the server's, always by
 * way of UTC. parseZone fills a Zone with database rules, a fixed offset, or both; toUtc and
 * fromUtc convert single times by it. ZoneShift applies them to each row it pulls from the wrapped
 * source and keeps one span of constant offset per side to avoid repeated searches. Rows must pass
 * through one ZoneShift in their order, because lastUtc and lastShown carry from row to row to
 * settle repeated hours and keep the output from going back.
 */
#include "zones.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace chrono = std::chrono;

namespace {

using Milliseconds = chrono::milliseconds;
using SysTime = chrono::sys_time<Milliseconds>;
using LocalTime = date::local_time<Milliseconds>;

// "+2", "-5", "+05:30", "+0530" after "UTC" or "GMT"; "" for UTC itself.
bool parseOffset(const std::string& text, chrono::seconds& offset)
{
    if (text.empty()) {
        offset = chrono::seconds(0);
        return true;
    }
    if (text[0] != '+' && text[0] != '-')
        return false;
    std::string digits;
    for (size_t i = 1; i < text.size(); ++i) {
        // A colon counts only at index 3, after the sign and two hour digits: "+05:30" passes,
        // "+5:30" is refused.
        if (text[i] == ':' && i == 3)
            continue;
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return false;
        digits += text[i];
    }
    int hours = 0, minutes = 0;
    if (digits.size() == 1 || digits.size() == 2)
        hours = std::stoi(digits);
    else if (digits.size() == 4 && (text.size() == 5 || text[3] == ':')) {
        hours = std::stoi(digits.substr(0, 2));
        minutes = std::stoi(digits.substr(2));
    } else
        return false;
    if (hours > 14 || minutes > 59)
        return false;
    // The sign goes on the whole sum, so "-05:30" is -19800 seconds and not five hours back and
    // thirty minutes on.
    offset = chrono::hours(hours) + chrono::minutes(minutes);
    if (text[0] == '-')
        offset = -offset;
    return true;
}

std::string offsetText(chrono::seconds offset)
{
    if (offset == chrono::seconds(0))
        return "UTC";
    // Works on the size in minutes, with the sign written apart: -19800 seconds is 330 minutes,
    // "UTC-5:30".
    const long total = static_cast<long>(std::abs(offset.count()) / 60);
    std::string text
        = std::string("UTC") + (offset.count() < 0 ? "-" : "+") + std::to_string(total / 60);
    if (total % 60 != 0)
        text += ":" + std::string(total % 60 < 10 ? "0" : "") + std::to_string(total % 60);
    return text;
}

} // namespace

bool parseZone(const std::string& text, Zone& zone, std::string& error)
{
    zone = Zone();
    zone.name = text;
    if (text == "ny-close") {
        // The rules and the shift add up: New York's -5 and -4 become +2 and +3, changing on New
        // York's dates.
        zone.rules = date::locate_zone("America/New_York");
        zone.offset = chrono::hours(7);
        return true;
    }
    const std::string prefix = text.substr(0, 3);
    // A fixed offset leaves rules null, which is how the conversions tell it from a named zone. A
    // text that fails here is still tried as a database name.
    if ((prefix == "UTC" || prefix == "GMT") && parseOffset(text.substr(3), zone.offset))
        return true;
    try {
        zone.rules = date::locate_zone(text);
        return true;
    } catch (const std::runtime_error&) {
        // The database's only way to say it hasn't the name.
    }
    error = "no time zone " + text
        + " in the system's database (/usr/share/zoneinfo): give an IANA name such as "
          "Europe/Athens or America/New_York, a fixed offset such as UTC+2 or UTC-5, or "
          "ny-close (UTC+2, UTC+3 in New York's summer)";
    return false;
}

std::string zoneText(const Zone& zone)
{
    if (zone.rules == nullptr)
        return offsetText(zone.offset);
    if (zone.name == "ny-close")
        return "ny-close (UTC+2, UTC+3 in New York's summer)";
    return zone.name;
}

Millis fromUtc(const Zone& zone, Millis utc)
{
    const SysTime instant { Milliseconds(utc) };
    chrono::seconds offset = zone.offset;
    if (zone.rules != nullptr)
        offset += zone.rules->get_info(chrono::floor<chrono::seconds>(instant)).offset;
    return utc + chrono::duration_cast<Milliseconds>(offset).count();
}

Millis toUtc(const Zone& zone, Millis local, Millis notBefore)
{
    // The zone's own shift comes off first, since the rules know only their own local time:
    // midnight in ny-close is looked up as 17:00 in New York.
    const Millis shifted = local - chrono::duration_cast<Milliseconds>(zone.offset).count();
    if (zone.rules == nullptr)
        return shifted;
    const LocalTime time { Milliseconds(shifted) };
    const date::local_info info = zone.rules->get_info(chrono::floor<chrono::seconds>(time));
    auto instant = [shifted](const date::sys_info& rule) {
        return shifted - chrono::duration_cast<Milliseconds>(rule.offset).count();
    };
    // When New York goes back, 01:30 is 05:30 or 06:30 UTC; with `notBefore` at 05:45 the second
    // is taken.
    if (info.result == date::local_info::ambiguous && instant(info.first) < notBefore)
        return instant(info.second);
    return instant(info.first); // the only one, the earlier, or the offset before a gap
}

ZoneShift::ZoneShift(std::unique_ptr<RowSource> source, const Zone& from, const Zone* to)
    : source(std::move(source))
    , from(from)
    , converting(to != nullptr)
{
    if (to != nullptr)
        this->to = *to;
}

namespace {

Millis millisOf(std::chrono::seconds value)
{
    return chrono::duration_cast<Milliseconds>(value).count();
}

// The span of the rules that hold at `utc`, a day short of each change at
// both ends: within it, a local time has one instant and no other rule's
// local times reach it.
template <class Span> Span spanAt(const Zone& zone, Millis utc)
{
    const date::sys_info info
        = zone.rules->get_info(chrono::floor<chrono::seconds>(SysTime { Milliseconds(utc) }));
    constexpr Millis day = 86400000;
    const Millis begin = millisOf(info.begin.time_since_epoch());
    const Millis end = millisOf(info.end.time_since_epoch());
    // The day is taken only from ends well clear of the type's limits, so the arithmetic can't
    // overflow.
    return { begin > INT64_MIN / 2 ? begin + day : begin, end < INT64_MAX / 2 ? end - day : end,
        millisOf(info.offset + zone.offset) };
}

} // namespace

Millis ZoneShift::sourceToUtc(Millis local)
{
    // Tries the cached offset and accepts it only if the result lies in the cached span. The first
    // call finds the span empty (0 to 0) and takes the full conversion, as do rows within a day of
    // a change.
    if (from.rules != nullptr) {
        const Millis utc = local - fromSpan.offset;
        if (utc >= fromSpan.begin && utc < fromSpan.end)
            return utc;
    }
    const Millis utc = toUtc(from, local, lastUtc);
    if (from.rules != nullptr)
        fromSpan = spanAt<Span>(from, utc);
    return utc;
}

Millis ZoneShift::utcToServer(Millis utc)
{
    if (to.rules == nullptr)
        return fromUtc(to, utc);
    if (utc < toSpan.begin || utc >= toSpan.end)
        toSpan = spanAt<Span>(to, utc);
    if (utc < toSpan.begin || utc >= toSpan.end)
        return fromUtc(to, utc); // within a day of a change
    return utc + toSpan.offset;
}

RowSource::Next ZoneShift::next(Row& row, std::string& reason)
{
    const Next next = source->next(row, reason);
    if (next != Next::row || !converting)
        return next;
    const Millis utc = sourceToUtc(row.time);
    // Kept at the maximum, so a row that goes back in the data doesn't lower the bound for reading
    // a repeated hour.
    lastUtc = std::max(lastUtc, utc);
    // The server's clock going back an hour shows the same times twice: they
    // are held at the latest until the clock passes it again.
    row.time = std::max(utcToServer(utc), lastShown);
    // In Athens 00:59 UTC shows 03:59 and 01:00 UTC would show 03:00 again: rows stay at 03:59
    // until the clock passes it.
    lastShown = row.time;
    return next;
}

std::string ZoneShift::describe() const
{
    std::string text = source->describe() + ", " + zoneText(from);
    if (converting)
        text += ", replayed in " + zoneText(to);
    return text;
}

std::string ZoneShift::zones() const
{
    return "the data's " + zoneText(from)
        + (converting ? ", replayed in " + zoneText(to) : ", replayed as it is (no --server-tz)");
}
