// Scenarios of the calls an expert makes: market events and properties of
// each type, in the 8-bit and the UTF-16 family.
#include "scenarios.h"

#include <string.h>
#include <wchar.h>

// Doubles reach the JVM in order and unchanged; processTick's result comes
// back, negative too.
static void marketEvents()
{
    writeProperties(jvmProperties());
    // The first object gets slot 0, which the literal 0 in the calls below relies on.
    check(korvane.newInstance("korvane/test/Strategy") == 0, "newInstance");
    korvane.initObject(0);
    // The fake JVM's processTick returns (ask - bid) * 1e5 rounded to the nearest integer, and
    // spread is that number.
    struct Tick {
        double bid, ask;
        int spread;
    };
    // The last row differs by 0.0001234, which is 12.34 points and rounds to 12. The second has
    // its ask below its bid, so the result must keep its sign through the call. No bid here may be
    // negative, since the fake JVM never returns from such a tick.
    const Tick ticks[] = { { 1.10000, 1.10023, 23 }, { 1.23450, 1.23440, -10 },
        { 0.1 + 0.2, 0.3, 0 }, { 151.225, 151.2251234, 12 } };
    Lines expected = { "call init()V" };
    for (const Tick& tick : ticks) {
        int result = korvane.processTick(0, tick.bid, tick.ask);
        if (result != tick.spread)
            fail(
                "processTick(%g, %g) returned %d, not %d", tick.bid, tick.ask, result, tick.spread);
        // The fake JVM writes doubles with 17 significant digits, so the bid 0.1 + 0.2 must show
        // as 0.30000000000000004. A value narrowed on its way would give another record even where
        // the rounded spread stays right.
        expected.push_back("call processTick(DD)I " + number(tick.bid) + " " + number(tick.ask));
    }
    // Four different values, so that two swapped arguments show in the record. The last is the
    // double next above 1, which a float can't hold.
    korvane.addNewBar(0, 1.5, 2.25, 0.125, 1.0000000000000002);
    expected.push_back("call addNewBar(DDDD)V 1.5 2.25 0.125 1.0000000000000002");
    korvane.deinitObject(0);
    korvane.destroy(0);
    expected.insert(expected.end(), { "call deinit()V", "DeleteGlobalRef" });
    expectRun("JVM", jvmRecords(), expected);
    // This message doesn't mean that the JVM is gone: the newInstance below still gets its
    // exception from it.
    expectRun("log", logMessages(), { "deinitialize(0)", "destroy JVM finished." });

    // A class the JVM doesn't know: its exception's text in the log.
    check(korvane.newInstance("korvane/test/Missing") == -1, "newInstance of a missing class");
    expectRun("log", logMessages(),
        { "initialize(korvane/test/Missing) : 0",
            "newInstance(): can't load the class korvane/test/Missing: "
            "java.lang.NoClassDefFoundError: korvane/test/Missing",
            "initialize(korvane/test/Missing) failed, slot 0 stays free" });
}

// Properties of each type both ways; texts as UTF-8 or, when they aren't
// valid UTF-8, as the terminal's 8-bit text, back always as UTF-8.
static void properties()
{
    writeProperties(jvmProperties());
    check(korvane.newInstance("korvane/test/Strategy") == 0, "newInstance");
    Lines expected;

    // The values cover the sign and the largest 32-bit integer. Zero is also what a missing
    // property gives, so for it the records are what prove the calls.
    for (int volume : { 0, -123456, 2147483647 }) {
        korvane.setIntProperty(0, "Volume", volume);
        expected.push_back("call setVolume(I)V " + std::to_string(volume));
        expected.push_back("call getVolume()I");
        if (korvane.getIntProperty(0, "Volume") != volume)
            fail("Volume %d", volume);
    }
    for (double price : { 1.0000000000000002, -0.0, 1e-300, 123456.789 }) {
        korvane.setDoubleProperty(0, "Price", price);
        expected.push_back("call setPrice(D)V " + number(price));
        expected.push_back("call getPrice()D");
        double back = korvane.getDoubleProperty(0, "Price");
        // The bytes are compared because == takes -0.0 and 0.0 as equal and would miss a lost
        // sign.
        if (memcmp(&back, &price, sizeof price) != 0)
            fail("Price %.17g came back as %.17g", price, back);
    }
    struct Flag {
        int sent;
        const char* received;
        int back;
    };
    // A jboolean has 8 bits: 256 cut to its low byte would be 0 and arrive as false, and -1 would
    // be 255, which the fake JVM records as "not-a-boolean". So any nonzero int has to become
    // exactly 1 before the call.
    for (const Flag& flag : { Flag { 1, "true", 1 }, Flag { 0, "false", 0 },
             Flag { 256, "true", 1 }, Flag { -1, "true", 1 } }) {
        korvane.setBoolProperty(0, "Active", flag.sent);
        expected.push_back(std::string("call setActive(Z)V ") + flag.received);
        // The getter of a boolean property is looked up with the prefix "is", not "get".
        expected.push_back("call isActive()Z");
        if (korvane.getBoolProperty(0, "Active") != flag.back)
            fail("Active %d", flag.sent);
    }
    struct Text {
        const char* sent;
        const char* received; // the UTF-16 units, as the fake JVM writes them
        const char* back;
    };
    const Text texts[] = {
        { "EURUSD", "EURUSD", "EURUSD" },
        { "Z\xc3\xbcrich \xe2\x82\xac", "Z\\u00fcrich \\u20ac", "Z\xc3\xbcrich \xe2\x82\xac" },
        { "Z\xfcrich", "Z\\u00fcrich", "Z\xc3\xbcrich" },
        { "\xf0\x9d\x84\x9e", "\\ud834\\udd1e", "\xf0\x9d\x84\x9e" },
        { "", "", "" },
    };
    for (const Text& text : texts) {
        korvane.setStringProperty(0, "Symbol", text.sent);
        expected.push_back(
            std::string("call setSymbol(Ljava/lang/String;)V \"") + text.received + "\"");
        expected.push_back("call getSymbol()Ljava/lang/String;");
        const char* back = korvane.getStringProperty(0, "Symbol");
        if (back == nullptr || strcmp(back, text.back) != 0)
            fail("Symbol \"%s\" came back as \"%s\"", text.received, back ? back : "(null)");
    }
    expectRun("JVM", jvmRecords(), expected);

    check(korvane.getIntProperty(0, "Nothing") == 0, "getIntProperty of a missing property");
    check(korvane.getStringProperty(0, "Nothing") == nullptr, "getStringProperty of a missing one");
    expectRun("log", logMessages(),
        { "findProperyMethod(): method not found: getNothing",
            "findProperyMethod(): method not found: getNothing" });
}

