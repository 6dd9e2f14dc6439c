// The memo, the link labels, the link warning, the About boxes and the
// quick-start guide, offscreen, with a recording URL opener. With
// QUORVANE_SCREENSHOTS set to a folder, their looks are saved there.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <memory>
#include <string>
#include <vector>

#include "platform/ports/testing/scripted_message_boxes.h"
#include "platform/testing/testing.h"
#include "quorvane/core/log.h"
#include "quorvane/core/product_site.h"
#include "quorvane/core/prefs.h"
#include "quorvane/ui/about_forms.h"
#include "quorvane/ui/controller/controller_action.h"
#include "quorvane/ui/controller/help_links.h"
#include "quorvane/ui/highlighted_memo.h"
#include "quorvane/ui/hint_form.h"
#include "quorvane/ui/link_label.h"
#include "quorvane/ui/warning_form.h"

namespace quorvane {
namespace {

// Tests the widgets that show text and links: the memo with its coloured spans, the link label,
// the link warning, the About boxes and the quick-start guide. Each test gets its own
// QApplication, and the process-wide URL opener and message box port are replaced by recorders, so
// a clicked link ends up in a list instead of a browser. Mouse events for the memo are built by
// hand at points worked out from the text layout, so it is sized and shown before such a point is
// taken. Prefs and a logging action carry state between the dialogs and the tests.
class RecordingUrlOpener : public IWebPageOpener {
  public:
    bool OpenWebPage(const std::string& url) override {
        opened.push_back(url);
        // Lets a test place the opening in order with other events; unset, the opener only
        // records.
        if (onOpen) onOpen();
        return true;
    }
    std::vector<std::string> opened;
    std::function<void()> onOpen;
};

class MessageTextWidgetsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("XDG_DATA_HOME", (tmp_.path() / "data").c_str(), 1);
        // The data folder is remembered once it has been worked out, so the cache is cleared after
        // XDG_DATA_HOME has changed.
        ClearDataFolderCache();
        // Qt reads QT_QPA_PLATFORM while the application is constructed, so the variable has to be
        // set before this.
        app_ = std::make_unique<QApplication>(argc_, argv_);
        SetUrlOpener(&opener);
        SetMessageBoxPort(&boxes);
    }
    void TearDown() override {
        // The ports hold plain pointers to members of this fixture and must not keep them after
        // the test.
        SetUrlOpener(nullptr);
        SetMessageBoxPort(nullptr);
        // Only one QApplication may exist at a time, and the next test makes its own. The widgets
        // are locals of the test bodies and are gone by now.
        app_.reset();
        ClearDataFolderCache();
    }
    static void Settle() {
        // Several rounds, because handling one event can post others, as layouts do.
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }
    static void Screenshot(QWidget& w, const char* name) {
        if (const char* dir = ::getenv("QUORVANE_SCREENSHOTS"))
            w.grab().save(QString::fromStdString(std::string(dir) + "/" + name + ".png"));
    }
    // The middle of the character at display position `at`.
    static QPoint PointOf(THighlightedMemo& memo, int at) {
        // Averages the caret positions before and after the character: left edges at 40 and 48
        // give x = 44. Position at + 1 must exist and lie on the same visual line, or the point
        // falls somewhere else.
        QTextCursor a(memo.document());
        a.setPosition(at);
        QTextCursor b(memo.document());
        b.setPosition(at + 1);
        const QRect ra = memo.cursorRect(a), rb = memo.cursorRect(b);
        return {(ra.left() + rb.left()) / 2, ra.center().y()};
    }
    // Sends one event straight to target, with at in its own coordinates. button is the one that
    // caused the event and held are those down afterwards, so a press names the left button in
    // both, a release only in button, and a move in neither.
    static void Mouse(QWidget* target, QEvent::Type type, QPoint at,
                      Qt::MouseButton button = Qt::NoButton, Qt::MouseButtons held = {}) {
        QMouseEvent event(type, QPointF(at), target->mapToGlobal(QPointF(at)), button, held,
                          Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }

    platform::testing::TempDir tmp_{"message-text-widgets"};
    // QApplication keeps references to argc and argv, so they are members that outlive app_ and
    // not locals of SetUp.
    int argc_ = 1;
    char arg0_[9] = "quorvane";
    char* argv_[2] = {arg0_, nullptr};
    std::unique_ptr<QApplication> app_;
    RecordingUrlOpener opener;
    platform::ports::testing::ScriptedMessageBoxes boxes;
};

TEST_F(MessageTextWidgetsTest, MemoClicksOnlyWhenPressAndReleaseMeetOneSpan) {
    THighlightedMemo memo;
    memo.resize(400, 200);
    ASSERT_TRUE(memo.SetText("one \xE2\x82\xAC two three"));  // "€" is 3 bytes
    // Start and Finish count bytes of the UTF-8 text, and Finish is the first byte after the span:
    // 0 to 3 covers "one".
    tColorSpan& one = memo.AddSpan();
    one.Start = 0;
    one.Finish = 3;
    one.Kind = "ViewSource";
    // The reference to the first span is used again below, so adding a span must not move the
    // earlier ones.
    tColorSpan& three = memo.AddSpan();
    three.Start = 12;  // "three" after the 3-byte euro sign
    // "one " takes 4 bytes, the euro sign 3 and " two " 5, so "three" starts at byte 12 and ends
    // before 17.
    three.Finish = 17;
    three.Kind = "Link: x";
    three.Cursor = TSpanCursor::crHandPoint;
    three.Style.FontColor = kLinkColor;
    three.Style.FontStyle = fsUnderline;
    one.Style.BrushStyle = TBrushStyle::bsSolid;
    one.Style.BackgroundColor = RGBColor(0xFF, 0xF0, 0x80);
    // The styles were written straight into the spans, so the memo has to be told to apply them.
    memo.RepaintSpans();
    memo.show();
    Settle();
    std::vector<std::string> calls;
    one.OnClick = [&](tColorSpan&, const std::string& text) { calls.push_back("own " + text); };
    memo.Spans().OnColorSpanClick = [&](tColorSpan& s, const std::string& text) {
        calls.push_back("memo " + s.Kind + " " + text);
    };
    memo.Spans().OnSpanMouseover = [&](tColorSpan&, const std::string& text, bool entered) {
        calls.push_back((entered ? "enter " : "leave ") + text);
    };
    QWidget* view = memo.viewport();
    // Display positions count characters, not bytes. The euro sign is one character, so "three"
    // starts at 10 here and 11 is its "h".
    const QPoint onOne = PointOf(memo, 1), onThree = PointOf(memo, 11);
    ASSERT_EQ(memo.SpanAtPoint(onThree), &three);
    ASSERT_EQ(memo.SpanAtPoint(PointOf(memo, 4)), nullptr);  // the euro sign

    // Pressed on one span and released on another: no click for either.
    Mouse(view, QEvent::MouseButtonPress, onOne, Qt::LeftButton, Qt::LeftButton);
    Mouse(view, QEvent::MouseButtonRelease, onThree, Qt::LeftButton);
    EXPECT_TRUE(calls.empty());
    Mouse(view, QEvent::MouseButtonPress, onOne, Qt::LeftButton, Qt::LeftButton);
    Mouse(view, QEvent::MouseButtonRelease, onOne, Qt::LeftButton);
    // The span's own handler runs first and the memo's common handler second; one does not replace
    // the other.
    EXPECT_EQ(calls, (std::vector<std::string>{"own one", "memo ViewSource one"}));

    calls.clear();
    Mouse(view, QEvent::MouseMove, onThree);
    EXPECT_EQ(view->cursor().shape(), Qt::PointingHandCursor);
    // Moving onto text without a span brings the text cursor back and reports that the span was
    // left.
    Mouse(view, QEvent::MouseMove, PointOf(memo, 4));
    EXPECT_EQ(view->cursor().shape(), Qt::IBeamCursor);
    EXPECT_EQ(calls, (std::vector<std::string>{"enter three", "leave three"}));
    Screenshot(memo, "highlighted_memo");
}

TEST_F(MessageTextWidgetsTest, MemoDetectsAddressesAndReportsScrollsPastItsEnds) {
    THighlightedMemo memo;
    memo.resize(300, 120);
    std::vector<std::string> urls;
    memo.Spans().SetOnURLClick(
        [&](tColorSpan&, const std::string& text) { urls.push_back(text); });
    ASSERT_TRUE(memo.SetText("first line www.host.example/p?q\r\nsecond\r\nthird"));
    // No span was added by hand: SetText found the address itself, and the other words gave none.
    ASSERT_EQ(memo.Spans().Spans().Count(), 1);
    memo.show();
    memo.setFocus();
    Settle();
    // "first line " has 11 characters, so position 13 is the third "w" of the address.
    const QPoint onUrl = PointOf(memo, 13);
    Mouse(memo.viewport(), QEvent::MouseButtonPress, onUrl, Qt::LeftButton, Qt::LeftButton);
    Mouse(memo.viewport(), QEvent::MouseButtonRelease, onUrl, Qt::LeftButton);
    // The text handed over ends with the address and does not include the line break after it.
    EXPECT_EQ(urls, std::vector<std::string>{"www.host.example/p?q"});

    std::vector<bool> beyond;
    // The argument is true for the upper end and false for the lower one.
    memo.OnScrollBeyondBounds = [&](bool upper) { beyond.push_back(upper); };
    memo.moveCursor(QTextCursor::Start);
    QTest::keyClick(&memo, Qt::Key_Up);
    QTest::keyClick(&memo, Qt::Key_Down);  // the caret moves: nothing
    memo.moveCursor(QTextCursor::End);
    // The caret is already at the end, so the key cannot move it and counts as scrolling past the
    // lower end.
    QTest::keyClick(&memo, Qt::Key_PageDown);
    EXPECT_EQ(beyond, (std::vector<bool>{true, false}));

    int wheelsDown = 0;
    // The increment counts the call and also makes the result true.
    memo.OnMouseWheelDown = [&] { return ++wheelsDown > 0; };
    // Qt counts 120 units for one notch of the wheel; a negative y turns it down.
    QWheelEvent wheel(QPointF(5, 5), memo.mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(memo.viewport(), &wheel);
    EXPECT_EQ(wheelsDown, 1);

    // The limit itself is allowed: eleven characters are refused as a whole and the old text
    // stays, while ten are accepted.
    memo.SetMaxTextLength(10);
    EXPECT_FALSE(memo.SetText("12345678901"));
    EXPECT_TRUE(memo.toPlainText().startsWith("first line"));
    EXPECT_TRUE(memo.SetText("1234567890"));
    EXPECT_EQ(memo.toPlainText(), QStringLiteral("1234567890"));
}

TEST_F(MessageTextWidgetsTest, WarningShowsALongLinkCutWithItsFullTextAsHint) {
    TWarningForm form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Warning"));
    // Pressing Enter cancels and does not follow the link.
    EXPECT_TRUE(form.CancelButton->isDefault());
    EXPECT_EQ(form.DontWarnCheckBox->text(), QStringLiteral("Don't show me this warning again"));
    const std::string longLink = "http://www.example.test/" + std::string(300, 'a');
    form.SetLink(longLink);
    form.show();
    Settle();
    // 300 letters would need far more than 420 pixels, so the label has to cut the link and not
    // widen the form.
    EXPECT_LE(form.width(), 420);
    EXPECT_TRUE(form.EllipsisLabel->CaptionTruncated());
    EXPECT_EQ(form.EllipsisLabel->toolTip().toStdString(), longLink);
    Screenshot(form, "link_warning");
    form.SetLink("http://short.test/");
    Settle();
    // The cut and the hint are worked out anew for each link, so nothing of the long one is left.
    EXPECT_FALSE(form.EllipsisLabel->CaptionTruncated());
    EXPECT_TRUE(form.EllipsisLabel->toolTip().isEmpty());
}

TEST_F(MessageTextWidgetsTest, LinkLabelSwapsFontsAndOpensItsURLAfterItsClick) {
    TLinkLabel label;
    label.SetCaption(QStringLiteral("Show me how."));
    label.move(200, 200);  // away from the pointer
    label.show();
    Settle();
    EXPECT_EQ(label.FontColor(), QColor(0, 0, 0xEE));
    EXPECT_TRUE(label.font().underline());
    EXPECT_EQ(label.cursor().shape(), Qt::PointingHandCursor);
    // The offscreen pointer does not move onto the label, so entering and leaving are sent as
    // events.
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), label.mapToGlobal(QPointF(1, 1)));
    QApplication::sendEvent(&label, &enter);
    EXPECT_EQ(label.FontColor(), QColor(0x55, 0x55, 0xFF));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&label, &leave);
    EXPECT_EQ(label.FontColor(), QColor(0, 0, 0xEE));
    // A font set from outside becomes the normal one; the hover font takes its size.
    QFont big = label.font();
    big.setPointSize(big.pointSize() + 6);
    label.setFont(big);
    EXPECT_EQ(label.NormalFont().Font.pointSize(), big.pointSize());
    EXPECT_EQ(label.MouseOverFont.Font.pointSize(), big.pointSize());

    std::vector<std::string> order;
    label.OnClick = [&] { order.push_back("click"); };
    opener.onOpen = [&] { order.push_back("open"); };
    QTest::mouseClick(&label, Qt::LeftButton);
    // Without a URL a click only calls OnClick, and nothing is opened.
    EXPECT_EQ(order, std::vector<std::string>{"click"});
    EXPECT_TRUE(opener.opened.empty());
    label.URL = "https://www.wendlow.example/";
    QTest::mouseClick(&label, Qt::LeftButton);
    // The list still holds the first click. The second adds "click" and then "open", so OnClick
    // runs before the page is opened.
    EXPECT_EQ(order, (std::vector<std::string>{"click", "click", "open"}));
    EXPECT_EQ(opener.opened, std::vector<std::string>{"https://www.wendlow.example/"});
}

