// Translates an MQL4 source file into C++ for the prelude in mql4.h, line by
// line and by rule, so that the compiler checks what MetaEditor would:
//   - "#property" lines become comments;
//   - "input", "sinput" and "extern" variables become mql4::Input members,
//     which the simulated terminal sets and the program can only read;
//   - an #import "module.dll" block becomes C declarations of its functions
//     in a namespace of the module (MQL4's string is UTF-16, const char16_t*
//     here), so that any difference from the library's own declarations in
//     the same translation unit is an error, and MQL4 functions of the same
//     names that call them as the terminal does: found by name in the loaded
//     module, strings passed as pointers to their units and string results
//     copied;
//   - a program (an .mq4 file, with --program Name) becomes a struct Name
//     holding its global variables and functions, so that each chart has its
//     own; its #include lines stay in front of it.
// Usage: translate [--program Name] input.mq4 output
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

[[noreturn]] void fail(const std::string& file, int line, const std::string& why)
{
    std::cerr << file << ":" << line << ": " << why << "\n";
    exit(1);
}

// MQL4's types as the prelude names them, and as a DLL receives them.
const std::map<std::string, std::string> dllTypes = {
    { "void", "void" },
    { "bool", "bool" },
    { "char", "signed char" },
    { "uchar", "unsigned char" },
    { "short", "short" },
    { "ushort", "unsigned short" },
    { "int", "int" },
    { "uint", "unsigned int" },
    { "long", "long long" },
    { "ulong", "unsigned long long" },
    { "float", "float" },
    { "double", "double" },
    { "datetime", "long long" },
    { "color", "unsigned int" },
    { "string", "const char16_t*" },
};

struct Argument {
    std::string type;
    std::string name;
};

struct Import {
    std::string result;
    std::string name;
    std::vector<Argument> arguments;
};

std::string dllType(const std::string& type, const std::string& file, int line)
{
    auto found = dllTypes.find(type);
    if (found == dllTypes.end())
        fail(file, line, "no DLL type for the MQL4 type " + type);
    return found->second;
}

std::string moduleNamespace(std::string module)
{
    for (char& c : module)
        if (!isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return module;
}

void writeImports(std::ostream& out, const std::string& module, const std::vector<Import>& imports,
    const std::string& file, int line)
{
    std::string space = moduleNamespace(module);
    out << "namespace " << space << " {\nextern \"C\" {\n";
    for (const Import& import : imports) {
        out << dllType(import.result, file, line) << " " << import.name << "(";
        for (size_t i = 0; i < import.arguments.size(); ++i)
            out << (i ? ", " : "") << dllType(import.arguments[i].type, file, line) << " "
                << import.arguments[i].name;
        out << ");\n";
    }
    out << "}\n}\n";
    for (const Import& import : imports) {
        out << "inline " << import.result << " " << import.name << "(";
        for (size_t i = 0; i < import.arguments.size(); ++i)
            out << (i ? ", " : "") << "const " << import.arguments[i].type << "& "
                << import.arguments[i].name;
        out << ")\n{\n    static const auto function = mql4::importedFunction<decltype(&" << space
            << "::" << import.name << ")>(\"" << module << "\", \"" << import.name << "\");\n    ";
        std::string call = "mql4::allowedCall(function)(";
        for (size_t i = 0; i < import.arguments.size(); ++i)
            call += (i ? ", " : "") + std::string("mql4::toDll(") + import.arguments[i].name + ")";
        call += ")";
        if (import.result == "void")
            out << call << ";\n";
        else
            out << "return mql4::fromDll<" << import.result << ">(" << call << ");\n";
        out << "}\n";
    }
}

} // namespace

int main(int argc, char** argv)
{
    std::string program;
    int first = 1;
    if (argc > 2 && std::string(argv[1]) == "--program") {
        program = argv[2];
        first = 3;
    }
    if (argc != first + 2) {
        std::cerr << "usage: translate [--program Name] input output\n";
        return 2;
    }
    std::string file = argv[first];
    std::ifstream in(file);
    if (!in)
        fail(file, 0, "can't read it");

    static const std::regex property(R"(^\s*#property\b.*)");
    static const std::regex include(R"(^\s*#include\b.*)");
    static const std::regex importStart(R"re(^\s*#import\s+"([^"]+)"\s*$)re");
    static const std::regex importEnd(R"(^\s*#import\s*$)");
    static const std::regex declaration(R"(^\s*(\w+)\s+(\w+)\s*\(([^)]*)\)\s*;\s*(//.*)?$)");
    static const std::regex argument(R"(^\s*(?:const\s+)?(\w+)\s+(\w+)\s*$)");
    static const std::regex input(
        R"(^(\s*)(?:input|sinput|extern)\s+(\w+)\s+(\w+)\s*=\s*(.*?)\s*;(.*)$)");
    static const std::regex comment(R"(^\s*(//.*)?$)");

    std::stringstream head, body;
    std::string line, module;
    std::vector<Import> imports;
    bool inImport = false;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::smatch match;
        if (inImport) {
            if (std::regex_match(line, importEnd)) {
                writeImports(body, module, imports, file, number);
                body << "#line " << number + 1 << " \"" << file << "\"\n";
                inImport = false;
            } else if (std::regex_match(line, match, declaration)) {
                Import import { match[1], match[2], {} };
                std::stringstream split(match[3].str());
                std::string text;
                while (std::getline(split, text, ',')) {
                    std::smatch part;
                    if (std::regex_match(text, part, argument))
                        import.arguments.push_back({ part[1], part[2] });
                    else if (text.find_first_not_of(" \t") != std::string::npos && text != "void")
                        fail(file, number, "an argument this translation can't read: " + text);
                }
                imports.push_back(import);
                body << "// " << line << "\n";
            } else if (std::regex_match(line, comment)) {
                body << line << "\n";
            } else {
                fail(file, number, "not a declaration in an #import block: " + line);
            }
        } else if (std::regex_match(line, match, importStart)) {
            inImport = true;
            module = match[1];
            imports.clear();
            body << "// " << line << "\n";
        } else if (std::regex_match(line, property)) {
            body << "// " << line << "\n";
        } else if (!program.empty() && std::regex_match(line, include)) {
            head << line << "\n";
            body << "// " << line << "\n";
        } else if (std::regex_match(line, match, input)) {
            if (program.empty())
                fail(file, number, "an input outside a program");
            body << match[1] << "mql4::Input<" << match[2] << "> " << match[3] << " { \""
                 << match[3] << "\", " << match[4] << " };" << match[5] << "\n";
        } else {
            body << line << "\n";
        }
    }
    if (inImport)
        fail(file, number, "an #import block without its end");

    std::ofstream out(argv[first + 1]);
    out << "// Made by translate from " << file << "; edit the MQL4, not this.\n";
    if (program.empty()) {
        out << "#line 1 \"" << file << "\"\n" << body.str();
    } else {
        out << head.str() << "struct " << program << " final : mql4::terminal::Program {\n"
            << "#line 1 \"" << file << "\"\n"
            << body.str() << "};\n";
    }
    if (!out)
        fail(argv[first + 1], 0, "can't write it");
    return 0;
}
