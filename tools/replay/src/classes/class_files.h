// What korvane-replay knows of an expert's classes before the JVM runs: the
// class path's entries (folders and jars) as files, and the few facts of a
// class file that let a mistake be answered in the user's terms (which
// classes are experts, which properties a class has). The JVM is never asked:
// a class path that doesn't exist or a class that isn't there is told before
// it starts, and nothing is left behind.
#pragma once

#include "jar_file.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

struct ClassMethod {
    std::string name;
    std::string descriptor; // "(I)V"
    bool isStatic = false;
};

struct ClassFile {
    std::string name; // "korvane/samples/MovingAverageCross"
    std::string superName; // "" for java/lang/Object
    std::vector<std::string> interfaces;
    std::vector<ClassMethod> methods;
    bool isPublic = false, isAbstract = false, isInterface = false;
};

// Reads the parts of a class file above; false when `bytes` is not one.
bool parseClassFile(const std::string& bytes, ClassFile& parsed);

// The class path as given (':'-separated folders and jars), read lazily.
class ClassPathFiles {
public:
    explicit ClassPathFiles(std::vector<std::string> entries);

    const std::vector<std::string>& entries() const
    {
        return entries_;
    }
    // The class by its internal name, from the first entry that has it.
    std::optional<ClassFile> find(const std::string& internalName) const;
    // Every class of every entry, by internal name, in entry order.
    std::vector<std::string> classNames() const;

private:
    // A jar's members, read once: finding a class reads only that member.
    const std::vector<JarMember>& members(const std::string& jar) const;

    std::vector<std::string> entries_;
    mutable std::map<std::string, std::vector<JarMember>> jars_;
};

// A property the library can reach: "set" + name with one int, double,
// String or boolean argument, declared by the class or inherited.
struct ClassProperty {
    std::string name; // "FastPeriod"
    std::string type; // "int", "double", "string", "bool"
};

// The class's settable properties, its own and its superclasses' found on the
// class path; `complete` is false when a superclass (other than the JDK's
// Object) was not found there, so the list may lack some.
std::vector<ClassProperty> settableProperties(
    const ClassPathFiles& classPath, const ClassFile& expert, bool& complete);

// Whether the class can be made and driven as an expert: public, concrete,
// with processTick(double, double) returning int of its own or inherited.
bool isExpertClass(const ClassPathFiles& classPath, const ClassFile& candidate);