TEST_F(MessageTextWidgetsTest, AboutBoxShowsItsTextsAndOpensItsLinks) {
    TControllerAction logging("ExtendedLoggingAction");
    int executed = 0;
    // The tick is toggled by this handler, so executed and Checked() together show how often a box
    // really ran the action.
    logging.OnExecute = [&] {
        ++executed;
        logging.SetChecked(!logging.Checked());
    };
    {
        // A scope of its own, so this box is gone before the next one opens and the tick can only
        // survive in the action.
        TAboutForm about(logging);
        about.show();
        Settle();
        EXPECT_EQ(about.windowTitle(), QStringLiteral("About Quorvane"));
        EXPECT_EQ(about.NameLabel->text(), QStringLiteral("Quorvane Standard version 2.0"));
        EXPECT_EQ(about.DataLocationLabel->text(),
                  QStringLiteral("Quorvane's data and log files for the current user are located in:"));
        EXPECT_EQ(about.DatafileLabel->Caption().toStdString(), GetDataFolder().string());
        EXPECT_FALSE(about.ExtendedLoggingCheckBox->isChecked());
        EXPECT_FALSE(about.ImageBox->pixmap().isNull());
        EXPECT_GT(about.ImageBox->width(), 0);
        Screenshot(about, "about_box");
        about.WebsiteLabelClick(about.WebsiteLabel);
        about.WebsiteLabelClick(about.TellmarkLabel);
        // The handler picks the address by the label it is given; null leads to the product's
        // site, like WebsiteLabel.
        about.WebsiteLabelClick(nullptr);
        QTest::mouseClick(about.EmailLabel, Qt::LeftButton);
        QTest::mouseClick(about.DatafileLabel, Qt::LeftButton);
        EXPECT_EQ(opener.opened,
                  (std::vector<std::string>{
                      std::string("http://") + kProductSiteName,
                      std::string("http://") + kFormerMakerSiteName,
                      std::string("http://") + kProductSiteName,
                      std::string("mailto:") + kFeedbackAddress + "?subject=feedback",
                      GetDataFolder().string()}));
        QTest::mouseClick(about.ExtendedLoggingCheckBox, Qt::LeftButton);
        // One click runs the action once; the change of state coming back to the box does not run
        // it again.
        EXPECT_EQ(executed, 1);
        EXPECT_TRUE(logging.Checked());
    }
    TAboutForm again(logging);
    again.show();
    Settle();
    EXPECT_TRUE(again.ExtendedLoggingCheckBox->isChecked());
    // Showing the stored tick in a new box must not run the action, so the count stays at 1.
    EXPECT_EQ(executed, 1);

    TAboutProForm pro(logging);
    pro.show();
    Settle();
    EXPECT_EQ(pro.windowTitle(), QStringLiteral("About Quorvane version 2.0.12"));
    EXPECT_TRUE(pro.ExtendedLoggingCheckBox->isChecked());
    EXPECT_EQ(pro.DataFilesLinkLabel->Caption().toStdString(), GetDataFolder().string());
    Screenshot(pro, "about_pro_box");
    QTest::mouseClick(pro.ExtendedLoggingCheckBox, Qt::LeftButton);
    EXPECT_EQ(executed, 2);
    EXPECT_FALSE(logging.Checked());
}

