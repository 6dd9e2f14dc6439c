#pragma once
#include <functional>
// The recording result dialog CDlgCongratulations (275): what was done, at
// which speed and how long it took; the image recorder keeps the
// template's text. Button 1247 stays hidden and disabled.
#include <chrono>
#include <cstdint>
#include <string>

#include "brislex/document/ui_ports.h"

namespace brislex {

class CBrislexApp;

inline constexpr int IDD_CONGRATULATIONS = 275;
inline constexpr int IDC_RESULT_ICON = 1170;
inline constexpr int IDC_RESULT_TEXT = 1097;
inline constexpr int IDC_RESULT_SPARE = 1247;
inline constexpr int IDI_RESULT_WRITE = 274;
inline constexpr int IDI_RESULT_TEST = 280;

// "Elapsed time: hh:mm:ss" of the absolute difference, in whole seconds.
std::string ElapsedText(std::chrono::system_clock::time_point start, std::chrono::system_clock::time_point end);

class CDlgCongratulations : public DialogController {
  public:
    CDlgCongratulations(const CBrislexApp& app, int kind) : app_(app), kind_(kind) {}
    int dialogId() const override { return IDD_CONGRATULATIONS; }
    void onInitDialog(DialogView& view) override;

  private:
    const CBrislexApp& app_;
    int kind_;
};

// The report port of the windows: the result dialog and the record error
// dialog through the dialog host; `sendToMainWindow` carries the error
// dialog's View Error Log command.
class DialogRecordingReport : public RecordingReportPort {
  public:
    explicit DialogRecordingReport(const CBrislexApp& app, std::function<void(uint32_t)> sendToMainWindow = {})
        : app_(app), send_(std::move(sendToMainWindow)) {}
    void showResultDialog(int context) override;
    void showRecordErrorDialog(uint32_t status) override;

  private:
    const CBrislexApp& app_;
    std::function<void(uint32_t)> send_;
};

}  // namespace brislex
