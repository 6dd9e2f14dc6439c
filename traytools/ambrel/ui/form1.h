/*
 * Joins the user, the core and the tray in one widget window. Widget and tray events arrive at
 * Form1, which owns the AmbrelCore; the core reads and writes the pages through the AmbrelView
 * overrides, so the boxes themselves hold what was typed. The transfer, connection, hint, clock
 * and random source come in through Ports and stay the caller's. A caller constructs the window,
 * calls Load with the arguments and then runs the event loop; the accessors for tests reach the
 * same widgets the core works through.
 */
#pragma once
// Ambrel's one window: six pages on a tab strip, the command buttons, the
// calendars and address lists, the options page, the status bar with its
// progress strip, and the tray icon's handlers. Widgets and wiring only:
// the logic is the core's, which this window serves as its view.
#include <QDate>
#include <QImage>
#include <QLineEdit>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>

#include "traytools/ambrel/ambrel_core.h"
#include "traytools/common/tray.h"

// The widgets are named only through pointers here, so a source that calls their members must
// include the Qt headers itself, as the peer test does.
class QCalendarWidget;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTabBar;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace traytools {
// These two belong to the outer namespace; declared inside traytools::ambrel they would be
// different types from the real ones.
class ClickableImage;
class QtAutostartCheckBox;
}  // namespace traytools

namespace traytools::ambrel {

// A line edit that reports losing the focus.
class FocusLineEdit : public QLineEdit {
    Q_OBJECT
  public:
    using QLineEdit::QLineEdit;
  signals:
    // Carries no text, so a receiver reads the box itself. Unlike QLineEdit's editingFinished, it
    // is not tied to the Return key.
    void focusLost();

  protected:
    void focusOutEvent(QFocusEvent* event) override;
};

// The port box: keys that type anything but a digit (Backspace aside) are
// dropped with a beep.
class PortLineEdit : public FocusLineEdit {
  public:
    using FocusLineEdit::FocusLineEdit;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
};

class Form1 : public QWidget, public AmbrelView, public TrayHandlers {
  public:
    // Starts a program with arguments (the restart after a proxy change).
    using Launcher =
        std::function<void(const std::string& program, const std::vector<std::string>& arguments)>;
    // Apart from the launcher these are references, so the objects behind them must outlive the
    // window. main() ensures that by declaring them before it.
    struct Ports {
        platform::inet::HttpTransfer& transfer;
        ConnectionPort& connection;
        HintPort& hint;
        const platform::ports::Clock& clock;
        platform::ports::RandomSource& random;
        // May be empty: the peer test passes nullptr. Calling an empty std::function throws, so
        // check it before use.
        Launcher launcher;
    };
    // The icon number of Ambrel's tray icon.
    static constexpr int TrayIconNumber = 1;

    explicit Form1(Ports ports, QWidget* parent = nullptr);
    ~Form1() override;

    // The window's load: arguments are the command line after the program.
    void Load(const std::vector<std::string>& arguments);
    // Set once the window has unloaded (the program then ends).
    bool Unloaded() const { return unloaded_; }
    // Dereferences core_ unchecked; the reference is good only while the window lives.
    AmbrelCore& Core() { return *core_; }