TEST_F(MessageTextWidgetsTest, ThePortsShowANewAboutBoxAndTheOneGuideModally) {
    TControllerAction logging("ExtendedLoggingAction");
    TPrefs prefs;
    TQtAboutBox aboutPort;
    aboutPort.ShowAbout(prefs);  // before Bind: nothing (and no wait)
    aboutPort.Bind(&logging);
    QString shown;
    // ShowAbout does not return until the box is closed, so the closing is queued first and runs
    // inside the box's own event loop.
    QTimer::singleShot(0, [&] {
        if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            shown = box->windowTitle();
            box->accept();
        }
    });
    aboutPort.ShowAbout(prefs);
    EXPECT_EQ(shown, QStringLiteral("About Quorvane"));

    THintForm guide(prefs);
    TQtQuickStartGuide guidePort;
    guidePort.Bind(&guide);
    // Cleared, so that a guide that does not appear would show up as an empty title.
    shown.clear();
    QTimer::singleShot(0, [&] {
        // Compared with the bound form itself: this port shows that one guide again, where the
        // About port builds a new box.
        if (QApplication::activeModalWidget() == &guide) {
            shown = guide.windowTitle();
            guide.OkayButton->click();
        }
    });
    guidePort.ShowGuide();
    EXPECT_EQ(shown, QStringLiteral("Quick Start Guide"));
}

