// What an MQL4 program sees of the language and of the terminal, for the C++
// that translate makes of it: MQL4's types, the predefined variables of the
// chart (Bid, Time[], Bars...), and the functions the include and the sample
// call, as the MQL4 reference describes them. Behind them is a simulated
// terminal (namespace mql4::terminal): charts with their series and quotes,
// each running its program on a thread of its own as MetaTrader does, and
// one account's orders. What the reference calls a critical error (an array
// read out of range, a DLL call while DLL imports are not allowed) stops the
// program, as it does in the terminal, and is kept for the test to see.
#pragma once

#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace mql4 {

// MQL4's string: UTF-16 units, as a terminal of build 600 or later keeps them.
class string {
public:
    string() = default;
    string(const char* utf8); // NOLINT: MQL4's literals are strings
    static string fromUnits(const char16_t* units);

    const char16_t* units() const
    {
        return text.c_str();
    }
    std::string utf8() const;

    friend bool operator==(const string& a, const string& b)
    {
        return a.text == b.text;
    }
    friend bool operator!=(const string& a, const string& b)
    {
        return a.text != b.text;
    }
    friend string operator+(const string& a, const string& b);
    string& operator+=(const string& more);

private:
    std::u16string text;
};

using datetime = long long;
using color = unsigned int;
using uint = unsigned int;
using uchar = unsigned char;
using ushort = unsigned short;
using ulong = unsigned long long;

constexpr color clrNONE = 0xFFFFFFFFu;

enum ENUM_INIT_RETCODE {
    INIT_SUCCEEDED = 0,
    INIT_FAILED = 1,
    INIT_PARAMETERS_INCORRECT = 2,
    INIT_AGENT_NOT_SUITABLE = 3,
};
constexpr int REASON_REMOVE = 1;
constexpr int REASON_CHARTCHANGE = 3;
constexpr int REASON_PARAMETERS = 5;
constexpr int REASON_INITFAILED = 8;

constexpr int OP_BUY = 0;
constexpr int OP_SELL = 1;
constexpr int SELECT_BY_POS = 0;
constexpr int SELECT_BY_TICKET = 1;
constexpr int MODE_TRADES = 0;
constexpr int MODE_HISTORY = 1;

constexpr int INVALID_HANDLE = -1;
// FileOpen's flags, as the terminal numbers them; SEEK_SET, SEEK_CUR and
// SEEK_END are C's, of the same values.
constexpr int FILE_READ = 1;
constexpr int FILE_WRITE = 2;
constexpr int FILE_BIN = 4;
constexpr int FILE_CSV = 8;
constexpr int FILE_TXT = 16;
constexpr int FILE_ANSI = 32;
constexpr int FILE_UNICODE = 64;
constexpr int FILE_SHARE_READ = 128;
constexpr int FILE_SHARE_WRITE = 256;
constexpr int TIME_DATE = 1;
constexpr int TIME_MINUTES = 2;
constexpr int TIME_SECONDS = 4;
constexpr int ERR_CANNOT_OPEN_FILE = 5004;
constexpr int ERR_INVALID_FILEHANDLE = 5008;

constexpr int ERR_INVALID_PRICE = 129;
constexpr int ERR_INVALID_TRADE_VOLUME = 131;
constexpr int ERR_NOT_ENOUGH_MONEY = 134;
constexpr int ERR_TRADE_CONTEXT_BUSY = 146;
constexpr int ERR_TRADE_NOT_ALLOWED = 4109;
constexpr int ERR_INVALID_TICKET = 4108;

namespace terminal {

    // What stops a program: the terminal's critical errors.
    struct CriticalError : std::runtime_error {
        using std::runtime_error::runtime_error;
    };

    struct Bar {
        datetime time;
        double open, high, low, close;
    };

    struct Order {
        int ticket;
        std::string symbol;
        int type;
        double lots;
        double openPrice;
        double closePrice; // 0 while open
        int magic;
        std::string comment;
    };

