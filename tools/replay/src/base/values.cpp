/*
 * Maps the property types to their names and back through one table, and tests a user's text
 * against a type by parsing it and dropping the result.
 */
#include "values.h"

namespace {

constexpr struct {
    PropertyType type;
    const char* name;
} propertyTypes[] = { { PropertyType::integer, "int" }, { PropertyType::real, "double" },
    { PropertyType::text, "string" }, { PropertyType::boolean, "bool" } };

} // namespace

const char* typeName(PropertyType type)
{
    for (const auto& known : propertyTypes)
        if (known.type == type)
            return known.name;
    return "";
}

bool parsePropertyType(std::string_view name, PropertyType& type)
{
    for (const auto& known : propertyTypes)
        if (name == known.name) {
            type = known.type;
            return true;
        }
    return false;
}

bool isValueOf(PropertyType type, std::string_view text)
{
    int integer;
    double real;
    bool boolean;
    switch (type) {
    // The parsed number is thrown away and only success counts: "12" passes as an int, while
    // "12.5" stops at the point and fails.
    case PropertyType::integer: return parseWhole(text, integer);
    case PropertyType::real: return parseWhole(text, real);
    case PropertyType::boolean: return parseBoolean(text, boolean);
    case PropertyType::text: break;
    }
    return true;
}
