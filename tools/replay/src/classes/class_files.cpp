/*
 * Reads class files without a JVM to list a class path's classes, tell which are experts and find
 * their properties. parseClassFile walks the bytes once in the format's fixed order, resolving
 * names through the constant pool read near the start. ClassPathFiles fetches those bytes from
 * folders and jars, and even its const methods may fill the shared map of jar directories.
 * settableProperties and isExpertClass take a parsed class and climb its superclasses, asking
 * ClassPathFiles for each parent.
 */
#include "class_files.h"

#include "jar_file.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

namespace fs = std::filesystem;

namespace {

// A class file read front to back; any read past its end marks it broken.
class ClassReader {
public:
    // Only a reference is kept, so `bytes` must outlive the reader.
    explicit ClassReader(const std::string& bytes)
        : bytes_(bytes)
    {
    }
    bool broken() const
    {
        return broken_;
    }
    // Reads a big-endian number of up to 4 bytes: ca then fe gives 0xcafe. Past the end it returns
    // 0 without moving, and broken_ stays set, so callers can read several fields and check once
    // afterwards.
    std::uint32_t take(int width)
    {
        if (at_ + width > bytes_.size()) {
            broken_ = true;
            return 0;
        }
        std::uint32_t value = 0;
        for (int i = 0; i < width; ++i)
            value = value << 8 | static_cast<unsigned char>(bytes_[at_++]);
        return value;
    }
    std::string takeText(size_t length)
    {
        if (at_ + length > bytes_.size()) {
            broken_ = true;
            return {};
        }
        at_ += length;
        return bytes_.substr(at_ - length, length);
    }
    void skip(size_t length)
    {
        takeText(length);
    }

private:
    const std::string& bytes_;
    size_t at_ = 0;
    bool broken_ = false;
};

// The constant pool's texts and class entries; the rest is skipped by size.
struct ConstantPool {
    std::vector<std::string> texts; // by index, "" where not a Utf8
    std::vector<std::uint32_t> classNames; // by index, the Utf8 index of a Class
    std::string text(std::uint32_t index) const
    {
        return index < texts.size() ? texts[index] : "";
    }
    // Follows two indexes, from the class entry to its text. Index 0, which java/lang/Object has
    // as its superclass, ends at the empty text 0, so "no superclass" needs no special case.
    std::string className(std::uint32_t index) const
    {
        return index < classNames.size() ? text(classNames[index]) : "";
    }
};

bool readConstantPool(ClassReader& reader, ConstantPool& pool)
{
    // The stored count is one more than the last index, and entry 0 is unused, so the loop starts
    // at 1.
    const std::uint32_t count = reader.take(2);
    pool.texts.assign(count, "");
    pool.classNames.assign(count, 0);
    for (std::uint32_t index = 1; index < count && !reader.broken(); ++index) {
        const std::uint32_t tag = reader.take(1);
        switch (tag) {
        // The inner take runs first, so the length is read before the text it measures.
        case 1: pool.texts[index] = reader.takeText(reader.take(2)); break;
        case 7: pool.classNames[index] = reader.take(2); break;
        case 8:
        case 16:
        case 19:
        case 20: reader.skip(2); break;
        case 15: reader.skip(3); break;
        case 3:
        case 4:
        case 9:
        case 10:
        case 11:
        case 12:
        case 17:
        case 18: reader.skip(4); break;
        case 5:
        case 6:
            reader.skip(8);
            ++index;
            break; // a long or double takes two entries
        // An unknown tag has an unknown size, so nothing after it could be located.
        default: return false;
        }
    }
    return !reader.broken();
}

void skipMembersAttributes(ClassReader& reader)
{
    // Each attribute is a 2-byte name index, a 4-byte length and that many bytes, so it can be
    // passed over without knowing its kind.
    for (std::uint32_t count = reader.take(2); count > 0 && !reader.broken(); --count) {
        reader.skip(2);
        reader.skip(reader.take(4));
    }
}

std::string readFile(const fs::path& path)
{
    // A file that can't be opened gives "", which find treats as not having the class.
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// Any regular file counts as a jar; everything else, a missing path included, is handled as a
// folder.
bool isJar(const std::string& entry)
{
    std::error_code ignored;
    return fs::is_regular_file(entry, ignored);
}

} // namespace

bool parseClassFile(const std::string& bytes, ClassFile& parsed)
{
    ClassReader reader(bytes);
    ConstantPool pool;
    if (reader.take(4) != 0xcafebabe)
        return false;
    reader.skip(4); // the versions
    // The pool has to be read first, since the names below are stored as indexes into it.
    if (!readConstantPool(reader, pool))
        return false;
    const std::uint32_t access = reader.take(2);
    parsed.isPublic = access & 0x0001;
    parsed.isInterface = access & 0x0200;
    parsed.isAbstract = access & 0x0400;
    parsed.name = pool.className(reader.take(2));
    parsed.superName = pool.className(reader.take(2));
    for (std::uint32_t count = reader.take(2); count > 0 && !reader.broken(); --count)
        parsed.interfaces.push_back(pool.className(reader.take(2)));
    for (std::uint32_t count = reader.take(2); count > 0 && !reader.broken(); --count) {
        // Fields are of no interest, but they vary in length and must be walked to reach the
        // methods.
        reader.skip(6); // a field: its access, name and type
        skipMembersAttributes(reader);
    }
    for (std::uint32_t count = reader.take(2); count > 0 && !reader.broken(); --count) {
        ClassMethod method;
        // These reads follow the order in the file: access, name, descriptor, attributes. Swapping
        // two would shift every later value.
        method.isStatic = reader.take(2) & 0x0008;
        method.name = pool.text(reader.take(2));
        method.descriptor = pool.text(reader.take(2));
        skipMembersAttributes(reader);
        parsed.methods.push_back(method);
    }
    // One check covers all the reads above, since a broken reader stays broken. On false, `parsed`
    // may be partly filled.
    return !reader.broken() && !parsed.name.empty();
}

ClassPathFiles::ClassPathFiles(std::vector<std::string> entries)
    : entries_(std::move(entries))
{
}

// Failures are cached as well: a file that is no jar gets an empty list and isn't opened again for
// its directory. The returned reference stays valid when other jars are added, because a map
// doesn't move its elements.
const std::vector<JarMember>& ClassPathFiles::members(const std::string& jar) const
{
    auto found = jars_.find(jar);
    if (found == jars_.end()) {
        std::vector<JarMember> read;
        std::string error;
        if (!readJarMembers(jar, read, error))
            read.clear(); // not a jar: it has no classes to offer
        found = jars_.emplace(jar, std::move(read)).first;
    }
    return found->second;
}

std::optional<ClassFile> ClassPathFiles::find(const std::string& internalName) const
{
    const std::string member = internalName + ".class";
    // The first entry that yields a parsable class wins. One whose copy is unreadable or malformed
    // is passed over and the search goes on.
    for (const std::string& entry : entries_) {
        std::string bytes, error;
        if (isJar(entry)) {
            for (const JarMember& candidate : members(entry))
                if (candidate.name == member)
                    readJarMember(entry, candidate, bytes, error);
        } else {
            std::error_code ignored;
            if (fs::is_regular_file(fs::path(entry) / member, ignored))
                bytes = readFile(fs::path(entry) / member);
        }
        ClassFile parsed;
        if (!bytes.empty() && parseClassFile(bytes, parsed))
            return parsed;
    }
    return std::nullopt;
}

std::vector<std::string> ClassPathFiles::classNames() const
{
    std::vector<std::string> names;
    // Turns "a/B.class" into "a/B" and drops names with '$', which nested classes have, and
    // whatever lies under META-INF, such as a multi-release jar's extra copies.
    const auto add = [&names](std::string path) {
        if (path.size() > 6 && path.compare(path.size() - 6, 6, ".class") == 0
            && path.find('$') == std::string::npos && path.rfind("META-INF/", 0) != 0)
            names.push_back(path.substr(0, path.size() - 6));
    };
    // A class present in two entries is listed twice.
    for (const std::string& entry : entries_) {
        std::error_code failed;
        if (isJar(entry)) {
            for (const JarMember& member : members(entry))
                add(member.name);
            continue;
        }
        // The error code replaces exceptions: a folder that can't be opened gives no names.
        // generic_string writes '/' on every platform, as internal names need.
        for (fs::recursive_directory_iterator walk(entry, failed), end; !failed && walk != end;
             walk.increment(failed))
            if (walk->is_regular_file(failed))
                add(fs::relative(walk->path(), entry, failed).generic_string());
    }
    return names;
}

std::vector<ClassProperty> settableProperties(
    const ClassPathFiles& classPath, const ClassFile& expert, bool& complete)
{
    static const std::pair<const char*, const char*> types[] = { { "(I)V", "int" },
        { "(D)V", "double" }, { "(Ljava/lang/String;)V", "string" }, { "(Z)V", "bool" } };
    std::vector<ClassProperty> properties;
    std::set<std::string> seen; // name and type: a subclass's setter hides its parent's
    complete = true;
    std::optional<ClassFile> level = expert;
    while (level) {
        // The class's own methods come before its parents'. "setFastPeriod" with "(I)V" gives
        // FastPeriod of type int; an overload taking a double has another key and is a second
        // property. The insert stands last in the condition so that only matching setters are
        // recorded.
        for (const ClassMethod& method : level->methods)
            for (const auto& [descriptor, type] : types)
                if (!method.isStatic && method.name.size() > 3 && method.name.rfind("set", 0) == 0
                    && method.descriptor == descriptor
                    && seen.insert(method.name + ":" + type).second)
                    properties.push_back({ method.name.substr(3), type });
        if (level->superName.empty() || level->superName == "java/lang/Object")
            break;
        const std::string parent = level->superName;
        level = classPath.find(parent);
        // The loop ends here too, since `level` is now empty; what was found so far is still
        // returned.
        if (!level)
            complete = false;
    }
    return properties;
}

bool isExpertClass(const ClassPathFiles& classPath, const ClassFile& candidate)
{
    if (!candidate.isPublic || candidate.isAbstract || candidate.isInterface)
        return false;
    std::optional<ClassFile> level = candidate;
    // The limit of 32 levels ends the climb even when class files name each other as parents.
    for (int depth = 0; level && depth < 32; ++depth) {
        // Naming the interface is enough, without looking for the method. Interfaces that these
        // extend aren't followed.
        for (const std::string& implemented : level->interfaces)
            if (implemented == "korvane/Expert")
                return true;
        for (const ClassMethod& method : level->methods)
            if (!method.isStatic && method.name == "processTick" && method.descriptor == "(DD)I")
                return true;
        if (level->superName.empty() || level->superName == "java/lang/Object")
            return false;
        level = classPath.find(level->superName);
    }
    // Reached when a superclass isn't on the class path or the limit ran out, so an expert whose
    // evidence lies further up isn't recognised.
    return false;
}
