#pragma once
// The Loading session dialog (234, "Loading session") without its window:
// it reads the last session of the disc in the recorder with the Loading
// session variant of the session directory reader and merges it into the
// data layout, so that the layout continues the disc. It ends with IDOK
// when the session was added (or the disc holds none) and with IDCANCEL
// otherwise; the layout document then says that it could not load the
// session.
#include <cstdint>
#include <string>

#include "brislex/document/layout_checks.h"
#include "brislex/document/ui_ports.h"
#include "brislex/recording/session_reader.h"

namespace brislex {

class CBrislexApp;

class CDlgLoadingSession : public DialogController {
  public:
    static constexpr int IDD = 234;
    static constexpr int kTimer = 1;
    static constexpr int kTimerMilliseconds = 50;

    // `recorder` holds the disc that `info` describes; `mergeAnswers` is the
    // application's pair of merge answers. All must outlive the dialog.
    CDlgLoadingSession(CBrislexDoc* doc, const DISC_SESSION_TRACK_INFO& info, CDrive* recorder,
                       int* mergeAnswers);

    int dialogId() const override { return IDD; }
    void onInitDialog(DialogView&) override { OnInitDialog(); }
    void onTimer(int timer) override { OnTimer(timer); }

    // OK at once when the disc holds no session; Cancel without a layout;
    // else timer 1 at 50 ms.
    void OnInitDialog();
    // Reads the last session: on success the volume label and the tree go
    // to the layout and the dialog ends with OK; otherwise the tree read so
    // far is deleted and it ends with Cancel.
    void OnTimer(int timer);

    // The reader's result (0 before a read) and the volume label it found.
    uint32_t ReadResult() const { return result_; }
    const std::string& VolumeLabel() const { return m_volumeLabel; }

  private:
    void end(int result);

    CBrislexDoc* m_doc;
    const DISC_SESSION_TRACK_INFO& m_discInfo;
    CDrive* m_recorder;
    int* m_mergeAnswers;
    CFileNodeEx m_root;
    std::string m_volumeLabel;
    uint32_t result_ = 0;
};

// The Loading session port of the layout checks: runs the dialog modally
// through the installed dialog host, on the application's current recorder
// with its merge answers.
class LoadingSessionRunner : public LoadingSessionPort {
  public:
    explicit LoadingSessionRunner(CBrislexApp& app) : app_(app) {}
    int RunLoadingSession(CBrislexDoc& doc, const DISC_SESSION_TRACK_INFO& info) override;

  private:
    CBrislexApp& app_;
};

}  // namespace brislex
