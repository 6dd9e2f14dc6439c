#pragma once
// The wizard framework's windows:
//   CWizardDialog  a dialog with "< Back", "Next >", "Finish", "Cancel" and a
//                  placeholder over which one page shows at a time;
//   CWizardPage    one step: a white child widget whose controls are made at
//                  its first activation (OnInitDialog) and then kept.
// The navigation itself is WizardNavigator's; Enter and Escape inside a page
// never end the wizard, and the close box acts as Cancel.
#include <QDialog>
#include <QFont>
#include <QWidget>

#include "velmorex/ui/controller/wizard.h"

class QFrame;
class QPushButton;
class QVBoxLayout;

namespace velmorex::ui {

class CWizardDialog;

class CWizardPage : public QWidget, public WizardPage {
    Q_OBJECT
  public:
    explicit CWizardPage(QWidget* parent = nullptr);

    // Makes the page's controls; the base sets the white background, black
    // text and the title font.
    virtual void OnInitDialog();
    const QFont& titleFont() const { return titleFont_; }
    CWizardDialog* wizard() const;

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    QFont titleFont_;
};

class CWizardDialog : public QDialog, public WizardWindow {
    Q_OBJECT
  public:
    explicit CWizardDialog(QWidget* parent = nullptr);
    ~CWizardDialog() override;

    void AddPage(CWizardPage* page, int pageId) { nav_.AddPage(page, pageId); }
    void SetPlaceholderID(int id);
    WizardNavigator& navigator() { return nav_; }
    CWizardPage* GetPage(int index) const { return static_cast<CWizardPage*>(nav_.GetPage(index)); }
    QPushButton* button(int id) const;

    int exec() override;
    void reject() override;
    // Takes every created page down (once); a derived wizard that owns its
    // pages calls it from its destructor.
    void DestroyPages();

    // WizardWindow
    bool CreatePageWindow(WizardPage& page) override;
    void ShowPageWindow(WizardPage& page, bool shown) override;
    void DestroyPageWindow(WizardPage& page) override;
    void EnableButton(int id, bool enabled) override;

  protected:
    // The dialog's start; derived wizards extend it.
    virtual void OnInitDialog();
    // The Finish command; the base is the framework's.
    virtual void OnFinish();

  private:
    WizardNavigator nav_{*this};
    QFrame* placeholder_ = nullptr;
    QVBoxLayout* placeholderLayout_ = nullptr;
    bool destroyed_ = false;
};

}  // namespace velmorex::ui
