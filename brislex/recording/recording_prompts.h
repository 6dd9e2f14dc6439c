#pragma once
// The prompts that interrupt a recording: Insert Disc (222), which polls
// the recorder every second until a fitting disc is in, and the Overburn
// Writing warning (320); with the Record routines' ports over them.
#include <cstdint>
#include <functional>

#include "brislex/document/layout_checks.h"
#include "brislex/document/ui_ports.h"
#include "brislex/recording/record_routines.h"

namespace brislex {

class CBrislexApp;

inline constexpr int IDD_INSERT_DISC = 222;
inline constexpr int IDD_OVERBURN = 320;
inline constexpr int IDC_INSERT_DISC_TEXT = 1097;
inline constexpr int IDC_INSERT_DISC_ICON = 1098;
inline constexpr int kInsertDiscTimer = 101;
inline constexpr int kInsertDiscTickMs = 1000;
inline constexpr int IDI_MUSIC_CD = 273;

// The text of Insert Disc for a disc kind.
std::string InsertDiscText(uint32_t kind, uint32_t number);

class CDlgInsertDisc : public DialogController {
  public:
    // Turns the application's disc polling on.
    CDlgInsertDisc(CBrislexApp& app, CDrive* drive, uint32_t kind, uint32_t numberOrId);
    int dialogId() const override { return IDD_INSERT_DISC; }
    void onInitDialog(DialogView& view) override;
    void onTimer(int timer) override;
    // Closes the tray and polls once; ends only for a fitting disc.
    void onOk() override;
    void onCancel() override;

  private:
    void poll();

    CBrislexApp& app_;
    CDrive* drive_;
    uint32_t kind_;
    uint32_t numberOrId_;
};

class CDlgOverburn : public DialogController {
  public:
    int dialogId() const override { return IDD_OVERBURN; }
    void onInitDialog(DialogView&) override {}
};

// The recording Error! box (32567): the status text of the code with the
// error icon; "&Close" ends it, "&View Error Log" (1246) sends the View Log
// File command to the main window and leaves it open.
inline constexpr int IDD_RECORD_ERROR = 32567;
inline constexpr int IDC_RECORD_ERROR_TEXT = 1097;
inline constexpr int IDC_RECORD_ERROR_ICON = 1098;
inline constexpr int IDC_VIEW_ERROR_LOG = 1246;
inline constexpr int IDI_RECORD_ERROR = 282;
class CDlgRecordError : public DialogController {
  public:
    CDlgRecordError(uint32_t status, std::function<void(uint32_t)> sendToMainWindow)
        : status_(status), send_(std::move(sendToMainWindow)) {}
    int dialogId() const override { return IDD_RECORD_ERROR; }
    void onInitDialog(DialogView& view) override;
    void onCommand(int control, int notification) override;

  private:
    uint32_t status_;
    std::function<void(uint32_t)> send_;
};

// The ports over the installed dialog host.
class DialogInsertDisc : public InsertDiscPort {
  public:
    explicit DialogInsertDisc(CBrislexApp& app) : app_(app) {}
    int RunInsertDisc(CDrive* drive, uint32_t kind, uint32_t id) override;

  private:
    CBrislexApp& app_;
};
class DialogOverburn : public OverburnPort {
  public:
    int RunOverburn() override;
};

}  // namespace brislex
