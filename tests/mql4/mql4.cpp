/*
 * Runs translated MQL4 programs against a simulated terminal. A test builds a ChartWindow and
 * calls its events; each goes through onChartThread to that window's own thread, where the program
 * runs while the caller waits. On that thread chart() finds the chart's state, from which the MQL4
 * functions take the quote, the series and lastError. Orders sit in one account and open files in
 * one table, both shared between charts and each guarded by its own mutex. A CriticalError thrown
 * by an MQL4 function unwinds to the thread's loop, which unloads the program.
 */
#include "mql4.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <ctime>

namespace mql4 {

string::string(const char* utf8)
{
    if (utf8 == nullptr)
        return; // NULL: the empty string
    for (const char* at = utf8; *at != '\0';) {
        unsigned char lead = static_cast<unsigned char>(*at);
        // The lead byte tells how many continuation bytes follow: none below 0x80, else one, two
        // or three.
        int more = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
        // The mask keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for one to three more bytes.
        // For C3 A9 the lead gives 3, and the loop makes (3 << 6) | 0x29 = 0xE9.
        char32_t code = more == 0 ? lead : lead & (0x3F >> more);
        ++at;
        // The test for the terminator keeps a sequence cut short at the end of the text from
        // reading past it.
        for (int i = 0; i < more && *at != '\0'; ++i, ++at)
            code = (code << 6) | (static_cast<unsigned char>(*at) & 0x3F);
        // Beyond 16 bits a code point needs a surrogate pair: 0x1F600 less 0x10000 is 0xF600,
        // which splits into 0xD83D and 0xDE00.
        if (code >= 0x10000) {
            code -= 0x10000;
            text += static_cast<char16_t>(0xD800 + (code >> 10));
            text += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        } else {
            text += static_cast<char16_t>(code);
        }
    }
}

string string::fromUnits(const char16_t* units)
{
    string copy;
    if (units != nullptr)
        copy.text = units;
    return copy;
}

std::string string::utf8() const
{
    std::string bytes;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t code = text[i];
        // A high surrogate takes the next unit with it, and ++i keeps that unit from being encoded
        // again. As the last unit it has no partner and is written alone, in three bytes.
        if (code >= 0xD800 && code < 0xDC00 && i + 1 < text.size())
            code = 0x10000 + ((code - 0xD800) << 10) + (text[++i] - 0xDC00);
        if (code < 0x80) {
            bytes += static_cast<char>(code);
        } else if (code < 0x800) {
            bytes += static_cast<char>(0xC0 | (code >> 6));
            bytes += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            bytes += static_cast<char>(0xE0 | (code >> 12));
            bytes += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            bytes += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            bytes += static_cast<char>(0xF0 | (code >> 18));
            bytes += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            bytes += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            bytes += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return bytes;
}

string operator+(const string& a, const string& b)
{
    string sum = a;
    sum += b;
    return sum;
}

string& string::operator+=(const string& more)
{
    text += more.text;
    return *this;
}

std::string shown(const string& value)
{
    return value.utf8();
}
std::string shown(const char* value)
{
    return value;
}
std::string shown(bool value)
{
    return value ? "true" : "false";
}
std::string shown(double value)
{
    char text[64];
    // Eight significant digits, not decimals, and no trailing zeros: 1.10000 shows as 1.1, and
    // 1234567.891 as 1234567.9.
    snprintf(text, sizeof text, "%.8g", value);
    return text;
}

namespace terminal {

    // Set once by each ChartWindow's thread and null on other threads, which is how chart()
    // recognises a call from the wrong one.
    static thread_local Chart* currentChart;
    // Lets Input members find the program they belong to while it is being built. It is per
    // thread, so two charts can construct their programs at the same time.
    static thread_local Program* constructing;
    static std::map<std::string, void*> modules;

    // The account is built on the first call; C++ makes that initialisation happen once even when
    // several chart threads arrive together.
    Account& account()
    {
        static Account theAccount;
        return theAccount;
    }

    // The files programs have open, by handle, shared by every chart.
    struct OpenFile {
        std::FILE* stream;
        std::string name;
        bool sharedForReading;
    };
    // Guards the table, the folder and the handle counter below, which the threads of different
    // charts use at once.
    static std::mutex filesLock;
    static std::map<int, OpenFile> openFiles;
    static std::string filesFolder = ".";
    // Handles only count up, so the number of a closed file is not given to a later one.
    static int nextHandle = 1;

    void setFilesFolder(const std::string& folder)
    {
        std::lock_guard<std::mutex> held(filesLock);
        filesFolder = folder;
    }

    // Compares the name as it was given to FileOpen, without the folder. One matching handle
    // opened with FILE_SHARE_READ is enough.
    bool openSharedForReading(const std::string& name)
    {
        std::lock_guard<std::mutex> held(filesLock);
        for (const auto& [handle, file] : openFiles)
            if (file.name == name && file.sharedForReading)
                return true;
        return false;
    }

    void addModule(const std::string& name, void* handle)
    {
        modules[name] = handle;
    }

    // An unknown module and a missing function are both critical errors, so on a chart's thread
    // either one stops the program that made the call.
    void* findFunction(const std::string& module, const std::string& function)
    {
        auto found = modules.find(module);
        if (found == modules.end())
            throw CriticalError("cannot load '" + module + "'");
        void* address = dlsym(found->second, function.c_str());
        if (address == nullptr)
            throw CriticalError("cannot find '" + function + "' in '" + module + "'");
        return address;
    }

    Chart& chart()
    {
        if (currentChart == nullptr)
            throw std::logic_error("an MQL4 function called off a chart's thread");
        return *currentChart;
    }

    Program::Program()
    {
        // The base constructor runs before the derived program's members are initialised, so the
        // pointer is already set when the first Input registers itself.
        constructing = this;
    }

    Program* programUnderConstruction()
    {
        return constructing;
    }

    void Program::addInput(const std::string& name, std::function<void(const std::string&)> set)
    {
        // The setter holds a pointer to its Input, which is why an Input can't be copied. A second
        // input of the same name replaces the first one's setter.
        inputs[name] = std::move(set);
    }

    void Program::setInput(const std::string& name, const std::string& value)
    {
        auto found = inputs.find(name);
        if (found == inputs.end())
            throw std::invalid_argument("the program has no input " + name);
        found->second(value);
    }

    ChartWindow::ChartWindow(Factory make)
        : factory(std::move(make))
    {
        // Started in the body and not in the initialiser list: the thread uses lock, changed and
        // the flags at once, and they are declared after it, so they would not exist yet.
        thread = std::thread([this] {
            currentChart = &state;
            std::unique_lock<std::mutex> held(lock);
            for (;;) {
                // Work that is already pending is done before ending is obeyed; the thread returns
                // only when nothing is left to run.
                changed.wait(held, [this] { return pending || ending; });
                if (!pending)
                    return;
                std::function<void()> work = std::move(pending);
                // A moved-from std::function has no specified value, so it is emptied explicitly;
                // otherwise the next wait could take it for new work.
                pending = nullptr;
                // The program runs with the lock released. Until it finishes, busy is what keeps
                // the caller waiting.
                held.unlock();
                try {
                    work();
                } catch (const CriticalError& error) {
                    // The error ends the program but not the thread: busy is still cleared below,
                    // the caller returns, and later events find no program.
                    stop(error.what());
                }
                held.lock();
                busy = false;
                changed.notify_all();
            }
        });
    }

    ChartWindow::~ChartWindow()
    {
        // Removal needs the thread to run OnDeinit, so it comes before ending is set. The join
        // then comes before the members the thread uses are destroyed.
        if (running())
            remove();
        {
            // Setting the flag under the lock keeps it from falling between the thread's test of
            // its condition and its sleep, where the wake-up would be lost.
            std::lock_guard<std::mutex> held(lock);
            ending = true;
        }
        changed.notify_all();
        thread.join();
    }

    // Hands over one piece of work and returns when it is done, so work may capture the caller's
    // locals by reference, and the caller may then read state and program. It must not be called
    // from the chart's own thread, which would wait for itself.
    void ChartWindow::onChartThread(const std::function<void()>& work)
    {
        std::unique_lock<std::mutex> held(lock);
        pending = work;
        busy = true;
        changed.notify_all();
        changed.wait(held, [this] { return !busy; });
    }

    // A critical error: the terminal unloads the program without OnDeinit.
    void ChartWindow::stop(const std::string& why)
    {
        // Recorded before the unload, so that an error raised by unloading is appended to the
        // first reason and does not replace it.
        state.criticalError = why;
        try {
            program.reset();
        } catch (const CriticalError& error) {
            state.criticalError += std::string("; then, unloading: ") + error.what();
        }
    }

    // Must run on the chart's thread. Attaching and both kinds of change end here, so a program
    // whose OnInit fails after a change of timeframe or inputs is unloaded too.
    int ChartWindow::initialise()
    {
        int result = program->OnInit();
        if (result != INIT_SUCCEEDED) {
            program->OnDeinit(REASON_INITFAILED);
            program.reset();
        }
        return result;
    }

    void ChartWindow::deinitialise(int reason)
    {
        program->OnDeinit(reason);
    }

    int ChartWindow::attach(const std::map<std::string, std::string>& inputs)
    {
        // Stays -1 when a critical error cuts the work short, which keeps that apart from the
        // INIT_ codes OnInit returns.
        int result = -1;
        onChartThread([&] {
            // Built on the chart's thread because the constructor may already call MQL4 functions,
            // and because the pointer Inputs register through is per thread. The inputs are set
            // next, so OnInit sees them.
            program = factory();
            for (const auto& [name, value] : inputs)
                program->setInput(name, value);
            result = initialise();
        });
        return result;
    }

    // Changes the quote and the bar on the caller's thread while the chart's thread is idle, then
    // delivers OnTick. This happens without a program too; state.time is left for the caller to
    // set.
    void ChartWindow::tick(double bid)
    {
        state.bid = bid;
        // The spread is 20 points: with a point of 0.00001, a bid of 1.10000 gives an ask of
        // 1.10020.
        state.ask = bid + 20 * state.point;
        if (!state.bars.empty()) {
            Bar& forming = state.bars.back();
            forming.high = std::max(forming.high, bid);
            forming.low = std::min(forming.low, bid);
            forming.close = bid;
        }
        onChartThread([this] {
            if (program != nullptr)
                program->OnTick();
        });
    }

    void ChartWindow::tick()
    {
        // With no bars yet, the last bid is repeated.
        tick(state.bars.empty() ? state.bid : state.bars.back().close);
    }

    void ChartWindow::openBar(const Bar& bar)
    {
        state.bars.push_back(bar);
        tick(bar.close);
    }

    void ChartWindow::timer()
    {
        // One call is one event, whatever interval the program asked for.
        onChartThread([this] {
            if (program != nullptr && state.timerSeconds > 0)
                program->OnTimer();
        });
    }

    void ChartWindow::addBarsQuietly(const std::vector<Bar>& bars)
    {
        // Appended as they are, so they must be newer than the bars present and in time order:
        // iBarShift searches the series by halves.
        state.bars.insert(state.bars.end(), bars.begin(), bars.end());
    }

    int ChartWindow::changeTimeframe(int period, const std::vector<Bar>& bars)
    {
        int result = -1;
        onChartThread([&] {
            if (program == nullptr)
                return;
            // OnDeinit comes first, so it still sees the old period and series. The program object
            // is kept, so its global variables carry over into the next OnInit.
            deinitialise(REASON_CHARTCHANGE);
            state.period = period;
            state.bars = bars;
            result = initialise();
        });
        return result;
    }

    int ChartWindow::changeInputs(const std::map<std::string, std::string>& inputs)
    {
        int result = -1;
        onChartThread([&] {
            if (program == nullptr)
                return;
            deinitialise(REASON_PARAMETERS);
            // Inputs not named here keep their present values.
            for (const auto& [name, value] : inputs)
                program->setInput(name, value);
            result = initialise();
        });
        return result;
    }

    void ChartWindow::remove()
    {
        onChartThread([this] {
            if (program == nullptr)
                return;
            deinitialise(REASON_REMOVE);
            program.reset(); // the globals' destructors run at unload
        });
    }

} // namespace terminal

// Turns MQL4's shift, counted back from the newest bar, into an index. With three bars, shift 0 is
// index 2, shift 2 is index 0, and shift 3 is a critical error. The reference holds only until the
// series changes.
const terminal::Bar& barAt(int shift)
{
    const std::vector<terminal::Bar>& bars = terminal::chart().bars;
    if (shift < 0 || static_cast<size_t>(shift) >= bars.size())
        throw terminal::CriticalError("array out of range: bar " + std::to_string(shift) + " of "
            + std::to_string(bars.size()));
    return bars[bars.size() - 1 - static_cast<size_t>(shift)];
}

int GetLastError()
{
    int error = terminal::chart().lastError;
    // Reading clears the error, so a second call returns 0.
    terminal::chart().lastError = 0;
    return error;
}

int iBarShift(const string& symbol, int timeframe, datetime time, bool exact)
{
    terminal::Chart& chart = terminal::chart();
    // An empty symbol and a timeframe of 0 both stand for the chart's own.
    if ((symbol != string() && symbol.utf8() != chart.symbol)
        || (timeframe != 0 && timeframe != chart.period))
        throw std::logic_error("iBarShift: only the chart's own series is simulated");
    const std::vector<terminal::Bar>& bars = chart.bars;
    if (bars.empty())
        return -1;
    // The latest bar that opened at or before `time`.
    auto after = std::upper_bound(bars.begin(), bars.end(), time,
        [](datetime t, const terminal::Bar& bar) { return t < bar.time; });
    // The time is before the oldest bar, whose shift is size - 1.
    if (after == bars.begin())
        return exact ? -1 : static_cast<int>(bars.size()) - 1;
    const terminal::Bar& holder = *(after - 1);
    // For bars opening at 0, 3600 and 7200 and a time of 5000, after is the bar at 7200, one step
    // from the end, so the shift is 1.
    int shift = static_cast<int>(bars.end() - after);
    // The period is in minutes. A 60-minute bar opened at 3600 covers times up to 7199; a later
    // time that still lands on it lies in a gap.
    if (exact && time >= holder.time + chart.period * 60LL)
        return -1;
    return shift;
}

namespace {

    // Takes no lock: the caller must hold the account's, as for selected().
    std::vector<terminal::Order>& orders()
    {
        return terminal::account().orders;
    }

    // The selection is an index because a new order may move the vector's elements; the pointer
    // returned is good only while the lock is held. OrderClose leaves orders in place, so a closed
    // one can still be read.
    terminal::Order* selected()
    {
        int index = terminal::chart().selectedOrder;
        if (index < 0 || static_cast<size_t>(index) >= orders().size())
            throw std::logic_error("an Order function without a selected order");
        return &orders()[static_cast<size_t>(index)];
    }

    bool priceWithin(double price, double quote, int slippage)
    {
        // Slippage is in points: 3 allows 0.00003 at a point of 0.00001. The 1e-9 absorbs
        // rounding, so an equal price passes at slippage 0.
        return std::fabs(price - quote) <= slippage * terminal::chart().point + 1e-9;
    }

} // namespace

int OrdersTotal()
{
    std::lock_guard<std::mutex> held(terminal::account().lock);
    // Counts the open orders of the whole account, not just this chart's; a close price of 0 marks
    // an order as open.
    return static_cast<int>(std::count_if(orders().begin(), orders().end(),
        [](const terminal::Order& order) { return order.closePrice == 0; }));
}

// The index counts open orders only, while the selection stores the place in the full list. With
// the first of three orders closed, index 1 selects place 2. Closing an order moves the later ones
// down a position, so a loop that closes orders should count down. A failed call keeps the earlier
// selection.
bool OrderSelect(int index, int select, int pool)
{
    std::lock_guard<std::mutex> held(terminal::account().lock);
    if (select != SELECT_BY_POS || pool != MODE_TRADES)
        throw std::logic_error("OrderSelect: only the open orders by position are simulated");
    int position = 0;
    for (size_t i = 0; i < orders().size(); ++i) {
        if (orders()[i].closePrice != 0)
            continue;
        if (position++ == index) {
            terminal::chart().selectedOrder = static_cast<int>(i);
            return true;
        }
    }
    return false;
}

int OrderSend(const string& symbol, int cmd, double volume, double price, int slippage,
    double stoploss, double takeprofit, const string& comment, int magic, datetime expiration,
    color arrowColor)
{
    terminal::Chart& chart = terminal::chart();
    terminal::Account& account = terminal::account();
    std::lock_guard<std::mutex> held(account.lock);
    // What the simulation doesn't cover is a mistake in the test and throws; refusals a real
    // program must handle are returned through lastError below.
    if (symbol.utf8() != chart.symbol || (cmd != OP_BUY && cmd != OP_SELL) || stoploss != 0
        || takeprofit != 0 || expiration != 0 || arrowColor != clrNONE)
        throw std::logic_error("OrderSend: only market orders on the chart's symbol are simulated");
    // The first failing check decides the error, so refuseOrders is used up only by an order that
    // is otherwise acceptable.
    int error = 0;
    if (!account.tradeAllowed)
        error = ERR_TRADE_NOT_ALLOWED;
    else if (!(volume > 0))
        error = ERR_INVALID_TRADE_VOLUME;
    else if (!priceWithin(price, cmd == OP_BUY ? chart.ask : chart.bid, slippage))
        error = ERR_INVALID_PRICE;
    else if (account.refuseOrders > 0) {
        --account.refuseOrders;
        error = ERR_NOT_ENOUGH_MONEY;
    }
    if (error != 0) {
        chart.lastError = error;
        return -1;
    }
    // Closed orders stay in the list, so its size keeps growing and tickets don't repeat: 1000,
    // 1001 and so on.
    int ticket = 1000 + static_cast<int>(account.orders.size());
    account.orders.push_back(
        { ticket, chart.symbol, cmd, volume, price, 0, magic, comment.utf8() });
    return ticket;
}

bool OrderClose(int ticket, double lots, double price, int slippage, color arrowColor)
{
    terminal::Chart& chart = terminal::chart();
    terminal::Account& account = terminal::account();
    std::lock_guard<std::mutex> held(account.lock);
    if (arrowColor != clrNONE)
        throw std::logic_error("OrderClose: no arrows are simulated");
    for (terminal::Order& order : account.orders) {
        if (order.ticket != ticket || order.closePrice != 0)
            continue;
        // Used up by any attempt on an open ticket, before its lots and price are looked at.
        if (account.refuseCloses > 0) {
            --account.refuseCloses;
            chart.lastError = ERR_TRADE_CONTEXT_BUSY;
            return false;
        }
        // A position closes on the opposite side of the quote: a buy at the bid, a sell at the
        // ask.
        double quote = order.type == OP_BUY ? chart.bid : chart.ask;
        // Only whole orders close. When both lots and price are wrong, the volume error is the one
        // reported.
        if (lots != order.lots || !priceWithin(price, quote, slippage)) {
            chart.lastError = lots != order.lots ? ERR_INVALID_TRADE_VOLUME : ERR_INVALID_PRICE;
            return false;
        }
        order.closePrice = price;
        return true;
    }
    // Reached for an unknown ticket and for one already closed.
    chart.lastError = ERR_INVALID_TICKET;
    return false;
}

int OrderTicket()
{
    std::lock_guard<std::mutex> held(terminal::account().lock);
    return selected()->ticket;
}

int OrderType()
{
    std::lock_guard<std::mutex> held(terminal::account().lock);
    return selected()->type;
}

int OrderMagicNumber()
{
    std::lock_guard<std::mutex> held(terminal::account().lock);
    return selected()->magic;
}

double OrderLots()
{
    std::lock_guard<std::mutex> held(terminal::account().lock);
    return selected()->lots;
}

string OrderSymbol()
{
    std::lock_guard<std::mutex> held(terminal::account().lock);
    // The copy is made before the lock is released, so it doesn't depend on the order staying
    // where it is.
    return string(selected()->symbol.c_str());
}

} // namespace mql4

namespace mql4 {

bool SymbolInfoTick(const string& symbol, MqlTick& tick)
{
    const terminal::Chart& chart = terminal::chart();
    if (symbol.utf8() != chart.symbol)
        return false; // only the chart's own symbol is simulated
    // The last price and the volume are not simulated and stay 0.
    tick = { chart.time, chart.bid, chart.ask, 0, 0 };
    return true;
}

datetime TimeCurrent()
{
    return terminal::chart().time;
}

string TimeToString(datetime value, int mode)
{
    const std::time_t seconds = static_cast<std::time_t>(value);
    std::tm parts {};
    // Broken down as UTC, so the machine's time zone doesn't shift the server's time.
    gmtime_r(&seconds, &parts);
    char text[32];
    const char* format = (mode & TIME_SECONDS) ? "%Y.%m.%d %H:%M:%S"
        : (mode & TIME_MINUTES)                ? "%Y.%m.%d %H:%M"
                                               : "%Y.%m.%d";
    if ((mode & TIME_DATE) == 0)
        format += 9; // the time of day alone
    std::strftime(text, sizeof text, format, &parts);
    return string(text);
}

string DoubleToString(double value, int digits)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", digits, value);
    return string(text);
}

uint GetTickCount()
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    // The cast to 32 bits wraps after about 49.7 days; unsigned subtraction of two counts still
    // gives the time between them across one wrap.
    return static_cast<uint>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

bool EventSetTimer(int seconds)
{
    // Only stores the interval; events come from ChartWindow::timer, which ignores an interval of
    // 0 or less.
    terminal::chart().timerSeconds = seconds;
    return seconds > 0;
}

void EventKillTimer()
{
    terminal::chart().timerSeconds = 0;
}

namespace {