    // --- AmbrelView ----------------------------------------------------------
    void SetStatusText(const std::string& text) override;
    void SetProgressWidth(int pixels) override;
    void SelectTab(int n) override;
    void EndProgram() override;
    void ShowMainWindow() override;
    void HideMainWindow() override;
    bool MainWindowVisible() const override;
    void ShowAbout() override;
    std::string MainAddressText() const override;
    void SetMainAddressText(const std::string& text) override;
    std::string PasswordText() const override;
    void SetPasswordText(const std::string& text) override;
    void SetAccountReport(const std::string& text) override;
    std::string NewLocalPartText() const override;
    void SetNewLocalPartText(const std::string& text) override;
    std::string SelectedDomain() const override;
    void SetTargetLabel(const std::string& text) override;
    bool ExpiryTicked() const override;
    void SetExpiryTicked(bool ticked) override;
    std::string NewCalendarText() const override;
    void ClearAddressList(AddressList list) override;
    void FillAddressList(AddressList list, const std::vector<AddressEntry>& entries) override;
    std::string SelectedChangeEntry() const override;
    std::string ChangeCalendarText() const override;
    // Resets only the remembered index to its starting value; the row highlighted in the tree is
    // not touched.
    void ForgetListSelection() override { SelectedListIndex = 0; }
    // Hands over at most one entry a call, so several ticked addresses take several calls.
    std::optional<std::string> TakeFirstCheckedDeleteEntry() override;
    std::string PrefixText() const override;
    void SetPrefixText(const std::string& text) override;
    std::string SuffixText() const override;
    void SetSuffixText(const std::string& text) override;
    bool ProxyTicked() const override;
    void SetProxyTicked(bool ticked) override;
    std::string ProxyNameText() const override;
    void SetProxyNameText(const std::string& text) override;
    std::string ProxyPortText() const override;
    void SetProxyPortText(const std::string& text) override;
    bool LoginTicked() const override;
    void SetLoginTicked(bool ticked) override;
    std::string LoginNameText() const override;
    void SetLoginNameText(const std::string& text) override;
    std::string LoginPasswordText() const override;
    void SetLoginPasswordText(const std::string& text) override;
    void ShowProxyBoxes(bool visible) override;
    void ShowLoginFrame(bool visible) override;
    void ShowLoginBoxes(bool visible) override;
    // Returns a reference, not a pointer, so the check box must exist before the core asks for it.
    AutostartCheckBox& AutostartBox() override;

    // --- Tray handlers -------------------------------------------------------
    void TrayLeftButtonDown(int& iconNumber) override;
    void TrayLeftDoubleClick(int& iconNumber) override;
    void TrayRightButtonDown(int& iconNumber) override;
    void TrayRightButtonUp(int& iconNumber) override;
    // The tray menu popped up at the mouse; `chosen` answers it in tests
    // (null: the user chooses).
    void ShowTrayMenu();
    // Stays set until replaced, so whatever it captures by reference must live as long as the menu
    // can still open.
    std::function<void(class QMenu&)> trayMenuHook;

    // --- For tests -----------------------------------------------------------
    QTabBar* tabBar() const { return tabs_; }
    QStackedWidget* pages() const { return pages_; }
    QPushButton* button(int index) const;
    QLabel* statusLabel() const { return statusText_; }
    // A reference to the live image: later drawing shows through it. Take a copy to compare two
    // states.
    const QImage& progressImage() const { return progress_; }
    QLabel* targetLabel() const { return targetLabel_; }
    QCheckBox* expiryBox() const { return expiry_; }
    QCalendarWidget* newCalendar() const { return myCal_; }
    QCalendarWidget* changeCalendar() const { return myChgCal_; }
    QLabel* expiryLabel() const { return verfallLabel_; }
    QTreeWidget* changeList() const { return chgList_; }
    QTreeWidget* deleteList() const { return delList_; }
    QLineEdit* localPartBox() const { return prefixTB_; }
    QLineEdit* mainAddressBox() const { return mainAddress_; }
    QLineEdit* passwordBox() const { return password_; }
    QPlainTextEdit* accountReport() const { return accountReport_; }
    FocusLineEdit* prefixBox() const { return prefix_; }
    FocusLineEdit* suffixBox() const { return suffix_; }
    QLineEdit* exampleBox() const { return example_; }
    QCheckBox* proxyBox() const { return proxy_; }
    FocusLineEdit* proxyNameBox() const { return proxyName_; }
    PortLineEdit* proxyPortBox() const { return proxyPort_; }
    QCheckBox* loginBox() const { return login_; }
    QGroupBox* loginFrame() const { return loginFrame_; }
    FocusLineEdit* loginNameBox() const { return loginName_; }
    FocusLineEdit* loginPasswordBox() const { return loginPassword_; }
    QDate DefaultExpiryDate() const;

