/*
 * Keeps the last rows, selection and summary the views send, and a growing list of context menus,
 * for tests to compare. New rows reset the selection, so a view that preserves it must send it
 * after the rows.
 */
#pragma once
// Recording fakes of the audio track list's widget and its pane's summary.
#include <string>
#include <vector>

#include "brislex/views/audio_tracks.h"

namespace brislex::testing {

class FakeAudioList : public AudioListPort {
  public:
    void SetRows(const std::vector<AudioRow>& r) override {
        rows = r;
        selected.assign(r.size(), false);
    }
    void SetSelected(const std::vector<bool>& s) override { selected = s; }
    void ShowContextMenu(int menu) override { menus.push_back(menu); }
    std::vector<AudioRow> rows;
    std::vector<bool> selected;
    std::vector<int> menus;
};

class FakePane : public AudioPanePort {
  public:
    void SetSummary(const std::string& text) override { summary = text; }
    std::string summary;
};

}  // namespace brislex::testing
