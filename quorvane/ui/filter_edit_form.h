#pragma once
// "Edit Filter": one user filter's name, status text and colour, its
// actions and up to ten rule rows (field, operator, value). The checks and
// the save are the controller's list_dialogs.h.
#include <QDialog>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "quorvane/core/filters.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace quorvane {

// One rule row: the field list, the operator list and the value edit.
class TRuleLine : public QWidget {
  public:
    static constexpr int kWidth = 430;
    static constexpr int kGap = 8;
    static constexpr int kMinValueWidth = 140;

    explicit TRuleLine(QWidget* parent = nullptr);

    // Selects the items of the rule's codes and shows its value.
    void LoadRule(const TFilterRule& rule);
    // The row's rule with the selected codes and the value as typed.
    const TFilterRule& ReadRule();
    // 430 pixels, or wider where the font's items would not fit the lists.
    int PreferredWidth() const;

    QComboBox* FieldComboBox = nullptr;
    QComboBox* OperatorComboBox = nullptr;
    QLineEdit* ValueEdit = nullptr;

  protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void FillLists();
    void PlaceChildren();
    TFilterRule rule_{ffSubject, foContains, ""};
    bool filled_ = false;
};

class TFilterEditForm : public QDialog {
  public:
    explicit TFilterEditForm(QWidget* parent = nullptr);

    // Keeps the filter (not owned; written on OK, its colour while
    // editing), the taken names in lower case, and loads the controls.
    void Setup(TMessageFilter* filter, const std::vector<std::string>& takenNames);

    int RowCount() const { return static_cast<int>(rows_.size()); }
    TRuleLine* Row(int index) const { return rows_.at(static_cast<size_t>(index)); }
    int32_t StatusColour() const { return colour_; }

    QLineEdit* NameEdit = nullptr;
    QLineEdit* StatusDescEdit = nullptr;
    QPushButton* ColourButton = nullptr;
    QCheckBox* HiddenCheckBox = nullptr;
    QCheckBox* LegitimateCheckBox = nullptr;
    QCheckBox* PrecedenceCheckBox = nullptr;
    QCheckBox* BlacklistCheckBox = nullptr;
    QCheckBox* BounceCheckBox = nullptr;
    QCheckBox* DeleteCheckBox = nullptr;
    QRadioButton* MatchAllRadioButton = nullptr;
    QRadioButton* MatchAnyRadioButton = nullptr;
    QLabel* RulesLabel = nullptr;
    QWidget* RulesPanel = nullptr;
    QPushButton* MoreButton = nullptr;
    QPushButton* FewerButton = nullptr;
    QPushButton* OKButton = nullptr;
    QPushButton* CancelButton = nullptr;
    QPushButton* HelpButton = nullptr;

    // The colour chooser: true with the chosen colour ($00BBGGRR). By
    // default the colour dialog starting at `colour`.
    std::function<bool(QWidget* parent, int32_t& colour)> ChooseColour;

    void AddRow();
    void RemoveRow();
    void LegitimateClick();
    void HiddenClick();
    void ColourButtonClick();
    void OKButtonClick();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void SetColour(int32_t colour);
    void PaintStatus();
    void PlaceRows();
    TMessageFilter* filter_ = nullptr;
    std::vector<TRuleLine*> rows_;
    std::vector<std::string> taken_;
    int32_t colour_ = 0;
    int32_t savedColour_ = 0;
};

// What the options dialog calls: edits `filter` (a copy or a new one); true
// on OK.
bool EditFilter(QWidget* parent, TMessageFilter& filter, const std::vector<std::string>& takenNames);

}  // namespace quorvane
