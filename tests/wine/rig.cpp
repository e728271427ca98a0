// The terminal stand-in's rig: its checks, the exports as the terminal calls
// them, the terminal folder, the library's log and the fake JVM's records,
// threads and child hosts. The scenarios build on it.
#include "rig.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

// --- Checks ---

int failures;

void fail(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    printf("  FAIL: ");
    vprintf(format, args);
    printf("\n");
    va_end(args);
    ++failures;
}

void check(bool ok, const char* what)
{
    if (!ok)
        fail("%s", what);
}

std::string formatted(const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

HMODULE library;
Korvane korvane;

static bool matches(const std::string& line, const std::string& expected)
{
    if (!expected.empty() && expected.back() == '*')
        return line.compare(0, expected.size() - 1, expected, 0, expected.size() - 1) == 0;
    return line == expected;
}

void expectRun(const char* where, const Lines& lines, const Lines& expected)
{
    for (size_t start = 0; start + expected.size() <= lines.size(); ++start) {
        size_t i = 0;
        while (i < expected.size() && matches(lines[start + i], expected[i]))
            ++i;
        if (i == expected.size())
            return;
    }
    fail("%s: these lines, one after the other, are missing:", where);
    for (const std::string& line : expected)
        printf("      %s\n", line.c_str());
}

int countOf(const Lines& lines, const std::string& pattern)
{
    int count = 0;
    for (const std::string& line : lines)
        count += matches(line, pattern);
    return count;
}

void expectNone(const char* where, const Lines& lines, const std::string& pattern)
{
    for (const std::string& line : lines)
        if (matches(line, pattern))
            fail("%s: unexpected line: %s", where, line.c_str());
}

// --- The terminal folder and the files in it ---

std::string terminal; // the terminal's folder, the current directory
std::string doubles; // where the fake JVM and its dependency were built

Lines readLines(const char* path)
{
    Lines lines;
    FILE* file = fopen(path, "rt");
    if (file == nullptr)
        return lines;
    char line[8192];
    while (fgets(line, sizeof line, file) != nullptr) {
        line[strcspn(line, "\n")] = '\0';
        lines.push_back(line);
    }
    fclose(file);
    return lines;
}

void writeFile(const char* path, const std::string& text)
{
    FILE* file = fopen(path, "wb");
    if (file == nullptr || fwrite(text.data(), 1, text.size(), file) != text.size())
        fail("can't write %s", path);
    if (file != nullptr)
        fclose(file);
}

void writeProperties(const Lines& lines, const char* lineEnd)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + lineEnd;
    writeFile("experts\\libraries\\korvane.properties", text);
}

void copyInto(const char* name, const std::string& to)
{
    if (!CopyFileA((doubles + "\\" + name).c_str(), to.c_str(), FALSE))
        fail("can't copy %s to %s: error %lu", name, to.c_str(), GetLastError());
}

void makeTerminal(const char* scenario)
{
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    // A folder of its own, never one that an earlier run left behind.
    for (int attempt = 0;; ++attempt) {
        terminal = formatted("%skorvane-%s-%d", temp, scenario, attempt);
        if (CreateDirectoryA(terminal.c_str(), nullptr))
            break;
    }
    for (const char* folder : { "\\experts", "\\experts\\files", "\\experts\\libraries", "\\jvm",
             "\\jre", "\\jre\\bin", "\\jre\\bin\\client" })
        CreateDirectoryA((terminal + folder).c_str(), nullptr);
    SetCurrentDirectoryA(terminal.c_str());
    copyInto("fakejvm.dll", terminal + "\\jvm\\fakejvm.dll");
    copyInto("fakejvmdep.dll", terminal + "\\jvm\\fakejvmdep.dll");
}

Lines jvmProperties(const Lines& more)
{
    Lines lines = { "jvmDll=" + terminal + "\\jvm\\fakejvm.dll", "jvmOptions=0" };
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
}

// --- The library and its log ---

std::string built; // the korvane.dll that the build made

void resolveExports()
{
    korvane.forEach([](auto& entry) {
        FARPROC address = GetProcAddress(library, entry.name);
        if (address == nullptr)
            fail("korvane.dll exports no %s", entry.name);
        memcpy(&entry.function, &address, sizeof address);
    });
}

const char korvaneInExperts[] = "experts\\libraries\\korvane.dll";

