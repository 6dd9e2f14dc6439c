#pragma once
// The message preview: the judged message's header fields and its body as
// text with clickable links, fetched further through the preview's own
// session (TPreviewSession) while the window is open.
#include <QDialog>
#include <memory>
#include <string>

#include "quorvane/ui/controller/command_ports.h"
#include "quorvane/ui/controller/preview_body.h"
#include "quorvane/ui/controller/preview_links.h"
#include "quorvane/ui/controller/preview_session.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QStatusBar;
class QTimer;

namespace quorvane {

class THighlightedMemo;

class TPreviewForm : public QDialog, public IPreviewView, public IPreviewLinkPort {
  public:
    explicit TPreviewForm(QWidget* parent = nullptr);
    ~TPreviewForm() override;

    // Must be called before the window is shown.
    void Init(THeuristicEmail& email, const TMailSessionAccountInfo* account, TPrefs& prefs,
              bool showRaw);

    // --- IPreviewView ---
    void SetStatusText(const std::string& text) override;
    std::string StatusText() const override;
    void RenderBody() override;
    void ShowHeaderFields() override;
    void RetrievalChanged(bool retrieving) override;
    // --- IPreviewLinkPort ---
    bool ShowLinkWarning(const std::string& target, bool& dontWarnAgain) override;
    bool OpenLink(const std::string& target) override;

    void DisplayRawCheckBoxClick();
    void DoingSomethingTimerTimer();

    TPreviewSession& Core() { return core_; }
    TPreviewBody& Body() { return *body_; }

    QLineEdit* FromEdit = nullptr;
    QLineEdit* DateEdit = nullptr;
    QLineEdit* ToEdit = nullptr;
    QLineEdit* SubjectEdit = nullptr;
    QCheckBox* DisplayRawCheckBox = nullptr;
    THighlightedMemo* BodyMemo = nullptr;
    QStatusBar* StatusBar = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QLabel* StatusLabel = nullptr;
    QTimer* DoingSomethingTimer = nullptr;

  protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void SpanClick(tColorSpan& span, const std::string& text);
    void SpanMouseover(tColorSpan& span, const std::string& text, bool entered);
    void EmailEditClick(QLineEdit* edit);

    TPreviewSession core_;
    std::unique_ptr<TPreviewBody> body_;
    TPrefs* prefs_ = nullptr;
    std::string savedStatus_;
    bool activated_ = false;
    bool progressForward_ = true;
};

// Serves the controller's preview command: a new preview over the active
// window, modal, closed and freed before it returns.
class TQtPreviewWindow : public IPreviewWindow {
  public:
    void ShowPreview(THeuristicEmail& message, const TMailSessionAccountInfo* account, TPrefs& prefs,
                     bool showRaw) override;
};

}  // namespace quorvane
