// Times as market data files write them, and the excerpts of fields and
// lines that messages show.
#include "fields.h"
#include "times.h"

#include <gtest/gtest.h>

namespace {

// Times: what is read, as the terminal writes it back, or "" when refused.
struct TimeCase {
    // The text as a data file might hold it; the other member is what formatTime must give for it,
    // in milliseconds.
    const char* text;
    const char* read;
};

TEST(Times, AreReadOnlyWhenTheCalendarHasThem)
{
    // The pairs sit on the borders of the rules: 2000 is a leap year and 1900 isn't, ten digits
    // are seconds and thirteen milliseconds while nine are refused, and a fraction is filled or
    // cut to three digits, so ",25" is 250 and ".123456" is 123.
    const TimeCase cases[] = {
        { "2024.01.02 10:00:05", "2024.01.02 10:00:05.000" },
        { "2024-01-02T10:00:05.250Z", "2024.01.02 10:00:05.250" },
        { "2024-01-02 10:00:05,25", "2024.01.02 10:00:05.250" },
        { "2024/01/02 10:00", "2024.01.02 10:00:00.000" },
        { "20240102 100005123", "2024.01.02 10:00:05.123" },
        { "20240102 100005", "2024.01.02 10:00:05.000" },
        { "2024.01.02 10:00:05.123456", "2024.01.02 10:00:05.123" },
        { "2024.01.02", "2024.01.02 00:00:00.000" },
        { "1704189605", "2024.01.02 10:00:05.000" },
        { "1704189605250", "2024.01.02 10:00:05.250" },
        { "2024.02.29 23:59:59.999", "2024.02.29 23:59:59.999" }, // a leap year's
        { "2000.02.29", "2000.02.29 00:00:00.000" },
        { "1969.12.31 23:59:59", "1969.12.31 23:59:59.000" },
        { "2023.02.29", "" },
        { "1900.02.29", "" },
        { "2024.02.30", "" },
        { "2024.04.31", "" },
        { "2024.13.01", "" },
        { "2024.00.10", "" },
        { "2024.01.00", "" },
        { "2024.01.02 24:00:00", "" },
        { "2024.01.02 10:60:00", "" },
        { "2024.01.02 10:00:60", "" }, // a leap second is no time of these files
        { "2016.12.31 23:59:60", "" },
        { "2024.01.02 10:00:05.", "" },
        { "2024.1.2", "" },
        { "2024.01-02", "" },
        { "02.01.2024 10:00:00", "" },
        { "2024.01.02  10:00:00", "" },
        { "170418960", "" },
        { "", "" },
    };
    for (const TimeCase& c : cases) {
        Millis time = 0;
        // Success has to come from the return value: times before 1970 are negative, as 1969.12.31
        // 23:59:59 is -1000, so no number is free to mean failure.
        const bool read = parseTime(c.text, time);
        EXPECT_EQ(read ? formatTime(time) : "", c.read) << c.text;
        if (read) { // what the tool writes it reads back the same
            Millis again = -1;
            EXPECT_TRUE(parseTime(formatTime(time), again) && again == time) << c.text;
        }
    }
}

TEST(Times, InTwoFieldsAreCheckedAlike)
{
    // Compact times of day count from the left as hours, minutes, seconds and milliseconds, so
    // "000004365" is 4.365 seconds after midnight. A date field that already holds a time is
    // refused.
    const struct {
        const char *date, *timeOfDay, *read;
    } cases[] = {
        { "2024.01.02", "10:00", "2024.01.02 10:00:00.000" },
        { "2024.01.02", "00:00:04.365", "2024.01.02 00:00:04.365" },
        { "20240102", "000004365", "2024.01.02 00:00:04.365" },
        { "2024.02.30", "10:00", "" },
        { "2024.01.02", "23:59:60", "" },
        { "2024.01.02", "25:00", "" },
        { "2024.01.02 10:00", "10:00", "" },
    };
    for (const auto& c : cases) {
        Millis time = 0;
        const bool read = parseDateAndTime(c.date, c.timeOfDay, time);
        EXPECT_EQ(read ? formatTime(time) : "", c.read) << c.date << " " << c.timeOfDay;
    }
}

TEST(Times, HintsNameWhatTheyLookLike)
{
    EXPECT_TRUE(looksDayFirst("02.01.2024 10:00:00"));
    EXPECT_TRUE(looksDayFirst("02/01/2024"));
    EXPECT_FALSE(looksDayFirst("2024.01.02 10:00:00"));
    // Impossible means shaped like a time but not on the calendar or clock. A text without that
    // shape, such as "hello", doesn't count.
    EXPECT_TRUE(impossibleTime("2024.02.30 10:00:00"));
    EXPECT_TRUE(impossibleTime("2024.01.02 10:00:60"));
    EXPECT_FALSE(impossibleTime("2024.01.02 10:00:59"));
    EXPECT_FALSE(impossibleTime("hello"));
}

// What a message shows of a field or line: at most 80 characters.
TEST(Excerpts, ShowAtMostEightyCharactersAndCutNoCharacter)
{
    // Thirty euro signs of three UTF-8 bytes each make 90 bytes, over the limit, and 77 isn't a
    // multiple of three, so a plain cut would split a sign.
    std::string euros;
    for (int i = 0; i < 30; ++i)
        euros += "\xE2\x82\xAC";
    // The limit leaves out the quotes but includes the dots: 80 letters are shown whole, 81 become
    // 77 and "...". Of the euro signs 25 fit, 75 bytes, since a 26th would need 78.
    const struct {
        std::string text, shown;
    } cases[] = {
        { "1.1042", "\"1.1042\"" },
        { std::string(80, 'a'), "\"" + std::string(80, 'a') + "\"" },
        { std::string(81, 'a'), "\"" + std::string(77, 'a') + "...\"" },
        { std::string(10 << 20, 'a'), "\"" + std::string(77, 'a') + "...\"" },
        { "a\x01\x7F", "\"a\\x01\\x7F\"" },
        { std::string(100, '\0'),
            "\"" +
                [] {
                    std::string escapes;
                    // An escape counts as the four characters it shows and isn't split: 19 take 76
                    // of the 77 places, and a twentieth wouldn't fit.
                    for (int i = 0; i < 19; ++i)
                        escapes += "\\x00";
                    return escapes;
                }()
                + "...\"" },
        { euros, "\"" + euros.substr(0, 75) + "...\"" },
    };
    // The label on a failure is shortened too, as one of the texts is 10 MiB long.
    for (const auto& c : cases)
        EXPECT_EQ(excerpt(c.text), c.shown) << c.text.substr(0, 100);
}

} // namespace
