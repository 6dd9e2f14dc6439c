/*
 * Edits one mail filter in a modal dialog. Setup copies the filter into the controls and builds
 * one row widget per rule; the click handlers then keep colours, captions and enable states in
 * step. OKButtonClick gathers the controls into a plain value set, has it checked and, if it
 * passes, saves it to the filter and accepts. The status colour is the exception: SetColour writes
 * it to the filter at once. Whatever changes the set of rows must call PlaceRows afterwards, which
 * sets positions, tab order, panel size and the row buttons.
 */
#include "quorvane/ui/filter_edit_form.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/text/ascii.h"
#include "quorvane/core/log.h"
#include "quorvane/ui/controller/help_links.h"
#include "quorvane/ui/controller/list_dialogs.h"
#include "quorvane/ui/f1_help.h"

namespace quorvane {

namespace {

constexpr int kRowPitchGap = 4;
constexpr const char* kOverFriends = "This filter takes precedence over the friends list";
constexpr const char* kOverBlacklist = "This filter takes precedence over the blacklist";

// Filter colours are $00BBGGRR.
QColor ToQColor(int32_t colour) {
    // Red is the lowest byte: 0x00FF8000 gives red 0, green 128 and blue 255.
    return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}
// The reverse of ToQColor: red 0, green 128, blue 255 gives 0x00FF8000 again. Alpha is dropped.
int32_t FromQColor(const QColor& c) { return c.red() | (c.green() << 8) | (c.blue() << 16); }

bool ChooseWithColourDialog(QWidget* parent, int32_t& colour) {
    const QColor chosen = QColorDialog::getColor(ToQColor(colour), parent);
    // The dialog returns an invalid colour when cancelled; the caller's colour then stays as it
    // was.
    if (!chosen.isValid()) return false;
    colour = FromQColor(chosen);
    return true;
}

// Items go in table order, so on an empty box a list index is also the index into the table.
// ReadRule relies on this to get from the selection back to a code.
void FillList(QComboBox* box, const std::vector<TRuleListItem>& items) {
    for (const auto& item : items) box->addItem(item.Text);
}

}  // namespace

// --- TRuleLine ---

TRuleLine::TRuleLine(QWidget* parent) : QWidget(parent) {
    FieldComboBox = new QComboBox(this);
    FieldComboBox->setObjectName("FieldComboBox");
    OperatorComboBox = new QComboBox(this);
    OperatorComboBox->setObjectName("OperatorComboBox");
    ValueEdit = new QLineEdit(this);
    ValueEdit->setObjectName("ValueEdit");
    resize(kWidth, ValueEdit->sizeHint().height());
    setFixedHeight(ValueEdit->sizeHint().height());
    // A row made without a parent gets its items later, from the ParentChange event or from
    // LoadRule.
    if (parent) FillLists();
    PlaceChildren();
}

bool TRuleLine::event(QEvent* event) {
    if (event->type() == QEvent::ParentChange && parentWidget()) FillLists();
    return QWidget::event(event);
}

void TRuleLine::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    PlaceChildren();
}

// Runs its body once; without the flag a later parent change or LoadRule would add every item a
// second time. The selection comes from rule_, and a negative index is raised to 0 so that a fresh
// row shows the first item rather than none.
void TRuleLine::FillLists() {
    if (filled_) return;
    filled_ = true;
    FillList(FieldComboBox, kRuleFieldItems);
    FillList(OperatorComboBox, kRuleOperatorItems);
    FieldComboBox->setCurrentIndex(std::max(RuleItemIndex(kRuleFieldItems, rule_.Field), 0));
    OperatorComboBox->setCurrentIndex(
        std::max(RuleItemIndex(kRuleOperatorItems, rule_.Operator), 0));
}

namespace {

// The lists are 14 and 17 times the font's point size wide, or as wide as
// their longest item needs.
int FieldListWidth(const QComboBox* box) {
    // A 10 point font gives 140 pixels, unless the size hint is wider. Qt reports a point size of
    // -1 for a font set in pixels, hence the lower limit of 1.
    return std::max(14 * std::max(1, box->font().pointSize()), box->sizeHint().width());
}
int OperatorListWidth(const QComboBox* box) {
    return std::max(17 * std::max(1, box->font().pointSize()), box->sizeHint().width());
}

}  // namespace

