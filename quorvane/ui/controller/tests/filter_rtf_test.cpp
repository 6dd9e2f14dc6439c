/*
 * Checks the reader that turns a filter's RTF description into runs of text with a colour and bold
 * and italic flags. One test feeds it the description made from a real filter, so writer and
 * reader are checked against each other; the other feeds it handwritten RTF with escapes, groups
 * to skip and a cut-off end.
 */
#include "quorvane/ui/controller/filter_rtf.h"

#include <gtest/gtest.h>

#include "quorvane/core/filters.h"

namespace quorvane {
namespace {

// Colours hold red in the lowest byte, green in the next and blue in the third.
constexpr int32_t kFieldColour = 190;             // red 190
constexpr int32_t kValueColour = 180 << 16;       // blue 180

std::string Joined(const std::vector<TRichTextRun>& runs) {
    std::string s;
    for (const auto& r : runs) s += r.Text;
    return s;
}

// The colour of the run that starts with `text`.
int32_t ColourOf(const std::vector<TRichTextRun>& runs, const std::string& text) {
    // The first run with this beginning wins. If there is none the test is marked as failed but
    // goes on with colour 0.
    for (const auto& r : runs)
        if (r.Text.rfind(text, 0) == 0) return r.Colour;
    ADD_FAILURE() << "no run " << text;
    return 0;
}

TEST(FilterRTF, ReadsTheFilterListsOwnDescriptionInItsColours) {
    TMessageFilter filter;
    filter.MatchAll = false;
    filter.Actions = faDelete | faBounce;
    // Braces and backslashes are RTF syntax, so this value comes back whole only if it is escaped
    // when written and unescaped when read.
    filter.AddRule(ffCC, foContains, "a{b}\\c");
    filter.AddRule(ffSubject, foDoesntContain, "caf\xC3\xA9");
    const std::vector<TRichTextRun> runs = ReadFilterRTF(FilterRTFDescription(filter));
    EXPECT_EQ(Joined(runs),
              "If the CC (Carbon Copy) field contains \"a{b}\\c\" or the Subject field doesn't contain "
              "\"caf\xC3\xA9\" then mark the message as mail to be deleted and mark the message as mail to "
              "be bounced.");
    EXPECT_EQ(ColourOf(runs, "CC"), kFieldColour);
    EXPECT_EQ(ColourOf(runs, " (Carbon Copy)"), kRunDefaultColour);
    EXPECT_EQ(ColourOf(runs, "Subject"), kFieldColour);
    EXPECT_EQ(ColourOf(runs, "a{b}\\c"), kValueColour);
    EXPECT_EQ(ColourOf(runs, "caf\xC3\xA9"), kValueColour);
    EXPECT_EQ(runs.front().Colour, kRunDefaultColour);
}

TEST(FilterRTF, StylesEscapesAndSkippedWords) {
    // The first blank after \b0 ends the control word and the second is text, hence the run of a
    // single blank. Colour 9 is not in the table and falls back to the default.
    const std::string rtf =
        "{\\rtf1\\ansi{\\fonttbl{\\f0 Sans;}}{\\colortbl ;\\red0\\green60\\blue0;}"
        "{\\*\\generator hidden;}\\b bold\\b0  \\i it\\i0\\par\\tab\\'e9\\cf1 green\\cf9 x\\unknown42 "
        "\xE9\\{\\}}";
    const std::vector<TRichTextRun> runs = ReadFilterRTF(rtf);
    const std::vector<TRichTextRun> want = {
        {"bold", kRunDefaultColour, true, false},
        {" ", kRunDefaultColour, false, false},
        {"it", kRunDefaultColour, false, true},
        {"\n\t\xC3\xA9", kRunDefaultColour, false, false},
        {"green", 60 << 8, false, false},
        {"x\xC3\xA9{}", kRunDefaultColour, false, false},
    };
    EXPECT_EQ(runs, want);
    EXPECT_TRUE(ReadFilterRTF("").empty());
    // A lone backslash at the end and the missing closing brace must not lose the text before
    // them.
    EXPECT_EQ(Joined(ReadFilterRTF("{\\rtf1 cut\\")), "cut");
}

}  // namespace
}  // namespace quorvane
