/*
 * Cuts image strips into frames and runs a tab bar that paints itself and switches pages. AddTab
 * keeps a record of page and image at the same index as the bar's own tab, and a selection change
 * uses those records to hide one page and show another. Hovering is shared between three places: a
 * mouse move requests a repaint, painting records the tab under the pointer, and a timer clears
 * that record once the pointer has left.
 */
#include "velmorex/ui/controls/page_tab_ctrl.h"

#include <QCursor>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

#include "velmorex/ui/controls/edges.h"
#include "velmorex/ui/controls/system_colours.h"

namespace velmorex::controls {
namespace {

// The height of a two-pixel edge (SM_CYEDGE).
constexpr int kEdge = 2;
// Room beside a title inside its tab.
constexpr int kTabPadding = 12;

}  // namespace

// --- CImageList ----------------------------------------------------------------

CImageList::CImageList(const QPixmap& strip, int frameWidth, const QColor& transparent)
    : strip_(strip), frameWidth_(frameWidth) {
    // A bad frame width also empties the strip, so the null check in Count keeps it from dividing
    // by zero.
    if (strip_.isNull() || frameWidth_ <= 0) {
        strip_ = QPixmap();
        return;
    }
    strip_.setMask(strip_.createMaskFromColor(transparent, Qt::MaskInColor));
}

// A remainder narrower than a frame is dropped: a strip 70 wide with frames of 16 has 4.
int CImageList::Count() const { return strip_.isNull() ? 0 : strip_.width() / frameWidth_; }

QSize CImageList::FrameSize() const { return strip_.isNull() ? QSize() : QSize(frameWidth_, strip_.height()); }

void CImageList::Draw(QPainter& p, int index, QPoint at) const {
    if (index < 0 || index >= Count()) return;
    p.drawPixmap(at, strip_, QRect(index * frameWidth_, 0, frameWidth_, strip_.height()));
}

// --- CPageTabCtrl --------------------------------------------------------------

CPageTabCtrl::CPageTabCtrl(QWidget* parent) : QTabBar(parent) {
    cursorPos = [] { return QCursor::pos(); };
    setDrawBase(false);
    setExpanding(false);
    setUsesScrollButtons(false);
    setElideMode(Qt::ElideNone);
    // Without tracking, moves would arrive only while a button is held and hovering would go
    // unseen.
    setMouseTracking(true);
    hoverTimer_.setInterval(kHoverTickMs);
    connect(&hoverTimer_, &QTimer::timeout, this, &CPageTabCtrl::onHoverTick);
    connect(this, &QTabBar::currentChanged, this, &CPageTabCtrl::onSelectionChanged);
}

int CPageTabCtrl::AddTab(QWidget* page, const QString& title, int image) {
    // The record goes in before addTab, because adding the first tab emits currentChanged at once
    // and onSelectionChanged then looks up its page.
    tabs_.push_back(Tab{page, image});
    const int index = addTab(title);
    if (page) {
        page->move(kPageOrigin);
        page->setVisible(index == 0);
    }
    return index;
}

void CPageTabCtrl::SetSelectedColor(const QColor& colour) {
    selected_ = colour;
    selectedSet_ = true;
}

// Setting this colour also turns hover tracking on, as mouseMoveEvent skips it until hoverSet_ is
// true.
void CPageTabCtrl::SetHoverColor(const QColor& colour) {
    hover_ = colour;
    hoverSet_ = true;
}

QWidget* CPageTabCtrl::Page(int index) const {
    if (index < 0 || index >= int(tabs_.size())) return nullptr;
    return tabs_[size_t(index)].page;
}

void CPageTabCtrl::onSelectionChanged(int index) {
    // An index of -1, or a page already destroyed, gives a null page and is passed over.
    if (previous_ == index) return;
    if (QWidget* old = Page(previous_)) old->hide();
    if (QWidget* page = Page(index)) page->show();
    previous_ = index;
}

QSize CPageTabCtrl::tabSizeHint(int index) const {
    const QFontMetrics fm(font());
    // Measures the cut title, so the width matches what DrawItem draws.
    int width = fm.horizontalAdvance(DrawnTitle(tabText(index))) + kTabPadding;
    if (index < int(tabs_.size()) && tabs_[size_t(index)].image >= 0 && !images_.IsNull())
        width += fm.horizontalAdvance(QLatin1Char(' ')) + images_.FrameSize().width();
    return QSize(width, kTabHeight);
}

QSize CPageTabCtrl::minimumTabSizeHint(int index) const { return tabSizeHint(index); }

void CPageTabCtrl::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    // The pane under the tab row, and each tab's frame around its face; the
    // selected tab stands two pixels higher and opens into the pane.
    const int paneTop = kTabHeight;
    const QRect pane(0, paneTop, width(), height() - paneTop);
    if (event->region().intersects(pane)) {
        p.fillRect(pane, SystemColour(SysColour::BtnFace));
        DrawEdge(p, pane, Edge::Raised);
    }
    for (int i = 0; i < count(); ++i) {
        QRect tab = tabRect(i);
        if (!event->region().intersects(tab)) continue;
        // Bottom row 25 takes in rows 24 and 25, the pane's top edge. DrawItem fills over them, so
        // the pane has to be painted first.
        if (i == currentIndex())
            tab.setBottom(paneTop + 1);
        else
            tab.adjust(0, kEdge, 0, 0);
        DrawEdge(p, tab, Edge::Raised, EdgeLeft | EdgeTop | EdgeRight);
        DrawItem(p, i, tab.adjusted(kEdge, 0, -kEdge, 0));
    }
}

