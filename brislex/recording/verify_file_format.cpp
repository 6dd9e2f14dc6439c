/*
 * Shows how far the reading of a file has come in a modeless window and hands a confirmed Cancel
 * back to the code doing the work. The port class owns the dialog controller and forwards to it
 * only while a window exists, so its callers need no check of their own. A total has to be set
 * before progress counts. Cancel just raises a flag, which the caller learns from the pump call.
 * The current window and the last percentage drawn are shared by the whole process.
 */
#include "brislex/recording/verify_file_format.h"

#include "brislex/document/log.h"
#include "brislex/document/name_utils.h"
#include "brislex/document/string_table.h"

namespace brislex {

namespace {

constexpr uint32_t kVerifyByteFormat = 255;

CDlgVerifyFileFormat* gCurrentVerifyWindow = nullptr;
// The percentage the window shows now (process-wide, as the window is).
int gVerifyLastShown = 0;

}  // namespace

CDlgVerifyFileFormat* CurrentVerifyFileFormat() {
    return gCurrentVerifyWindow;
}

void CDlgVerifyFileFormat::onInitDialog(DialogView& view) {
    gCurrentVerifyWindow = this;
    gVerifyLastShown = 0;
    format_ = LoadString(kVerifyByteFormat);
    view.setText(kPercentText, "0%");
    view.setProgressRange(kProgressBar, 0, 100);
}

void CDlgVerifyFileFormat::onCancel() {
    if (ShowMessageId(IDS_CANCEL_OPERATION, platform::ports::MsgButtons::YesNo, platform::ports::MsgIcon::Question) ==
        platform::ports::MsgResult::Yes)
        cancelled_ = true;
}

std::string CDlgVerifyFileFormat::bytes(uint32_t count) const {
    return FormatPrintf(format_.empty() ? LoadString(kVerifyByteFormat) : format_,
                        InsertThousandsSeparators(std::to_string(count)));
}

void CDlgVerifyFileFormat::SetFileText(const std::string& text) {
    if (DialogView* v = view()) v->setText(kFileText, text);
}

void CDlgVerifyFileFormat::SetProgressRange(uint32_t done, uint32_t total) {
    if (total == 0) return;
    total_ = total;
    // Widened first: in 32 bits, done * 100 would wrap once done passes 42,949,672.
    percentage_ = int(uint64_t(done) * 100 / total);
    if (DialogView* v = view()) {
        v->setText(kTotalText, bytes(total));
        v->setText(kCountText, bytes(done));
        v->setProgressRange(kProgressBar, 0, 100);
    }
}

void CDlgVerifyFileFormat::SetProgress(uint32_t done) {
    if (total_ == 0) return;
    uint64_t d = done, t = total_;
    if (t > kScaleAbove) {
        // Both counts shrink alike: 1,250,000 of 2,500,000 becomes 1250 of 2500, which gives 50.
        d /= 1000;
        t /= 1000;
    }
    percentage_ = int(d * 100 / t);
    DialogView* v = view();
    if (!v) return;
    // The texts are rewritten only when the whole percentage changes; the bar position is set on
    // every report.
    if (percentage_ != gVerifyLastShown) {
        gVerifyLastShown = percentage_;
        v->setText(kCountText, bytes(done));
        v->setText(kPercentText, FormatPrintf("%d%%", percentage_));
    }
    v->setProgressPos(kProgressBar, percentage_);
}

bool CDlgVerifyFileFormat::PumpMessages() {
    if (UiHost* ui = CurrentPorts().ui) ui->runPendingEvents();
    return cancelled_;
}

// --- The parse callbacks' port ------------------------------------------------------------------

VerifyFileFormatWindow::~VerifyFileFormatWindow() {
    Destroy();
}

bool VerifyFileFormatWindow::Create() {
    Destroy();
    DialogHost* host = CurrentPorts().dialogs;
    if (!host) return false;
    auto dialog = std::make_unique<CDlgVerifyFileFormat>();
    if (!host->createModeless(*dialog)) return false;
    // Kept only once the host has accepted it; after a failure dialog_ stays null and the
    // forwarding calls do nothing.
    dialog_ = std::move(dialog);
    host_ = host;
    ++created_;
    return true;
}

void VerifyFileFormatWindow::Destroy() {
    if (!dialog_) return;
    // The host gives up the window while the controller still exists, and the global pointer is
    // cleared before reset() frees its target.
    if (host_) host_->destroy(*dialog_);
    host_ = nullptr;
    if (gCurrentVerifyWindow == dialog_.get()) gCurrentVerifyWindow = nullptr;
    dialog_.reset();
}

void VerifyFileFormatWindow::SetFileText(const std::string& text) {
    if (dialog_) dialog_->SetFileText(text);
}

void VerifyFileFormatWindow::SetProgressRange(uint32_t done, uint32_t total) {
    if (dialog_) dialog_->SetProgressRange(done, total);
}

void VerifyFileFormatWindow::SetProgress(uint32_t done) {
    if (dialog_) dialog_->SetProgress(done);
}

bool VerifyFileFormatWindow::PumpMessages() {
    return dialog_ && dialog_->PumpMessages();
}

}  // namespace brislex