// Where the lists take 14 and 17 times the point size, 10 points need 140 + 8 + 170 + 8 = 326, and
// 326 + 140 for the value makes 466. At 8 points the sum is 404, so kWidth, 430, is used.
int TRuleLine::PreferredWidth() const {
    const int lists = FieldListWidth(FieldComboBox) + kGap + OperatorListWidth(OperatorComboBox) + kGap;
    return std::max(kWidth, lists + kMinValueWidth);
}

void TRuleLine::PlaceChildren() {
    const int h = height() - 1;
    const int fieldWidth = FieldListWidth(FieldComboBox);
    const int operatorWidth = OperatorListWidth(OperatorComboBox);
    FieldComboBox->setGeometry(0, 0, fieldWidth, h);
    OperatorComboBox->setGeometry(fieldWidth + kGap, 0, operatorWidth, h);
    const int valueLeft = fieldWidth + kGap + operatorWidth + kGap;
    // The value edit takes what the lists leave over. In a 430 pixel row with lists of 112 and 136
    // pixels it starts at 264 and is 166 wide; in a row too narrow it gets width 0, not a negative
    // one.
    ValueEdit->setGeometry(valueLeft, 0, std::max(0, width() - valueLeft), h);
}

// The lists must be filled before an index is set, as an empty combo box has nothing to select.
// Unlike in FillLists, a negative index is passed on and shows no selection; ReadRule then keeps
// the code that was assigned to rule_ here.
void TRuleLine::LoadRule(const TFilterRule& rule) {
    rule_.Assign(rule);
    FillLists();
    FieldComboBox->setCurrentIndex(RuleItemIndex(kRuleFieldItems, rule.Field));
    OperatorComboBox->setCurrentIndex(RuleItemIndex(kRuleOperatorItems, rule.Operator));
    ValueEdit->setText(QString::fromStdString(rule.Value));
}

// Brings rule_ up to date and returns a reference to it, so the result lives no longer than the
// row and changes with the next read or load.
const TFilterRule& TRuleLine::ReadRule() {
    const int field = FieldComboBox->currentIndex();
    const int op = OperatorComboBox->currentIndex();
    if (field >= 0) rule_.Field = kRuleFieldItems[static_cast<size_t>(field)].Code;
    if (op >= 0) rule_.Operator = kRuleOperatorItems[static_cast<size_t>(op)].Code;
    rule_.Value = ValueEdit->text().toStdString();
    return rule_;
}

// --- TFilterEditForm ---

