#pragma once
// The new-container wizard and its "New container..." command:
//   CLocationPage, CEncryptionPage, CSizePage, CNamePasswordPage, CReadyPage
//       the five pages, each keeping its values while the user steps back
//       and forth (WizardValues);
//   CCreateContainerDlg  the wizard; its Finish starts the creation, which
//       reports to the ready page, and it ends only through Cancel/"Close".
#include <QString>
#include <functional>
#include <memory>

#include "platform/ports/ports.h"
#include "platform/threads/ui_invoker.h"
#include "velmorex/engine/container_creation.h"
#include "velmorex/engine/mount_commands.h"
#include "velmorex/ui/controller/new_container.h"
#include "velmorex/ui/wizard_dialog.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;

namespace velmorex::ui {

// Control numbers of the wizard and its pages.
inline constexpr int kWizardPlaceholder = 1133;
inline constexpr int kPageTitle = 1134;

class CLocationPage : public CWizardPage {
    Q_OBJECT
  public:
    static constexpr int kLocation = 1011;
    static constexpr int kBrowse = 1083;
    explicit CLocationPage(WizardValues& values) : values_(values) {}
    void OnInitDialog() override;
    void OnSetActive() override;
    int OnWizardNext() override;
    void UpdateData() override;
    // The save picker; tests replace it (the chosen path, or empty).
    std::function<QString()> browse;

  private:
    void check();
    WizardValues& values_;
    QLineEdit* edit_ = nullptr;
};

class CEncryptionPage : public CWizardPage {
    Q_OBJECT
  public:
    static constexpr int kCipher = 1107;
    static constexpr int kHashFirst = 1136;
    static constexpr int kHashSecond = 1087;
    explicit CEncryptionPage(WizardValues& values) : values_(values) {}
    void OnInitDialog() override;
    void UpdateData() override;

  private:
    WizardValues& values_;
    QComboBox* cipher_ = nullptr;
    QButtonGroup* hash_ = nullptr;
};

class CSizePage : public CWizardPage {
    Q_OBJECT
  public:
    static constexpr int kSize = 1138;
    static constexpr int kKb = 1086;
    static constexpr int kMb = 1087;
    static constexpr int kFreeSpace = 1137;
    explicit CSizePage(WizardValues& values) : values_(values) {}
    void OnInitDialog() override;
    void OnSetActive() override;
    void UpdateData() override;

  private:
    void check();
    WizardValues& values_;
    QLineEdit* size_ = nullptr;
    QButtonGroup* unit_ = nullptr;
    QLabel* freeSpace_ = nullptr;
};

class CNamePasswordPage : public CWizardPage {
    Q_OBJECT
  public:
    static constexpr int kPassword = 1003;
    static constexpr int kVerify = 1115;
    static constexpr int kName = 1116;
    explicit CNamePasswordPage(WizardValues& values) : values_(values) {}
    void OnInitDialog() override;
    void UpdateData() override;

  private:
    void check();
    WizardValues& values_;
    QLineEdit *password_ = nullptr, *verify_ = nullptr, *name_ = nullptr;
};

class CReadyPage : public CWizardPage, public CreationPage {
    Q_OBJECT
  public:
    static constexpr int kProgress = 1139;
    static constexpr int kMount = 1140;
    explicit CReadyPage(WizardValues& values) : values_(values) {}
    void OnInitDialog() override;
    void UpdateData() override;
    void disableMountBox();

    // CreationPage
    void setProgressVisible(bool visible) override;
    void setProgressRange(uint32_t upper, uint32_t step) override;
    void stepProgress() override;
    void setTitle(const std::string& text) override;
    void enableButtons(bool cancel, bool finish, bool back) override;
    void setCancelText(const std::string& text) override;

  private:
    WizardValues& values_;
    QLabel* title_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QCheckBox* mount_ = nullptr;
    uint32_t step_ = 1;
};

class CCreateContainerDlg : public CWizardDialog {
    Q_OBJECT
  public:
    CCreateContainerDlg(platform::threads::UiInvoker& invoker,
                        platform::ports::MessageBoxPort& boxes, QWidget* parent = nullptr);
    ~CCreateContainerDlg() override;

    WizardValues& values() { return values_; }
    CLocationPage& locationPage() { return location_; }
    CReadyPage& readyPage() { return ready_; }
    ContainerCreator& creator() { return *creator_; }

  protected:
    void OnInitDialog() override;
    void OnFinish() override;

  private:
    WizardValues values_;
    CLocationPage location_{values_};
    CEncryptionPage encryption_{values_};
    CSizePage size_{values_};
    CNamePasswordPage namePassword_{values_};
    CReadyPage ready_{values_};
    std::unique_ptr<ContainerCreator> creator_;
};

// The "New container..." command: the wizard runs modally with the
// Enter/Escape filter off; when the creation succeeded and the mount box was
// checked, the new container is mounted through `mount` (the Mount command,
// g_strMountPath set). `prepare` lets a caller (a test) reach the wizard
// before it runs.
void RunNewContainerCommand(ManagerState& state, platform::threads::UiInvoker& invoker,
                            platform::ports::MessageBoxPort& boxes, QWidget* parent,
                            const std::function<void()>& mount,
                            const std::function<void(CCreateContainerDlg&)>& prepare = {});

}  // namespace velmorex::ui
