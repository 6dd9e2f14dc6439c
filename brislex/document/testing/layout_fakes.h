#pragma once
// Fakes of the layout document's ports, for every test that builds a
// layout: scripted answers, recorded calls.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "brislex/document/layout_document.h"
#include "brislex/document/string_table.h"
#include "brislex/document/ui_ports.h"

namespace brislex::testing {

// A defaults file holding one record (or none).
class FakeDefaults : public DefaultsPort {
  public:
    bool AccessDefaultsFile(DefaultsRecord& out, bool read) override {
        ++reads;
        if (!read || !present) return false;
        out = record;
        return true;
    }
    bool present = false;
    DefaultsRecord record{};
    int reads = 0;
};

// The replace dialog answering from a script; an unexpected question
// fails the test and answers cancel.
class ScriptedReplace : public ReplacePromptPort {
  public:
    uint32_t ConfirmReplace(const CFileNode& existing, const CFileNode&) override {
        asked.push_back(existing.GetFileName());
        if (answers.empty()) {
            ADD_FAILURE() << "unexpected replace question for " << existing.GetFileName();
            return kAnswerCancel;
        }
        const uint32_t a = answers.front();
        answers.pop_front();
        return a;
    }
    std::deque<uint32_t> answers;
    std::vector<std::string> asked;
};

// The main view: a project type, and OpenLayoutForm as the view does it
// (types 2-8 open a form, any other shows "Invalid CD layout.").
class FakeMainView : public MainViewPort {
  public:
    int GetProjectType() override { return projectType; }
    bool OpenLayoutForm(uint8_t layoutType) override {
        opened.push_back(layoutType);
        if (layoutType >= kLayoutData && layoutType <= kLayoutCustom) {
            projectType = ProjectTypeOf(layoutType);
            return true;
        }
        ShowMessageId(IDS_INVALID_LAYOUT);
        return false;
    }
    void OnFileClose() override { ++closes; }
    int GetCurrentPart() override { return currentPart; }
    int projectType = 0;
    int currentPart = 0;
    int closes = 0;
    std::vector<int> opened;
};

// The properties sheet: records the caption, edits the CD-Text as told.
class FakeSheet : public LayoutSheetPort {
  public:
    Result RunLayoutSheet(int projectType, const std::string& caption, DiscCdText* cdText) override {
        calls.push_back({projectType, caption, cdText != nullptr});
        if (cdText) {
            seenCdText = *cdText;
            if (newCdText) *cdText = *newCdText;
        }
        return result;
    }
    struct Call {
        int projectType;
        std::string caption;
        bool withCdText;
    };
    std::vector<Call> calls;
    Result result;
    std::optional<DiscCdText> newCdText;
    DiscCdText seenCdText;
};

// The save question and chooser.
class FakeSaveQuestion : public SaveQuestionPort {
  public:
    uint32_t AskSaveChanges(const std::string& title) override {
        titles.push_back(title);
        return answer;
    }
    std::optional<std::filesystem::path> ChooseSavePath(const std::string&) override { return path; }
    uint32_t answer = kAnswerNo;
    std::optional<std::filesystem::path> path;
    std::vector<std::string> titles;
};

// A pane that records what reached it.
class RecordingView : public LayoutView {
  public:
    void OnUpdate(int hint, CFileNode* root) override {
        calls.push_back("update " + std::to_string(hint) + (root ? " root" : ""));
    }
    void OnAddItems() override { calls.push_back("add"); }
    void RunRecord() override { calls.push_back("record"); }
    void SelectRoot() override { calls.push_back("select root"); }
    void OnViewCommand(uint32_t command) override { calls.push_back("command " + std::to_string(command)); }
    std::vector<std::string> calls;
};

}  // namespace brislex::testing
