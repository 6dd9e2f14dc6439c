// The About box, offscreen.
#include "velmorex/ui/about_dialog.h"

#include <QLabel>
#include <QTest>
#include <cstdlib>

#include "velmorex/engine/product.h"
#include "velmorex/ui/controls/backdrop_button.h"
#include "velmorex/ui/controls/link_static.h"
#include "velmorex/ui/controls/resources.h"
#include "velmorex/ui/tests/ui_test.h"

namespace velmorex::ui {
namespace {

// The recorder is a fixture member, so it outlives the dialog that each test builds from it.
class AboutBox : public testing::VelmorexUiTest {
  protected:
    platform::ports::RecordingMessageBoxes boxes_;
};

// Finds the controls by object name, which is the control's number written as text, and checks
// captions, link targets and placement without showing the dialog.
TEST_F(AboutBox, ShowsTheTitleAndTheMakersLinks) {
    CAboutDlg dlg(boxes_);
    EXPECT_EQ(dlg.windowTitle(), "About Velmora");
    EXPECT_EQ(dlg.parentWidget(), nullptr);
    EXPECT_EQ(dlg.findChild<QLabel*>("1126")->text(), QString("Velmora Professional v") + kProductVersion);
    EXPECT_EQ(dlg.findChild<QLabel*>("1037")->text(), "Home site: ");
    EXPECT_EQ(dlg.findChild<QLabel*>("1039")->text(), "developer: ");
    EXPECT_EQ(dlg.findChild<QLabel*>("1040")->text(), "sales Q&A: ");

    // Text and target differ only for the home link, whose target adds "?from=aboutdlg"; the mail
    // links show their full target.
    const struct {
        int id;
        QString text, target;
    } links[] = {
        {CAboutDlg::kHomeLink, kMakerProductPage, QString(kMakerProductPage) + "?from=aboutdlg"},
        {CAboutDlg::kDeveloperLink, QString("mailto:") + kDeveloperMail, QString("mailto:") + kDeveloperMail},
        {CAboutDlg::kSalesLink, QString("mailto:") + kSalesMail, QString("mailto:") + kSalesMail},
    };
    for (const auto& l : links) {
        auto* link = dlg.findChild<controls::CLinkStatic*>(QString::number(l.id));
        // An ASSERT, since the checks below dereference the pointer.
        ASSERT_TRUE(link) << l.id;
        EXPECT_EQ(link->text(), l.text);
        EXPECT_EQ(link->Target(), l.target);
        EXPECT_EQ(link->toolTip(), l.target);
        // Fitted to its text, inside the box, right of its caption.
        EXPECT_EQ(link->size(), link->fontMetrics().size(Qt::TextSingleLine, l.text));
        EXPECT_TRUE(dlg.rect().contains(link->geometry())) << l.id;
    }
    // The home link's left edge is the limit for all three captions. The text's width is measured,
    // as a label may be wider than its text.
    for (const char* caption : {"1037", "1039", "1040"}) {
        auto* label = dlg.findChild<QLabel*>(caption);
        EXPECT_LE(label->x() + label->fontMetrics().horizontalAdvance(label->text()),
                  dlg.link(CAboutDlg::kHomeLink).x());
    }
}

TEST_F(AboutBox, OkShowsIcon151AndCloses) {
    CAboutDlg dlg(boxes_);
    controls::CBackdropButton& ok = dlg.okButton();
    EXPECT_EQ(ok.objectName(), "1");
    EXPECT_EQ(ok.text(), "OK");
    // Compared as QImage, which has a pixel comparison that QPixmap lacks. The normal and the
    // pushed state must show the same picture.
    const QImage expected = controls::ResourcePixmap(CAboutDlg::kOkIcon).toImage();
    EXPECT_EQ(ok.NormalIcon().toImage(), expected);
    EXPECT_EQ(ok.PushedIcon().toImage(), expected);
    EXPECT_TRUE(dlg.rect().contains(ok.geometry()));
    dlg.show();
    // Lets the event loop deliver the show events before the capture state is checked.
    QTest::qWait(20);
    // Writes about.png only when the variable is set; the result of save() does not affect the
    // test.
    if (const char* folder = std::getenv("VELMOREX_SCREENSHOT_DIR")) dlg.grab().save(QString(folder) + "/about.png");
    EXPECT_TRUE(ok.IsCaptured());
    QTest::mouseClick(&ok, Qt::LeftButton);
    EXPECT_FALSE(dlg.isVisible());
    // The dialog was opened with show(), not exec(), so its outcome is read from result() after it
    // has hidden.
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

}  // namespace
}  // namespace velmorex::ui