    class Program;

    // One chart: its series (oldest bar first, the forming bar last), its quote,
    // and what its program showed.
    struct Chart {
        std::string symbol = "EURUSD";
        int period = 60;
        double point = 0.00001;
        std::vector<Bar> bars;
        double bid = 0, ask = 0;
        datetime time = 0; // the server's time of the latest quote
        int digits = 5;
        bool dllsAllowed = true;
        int timerSeconds = 0; // EventSetTimer's, 0 when none is set

        std::string comment;
        std::vector<std::string> alerts, prints;
        std::string criticalError; // what stopped the program, if anything
        int lastError = 0;
        int selectedOrder = -1; // an index into the account's orders
    };

    // The terminal's account: every chart's orders, and whether trading is on.
    struct Account {
        std::mutex lock;
        std::vector<Order> orders;
        bool tradeAllowed = true;
        int refuseOrders = 0; // the next so many OrderSend calls fail: ERR_NOT_ENOUGH_MONEY
        int refuseCloses = 0; // the next so many OrderClose calls fail: ERR_TRADE_CONTEXT_BUSY
    };
    Account& account();

    // The terminal's MQL4\Files folder, where FileOpen's names are; and
    // whether the file of `name` is open now shared for reading.
    void setFilesFolder(const std::string& folder);
    bool openSharedForReading(const std::string& name);

    // The modules that #import blocks name, as the test loaded them.
    void addModule(const std::string& name, void* handle);
    void* findFunction(const std::string& module, const std::string& function);

    // The chart whose program runs on the calling thread.
    Chart& chart();

    // A program: its global variables and functions, made by translate. Its
    // inputs register themselves while it is constructed.
    class Program {
    public:
        Program();
        virtual ~Program() = default;
        virtual int OnInit() = 0;
        virtual void OnDeinit(const int reason) = 0;
        virtual void OnTick() = 0;
        virtual void OnTimer() { }

        // As the inputs dialog sets them, in the text of a .set file.
        void setInput(const std::string& name, const std::string& value);
        void addInput(const std::string& name, std::function<void(const std::string&)> set);

    private:
        std::map<std::string, std::function<void(const std::string&)>> inputs;
    };
    Program* programUnderConstruction();

    // A chart in the terminal, with the thread its program runs on. Every event
    // is delivered on that thread and waited for; the series and the quote are
    // changed between events.
    class ChartWindow {
    public:
        using Factory = std::function<std::unique_ptr<Program>()>;
        explicit ChartWindow(Factory factory);
        ~ChartWindow(); // removes the program if it still runs
        ChartWindow(const ChartWindow&) = delete;
        ChartWindow& operator=(const ChartWindow&) = delete;

        Chart state;

        // Loads the program with these inputs and runs OnInit; a program whose
        // OnInit fails gets OnDeinit and is removed. OnInit's result.
        int attach(const std::map<std::string, std::string>& inputs = {});
        // A new tick at this bid (the ask a spread above); the chart's forming
        // bar follows it.
        void tick(double bid);
        // A tick at the forming bar's close, which leaves the bar as it is.
        void tick();
        // A bar opens, with the prices it will close with (the simulation knows
        // its future), and its first tick comes at its close.
        void openBar(const Bar& bar);
        // The bars come without ticks (a reconnection, history still loading).
        void addBarsQuietly(const std::vector<Bar>& bars);
        // The timer's event, when the program set one (a second passed).
        void timer();
        // OnDeinit, the new series or inputs, OnInit, on the same program.
        int changeTimeframe(int period, const std::vector<Bar>& bars);
        int changeInputs(const std::map<std::string, std::string>& inputs);
        void remove();
        bool running() const
        {
            return program != nullptr;
        }

    private:
        void onChartThread(const std::function<void()>& work);
        int initialise();
        void deinitialise(int reason);
        void stop(const std::string& why);

