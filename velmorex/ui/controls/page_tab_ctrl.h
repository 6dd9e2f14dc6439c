#pragma once
// CPageTabCtrl: Velmorex's tab control whose tabs carry pages. The control
// covers the tab row and the pane below it; adding a tab places its page at
// the page origin inside the control, and a selection change hides the old
// page and shows the new one. It draws each tab itself: the button face, the
// tab's image, and the title in the selected colour, the hover colour while
// the pointer rests on the tab, or the button text colour.
//
// CImageList: a strip of equally wide frames with one colour drawn
// transparently, as the tab control's images.
#include <QColor>
#include <QPixmap>
#include <QPoint>
#include <QTabBar>
#include <QTimer>
#include <QPointer>
#include <functional>
#include <vector>

namespace velmorex::controls {

class CImageList {
  public:
    CImageList() = default;
    // The strip cut into frames `frameWidth` pixels wide; `transparent` is
    // left out wherever it is drawn.
    CImageList(const QPixmap& strip, int frameWidth, const QColor& transparent);

    int Count() const;
    QSize FrameSize() const;
    bool IsNull() const { return strip_.isNull(); }
    // Draws frame `index` with its top-left corner at `at`; an index outside
    // the strip draws nothing.
    void Draw(QPainter& p, int index, QPoint at) const;

  private:
    QPixmap strip_;
    int frameWidth_ = 0;
};

class CPageTabCtrl : public QTabBar {
    Q_OBJECT
  public:
    // Where every page's top-left corner is placed.
    static constexpr QPoint kPageOrigin{4, 28};
    // At most this many characters of a title are drawn.
    static constexpr int kTitleChars = 62;
    static constexpr int kHoverTickMs = 10;
    static constexpr int kTabHeight = 24;

    explicit CPageTabCtrl(QWidget* parent = nullptr);

    // Adds a tab after the last one for `page`, a child widget of this
    // control that the control does not own: the page is moved to the page
    // origin (its size kept), shown when it is the first tab and hidden
    // otherwise. Returns the new tab's index.
    int AddTab(QWidget* page, const QString& title, int image);
    // Store the colour and mark it set; they do not repaint.
    void SetSelectedColor(const QColor& colour);
    void SetHoverColor(const QColor& colour);
    void SetImageList(const CImageList& images) { images_ = images; }

    QWidget* Page(int index) const;
    int HoveredTab() const { return hovered_; }
    bool IsTracking() const { return tracking_; }
    bool HoverTimerActive() const { return hoverTimer_.isActive(); }
    // The title as drawn: cut after its 62nd character.
    static QString DrawnTitle(const QString& title) { return title.left(kTitleChars); }

    // Where the pointer is, in screen coordinates (tests replace it).
    std::function<QPoint()> cursorPos;

  protected:
    QSize tabSizeHint(int index) const override;
    QSize minimumTabSizeHint(int index) const override;
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

  private:
    void DrawItem(QPainter& p, int index, const QRect& itemRect);
    void onSelectionChanged(int index);
    void onHoverTick();

    struct Tab {
        QPointer<QWidget> page;
        int image;
    };
    std::vector<Tab> tabs_;
    int previous_ = -1;
    QColor selected_, hover_;
    bool selectedSet_ = false, hoverSet_ = false;
    int hovered_ = -1;
    bool tracking_ = false;
    QTimer hoverTimer_;
    CImageList images_;
};

}  // namespace velmorex::controls
