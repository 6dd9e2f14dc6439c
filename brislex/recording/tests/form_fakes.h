#pragma once
// A recording fake of a project form's widgets: the chooser's items, the
// status lines, the timers, the checked step and the help requests.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "brislex/recording/project_form.h"

namespace brislex::testing {

class FakeFormWidgets : public ProjectFormPort {
  public:
    void SetRecorderItems(const std::vector<RecorderItem>& i, int s) override {
        items = i;
        selected = s;
    }
    void SetStatusLine(const std::string& text) override { statusLines.push_back(text); }
    void ShowDriveControls(bool visible) override { driveControls = visible; }
    void SetTimer(int id, int ms) override { timers[id] = ms; }
    void KillTimer(int id) override { timers.erase(id); }
    void CheckStep(uint32_t command) override { checked = command; }
    void ShowPanes(bool visible) override { panes = visible; }
    std::optional<int> TopPanePercent() override { return topPercent; }
    void ShowHelp(uint32_t context) override { help.push_back(context); }

    std::vector<RecorderItem> items;
    int selected = -2;
    std::vector<std::string> statusLines;
    bool driveControls = true;
    std::map<int, int> timers;
    uint32_t checked = 0;
    bool panes = false;
    std::optional<int> topPercent;
    std::vector<uint32_t> help;
};

}  // namespace brislex::testing
