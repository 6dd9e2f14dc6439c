#pragma once
// The Copy/Move dialog and its overwrite question:
//   COverwriteDlg  "File Is Already Existing...": Yes, Yes to all, No, No to all;
//   CCopyMoveDlg   destination, mode and the two bars; its OK collects the
//                  list's selection, asks, and starts the copy and move
//                  engine on a worker thread.
// The worker never touches a widget: its questions and messages reach the
// dialog through UiInvoker::invoke and wait for the answer; bars and texts
// go through UiInvoker::post, the latest value winning. The dialog joins its
// worker before it goes.
#include <QDialog>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/ports/ports.h"
#include "platform/threads/ui_invoker.h"
#include "velmorex/ui/controller/copy_move.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;

namespace velmorex::ui {

class COverwriteDlg : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kMessage = 1011;
    static constexpr int kYesToAll = 1121;
    static constexpr int kNoToAll = 4;

    COverwriteDlg(const std::string& filePath, QWidget* parent = nullptr);
    // 1 Yes, 2 Yes to all, 3 No, 4 No to all.
    int answer() const { return answer_; }
    static QString MessageFor(const std::string& filePath);

  private:
    int answer_ = kOverwriteYes;
};

// What the dialog works on and with.
struct CopyMoveContext {
    platform::ports::MessageBoxPort& boxes;
    platform::threads::UiInvoker& invoker;
    const ManagerSettings& shred;
    // The items the file list has selected.
    std::function<std::vector<ShellItem>()> selection;
    // The main dialog's Refresh.
    std::function<void()> refresh;
    // The overwrite question; empty: COverwriteDlg.
    std::function<int(const std::string& target)> askOverwrite{};
};

class CCopyMoveDlg : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kOk = 1;
    static constexpr int kCancel = 2;
    static constexpr int kDestination = 1141;
    static constexpr int kCopy = 1143;
    static constexpr int kMove = 1086;
    static constexpr int kMoveWipe = 1088;
    static constexpr int kBrowse = 1083;
    static constexpr int kFileBar = 1044;
    static constexpr int kTotalBar = 1045;
    static constexpr int kWipeBar = 1144;
    static constexpr int kWipeLabel = 1145;
    static constexpr int kStatus = 1146;
    // The pause between Cancel and the close of a running copy.
    static constexpr int kCancelCloseMs = 1500;
    static constexpr int kErrorCloseMs = 1000;

    CCopyMoveDlg(CopyMoveContext& context, std::string destination, int mode, QWidget* parent = nullptr);
    ~CCopyMoveDlg() override;

    std::string destination() const { return destination_; }
    int mode() const { return mode_; }
    // The run of the last OK (its state stays readable after the run).
    CopyMoveRun* run() const { return run_.get(); }
    bool workerRunning() const { return worker_.joinable(); }
    // The end of the program: a running copy is cancelled as Cancel does
    // and waited for until `deadline`, serving its questions meanwhile;
    // false when it is still running then.
    bool CancelAndWait(platform::threads::UiInvoker::Clock::time_point deadline);

    // OnOK and OnCancel.
    void accept() override;
    void reject() override;
    void OnBrowse();

  private:
    class WorkerPort;
    void readControls();
    void showControls();
    void startWorker();
    void workerDone(bool ok);

    CopyMoveContext& context_;
    std::string destination_;
    int mode_;
    QLineEdit* edit_ = nullptr;
    QRadioButton* radios_[3] = {};
    QPushButton *ok_ = nullptr, *cancel_ = nullptr, *browse_ = nullptr;
    QProgressBar *fileBar_ = nullptr, *totalBar_ = nullptr, *wipeBar_ = nullptr;
    QLabel *wipeLabel_ = nullptr, *status_ = nullptr;

    std::unique_ptr<CopyMoveRun> run_;
    std::unique_ptr<WorkerPort> port_;
    std::thread worker_;
    std::atomic<bool> workerFinished_{false};
    bool cancelPauseOver_ = false;
    bool destroying_ = false;
};

}  // namespace velmorex::ui
