// One Java expert object, reached through the library's exports as the
// terminal reaches it: made by class name in a slot, its properties set and
// read, given ticks and bars, and destroyed. The calls have no failure
// results of their own; the library's text for the latest failure tells.
#pragma once

#include "bar_builder.h"
#include "library.h"

#include <nlohmann/json.hpp>

#include <string>

enum class PropertyType { integer, real, text, boolean };

// "int", "double", "string" or "bool", as the options name the types.
const char* typeName(PropertyType type);

struct Property {
    PropertyType type;
    std::string name;
    std::string value; // as the user wrote it; empty for a property to read
};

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
    }
    int tick(double bid, double ask)
    {
        return exports.processTick(slot, bid, ask);
    }
    void bar(const Bar& bar)
    {
        exports.addNewBar(slot, bar.open, bar.high, bar.low, bar.close);
    }
    void deinit()
    {
        exports.deinitObject(slot);
    }
    // Destroys the object, once; the destructor doesn't.
    void destroy();

    // The library's latest failure text, to tell later whether calls failed.
    std::string failureText() const
    {
        return lastErrorText(exports);
    }

private:
    const Exports& exports;
    int slot = -1;
};
