/*
 * Runs a copy, move or wiping move behind a dialog. accept() turns the widgets into a fresh run,
 * asks for confirmation and starts a thread; the engine there reports through a WorkerPort, which
 * carries updates and questions to the user-interface thread. When the engine returns,
 * workerDone() decides whether the dialog closes and leaves the join to a later turn of the event
 * loop. Cancelling just raises a flag in the run, so the run and the port must outlive the thread.
 */
#include "velmorex/ui/copy_move_dialog.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>
#include <tuple>

#include "velmorex/engine/driver_client.h"

namespace velmorex::ui {

using platform::ports::MessageBoxRequest;
using platform::ports::MsgButtons;
using platform::ports::MsgIcon;
using platform::ports::MsgResult;

namespace {
QString Q(const std::string& text) { return QString::fromStdString(text); }
}  // namespace

// --- Overwrite question ------------------------------------------------------

QString COverwriteDlg::MessageFor(const std::string& filePath) {
    return QStringLiteral("File %1 is already existing on your media!\n\nDo you want to overwrite this?")
        .arg(Q(filePath));
}

COverwriteDlg::COverwriteDlg(const std::string& filePath, QWidget* parent) : QDialog(parent) {
    setObjectName("200");
    setWindowTitle("File Is Already Existing...");
    auto* layout = new QVBoxLayout(this);
    auto* message = new QLabel(MessageFor(filePath), this);
    message->setObjectName(QString::number(kMessage));
    message->setWordWrap(true);
    layout->addWidget(message);
    auto* row = new QHBoxLayout;
    const struct {
        const char* text;
        int id;
        int answer;
    } buttons[] = {{"Yes", 1, kOverwriteYes},
                   {"Yes to all", kYesToAll, kOverwriteYesToAll},
                   {"No", 2, kOverwriteNo},
                   {"No to all", kNoToAll, kOverwriteNoToAll}};
    for (const auto& b : buttons) {
        auto* button = new QPushButton(b.text, this);
        button->setObjectName(QString::number(b.id));
        // Copied out of the table, because the lambda runs after the constructor has returned and
        // buttons[] is gone.
        const int answer = b.answer;
        connect(button, &QPushButton::clicked, this, [this, answer] {
            answer_ = answer;
            // Accepted covers both forms of Yes and Rejected both forms of No, so a caller that
            // needs the exact choice reads answer().
            done(answer == kOverwriteYes || answer == kOverwriteYesToAll ? Accepted : Rejected);
        });
        row->addWidget(button);
        if (b.id == 1) button->setDefault(true);
    }
    layout->addLayout(row);
}

// --- The worker's side ---------------------------------------------------------

// Called on the worker's thread: everything reaches the widgets through the
// invoker. Posted updates hold a guarded pointer, so one still queued when
// the dialog is gone does nothing.
class CCopyMoveDlg::WorkerPort : public CopyMoveDialogPort {
  public:
    // Built by startWorker() before the thread exists. The context and the run are kept by
    // reference, so both must stay alive until the thread is joined.
    WorkerPort(CCopyMoveDlg& dialog, CopyMoveRun& run)
        : dialog_(&dialog), context_(dialog.context_), run_(run) {}

    // Cancel is not among these widgets, so a run can still be stopped while the other inputs are
    // locked.
    void EnableInputs(bool enabled) override {
        post(&slots_[0], [enabled](CCopyMoveDlg& d) {
            d.ok_->setEnabled(enabled);
            for (auto* radio : d.radios_) radio->setEnabled(enabled);
            d.browse_->setEnabled(enabled);
            d.edit_->setEnabled(enabled);
        });
    }
    void SetStatusText(const std::string& text) override {
        post(&slots_[1], [text](CCopyMoveDlg& d) { d.status_->setText(Q(text)); });
    }
    void SetFileBar(int percent) override {
        post(&slots_[2], [percent](CCopyMoveDlg& d) { d.fileBar_->setValue(percent); });
    }
    void SetTotalBar(int percent) override {
        post(&slots_[3], [percent](CCopyMoveDlg& d) { d.totalBar_->setValue(percent); });
    }
    void ShowWipeBar(bool shown) override {
        post(&slots_[4], [shown](CCopyMoveDlg& d) {
            // Reset on hiding as well as on showing, so the next wipe does not open with the level
            // of the last one.
            d.wipeBar_->setValue(0);
            d.wipeBar_->setVisible(shown);
            d.wipeLabel_->setVisible(shown);
        });
    }
    void SetWipeBar(int percent) override {
        post(&slots_[5], [percent](CCopyMoveDlg& d) { d.wipeBar_->setValue(percent); });
    }
    // Read straight from the run on the worker's thread, without a trip through the invoker.
    bool WipeCancelled() const override { return run_.cancelRequested; }