// The W family as a terminal of build 600 or later calls it: every text in
// UTF-16, names reaching the JVM in modified UTF-8, strings unit for unit.
static void utf16Exports()
{
    writeProperties(jvmProperties());
    // The failed call must leave slot 0 free, as the next newInstanceW expects to get it.
    check(korvane.newInstanceW(L"korvane/test/Strat\u00e9gie") == -1,
        "newInstanceW of a missing class");
    check(korvane.newInstanceW(L"korvane/test/Strategy") == 0, "newInstanceW");
    // Records of the failure come between the two lookups.
    expectRun("JVM", jvmRecords(), { "FindClass korvane/test/Strat\xc3\xa9gie" });
    expectRun("JVM", jvmRecords(), { "FindClass korvane/test/Strategy" });

    korvane.setIntPropertyW(0, L"Volume", -5);
    check(korvane.getIntPropertyW(0, L"Volume") == -5, "Volume");
    korvane.setDoublePropertyW(0, L"Price", 0.5);
    check(korvane.getDoublePropertyW(0, L"Price") == 0.5, "Price");
    korvane.setBoolPropertyW(0, L"Active", 256);
    check(korvane.getBoolPropertyW(0, L"Active") == 1, "Active");
    // The text loop below appends to this same list, so the calls of all types are compared
    // together and in order.
    Lines expected = { "call setVolume(I)V -5", "call getVolume()I", "call setPrice(D)V 0.5",
        "call getPrice()D", "call setActive(Z)V true", "call isActive()Z" };
    struct Text {
        const wchar_t* sent;
        const char* received; // the UTF-16 units, as the fake JVM writes them
    };
    // An unpaired low surrogate has no valid UTF-8 form, so it comes back intact only if the text
    // is never converted through UTF-8. The array needs its own terminating zero.
    const wchar_t loneSurrogate[] = { L'a', 0xDC00, 0 };
    const Text texts[] = {
        { L"EURUSD", "EURUSD" },
        { L"Z\u00fcrich \u20ac", "Z\\u00fcrich \\u20ac" },
        { L"\U0001D11E", "\\ud834\\udd1e" },
        { loneSurrogate, "a\\udc00" },
        { L"", "" },
    };
    for (const Text& text : texts) {
        korvane.setStringPropertyW(0, L"Symbol", text.sent);
        expected.push_back(
            std::string("call setSymbol(Ljava/lang/String;)V \"") + text.received + "\"");
        expected.push_back("call getSymbol()Ljava/lang/String;");
        const wchar_t* back = korvane.getStringPropertyW(0, L"Symbol");
        // The sent text is itself the expected one: unlike the 8-bit family, this one has no
        // second form to come back in.
        if (back == nullptr || wcscmp(back, text.sent) != 0)
            fail("Symbol \"%s\" came back otherwise", text.received);
    }
    expectRun("JVM", jvmRecords(), expected);

    check(korvane.getStringPropertyW(0, L"Nothing") == nullptr,
        "getStringPropertyW of a missing one");
    // Read before the next failing lookup, which has a different message.
    const wchar_t* reason = korvane.getLastErrorTextW();
    check(reason != nullptr
            && wcscmp(reason, L"findProperyMethod(): method not found: getNothing") == 0,
        "getLastErrorTextW");
    // U+00C9 must appear in the log as the UTF-8 bytes C3 89, behind the prefix "get".
    check(korvane.getIntPropertyW(0, L"\u00c9tat") == 0, "getIntPropertyW of a missing one");
    expectRun("log", logMessages(),
        { "findProperyMethod(): method not found: getNothing",
            "findProperyMethod(): method not found: get\xc3\x89tat" });
}

// The scenario functions are static, so this table is the only way to reach them from outside; a
// new one has to be listed here to run.
Scenarios callScenarios()
{
    // Each scenario expects slot 0 from its first successful newInstance, and the last two end
    // without destroying it, so each has to start with no slot in use.
    return {
        { "market-events", marketEvents },
        { "properties", properties },
        { "utf16-exports", utf16Exports },
    };
}
