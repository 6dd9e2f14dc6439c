/*
 * Shows the shredding settings for editing and hands them back. OnInitDialog() copies the settings
 * into the members and from there into the controls. When a number field is left, onFieldLeft()
 * reads the controls, warns about numbers out of range and replaces them. To store the result,
 * CheckRanges() reads the controls once more and must succeed before Apply() copies the members
 * out.
 */
#include "velmorex/ui/wipe_options_page.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmorex::ui {

namespace {

// Both bounds are included.
struct Range {
    uint32_t low, high;
};
constexpr Range kPassesRange{1, 20}, kBufferRange{10, 200}, kZapRange{1, 200};

std::string RangeMessage(Range r) {
    return "Please enter an integer between " + std::to_string(r.low) + " and " + std::to_string(r.high) + ".";
}

// The number in an edit; text that is no number reads as 0.
uint32_t ReadNumber(const QLineEdit* edit) {
    bool ok = false;
    const qlonglong value = edit->text().trimmed().toLongLong(&ok);
    // Negative numbers read as 0 too. That lies below the low bound of all three ranges, so bad
    // input fails the range check without a separate error path.
    if (!ok || value < 0) return 0;
    // Capped rather than cut to 32 bits: 4294967297 would wrap to 1 and pass as a valid count.
    return value > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<uint32_t>(value);
}

bool Within(uint32_t value, Range r) { return value >= r.low && value <= r.high; }

}  // namespace

CWipeOptionsPage::CWipeOptionsPage(platform::ports::MessageBoxPort& boxes, QWidget* parent)
    : QWidget(parent), boxes_(boxes) {
    setObjectName("181");
    auto* grid = new QGridLayout(this);
    // The number edits share one handler. editingFinished comes when Enter is pressed or the focus
    // leaves, not on setText(), so refilling the fields does not start another check.
    auto edit = [this](int id) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::number(id));
        e->setMaximumWidth(60);
        connect(e, &QLineEdit::editingFinished, this, &CWipeOptionsPage::onFieldLeft);
        return e;
    };
    auto check = [this](int id, const char* text) {
        auto* c = new QCheckBox(text, this);
        c->setObjectName(QString::number(id));
        return c;
    };
    passesEdit_ = edit(kPasses);
    bufferEdit_ = edit(kBuffer);
    zapEdit_ = edit(kZapPasses);
    delete_ = check(kDelete, "Delete shredded file");
    flush_ = check(kFlush, "Force the system to flush disk buffers");
    resetDate_ = check(kResetDate, "Reset file date");
    zeroSize_ = check(kZeroSize, "Zero file size");
    zap_ = check(kZap, "Zap file name");
    // Only a user's click gets here; updateData() sets the edit's state itself when it fills the
    // page.
    connect(zap_, &QCheckBox::clicked, this, [this](bool on) { zapEdit_->setEnabled(on); });
    auto* restore = new QPushButton("Restore default settings", this);
    restore->setObjectName(QString::number(kRestore));
    connect(restore, &QPushButton::clicked, this, &CWipeOptionsPage::onRestore);

    // `row` advances with the last widget of a line, so a label and its field share a row.
    int row = 0;
    grid->addWidget(new QLabel("Num of passes:", this), row, 0);
    grid->addWidget(passesEdit_, row++, 1);
    grid->addWidget(new QLabel("Buffer size:", this), row, 0);
    grid->addWidget(bufferEdit_, row, 1);
    grid->addWidget(new QLabel("KB", this), row++, 2);
    for (QCheckBox* c : {delete_, flush_, resetDate_, zeroSize_, zap_}) grid->addWidget(c, row++, 0, 1, 3);
    grid->addWidget(new QLabel("Num of passes:", this), row, 0);
    grid->addWidget(zapEdit_, row++, 1);
    grid->addWidget(restore, row++, 0, 1, 3, Qt::AlignLeft);
    // The empty column and the empty row after the last widget take the spare space and keep the
    // controls at the top left.
    grid->setColumnStretch(3, 1);
    grid->setRowStretch(row, 1);
}

// A nonzero flag counts as on. The numbers are not checked here, so one out of range is shown as
// it is until a number field is left.
void CWipeOptionsPage::OnInitDialog(const ManagerSettings& s) {
    passes = s.bShredPasses;
    bufferKB = s.dwShredBufferSize;
    deleteFile = s.bShredDelete != 0;
    flush = s.bShredFlush != 0;
    resetDate = s.bShredResetDate != 0;
    zeroSize = s.bShredZeroSize != 0;
    zapName = s.bShredZap != 0;
    zapPasses = s.bShredZapPasses;
    updateData(false);
}