    int AskOverwrite(const std::string& target) override {
        // A question after Cancel would only delay the end.
        if (run_.cancelRequested) return kOverwriteNo;
        int answer = kOverwriteNo;
        // The captures by reference rely on invoke() returning only after the lambda has run. The
        // same holds for the other invoke() calls of this class.
        context_.invoker.invoke([&] {
            if (context_.askOverwrite) {
                answer = context_.askOverwrite(target);
                return;
            }
            COverwriteDlg question(target, dialog_);
            question.exec();
            answer = question.answer();
        });
        return answer;
    }
    MsgResult Message(const MessageBoxRequest& request) override {
        MsgResult answer = MsgResult::Cancel;
        context_.invoker.invoke([&] { answer = context_.boxes.show(request); });
        return answer;
    }
    void ShowLastError(int error) override {
        context_.invoker.invoke(
            [&] { velmorex::ShowLastError(context_.boxes, platform::ports::MsgOwner::MainWindow, error); });
    }
    void Refresh() override {
        if (context_.refresh) context_.invoker.invoke([this] { context_.refresh(); });
    }

  private:
    // The slot names the kind of update, and a newer value replaces one still queued there: if 10,
    // 11 and 12 arrive for the file bar before the interface thread gets to them, 12 is the one
    // that counts. The worker does not wait, so fn must hold its values by copy.
    template <typename Fn>
    void post(const void* slot, Fn fn) {
        // The lambda carries its own guarded pointer and not this, because the port may be reset
        // before a queued update runs.
        QPointer<CCopyMoveDlg> dialog = dialog_;
        context_.invoker.post(slot, [dialog, fn] {
            if (dialog) fn(*dialog);
        });
    }

