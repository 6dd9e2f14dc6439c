/*
 * Checks the table of numbered texts and the two ways of filling in values. Texts are loaded by
 * number, and an unknown number yields an empty text and a log line instead of a failure.
 * Placeholders such as %1 are replaced by FormatText and FormatString, while printf forms go
 * through FormatPrintf.
 */
#include "brislex/document/string_table.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "brislex/document/log.h"

namespace brislex {
namespace {

TEST(StringTableTest, EveryNumberOfTheUtilitiesAndStatusTextsHasItsText) {
    // The first six are the utilities' texts and the fallback 829; the others are the string
    // numbers that the status table test pairs with statuses.
    const uint32_t ids[] = {129, 140, 319, 381, 829, 57347, 751, 165, 750, 752, 753, 754, 167, 756,
                            757, 758, 759, 224, 760, 344,   761, 234, 291, 762, 763, 765, 766, 767,
                            768, 769, 770, 771, 772, 773,   774, 775, 776, 777, 778, 779, 780, 781,
                            782, 783, 784, 785, 786, 787,   788, 789, 790, 791, 792, 793, 794, 795,
                            796, 797, 798, 799, 800, 801,   802, 803, 804, 805, 806, 830, 831, 833,
                            507, 844, 807, 808, 809, 810,   811, 834, 812, 813, 814, 815, 816, 817,
                            818, 819, 820, 821, 822, 823,   824, 825, 826, 827, 828};
    for (uint32_t id : ids) EXPECT_FALSE(LoadString(id).empty()) << id;
    EXPECT_EQ(LoadString(57347), "Karsk Brisling Standard");
    EXPECT_EQ(LoadString(129), "Version 3.2.7");
    // Double blanks and line breaks stand as the program shows them.
    EXPECT_EQ(LoadString(381),
              "The CD Player or Media Player program is running.  It will interfere with the CD "
              "recording process.\nPlease close it and try again.");
}

// The step texts name the sources' pane as its heading reads, "Explorer".
TEST(StringTableTest, TheStepTextsNameTheExplorerPaneByItsHeading) {
    for (uint32_t id : {398u, 400u, 403u, 405u, 406u, 408u, 410u}) {
        const std::string text = LoadString(id);
        EXPECT_NE(text.find(" in the Explorer Pane.\n"), std::string::npos) << id;
        EXPECT_EQ(text.find("Windows"), std::string::npos) << id;
    }
}

TEST(StringTableTest, AnUnknownNumberGivesTheEmptyTextAndALogLine) {
    std::vector<std::string> lines;
    // The sink holds a reference to the local list, so it must be removed before the test returns.
    // That is why it is reset ahead of the ASSERT, which can leave early.
    SetLogSink([&](const std::string& l) { lines.push_back(l); });
    EXPECT_EQ(LoadString(4), "");
    EXPECT_FALSE(HasString(4));
    SetLogSink(nullptr);
    // One line for both calls: asking HasString about an unknown number adds none.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("4"), std::string::npos);
}

TEST(StringTableTest, PercentDigitsAreFilledInOrderAndEverythingElseIsKept) {
    struct Case {
        const char* text;
        std::initializer_list<std::string_view> args;
        const char* expected;
    };
    // A placeholder without an argument becomes empty and leaves both blanks around it. %0, %% and
    // a lone % stay as they are.
    const Case cases[] = {
        {"Error code = %1.", {"4294967295"}, "Error code = 4294967295."},
        {"%2 before %1", {"a", "b"}, "b before a"},
        {"%1 and %1", {"x"}, "x and x"},
        {"missing %3 here", {"a"}, "missing  here"},
        {"100% sure, %0 %% %s %d", {"a"}, "100% sure, %0 %% %s %d"},
        {"ends with %", {}, "ends with %"},
        {"%1", {"%2"}, "%2"},  // an argument is not scanned again
    };
    for (const auto& c : cases) EXPECT_EQ(FormatText(c.text, c.args), c.expected) << c.text;
    EXPECT_EQ(FormatString(829, {"7"}), "Error code = 7.");
}

TEST(StringTableTest, PrintfFormsIgnoreTheProcessLocale) {
    // Whatever locale is set, numbers keep the C locale's point.
    std::setlocale(LC_ALL, "");
    EXPECT_EQ(FormatPrintf("%.1f MB used", 702.84), "702.8 MB used");
    EXPECT_EQ(FormatPrintf("%02u:%02u:%02u", 1u, 2u, 3u), "01:02:03");
    EXPECT_EQ(FormatPrintf("%s has %d tracks", "disc", 4), "disc has 4 tracks");
    std::setlocale(LC_ALL, "C");

    std::vector<std::string> lines;
    SetLogSink([&](const std::string& l) { lines.push_back(l); });
    // An argument that doesn't match its conversion gives an empty text and one log line.
    EXPECT_EQ(FormatPrintf("%d", "not a number"), "");
    SetLogSink(nullptr);
    EXPECT_EQ(lines.size(), 1u);
}

}  // namespace
}  // namespace brislex
