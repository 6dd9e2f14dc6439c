// The preview's span targets, link types and link warning.
#include "quorvane/ui/controller/preview_links.h"

#include <gtest/gtest.h>

#include "platform/ports/ports.h"
#include "quorvane/core/log.h"
#include "quorvane/core/prefs.h"

using namespace quorvane;

namespace {

// Notes each call and answers from the flags, so a test sees whether a link got as far as the
// warning and the opening.
class FakeLinkPort : public IPreviewLinkPort {
  public:
    bool ShowLinkWarning(const std::string& target, bool& dontWarnAgain) override {
        warned.push_back(target);
        dontWarnAgain = tickDontWarn;
        return answerOK;
    }
    // The target is noted even when the answer is failure, so opened lists attempts.
    bool OpenLink(const std::string& target) override {
        opened.push_back(target);
        return opens;
    }
    bool answerOK = true, tickDontWarn = false, opens = true;
    std::vector<std::string> warned, opened;
};

class PreviewLinksTest : public ::testing::Test {
  protected:
    void SetUp() override { SetMessageBoxPort(&boxes); }
    // The port is a pointer to a member of this fixture and must be taken back before the fixture
    // is destroyed.
    void TearDown() override { SetMessageBoxPort(nullptr); }
    std::vector<std::string> Boxes() const {
        std::vector<std::string> texts;
        for (const auto& b : boxes.shown()) texts.push_back(b.text);
        return texts;
    }
    platform::ports::RecordingMessageBoxes boxes;
    TPrefs prefs;
    FakeLinkPort port;
};

}  // namespace

TEST_F(PreviewLinksTest, SpanTargetsFollowTheSpanKind) {
    struct Case {
        const char* kind;
        const char* text;
        const char* target;
    };
    const Case cases[] = {
        {"URL", "www.example.org/a", "http://www.example.org/a"},
        {"URL", "WWW.example.org", "http://WWW.example.org"},
        {"URL", "https://example.org", "https://example.org"},
        {"Address", "ann@example.org", "mailto:ann@example.org"},  // no blank after the colon
        {"Link: ftp://files.example.org/x", "the files", "ftp://files.example.org/x"},
        {"ViewSource", "view the source", ""},
        {"", "plain", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(PreviewSpanTarget(c.kind, c.text), c.target);
    }
}

TEST_F(PreviewLinksTest, WebLinksOpenOnlyAfterTheWarning) {
    // Nothing is stored in the tree, so warning is the default.
    OpenPreviewLink(PreviewSpanTarget("URL", "www.example.org"), prefs, port);
    EXPECT_EQ(port.warned, (std::vector<std::string>{"http://www.example.org"}));
    EXPECT_EQ(port.opened, (std::vector<std::string>{"http://www.example.org"}));

    port.answerOK = false;  // Cancel: nothing opens
    OpenPreviewLink("https://example.org/x", prefs, port);
    EXPECT_EQ(port.opened.size(), 1u);

    port.answerOK = true;  // OK with "Don't show me this warning again"
    port.tickDontWarn = true;
    OpenPreviewLink("ftp://example.org/f", prefs, port);
    EXPECT_EQ(port.opened.back(), "ftp://example.org/f");
    // The default passed is true, so only a stored false passes.
    EXPECT_FALSE(prefs.GetPrefBoolean("warn user about links", true));
    OpenPreviewLink("http://example.org/later", prefs, port);  // no warning any more
    // The three are the first link, the cancelled one and the ftp one; the fourth call added none.
    EXPECT_EQ(port.warned.size(), 3u);
    EXPECT_EQ(port.opened.back(), "http://example.org/later");
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(PreviewLinksTest, MailLinksOpenAtOnceAndOtherSchemesAreRefused) {
    OpenPreviewLink("mailto:ann@example.org", prefs, port);
    EXPECT_TRUE(port.warned.empty());
    EXPECT_EQ(port.opened, (std::vector<std::string>{"mailto:ann@example.org"}));

    // A refused scheme reaches neither the warning nor the port; it shows up only in the message
    // boxes checked at the end.
    OpenPreviewLink("gopher://old.example.org", prefs, port);
    OpenPreviewLink("javascript:alert(1)", prefs, port);
    EXPECT_EQ(port.opened.size(), 1u);
    EXPECT_TRUE(port.warned.empty());

    port.opens = false;
    // Opening now fails, and the text depends on the scheme: mailto names the mail composer, http
    // the web browser. The web link has first to pass the warning, which still answers OK.
    OpenPreviewLink("mailto:bob@example.org", prefs, port);
    OpenPreviewLink("http://example.org", prefs, port);
    EXPECT_EQ(Boxes(), (std::vector<std::string>{
                           "This link type (gopher) is not supported",
                           "This link type (javascript) is not supported",
                           "Could not launch mail composer (0)",
                           "Quorvane could not point the web browser at the link (0)"}));
}
