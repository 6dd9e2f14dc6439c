/*
 * Tests CMenuXP, a QMenu whose entries are records that it measures, paints and deletes itself.
 * Most tests fill a menu, lay it out at its size hint and grab it without opening it, then compare
 * pixels at positions taken from actionGeometry. Ownership is checked by counting destructor calls
 * and by adding an action that has no record. The last test opens the menu with Track and drives
 * it by key presses from a timer.
 */
#include "velmorex/ui/controls/menu_xp.h"

#include <QAction>
#include <QFontMetrics>
#include <QImage>
#include <QPointer>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <vector>

#include "velmorex/ui/controls/tests/qt_app.h"

using namespace velmorex::controls;
using namespace velmorex::controls::testing;

namespace {

class MenuXP : public QtControlTest {};

constexpr QRgb kSelection = 0xFF6699FF;  // RGB(102, 153, 255), as the program sets it

// Counts across all CountedEntry objects, so a test that uses it must reset it first.
int deletedRecords = 0;
struct CountedEntry : CMenuXPTextEntry {
    using CMenuXPTextEntry::CMenuXPTextEntry;
    ~CountedEntry() override { ++deletedRecords; }
};

// Notes what each caption was drawn with.
class NotingMenu : public CMenuXP {
  public:
    std::vector<std::pair<QString, bool>> drawn;
    // Notes the caption and its weight, then passes everything on, so the menu still paints as
    // usual.
    void DrawEntryText(QPainter& p, const QRect& r, const QString& text, bool selected, bool disabled,
                       bool bold) override {
        drawn.emplace_back(text, bold);
        CMenuXP::DrawEntryText(p, r, text, selected, disabled, bold);
    }
};

QImage shown(CMenuXP& menu) {
    // Gives the menu its natural size without showing it, so that all entries are laid out before
    // the grab.
    menu.resize(menu.sizeHint());
    return menu.grab().toImage();
}

TEST_F(MenuXP, EntriesAreMeasuredAsTheirKindAsks) {
    CMenuXP menu;
    const int indicatorWidth = menu.style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, &menu);
    const int indicatorHeight = menu.style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, &menu);
    QFont bold = menu.MenuFont();
    // Text entries are measured in bold even when they are not the default, so the expected width
    // must use the bold font too.
    bold.setWeight(QFont::Bold);
    const QFontMetrics fm(bold);
    const QSize text = fm.size(Qt::TextSingleLine | Qt::TextShowMnemonic, "&Mount...");
    const struct {
        CMenuXPEntry entry;
        QSize size;
    } cases[] = {
        {CMenuXPSideBarEntry(16, "Velmora"), QSize(16 - (indicatorWidth - 1), 0)},
        {CMenuXPSeparatorEntry(), QSize(-(indicatorWidth - 1), indicatorHeight / 2)},
        {CMenuXPTextEntry(1, "&Mount..."),
         QSize(text.width() + 4 + 32 + 8 - (indicatorWidth - 1), std::max(text.height(), 20))},
    };
    for (const auto& c : cases) EXPECT_EQ(menu.MeasureEntry(c.entry), c.size) << c.entry.m_strText.toStdString();

    menu.AppendEntry(0, new CMenuXPTextEntry(1, "&Mount..."));
    menu.AppendEntry(MF_GRAYED, new CMenuXPTextEntry(2, "&Dismount"));
    menu.resize(menu.sizeHint());
    EXPECT_EQ(menu.actionGeometry(menu.ActionOf(1)).height(), std::max(text.height(), 20));
    EXPECT_TRUE(menu.ActionOf(1)->isEnabled());
    EXPECT_FALSE(menu.ActionOf(2)->isEnabled());
}

TEST_F(MenuXP, TheMenuOwnsItsRecordsAndLeavesOtherActionsAlone) {
    deletedRecords = 0;
    // Declared outside the block so that it outlives the menu and can be examined afterwards.
    QAction foreign("Foreign");
    {
        NotingMenu menu;
        menu.AppendEntry(0, new CountedEntry(1, "One"));
        menu.AppendEntry(0, new CountedEntry(2, "Two"));
        menu.addAction(&foreign);
        menu.SetDefaultEntry(2);
        // An action without a record yields null, which is how the menu's own entries are told
        // apart.
        EXPECT_EQ(menu.EntryOf(&foreign), nullptr);
        shown(menu);
        // The default entry is drawn bold; the foreign action not by the menu.
        const std::vector<std::pair<QString, bool>> expected = {{"One", false}, {"Two", true}};
        EXPECT_EQ(menu.drawn, expected);
        EXPECT_TRUE(menu.actionGeometry(&foreign).isValid());
    }
    // Both records went with the menu, each exactly once, while the foreign action stayed intact.
    EXPECT_EQ(deletedRecords, 2);
    EXPECT_EQ(foreign.text(), "Foreign");
}

