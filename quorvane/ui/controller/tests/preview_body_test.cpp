// What the preview's memo shows for a message: text, HTML spans, the
// notices and the cut after the memo refused a text.
#include "quorvane/ui/controller/preview_body.h"

#include <gtest/gtest.h>

#include "quorvane/core/heuristics.h"
#include "quorvane/sessions/pop3.h"
#include "quorvane/ui/controller/highlight_spans.h"
#include "quorvane/ui/controller/preview_session.h"

using namespace quorvane;

namespace {

// Does nothing, because the tests call Render on the body directly and look at the spans
// afterwards; the session merely needs a view to refer to.
class NoView : public IPreviewView {
  public:
    void SetStatusText(const std::string&) override {}
    std::string StatusText() const override { return {}; }
    void RenderBody() override {}
    void ShowHeaderFields() override {}
    void RetrievalChanged(bool) override {}
};

class PreviewBodyTest : public ::testing::Test {
  protected:
    // The lines are the header, an empty line and the body. Without msComplete in state the
    // message counts as partly downloaded, which decides between the two notices.
    void Load(std::vector<std::string> lines, uint16_t state = 0) {
        TMailSessionPOP3AccountInfo account;
        account.AccountKey = "acc";
        email.SetUIDL("u1");
        email.SetMessage(account, 1, 100, lines);
        email.SetStateFlags(state);
        session.Init(&email, &account, false);
    }
    // Gives the first span of that kind or null, and points into the span list, so a null has to
    // be ruled out before reading it.
    const tColorSpan* SpanOfKind(const std::string& kind) {
        for (int i = 0; i < spans.Spans().Count(); ++i)
            if (spans.Spans()[i].Kind == kind) return &spans.Spans()[i];
        return nullptr;
    }

    THeuristicEmail email;
    NoView view;
    TPreviewSession session{view, [] { return uint64_t(0); }};
    // Must be declared before body, which is constructed with a reference to it.
    THighlightSpans spans;
    TPreviewBody body{spans, [this](std::string_view text) { return spans.SetText(text); }};
};

}  // namespace

TEST_F(PreviewBodyTest, AnHtmlTopOfOnlyMarkupGivesThePartialNoticeWithAViewSourceLink) {
    // Three lines follow the empty one, none with text to show, hence the 3 in the notice.
    Load({"From: a@example.org", "Subject: offer", "Content-Type: text/html", "", "<html>",
          "<head><style>p {}</style></head>", "<body>"});
    body.Render(session, false);
    EXPECT_EQ(spans.Text(),
              "Only the first 3 lines of this HTML email have been downloaded and they don't "
              "contain viewable text. . Would you like to view the source?");
    const tColorSpan* link = SpanOfKind("ViewSource");
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(spans.SpanText(*link), "view the source");
    EXPECT_EQ(link->Priority(), 2);
    EXPECT_EQ(spans.Spans()[0].Style.FontColor, TPreviewBody::kNoticeColor);

    body.Render(session, true);  // the raw view: the message itself, no notice
    EXPECT_NE(spans.Text().find("Content-Type: text/html\r\n\r\n<html>"), std::string::npos);
    EXPECT_EQ(SpanOfKind("ViewSource"), nullptr);
}

TEST_F(PreviewBodyTest, ACompleteMessageWithoutTextGivesTheFullNotice) {
    // The body is a single line of blanks, which counts as no text; the flag selects the notice
    // that does not speak of lines downloaded so far.
    Load({"From: a@example.org", "Subject: empty", "", "   "}, msComplete);
    body.Render(session, false);
    EXPECT_EQ(spans.Text(),
              "No viewable plain text was found in this email. Would you like to view the source?");
}

TEST_F(PreviewBodyTest, PlainTextMarksWebAndMailAddresses) {
    Load({"From: a@example.org", "Subject: hi", "", "See www.example.org or write to bob@example.org"});
    spans.SetOnURLClick([](tColorSpan&, const std::string&) {});
    spans.SetOnAddressClick([](tColorSpan&, const std::string&) {});
    body.Render(session, false);
    EXPECT_EQ(spans.Text(), "See www.example.org or write to bob@example.org\r\n");
    ASSERT_NE(SpanOfKind("URL"), nullptr);
    EXPECT_EQ(spans.SpanText(*SpanOfKind("URL")), "www.example.org");
    ASSERT_NE(SpanOfKind("Address"), nullptr);
}

TEST_F(PreviewBodyTest, TheRawViewShowsEachByteAsWindows1252) {
    // 0x80 is the euro sign in Windows-1252 but a control character in Latin-1, so it tells the
    // two apart. A hex escape runs on through hex digits, so the letter after it must not be one
    // of a to f.
    Load({"From: a@example.org", "Subject: caf\xe9", "", "na\xefve \x80"});
    body.Render(session, true);
    EXPECT_NE(spans.Text().find("Subject: caf\xc3\xa9"), std::string::npos);
    EXPECT_NE(spans.Text().find("na\xc3\xafve \xe2\x82\xac"), std::string::npos);
}

TEST_F(PreviewBodyTest, AfterARefusalLongerTextsAreCutToTheLengthAcceptedBefore) {
    // The limit stands in for a memo that refuses long text: 12 characters pass and are
    // remembered, 30 are refused.
    spans.MaxTextLength = 20;
    body.SetBodyText("twelve chars");
    EXPECT_EQ(body.MemoMaxLength, 12);
    body.SetBodyText(std::string(30, 'x'));  // refused: cut to the 12 accepted before
    EXPECT_TRUE(body.MemoOverflow);
    EXPECT_EQ(spans.Text(), std::string(12, 'x'));
    body.SetBodyText("short");  // shorter texts are set whole
    EXPECT_EQ(spans.Text(), "short");

    THighlightSpans other;
    // Lies between 32760 and 50000, so the whole text is refused and the cut one fits.
    other.MaxTextLength = 40000;
    TPreviewBody fresh(other, [&](std::string_view text) { return other.SetText(text); });
    fresh.SetBodyText(std::string(50000, 'y'));  // none accepted before: 32760
    EXPECT_EQ(fresh.MemoMaxLength, 32760);
    EXPECT_EQ(other.Text().size(), 32760u);
}
