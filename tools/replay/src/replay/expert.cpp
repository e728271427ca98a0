/*
 * Drives one object through the library's exports, addressing it by the slot that create obtains.
 * Since errors are reported through a separate text, that text is read right after a call, before
 * another can replace it. Failures met by get, destroy and the replay calls are counted in
 * `failed`, while create and set report theirs only through `error`.
 */
#include "expert.h"

#include "values.h"

#include <algorithm>

std::string failureText(const Failure& failure)
{
    return failure.call + (failure.place.empty() ? "" : " at " + failure.place) + ": "
        + failure.reason;
}

// Expects at least one failure. With exactly one, the first and the latest are the same, so the
// latest is left out.
std::string failedCallsText(const Failures& failures)
{
    return "the library reported " + std::to_string(failures.count) + " failed call"
        + (failures.count > 1 ? "s" : "") + " during the run, the first "
        + failureText(failures.first)
        + (failures.count > 1 ? "; the latest " + failureText(failures.latest) : "");
}

bool Expert::create(const std::string& className, std::string& error)
{
    // JNI names classes with "/"; "korvane.samples.X" is taken as meant.
    std::string jniName = className;
    std::replace(jniName.begin(), jniName.end(), '.', '/');
    // A negative slot means that no object was made, and destroy then does nothing.
    slot = exports.newInstance(jniName.c_str());
    if (slot < 0)
        error = "can't create " + className + ": " + lastErrorText(exports);
    return slot >= 0;
}

void Expert::noteFailure(const char* call, const char* reason)
{
    // The texts are copied into strings, so the record outlasts the library's own buffer.
    Failure failure { call, currentPlace ? currentPlace() : std::string(), reason };
    // The first failure becomes both first and latest; `failure` is copied here because it is
    // moved from below.
    if (failed.count++ == 0)
        failed.first = failure;
    failed.latest = std::move(failure);
}

namespace {
// How the user wrote the property: "--int Period" or "--sweep int:Period".
std::string optionText(const Property& property)
{
    return property.swept ? std::string("--sweep ") + typeName(property.type) + ":" + property.name
                          : std::string("--") + typeName(property.type) + " " + property.name;
}
} // namespace

bool Expert::set(const Property& property, std::string& error)
{
    const char* name = property.name.c_str();
    int integer;
    double real;
    bool boolean;
    switch (property.type) {
    case PropertyType::integer:
        // The value is parsed before the export is called, so text that is no int doesn't reach
        // the library.
        if (!parseWhole(property.value, integer)) {
            error = optionText(property) + ": \"" + property.value + "\" is no int";
            return false;
        }
        exports.setIntProperty(slot, name, integer);
        break;
    case PropertyType::real:
        if (!parseWhole(property.value, real)) {
            error = optionText(property) + ": \"" + property.value + "\" is no number";
            return false;
        }
        exports.setDoubleProperty(slot, name, real);
        break;
    case PropertyType::text: exports.setStringProperty(slot, name, property.value.c_str()); break;
    case PropertyType::boolean:
        if (!parseBoolean(property.value, boolean)) {
            error = optionText(property) + ": \"" + property.value + "\" is no true or false";
            return false;
        }
        exports.setBoolProperty(slot, name, boolean ? 1 : 0);
        break;
    }
    // One check serves all four types, as each case has made just one library call by now.
    const std::string reason = lastErrorText(exports);
    if (!reason.empty()) {
        error = optionText(property) + ": " + reason;
        return false;
    }
    return true;
}

nlohmann::json Expert::get(const Property& property, std::string& error)
{
    const char* name = property.name.c_str();
    nlohmann::json value;
    switch (property.type) {
    case PropertyType::integer: value = exports.getIntProperty(slot, name); break;
    case PropertyType::real: value = exports.getDoubleProperty(slot, name); break;
    case PropertyType::text: {
        const char* text = exports.getStringProperty(slot, name);
        // A null text leaves the JSON value null, which on its own is no failure: `error` stays
        // untouched unless the check below fails.
        if (text != nullptr)
            value = std::string(text);
        break;
    }
    case PropertyType::boolean: value = exports.getBoolProperty(slot, name) != 0; break;
    }
    // Indexed by the property's type, so the names must stand in the order of PropertyType's
    // enumerators.
    static const char* const calls[]
        = { "getIntProperty", "getDoubleProperty", "getStringProperty", "getBoolProperty" };
    if (!check(calls[static_cast<int>(property.type)])) {
        // The failed check has just stored its reason in `failed.latest`.
        error = std::string("--get ") + typeName(property.type) + ":" + property.name + ": "
            + failed.latest.reason;
        return nullptr;
    }
    return value;
}

void Expert::destroy()
{
    // Makes a second call, or one without a created object, harmless.
    if (slot < 0)
        return;
    exports.destroy(slot);
    slot = -1;
    check("destroy");
}
