/*
 * Draws a popup menu entry by entry in place of the style, with the layout still done by QMenu.
 * Each appended record is tied to a QAction in entries_; when QMenu lays out, initStyleOption
 * notes the action in measuring_ and the private Style answers with MeasureEntry's size.
 * paintEvent walks the actions and sends those with a record to drawEntry, the others to the
 * style. The side bar is no action but a left margin painted afterwards. Track runs the menu and
 * turns the chosen action back into its id.
 */
#include "velmorex/ui/controls/menu_xp.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPolygon>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>
#include <algorithm>
#include <cmath>

#include "velmorex/ui/controls/edges.h"
#include "velmorex/ui/controls/system_colours.h"

namespace velmorex::controls {
namespace {

constexpr int kSideBarTextPixels = 16;
constexpr int kGradientSteps = 256;
constexpr int kCheckCell = 8;

// a x b / c rounded to the nearest, halves away from zero.
int mulDiv(int a, int b, int c) {
    // Doubles keep a * b from overflowing an int. For -3 * 1 / 2 the value -1.5 less 0.5 is -2,
    // where 3 gives 2; c must not be 0.
    const double v = double(a) * double(b) / double(c);
    return int(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5));
}

QFont bold(QFont font) {
    font.setWeight(QFont::Bold);
    return font;
}

}  // namespace

// Sizes of the drawn entries come from the menu; everything else from the
// application's style.
class CMenuXP::Style : public QProxyStyle {
  public:
    explicit Style(CMenuXP& menu) : menu_(menu) {}

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override {
        // The option does not name its action, so measuring_, set just before by initStyleOption,
        // tells which entry is meant.
        if (type == CT_MenuItem && widget == &menu_) {
            if (const CMenuXPEntry* entry = menu_.EntryOf(menu_.measuring_)) return menu_.MeasureEntry(*entry);
        }
        return QProxyStyle::sizeFromContents(type, option, size, widget);
    }

    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
        // Entries reach up to the panel line, whose one pixel is the frame paintEvent draws last.
        if (widget == &menu_ && (metric == PM_MenuHMargin || metric == PM_MenuVMargin)) return 0;
        if (widget == &menu_ && metric == PM_MenuPanelWidth) return 1;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }

  private:
    CMenuXP& menu_;
};

CMenuXP::CMenuXP(QWidget* parent) : QMenu(parent) {
    menuFont_ = QApplication::font("QMenu");
    background_ = SystemColour(SysColour::Menu);
    selection_ = SystemColour(SysColour::Highlight);
    text_ = SystemColour(SysColour::MenuText);
    selectedText_ = SystemColour(SysColour::HighlightText);
    disabledText_ = SystemColour(SysColour::GrayText);
    style_ = std::make_unique<Style>(*this);
    style_->setBaseStyle(nullptr);  // the application's style
    setStyle(style_.get());
    // Otherwise Qt would merge neighbouring separators and hide those at either end.
    setSeparatorsCollapsible(false);
    setFont(menuFont_);
}

CMenuXP::~CMenuXP() {
    // Our actions go before the records they point to.
    for (auto& [action, entry] : entries_) {
        removeAction(const_cast<QAction*>(action));
        delete action;
    }
    entries_.clear();
    // style_ dies with the members, before the QMenu base, which must not be left pointing at it.
    setStyle(nullptr);
}

void CMenuXP::SetSelectionColor(const QColor& colour) {
    selection_ = colour;
    update();
}

QAction* CMenuXP::addRecord(uint32_t flags, CMenuXPEntry* entry) {
    records_.emplace_back(entry);
    auto* action = new QAction(this);
    if (entry->m_bSeparator || entry->m_bSideBar) {
        action->setSeparator(true);
    } else {
        // The caption without its accelerator, for accessibility.
        action->setText(entry->m_strText.section('\t', 0, 0));
    }
    action->setEnabled(!(flags & MF_GRAYED));
    if (flags & MF_CHECKED) {
        // Qt ignores setChecked on an action that is not checkable, so this comes first.
        action->setCheckable(true);
        action->setChecked(true);
    }
    entries_[action] = entry;
    return action;
}

bool CMenuXP::AppendEntry(uint32_t flags, CMenuXPEntry* entry) {
    if (!entry) return false;
    // AddSideBar raises columnBreak_, and the entry appended next gives the bar its column; a
    // separator between them lowers the flag and sideBarColumn_ stays as it was.
    if (columnBreak_) sideBarColumn_ = sideBar_ != nullptr;
    columnBreak_ = false;
    addAction(addRecord(flags, entry));
    setContentsMargins(SideBarWidth(), 0, 0, 0);
    return true;
}

bool CMenuXP::AppendSeparator() {
    columnBreak_ = false;
    addAction(addRecord(0, new CMenuXPSeparatorEntry));
    return true;
}

bool CMenuXP::AddSideBar(CMenuXPSideBarEntry* entry) {
    if (!entry) return false;
    columnBreak_ = true;
    records_.emplace_back(entry);
    sideBar_ = entry;
    return true;
}

