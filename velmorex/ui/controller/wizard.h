#pragma once
// The wizard framework's navigation without Qt: the page list, the active
// page, the Back, Next, Finish and Cancel button states, and the Next, Back,
// Finish, Cancel and destroy sequences. The Qt wizard (CWizardDialog) owns
// the windows and drives this class; a page (CWizardPage) implements
// WizardPage.
#include <cstddef>
#include <map>
#include <vector>

namespace velmorex::ui {

// Standard wizard button ids.
inline constexpr int ID_WIZBACK = 12323;
inline constexpr int ID_WIZNEXT = 12324;
inline constexpr int ID_WIZFINISH = 12325;
inline constexpr int kWizardCancel = 2;

class WizardNavigator;

// One step of a wizard: the operations the navigation asks, with their base
// behaviour. OnWizardBack and OnWizardNext answer 0 (the neighbouring page),
// -1 (stay) or the dialog id of the page to go to.
class WizardPage {
  public:
    virtual ~WizardPage() = default;

    virtual bool OnCreatePage() { return true; }
    virtual void OnDestroyPage() {}
    virtual bool OnKillActive() { return true; }
    virtual void OnSetActive() {}
    virtual bool OnQueryCancel() { return true; }
    virtual int OnWizardBack() { return 0; }
    virtual int OnWizardNext() {
        UpdateData();
        return 0;
    }
    virtual bool OnWizardFinish() {
        UpdateData();
        return true;
    }
    // Reads the controls into the members.
    virtual void UpdateData() {}

    int pageId() const { return pageId_; }
    bool created() const { return created_; }
    bool active() const { return active_; }
    WizardNavigator* owner() const { return owner_; }

  private:
    friend class WizardNavigator;
    int pageId_ = 0;
    bool created_ = false;
    bool active_ = false;
    WizardNavigator* owner_ = nullptr;
};

// The window side of a wizard.
class WizardWindow {
  public:
    virtual ~WizardWindow() = default;
    // Creates the page's window, hidden and disabled; false when it cannot.
    virtual bool CreatePageWindow(WizardPage& page) = 0;
    // Shows the page over the placeholder (enabled, with the focus), or hides it.
    virtual void ShowPageWindow(WizardPage& page, bool shown) = 0;
    virtual void DestroyPageWindow(WizardPage& page) = 0;
    // Enables or disables the button of that id; nothing when there is none.
    virtual void EnableButton(int id, bool enabled) = 0;
};

class WizardNavigator {
  public:
    explicit WizardNavigator(WizardWindow& window) : window_(window) {}

    // Appends a page (not owned) with its dialog id.
    void AddPage(WizardPage* page, int pageId);
    int GetPageCount() const { return static_cast<int>(pages_.size()); }
    WizardPage* GetPage(int index) const;
    WizardPage* GetFirstPage() const { return GetPage(0); }
    WizardPage* GetLastPage() const { return GetPage(GetPageCount() - 1); }
    WizardPage* GetActivePage() const;
    WizardPage* GetPageByID(int pageId) const;

    bool ActivatePage(WizardPage* page);
    bool DeactivatePage();

    void EnableBack(bool enabled) { enable(ID_WIZBACK, enabled); }
    void EnableNext(bool enabled) { enable(ID_WIZNEXT, enabled); }
    void EnableFinish(bool enabled) { enable(ID_WIZFINISH, enabled); }
    void EnableCancel(bool enabled) { enable(kWizardCancel, enabled); }
    // The state last set for the button (false before any).
    bool IsEnabled(int id) const;

    // The dialog's start: the first page shown, the buttons set.
    void Start();
    void Next();
    void Back();
    // The framework's Finish: true when the dialog ends with ID_WIZFINISH.
    bool Finish();
    // Cancel: true when the dialog ends as cancelled.
    bool Cancel();
    // The window is going away: every created page is taken down.
    void Destroy();

  private:
    int indexOf(const WizardPage* page) const;
    void enable(int id, bool enabled);

    WizardWindow& window_;
    std::vector<WizardPage*> pages_;
    std::map<int, bool> enabled_;
};

}  // namespace velmorex::ui
