/*
 * Prepares the folder that the replay's terminal side works in, down to the korvane.properties
 * that names the JVM library and its options. prepareTerminal() makes the folders and then settles
 * the properties in a fixed order: a file given by the user is copied, one already the user's own
 * is kept, and otherwise writeProperties() makes one from the JDK found and the class path.
 * classPathIsTheOptions() answers by the same order and has to change along with it.
 */
#include "terminal.h"

#include "process.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// The JVM library of the JDK that JAVA_HOME names, or else of the `java` on
// the PATH; empty when there is none.
std::string findJvmLibrary()
{
    fs::path home;
    // A JAVA_HOME that isn't empty decides alone: the PATH isn't searched even if no library turns
    // up below it.
    if (const char* javaHome = getenv("JAVA_HOME"); javaHome != nullptr && *javaHome != '\0') {
        home = javaHome;
    } else if (const char* path = getenv("PATH"); path != nullptr) {
        std::string_view rest = path;
        while (home.empty()) {
            const size_t colon = rest.find(':');
            const fs::path java = fs::path(std::string(rest.substr(0, colon))) / "java";
            std::error_code ignored;
            // The links are resolved first, as the java on the PATH is often one: /usr/bin/java
            // may lead to /opt/jdk/bin/java, and two steps up give /opt/jdk. If resolving fails,
            // `home` stays empty and the search goes on.
            if (access(java.c_str(), X_OK) == 0)
                home = fs::canonical(java, ignored).parent_path().parent_path();
            if (colon == std::string_view::npos)
                break;
            rest.remove_prefix(colon + 1);
        }
    }
    if (home.empty())
        return "";
    for (const char* candidate : { "lib/server/libjvm.so", "jre/lib/amd64/server/libjvm.so" })
        if (fs::exists(home / candidate))
            return (home / candidate).string();
    return (home / "lib/server/libjvm.so").string(); // the library then says it can't open it
}

// Makes the entries independent of the directory the JVM runs in. In /w, "a.jar::b" becomes
// "/w/a.jar::/w/b": the empty entry in the middle stays empty instead of turning into a path. The
// loop runs while `start` equals the size too, so an empty last entry is also visited.
std::string absolutePaths(const std::string& classpath)
{
    std::string result;
    size_t start = 0;
    while (start <= classpath.size()) {
        const size_t colon = std::min(classpath.find(':', start), classpath.size());
        const std::string entry = classpath.substr(start, colon - start);
        if (!result.empty())
            result += ':';
        result += entry.empty() ? entry : fs::absolute(entry).string();
        start = colon + 1;
    }
    return result;
}

// The first line of a file written here, by which hasOwnProperties() knows it again. With another
// text, files from earlier runs would count as the user's and no longer be rewritten.
const char* const writtenMark = "# Written by korvane-replay";

} // namespace

std::string apiJarPath()
{
    std::error_code ignored;
    if (fs::exists(KORVANE_API_JAR, ignored))
        return KORVANE_API_JAR;
    const fs::path beside = fs::path(ownProgram()).parent_path() / "korvane.jar";
    return fs::exists(beside, ignored) ? beside.string() : "";
}