int CMenuXP::SideBarWidth() const { return sideBar_ && sideBarColumn_ ? sideBar_->m_nSize : 0; }

void CMenuXP::SetDefaultEntry(uint32_t id) { setDefaultAction(ActionOf(id)); }

void CMenuXP::CheckEntry(uint32_t id, bool checked) {
    if (QAction* a = ActionOf(id)) {
        a->setCheckable(true);
        a->setChecked(checked);
        update();
    }
}

const CMenuXPEntry* CMenuXP::EntryOf(const QAction* action) const {
    const auto it = entries_.find(action);
    if (it == entries_.end() || it->second->m_magic != CMenuXPEntry::kMagic) return nullptr;
    return it->second;
}

QAction* CMenuXP::ActionOf(uint32_t id) const {
    for (const auto& [action, entry] : entries_)
        if (entry->m_nID == id && !entry->m_bSeparator && !entry->m_bSideBar) return const_cast<QAction*>(action);
    return nullptr;
}

uint32_t CMenuXP::Track(const QPoint& globalPos) {
    const QAction* chosen = exec(globalPos);
    const CMenuXPEntry* entry = EntryOf(chosen);
    // A dismissed menu gives a null action and so 0, which makes 0 unfit as the id of a real
    // entry.
    return entry ? entry->m_nID : 0;
}

QSize CMenuXP::MeasureEntry(const CMenuXPEntry& entry) const {
    QSize size;
    if (entry.m_bSideBar) {
        size = QSize(entry.m_nSize, 0);
    } else if (entry.m_bSeparator) {
        size = QSize(0, style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, this) / 2);
    } else {
        // Measured in bold for every caption, since an entry may become the default later and is
        // then drawn bold in the same space. A text of 60 by 15 with m_nSize 16 gives 60 + 4 + 32
        // + 8 = 104 by max(15, 20) = 20.
        const QFontMetrics fm(bold(menuFont_));
        const QSize text = fm.size(Qt::TextSingleLine | Qt::TextShowMnemonic, entry.m_strText);
        size = QSize(text.width() + 4 + 2 * entry.m_nSize + 8, std::max(text.height(), entry.m_nSize + 4));
    }
    size.rwidth() -= style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this) - 1;
    return size;
}

void CMenuXP::initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const {
    QMenu::initStyleOption(option, action);
    // The style asks the size of this action next.
    measuring_ = action;
}

QColor CMenuXP::SideBarColour(int y, int height) {
    // At height 100, row 50 gives 256 * 50 / 100 = 128. In a tall bar the last rows can round to
    // 256, as 999 of 1000 does, hence the cap at 255, where the end colour is reached exactly.
    const int k = std::min(kGradientSteps - 1, mulDiv(kGradientSteps, y, std::max(1, height)));
    const QColor start = QColor::fromRgb(kSideBarStart), end = QColor::fromRgb(kSideBarEnd);
    return QColor(start.red() + mulDiv(end.red() - start.red(), k, 255),
                  start.green() + mulDiv(end.green() - start.green(), k, 255),
                  start.blue() + mulDiv(end.blue() - start.blue(), k, 255));
}

void CMenuXP::DrawBackground(QPainter& p, const QRect& r, bool selected, bool) {
    p.fillRect(r, selected ? selection_ : background_);
}

void CMenuXP::DrawIconFrame(QPainter& p, const QRect& r, bool selected, bool disabled, bool checked) {
    p.fillRect(r, checked && !selected ? SystemColour(SysColour::BtnHighlight) : background_);
    // A check outranks the selection: a checked entry's frame stays sunken when selected, and a
    // disabled one gets no edge.
    if (!disabled && (selected || checked)) DrawEdge(p, r, checked ? Edge::SunkenOuter : Edge::RaisedInner);
}

void CMenuXP::DrawEntryIcon(QPainter& p, const QRect& r, const QPixmap& icon, bool, bool disabled, bool) {
    if (disabled)
        DrawDisabledPixmap(p, r, icon);
    else
        p.drawPixmap(r, icon);
}

void CMenuXP::DrawSideBar(QPainter& p, const QRect& r, const QPixmap&, const QString& text) {
    const int h = r.height();
    // Counted from the bottom row, so the bar starts with kSideBarStart at its foot.
    for (int y = 0; y < h; ++y) p.fillRect(QRect(r.left(), r.bottom() - y, r.width(), 1), SideBarColour(y, h));
    p.save();
    p.setFont(ControlFont(kSideBarTextPixels, QFont::Bold));
    p.setPen(Qt::white);
    p.translate(r.left() + 2, r.bottom() - 4);
    // After the turn x runs up the bar and y to the right, so the length of the text's rectangle
    // comes from the bar's height.
    p.rotate(-90);
    p.drawText(QRect(0, 0, std::max(0, h - 4), kSideBarTextPixels + 4), Qt::AlignLeft | Qt::AlignTop, text);
    p.restore();
}

