/*
 * Shows the status of long work in two small Qt windows, one with two text lines and two bars, the
 * other with a single waiting text. QtStatusWindows creates them as children of its parent_ and
 * returns each inside a port object that forwards calls to it. Window and port may end in either
 * order, as the port watches the window through a QPointer. The progress window starts hidden
 * until Show(), while the wait window appears as soon as it is constructed.
 */
#include "velmorex/ui/progress_window.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

#include "velmorex/ui/controls/resources.h"

namespace velmorex::ui {

namespace {

constexpr int kStatusBarTop = 99;
constexpr int kProgressWidth = 360;
constexpr int kWaitWidth = 280;

QString StatusText(const std::string& text) { return QString::fromStdString(text); }

// Owns a status window that may already have gone with its parent.
template <typename Window, typename Port>
class OwnedStatusWindow : public Port {
  public:
    explicit OwnedStatusWindow(Window* window) : window_(window) {}
    // The QPointer turns null when the parent has already destroyed the window, and deleting null
    // does nothing, so the window is not deleted twice.
    ~OwnedStatusWindow() override { delete window_.data(); }

  protected:
    QPointer<Window> window_;
};

class OwnedProgressWindow : public OwnedStatusWindow<ProgressWindowDlg, ProgressWindowPort> {
  public:
    using OwnedStatusWindow::OwnedStatusWindow;
    void Show() override { call([](auto& w) { w.Show(); }); }
    void Hide() override { call([](auto& w) { w.Hide(); }); }
    void SetCaption(const std::string& t) override { call([&](auto& w) { w.SetCaption(t); }); }
    void SetUpperBar(int p) override { call([&](auto& w) { w.SetUpperBar(p); }); }
    void SetLowerBar(int p) override { call([&](auto& w) { w.SetLowerBar(p); }); }
    void SetFirstLine(const std::string& t) override { call([&](auto& w) { w.SetFirstLine(t); }); }
    void SetSecondLine(const std::string& t) override { call([&](auto& w) { w.SetSecondLine(t); }); }
    void Close(int result) override { call([&](auto& w) { w.Close(result); }); }

  private:
    // Every forwarded call passes through here, so calls that arrive after the window has gone are
    // dropped instead of reaching a destroyed object.
    template <typename Fn>
    void call(Fn fn) {
        if (window_) fn(*window_);
    }
};

class OwnedWaitWindow : public OwnedStatusWindow<CWaitDlg, WaitWindowPort> {
  public:
    using OwnedStatusWindow::OwnedStatusWindow;
    void SetText(const std::string& text) override {
        if (window_) window_->SetText(text);
    }
};

QProgressBar* StatusBar(QWidget* parent, int id) {
    auto* bar = new QProgressBar(parent);
    bar->setObjectName(QString::number(id));
    bar->setRange(0, kStatusBarTop);
    bar->setValue(0);
    bar->setTextVisible(false);
    return bar;
}

QLabel* StatusLine(QWidget* parent, int id) {
    auto* line = new QLabel(parent);
    line->setObjectName(QString::number(id));
    // Plain text keeps Qt from reading characters such as "<" in a message as markup.
    line->setTextFormat(Qt::PlainText);
    // A long text never widens the window.
    line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return line;
}

}  // namespace

// --- Progress window ---------------------------------------------------------

ProgressWindowDlg::ProgressWindowDlg(QWidget* parent) : QDialog(parent) {
    setObjectName("144");
    setWindowTitle("Progress window");
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    first_ = StatusLine(this, kFirstLine);
    upper_ = StatusBar(this, kUpperBar);
    second_ = StatusLine(this, kSecondLine);
    lower_ = StatusBar(this, kLowerBar);
    layout->addWidget(first_);
    layout->addWidget(upper_);
    layout->addWidget(second_);
    layout->addWidget(lower_);
    setFixedWidth(kProgressWidth);
    hide();
}

// QDialog sends both Escape and the close box to reject(). Leaving it empty keeps the window open
// for them; Close() still works because it goes through done().
void ProgressWindowDlg::reject() {}

void ProgressWindowDlg::keyPressEvent(QKeyEvent* event) {
    // The dialog has no button for Enter to press, so it is handled here: accept() hides the
    // window with the result Accepted. The object stays alive, and its port can go on updating it
    // or show it again.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void ProgressWindowDlg::Show() {
    show();
    raise();
}

void ProgressWindowDlg::Hide() {
    hide();
}

void ProgressWindowDlg::SetCaption(const std::string& text) {
    setWindowTitle(StatusText(text));
}

void ProgressWindowDlg::SetUpperBar(int position) {
    // QProgressBar ignores a value outside its range, so without the clamp the bar would stay at
    // its old position. A position of 100 becomes 99, which is a full bar, and -5 becomes 0.
    upper_->setValue(std::clamp(position, 0, kStatusBarTop));
}

void ProgressWindowDlg::SetLowerBar(int position) {
    lower_->setValue(std::clamp(position, 0, kStatusBarTop));
}

void ProgressWindowDlg::SetFirstLine(const std::string& text) {
    first_->setText(StatusText(text));
}

void ProgressWindowDlg::SetSecondLine(const std::string& text) {
    second_->setText(StatusText(text));
}

void ProgressWindowDlg::Close(int result) {
    done(result);
    hide();
}

// --- Wait window ---------------------------------------------------------------

CWaitDlg::CWaitDlg(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName("131");
    auto* layout = new QHBoxLayout(this);
    text_ = new QLabel("Calculating...please wait", this);
    text_->setObjectName(QString::number(kText));
    text_->setTextFormat(Qt::PlainText);
    text_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* icon = new QLabel(this);
    icon->setObjectName(QString::number(kIcon));
    icon->setPixmap(controls::ResourcePixmap(kIcon));
    layout->addWidget(text_, 1);
    layout->addWidget(icon);
    setFixedWidth(kWaitWidth);
    // The size must be settled before the centring below, which uses rect().
    adjustSize();
    // Centres over a visible parent, otherwise on the available area of the screen. On an area
    // 1920 wide starting at 0 the centre is 959 and that of the 280 wide window 139, so its left
    // edge lands at 820.
    const QRect area = parent && parent->isVisible() ? parent->frameGeometry()
                       : screen()                    ? screen()->availableGeometry()
                                                     : QRect();
    if (area.isValid()) move(area.center() - rect().center());
    show();
    raise();
    // Paints at once instead of waiting for the event loop, so the text is drawn even if the
    // caller starts computing right away. SetText repaints its label for the same reason.
    repaint();
}

void CWaitDlg::SetText(const std::string& text) {
    text_->setText(StatusText(text));
    text_->repaint();
}

// --- The port ------------------------------------------------------------------

std::unique_ptr<ProgressWindowPort> QtStatusWindows::CreateProgressWindow() {
    return std::make_unique<OwnedProgressWindow>(new ProgressWindowDlg(parent_));
}

std::unique_ptr<WaitWindowPort> QtStatusWindows::CreateWaitWindow() {
    return std::make_unique<OwnedWaitWindow>(new CWaitDlg(parent_));
}

// Qt keeps override cursors on a stack, so each call with true needs its own call with false:
// after two on and one off the wait cursor is still showing.
void QtStatusWindows::WaitCursor(bool on) {
    if (on)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

}  // namespace velmorex::ui