void loadKorvane()
{
    std::string path = terminal + "\\" + korvaneInExperts;
    if (!CopyFileA(built.c_str(), path.c_str(), FALSE))
        fail("can't copy %s: error %lu", built.c_str(), GetLastError());
    library = LoadLibraryA(path.c_str());
    if (library == nullptr) {
        fail("LoadLibraryA(%s): error %lu", path.c_str(), GetLastError());
        return;
    }
    resolveExports();
}

bool parseRecord(const std::string& line, Record* out)
{
    static const char weekdays[] = "SunMonTueWedThuFriSat";
    static const char months[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    static const char layout[] = "aaa aaa _9 99:99:99 9999 T9999";
    if (line.size() < sizeof layout)
        return false;
    for (size_t i = 0; i + 1 < sizeof layout; ++i) {
        char c = line[i];
        bool fits = layout[i] == 'a' ? isalpha(static_cast<unsigned char>(c))
            : layout[i] == '9'       ? isdigit(static_cast<unsigned char>(c))
            : layout[i] == '_'       ? c == ' ' || isdigit(static_cast<unsigned char>(c))
                                     : c == layout[i];
        if (!fits)
            return false;
    }
    size_t weekday = std::string(weekdays).find(line.substr(0, 3));
    size_t month = std::string(months).find(line.substr(4, 3));
    if (weekday == std::string::npos || weekday % 3 != 0 || month == std::string::npos
        || month % 3 != 0)
        return false;
    size_t end = line.find(' ', 26);
    if (end == std::string::npos)
        return false;
    out->date = line.substr(0, 10) + line.substr(19, 5);
    out->thread = strtoul(line.c_str() + 26, nullptr, 10);
    out->message = line.substr(end + 1);
    return line.substr(25, end - 25) == formatted("T%04lu", out->thread);
}

std::string today()
{
    time_t now = time(nullptr);
    struct tm* local = localtime(&now);
    return formatted("%.3s %.3s%3d %d", &"SunMonTueWedThuFriSat"[3 * local->tm_wday],
        &"JanFebMarAprMayJunJulAugSepOctNovDec"[3 * local->tm_mon], local -> tm_mday,
        1900 + local -> tm_year);
}

const char emptyLine[] = "(empty line)";

std::vector<Record> readLog()
{
    std::vector<Record> records;
    for (const std::string& line : readLines("experts\\files\\korvane.log")) {
        Record record { "", 0, emptyLine };
        if (!line.empty() && !parseRecord(line, &record))
            fail("log line not of the record form: \"%s\"", line.c_str());
        records.push_back(record);
    }
    return records;
}

Lines messages(const std::vector<Record>& records)
{
    Lines lines;
    for (const Record& record : records)
        lines.push_back(record.message);
    return lines;
}

Lines logMessages()
{
    return messages(readLog());
}

Lines jvmRecords()
{
    return readLines("fakejvm.txt");
}

static DWORD WINAPI runWork(void* work)
{
    (*static_cast<std::function<void()>*>(work))();
    return 0;
}

unsigned long onNewThread(std::function<void()> work)
{
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, runWork, &work, 0, &id);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return id;
}

std::string threadId(unsigned long id)
{
    return formatted("%04lu", id);
}

std::string number(double value)
{
    return formatted("%.17g", value);
}

// --- Texts, threads and processes ---

std::wstring wide(const std::string& text)
{
    wchar_t out[MAX_PATH * 2];
    int length = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out, MAX_PATH * 2);
    return length > 0 ? out : L"";
}

std::string utf8(const std::wstring& text)
{
    char out[MAX_PATH * 4];
    int length
        = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out, sizeof out, nullptr, nullptr);
    return length > 0 ? out : "";
}

ProcessCounts processCounts()
{
    ProcessCounts counts = {};
    DWORD handles = 0;
    GetProcessHandleCount(GetCurrentProcess(), &handles);
    counts.handles = handles;
    HANDLE probe = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    counts.nextHandle = static_cast<unsigned long>(reinterpret_cast<uintptr_t>(probe));
    CloseHandle(probe);
    DWORD index = TlsAlloc();
    counts.nextTlsIndex = index;
    TlsFree(index);
    // The committed private memory, region by region: Wine's process
    // memory counters stay 0.
    MEMORY_BASIC_INFORMATION region;
    for (const char* address = nullptr;
         VirtualQuery(address, &region, sizeof region) == sizeof region;
         address = static_cast<const char*>(region.BaseAddress) + region.RegionSize) {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE)
            counts.privateBytes += region.RegionSize;
        if (static_cast<const char*>(region.BaseAddress) + region.RegionSize <= address)
            break;
    }
    return counts;
}

