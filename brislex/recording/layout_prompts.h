#pragma once
// The prompts of the checks a layout goes through before it is written:
// the modeless Validating CD Layout window (240) with its progress and
// Cancel question, the File Not Found question (286) about a source that
// is gone, and the Invalid Source question (325) of the video item list;
// with the layout checks' ports over the installed dialog host.
#include <cstdint>
#include <string>

#include "brislex/document/layout_checks.h"
#include "brislex/document/ui_ports.h"

namespace brislex {

inline constexpr int IDNO = 7;

// --- Validating CD Layout ------------------------------------------------------------
class CDlgValidateLayout : public DialogController {
  public:
    static constexpr int IDD = 240;
    static constexpr int kCurrentItem = 1062;
    static constexpr int kProgress = 1101;
    static constexpr int kPercent = 1102;
    // Waiting events handled at each step, at most.
    static constexpr int kPumpsPerStep = 12;

    int dialogId() const override { return IDD; }
    void onInitDialog(DialogView&) override {}
    void onOk() override {}
    // Question 153; Yes sets the cancel flag.
    void onCancel() override;

    // Shows the item; with a total, the share done and a pump of waiting
    // events; 201 once a Cancel was confirmed (never for total 0).
    uint32_t UpdateProgress(const std::string& current, uint64_t done, uint64_t total);

    int m_percentage = -1;
    int m_range = 100;
    bool m_cancel = false;
};

// The layout checks' progress port: the window lives from Open to Close.
class DialogValidateProgress : public ValidateProgressPort {
  public:
    void Open() override;
    uint32_t UpdateProgress(const std::string& current, uint64_t done, uint64_t total) override;
    void Close() override;

  private:
    CDlgValidateLayout dialog_;
    bool shown_ = false;
};

// --- File Not Found --------------------------------------------------------------------
class CDlgFileNotFound : public DialogController {
  public:
    static constexpr int IDD = 286;
    static constexpr int kText = 1097;
    static constexpr int kBrowse = 1031;
    static constexpr int kDelete = 1254;
    static constexpr uint32_t kAllFilesFilter = 247;

    explicit CDlgFileNotFound(std::string missing) : m_missing(std::move(missing)) {}
    int dialogId() const override { return IDD; }
    // Text 257 with the missing path.
    void onInitDialog(DialogView& view) override;
    // Browse: the file chooser on the missing file's name (it must exist);
    // a chosen path ends with IDOK, a cancelled browse keeps the dialog.
    // Delete: IDYES.
    void onCommand(int control, int notification) override;
    void onOk() override {}

    std::string m_missing;
    std::string m_replacement;
};

// The layout checks' port: the dialog modally through the host.
class DialogFileNotFound : public FileNotFoundPort {
  public:
    Answer AskFileNotFound(const std::string& missing) override;
};

// --- Invalid Source --------------------------------------------------------------------
class CDlgInvalidSource : public DialogController {
  public:
    static constexpr int IDD = 325;
    static constexpr int kSourceText = 1310;
    static constexpr int kRequiredText = 1309;
    static constexpr int kPromptText = 1312;

    int dialogId() const override { return IDD; }
    void onInitDialog(DialogView& view) override;
    // Yes (6) ends with IDYES, No (7) with IDNO.
    void onCommand(int control, int notification) override;
    void onOk() override {}
    // Escape and the close box answer as the default button, No.
    void onCancel() override;

    std::string m_source;    // what the source is
    std::string m_required;  // what the layout wants
    std::string m_prompt;    // the question
    std::string m_file;      // the file asked about: named in the caption
};

}  // namespace brislex