  protected:
    void closeEvent(QCloseEvent* event) override;
    // Sees only the objects this window was installed on as a filter; returning true swallows the
    // event before the widget gets it.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* buildWelcomePage();
    QWidget* buildNewPage();
    QWidget* buildChangePage();
    QWidget* buildDeletePage();
    QWidget* buildAccountPage();
    QWidget* buildOptionsPage();
    QPushButton* addButton(int index, const QString& caption, QWidget* parent);
    void expiryToggled(bool ticked);
    // One handler can serve both calendars, because the caller passes the flag that belongs to the
    // one clicked: newDayChosen_ or changeDayChosen_.
    void calendarPicked(QCalendarWidget* calendar, bool& chosen);
    void UpdateVerfallLabel();
    void changeEntryClicked(QTreeWidgetItem* item);
    void columnClicked(QTreeWidget* list, int column);
    void proxyToggled();
    void Unload();
    QTreeWidget* listOf(AddressList list) const;

    // Declared before core_ and therefore destroyed after it, so the launcher and the references
    // are still there while the core goes down. Keep this order.
    Ports ports_;
    std::unique_ptr<AmbrelCore> core_;
    // The widget pointers start as null, so code that runs before its page is built can tell that
    // the widget is missing.
    QTabBar* tabs_ = nullptr;
    // Separate from the tab strip, so a clicked tab and the page shown can differ for a while:
    // page 1 opens only after the log-on has succeeded.
    QStackedWidget* pages_ = nullptr;
    // Keyed by the button's number, not its position, so gaps in the numbering do no harm.
    std::map<int, QPushButton*> buttons_;
    QLabel* statusText_ = nullptr;
    QLabel* progressLabel_ = nullptr;
    QImage progress_;
    QTimer* timer_ = nullptr;
    ClickableImage* image1_ = nullptr;
    ClickableImage* image2_ = nullptr;

    QLineEdit* prefixTB_ = nullptr;
    QComboBox* hostList_ = nullptr;
    QLabel* targetLabel_ = nullptr;
    QCheckBox* expiry_ = nullptr;
    QWidget* calendarFrame_ = nullptr;
    QCalendarWidget* myCal_ = nullptr;
    QLabel* verfallLabel_ = nullptr;
    // A QCalendarWidget has a selected date from the start, so the date alone cannot tell a day
    // the user picked from the preset one. This flag can.
    bool newDayChosen_ = false;

    QTreeWidget* chgList_ = nullptr;
    QCalendarWidget* myChgCal_ = nullptr;
    bool changeDayChosen_ = false;
    int SelectedListIndex = 0;
    QTreeWidget* delList_ = nullptr;
    // There is one column and one order for both trees, so a click in the change list also alters
    // what the delete list's next click starts from.
    int lastColumn_ = 0;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;

    QPlainTextEdit* accountReport_ = nullptr;
    QLineEdit* mainAddress_ = nullptr;
    QLineEdit* password_ = nullptr;
    QLabel* mainAddressInfo_ = nullptr;

    FocusLineEdit* prefix_ = nullptr;
    FocusLineEdit* suffix_ = nullptr;
    QLineEdit* example_ = nullptr;
    QCheckBox* proxy_ = nullptr;
    // A container, since hiding a parent in Qt hides its children too; the tick in proxy_ is set
    // by a call of its own.
    QWidget* proxyBoxes_ = nullptr;
    FocusLineEdit* proxyName_ = nullptr;
    PortLineEdit* proxyPort_ = nullptr;
    QGroupBox* loginFrame_ = nullptr;
    QCheckBox* login_ = nullptr;
    QWidget* loginBoxes_ = nullptr;
    FocusLineEdit* loginName_ = nullptr;
    FocusLineEdit* loginPassword_ = nullptr;
    QtAutostartCheckBox* autostart_ = nullptr;

    bool AutostartMode = false;
    bool endRequested_ = false;
    bool unloaded_ = false;
};

}  // namespace traytools::ambrel
