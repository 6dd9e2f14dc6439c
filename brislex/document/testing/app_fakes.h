#pragma once
// Fakes of the application object's and the main view's ports. The host,
// the writing library, the settings writes and the forms record into one
// shared journal, so that a test reads the order of start-up and shut-down
// as one list of lines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "brislex/document/app.h"
#include "disclibs/ferrow/drive_list.h"
#include "disclibs/ferrowex/real_drives.h"

namespace brislex::testing {

using Journal = std::vector<std::string>;

// The host's steps as journal lines ("resources", "cursors", "recent N",
// "splash", "template", "main window", "show", "free cursors", "free
// resources", "options", "about").
class FakeAppHost : public AppHost {
  public:
    explicit FakeAppHost(Journal& journal) : journal_(journal) {}
    void LoadResources() override { journal_.push_back("resources"); }
    void LoadCursors() override { journal_.push_back("cursors"); }
    void SetRecentFiles(const std::vector<std::string>& files) override {
        recent = files;
        journal_.push_back("recent " + std::to_string(files.size()));
    }
    bool ShowSplash() override {
        journal_.push_back("splash");
        return true;
    }
    void RegisterDocumentTemplate() override { journal_.push_back("template"); }
    bool CreateMainWindow(CBrislexDoc& d, CBrislexView& v) override {
        journal_.push_back("main window");
        doc = &d;
        view = &v;
        return createWindow;
    }
    void ShowMainWindow() override { journal_.push_back("show"); }
    void FreeCursors() override { journal_.push_back("free cursors"); }
    void FreeResources() override { journal_.push_back("free resources"); }
    bool RunOptionsSheet(const std::string& caption) override {
        journal_.push_back("options " + caption);
        if (editOptions) editOptions();
        return optionsOk;
    }
    void ShowAboutBox() override { journal_.push_back("about"); }

    bool createWindow = true;
    bool optionsOk = true;
    std::function<void()> editOptions;
    std::vector<std::string> recent;
    CBrislexDoc* doc = nullptr;
    CBrislexView* view = nullptr;

  private:
    Journal& journal_;
};

// The writing library's entries, journaled; with `listNone` they take a
// reference on the drive list without adding the writing library's drives.
class JournalingWriters : public WriterLibraryPort {
  public:
    explicit JournalingWriters(Journal& journal) : journal_(journal) {}
    uint32_t InitA(uint32_t flags) override { return init("A", flags); }
    uint32_t InitB(uint32_t flags) override { return init("B", flags); }
    uint32_t ExitA() override { return exit("A"); }
    uint32_t ExitB() override { return exit("B"); }
    bool listNone = false;

  private:
    uint32_t init(const char* which, uint32_t flags) {
        journal_.push_back(std::string("InitWriterLibrary") + which + " " + std::to_string(flags));
        if (!listNone) return *which == 'A' ? InitWriterLibraryA(flags) : InitWriterLibraryB(flags);
        ferrow::DriveList::instance().Acquire();
        return 0;
    }
    uint32_t exit(const char* which) {
        // The drives the library still lists when it is told to end.
        journal_.push_back(std::string("ExitWriterLibrary") + which + " with " +
                           std::to_string(ferrow::DriveList::instance().WriterCount()) +
                           " recorders");
        if (!listNone) return *which == 'A' ? ExitWriterLibraryA() : ExitWriterLibraryB();
        ferrow::DriveList::instance().Release();
        return 0;
    }
    Journal& journal_;
};

// The real settings store; every write of the settings key is journaled
// ("set <name>").
class JournalingSettings : public RegistrySettingsStore {
  public:
    JournalingSettings(Journal& journal, std::filesystem::path userFile,
                       std::shared_ptr<platform::registry::Store> machine = nullptr)
        : RegistrySettingsStore(std::move(userFile), std::move(machine)), journal_(journal) {}
    bool write(std::string_view key, std::string_view name,
               const platform::registry::Value& value) override {
        if (key == kSettingsKey) journal_.push_back("set " + std::string(name));
        return RegistrySettingsStore::write(key, name, value);
    }