        Factory factory;
        std::unique_ptr<Program> program;
        std::thread thread;
        std::mutex lock;
        std::condition_variable changed;
        std::function<void()> pending;
        bool busy = false;
        bool ending = false;
    };

} // namespace terminal

// Inputs: set by the terminal before OnInit, read-only to the program.
template <class T> class Input {
public:
    Input(const char* name, const T& initial)
        : value(initial)
    {
        terminal::programUnderConstruction()->addInput(
            name, [this](const std::string& text) { value = parsed(text); });
    }
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;
    operator const T&() const
    {
        return value;
    }
    const T& get() const
    {
        return value;
    }

private:
    static T parsed(const std::string& text)
    {
        if constexpr (std::is_same_v<T, bool>)
            return text == "true" || text == "1";
        else if constexpr (std::is_integral_v<T>)
            return static_cast<T>(std::stoll(text));
        else if constexpr (std::is_floating_point_v<T>)
            return static_cast<T>(std::stod(text));
        else
            return T(text.c_str());
    }
    T value;
};

// The predefined variables of the chart, read-only.
struct PredefinedDouble {
    double (*read)();
    operator double() const
    {
        return read();
    }
};
struct PredefinedInt {
    int (*read)();
    operator int() const
    {
        return read();
    }
};
template <class T> struct Series {
    T (*read)(int shift);
    T operator[](int shift) const
    {
        return read(shift);
    }
};
const terminal::Bar& barAt(int shift);

inline const PredefinedDouble Bid { [] { return terminal::chart().bid; } };
inline const PredefinedDouble Ask { [] { return terminal::chart().ask; } };
inline const PredefinedDouble Point { [] { return terminal::chart().point; } };
inline const PredefinedInt Digits { [] { return terminal::chart().digits; } };
inline const PredefinedInt Bars { [] { return static_cast<int>(terminal::chart().bars.size()); } };
inline const Series<datetime> Time { [](int shift) { return barAt(shift).time; } };
inline const Series<double> Open { [](int shift) { return barAt(shift).open; } };
inline const Series<double> High { [](int shift) { return barAt(shift).high; } };
inline const Series<double> Low { [](int shift) { return barAt(shift).low; } };
inline const Series<double> Close { [](int shift) { return barAt(shift).close; } };

// Values as the program's output functions show them.
std::string shown(const string& value);
std::string shown(const char* value);
std::string shown(bool value);
std::string shown(double value);
inline std::string shown(int value)
{
    return std::to_string(value);
}
inline std::string shown(long long value)
{
    return std::to_string(value);
}
template <class T> std::string shown(const Input<T>& value)
{
    return shown(value.get());
}
inline std::string shown(const PredefinedDouble& value)
{
    return shown(double(value));
}
inline std::string shown(const PredefinedInt& value)
{
    return shown(int(value));
}

template <class... Values> std::string joined(const Values&... values)
{
    return (std::string() + ... + shown(values));
}

// printf's arguments from MQL4's: strings as UTF-8, inputs as their values.
template <class T> T printfArgument(const T& value, std::vector<std::string>&)
{
    static_assert(std::is_arithmetic_v<T>, "StringFormat takes numbers and strings");
    return value;
}
inline const char* printfArgument(const string& value, std::vector<std::string>& kept)
{
    kept.push_back(value.utf8());
    return kept.back().c_str();
}
inline const char* printfArgument(const char* value, std::vector<std::string>&)
{
    return value;
}
template <class T> auto printfArgument(const Input<T>& value, std::vector<std::string>& kept)
{
    return printfArgument(value.get(), kept);
}
inline double printfArgument(const PredefinedDouble& value, std::vector<std::string>&)
{
    return value;
}

