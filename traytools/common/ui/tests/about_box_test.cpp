// The About box, offscreen, for each of the three programs.
#include "traytools/common/ui/about_box.h"

#include <QLabel>
#include <QPushButton>

#include "traytools/common/app.h"
#include "traytools/common/testing/scripted_desktop.h"
#include "traytools/common/ui/logo_images.h"
#include "traytools/common/ui/tests/qt_test_app.h"

using namespace traytools;

namespace {

// Takes the offscreen application from its base, because a QWidget may not be built before a
// QApplication exists.
class AboutBoxTest : public traytools::testing::QtWindowTest {};

// Turns a null button into a marker text, so that a missing button fails the comparison with a
// readable message instead of ending the test run with a null access.
QString shown(QPushButton* b) {
    return b ? b->text() : QString("<none>");
}

}  // namespace

TEST_F(AboutBoxTest, CaptionAndTextForEachProgram) {
    // The revision shows up as a letter: 123 is expected as a, 250 as b, and 0 adds none. A
    // product without a description keeps the two blanks after the bracket and ends there.
    struct Case {
        std::string product;
        AppVersion version;
        QString firstLine;
    } cases[] = {
        {"Ambrel",
         {3, 1, 123},
         "Ambrel (V3.1a)   Die smarte Em@il-Adresse mit aktivem Spam-Schutz"},
        {"Oskadel", {1, 2, 0}, "Oskadel (V1.2)   Verbindet Ihren Heim-Web-Server mit dem Internet"},
        {"Tarnwick", {2, 0, 250}, "Tarnwick (V2.0b)   Sofortige, automatische FTP-Uploads"},
        {"Unbekannt", {1, 0, 0}, "Unbekannt (V1.0)  "},
    };
    for (const auto& c : cases) {
        // The box takes no product argument, so the identity has to be set before the box is
        // built.
        SetAppIdentity(c.product, c.version);
        AboutBox box(nullptr);
        EXPECT_EQ(box.windowTitle().toStdString(), "Info über " + c.product);
        EXPECT_EQ(box.textLabel()->textFormat(), Qt::PlainText);
        const QStringList lines = box.textLabel()->text().split('\n');
        // Four lines of text with a blank line between them make seven. The test must stop here on
        // any other count, because the checks below index the list up to 6.
        ASSERT_EQ(lines.size(), 7) << c.product;
        EXPECT_EQ(lines[0], c.firstLine);
        EXPECT_EQ(lines[1], "");
        EXPECT_TRUE(lines[2].contains("Pellago Software"));
        EXPECT_EQ(lines[3], "");
        EXPECT_TRUE(lines[4].contains(MakerSupportAddress));
        EXPECT_EQ(lines[5], "");
        EXPECT_TRUE(lines[6].contains(MakerWebSite));
    }
}

TEST_F(AboutBoxTest, ButtonCaptionsOfBothVariants) {
    struct Case {
        std::string product;
        QString update;
    } cases[] = {
        {"Ambrel", "Nach neuer &Version dieser Software suchen"},
        {"Oskadel", "Auf Pellago nach neuer &Version dieser Software suchen"},
        {"Tarnwick", "Auf Pellago nach neuer &Version dieser Software suchen"},
    };
    for (const auto& c : cases) {
        SetAppIdentity(c.product, {1, 0, 0});
        AboutBox box(nullptr);
        EXPECT_EQ(shown(box.button(0)), "&E-Mail an Pellago schreiben");
        EXPECT_EQ(shown(box.button(1)), c.update);
        EXPECT_EQ(shown(box.button(3)), "&Fenster schliessen");
        // The indices have a gap: 0, 1 and 3 give buttons and 2 gives null, so code that walks the
        // indices has to test for null.
        EXPECT_EQ(box.button(2), nullptr);
    }
}

TEST_F(AboutBoxTest, ButtonsAndLogoOpenTheMakersLinks) {
    traytools::testing::ScriptedDesktop desktop;
    SetAppIdentity("Oskadel", {1, 2, 0});
    AboutBox box(nullptr);
    box.show();
    QTest::mouseClick(box.button(0), Qt::LeftButton);
    QTest::mouseClick(box.button(1), Qt::LeftButton);
    QTest::mouseClick(box.logo(), Qt::LeftButton);
    // Asked from the function rather than written out, so the expected addresses follow whatever
    // text it returns.
    const std::string system = GetWindowsVersionText();
    ASSERT_EQ(desktop.opened.size(), 3u);
    EXPECT_EQ(
        desktop.opened[0],
        "mailto:support@pellago-software.example?subject=Ihre%20Software%20Oskadel%20%28V1.2%29"
        "%20unter%20Linux%20" +
            system);
    // The update address carries the name in lower case and the version in three numbers, while
    // the mail subject keeps the spelling of the name and shows V1.2.
    EXPECT_EQ(
        desktop.opened[1],
        "https://www.pellago-software.example/?find_update&app=oskadel&ver=1.2.0&win=" + system);
    EXPECT_EQ(desktop.opened[2], MakerWebSite);

    // A name in mixed case shows that the address lowers it, and revision 250 shows that it sends
    // the number, not the letter b.
    SetAppIdentity("TarnWICK", {2, 0, 250});
    AboutBox upper(nullptr);
    upper.show();
    QTest::mouseClick(upper.button(1), Qt::LeftButton);
    EXPECT_EQ(
        desktop.opened.back(),
        "https://www.pellago-software.example/?find_update&app=tarnwick&ver=2.0.250&win=" + system);

    // Following a link leaves the box open; it is button 3 that closes it, with the result
    // Accepted.
    EXPECT_TRUE(upper.isVisible());
    QTest::mouseClick(upper.button(3), Qt::LeftButton);
    EXPECT_FALSE(upper.isVisible());
    EXPECT_EQ(upper.result(), QDialog::Accepted);
}

TEST_F(AboutBoxTest, SmallScreensPutTheBoxInTheCorner) {
    SetAppIdentity("Tarnwick", {1, 0, 0});
    AboutBox box(nullptr);
    const QSize size = box.frameGeometry().size();
    // One short side is enough for the corner: 1024x480 fails on its height and 640x1024 on its
    // width, while 800x600 already gets a centred box.
    struct Case {
        int width, height;
        bool corner;
    } cases[] = {{640, 480, true},
                 {800, 600, false},
                 {1024, 480, true},
                 {640, 1024, true},
                 {1280, 1024, false}};
    for (const auto& c : cases) {
        box.placeOn({c.width, c.height});
        // Whole-number division drops a half pixel, so placeOn has to round the same way: a frame
        // 401 wide on 800 starts at 199.
        const QPoint expected =
            c.corner ? QPoint(0, 0)
                     : QPoint((c.width - size.width()) / 2, (c.height - size.height()) / 2);
        EXPECT_EQ(box.frameGeometry().topLeft(), expected) << c.width << "x" << c.height;
    }
}
