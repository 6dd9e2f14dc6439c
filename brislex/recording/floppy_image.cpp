/*
 * Lists the floppy drives for a boot diskette, copies a diskette into an image file and writes the
 * data layout into an ISO file, each behind a dialog. The two long operations report through plain
 * callbacks that carry no window argument, so file-level pointers name the window that is current.
 * Each progress step redraws that window and runs the waiting events; a confirmed Cancel only sets
 * a flag, which the callback turns into status 201 for the library. BootFloppyRunner joins the
 * drive choice and the copy for the layout checks.
 */
#include "brislex/recording/floppy_image.h"

#include <algorithm>

#include "brislex/document/app.h"
#include "brislex/document/layout_document.h"
#include "brislex/document/log.h"
#include "brislex/document/status_texts.h"
#include "brislex/document/string_table.h"
#include "disclibs/ferrow/drive_list.h"
#include "disclibs/quillan/floppy.h"
#include "disclibs/quillanex/data_writer.h"

namespace brislex {

namespace {

using platform::ports::MsgButtons;
using platform::ports::MsgIcon;
using platform::ports::MsgResult;

constexpr uint32_t kNoWindow = 51;
constexpr uint32_t kCancelled = 201;
constexpr int kFloppyBootKind = 2;
// Serves both as the multiplier for percentages and as the top of the progress bars, so the two
// must stay equal.
constexpr int kFullRange = 100;

// The windows the two callbacks report to. Each is cleared in DestroyWindow, which the destructors
// also run, so a callback cannot reach a window that is gone.
CDlgCopyFloppy* gCopyWindow = nullptr;
CDlgCreateImage* gImageWindow = nullptr;

const char* letterOf(int drive) {
    return drive == 2 ? "B:" : "A:";
}

// Needs a total above 0, which both callers check first. A done count past the total is held at
// 100, and the 64-bit product keeps 32-bit counts from overflowing: 720 of 1440 gives 72000 / 1440
// = 50.
int percentOf(uint64_t done, uint64_t total) {
    return int(std::min(done, total) * kFullRange / total);
}

// Lets a click on Cancel and the repaints through while the copy or image call has not yet
// returned.
void pumpEvents() {
    if (UiHost* ui = CurrentPorts().ui) ui->runPendingEvents();
}

bool askCancel() {
    return ShowMessageId(IDS_CANCEL_OPERATION, MsgButtons::YesNo, MsgIcon::Question) == MsgResult::Yes;
}

bool createModeless(DialogController& dialog) {
    DialogHost* host = CurrentPorts().dialogs;
    return host && host->createModeless(dialog);
}

void destroyModeless(DialogController& dialog) {
    if (DialogHost* host = CurrentPorts().dialogs) host->destroy(dialog);
}

}  // namespace

// --- Bootable Floppy ---------------------------------------------------------------

void CDlgBootFloppy::onInitDialog(DialogView& /*view*/) {
    m_items.clear();
    const ferrow::DriveList& drives = ferrow::DriveList::instance();
    for (int drive : {1, 2})
        if (drives.FloppyExists(drive))
            m_items.push_back({std::string(letterOf(drive)) + " (" +
                                   drives.FloppyPath(drive).string() + ")",
                               drive});
    m_selected = m_items.empty() ? -1 : 0;
    m_result = m_items.empty() ? -1 : m_items[0].drive;
}

// Without a usable selection the dialog still ends with IDOK, but with -1 as the drive, so the
// caller must check the result as well as the button. An unreadable diskette shows the message and
// leaves the dialog open for another try.
void CDlgBootFloppy::onOk() {
    if (m_selected < 0 || size_t(m_selected) >= m_items.size()) {
        m_result = -1;
        if (view()) view()->endDialog(IDOK);
        return;
    }
    m_result = m_items[size_t(m_selected)].drive;
    if (!ferrow::DriveList::instance().FloppyAccessible(m_result)) {
        ShowMessage(FormatString(IDS_INSERT_BOOT_FLOPPY, {letterOf(m_result)}));
        return;
    }
    if (view()) view()->endDialog(IDOK);
}

// --- Copy floppy -------------------------------------------------------------------

CDlgCopyFloppy::~CDlgCopyFloppy() {
    DestroyWindow();
}

bool CDlgCopyFloppy::Create() {
    created_ = createModeless(*this);
    return created_;
}

// Can be called repeatedly: created_ is dropped after the first pass, so the destructor does not
// destroy the window a second time after an explicit call.
void CDlgCopyFloppy::DestroyWindow() {
    if (gCopyWindow == this) gCopyWindow = nullptr;
    if (created_) destroyModeless(*this);
    created_ = false;
}

void CDlgCopyFloppy::onInitDialog(DialogView& /*view*/) {}

// Does not stop the copy or close the window; the next FloppyCopyCallback sees the flag and
// returns 201.
void CDlgCopyFloppy::onCancel() {
    if (askCancel()) m_cancel = true;
}

uint32_t CDlgCopyFloppy::CopyFloppyImage(int drive, const char* imagePath) {
    // The pointer is set here and not in Create, so progress and cancelling go through this object
    // even when no window could be made. The earlier pointer is put back afterwards, which keeps a
    // nested copy from leaving the outer one without its target.
    CDlgCopyFloppy* before = gCopyWindow;
    gCopyWindow = this;
    CFloppy floppy;
    const uint32_t status = floppy.CopyFloppyImage(drive, imagePath, &FloppyCopyCallback);
    gCopyWindow = before;
    return status;
}

void CDlgCopyFloppy::ShowProgress(int done, int total) {
    if (total <= 0) return;
    const int percent = percentOf(uint64_t(std::max(done, 0)), uint64_t(total));
    // Starting from -1 lets the first 0 through. With a total of 1440, a done count of 14 still
    // gives 0 and is skipped, while 15 gives 1 and is drawn. Skipped calls do not run the waiting
    // events either.
    if (percent == lastPercentage_) return;
    lastPercentage_ = percent;
    m_percentage = percent;
    if (DialogView* v = view()) {
        if (done == 0)
            v->setProgressRange(kProgress, 0, kFullRange);
        else
            v->setProgressPos(kProgress, percent);
        v->setText(kPercent, FormatPrintf("%d%%", percent));
    }
    pumpEvents();
}

uint32_t FloppyCopyCallback(int done, int total) {
    CDlgCopyFloppy* window = gCopyWindow;
    if (!window) return 0;
    window->ShowProgress(done, total);
    // Read after ShowProgress, because the events run there may just have set the flag.
    return window->m_cancel ? kCancelled : 0;
}

// --- Create image ------------------------------------------------------------------

CDlgCreateImage::~CDlgCreateImage() {
    DestroyWindow();
}

bool CDlgCreateImage::Create() {
    created_ = createModeless(*this);
    // Only a window that was really created becomes the callback's target; otherwise
    // ImageProgressCallback answers 51.
    if (created_) gImageWindow = this;
    return created_;
}

void CDlgCreateImage::DestroyWindow() {
    if (gImageWindow == this) gImageWindow = nullptr;
    if (created_) destroyModeless(*this);
    created_ = false;
}

void CDlgCreateImage::onInitDialog(DialogView& view) {
    view.setText(kPath, m_path);
}

void CDlgCreateImage::onCancel() {
    if (askCancel()) m_cancel = true;
}

uint32_t CDlgCreateImage::CreateImageFile(const std::string& path) {
    // Kept in a local so that the pointer from c_str() stays valid throughout the image process.
    const std::string tempDir = app_.GetTempDirString();
    m_path = path;
    if (DialogView* v = view()) v->setText(kPath, m_path);
    uint32_t status = CDWriter_DataCDInit(&doc_.m_volume, 0, 0, nullptr, nullptr,
                                          reinterpret_cast<char*>(app_.m_writeBuffer1),
                                          reinterpret_cast<char*>(app_.m_writeBuffer2),
                                          app_.m_bufferSize);
    // A failed Init is reported here and the image process is skipped, yet the Deinit below still
    // runs on both paths. The returned status is that of the Init or of the image process; the
    // Deinit result is dropped.
    if (status != 0) {
        ReportRecordingResult(status, 0);
    } else {
        status = CDWriter_DataCDImageFileCreateProcess(
            path.c_str(), doc_.FileNameFormat, &doc_.m_root, &doc_.m_orderedNodes, tempDir.c_str(),
            &ImageProgressCallback, nullptr, doc_.m_bootable ? kFloppyBootKind : 0,
            doc_.m_bootImagePath.c_str());
    }
    (void)CDWriter_DataCDDeinit();
    return status;
}

// Unlike the floppy copy, this redraws and runs the events on every call with a nonzero total. A
// total of 0 returns before the cancel flag is read.
uint32_t CDlgCreateImage::ShowProgress(uint32_t done, uint32_t total) {
    if (total == 0) return 0;
    const int percent = percentOf(done, total);
    if (DialogView* v = view()) {
        v->setText(kPercent, FormatPrintf("%d%%", percent));
        if (percent == 0)
            v->setProgressRange(kProgress, 0, kFullRange);
        else
            v->setProgressPos(kProgress, percent);
    }
    pumpEvents();
    return m_cancel ? kCancelled : 0;
}

uint32_t ImageProgressCallback(uint16_t /*code*/, void* /*item*/, uint32_t done, uint32_t total) {
    CDlgCreateImage* window = gImageWindow;
    if (!window) return kNoWindow;
    // Both counts are stored before ShowProgress, so they are kept even when a total of 0 draws
    // nothing.
    window->m_done = done;
    window->Layout().m_sizeToWrite = total;
    return window->ShowProgress(done, total);
}

// --- The layout checks' port -------------------------------------------------------

std::optional<int> BootFloppyRunner::ChooseFloppy() {
    // An empty optional means the dialog did not end with OK; a value of -1 means OK without a
    // drive to use.
    CDlgBootFloppy dialog;
    if (RunModal(dialog) != IDOK) return std::nullopt;
    return dialog.m_result;
}

uint32_t BootFloppyRunner::CopyFloppyImage(int drive, const std::filesystem::path& image) {
    CDlgCopyFloppy window;
    // A missing window is only logged and the copy goes ahead.
    if (!window.Create()) LogLine("floppy: the copy window could not be made");
    const uint32_t status = window.CopyFloppyImage(drive, image.c_str());
    window.DestroyWindow();
    return status;
}

}  // namespace brislex