TFilterEditForm::TFilterEditForm(QWidget* parent)
    : QDialog(parent), ChooseColour(ChooseWithColourDialog) {
    setWindowTitle("Edit Filter");
    auto* nameLabel = new QLabel("Filter name", this);
    NameEdit = new QLineEdit(this);
    NameEdit->setObjectName("NameEdit");
    auto* statusLabel = new QLabel("Status description", this);
    StatusDescEdit = new QLineEdit(this);
    StatusDescEdit->setObjectName("StatusDescEdit");
    StatusDescEdit->setAutoFillBackground(true);
    ColourButton = new QPushButton("Colour...", this);
    ColourButton->setAutoFillBackground(true);

    HiddenCheckBox = new QCheckBox("Do not display this email in the list", this);
    LegitimateCheckBox = new QCheckBox("Mail is legitimate", this);
    PrecedenceCheckBox = new QCheckBox(kOverFriends, this);
    BlacklistCheckBox = new QCheckBox("Add to blacklist", this);
    BounceCheckBox = new QCheckBox("Mark for bounce", this);
    DeleteCheckBox = new QCheckBox("Mark for deletion", this);
    // The two radio buttons share a parent, so Qt keeps them exclusive.
    MatchAllRadioButton = new QRadioButton("all of the rules below are satisfied", this);
    MatchAnyRadioButton = new QRadioButton("any rule below is satisfied", this);
    RulesLabel = new QLabel("Rules", this);
    RulesPanel = new QWidget(this);
    RulesPanel->setFixedWidth(TRuleLine::kWidth);
    MoreButton = new QPushButton("&More Rules", this);
    FewerButton = new QPushButton("&Fewer Rules", this);
    OKButton = new QPushButton("OK", this);
    OKButton->setDefault(true);
    CancelButton = new QPushButton("Cancel", this);
    HelpButton = new QPushButton("Help", this);

    auto* top = new QGridLayout;
    top->addWidget(nameLabel, 0, 0);
    top->addWidget(NameEdit, 0, 1, 1, 2);
    top->addWidget(statusLabel, 1, 0);
    top->addWidget(StatusDescEdit, 1, 1);
    top->addWidget(ColourButton, 1, 2);
    top->setColumnStretch(1, 1);
    auto* actions = new QGridLayout;
    actions->addWidget(new QLabel("When a message matches this filter:", this), 0, 0, 1, 2);
    actions->addWidget(HiddenCheckBox, 1, 0);
    actions->addWidget(LegitimateCheckBox, 2, 0);
    actions->addWidget(PrecedenceCheckBox, 3, 0, 1, 2);
    actions->addWidget(BlacklistCheckBox, 1, 1);
    actions->addWidget(BounceCheckBox, 2, 1);
    actions->addWidget(DeleteCheckBox, 4, 0);
    auto* match = new QVBoxLayout;
    match->addWidget(new QLabel("Apply this filter when", this));
    match->addWidget(MatchAllRadioButton);
    match->addWidget(MatchAnyRadioButton);
    auto* rowButtons = new QHBoxLayout;
    rowButtons->addWidget(MoreButton);
    rowButtons->addWidget(FewerButton);
    rowButtons->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OKButton);
    buttons->addWidget(CancelButton);
    buttons->addWidget(HelpButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(actions);
    layout->addLayout(match);
    layout->addWidget(RulesLabel);
    layout->addWidget(RulesPanel);
    layout->addSpacing(8 - layout->spacing());
    layout->addLayout(rowButtons);
    layout->addLayout(buttons);
    // The dialog keeps to its size hint, so it grows and shrinks as PlaceRows changes the fixed
    // size of RulesPanel.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(MoreButton, &QPushButton::clicked, this, [this] { AddRow(); });
    connect(FewerButton, &QPushButton::clicked, this, [this] { RemoveRow(); });
    // clicked is sent for the user's clicks but not for setChecked(), which is why Setup calls
    // LegitimateClick and HiddenClick itself.
    connect(LegitimateCheckBox, &QCheckBox::clicked, this, [this] { LegitimateClick(); });
    connect(HiddenCheckBox, &QCheckBox::clicked, this, [this] { HiddenClick(); });
    connect(ColourButton, &QPushButton::clicked, this, [this] { ColourButtonClick(); });
    connect(OKButton, &QPushButton::clicked, this, [this] { OKButtonClick(); });
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(HelpButton, &QPushButton::clicked, this, [] { ShowHelpSection(kFilterHelpSection); });
    // Called last because it watches only the children that exist at the time.
    ClickHelpOnF1(this, HelpButton);
}

