/*
 * Moves a wizard between its pages by calling page and window hooks in a fixed order. Next and
 * Back choose a target, ActivatePage creates it on first use and swaps it in, and the buttons
 * change only after that succeeds. The active page is found by its flag rather than stored, so
 * activation must clear the old flag before setting a new one. Finish, Cancel and Destroy pass
 * over pages not yet created.
 */
#include "velmorex/ui/controller/wizard.h"

namespace velmorex::ui {

void WizardNavigator::AddPage(WizardPage* page, int pageId) {
    page->pageId_ = pageId;
    page->owner_ = this;
    pages_.push_back(page);
}

WizardPage* WizardNavigator::GetPage(int index) const {
    if (index < 0 || index >= GetPageCount()) return nullptr;
    return pages_[static_cast<size_t>(index)];
}

WizardPage* WizardNavigator::GetActivePage() const {
    for (WizardPage* page : pages_)
        if (page->active_) return page;
    return nullptr;
}

// With duplicate ids the page added first wins.
WizardPage* WizardNavigator::GetPageByID(int pageId) const {
    for (WizardPage* page : pages_)
        if (page->pageId_ == pageId) return page;
    return nullptr;
}

int WizardNavigator::indexOf(const WizardPage* page) const {
    for (size_t i = 0; i < pages_.size(); ++i)
        if (pages_[i] == page) return static_cast<int>(i);
    return -1;
}

// The state is recorded here as well as sent to the window, so IsEnabled needs no answer from it.
void WizardNavigator::enable(int id, bool enabled) {
    enabled_[id] = enabled;
    window_.EnableButton(id, enabled);
}

bool WizardNavigator::IsEnabled(int id) const {
    const auto it = enabled_.find(id);
    return it != enabled_.end() && it->second;
}

bool WizardNavigator::ActivatePage(WizardPage* page) {
    if (!page) return false;
    if (!page->created_) {
        if (!window_.CreatePageWindow(*page)) return false;
        page->created_ = true;
        page->owner_ = this;
        if (!page->OnCreatePage()) return false;
    }
    // Comes after creation, so a target that can't be created leaves the current page showing. If
    // the current page refuses, the target stays created but hidden, and later Finish and Cancel
    // calls ask it too.
    if (!DeactivatePage()) return false;
    window_.ShowPageWindow(*page, true);
    page->OnSetActive();
    page->active_ = true;
    return true;
}

bool WizardNavigator::DeactivatePage() {
    WizardPage* active = GetActivePage();
    if (!active) return true;
    // Asked before hiding, so a refusal leaves the page visible and active. Having no active page
    // counts as success.
    if (!active->OnKillActive()) return false;
    window_.ShowPageWindow(*active, false);
    active->active_ = false;
    return true;
}

void WizardNavigator::Start() {
    if (!DeactivatePage()) return;
    EnableBack(false);
    if (GetPageCount() < 2) {
        EnableFinish(true);
        EnableNext(false);
    } else {
        EnableFinish(false);
        EnableNext(true);
    }
    (void)ActivatePage(GetFirstPage());  // a refused first page leaves the wizard empty
}

void WizardNavigator::Next() {
    WizardPage* active = GetActivePage();
    if (!active) return;
    const int r = active->OnWizardNext();
    if (r == -1) return;
    // From index 0 an answer of 0 leads to index 1. On the last page the index is out of range,
    // GetPage gives null and nothing changes.
    WizardPage* target = r != 0 ? GetPageByID(r) : GetPage(indexOf(active) + 1);
    if (!target || !ActivatePage(target)) return;
    if (target == GetLastPage()) {
        EnableNext(false);
        EnableFinish(true);
    }
    EnableBack(true);
}

void WizardNavigator::Back() {
    WizardPage* active = GetActivePage();
    if (!active) return;
    const int r = active->OnWizardBack();
    if (r == -1) return;
    WizardPage* target = r != 0 ? GetPageByID(r) : GetPage(indexOf(active) - 1);
    if (!target || !ActivatePage(target)) return;
    // Finish goes off only on the first page; on a middle page it keeps its earlier state.
    if (target == GetFirstPage()) {
        EnableBack(false);
        EnableFinish(false);
    }
    EnableNext(true);
}

bool WizardNavigator::Finish() {
    WizardPage* active = GetActivePage();
    // Only asks: the page stays shown and active, so the wizard can go on if a page refuses.
    if (active && !active->OnKillActive()) return false;
    for (WizardPage* page : pages_)
        if (page->created_ && !page->OnWizardFinish()) return false;
    return true;
}

bool WizardNavigator::Cancel() {
    for (WizardPage* page : pages_)
        if (page->created_ && !page->OnQueryCancel()) return false;
    return true;
}

void WizardNavigator::Destroy() {
    for (WizardPage* page : pages_) {
        if (!page->created_) continue;
        // A refusing page keeps its window and its flags, and the loop goes on to the next one.
        if (!page->OnKillActive()) continue;
        page->OnDestroyPage();
        window_.DestroyPageWindow(*page);
        page->created_ = false;
        page->active_ = false;
    }
}

}  // namespace velmorex::ui
