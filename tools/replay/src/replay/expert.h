// One Java expert object, reached through the library's exports as the
// terminal reaches it: made by class name in a slot, its properties set and
// read, given ticks and bars, and destroyed. Most calls have no failure
// result; after each, the library's getLastErrorText says whether it failed
// ("" after a call that went well), and the expert counts the failures.
#pragma once

#include "bar_builder.h"
#include "library.h"
#include "values.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <string>

struct Property {
    PropertyType type;
    std::string name;
    std::string value; // as the user wrote it; empty for a property to read
    bool swept = false; // given by --sweep, which its messages then name
};

// A call that failed: which export, where in the replay, and the library's reason.
struct Failure {
    std::string call; // "processTick"
    std::string place; // "ticks.csv:12", or "" outside the replay
    std::string reason;
};

// The failures of the calls after the object was made.
struct Failures {
    long count = 0;
    Failure first, latest;
};

// "processTick at ticks.csv:12: reason".
std::string failureText(const Failure& failure);
// "the library reported 2 failed calls during the run, the first ...; the
// latest ...", as a single run says it and a sweep's row keeps it.
std::string failedCallsText(const Failures& failures);

class Expert {
public:
    explicit Expert(const Exports& exports)
        : exports(exports)
    {
    }
    Expert(const Expert&) = delete;
    Expert& operator=(const Expert&) = delete;

    // Creates the object of `className` ("korvane/samples/X" or with dots);
    // false with the library's reason.
    bool create(const std::string& className, std::string& error);
    // Sets one property; false with what was wrong with the value, or the
    // library's reason.
    bool set(const Property& property, std::string& error);
    // Reads one property back as JSON; null with `error` set when it fails.
    nlohmann::json get(const Property& property, std::string& error);

    void init()
    {
        exports.initObject(slot);
        check("initObject");
    }
    int tick(double bid, double ask)
    {
        const int answer = exports.processTick(slot, bid, ask);
        check("processTick");
        return answer;
    }
    void bar(const Bar& bar)
    {
        exports.addNewBar(slot, bar.open, bar.high, bar.low, bar.close);
        check("addNewBar");
    }
    void deinit()
    {
        exports.deinitObject(slot);
        check("deinitObject");
    }
    // Destroys the object, once; the destructor doesn't.
    void destroy();

    // Where the replay is, for the failures it meets ("ticks.csv:12"); asked
    // only when a call failed.
    void setPlace(std::function<std::string()> place)
    {
        currentPlace = std::move(place);
    }
    const Failures& failures() const
    {
        return failed;
    }

private:
    // Counts the call just made when the library says it failed; false then.
    bool check(const char* call)
    {
        const char* text = exports.getLastErrorText();
        if (text == nullptr || *text == '\0')
            return true;
        noteFailure(call, text);
        return false;
    }
    void noteFailure(const char* call, const char* reason);

    const Exports& exports;
    int slot = -1;
    Failures failed;
    std::function<std::string()> currentPlace;
};
