/*
 * Looks for mistakes in a run's options and stops at the first, leaving its message in error.
 * checkBeforeStart goes from the chart's name and the properties' values to the class name, the
 * class path's entries and at last the class files. That last check brings set and swept
 * properties into one form and compares each with what the class lets be set. Where a name or type
 * doesn't fit, the message offers what would, taken from the same class files.
 */
#include "mistakes.h"

#include "class_files.h"
#include "nearest.h"
#include "values.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// A property as an option names it: "--int", "FastPeriod", "int".
struct NamedProperty {
    // For a --sweep, value holds the whole text of the option, not only the part after the equals
    // sign.
    std::string option, name, type, value;
};

// Brings --int and its kind and --sweep into one form, so that checkProperty can treat them alike.
// "int:FastPeriod=3:30" becomes type "int" and name "FastPeriod".
std::vector<NamedProperty> namedProperties(const Options& options)
{
    std::vector<NamedProperty> named;
    for (const Property& property : options.properties)
        named.push_back({ std::string("--") + typeName(property.type), property.name,
            typeName(property.type), property.value });
    for (const std::string& sweep : options.sweeps) {
        const size_t colon = sweep.find(':'), equals = sweep.find('=');
        // The colon must come before the equals sign to part a type from a name. In "X=1:5" it
        // belongs to the values, so that sweep names no property and is passed over.
        if (colon != std::string::npos && equals != std::string::npos && colon < equals)
            named.push_back({ "--sweep", sweep.substr(colon + 1, equals - colon - 1),
                sweep.substr(0, colon), sweep });
    }
    return named;
}

// error must be empty on entry, as the result is read from it.
bool checkValue(const Property& property, std::string& error)
{
    // These only receive what the parsers read; the check needs to know whether parsing worked,
    // not the value.
    int integer;
    double real;
    bool boolean;
    const std::string start = std::string("--") + typeName(property.type) + " " + property.name
        + "=" + property.value + ": \"" + property.value + "\" is ";
    switch (property.type) {
    case PropertyType::integer:
        if (!parseWhole(property.value, integer))
            error = start + "no int (a whole number from -2147483648 to 2147483647)";
        break;
    case PropertyType::real:
        if (!parseWhole(property.value, real))
            error = start + "no number (write it with a point, e.g. 0.1)";
        break;
    case PropertyType::boolean:
        if (!parseBoolean(property.value, boolean))
            error = start + "no true or false";
        break;
    // Any text will do for a String property, the empty one too.
    case PropertyType::text: break;
    }
    return error.empty();
}

// Splits at colons and drops empty entries: "a.jar::b" gives "a.jar" and "b".
std::vector<std::string> splitClassPath(const std::string& classpath)
{
    std::vector<std::string> entries;
    size_t start = 0;
    while (start <= classpath.size()) {
        // Without a further colon, find returns npos, which min cuts to the length. For "a.jar"
        // that is 5, so the whole text is one entry, start becomes 6 and the loop ends.
        const size_t colon = std::min(classpath.find(':', start), classpath.size());
        if (colon > start)
            entries.push_back(classpath.substr(start, colon - start));
        start = colon + 1;
    }
    return entries;
}

bool checkClassPathEntries(const Options& options, std::string& error)
{
    for (const std::string& entry : splitClassPath(options.classpath)) {
        // With an error code, the file system calls report trouble through it instead of throwing.
        std::error_code ignored;
        if (!fs::exists(entry, ignored)) {
            error = "--classpath " + entry + ": no such jar or folder"
                + (fs::path(entry).is_relative()
                        ? " (relative to " + fs::current_path(ignored).string() + ")"
                        : "");
            return false;
        }
    }
    return true;
}

// "MyExpert.class" and its kind: the user gave a file where a class name goes.
bool checkClassNameIsNoFile(const std::string& className, std::string& error)
{
    // The part after the last dot counts as the extension, so "demo.Expert" has ".Expert" and
    // passes. Like checkValue, this needs error to be empty on entry.
    const fs::path given(className);
    const std::string extension = given.extension().string();
    const std::string stem = given.stem().string();
    if (extension == ".class")
        error = className + ": give the class name, not the file: " + stem
            + ", with the folder that holds " + given.filename().string()
            + " (or its package's top folder) on --classpath";
    else if (extension == ".java")
        error = className
            + ": give the class name, not the source: compile it (javac --release "
              "8 -cp build/java/korvane.jar -d classes "
            + className + ") and give " + stem + " with --classpath classes";
    else if (extension == ".jar")
        error = className + ": give the jar to --classpath and the expert's class name here";
    return error.empty();
}

// Joins at most the given number of names and counts the rest: ten names with a limit of 8 give
// eight and ", and 2 more".
std::string listed(const std::vector<std::string>& names, size_t most)
{
    std::string text;
    for (size_t i = 0; i < names.size() && i < most; ++i)
        text += (i > 0 ? ", " : "") + names[i];
    if (names.size() > most)
        text += ", and " + std::to_string(names.size() - most) + " more";
    return text;
}