void printCounts(const char* when, const ProcessCounts& counts)
{
    printf("  %s: %lu handles (next 0x%lx), next TLS index %lu, %lu KB private\n", when,
        counts.handles, counts.nextHandle, counts.nextTlsIndex, counts.privateBytes / 1024);
}

std::string hostPath;

bool runChildHost(const char* scenario, DWORD* exitCode)
{
    std::string command = "\"" + hostPath + "\" " + scenario + " \"" + built + "\" \"" + doubles
        + "\" \"" + terminal + "\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child;
    std::vector<char> line(command.begin(), command.end());
    line.push_back('\0');
    if (!CreateProcessA(
            nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child)) {
        fail("CreateProcess: error %lu", GetLastError());
        return false;
    }
    // A bound, not a wait for something to happen: the child ends by itself.
    const DWORD bound = 120000;
    bool ended = WaitForSingleObject(child.hProcess, bound) == WAIT_OBJECT_0;
    if (!ended) {
        fail("%s: timed out after %lu s", scenario, bound / 1000);
        TerminateProcess(child.hProcess, 1);
    }
    GetExitCodeProcess(child.hProcess, exitCode);
    CloseHandle(child.hProcess);
    CloseHandle(child.hThread);
    return ended;
}

std::wstring layDataFolder(const std::string& moreProperties)
{
    for (const char* folder : { "experts\\files", "experts\\libraries", "experts" })
        RemoveDirectoryA(folder);
    std::wstring data = wide(terminal) + L"\\Users\\J\u00fcrgen \u0416\u0443\u043a\\Terminal";
    std::wstring libraries = data + L"\\MQL4\\Libraries";
    std::wstring jre = data + L"\\jre \u0416";
    for (const std::wstring& folder : { wide(terminal) + L"\\Users",
             wide(terminal) + L"\\Users\\J\u00fcrgen \u0416\u0443\u043a", data, data + L"\\MQL4",
             libraries, data + L"\\MQL4\\Files", jre, jre + L"\\bin", jre + L"\\bin\\client" })
        CreateDirectoryW(folder.c_str(), nullptr);
    CopyFileW(
        wide(doubles + "\\fakejvm.dll").c_str(), (jre + L"\\bin\\client\\jvm.dll").c_str(), FALSE);
    CopyFileW(wide(doubles + "\\fakejvmdep.dll").c_str(), (jre + L"\\bin\\fakejvmdep.dll").c_str(),
        FALSE);
    CopyFileW(wide(built).c_str(), (libraries + L"\\korvane.dll").c_str(), FALSE);
    std::string properties
        = "jvmDll=" + utf8(jre) + "\\bin\\client\\jvm.dll\njvmOptions=0\n" + moreProperties;
    FILE* file = _wfopen((libraries + L"\\korvane.properties").c_str(), L"wb");
    if (file != nullptr) {
        fwrite(properties.data(), 1, properties.size(), file);
        fclose(file);
    }
    library = LoadLibraryW((libraries + L"\\korvane.dll").c_str());
    if (library == nullptr)
        fail("LoadLibraryW: error %lu", GetLastError());
    else
        resolveExports();
    return data;
}

Lines logMessages(const std::wstring& path)
{
    Lines lines;
    FILE* file = _wfopen(path.c_str(), L"rt");
    char line[8192];
    while (file != nullptr && fgets(line, sizeof line, file) != nullptr) {
        line[strcspn(line, "\n")] = '\0';
        Record record { "", 0, emptyLine };
        if (line[0] != '\0' && !parseRecord(line, &record))
            fail("log line not of the record form: \"%s\"", line);
        lines.push_back(record.message);
    }
    if (file != nullptr)
        fclose(file);
    return lines;
}

std::string escaped(const std::wstring& text)
{
    std::string out;
    for (wchar_t unit : text)
        out += unit >= 0x20 && unit < 0x7F ? std::string(1, static_cast<char>(unit))
                                           : formatted("\\u%04x", static_cast<unsigned>(unit));
    return out;
}

bool writeWideFile(const std::wstring& path, const std::string& bytes)
{
    FILE* file = _wfopen(path.c_str(), L"wb");
    if (file == nullptr)
        return false;
    bool written = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return fclose(file) == 0 && written;
}

bool exists(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}