    // Takes filesLock itself, so it must not be called with that lock held: std::mutex is not
    // recursive.
    std::FILE* streamOf(int handle)
    {
        std::lock_guard<std::mutex> held(terminal::filesLock);
        const auto found = terminal::openFiles.find(handle);
        if (found != terminal::openFiles.end())
            return found->second.stream;
        terminal::chart().lastError = ERR_INVALID_FILEHANDLE;
        return nullptr;
    }

} // namespace

int FileOpen(const string& name, int flags, short, uint)
{
    std::lock_guard<std::mutex> held(terminal::filesLock);
    const std::string path = terminal::filesFolder + "/" + name.utf8();
    struct stat status;
    // Reading and writing together must keep an existing file but create a missing one; "r+b"
    // fails on a missing file and "w+b" empties an existing one, so the choice depends on this.
    const bool exists = stat(path.c_str(), &status) == 0;
    const bool reading = flags & FILE_READ, writing = flags & FILE_WRITE;
    // Write alone empties the file; read and write keeps it.
    const char* mode = writing ? (reading && exists ? "r+b" : "w+b") : "rb";
    std::FILE* stream = std::fopen(path.c_str(), mode);
    if (stream == nullptr) {
        terminal::chart().lastError = ERR_CANNOT_OPEN_FILE;
        return INVALID_HANDLE;
    }
    const int handle = terminal::nextHandle++;
    // The sharing flag is only recorded, for openSharedForReading to report.
    terminal::openFiles[handle] = { stream, name.utf8(), (flags & FILE_SHARE_READ) != 0 };
    return handle;
}

ulong FileSize(int handle)
{
    std::FILE* stream = streamOf(handle);
    struct stat status;
    // Flushed first, because fstat doesn't count bytes still in the stream's buffer.
    if (stream == nullptr || std::fflush(stream) != 0 || fstat(fileno(stream), &status) != 0)
        return 0;
    return static_cast<ulong>(status.st_size);
}

bool FileSeek(int handle, long offset, int origin)
{
    std::FILE* stream = streamOf(handle);
    return stream != nullptr && std::fseek(stream, offset, origin) == 0;
}

uint FileWriteString(int handle, const string& text, int length)
{
    std::FILE* stream = streamOf(handle);
    std::string bytes = text.utf8();
    // The length counts bytes of the UTF-8 text, and can only shorten it; a negative one writes
    // everything.
    if (length >= 0 && static_cast<size_t>(length) < bytes.size())
        bytes.resize(static_cast<size_t>(length));
    if (stream == nullptr)
        return 0;
    return static_cast<uint>(std::fwrite(bytes.data(), 1, bytes.size(), stream));
}

// A negative length reads one line and drops its LF or CR LF; otherwise up to that many bytes are
// read, line ends included. An empty line and the end of the file both give an empty string.
string FileReadString(int handle, int length)
{
    std::FILE* stream = streamOf(handle);
    std::string bytes;
    for (int c; stream != nullptr && (length < 0 || static_cast<int>(bytes.size()) < length)
         && (c = std::fgetc(stream)) != EOF;) {
        if (length < 0 && c == '\n')
            break; // a line of its own: without its end
        bytes += static_cast<char>(c);
    }
    if (length < 0 && !bytes.empty() && bytes.back() == '\r')
        bytes.pop_back();
    return string(bytes.c_str());
}

void FileFlush(int handle)
{
    if (std::FILE* stream = streamOf(handle))
        std::fflush(stream);
}

void FileClose(int handle)
{
    std::lock_guard<std::mutex> held(terminal::filesLock);
    const auto found = terminal::openFiles.find(handle);
    // An unknown handle is ignored here, without setting lastError.
    if (found == terminal::openFiles.end())
        return;
    std::fclose(found->second.stream);
    terminal::openFiles.erase(found);
}

} // namespace mql4