  private:
    Journal& journal_;
};

// The system's memory, with a failing allocation on request; frees are
// journaled ("free buffer").
class FakeLockedMemory : public LockedMemoryPort {
  public:
    explicit FakeLockedMemory(Journal& journal) : journal_(journal) {}
    void* Allocate(size_t size) override {
        ++allocations;
        if (allocations == failAt) return nullptr;
        sizes.push_back(size);
        return std::calloc(size, 1);
    }
    void Free(void* block, size_t) override {
        if (!block) return;
        journal_.push_back("free buffer");
        std::free(block);
    }
    int allocations = 0;
    int failAt = 0;  // the allocation that fails (1-based), 0 for none
    std::vector<size_t> sizes;

  private:
    Journal& journal_;
};

// A form that journals what the view asks of it ("form 3 panes", "form 3
// step 2", "form 3 audio t1.wav", ...).
class FakeForm : public ProjectForm {
  public:
    FakeForm(Journal& journal, int type, bool window)
        : journal_(journal), type_(type), window_(window) {}
    bool HasWindow() override { return window_; }
    void CreatePanes() override { note("panes"); }
    void OnInitialUpdate() override { note("initial update"); }
    void Show() override { note("show"); }
    void Step1() override { note("step 1"); }
    void Step2() override { note("step 2"); }
    void Step3() override { note("step 3"); }
    void Help() override { note("help"); }
    void AddAudioFile(const std::string& path) override { note("audio " + path); }
    void AddVideoFile(const std::string& path) override { note("video " + path); }
    int CurrentPart() override { return part; }
    int part = 0;

  private:
    void note(const std::string& what) {
        journal_.push_back("form " + std::to_string(type_) + " " + what);
    }
    Journal& journal_;
    int type_;
    bool window_;
};

// Makes FakeForms ("create 3 id 3", "destroy 3"); `noWindow` types get a
// form without a window, `failing` types none.
class FakeFormFactory : public FormFactory {
  public:
    explicit FakeFormFactory(Journal& journal) : journal_(journal) {}
    ProjectForm* CreateForm(int type, int childId, const CCreateContext&) override {
        journal_.push_back("create " + std::to_string(type) + " id " + std::to_string(childId));
        if (failing.count(type)) return nullptr;
        forms.push_back(std::make_unique<FakeForm>(journal_, type, !noWindow.count(type)));
        types.push_back(type);
        return forms.back().get();
    }
    void DestroyForm(ProjectForm* form) override {
        for (size_t i = 0; i < forms.size(); ++i)
            if (forms[i].get() == form) {
                journal_.push_back("destroy " + std::to_string(types[i]));
                forms.erase(forms.begin() + long(i));
                types.erase(types.begin() + long(i));
                return;
            }
        ADD_FAILURE() << "a form destroyed twice or never made";
    }
    std::set<int> failing, noWindow;
    std::vector<std::unique_ptr<FakeForm>> forms;
    std::vector<int> types;

  private:
    Journal& journal_;
};

// The view's window ("chooser on", "chooser off", "focus", "background
// <path>", "help contents").
class FakeViewWindow : public MainViewWindow {
  public:
    explicit FakeViewWindow(Journal& journal) : journal_(journal) {}
    void ShowChooser(bool show) override {
        journal_.push_back(show ? "chooser on" : "chooser off");
    }
    void SetFocusToView() override { journal_.push_back("focus"); }
    void ReloadBackground(const std::string& picture) override {
        journal_.push_back("background " + picture);
    }
    bool OfferHelpToCapture() override { return captureTakesHelp; }
    void OpenHelpContents() override { journal_.push_back("help contents"); }
    bool captureTakesHelp = false;

  private:
    Journal& journal_;
};

}  // namespace brislex::testing
