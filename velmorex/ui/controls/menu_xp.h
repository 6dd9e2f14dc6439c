#pragma once
// CMenuXP: Velmorex's popup menu of its own look. Every entry appended
// through it is drawn by the menu: an icon box at the left, a coloured
// selection bar, embossed disabled entries, drawn check marks, etched
// separators, and an optional side bar of a colour gradient with upward
// text in a column of its own at the left edge. The menu owns the entry
// records appended to it and deletes them with itself; an action added to it
// by other means keeps the style's look and is neither measured nor deleted.
//
// Letter keys never choose an entry; arrows, Enter and Escape work as in any
// menu. One menu is made for one showing.
#include <QColor>
#include <QFont>
#include <QMenu>
#include <QPixmap>
#include <QString>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace velmorex::controls {

// Entry flags, as the callers pass them.
inline constexpr uint32_t MF_GRAYED = 0x0001;
inline constexpr uint32_t MF_CHECKED = 0x0008;

// The record behind one drawn entry.
class CMenuXPEntry {
  public:
    static constexpr uint32_t kMagic = 0x0505A0A0;
    static constexpr int kDefaultSize = 16;
    virtual ~CMenuXPEntry() = default;

    uint32_t m_magic = kMagic;
    uint32_t m_nID = 0;
    bool m_bSeparator = false;
    bool m_bSideBar = false;
    QString m_strText;
    QPixmap m_hIcon;
    int m_nSize = kDefaultSize;
};

// An entry with a command, a caption ("text\taccelerator") and an icon.
class CMenuXPTextEntry : public CMenuXPEntry {
  public:
    CMenuXPTextEntry(uint32_t id, const QString& text, const QPixmap& icon = {}) {
        m_nID = id;
        m_strText = text;
        m_hIcon = icon;
    }
};

// A separator line.
class CMenuXPSeparatorEntry : public CMenuXPEntry {
  public:
    CMenuXPSeparatorEntry() { m_bSeparator = true; }
};

// The side bar: its width, text and icon (not drawn).
class CMenuXPSideBarEntry : public CMenuXPEntry {
  public:
    CMenuXPSideBarEntry(int size, const QString& text, const QPixmap& icon = {}, uint32_t id = 0) {
        m_nSize = size;
        m_strText = text;
        m_hIcon = icon;
        m_nID = id;
        m_bSideBar = true;
    }
};

class CMenuXP : public QMenu {
    Q_OBJECT
  public:
    static constexpr QRgb kSideBarStart = 0xFF0000C0;  // RGB(0, 0, 192)
    static constexpr QRgb kSideBarEnd = 0xFF000000;    // black

    // Reads the system colours and the menu font now.
    explicit CMenuXP(QWidget* parent = nullptr);
    ~CMenuXP() override;

    void SetSelectionColor(const QColor& colour);
    // Appends `entry` (owned from now on) with flags 0, MF_GRAYED and/or
    // MF_CHECKED. False when there is no entry.
    bool AppendEntry(uint32_t flags, CMenuXPEntry* entry);
    bool AppendSeparator();
    // The side bar, a column of its own at the left edge (owned from now on).
    bool AddSideBar(CMenuXPSideBarEntry* entry);
    // The entry drawn bold, chosen by Enter when nothing else is.
    void SetDefaultEntry(uint32_t id);
    void CheckEntry(uint32_t id, bool checked);

    // Shows the menu with its top-left corner at `globalPos` and gives the
    // chosen entry's command id, 0 when nothing was chosen.
    uint32_t Track(const QPoint& globalPos);

    // The size an entry asks for: a side bar its width and height 0; a
    // separator the check indicator's height / 2; a text entry the larger of
    // its bold caption's height and size + 4, and the caption's width +
    // 4 + 2 x size + 8; every width less the check indicator's width - 1.
    QSize MeasureEntry(const CMenuXPEntry& entry) const;
    // The record behind an action, or null for an action of someone else.
    const CMenuXPEntry* EntryOf(const QAction* action) const;
    QAction* ActionOf(uint32_t id) const;
    const QFont& MenuFont() const { return menuFont_; }
    int SideBarWidth() const;

    // The drawing steps; each may be replaced by a subclass.
    virtual void DrawBackground(QPainter& p, const QRect& r, bool selected, bool disabled);
    virtual void DrawIconFrame(QPainter& p, const QRect& r, bool selected, bool disabled, bool checked);
    virtual void DrawEntryIcon(QPainter& p, const QRect& r, const QPixmap& icon, bool selected, bool disabled,
                               bool checked);
    virtual void DrawSideBar(QPainter& p, const QRect& r, const QPixmap& icon, const QString& text);
    virtual void DrawEntryText(QPainter& p, const QRect& r, const QString& text, bool selected, bool disabled,
                               bool bold);
    virtual void DrawCheckMark(QPainter& p, const QRect& r, bool selected);
    virtual void DrawTextInColour(QPainter& p, const QRect& r, const QString& text, const QColor& colour);

    // The side bar's colour for row `y` counted from the bottom of a bar
    // `height` rows high.
    static QColor SideBarColour(int y, int height);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const override;

  private:
    class Style;
    friend class Style;

    QAction* addRecord(uint32_t flags, CMenuXPEntry* entry);
    void drawEntry(QPainter& p, QAction* action, const CMenuXPEntry& entry);

    std::unique_ptr<Style> style_;
    std::vector<std::unique_ptr<CMenuXPEntry>> records_;
    std::map<const QAction*, CMenuXPEntry*> entries_;
    CMenuXPSideBarEntry* sideBar_ = nullptr;
    // Set by AddSideBar; the next entry then starts the column after the
    // bar, while a separator cancels it (and the bar gets no column).
    bool columnBreak_ = false;
    bool sideBarColumn_ = false;
    mutable const QAction* measuring_ = nullptr;

    QFont menuFont_;
    QColor background_, selection_, text_, selectedText_, disabledText_;
};

}  // namespace velmorex::controls
