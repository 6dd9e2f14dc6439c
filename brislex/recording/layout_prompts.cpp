/*
 * Supplies the prompts used while a layout is checked: a progress window that can be cancelled, a
 * question about a missing source file and a question about an invalid source. The progress object
 * opens, updates and closes one modeless dialog, and a confirmed Cancel comes back as the result
 * of a later update. The two questions end with a button code as their answer, the first also with
 * a replacement path when the user browses to one.
 */
#include "brislex/recording/layout_prompts.h"

#include <algorithm>
#include <filesystem>

#include "brislex/document/layout_document.h"
#include "brislex/document/log.h"
#include "brislex/document/string_table.h"
#include "brislex/recording/source_speed.h"

namespace brislex {

// --- Validating CD Layout ------------------------------------------------------------

void CDlgValidateLayout::onCancel() {
    if (ShowMessageId(IDS_CANCEL_OPERATION, platform::ports::MsgButtons::YesNo, platform::ports::MsgIcon::Question) ==
        platform::ports::MsgResult::Yes)
        m_cancel = true;
}

uint32_t CDlgValidateLayout::UpdateProgress(const std::string& current, uint64_t done, uint64_t total) {
    DialogView* v = view();
    if (v) v->setText(kCurrentItem, current);
    // The item's name is already shown by now, but without a total there is no percentage to work
    // out, and the call returns before running events or reading the cancel flag.
    if (total == 0) return 0;
    // Capping done at the total keeps the bar within its range. With m_range at 100, 350 of 700
    // gives 50.
    const int percent = int(std::min(done, total) * uint64_t(m_range) / total);
    if (v) {
        v->setText(kPercent, FormatPrintf("%d%%", percent));
        if (percent == 0)
            v->setProgressRange(kProgress, 0, m_range);
        else
            v->setProgressPos(kProgress, percent);
    }
    m_percentage = percent;
    // One pass over the events waiting now (the host handles them
    // together; a step never waits for more to come).
    if (UiHost* ui = CurrentPorts().ui) ui->runPendingEvents();
    // Comes after the events, so a Cancel confirmed during this very step already stops the check.
    return m_cancel ? kResultCancelled : 0;
}

void DialogValidateProgress::Open() {
    // A fresh dialog drops the cancel flag and percentage of an earlier check. This must precede
    // createModeless, which is given the dialog itself.
    dialog_ = CDlgValidateLayout();
    DialogHost* host = CurrentPorts().dialogs;
    shown_ = host && host->createModeless(dialog_);
    if (!shown_) LogLine("layout check: no window for the Validating CD Layout progress");
}

// Also works when no window could be made: the dialog object then has no view to draw on but still
// runs the events.
uint32_t DialogValidateProgress::UpdateProgress(const std::string& current, uint64_t done, uint64_t total) {
    return dialog_.UpdateProgress(current, done, total);
}

void DialogValidateProgress::Close() {
    // Only a dialog the host accepted is destroyed, and clearing shown_ makes a second Close do
    // nothing.
    if (shown_)
        if (DialogHost* host = CurrentPorts().dialogs) host->destroy(dialog_);
    shown_ = false;
}

// --- File Not Found --------------------------------------------------------------------

void CDlgFileNotFound::onInitDialog(DialogView& view) {
    view.setText(kText, FormatString(IDS_SOURCE_NOT_FOUND, {m_missing}));
}

void CDlgFileNotFound::onCommand(int control, int) {
    DialogView* v = view();
    if (!v) return;
    // Delete ends with IDYES and Browse with IDOK, which is how the caller tells the two answers
    // apart.
    if (control == kDelete) {
        v->endDialog(IDYES);
        return;
    }
    if (control != kBrowse) return;
    FileChooser* chooser = CurrentPorts().chooser;
    if (!chooser) return;
    FileChoice choice;
    choice.fileName = std::filesystem::path(m_missing).filename().string();
    choice.filterString = kAllFilesFilter;
    const std::optional<std::filesystem::path> chosen = chooser->chooseFile(choice);
    // A cancelled chooser leaves the question open, so the user can still choose Delete or browse
    // again.
    if (!chosen) return;
    m_replacement = chosen->string();
    v->endDialog(IDOK);
}

FileNotFoundPort::Answer DialogFileNotFound::AskFileNotFound(const std::string& missing) {
    CDlgFileNotFound dialog(missing);
    Answer answer;
    answer.result = RunModal(dialog);
    // The replacement is filled in only for IDOK; with other results it stays as Answer made it.
    if (answer.result == IDOK) answer.replacement = dialog.m_replacement;
    return answer;
}

// --- Invalid Source --------------------------------------------------------------------

void CDlgInvalidSource::onInitDialog(DialogView& view) {
    view.setText(kSourceText, m_source);
    view.setText(kRequiredText, m_required);
    view.setText(kPromptText, m_prompt);
    if (!m_file.empty()) view.setCaption(view.caption() + " - " + m_file);
}

void CDlgInvalidSource::onCommand(int control, int) {
    // The button's own id becomes the dialog's result, so only these two may pass.
    if (control != IDYES && control != IDNO) return;
    if (DialogView* v = view()) v->endDialog(control);
}

// Closing the dialog without a choice counts as No.
void CDlgInvalidSource::onCancel() {
    if (DialogView* v = view()) v->endDialog(IDNO);
}

}  // namespace brislex
