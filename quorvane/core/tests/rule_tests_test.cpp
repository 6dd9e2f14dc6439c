#include "quorvane/core/rule_tests.h"

#include <gtest/gtest.h>

#include <iomanip>
#include <random>

#include "quorvane/core/tests/judging_fixture.h"

using namespace quorvane;
using namespace quorvane::testing_support;

namespace {

struct FixtureCase {
    const char* file;
    uint32_t flags;
    int spam;
    int virus;
    const char* status;
    uint32_t colour;
    uint8_t carefulActions;
    uint8_t strongActions;
};

std::ostream& operator<<(std::ostream& os, const FixtureCase& c) {
    return os << c.file;
}

constexpr uint8_t D = 1, B = 2, BL = 4;

const FixtureCase kFixtures[] = {
    {"normal.eml", 0, 0, 0, "Normal", 0x006600, 0, 0},
    {"adv_subject.eml", hfAdvSubject, 99, 0, "Probably Spam", 0x0090FF, D | B | BL, D | B | BL},
    {"html_javascript.eml", hfHtml | hfJavaScript, 73, 20, "Possible Spam", 0x007676, 0,
     D | B | BL},
    {"html_vbscript.eml", hfHtml | hfVBScript, 55, 65, "Possible Virus", 0x0000FF, 0, D | B | BL},
    {"remote_image.eml", hfHtml | hfRemoteImage, 64, 0, "Possible Spam", 0x007676, 0, D | B | BL},
    {"trusted_images.eml", hfHtml, 10, 0, "Normal", 0x006600, 0, 0},
    {"exe_attachment.eml", hfExecutableAttachment, 0, 69, "Possible Virus", 0x0000FF, 0, D},
    {"winmail_only.eml", 0, 0, 0, "Normal", 0x006600, 0, 0},
    // The worm table.
    {"worm_iloveyou.eml", hfKnownVirus, 0, 95, "Virus", 0x0000FF, D, D},
    {"worm_iloveyou_plain.eml", 0, 0, 0, "Normal", 0x006600, 0, 0},
    {"worm_flash.eml", hfKnownVirus, 0, 95, "Virus", 0x0000FF, D, D},
    {"worm_spanish.eml", hfKnownVirus, 0, 95, "Virus", 0x0000FF, D, D},
    {"worm_fake_sender.eml", hfKnownVirus, 8, 95, "Virus", 0x0000FF, D, D},
    {"worm_my_pictures.eml", hfKnownVirus, 0, 95, "Virus", 0x0000FF, D, D},
    {"worm_audio.eml", hfKnownVirus, 0, 95, "Virus", 0x0000FF, D, D},
    // The weights.
    {"list_adv.eml", hfAdvSubject | hfMailingList, 60, 0, "Possible Spam", 0x007676, 0, D | B | BL},
    {"no_subject.eml", hfNoSubject, 40, 0, "Possible Spam", 0x007676, 0, 0},
    {"empty_subject.eml", 0, 13, 0, "Normal", 0x006600, 0, 0},
    {"trailing_number.eml", hfSubjectTrailingNumber, 70, 0, "Possible Spam", 0x007676, 0,
     D | B | BL},
    {"trailing_year.eml", 0, 0, 0, "Normal", 0x006600, 0, 0},
    {"entity_subject.eml", hfEntitySubject, 82, 0, "Probably Spam", 0x0090FF, D | B | BL,
     D | B | BL},
    {"many_recipients.eml", hfManyRecipients, 20, 0, "Normal", 0x006600, 0, 0},
    {"undisclosed.eml", hfNoValidRecipient, 20, 0, "Normal", 0x006600, 0, 0},
    {"undisclosed_named.eml", hfNoValidRecipient, 20, 0, "Normal", 0x006600, 0, 0},
    {"highest_priority.eml", hfHighestPriority, 10, 0, "Normal", 0x006600, 0, 0},
    {"remove_instructions.eml", hfRemoveInstructions, 50, 0, "Possible Spam", 0x007676, 0, 0},
    {"spam_flag.eml", 0, 50, 0, "Possible Spam", 0x007676, 0, 0},
    {"hoax_forwarded.eml", hfVirusHoax | hfForwarded, 0, 0, "Normal", 0x006600, 0, 0},
    {"subject_words.eml", 0, 35, 0, "Possible Spam", 0x007676, 0, 0},
};

class FixtureTable : public JudgingTest, public ::testing::WithParamInterface<FixtureCase> {};

TEST_P(FixtureTable, JudgedAsExpected) {
    const FixtureCase& c = GetParam();
    auto m = Judge(c.file);
    EXPECT_EQ(m->GetHeuristicFlags(), c.flags) << std::hex << m->GetHeuristicFlags();
    EXPECT_EQ(m->SpamProbability(), c.spam);
    EXPECT_EQ(m->VirusProbability(), c.virus);
    EXPECT_EQ(m->ChainLetterProbability(), 0);
    EXPECT_EQ(m->GetStatusText(), c.status);
    EXPECT_EQ(m->GetStatusColor(), c.colour) << std::hex << m->GetStatusColor();
    EXPECT_TRUE(m->IsVisible());

    EXPECT_EQ(m->UpdateSuggestedActions(), c.carefulActions);
    SetHeuristicOptions(hsStrong, true, false, false, true);
    EXPECT_EQ(m->UpdateSuggestedActions(), c.strongActions);
    SetHeuristicOptions(hsNone, true, false, false, true);
    EXPECT_EQ(m->UpdateSuggestedActions(), 0);
}

INSTANTIATE_TEST_SUITE_P(Judging, FixtureTable, ::testing::ValuesIn(kFixtures));

TEST(ProbabilityTest, CombiningAndRounding) {
    double p = 0;
    AddProbability(p, 0.1);
    AddProbability(p, 0.7);
    EXPECT_NEAR(p, 0.73, 1e-12);
    SubtractProbability(p, 0.5);
    EXPECT_NEAR(p, 0.365, 1e-12);
    // Both sides are clamped to 0..1 first.
    double q = 1.7;
    AddProbability(q, -3);
    EXPECT_EQ(q, 1.0);
    SubtractProbability(q, 2);
    EXPECT_EQ(q, 0.0);
    // Halves go to the even neighbour (0.125 and 0.375 are exact in binary).
    EXPECT_EQ(ProbabilityPercent(0.125), 12);
    EXPECT_EQ(ProbabilityPercent(0.375), 38);
    EXPECT_EQ(ProbabilityPercent(0.7349), 73);
    EXPECT_EQ(ProbabilityPercent(1.0), 100);
}

TEST(HeaderLinesTest, OnlyCrLfBreaksLines) {
    EXPECT_EQ(SplitHeaderLines("To: a\r\n\r\nCc: b\rx\ny\r\n"),
              (std::vector<std::string>{"To: a", "Cc: bxy"}));
    EXPECT_TRUE(SplitHeaderLines("\r\n\r\n").empty());
}

// Rule tests on messages built in place: the boundaries the fixtures do not show.
class RuleBoundaries : public JudgingTest {
  protected:
    uint32_t flagsOf(std::vector<std::string> headers, std::vector<std::string> body = {"x"}) {
        std::vector<std::string> lines = {"From: a@example.org", "To: b@example.com"};
        lines.insert(lines.end(), headers.begin(), headers.end());
        lines.push_back("");
        lines.insert(lines.end(), body.begin(), body.end());
        return JudgeLines(lines)->GetHeuristicFlags();
    }
};

TEST_F(RuleBoundaries, SubjectRules) {
    struct {
        const char* subject;
        uint32_t flags;
    } cases[] = {
        {"Subject: adv", 0},                                     // fewer than four characters
        {"Subject: aDv: x", hfAdvSubject},                       // any ASCII case
        {"Subject: offer 12", 0},                                // two digits are not a number run
        {"Subject: offer 1999", 0},                              // a year
        {"Subject: offer 2030", hfSubjectTrailingNumber},        // beyond the years
        {"Subject: offer      abcde", hfSubjectTrailingNumber},  // long gap and a word
        {"Subject: re: fw: x", 0},                               // two markers
        {"Subject: **re: x", 0},  // stars of the subject do not count
        {"Subject: &#1234;", 0},  // four digits are no reference
        {"Subject: New virus found!!", hfVirusHoax},
    };
    for (const auto& c : cases) EXPECT_EQ(flagsOf({c.subject}), c.flags) << c.subject;
}

TEST_F(RuleBoundaries, RecipientCounting) {
    // Four "@" do not count as many; a continuation of another header is not counted.
    EXPECT_EQ(flagsOf({"Subject: s", "Cc: c@x.com, d@x.com, e@x.com"}), 0u);
    EXPECT_EQ(flagsOf({"Subject: s", "Cc: c@x.com, d@x.com,", " e@x.com, f@x.com"}),
              hfManyRecipients);
    EXPECT_EQ(flagsOf({"Subject: s", "Reply-To: c@x.com, d@x.com,", " e@x.com, f@x.com"}), 0u);
}

TEST_F(RuleBoundaries, ListAndHtmlHeaders) {
    EXPECT_EQ(flagsOf({"Subject: s", "List-Unsubscribe: <mailto:u@x.com>"}), hfMailingList);
    EXPECT_EQ(flagsOf({"Subject: s", "List-Id:"}), 0u);
    // HTML in the body counts only for a multipart or alternative message.
    EXPECT_EQ(flagsOf({"Subject: s"}, {"Content-Type: text/html"}), 0u);
    EXPECT_EQ(flagsOf({"Subject: s", "Content-Type: multipart/alternative; boundary=b"},
                      {"--b", "content-type:   text/html"}),
              hfHtml);
}

TEST_F(RuleBoundaries, BodyRules) {
    struct {
        const char* line;
        uint32_t flags;
    } cases[] = {
        {"<img src=\"https://cdn.webportal.example/a.gif\">", hfRemoteImage},  // not http://
        {"<img src=\"http://cdn.webportal.example/a.gif\">", 0},
        {"<img src=\"http://cdn.webportal.example.evil.example/a.gif\">", hfRemoteImage},
        {"<IMG SRC=HTTP://PICS.AUCTION-HALL.EXAMPLE/x.jpg>", 0},  // compared lower-cased
        {"<script language=3D\"JavaScript\">", hfJavaScript},
        {"<script>language=javascript</script>", 0},
        {"Sent under S. 1618, Title III", hfRemoveInstructions},
        {"Reply with remove in the subject line", hfRemoveInstructions},
        {"Complies with H.R.3113", hfRemoveInstructions},
        {"remove yourself", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(flagsOf({"Subject: s"}, {c.line}), c.flags) << c.line;
    }
}

TEST_F(RuleBoundaries, HostileBodyDoesNotFreezeJudging) {
    // Long runs that make the lazy and nested patterns backtrack: the limits
    // end the match; judging returns.
    std::string run(200000, ' ');
    std::string tag = "<img" + std::string(100000, ' ') + "src=x";
    std::string disp = "Content-Disposition:" + std::string(100000, 'a');
    auto flags = flagsOf({"Subject: s", "Content-Type: multipart/mixed; boundary=b"},
                         {"<script" + run, tag, disp, "s" + std::string(50000, '.')});
    EXPECT_EQ(flags & (hfJavaScript | hfExecutableAttachment), 0u);
}

// Arbitrary bytes built from the fragments the rules look for: judging
// never fails and the results stay in range.
TEST_F(RuleBoundaries, ArbitraryTopsStayInRange) {
    const char* fragments[] = {"Content-Type: ",
                               "multipart/mixed",
                               "text/html",
                               "audio/x-wav",
                               "Content-Disposition:",
                               "filename=\"",
                               ".exe\"",
                               "name=",
                               "<img ",
                               "<script ",
                               "language=",
                               "javascript",
                               "\r",
                               "\n",
                               "\t",
                               " ",
                               "@",
                               "To: ",
                               "Cc: ",
                               "Subject: ",
                               "&#65;",
                               "re:",
                               "\x85",
                               "\xF3",
                               "\"",
                               "=3D",
                               "1618",
                               "http://",
                               ">",
                               "\0"};
    std::mt19937 random(12345);
    for (int round = 0; round < 300; ++round) {
        std::vector<std::string> lines;
        int n = static_cast<int>(random() % 12);
        for (int l = 0; l < n; ++l) {
            std::string line;
            int parts = static_cast<int>(random() % 8);
            for (int k = 0; k < parts; ++k) {
                line += fragments[random() % std::size(fragments)];
                if (random() % 3 == 0) line += static_cast<char>(random() % 256);
            }
            lines.push_back(line);
        }
        auto m = JudgeLines(lines);
        EXPECT_EQ(m->GetHeuristicFlags() & ~kRuleFlags, 0u);
        for (int p : {m->SpamProbability(), m->VirusProbability()}) {
            EXPECT_GE(p, 0);
            EXPECT_LE(p, 100);
        }
        m->GetStatusText();
        m->UpdateSuggestedActions();
        m->IsVisible();
    }
}

}  // namespace
