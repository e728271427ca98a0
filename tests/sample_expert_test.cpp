// The sample expert, korvane.samples.MovingAverageCross, driven through the
// library as the sample MQL4 expert drives it: through the UTF-16 exports,
// which korvane.mqh imports wherever a text goes in or out.
#include "terminal.h"

#include <gtest/gtest.h>

#include <string>

static const char16_t sampleClass[] = u"korvane/samples/MovingAverageCross";

// The usual properties with the shipped jars on the class path.
static std::string sampleProperties()
{
    std::string text = Terminal::properties();
    std::string fixtures = FIXTURES_JAR;
    text.replace(text.find(fixtures), fixtures.size(), API_JAR ":" SAMPLES_JAR);
    return text;
}

TEST(SampleExpert, AnswersTheCrossesOfItsAveragesOnClosedBars)
{
    Terminal terminal(sampleProperties());
    terminal.run([](Korvane& korvane) {
        int expert = korvane.newInstanceW(sampleClass);
        ASSERT_EQ(expert, 0);
        korvane.setIntPropertyW(expert, u"FastPeriod", 2);
        korvane.setIntPropertyW(expert, u"SlowPeriod", 4);
        korvane.setDoublePropertyW(expert, u"Lots", 0.25);
        korvane.setStringPropertyW(expert, u"Symbol", u"EURUSD");
        korvane.setBoolPropertyW(expert, u"Active", 1);
        korvane.initObject(expert);
        EXPECT_EQ(korvane.getIntPropertyW(expert, u"FastPeriod"), 2);
        EXPECT_EQ(korvane.getIntPropertyW(expert, u"SlowPeriod"), 4);
        EXPECT_EQ(korvane.getDoublePropertyW(expert, u"Lots"), 0.25);
        EXPECT_EQ(std::u16string(korvane.getStringPropertyW(expert, u"Symbol")), u"EURUSD");
        EXPECT_EQ(korvane.getBoolPropertyW(expert, u"Active"), 1);

        // Each bar's close, and the answer on the ticks that follow it.
        struct Bar {
            double close;
            int signal;
        };
        const Bar bars[] = { { 10, 0 }, { 9, 0 }, { 8, 0 }, { 7, 0 }, { 6, 0 }, { 7, 0 },
            { 9, 1 }, // fast 8 over slow 7.25, from 6.5 under 7
            { 10, 0 }, { 6, 0 }, // fast 8 meets slow 8: no cross yet
            { 4, -1 } }; // fast 5 under slow 7.25
        for (const Bar& bar : bars) {
            korvane.addNewBar(expert, bar.close, bar.close + 1, bar.close - 1, bar.close);
            for (int tick = 0; tick < 2; ++tick)
                EXPECT_EQ(korvane.processTick(expert, bar.close, bar.close + 0.0002), bar.signal)
                    << "after the bar closing at " << bar.close;
        }
        korvane.setBoolPropertyW(expert, u"Active", 0);
        EXPECT_EQ(korvane.processTick(expert, 4, 4.0002), 0);
        korvane.deinitObject(expert);
        korvane.destroy(expert);
    });
    EXPECT_EQ(startingWith(terminal.messages(), "initObject").size(), 0u) << terminal.log();
}

TEST(SampleExpert, InitRefusesPeriodsThatCantCross)
{
    Terminal terminal(sampleProperties());
    terminal.run([](Korvane& korvane) {
        int expert = korvane.newInstanceW(sampleClass);
        korvane.setIntPropertyW(expert, u"FastPeriod", 20);
        korvane.setIntPropertyW(expert, u"SlowPeriod", 10);
        korvane.initObject(expert);
        EXPECT_EQ(std::u16string(korvane.getLastErrorTextW()),
            u"initObject(0) failed: java.lang.IllegalArgumentException: need 0 < FastPeriod < "
            u"SlowPeriod, got FastPeriod 20 and SlowPeriod 10");
    });
}