TEST_F(MessageTextWidgetsTest, BetaBuildsShowTheBetaFeedbackAddress) {
    TControllerAction logging("ExtendedLoggingAction");
    const bool was = PreReleaseBuild;
    PreReleaseBuild = true;
    TAboutForm about(logging);
    about.show();
    Settle();
    // The flag is global, so it is put back before the check. The label got its text when the form
    // was built and shown.
    PreReleaseBuild = was;
    EXPECT_EQ(about.EmailLabel->Caption(), QString::fromUtf8(kBetaFeedbackAddress));
}

TEST_F(MessageTextWidgetsTest, GuideWritesShowHintDialogAndOpensItsHelp) {
    TPrefs prefs;
    THintForm guide(prefs);
    guide.show();
    Settle();
    EXPECT_EQ(guide.windowTitle(), QStringLiteral("Quick Start Guide"));
    Screenshot(guide, "quick_start_guide");
    QTest::mouseClick(guide.DontShowAgainCheckBox, Qt::LeftButton);
    // The fallback is the opposite of the expected value here and two lines below, so a pref that
    // was never written fails the test.
    EXPECT_FALSE(prefs.GetPrefBoolean("Show hint dialog", true));
    QTest::mouseClick(guide.DontShowAgainCheckBox, Qt::LeftButton);
    EXPECT_TRUE(prefs.GetPrefBoolean("Show hint dialog", false));
    QTest::mouseClick(guide.Step1LinkLabel, Qt::LeftButton);
    QTest::mouseClick(guide.Step2LinkLabel, Qt::LeftButton);
    // ASSERT, because the next two lines index into the list.
    ASSERT_EQ(opener.opened.size(), 2u);
    EXPECT_EQ(opener.opened[0], std::string(kProductHelpBase) + "?s=3");
    EXPECT_EQ(opener.opened[1], kMakerAutoCheckOffPage);
    QTest::mouseClick(guide.OkayButton, Qt::LeftButton);
    EXPECT_FALSE(guide.isVisible());
    // The button closes the guide without accepting it, so callers cannot take the result as a
    // sign that it was used.
    EXPECT_EQ(guide.result(), QDialog::Rejected);
}

}  // namespace
}  // namespace quorvane
