/*
 * Drives a tab control the way a user would and checks both its state and the pixels it paints.
 * build() must come first in a tab test, because the helpers use the control without a null check.
 * The pointer is a field that the control reads through its cursorPos hook, so the hover timer and
 * the synthetic mouse moves agree on one place. The image list test needs nothing but the
 * application from the base fixture.
 */
#include "velmorex/ui/controls/page_tab_ctrl.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>

#include "velmorex/ui/controls/tests/qt_app.h"

namespace velmorex::controls {
namespace {

class PageTabCtrl : public testing::QtControlTest {
  protected:
    void TearDown() override {
        // Widgets have to be destroyed while the QApplication still exists, so the control goes
        // before the base class drops it.
        tabs_.reset();
        testing::QtControlTest::TearDown();
    }
    // A control with three pages, shown, the pointer parked outside it.
    void build() {
        tabs_ = std::make_unique<CPageTabCtrl>();
        tabs_->resize(400, 200);
        for (const char* title : {"Files", "Wipe", "Hot Keys"}) {
            auto* page = new QWidget(tabs_.get());
            page->resize(120, 80);
            pages_.push_back(page);
            tabs_->AddTab(page, title, 0);
        }
        // The hook reads pointer_ at each call, so a later change takes effect without installing
        // it again.
        tabs_->cursorPos = [this] { return tabs_->mapToGlobal(pointer_); };
        tabs_->show();
        QApplication::processEvents();
    }
    // pointer_ is set before the event is sent, so a control that asks cursorPos while handling
    // the move gets the same point.
    void moveTo(QPoint at) {
        pointer_ = at;
        QMouseEvent e(QEvent::MouseMove, at, tabs_->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(tabs_.get(), &e);
        QApplication::processEvents();
    }
    int visiblePages() const {
        int n = 0;
        // isVisible() is true only when the ancestors are shown too, so the count means nothing
        // before build().
        for (QWidget* p : pages_) n += p->isVisible();
        return n;
    }
    // Whether any pixel of the tab's face has exactly this colour.
    bool tabShows(int index, QRgb colour) {
        const QImage image = tabs_->grab().toImage();
        const QRect r = tabs_->tabRect(index);
        // QRect's right() and bottom() are the last pixels inside, hence the <=. The mask drops
        // the alpha byte.
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if ((image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF)) return true;
        return false;
    }

    std::unique_ptr<CPageTabCtrl> tabs_;
    std::vector<QWidget*> pages_;
    QPoint pointer_{390, 190};
};

TEST_F(PageTabCtrl, PagesSitAtTheOriginAndEachSelectionShowsExactlyOne) {
    build();
    for (QWidget* page : pages_) {
        EXPECT_EQ(page->pos(), QPoint(4, 28));
        EXPECT_EQ(page->size(), QSize(120, 80));
    }
    EXPECT_TRUE(pages_[0]->isVisible());
    EXPECT_EQ(visiblePages(), 1);
    for (int i : {2, 1, 0, 2}) {
        tabs_->setCurrentIndex(i);
        EXPECT_TRUE(pages_[size_t(i)]->isVisible()) << i;
        EXPECT_EQ(visiblePages(), 1) << i;
    }
    // The control does not own its pages.
    QWidget* page = pages_[0];
    // Detached, the page is no longer deleted as a child of the control. The delete below would be
    // a double free if the control destroyed it anyway.
    page->setParent(nullptr);
    tabs_.reset();
    delete page;
}

TEST_F(PageTabCtrl, DrawsTheTitleCutAfter62CharactersInItsColours) {
    const QString title = QString(70, QLatin1Char('x'));
    EXPECT_EQ(CPageTabCtrl::DrawnTitle(title).size(), 62);
    build();
    const int wide = tabs_->AddTab(new QWidget(tabs_.get()), title, -1);
    // Equal widths for 70 and 62 characters show that the tab is measured by the drawn title.
    const int shortWidth = tabs_->tabRect(wide).width();
    tabs_->setTabText(wide, QString(62, QLatin1Char('x')));
    EXPECT_EQ(tabs_->tabRect(wide).width(), shortWidth);

    // Without a set colour the selected tab is in the button text colour.
    EXPECT_TRUE(tabShows(0, testing::kText));
    tabs_->SetSelectedColor(QColor(0, 0, 100));
    tabs_->update();
    EXPECT_TRUE(tabShows(0, qRgb(0, 0, 100)));
    EXPECT_FALSE(tabShows(1, qRgb(0, 0, 100)));
    EXPECT_TRUE(tabShows(1, testing::kText));
}

TEST_F(PageTabCtrl, WithoutAHoverColourNoTimerStartsAndNothingChangesColour) {
    build();
    moveTo(tabs_->tabRect(1).center());
    EXPECT_FALSE(tabs_->HoverTimerActive());
    EXPECT_FALSE(tabs_->IsTracking());
    EXPECT_FALSE(tabShows(1, qRgb(255, 0, 0)));
}

TEST_F(PageTabCtrl, MovingStraightToAnotherTabMovesTheHoverColourAfterTheNextTickAndMove) {
    build();
    tabs_->SetHoverColor(QColor(255, 0, 0));
    moveTo(tabs_->tabRect(1).center());
    EXPECT_TRUE(tabs_->HoverTimerActive());
    EXPECT_TRUE(tabs_->IsTracking());
    EXPECT_EQ(tabs_->HoveredTab(), 1);

    moveTo(tabs_->tabRect(2).center());
    EXPECT_EQ(tabs_->HoveredTab(), -1);  // tab 1 loses it at once, tab 2 not yet marked

    // The next tick finds the pointer away from any marked tab: tracking ends.
    QTRY_VERIFY(!tabs_->HoverTimerActive());
    EXPECT_FALSE(tabs_->IsTracking());
    EXPECT_EQ(tabs_->HoveredTab(), -1);

    // Still inside tab 2, one pixel on. Tracking has ended, so this fresh move has to mark the
    // tab.
    moveTo(tabs_->tabRect(2).center() + QPoint(1, 0));
    EXPECT_EQ(tabs_->HoveredTab(), 2);
    EXPECT_TRUE(tabShows(2, qRgb(255, 0, 0)));
    EXPECT_FALSE(tabShows(1, qRgb(255, 0, 0)));

    // Leaving the control: the tick clears the mark and stops.
    pointer_ = QPoint(390, 190);
    // No mouse event was sent, so the timer's own look at cursorPos has to notice. QTRY_VERIFY
    // runs the event loop meanwhile.
    QTRY_VERIFY(!tabs_->HoverTimerActive());
    EXPECT_EQ(tabs_->HoveredTab(), -1);
}

TEST_F(PageTabCtrl, TheImageListLeavesItsTransparentColourOut) {
    QImage strip(22, 11, QImage::Format_RGB32);
    strip.fill(qRgb(0, 255, 0));
    strip.setPixel(3, 4, qRgb(0, 0, 100));
    // Column 14 lies in the second frame at 14 - 11 = 3, so it must land at (3, 4) in the target.
    strip.setPixel(14, 4, qRgb(200, 0, 0));
    const CImageList images(QPixmap::fromImage(strip), 11, QColor(0, 255, 0));
    EXPECT_EQ(images.Count(), 2);
    EXPECT_EQ(images.FrameSize(), QSize(11, 11));
    QImage target(11, 11, QImage::Format_RGB32);
    target.fill(qRgb(1, 2, 3));
    {
        QPainter p(&target);
        images.Draw(p, 1, QPoint(0, 0));
        images.Draw(p, 2, QPoint(0, 0));  // no such frame
    }
    // 200 is 0xC8. Frame 0 has 0x000064 at this place, so drawing the wrong frame would show.
    EXPECT_EQ(target.pixel(3, 4) & 0xFFFFFF, 0xC80000u);   // frame 1's own pixel
    EXPECT_EQ(target.pixel(0, 0) & 0xFFFFFF, 0x010203u);   // green left out
}

}  // namespace
}  // namespace velmorex::controls
