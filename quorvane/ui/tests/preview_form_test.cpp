// The message preview offscreen on a message already complete: the header
// fields, the body, the raw view through "view the source", the status
// text while hovering a link, and Esc.
#include "quorvane/ui/preview_form.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "quorvane/core/heuristics.h"
#include "quorvane/core/prefs.h"
#include "quorvane/sessions/pop3.h"
#include "quorvane/ui/highlighted_memo.h"
#include "quorvane/ui/tests/dialog_test_support.h"

using namespace quorvane;

namespace {

// Holds the message, account and settings given to the form. The forms are locals of the tests, so
// they are destroyed before these members.
class PreviewFormTest : public quorvane_dialog_tests::DialogTest {
  protected:
    void SetUp() override {
        DialogTest::SetUp();
        RegisterPOP3SessionClass();
        account.AccountKey = "acc";
        account.Server = "127.0.0.1";
    }
    // Takes the message as separate lines; the empty string marks the end of the header. The
    // msComplete flag is what lets the preview show it without a download, so it has to be set
    // before Init.
    void Load(const std::vector<std::string>& lines) {
        email.SetUIDL("u1");
        email.SetMessage(account, 1, 100, lines);
        email.SetStateFlags(msComplete | msOnServer);
    }
    TMailSessionPOP3AccountInfo account;
    THeuristicEmail email;
    TPrefs prefs;
};

}  // namespace

TEST_F(PreviewFormTest, ShowsTheHeaderFieldsAndTheBodyWithoutADownload) {
    Load({"From: Ann Example <ann@example.org>", "To: Bob <bob@example.org>",
          "Subject: Lunch on Friday", "Date: Mon, 1 Dec 2025 10:00:00 +0000", "",
          "Hello Bob,", "see www.example.org for the menu.", "Ann"});
    TPreviewForm form;
    form.Init(email, &account, prefs, false);
    form.show();
    Settle();
    Screenshot(form, "preview");
    EXPECT_EQ(form.windowTitle(), "Lunch on Friday");
    EXPECT_EQ(form.FromEdit->text(), "Ann Example <ann@example.org>");
    EXPECT_EQ(form.ToEdit->text(), "Bob <bob@example.org>");
    EXPECT_EQ(form.SubjectEdit->text(), "Lunch on Friday");
    // The date need only be present; its wording is not fixed by this test.
    EXPECT_FALSE(form.DateEdit->text().isEmpty());
    // Beginning with the greeting means that neither the header lines nor the empty line after
    // them got into the body view.
    EXPECT_TRUE(form.BodyMemo->toPlainText().startsWith("Hello Bob,"));
    EXPECT_FALSE(form.Core().Retrieving);  // complete: no download
    EXPECT_FALSE(form.Core().Started);
    EXPECT_TRUE(form.StatusLabel->text().isEmpty());
    EXPECT_FALSE(form.BodyMemo->CaretVisible());
    EXPECT_EQ(form.BodyMemo->TabAmount(), 0);

    // A click in the From field selects its first address.
    QTest::mouseClick(form.FromEdit, Qt::LeftButton, {}, QPoint(2, 2));
    Settle();
    // The click lands at the left edge, over the display name, yet the selection is the address
    // alone, without its angle brackets.
    EXPECT_EQ(form.FromEdit->selectedText(), "ann@example.org");

    // The raw check box shows the header and source.
    form.DisplayRawCheckBox->setChecked(true);
    EXPECT_TRUE(form.BodyMemo->toPlainText().startsWith("From: Ann Example"));
    Screenshot(form, "preview_raw");

    // The key goes to the body and not to the form, so Esc must also close the preview from inside
    // the text.
    QTest::keyClick(form.BodyMemo, Qt::Key_Escape);
    Settle();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.result(), QDialog::Rejected);
}

TEST_F(PreviewFormTest, ANoticeLinkTicksTheRawViewAndLinksShowTheirTarget) {
    // The HTML body holds no text at all, which makes the preview offer the source instead of an
    // empty view.
    Load({"From: ann@example.org", "Subject: Offer", "Content-Type: text/html", "", "<html>",
          "<body></body></html>"});
    TPreviewForm form;
    form.Init(email, &account, prefs, false);
    form.show();
    Settle();
    EXPECT_EQ(form.BodyMemo->toPlainText().toStdString(),
              "No viewable text was found in this HTML email. Would you like to view the source?");
    THighlightSpans& spans = form.BodyMemo->Spans();
    tColorSpan* link = nullptr;
    // Looks for the notice's link by its Kind; no match leaves the pointer null, and the ASSERT
    // stops the test before it is used.
    for (int i = 0; i < spans.Spans().Count(); ++i)
        if (spans.Spans()[i].Kind == "ViewSource") link = &spans.Spans()[i];
    ASSERT_NE(link, nullptr);
    // Press and release on the same span make up a click. Calling the handlers directly spares the
    // test from working out where the link is drawn.
    spans.LeftButtonDown(link);
    spans.LeftButtonUp(link);
    EXPECT_TRUE(form.DisplayRawCheckBox->isChecked());
    EXPECT_TRUE(form.BodyMemo->toPlainText().startsWith("From: ann@example.org"));

    // Hovering a link shows its target and restores the status after.
    form.SetStatusText("Done");
    tColorSpan& web = spans.AddSpan();
    // The target is carried in Kind after "Link: ", and the status shows just the part behind that
    // prefix.
    web.Kind = "Link: http://example.org/offer";
    web.Start = 0;
    web.Finish = 4;
    spans.MouseMove(&web);
    EXPECT_EQ(form.StatusText(), "http://example.org/offer");
    // A null span stands for the mouse being over no link.
    spans.MouseMove(nullptr);
    EXPECT_EQ(form.StatusText(), "Done");
}