template <class... Values> string StringFormat(const string& format, const Values&... values)
{
    std::vector<std::string> kept;
    kept.reserve(2 * sizeof...(Values));
    std::string pattern = format.utf8();
    int size = snprintf(nullptr, 0, pattern.c_str(), printfArgument(values, kept)...);
    if (size < 0)
        throw terminal::CriticalError("StringFormat: a format that printf refuses: " + pattern);
    std::string text(static_cast<size_t>(size), '\0');
    snprintf(text.data(), text.size() + 1, pattern.c_str(), printfArgument(values, kept)...);
    return string(text.c_str());
}

template <class... Values> void Print(const Values&... values)
{
    terminal::chart().prints.push_back(joined(values...));
}
template <class... Values> void PrintFormat(const string& format, const Values&... values)
{
    terminal::chart().prints.push_back(StringFormat(format, values...).utf8());
}
template <class... Values> void Alert(const Values&... values)
{
    terminal::chart().alerts.push_back(joined(values...));
}
template <class... Values> void Comment(const Values&... values)
{
    terminal::chart().comment = joined(values...);
}

inline string Symbol()
{
    return string(terminal::chart().symbol.c_str());
}
inline int Period()
{
    return terminal::chart().period;
}
inline bool IsDllsAllowed()
{
    return terminal::chart().dllsAllowed;
}
int GetLastError();
inline double MathMin(double a, double b)
{
    return a < b ? a : b;
}
inline double MathMax(double a, double b)
{
    return a > b ? a : b;
}

struct MqlTick {
    datetime time;
    double bid;
    double ask;
    double last;
    ulong volume;
};
bool SymbolInfoTick(const string& symbol, MqlTick& tick);
datetime TimeCurrent();
string TimeToString(datetime value, int mode = TIME_DATE | TIME_MINUTES);
string DoubleToString(double value, int digits = 8);
uint GetTickCount();
bool EventSetTimer(int seconds);
void EventKillTimer();

// Files in the terminal's MQL4\Files folder: text as ANSI (UTF-8 here).
int FileOpen(const string& name, int flags, short delimiter = '\t', uint codepage = 0);
ulong FileSize(int handle);
bool FileSeek(int handle, long offset, int origin);
uint FileWriteString(int handle, const string& text, int length = -1);
string FileReadString(int handle, int length = -1);
void FileFlush(int handle);
void FileClose(int handle);

// The shift of the bar that holds `time`; without one (a gap), -1 when
// `exact`, else the nearest bar before it (the oldest bar for a time before
// all of them). Only the chart's own series is simulated.
int iBarShift(const string& symbol, int timeframe, datetime time, bool exact = false);

int OrdersTotal();
[[nodiscard]] bool OrderSelect(int index, int select, int pool = MODE_TRADES);
[[nodiscard]] int OrderSend(const string& symbol, int cmd, double volume, double price,
    int slippage, double stoploss, double takeprofit, const string& comment = string(),
    int magic = 0, datetime expiration = 0, color arrowColor = clrNONE);
[[nodiscard]] bool OrderClose(
    int ticket, double lots, double price, int slippage, color arrowColor = clrNONE);
int OrderTicket();
int OrderType();
int OrderMagicNumber();
double OrderLots();
string OrderSymbol();

// How the terminal calls a DLL's function: found by name when the program
// first calls it, and only while DLL imports are allowed.
template <class Function> Function importedFunction(const char* module, const char* name)
{
    return reinterpret_cast<Function>(terminal::findFunction(module, name));
}
template <class Function> Function allowedCall(Function function)
{
    if (!terminal::chart().dllsAllowed)
        throw terminal::CriticalError("DLL calls are not allowed");
    return function;
}
template <class T> T toDll(const T& value)
{
    return value;
}
inline const char16_t* toDll(const string& value)
{
    return value.units();
}
template <class T, class From> T fromDll(From value)
{
    if constexpr (std::is_same_v<T, string>)
        return string::fromUnits(value); // the terminal copies a string result at once
    else
        return value;
}

} // namespace mql4