TEST_F(MenuXP, SideBarSelectionAndCheckMarkArePainted) {
    CMenuXP menu;
    menu.AddSideBar(new CMenuXPSideBarEntry(16, "Velmora"));
    menu.SetSelectionColor(QColor::fromRgb(kSelection));
    // Ten entries make the menu tall enough for the height check below.
    for (uint32_t id = 1; id <= 10; ++id) menu.AppendEntry(0, new CMenuXPTextEntry(id, QString("Entry %1").arg(id)));
    menu.CheckEntry(3, true);
    menu.setActiveAction(menu.ActionOf(5));
    const QImage image = shown(menu);
    ASSERT_GE(image.height(), 171);
    const int panel = menu.style()->pixelMetric(QStyle::PM_MenuPanelWidth, nullptr, &menu);
    const int bottom = image.height() - 1 - panel;
    // The side bar's gradient runs upward, from blue in the bottom row to black at the top.
    // Positions are shifted by the panel width, which frames the contents.
    EXPECT_EQ(image.pixel(panel + 12, bottom), 0xFF0000C0u);
    EXPECT_EQ(image.pixel(panel + 12, panel), 0xFF000000u);

    const QRect selected = menu.actionGeometry(menu.ActionOf(5));
    EXPECT_GE(selected.left(), panel + 16);  // right of the side bar's column
    EXPECT_EQ(image.pixel(selected.right() - 2, selected.center().y()), kSelection);

    const QRect checked = menu.actionGeometry(menu.ActionOf(3));
    // The check mark occupies a square at the left end of the entry, with the entry's height as
    // its side.
    const QRect box(checked.left(), checked.top(), checked.height(), checked.height());
    EXPECT_EQ(image.pixel(box.topLeft()), kDark);          // sunken
    EXPECT_EQ(image.pixel(box.bottomRight()), kLight);
    EXPECT_EQ(image.pixel(box.left() + 1, box.top() + 1), kLight);  // highlight fill
    int black = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) black += image.pixel(x, y) == 0xFF000000u;
    // The three strokes may not overlap: each adds 8 black pixels of its own, 24 in all. Any other
    // black inside the box would break the count.
    EXPECT_EQ(black, 3 * 8);  // the polyline three times
}

TEST_F(MenuXP, ATallSideBarEndsInTheEndColour) {
    // The first argument counts rows from the bottom, so 0 has the start colour and height - 1 the
    // end colour.
    EXPECT_EQ(CMenuXP::SideBarColour(0, 600).rgb(), 0xFF0000C0u);
    EXPECT_EQ(CMenuXP::SideBarColour(599, 600).rgb(), 0xFF000000u);
    // On a tall bar neighbouring rows can share a colour, yet the last row must still reach the
    // end colour.
    EXPECT_EQ(CMenuXP::SideBarColour(599, 1000).rgb(), CMenuXP::SideBarColour(598, 1000).rgb());
    EXPECT_EQ(CMenuXP::SideBarColour(999, 1000).rgb(), 0xFF000000u);
    CMenuXP menu;
    menu.AddSideBar(new CMenuXPSideBarEntry(16, "Velmora"));
    for (uint32_t id = 1; id <= 40; ++id) menu.AppendEntry(0, new CMenuXPTextEntry(id, "Entry"));
    const QImage image = shown(menu);
    ASSERT_GT(image.height(), 512);
    const int panel = menu.style()->pixelMetric(QStyle::PM_MenuPanelWidth, nullptr, &menu);
    EXPECT_EQ(image.pixel(panel + 12, panel), 0xFF000000u);
}

TEST_F(MenuXP, LettersChooseNothingWhileArrowsAndEnterDo) {
    CMenuXP menu;
    menu.AppendEntry(0, new CMenuXPTextEntry(32816, "&Mount"));
    menu.AppendEntry(0, new CMenuXPTextEntry(32819, "&Dismount"));
    bool stillOpen = false;
    // Track does not return until the menu closes, so the keys have to be queued beforehand and
    // are sent while it is open. Without a popup, stillOpen stays false and the test fails.
    QTimer::singleShot(50, [&] {
        QWidget* popup = QApplication::activePopupWidget();
        if (!popup) return;
        // D is the mnemonic of the second entry. If it acted, the menu would close and Track would
        // return 32819 instead of 32816.
        QTest::keyClick(popup, Qt::Key_D);
        stillOpen = QApplication::activePopupWidget() == popup;
        QTest::keyClick(popup, Qt::Key_Down);
        QTest::keyClick(popup, Qt::Key_Return);
    });
    EXPECT_EQ(menu.Track(QPoint(10, 10)), 32816u);
    EXPECT_TRUE(stillOpen);

    QTimer::singleShot(50, [] {
        if (QWidget* popup = QApplication::activePopupWidget()) QTest::keyClick(popup, Qt::Key_Escape);
    });
    // Closing the menu without a choice is reported as 0, so 0 cannot serve as the id of an entry.
    EXPECT_EQ(menu.Track(QPoint(10, 10)), 0u);
}

}  // namespace