void CMenuXP::DrawEntryText(QPainter& p, const QRect& r, const QString& text, bool selected, bool disabled,
                            bool boldText) {
    p.save();
    p.setFont(boldText ? bold(menuFont_) : menuFont_);
    if (disabled && !selected) {
        // selectedText_ serves as the light copy of the embossed look; on the selection ground
        // only the grey text is drawn.
        DrawTextInColour(p, r.translated(1, 1), text, selectedText_);
        DrawTextInColour(p, r, text, disabledText_);
    } else if (disabled) {
        DrawTextInColour(p, r, text, disabledText_);
    } else {
        DrawTextInColour(p, r, text, selected ? selectedText_ : text_);
    }
    p.restore();
}

void CMenuXP::DrawCheckMark(QPainter& p, const QRect& r, bool) {
    const QPoint cell(r.left() + (r.width() - kCheckCell) / 2, r.top() + (r.height() - kCheckCell) / 2);
    p.save();
    p.setPen(QPen(Qt::black, 0));
    p.setRenderHint(QPainter::Antialiasing, false);
    // Three one-pixel ticks, each a row lower, make a mark three pixels thick that fills the cell
    // from row 0 to 7.
    for (int dy = 0; dy < 3; ++dy) {
        const QPolygon line({cell + QPoint(0, 3 + dy), cell + QPoint(2, 5 + dy), cell + QPoint(7, 0 + dy)});
        p.drawPolyline(line);
    }
    p.restore();
}

void CMenuXP::DrawTextInColour(QPainter& p, const QRect& r, const QString& text, const QColor& colour) {
    const int flags = Qt::TextSingleLine | Qt::AlignVCenter | Qt::TextShowMnemonic;
    const qsizetype tab = text.indexOf('\t');
    p.setPen(colour);
    // "Open\tCtrl+O" is drawn as "Open" at the left and "Ctrl+O" at the right of the same
    // rectangle.
    p.drawText(r, flags | Qt::AlignLeft, tab < 0 ? text : text.left(tab));
    if (tab > 0) p.drawText(r, flags | Qt::AlignRight, text.mid(tab + 1));
}

void CMenuXP::drawEntry(QPainter& p, QAction* action, const CMenuXPEntry& entry) {
    const QRect r = actionGeometry(action);
    if (entry.m_bSeparator) {
        DrawBackground(p, r, false, false);
        // Only the top of the etched edge: in a row 6 high the shadow falls on row 3 and the
        // highlight on row 4.
        DrawEdge(p, r.adjusted(0, r.height() / 2, 0, 0), Edge::Etched, EdgeTop);
        return;
    }
    const bool selected = activeAction() == action;
    const bool disabled = !action->isEnabled();
    const bool checked = action->isChecked();
    DrawBackground(p, r, selected, disabled);
    // As wide as the row is high: a row of 20 leaves 16 by 16 for the icon after the inset of 2,
    // matching the m_nSize + 4 that MeasureEntry allows for.
    const QRect box(r.left(), r.top(), r.height(), r.height());
    if (!entry.m_hIcon.isNull() || checked) DrawIconFrame(p, box, selected, disabled, checked);
    if (!entry.m_hIcon.isNull())
        DrawEntryIcon(p, box.adjusted(2, 2, -2, -2), entry.m_hIcon, selected, disabled, checked);
    else if (checked)
        DrawCheckMark(p, box.adjusted(2, 2, -2, -2), selected);
    const QRect caption = r.adjusted(box.width() + 2, 0, -entry.m_nSize, 0);
    DrawEntryText(p, caption, entry.m_strText, selected, disabled, defaultAction() == action);
}

void CMenuXP::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), background_);
    for (QAction* action : actions()) {
        if (!action->isVisible() || !actionGeometry(action).isValid()) continue;
        if (const CMenuXPEntry* entry = EntryOf(action)) {
            drawEntry(p, action, *entry);
            continue;
        }
        QStyleOptionMenuItem option;
        // Called on QMenu directly so that painting does not change measuring_.
        QMenu::initStyleOption(&option, action);
        option.rect = actionGeometry(action);
        if (activeAction() == action) option.state |= QStyle::State_Selected;
        style()->drawControl(QStyle::CE_MenuItem, &option, &p, this);
    }
    const int panel = style()->pixelMetric(QStyle::PM_MenuPanelWidth, nullptr, this);
    if (const int bar = SideBarWidth())
        DrawSideBar(p, QRect(panel, panel, bar, height() - 2 * panel), sideBar_->m_hIcon, sideBar_->m_strText);
    Draw3dRect(p, rect(), SystemColour(SysColour::Light3D), SystemColour(SysColour::DkShadow3D));
}

void CMenuXP::keyPressEvent(QKeyEvent* event) {
    // Entries are never chosen by their letters.
    const QString typed = event->text();
    // A printable character is swallowed here; arrows, Enter, Escape, Space and Ctrl or Alt
    // combinations still reach QMenu.
    if (!typed.isEmpty() && typed.at(0).isPrint() && !typed.at(0).isSpace() &&
        !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        event->accept();
        return;
    }
    QMenu::keyPressEvent(event);
}

}  // namespace velmorex::controls
