#pragma once
// The Session Explorer form as Qt widgets over CSesExpFormView: the drive
// box, Eject, the red status line, Refresh, Copy and Help, and the splitter
// with the session tree and the file list. The widgets mirror the core's
// tree and hand it what the user did; loading, naming, sorting and copying
// are the core's.
#include <QTimer>
#include <QTreeWidget>
#include <QWidget>

#include "brislex/document/main_view.h"
#include "brislex/recording/session_explorer.h"
#include "brislex/ui/data_cd_form.h"

class QComboBox;
class QLabel;
class QPushButton;
class QSplitter;

namespace brislex {
class CBrislexApp;
}

namespace brislex::ui {

// Help contexts of the form.
inline constexpr uint32_t kSessionExplorerHelp = 199050;

class SessionExplorerForm : public QWidget, public ProjectForm, public SessionExplorerView {
  public:
    // A polling tick's timer (the status line only).
    static constexpr int kStatusTimer = 1;

    SessionExplorerForm(CBrislexApp& app, CommandRoute route, QWidget* parent,
                        platform::ports::Sleeper* sleeper = nullptr);
    ~SessionExplorerForm() override;

    // ProjectForm.
    bool HasWindow() override { return true; }
    void CreatePanes() override;
    void OnInitialUpdate() override;
    void Step1() override {}
    void Step2() override {}
    void Help() override;

    // SessionExplorerView.
    void refreshPanes() override;
    void setTimer(int timer, int milliseconds) override;
    void killTimer(int timer) override;

    // A timer tick: the status line (while polling is on), then the core's
    // step for timer 100.
    void OnTimer(int timer);

    // The commands the form takes from the menus and popups.
    static bool IsFormCommand(uint32_t command);
    bool CommandEnabled(uint32_t command) const;
    void RunCommand(uint32_t command);
    // Help by the control under a widget (What's This).
    uint32_t HelpContextAt(QWidget* widget) const;

    CSesExpFormView& Controller() { return form_; }
    QComboBox* DriveBox() const { return drives_; }
    QPushButton* EjectButton() const { return eject_; }
    QPushButton* RefreshButton() const { return refresh_; }
    QPushButton* CopyButton() const { return copy_; }
    QLabel* StatusLine() const { return status_; }
    QTreeWidget* Tree() const { return tree_; }
    QTreeWidget* List() const { return list_; }
    QSplitter* Splitter() const { return splitter_; }
    bool LoadTimerActive() const { return load_.isActive(); }
    int SortKey() const { return key_; }
    // The node of a tree item or a list row.
    static CFileNode* NodeOf(const QTreeWidgetItem* item);

  protected:
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

  private:
    void fillItem(QTreeWidgetItem* item, CFileNode* node);
    void setImage(QTreeWidgetItem* item, int image);
    void showFolder(CFileNode* folder);
    void fillList();
    void onTreeCurrentChanged(QTreeWidgetItem* now, QTreeWidgetItem* before);
    void onListDoubleClicked(QTreeWidgetItem* row);
    std::vector<CFileNode*> listSelection() const;
    void placeSplitter();

    CBrislexApp& app_;
    CommandRoute route_;
    MimeTypeNames types_;
    QComboBox* drives_ = nullptr;
    QPushButton* eject_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* refresh_ = nullptr;
    QPushButton* copy_ = nullptr;
    QPushButton* help_ = nullptr;
    QSplitter* splitter_ = nullptr;
    QTreeWidget* tree_ = nullptr;
    QTreeWidget* list_ = nullptr;
    QTimer load_;
    QTimer poll_;
    std::vector<CDrive*> driveOfItem_;
    CFileNode* shown_ = nullptr;
    int key_ = 0;
    bool rebuilding_ = false;
    bool filling_ = false;
    CSesExpFormView form_;
};

}  // namespace brislex::ui
