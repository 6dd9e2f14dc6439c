#pragma once
// The "Verifying file format..." window (dialog 16999, modeless) that the
// MPEG parse callbacks show while an MPEG file is read: the file (1121),
// the total (1061) and the done (1060) byte counts as "%s bytes" with
// thousands separators, the bar (1101) and the percentage (1102). Its
// Cancel asks 153 and, answered Yes, sets the flag the next report reads.
//
// VerifyFileFormatWindow is the parse callbacks' port on top of it: it
// makes the window through the installed dialog host on the first report
// of a parse and destroys it at the end or on Cancel.
#include <cstdint>
#include <memory>
#include <string>

#include "brislex/document/ui_ports.h"
#include "brislex/recording/mpeg_parse_callback.h"

namespace brislex {

class CDlgVerifyFileFormat : public DialogController {
  public:
    static constexpr int IDD = 16999;
    static constexpr int kFileText = 1121;
    static constexpr int kTotalText = 1061;
    static constexpr int kCountText = 1060;
    static constexpr int kProgressBar = 1101;
    static constexpr int kPercentText = 1102;
    // Totals above this are counted in thousands for the percentage.
    static constexpr uint32_t kScaleAbove = 1000;

    int dialogId() const override { return IDD; }
    // Becomes the current window; the byte format 255.
    void onInitDialog(DialogView& view) override;
    // Asks 153; Yes sets the cancel flag (the window stays).
    void onCancel() override;

    void SetFileText(const std::string& text);
    // Total 0: nothing.
    void SetProgressRange(uint32_t done, uint32_t total);
    // Only once a total is set.
    void SetProgress(uint32_t done);
    // Runs the waiting window events; the cancel flag.
    bool PumpMessages();

    int Percentage() const { return percentage_; }
    bool IsCancelled() const { return cancelled_; }

  private:
    std::string bytes(uint32_t count) const;

    std::string format_;
    uint32_t total_ = 0;
    int percentage_ = 0;
    bool cancelled_ = false;
};

// The window shown now (null when none).
CDlgVerifyFileFormat* CurrentVerifyFileFormat();

// The parse callbacks' port: one window per parse through the dialog host.
class VerifyFileFormatWindow : public VerifyFileFormatPort {
  public:
    ~VerifyFileFormatWindow() override;
    bool Create() override;
    void Destroy() override;
    void SetFileText(const std::string& text) override;
    void SetProgressRange(uint32_t done, uint32_t total) override;
    void SetProgress(uint32_t done) override;
    bool PumpMessages() override;
    // How many windows were made (each parse makes one).
    int Created() const { return created_; }

  private:
    std::unique_ptr<CDlgVerifyFileFormat> dialog_;
    DialogHost* host_ = nullptr;
    int created_ = 0;
};

}  // namespace brislex