// Can be called again: the old rows are deleted first. With a null filter the form is left without
// rows and the other controls keep their contents.
void TFilterEditForm::Setup(TMessageFilter* filter, const std::vector<std::string>& takenNames) {
    filter_ = filter;
    taken_.clear();
    for (const auto& name : takenNames) taken_.push_back(platform::text::LowerAscii(name));
    for (TRuleLine* row : rows_) delete row;
    rows_.clear();
    if (!filter) return;
    // A copy is needed because LegitimateClick may overwrite filter->Colour through SetColour. A
    // legitimate filter with colour 0x0000FF has that saved in savedColour_ and is switched to
    // kLegitimateColour; the second SetColour below puts 0x0000FF back in both form and filter.
    const int32_t ownColour = filter->Colour;
    SetColour(ownColour);
    NameEdit->setText(QString::fromStdString(filter->Name));
    StatusDescEdit->setText(QString::fromStdString(filter->StatusText));
    MatchAllRadioButton->setChecked(filter->MatchAll);
    MatchAnyRadioButton->setChecked(!filter->MatchAll);
    LegitimateCheckBox->setChecked(filter->HasAction(faLegitimate));
    LegitimateClick();
    SetColour(ownColour);  // the filter's own colour is shown again
    HiddenCheckBox->setChecked(filter->HasAction(faHidden));
    HiddenClick();
    PrecedenceCheckBox->setChecked(filter->HasAction(faTakesPrecedence));
    BlacklistCheckBox->setChecked(filter->HasAction(faBlacklist));
    BounceCheckBox->setChecked(filter->HasAction(faBounce));
    DeleteCheckBox->setChecked(filter->HasAction(faDelete));
    for (const auto& rule : filter->Rules) {
        if (!rule) continue;
        auto* row = new TRuleLine(RulesPanel);
        row->LoadRule(*rule);
        rows_.push_back(row);
    }
    // A filter without rules starts with two default rows, each holding the subject and contains
    // codes and an empty value.
    if (rows_.empty()) {
        rows_.push_back(new TRuleLine(RulesPanel));
        rows_.push_back(new TRuleLine(RulesPanel));
    }
    PlaceRows();
}

void TFilterEditForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    NameEdit->setFocus();
    NameEdit->selectAll();
}

// Lays out all rows from the first one's height and preferred width. With rows 24 pixels high the
// pitch is 28: three rows sit at 4, 32 and 60, and the panel is 3 * 28 + 4 = 88 high.
void TFilterEditForm::PlaceRows() {
    const int rowHeight = rows_.empty() ? NameEdit->sizeHint().height() : rows_.front()->height();
    const int pitch = rowHeight + kRowPitchGap;
    const int rowWidth = rows_.empty() ? TRuleLine::kWidth : rows_.front()->PreferredWidth();
    RulesPanel->setFixedWidth(rowWidth);
    QWidget* previous = MatchAnyRadioButton;
    for (size_t i = 0; i < rows_.size(); ++i) {
        TRuleLine* row = rows_[i];
        row->setGeometry(0, static_cast<int>(i) * pitch + kRowPitchGap, rowWidth, rowHeight);
        // A child added to a parent that is already visible stays hidden until it is shown.
        row->show();
        for (QWidget* w : {static_cast<QWidget*>(row->FieldComboBox),
                           static_cast<QWidget*>(row->OperatorComboBox),
                           static_cast<QWidget*>(row->ValueEdit)}) {
            // Chains the tab order from the match buttons through field, operator and value of
            // each row; otherwise rows added later would come after the dialog's buttons.
            setTabOrder(previous, w);
            previous = w;
        }
    }
    RulesPanel->setFixedHeight(static_cast<int>(rows_.size()) * pitch + kRowPitchGap);
    MoreButton->setEnabled(RowCount() < kMaxFilterRows);
    FewerButton->setEnabled(RowCount() > 1);
}

void TFilterEditForm::AddRow() {
    // The limit is tested here as well as in the button's enable state, since the method can be
    // called directly.
    if (RowCount() >= kMaxFilterRows) return;
    rows_.push_back(new TRuleLine(RulesPanel));
    PlaceRows();
}

// Takes away the last row together with what was typed in it; at least one row remains.
void TFilterEditForm::RemoveRow() {
    if (RowCount() <= 1) return;
    delete rows_.back();
    rows_.pop_back();
    PlaceRows();
}

// The filter gets the colour straight away, not on OK, and Cancel does not put the old one back.
void TFilterEditForm::SetColour(int32_t colour) {
    colour_ = colour;
    if (filter_) filter_->Colour = colour;
    PaintStatus();
}

// While hidden, the edit's background and the button take the window colour. Both colours are
// fetched afresh from the form's own palette, so clearing the tick brings the normal look back.
void TFilterEditForm::PaintStatus() {
    const bool hidden = HiddenCheckBox->isChecked();
    QPalette edit = StatusDescEdit->palette();
    edit.setColor(QPalette::Text, ToQColor(colour_));
    edit.setColor(QPalette::Base, hidden ? palette().color(QPalette::Window)
                                         : palette().color(QPalette::Base));
    StatusDescEdit->setPalette(edit);
    QPalette button = ColourButton->palette();
    button.setColor(QPalette::Button, hidden ? palette().color(QPalette::Window) : ToQColor(colour_));
    ColourButton->setPalette(button);
}