// Goes through all class names on the path and opens each to see whether it is an expert, which is
// work done only once the lookup has failed.
std::string classNotFound(const ClassPathFiles& classPath, const std::string& internalName)
{
    std::vector<std::string> experts;
    for (const std::string& name : classPath.classNames())
        if (std::optional<ClassFile> found = classPath.find(name);
            found && isExpertClass(classPath, *found))
            experts.push_back(name);
    std::string text = "no class " + internalName + " on the class path (looked in "
        + listed(classPath.entries(), classPath.entries().size()) + ")";
    if (experts.empty())
        return text
            + "; none of it holds an expert class (a public class with int processTick(double, "
              "double))";
    // The list is cut at 8, so the order decides which experts the user sees.
    return text + "; its expert classes: " + listed(nearestFirst(internalName, experts), 8);
}

std::string propertyList(const std::vector<ClassProperty>& properties, const std::string& near)
{
    std::vector<std::string> names;
    for (const ClassProperty& property : properties)
        names.push_back(property.name);
    std::vector<std::string> described;
    for (const std::string& name : nearestFirst(near, names))
        for (const ClassProperty& property : properties)
            if (property.name == name)
                described.push_back(property.name + " (" + property.type + ")");
    described.erase(std::unique(described.begin(), described.end()), described.end());
    return listed(described, 12);
}

// True when the class has the property under the wanted name and type. Otherwise the message
// depends on whether the name exists under another type or not at all.
bool checkProperty(const NamedProperty& wanted, const std::string& className,
    const std::vector<ClassProperty>& properties, std::string& error)
{
    std::vector<std::string> otherTypes;
    for (const ClassProperty& property : properties) {
        // A name may be settable under several types; one match is enough, so other types are only
        // collected until the loop has seen them all.
        if (property.name == wanted.name && property.type == wanted.type)
            return true;
        if (property.name == wanted.name)
            otherTypes.push_back(property.type);
    }
    // A sweep's value already holds its type and name, so it is shown as typed; the other options
    // are put together again.
    const std::string given = wanted.option == "--sweep"
        ? "--sweep " + wanted.value
        : wanted.option + " " + wanted.name + "=" + wanted.value;
    if (!otherTypes.empty()) {
        // The first type found is the one suggested: "--int Lots=1" on a class with a double Lots
        // gets the advice "--double Lots=1".
        const std::string type = otherTypes.front();
        error = given + ": " + className + " has " + wanted.name + " as " + type + ", not "
            + wanted.type + "; use "
            + (wanted.option == "--sweep" ? "--sweep " + type + ":" + wanted.name + "=..."
                                          : "--" + type + " " + wanted.name + "=" + wanted.value);
        return false;
    }
    error = given + ": " + className + " has no property " + wanted.name
        + (properties.empty() ? " and no other either (a property is a method set" + wanted.name
                    + "(int), or of a double, String or boolean)"
                              : "; the class has " + propertyList(properties, wanted.name));
    return false;
}

// The class and its properties, when the class path the JVM will get is the
// one the options give (not a properties file of the user's own).
bool checkClassAndProperties(const Options& options, std::string& error)
{
    std::vector<std::string> entries = splitClassPath(options.classpath);
    // The API jar is searched as well, after the user's entries.
    entries.push_back(apiJarPath());
    ClassPathFiles classPath(entries);
    std::string internalName = options.className;
    // Class files name classes with slashes, so "demo.Expert" is looked up as "demo/Expert".
    std::replace(internalName.begin(), internalName.end(), '.', '/');
    const std::optional<ClassFile> expert = classPath.find(internalName);
    if (!expert) {
        error = options.className + ": " + classNotFound(classPath, internalName);
        return false;
    }
    bool complete = false;
    const std::vector<ClassProperty> properties = settableProperties(classPath, *expert, complete);
    if (!complete)
        return true; // a superclass elsewhere may have them: the library will tell
    for (const NamedProperty& wanted : namedProperties(options))
        if (!checkProperty(wanted, options.className, properties, error))
            return false;
    return true;
}

} // namespace

bool checkChartFile(const std::string& chartFile, std::string& error)
{
    // Both charts are drawn as SVG; a file named otherwise would hold SVG
    // under a name that viewers open as something else.
    std::string extension = fs::path(chartFile).extension().string();
    // Lower case is only for the comparison, so "CHART.SVG" passes. The cast matters because
    // tolower is undefined for negative values, which a plain char may hold.
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (chartFile.empty() || extension == ".svg")
        return true;
    // The suggestion keeps folder and name and changes the extension: "out/chart.png" becomes
    // "out/chart.svg".
    error = "--chart " + chartFile + ": charts are written as SVG; give a name ending in .svg, "
        + "e.g. --chart " + fs::path(chartFile).replace_extension(".svg").string()
        + " (a browser opens it and can print it)";
    return false;
}

bool checkBeforeStart(const Options& options, std::string& error)
{
    if (!checkChartFile(options.chartFile, error))
        return false;
    for (const Property& property : options.properties)
        if (!checkValue(property, error))
            return false;
    if (!checkClassNameIsNoFile(options.className, error) || !checkClassPathEntries(options, error))
        return false;
    // True here means that the class wasn't looked at, not that it was found.
    if (!classPathIsTheOptions(terminalSettings(options)))
        return true;
    return checkClassAndProperties(options, error);
}
