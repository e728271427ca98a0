// The MQL4 include declares the library's exports as a terminal of build
// 600 or later calls them: the UTF-16 twin wherever a text goes in or out,
// with the twin's arguments and result read from the 8-bit declaration, so
// that the include and the library's own list of its exports, korvane.h,
// never drift apart.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace {

// The kinds of a declaration: its result, then each argument.
using Kinds = std::vector<std::string>;
using Declarations = std::map<std::string, Kinds>;

std::string readSource(const char* path)
{
    std::ifstream in(std::string(KORVANE_SOURCE_DIR) + "/" + path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_FALSE(text.str().empty()) << path;
    return text.str();
}

// "const char* name" and "string name" are texts; otherwise the C type.
std::string kindOf(const std::string& type)
{
    if (type.find("char") != std::string::npos || type.find("string") != std::string::npos)
        return "text";
    static const std::regex first(R"(^\s*(?:const\s+)?(\w+))");
    std::smatch match;
    return std::regex_search(type, match, first) ? match[1].str() : type;
}

Kinds kindsOf(const std::string& result, const std::string& arguments)
{
    Kinds kinds { kindOf(result) };
    std::stringstream split(arguments);
    std::string argument;
    while (std::getline(split, argument, ','))
        if (argument.find_first_not_of(" \t\r\n") != std::string::npos
            && kindOf(argument) != "void")
            kinds.push_back(kindOf(argument));
    return kinds;
}

bool hasText(const Kinds& kinds)
{
    return std::find(kinds.begin(), kinds.end(), "text") != kinds.end();
}

// KORVANE_EXPORTS of korvane.h: "X(result, name, (arguments))", an export a
// line, each with a one-line comment above it, its contract.
Declarations headerDeclarations()
{
    std::stringstream lines(readSource("include/korvane.h"));
    static const std::regex entry(R"(^\s+X\(([^,]+),\s*(\w+),\s*\(([^)]*)\)\)\s*\\?$)");
    static const std::regex contract(R"(^\s+/\* .+ \*/\s*\\$)");
    Declarations found;
    std::string line, previous;
    while (std::getline(lines, line)) {
        std::smatch match;
        if (std::regex_match(line, match, entry)) {
            EXPECT_TRUE(std::regex_match(previous, contract)) << "no contract above " << line;
            EXPECT_EQ(found.count(match[2]), 0u) << match[2] << " is listed twice";
            found[match[2]] = kindsOf(match[1], match[3]);
        }
        previous = line;
    }
    EXPECT_EQ(found.size(), 25u);
    return found;
}

// The #import "korvane.dll" block; every declaration has a comment line
// above it, on what it gives on failure.
Declarations includeDeclarations()
{
    std::stringstream lines(readSource("mql4/Include/korvane.mqh"));
    static const std::regex declaration(R"(^(\w+)\s+(\w+)\s*\(([^)]*)\)\s*;\s*$)");
    Declarations found;
    std::string line, previous;
    bool inBlock = false;
    while (std::getline(lines, line)) {
        if (line.rfind("#import", 0) == 0) {
            if (inBlock)
                break;
            inBlock = line == "#import \"korvane.dll\"";
        } else if (inBlock) {
            std::smatch match;
            if (std::regex_match(line, match, declaration)) {
                EXPECT_EQ(previous.rfind("// ", 0), 0u) << "no comment above " << line;
                found[match[2]] = kindsOf(match[1], match[3]);
            } else if (line.rfind("//", 0) != 0 && !line.empty()) {
                ADD_FAILURE() << "not a declaration: " << line;
            }
        }
        previous = line;
    }
    return found;
}

} // namespace

TEST(Include, DeclaresEveryExportAsTheTerminalCallsIt)
{
    Declarations exported = headerDeclarations();
    Declarations expected;
    for (const auto& [name, kinds] : exported) {
        bool isTwin = name.back() == 'W' && exported.count(name.substr(0, name.size() - 1)) != 0;
        if (isTwin)
            continue; // checked with its 8-bit export below
        if (!hasText(kinds)) {
            expected[name] = kinds;
            continue;
        }
        std::string twin = name + "W";
        expected[twin] = kinds;
        if (exported.count(twin) != 0) {
            EXPECT_EQ(exported[twin], kinds) << twin << " differs from " << name;
        }
    }
    Declarations declared = includeDeclarations();
    EXPECT_EQ(declared.size(), expected.size());
    EXPECT_EQ(declared, expected);
}