// Disabling the three boxes does not clear their ticks, so OKButtonClick still passes them on as
// they stand.
void TFilterEditForm::LegitimateClick() {
    const bool legitimate = LegitimateCheckBox->isChecked();
    for (QCheckBox* box : {BlacklistCheckBox, BounceCheckBox, DeleteCheckBox})
        box->setEnabled(!legitimate);
    if (legitimate) {
        // Meant to run once per change of the tick: a second run while ticked would save
        // kLegitimateColour itself as the colour to return to.
        savedColour_ = colour_;
        SetColour(kLegitimateColour);
        PrecedenceCheckBox->setText(kOverBlacklist);
    } else {
        // The earlier colour returns only if kLegitimateColour is still in use; another colour
        // picked in the meantime is kept.
        if (colour_ == kLegitimateColour) SetColour(savedColour_);
        PrecedenceCheckBox->setText(kOverFriends);
    }
}

void TFilterEditForm::HiddenClick() {
    const bool hidden = HiddenCheckBox->isChecked();
    StatusDescEdit->setEnabled(!hidden);
    ColourButton->setEnabled(!hidden);
    PaintStatus();
}

void TFilterEditForm::ColourButtonClick() {
    // The chooser works on a copy, so a false result leaves the colour alone.
    int32_t colour = colour_;
    if (ChooseColour && ChooseColour(this, colour)) SetColour(colour);
}

// Everything is read into values first and checked there, so a refusal leaves the filter's name,
// rules and actions as they were. An empty check.Text means the form passed; otherwise the message
// is shown, the focus goes to the control it concerns and the dialog stays open.
void TFilterEditForm::OKButtonClick() {
    TFilterFormValues values;
    values.Name = NameEdit->text().toStdString();
    values.StatusText = StatusDescEdit->text().toStdString();
    values.MatchAll = MatchAllRadioButton->isChecked();
    values.Hidden = HiddenCheckBox->isChecked();
    values.Legitimate = LegitimateCheckBox->isChecked();
    values.Blacklist = BlacklistCheckBox->isChecked();
    values.Delete = DeleteCheckBox->isChecked();
    values.Bounce = BounceCheckBox->isChecked();
    values.TakesPrecedence = PrecedenceCheckBox->isChecked();
    for (TRuleLine* row : rows_) {
        TFilterRule rule;
        // ReadRule's reference points into the row, so the rule is copied before it goes into
        // values.
        rule.Assign(row->ReadRule());
        values.Rows.push_back(std::move(rule));
    }
    const TFilterCheck check = CheckFilterForm(values, taken_);
    if (!check.Text.empty()) {
        ShowInfoMessage(check.Text);
        switch (check.Focus) {
            case TFilterFocus::Name:
                NameEdit->setFocus();
                if (check.SelectText) NameEdit->selectAll();
                break;
            case TFilterFocus::StatusText:
                StatusDescEdit->setFocus();
                break;
            case TFilterFocus::Blacklist:
                BlacklistCheckBox->setFocus();
                break;
            case TFilterFocus::RowValue:
                // Row() throws for an index out of range, so the reported row is tested first.
                if (check.Row >= 0 && check.Row < RowCount()) {
                    QLineEdit* edit = Row(check.Row)->ValueEdit;
                    edit->setFocus();
                    if (check.SelectText) edit->selectAll();
                }
                break;
            case TFilterFocus::None:
                break;
        }
        return;
    }
    if (filter_) SaveFilterForm(values, *filter_);
    accept();
}

// The form keeps a pointer to the filter only for the length of this call. True means the checks
// passed and the values were saved.
bool EditFilter(QWidget* parent, TMessageFilter& filter, const std::vector<std::string>& takenNames) {
    TFilterEditForm form(parent);
    form.Setup(&filter, takenNames);
    return form.exec() == QDialog::Accepted;
}

}  // namespace quorvane