    QPointer<CCopyMoveDlg> dialog_;
    CopyMoveContext& context_;
    CopyMoveRun& run_;
    // Only the addresses matter: six distinct bytes serve as keys for the six kinds of update.
    char slots_[6] = {};
};

// --- The dialog --------------------------------------------------------------

CCopyMoveDlg::CCopyMoveDlg(CopyMoveContext& context, std::string destination, int mode, QWidget* parent)
    : QDialog(parent), context_(context), destination_(std::move(destination)), mode_(mode) {
    setObjectName("219");
    setWindowTitle("Copy/Move file(s) to...");
    auto* layout = new QVBoxLayout(this);

    auto* destRow = new QHBoxLayout;
    edit_ = new QLineEdit(this);
    edit_->setObjectName(QString::number(kDestination));
    edit_->setMinimumWidth(320);
    browse_ = new QPushButton("Browse...", this);
    browse_->setObjectName(QString::number(kBrowse));
    connect(browse_, &QPushButton::clicked, this, &CCopyMoveDlg::OnBrowse);
    destRow->addWidget(edit_, 1);
    destRow->addWidget(browse_);
    layout->addLayout(destRow);

    auto* modeRow = new QHBoxLayout;
    const struct {
        const char* text;
        int id;
    } modes[] = {{"Copy", kCopy}, {"Move", kMove}, {"Move/Wipe", kMoveWipe}};
    // The index is the mode number that readControls() and showControls() use: 0 Copy, 1 Move, 2
    // Move/Wipe. Reordering the table would change what a stored mode means.
    for (int i = 0; i < 3; ++i) {
        radios_[i] = new QRadioButton(modes[i].text, this);
        radios_[i]->setObjectName(QString::number(modes[i].id));
        modeRow->addWidget(radios_[i]);
    }
    modeRow->addStretch(1);
    layout->addLayout(modeRow);

    auto bar = [this](int id) {
        auto* b = new QProgressBar(this);
        b->setObjectName(QString::number(id));
        // A full bar is 99, not 100. QProgressBar ignores a value outside its range, so
        // percentages have to stay within 0 to 99.
        b->setRange(0, 99);
        b->setValue(0);
        b->setTextVisible(false);
        return b;
    };
    // Each bar with its name in one column of names.
    auto* bars = new QGridLayout;
    auto barRow = [this, bars, &bar](int row, const char* name, int id) {
        auto* label = new QLabel(name, this);
        QProgressBar* b = bar(id);
        bars->addWidget(label, row, 0);
        bars->addWidget(b, row, 1);
        return std::pair{label, b};
    };
    fileBar_ = barRow(0, "File:", kFileBar).second;
    totalBar_ = barRow(1, "Total:", kTotalBar).second;
    std::tie(wipeLabel_, wipeBar_) = barRow(2, "Wipe:", kWipeBar);
    wipeLabel_->setObjectName(QString::number(kWipeLabel));
    bars->setColumnStretch(1, 1);
    layout->addLayout(bars);
    wipeLabel_->hide();
    wipeBar_->hide();
    status_ = new QLabel(this);
    status_->setObjectName(QString::number(kStatus));
    // Reserves one line, so the layout does not jump when the first status text arrives.
    status_->setMinimumHeight(status_->fontMetrics().height());
    layout->addWidget(status_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    cancel_ = buttons->button(QDialogButtonBox::Cancel);
    ok_->setObjectName(QString::number(kOk));
    cancel_->setObjectName(QString::number(kCancel));
    connect(buttons, &QDialogButtonBox::accepted, this, &CCopyMoveDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CCopyMoveDlg::reject);
    layout->addWidget(buttons);
    showControls();
}

CCopyMoveDlg::~CCopyMoveDlg() {
    // Set before pumping, so that a workerDone() served below returns at once and does not work on
    // a dialog that is being destroyed.
    destroying_ = true;
    if (worker_.joinable()) {
        if (run_) run_->cancelRequested = true;
        // The worker may wait for the user-interface thread: serve it.
        context_.invoker.pumpUntil([this] { return workerFinished_.load(); },
                                   platform::threads::UiInvoker::Clock::now() + std::chrono::minutes(2));
        // Destroying a joinable std::thread terminates the program, so the join is made even when
        // the two minutes have run out, and then blocks until the worker ends.
        if (worker_.joinable()) worker_.join();
    }
}

bool CCopyMoveDlg::CancelAndWait(platform::threads::UiInvoker::Clock::time_point deadline) {
    if (!worker_.joinable()) return true;
    // A joinable worker implies a run, since accept() creates the run before it starts the thread.
    run_->cancelRequested = true;
    cancel_->setEnabled(false);
    // On false the thread, run and port are all left in place, so the caller may wait again or
    // leave the rest to the destructor.
    if (!context_.invoker.pumpUntil([this] { return workerFinished_.load(); }, deadline)) return false;
    // The worker's end, served while pumping, may have joined it already.
    if (worker_.joinable()) worker_.join();
    port_.reset();
    return true;
}

void CCopyMoveDlg::showControls() {
    edit_->setText(Q(destination_));
    // A mode outside 0 to 2 shows as Copy. mode_ itself keeps the odd value until readControls()
    // takes the checked button: 7 checks the first button, and OK then stores 0.
    const int mode = mode_ < 0 || mode_ > 2 ? 0 : mode_;
    radios_[mode]->setChecked(true);
}

void CCopyMoveDlg::readControls() {
    destination_ = edit_->text().toStdString();
    for (int i = 0; i < 3; ++i)
        if (radios_[i]->isChecked()) mode_ = i;
}

void CCopyMoveDlg::OnBrowse() {
    QFileDialog picker(this, "Path...", edit_->text());
    picker.setFileMode(QFileDialog::Directory);
    picker.setOption(QFileDialog::ShowDirsOnly);
    if (picker.exec() != QDialog::Accepted || picker.selectedFiles().isEmpty()) return;
    // Takes in the chosen mode first, because showControls() writes both fields back and would
    // undo a radio button clicked since the last read. The destination read here is replaced on
    // the next line.
    readControls();
    destination_ = picker.selectedFiles().first().toStdString();
    showControls();
}

void CCopyMoveDlg::accept() {
    // A second OK during a run must stop here: it would replace the run the worker is using, and
    // assigning to a joinable std::thread terminates the program.
    if (worker_.joinable()) return;
    readControls();
    run_ = std::make_unique<CopyMoveRun>();
    run_->cancelRequested = false;
    run_->destination = destination_;
    run_->mode = mode_;
    run_->shred = &context_.shred;
    run_->random = &ShredRandom();
    CollectSelectedFiles(context_.selection ? context_.selection() : std::vector<ShellItem>{}, run_->records,
                         run_->folders, run_->totalSize, run_->fileCount);
    MessageBoxRequest box;
    box.caption = "Velmora";
    // Folders without any files in them still count as work and go on to the question.
    if (run_->fileCount == 0 && run_->folders.empty()) {
        box.text = "No files!";
        context_.boxes.show(box);
        // The qualified call closes the dialog; a plain accept() would enter this function again.
        QDialog::accept();
        return;
    }
    box.text = CopyMoveQuestion(run_->fileCount, run_->totalSize, mode_, destination_);
    box.buttons = MsgButtons::OkCancel;
    box.icon = MsgIcon::Question;
    // Any other answer leaves the dialog open. The prepared run is not started, and the next OK
    // builds a new one.
    if (context_.boxes.show(box) != MsgResult::Ok) return;
    startWorker();
}

void CCopyMoveDlg::startWorker() {
    port_ = std::make_unique<WorkerPort>(*this, *run_);
    // Cleared before the thread starts, so the store made by a quick worker cannot be overwritten.
    workerFinished_ = false;
    cancelPauseOver_ = false;
    worker_ = std::thread([this] {
        const bool ok = CopyMoveFiles(*run_, *port_);
        // invoke() waits for workerDone(), so whoever sees workerFinished_ set knows that the
        // worker has no call left to be served.
        context_.invoker.invoke([this, ok] { workerDone(ok); });
        workerFinished_ = true;
    });
}

void CCopyMoveDlg::workerDone(bool ok) {
    if (destroying_) return;
    // The worker's last step: it ends right after this.
    QPointer<CCopyMoveDlg> self = this;
    // The worker is still waiting inside invoke() at this point, so a join here would deadlock.
    // The zero timer runs after this call has returned and released it.
    QTimer::singleShot(0, this, [self] {
        if (!self || self->destroying_ || !self->worker_.joinable()) return;
        self->worker_.join();
        self->port_.reset();
        // After Cancel, the later of two events closes the dialog: the end of the pause or this
        // join. A worker that stops after 300 ms leaves the closing to the timer at 1500 ms; one
        // that needs 4000 ms finds cancelPauseOver_ set and closes here.
        if (self->run_->cancelRequested) {
            if (self->cancelPauseOver_) self->QDialog::reject();
        } else if (self->run_->stopAfterError) {
            QTimer::singleShot(kErrorCloseMs, self, [self] {
                if (self) self->QDialog::reject();
            });
        }
    });
    // This closes the dialog before the join. If the dialog is destroyed before the timer fires,
    // the destructor joins instead.
    if (ok) QDialog::accept();
}

void CCopyMoveDlg::reject() {
    if (!worker_.joinable()) {
        QDialog::reject();
        return;
    }
    // Repeated clicks or Escape are ignored, as each would start another pause timer.
    if (run_->cancelRequested) return;
    run_->cancelRequested = true;
    cancel_->setEnabled(false);
    QPointer<CCopyMoveDlg> self = this;
    QTimer::singleShot(kCancelCloseMs, this, [self] {
        if (!self) return;
        self->cancelPauseOver_ = true;
        if (!self->worker_.joinable()) self->QDialog::reject();
    });
}

}  // namespace velmorex::ui