namespace {

// The class path with korvane.jar at its end when no entry of it is one.
std::string withApiJar(const std::string& classpath)
{
    size_t start = 0;
    while (start <= classpath.size()) {
        const size_t colon = std::min(classpath.find(':', start), classpath.size());
        if (fs::path(classpath.substr(start, colon - start)).filename() == "korvane.jar")
            return classpath;
        start = colon + 1;
    }
    const std::string jar = apiJarPath();
    if (jar.empty())
        return classpath;
    // An empty class path gets no colon, which would put an empty entry before the jar.
    return classpath.empty() ? jar : classpath + ":" + jar;
}

// A properties file in the folder that the user wrote, not this tool.
bool hasOwnProperties(const fs::path& properties)
{
    std::string firstLine;
    std::ifstream existing(properties);
    // A file that is missing, can't be read or is empty isn't the user's own, so it may be written
    // over.
    return existing && std::getline(existing, firstLine) && firstLine != writtenMark;
}

// Writes the korvane.properties that `options` describe: the JDK found,
// -Xrs, the class path with korvane.jar, the JVM options and cacheMethods.
bool writeProperties(
    const TerminalSettings& options, const fs::path& properties, std::string& error)
{
    const std::string jvm = findJvmLibrary();
    if (jvm.empty()) {
        error = "no JDK found: set JAVA_HOME, put java on the PATH or give --properties";
        return false;
    }
    // -Xrs leaves Ctrl-C to the tool, which then ends the replay in order.
    std::vector<std::string> jvmOptions = { "-Xrs" };
    const std::string classpath = withApiJar(absolutePaths(options.classpath));
    if (!classpath.empty())
        jvmOptions.push_back("-Djava.class.path=" + classpath);
    jvmOptions.insert(jvmOptions.end(), options.jvmOptions.begin(), options.jvmOptions.end());
    std::ofstream out(properties, std::ios::binary);
    // The count must match the numbered lines below, which start at 1: with a class path and one
    // option of the user's, jvmOptions=3 is followed by jvmOption.1 to jvmOption.3.
    out << writtenMark << "\njvmDll=" << jvm << "\njvmOptions=" << jvmOptions.size() << "\n";
    for (size_t i = 0; i < jvmOptions.size(); ++i)
        out << "jvmOption." << i + 1 << "=" << jvmOptions[i] << "\n";
    // The object's methods are looked up once, not on every tick.
    out << "cacheMethods=" << (options.cacheMethods ? 1 : 0) << "\n";
    // A failed open or write leaves the stream failed, so this one check after the flush covers
    // them all.
    if (!out.flush()) {
        error = properties.string() + ": can't be written";
        return false;
    }
    return true;
}

} // namespace

bool classPathIsTheOptions(const TerminalSettings& settings)
{
    // Without a folder setting the terminal folder is a fresh one, which can't hold a file of the
    // user's.
    if (!settings.propertiesFile.empty()
        || (!settings.folder.empty()
            && hasOwnProperties(
                fs::path(settings.folder) / "experts" / "libraries" / "korvane.properties")))
        return false;
    for (const std::string& option : settings.jvmOptions)
        if (option.rfind("-Djava.class.path=", 0) == 0)
            return false;
    return true;
}

bool prepareTerminal(const TerminalSettings& options, fs::path& folder, std::string& error)
{
    std::error_code failure;
    if (options.folder.empty()) {
        const fs::path pattern = fs::temp_directory_path(failure) / "korvane-replay-XXXXXX";
        // mkdtemp writes the name it chose over the X's, so it needs a string that can be changed.
        std::string name = pattern.string();
        if (failure || mkdtemp(name.data()) == nullptr) {
            error = "can't make a terminal folder in " + pattern.parent_path().string();
            return false;
        }
        folder = name;
    } else {
        folder = fs::absolute(options.folder);
    }
    const fs::path libraries = folder / "experts" / "libraries";
    fs::create_directories(folder / "experts" / "files", failure);
    // Skipped after a failure, since a second call that succeeds would clear the error.
    if (!failure)
        fs::create_directories(libraries, failure);
    if (failure) {
        error = folder.string() + ": " + failure.message();
        return false;
    }
    const fs::path properties = libraries / "korvane.properties";
    if (!options.propertiesFile.empty()) {
        // The file given may be the very one in the folder, which can't be copied onto itself. An
        // error from the comparison, as when the folder has no such file yet, is replaced by the
        // copy's own result.
        if (!fs::equivalent(options.propertiesFile, properties, failure))
            fs::copy_file(
                options.propertiesFile, properties, fs::copy_options::overwrite_existing, failure);
        if (failure) {
            error = options.propertiesFile + ": " + failure.message();
            return false;
        }
        return true;
    }
    // A properties file of the user's own in their terminal folder is theirs to keep.
    if (hasOwnProperties(properties)) {
        if (!options.classpath.empty() || !options.jvmOptions.empty())
            std::fprintf(stderr, "korvane-replay: %s\n",
                ("using " + properties.string()
                    + " as it is: --classpath and --jvm-option are ignored")
                    .c_str());
        return true;
    }
    return writeProperties(options, properties, error);
}