void CPageTabCtrl::DrawItem(QPainter& p, int index, const QRect& itemRect) {
    if (index < 0 || index >= count()) return;
    QRect r = itemRect.adjusted(0, kEdge, 0, 0);
    const QString title = DrawnTitle(tabText(index));
    const int image = index < int(tabs_.size()) ? tabs_[size_t(index)].image : -1;
    p.save();
    // The only place hovered_ is set to a tab; the mouse handler merely requests the repaint that
    // leads here.
    if (tabRect(index).contains(mapFromGlobal(cursorPos()))) hovered_ = index;
    p.fillRect(r, SystemColour(SysColour::BtnFace));
    if (!images_.IsNull() && image >= 0) {
        r.setLeft(r.left() + p.fontMetrics().horizontalAdvance(QLatin1Char(' ')));
        images_.Draw(p, image, r.topLeft());
        r.setLeft(r.left() + images_.FrameSize().width());
    }
    QColor colour = SystemColour(SysColour::BtnText);
    // The current tab never takes the hover colour, even when no selected colour is set.
    if (index == currentIndex()) {
        if (selectedSet_) colour = selected_;
    } else if (hoverSet_ && index == hovered_) {
        colour = hover_;
    }
    // Takes back the inset used for the fill, so the title is centred in the full height of
    // itemRect.
    r.setTop(r.top() - kEdge);
    p.setPen(colour);
    p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, title);
    p.restore();
}

void CPageTabCtrl::mouseMoveEvent(QMouseEvent* event) {
    if (!hoverSet_) {
        QTabBar::mouseMoveEvent(event);
        return;
    }
    // Each move restarts the interval, so a tick comes only after 10 ms without one.
    hoverTimer_.start();
    const QPoint at = event->position().toPoint();
    // Leaving the hovered tab only repaints that tab; tracking_ stays set until onHoverTick clears
    // it.
    if (hovered_ >= 0 && !tabRect(hovered_).contains(at)) {
        const int former = hovered_;
        hovered_ = -1;
        update(tabRect(former));
        return;
    }
    // Requests one repaint per spell of tracking, not one for every move.
    if (!tracking_) {
        tracking_ = true;
        const int under = tabAt(at);
        if (under >= 0) update(tabRect(under));
    }
    QTabBar::mouseMoveEvent(event);
}

// Catches the pointer leaving the control, when no further moves arrive. The timer keeps running
// while the pointer rests on the hovered tab.
void CPageTabCtrl::onHoverTick() {
    if (hovered_ >= 0 && tabRect(hovered_).contains(mapFromGlobal(cursorPos()))) return;
    hoverTimer_.stop();
    tracking_ = false;
    const int former = hovered_;
    hovered_ = -1;
    if (former >= 0) update(tabRect(former));
}

}  // namespace velmorex::controls
