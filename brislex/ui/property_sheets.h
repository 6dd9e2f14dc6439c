#pragma once
// Brislex's property sheets: the frame every sheet shares (tabs, OK and
// Cancel, no Apply, the context-help button, pages loaded when first shown,
// validation when a page is left, OK processing of the shown pages in tab
// order) and the Options and layout properties sheets on it. The rules of
// the pages live in brislex/document/property_sheets.h.
#include <QDialog>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "brislex/document/layout_document.h"
#include "brislex/document/property_sheets.h"
#include "brislex/views/data_panes.h"

class QTabWidget;
class QDialogButtonBox;

namespace brislex::ui {

// One page: loaded when first shown, validated when left, applied on OK.
class SheetPage : public QWidget {
  public:
    SheetPage(const QString& title, uint32_t helpContext);
    const QString& Title() const { return title_; }
    uint32_t HelpContext() const { return helpContext_; }
    // The pop-up help number of a control, or 0.
    uint32_t HelpOf(const QWidget* control) const;
    virtual void Load() = 0;
    // False (after the message, with the focus on the field) when a value
    // is refused.
    virtual bool Validate() { return true; }
    virtual void Apply() {}
    bool loaded = false;

  protected:
    void AddHelp(QWidget* control, uint32_t id) { help_[control] = id; }

  private:
    QString title_;
    uint32_t helpContext_;
    std::map<const QWidget*, uint32_t> help_;
};

class PropertySheet : public QDialog {
  public:
    PropertySheet(const std::string& caption, QWidget* parent);
    void AddPage(SheetPage* page);
    SheetPage* Page(int index) const { return pages_.at(size_t(index)); }
    int PageCount() const { return int(pages_.size()); }
    QTabWidget* Tabs() const { return tabs_; }
    // Shows a page (as a click on its tab); false when the current page
    // refused to be left.
    bool ShowPage(int index);
    void accept() override;

  protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void showEvent(QShowEvent* e) override;

  private:
    void pageChanged(int index);
    bool popupHelpFor(QWidget* w);

    QTabWidget* tabs_;
    QDialogButtonBox* buttons_;
    std::vector<SheetPage*> pages_;
    int current_ = -1;
    bool switching_ = false;
};

// Tools > Options over the application's settings (written on OK).
class OptionsSheet : public PropertySheet {
  public:
    OptionsSheet(const std::string& caption, BrislexSettings& settings, QWidget* parent);
    OptionsSheetValues values;

    void accept() override;

  private:
    BrislexSettings& settings_;
};

// CD Layout Properties over the document; `cdText` (UTF-8) is edited by
// the CD Text page when the sheet has one.
class LayoutPropertiesSheet : public PropertySheet {
  public:
    LayoutPropertiesSheet(uint32_t captionId, CBrislexDoc& doc, DiscCdText* cdText,
                          const platform::ports::Clock& clock, QWidget* parent);
    bool changed = false;
};

// The CD Text page (edits, "Apply to All Tracks"): shows `text` (UTF-8)
// when loaded and writes the edits back into it on OK.
SheetPage* NewCdTextPage(CBrislexDoc& doc, DiscCdText* text);

// The General sheet of a file or folder of a data layout ("Properties",
// 170); OK writes the Hidden box into the node.
class ItemGeneralSheet : public PropertySheet {
  public:
    ItemGeneralSheet(CFileNode& node, QWidget* parent);
};

// The data panes' item sheets, run modally under `owner`.
class QtItemSheets : public ItemSheetPort {
  public:
    explicit QtItemSheets(QWidget* owner) : owner_(owner) {}
    bool Available() override { return true; }
    void ShowFolderSheet(CFileNode& node) override;
    void ShowFileSheet(CFileNode& node) override;

  private:
    QWidget* owner_;
};

}  // namespace brislex::ui