// With `save` the controls go into the members unchecked; without it the members go into the
// controls.
void CWipeOptionsPage::updateData(bool save) {
    if (save) {
        passes = ReadNumber(passesEdit_);
        bufferKB = ReadNumber(bufferEdit_);
        zapPasses = ReadNumber(zapEdit_);
        deleteFile = delete_->isChecked();
        flush = flush_->isChecked();
        resetDate = resetDate_->isChecked();
        zeroSize = zeroSize_->isChecked();
        zapName = zap_->isChecked();
        return;
    }
    passesEdit_->setText(QString::number(passes));
    bufferEdit_->setText(QString::number(bufferKB));
    zapEdit_->setText(QString::number(zapPasses));
    delete_->setChecked(deleteFile);
    flush_->setChecked(flush);
    resetDate_->setChecked(resetDate);
    zeroSize_->setChecked(zeroSize);
    zap_->setChecked(zapName);
    // setChecked() does not emit clicked, so the edit has to follow the box here.
    zapEdit_->setEnabled(zapName);
}

// All three numbers are checked whichever field was left, so several wrong ones bring up one
// warning each.
void CWipeOptionsPage::onFieldLeft() {
    updateData(true);
    // The fallback is a fixed value per field, not the nearest bound: 25 passes become 1, and a
    // buffer of 5 becomes 50.
    auto correct = [this](uint32_t& value, Range range, uint32_t fallback) {
        if (Within(value, range)) return;
        platform::ports::MessageBoxRequest box;
        box.text = RangeMessage(range);
        box.caption = "Velmora";
        box.icon = platform::ports::MsgIcon::Warning;
        boxes_.show(box);
        value = fallback;
    };
    correct(passes, kPassesRange, 1);
    correct(bufferKB, kBufferRange, 50);
    correct(zapPasses, kZapRange, 100);
    // Also tidies accepted input, as the text is rebuilt from the number: " 07 " comes back as
    // "7".
    updateData(false);
}

// These values lie inside the ranges above, so no check follows. The settings themselves change
// only through Apply().
void CWipeOptionsPage::onRestore() {
    passes = 3;
    bufferKB = 50;
    zapPasses = 100;
    deleteFile = flush = resetDate = zeroSize = zapName = true;
    updateData(false);
}

// Returns the message for the first bad number, or nothing when all are in range. It shows no box
// and leaves the controls alone. With 3 passes and a buffer of 500, passes is stored, bufferKB
// keeps its old value and the buffer message is returned.
std::optional<std::string> CWipeOptionsPage::CheckRanges() {
    // The controls in exchange order; reading stops at the first value out
    // of its range, which keeps its member as it was, as do those after it.
    auto read = [](const QLineEdit* edit, uint32_t& member, Range range) {
        const uint32_t value = ReadNumber(edit);
        if (!Within(value, range)) return false;
        member = value;
        return true;
    };
    if (!read(passesEdit_, passes, kPassesRange)) return RangeMessage(kPassesRange);
    if (!read(bufferEdit_, bufferKB, kBufferRange)) return RangeMessage(kBufferRange);
    deleteFile = delete_->isChecked();
    flush = flush_->isChecked();
    resetDate = resetDate_->isChecked();
    zeroSize = zeroSize_->isChecked();
    zapName = zap_->isChecked();
    // Checked even when zapping is off and its edit disabled. The check boxes have already been
    // stored by then, so a failure here leaves the members partly updated.
    if (!read(zapEdit_, zapPasses, kZapRange)) return RangeMessage(kZapRange);
    return std::nullopt;
}

// Copies the members as they stand and does not look at the controls, so edits not yet read by
// CheckRanges() or onFieldLeft() would be missed. Flags are written as 0 or 1, whatever nonzero
// value they were loaded from.
void CWipeOptionsPage::Apply(ManagerSettings& s) const {
    s.bShredPasses = passes;
    s.dwShredBufferSize = bufferKB;
    s.bShredDelete = deleteFile;
    s.bShredFlush = flush;
    s.bShredResetDate = resetDate;
    s.bShredZeroSize = zeroSize;
    s.bShredZap = zapName;
    s.bShredZapPasses = zapPasses;
}

}  // namespace velmorex::ui
