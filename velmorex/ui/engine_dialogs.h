#pragma once
// The mount road's four dialogs and the windows the Mount and Dismount
// commands run:
//   CPasswordDlg      the password prompt of one container;
//   CDismountDlg      the choice of a mounted container to dismount;
//   CMountOptionsDlg  one container's mount settings, written on OK;
//   CAutoMountDlg     the containers mounted at start, each change written at once;
//   MountDialogs      MountCommandsUi with these dialogs and the file dialog.
// Controls carry their numbers as object names. Lists show their entries in
// capitals and keep each entry's real text as item data, which is what the
// dialogs write and hand on.
#include <QDialog>
#include <QList>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>
#include <string>

#include "platform/ports/ports.h"
#include "velmorex/engine/drive_table.h"
#include "velmorex/engine/driver_client.h"
#include "velmorex/engine/mount_commands.h"
#include "velmorex/engine/mount_settings.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace velmorex::controls {
class CIconButton;
}

namespace velmorex::ui {

// What the dialogs read and write, and how they ask for a file.
struct MountDialogContext {
    ContainerMountSettings& settings;
    DriverClient& client;
    DriveTable& drives;
    platform::ports::MessageBoxPort& boxes;
    // The file dialog: the chosen path on OK. Empty: CFileDialogEx with
    // `places` in its side bar, read as it opens (a drive mounted since is
    // among them).
    std::function<std::optional<std::string>(const FileDialogRequest&)> openFile{};
    std::function<QList<QUrl>()> places{};
};

// The file dialog of the context (see MountDialogContext::openFile).
std::optional<std::string> RunFileDialog(MountDialogContext& context,
                                         const FileDialogRequest& request, QWidget* parent);

class CMountOptionsDlg : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kAutoMount = 1147;
    static constexpr int kRemember = 1148;
    static constexpr int kAutomatically = 1086;
    static constexpr int kFixed = 1087;
    static constexpr int kDriveList = 1156;

    CMountOptionsDlg(MountDialogContext& context, QWidget* parent = nullptr);
    // The container, named as given: folder (with its trailing "/") and file name.
    void SetContainer(const std::string& folder, const std::string& fileName);
    int exec() override;
    void accept() override;

  private:
    MountDialogContext& context_;
    std::string folder_, fileName_;
    QLabel *file_ = nullptr, *folderLabel_ = nullptr;
    QCheckBox *autoMount_ = nullptr, *remember_ = nullptr;
    QRadioButton *automatic_ = nullptr, *fixed_ = nullptr;
    QComboBox* drives_ = nullptr;
    std::string storedDrive_;
};

class CPasswordDlg : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kPassword = 1003;
    static constexpr int kShowPassword = 1161;
    static constexpr int kKeyboard = 1160;
    static constexpr int kProperties = 1154;

    CPasswordDlg(MountDialogContext& context, QWidget* parent = nullptr);
    void SetContainer(const std::string& folder, const std::string& fileName);
    // The password after OK (also read on Cancel, as the controls stood).
    std::string GetPassword() const { return password_.toStdString(); }
    int exec() override;
    void accept() override;
    void reject() override;

  private:
    void readControls();
    void applyShowPassword();
    void keyboardClicked();
    void propertiesClicked();

    MountDialogContext& context_;
    std::string folder_, fileName_;
    QString password_;
    bool showPassword_ = false;
    QLabel *file_ = nullptr, *folderLabel_ = nullptr;
    QLineEdit* edit_ = nullptr;
    QCheckBox* show_ = nullptr;
    controls::CIconButton* keyboard_ = nullptr;
};

class CDismountDlg : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kList = 1127;

    CDismountDlg(MountDialogContext& context, QWidget* parent = nullptr);
    // 0 without a mounted container (after telling so), else OK or Cancel.
    int exec() override;
    void accept() override;
    // After OK: the chosen entry's text, beginning with its drive letter.
    std::string GetChosen() const { return chosen_; }

  private:
    void selectionChanged();

    MountDialogContext& context_;
    QComboBox* list_ = nullptr;
    QLabel *file_ = nullptr, *folderLabel_ = nullptr;
    std::string chosen_;
};

class CAutoMountDlg : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kList = 1127;
    static constexpr int kAdd = 1159;
    static constexpr int kRemove = 1158;
    static constexpr int kProperties = 4;

    CAutoMountDlg(MountDialogContext& context, QWidget* parent = nullptr);
    int exec() override;

  private:
    void fillList();
    void fillLabels();
    std::string selectedPath() const;
    void addClicked();
    void removeClicked();
    void propertiesClicked();

    MountDialogContext& context_;
    QComboBox* list_ = nullptr;
    QLabel *file_ = nullptr, *folderLabel_ = nullptr;
};

// The windows of the Mount and Dismount commands. Refresh and OpenFolder are
// the program's.
class MountDialogs : public MountCommandsUi {
  public:
    MountDialogs(MountDialogContext& context, QWidget* parent, std::function<void()> refresh,
                 std::function<void(const std::filesystem::path&)> openFolder);

    std::optional<std::string> OpenFileDialog(const FileDialogRequest& request) override;
    std::optional<std::string> PasswordDialog(const std::string& fileName,
                                              const std::string& folder) override;
    std::optional<std::string> DismountDialog() override;
    void Refresh() override;
    void OpenFolder(const std::filesystem::path& folder) override;

  private:
    MountDialogContext& context_;
    QWidget* parent_;
    std::function<void()> refresh_;
    std::function<void(const std::filesystem::path&)> openFolder_;
};

}  // namespace velmorex::ui
