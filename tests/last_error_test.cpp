// getLastErrorText tells about the calling thread's latest export call only,
// so that an expert can check a call without a failure result (the void
// exports) right after it.
#include "terminal.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

struct FailingCall {
    const char* name;
    std::function<void(Korvane&, int thrower)> call;
    const char* reasonStart;
};

std::u16string orEmpty(const char16_t* text)
{
    return text != nullptr ? text : u"";
}

} // namespace

TEST(LastErrorText, TellsWhetherTheLatestCallWentWell)
{
    const FailingCall failing[] = {
        { "initObject throws", [](Korvane& k, int s) { k.initObject(s); },
            "initObject(1) failed: java.lang.IllegalStateException: init refused" },
        { "deinitObject missing", [](Korvane& k, int s) { k.deinitObject(s); },
            "findProperyMethod(): method not found: deinit" },
        { "addNewBar missing", [](Korvane& k, int s) { k.addNewBar(s, 1, 2, 3, 4); },
            "addNewBar() method not found" },
        { "setIntProperty missing", [](Korvane& k, int s) { k.setIntProperty(s, "Magic", 1); },
            "findProperyMethod(): method not found: setMagic" },
        { "setStringProperty throws",
            [](Korvane& k, int s) { k.setStringProperty(s, "Comment", "x"); },
            "setStringProperty(1, Comment) failed: java.lang.IllegalArgumentException: no "
            "comment" },
        { "setBoolPropertyW missing", [](Korvane& k, int s) { k.setBoolPropertyW(s, u"Alive", 1); },
            "findProperyMethod(): method not found: setAlive" },
        { "destroy of a free slot", [](Korvane& k, int) { k.destroy(7); },
            "destroy(): no object in slot 7" },
    };
    Terminal terminal(Terminal::properties());
    terminal.run([&](Korvane& korvane) {
        EXPECT_STREQ(korvane.getLastErrorText(), "");
        int strategy = korvane.newInstance("fixtures/Strategy");
        int thrower = korvane.newInstance("fixtures/Thrower");
        ASSERT_EQ(thrower, 1);
        for (const FailingCall& c : failing) {
            c.call(korvane, thrower);
            std::string reason = korvane.getLastErrorText();
            EXPECT_EQ(reason.rfind(c.reasonStart, 0), 0u) << c.name << ": " << reason;
            // Reading the text, in either form, is no call that forgets it.
            EXPECT_FALSE(orEmpty(korvane.getLastErrorTextW()).empty()) << c.name;
            EXPECT_EQ(korvane.getLastErrorText(), reason) << c.name;
            // The next call that goes well, void as well, leaves "".
            korvane.setIntProperty(strategy, "Magic", 5);
            EXPECT_STREQ(korvane.getLastErrorText(), "") << c.name;
            EXPECT_EQ(orEmpty(korvane.getLastErrorTextW()), u"") << c.name;
        }
        // A call that fails twice the same way is seen failing twice, and a
        // getter that goes well clears it as well.
        for (int round = 0; round < 2; ++round) {
            korvane.initObject(thrower);
            EXPECT_NE(std::string(korvane.getLastErrorText()), "") << round;
            EXPECT_EQ(korvane.getBoolProperty(thrower, "Alive"), 1);
            EXPECT_STREQ(korvane.getLastErrorText(), "") << round;
        }
        korvane.destroy(thrower);
        korvane.destroy(strategy);
    });
}
