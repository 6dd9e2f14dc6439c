#pragma once
// Tarnwick's engine: the watch pass that mirrors one local folder to a
// folder on an FTP server, the handling of the watch switches, loading
// and saving definition files, and the start-up and exit of the program.
// Plain C++ on the window thread; the window implements MirrorView and
// forwards the user's edits. The pass yields to the message loop often:
// changes of the switches, definition loads and folder choices that come
// in meanwhile wait until it has returned (whenIdle).
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/ports/ports.h"
#include "traytools/common/simple_ftp.h"
#include "traytools/tarnwick/definitions.h"
#include "traytools/tarnwick/mirror_settings.h"
#include "traytools/tarnwick/protocol.h"
#include "traytools/tarnwick/scan.h"

namespace traytools::tarnwick {

// What the engine shows; the main window implements it. Calls that show a
// state never run the window's own change handlers.
class MirrorView {
  public:
    enum class Switch {
        Watch,
        Autostart,
        ConfirmDelete,
        PlaySounds,
        Passive,
        NoSubfolders,
        IgnoreErrors
    };
    virtual ~MirrorView() = default;
    virtual void showBox(int box, const std::string& text) = 0;
    virtual void showSwitch(Switch which, bool on) = 0;
    virtual void showIntervalRow(int row) = 0;
    virtual void showNameCaseRow(int row) = 0;
    // The watch switch and the no-subfolders box.
    virtual void enableWatchSwitches(bool enabled) = 0;
    virtual void focusWatchSwitch() = 0;
    virtual void setCaption(const std::string& caption) = 0;
    virtual void showMainWindow() = 0;
    virtual void hideMainWindow() = 0;
    virtual void setStatusText(const std::string& text) = 0;
    // Window icon and tray icon (1 busy, 2 active, 3 stopped) and tray tip.
    virtual void showWatchState(int state, const std::string& tip) = 0;
    // The one-second timer that calls MirrorEngine::tick.
    virtual void setTimerEnabled(bool enabled) = 0;
};

// The single-file transfers (0 done, -1 failed, status out). An upload
// makes the folders of remoteDir after its first `existingLength`
// characters where the server lacks them.
class FtpPort {
  public:
    virtual ~FtpPort() = default;
    virtual int16_t upload(const std::string& server, const std::string& user,
                           const std::string& password, bool passive, bool binary,
                           const std::string& localFile, const std::string& remoteDir,
                           const std::string& remoteName, size_t existingLength,
                           std::string& status) = 0;
    virtual int16_t remove(const std::string& server, const std::string& user,
                           const std::string& password, bool passive, bool binary,
                           const std::string& remoteDir, const std::string& remoteName,
                           std::string& status) = 0;
    // The transfers of one pass come between these two calls, so that a
    // port can keep one connection for them.
    virtual void passBegins() {}
    virtual void passEnds() {}
};
// The shared modules' single-file upload and delete, over one connection
// from passBegins to passEnds (a session of their own outside a pass).
class CommonFtp : public FtpPort {
  public:
    int16_t upload(const std::string& server, const std::string& user, const std::string& password,
                   bool passive, bool binary, const std::string& localFile,
                   const std::string& remoteDir, const std::string& remoteName,
                   size_t existingLength, std::string& status) override;
    int16_t remove(const std::string& server, const std::string& user, const std::string& password,
                   bool passive, bool binary, const std::string& remoteDir,
                   const std::string& remoteName, std::string& status) override;
    void passBegins() override { inPass_ = true; }
    void passEnds() override;

  private:
    traytools::SimpleFtpSession session_;
    bool inPass_ = false;
};

// Plays a wave file to its end; false with the reason when it cannot.
class SoundPort {
  public:
    virtual ~SoundPort() = default;
    virtual bool play(const std::string& file, std::string& why) = 0;
};

// Runs the window's pending events once and returns.
class MessageLoop {
  public:
    virtual ~MessageLoop() = default;
    virtual void yield() = 0;
};

struct FileDialogRequest {
    bool save = false;
    std::string title;
    std::string initialFolder;
    std::string suggestedName;  // saving only
    std::string filter;         // "Tarnwick-Dateien (*.Tarnw)"
    std::string defaultSuffix;  // "Tarnw"
};
// The load and save dialog: the chosen path, or "" on Cancel.
class FileDialogPort {
  public:
    virtual ~FileDialogPort() = default;
    virtual std::string askFileName(const FileDialogRequest& request) = 0;
};

struct EnginePorts {
    MirrorView& view;
    FtpPort& ftp;
    SoundPort& sound;
    MessageLoop& loop;
    const platform::ports::Clock& clock;
    FileSystem& fs = RealFileSystem::instance();
};

class MirrorEngine {
  public:
    enum class Option { ConfirmDelete, PlaySounds, Passive, IgnoreErrors };
    static constexpr uint32_t CounterWrap = 25'920'000;
    static constexpr int TrayIconNumber = 0;

    explicit MirrorEngine(EnginePorts ports);

    const MirrorSettings& settings() const { return settings_; }
    bool autostartTicked() const { return autostart_; }
    Protocol& protocol() { return protocol_; }

    // --- Edits from the window (the window shows them already) ----------
    void setBox(int box, std::string text);
    void setIntervalIndex(int row);
    void setNameCase(int row);
    void setOption(Option option, bool on);
    // The watch switch and the no-subfolders box run their handling; the
    // autostart box writes or removes the definition's autostart entry.
    void watchSwitchChanged(bool on);
    void noSubfoldersChanged(bool on);
    void autostartChanged(bool on);

    // --- Watch -----------------------------------------------------------
    // One tick of the one-second timer.
    void tick();
    void RunWatchPass();
    void SetWatchActive(bool quiet);
    bool WatchSettingsComplete();
    // 1 busy, or -1: 2 active or 3 stopped by the watch switch.
    void ShowWatchState(int state);
    // True while a pass or a baseline scan runs.
    bool busy() const { return busyDepth_ > 0; }
    bool passRunning() const { return passRunning_; }
    // Runs `change` now, or after the running pass has returned.
    void whenIdle(std::function<void()> change);
    // A running pass ends at its next yield with the known list unchanged.
    void requestStop();
    // Waits for the running pass, turns the watch off, lets `browse` choose
    // a folder (empty: none), puts it into box 4 and turns the watch back
    // on as it was (a new baseline).
    void ChooseWatchedFolder(std::function<std::string()> browse);

    const ScanList& knownList() const { return known_; }
    uint32_t secondCounter() const { return counter_; }

    // --- Definitions -------------------------------------------------------
    const std::string& definitionFile() const { return definitionFile_; }
    // Why the current definition file could not be read whole ("": it
    // could); such a file is written only when the user saves it.
    const std::string& definitionDamage() const { return damage_; }
    void setDefinitionFile(std::string path) { definitionFile_ = std::move(path); }
    std::string CurrentDefinitionName() const { return DefinitionName(definitionFile_); }
    std::string caption() const { return caption_; }
    void UpdateCaption();
    // 0 save, 1 load, 2 defaults. Loads wait for a running pass.
    void LoadSaveFtpDefinitions(int mode);
    // The dialog until a ".Tarnw" file or Cancel, then save (0) or load (1).
    // False on Cancel.
    bool SaveLoadFtpDefsViaDialog(int mode, bool isNew, FileDialogPort& dialog);
    // The toolbar's "new": the defaults, then the save dialog; Cancel puts
    // back the settings as they were.
    void NewDefinition(FileDialogPort& dialog);
    void ApplyAutostartSetting();

    // --- Start and exit ----------------------------------------------------
    // Chooses the definition file, shows the window, loads the definition,
    // hides the window when a start by "/AUTOSTART" or with a named file
    // has complete settings, writes the start line. True when it hid.
    bool StartUp(const std::vector<std::string>& arguments);
    bool startupComplete() const { return startupComplete_; }
    // Saves the definition and writes the exit line.
    void ShutDown();

    // Changes a failed or stopped pass left undone (the failed one and all
    // queued behind it): the next pass makes them whatever the known list
    // says, so switching the watch on again with its new baseline loses
    // none of them. They are kept beside the definition file
    // (PendingFileOf) from the moment a pass plans them until one has
    // carried them out, so that neither an exit nor a crash loses them:
    // loading the definition takes them up again.
    using PendingChange = traytools::tarnwick::PendingChange;
    const std::vector<PendingChange>& pendingChanges() const { return undone_; }

  private:
    // Failed: a failure that may pass (a lost connection, a busy server);
    // Refused: the server refused for good (a 5xx reply).
    enum class Change { Done, Failed, Refused, Gone };
    // When a change the server keeps refusing is tried next.
    struct RetryPace {
        int refusals = 0;
        std::chrono::system_clock::time_point notBefore;
    };
    struct PassStopped {};
    struct PlannedChange {
        std::string path;
        bool upload = true;
        bool binary = false;
        size_t index = 0;    // in the current list (uploads)
        bool known = false;  // the known list holds the path
    };
    // The changes of a pass; pending ones whose retry is not due yet go to
    // `deferred` instead.
    std::vector<PlannedChange> planChanges(const MirrorSettings& s, const ScanList& current,
                                           std::vector<PendingChange>& deferred);
    bool retryDue(const std::string& path) const;
    void noteRefusal(const std::string& path);
    void forgetPacesNotPending();
    void keepUndone(const std::vector<PlannedChange>& plan, size_t from,
                    std::vector<PendingChange> failed);

    // Writes the changes still to do beside the definition file (the file
    // removed when there are none); nothing when the file holds them already.
    void storePending(const std::vector<PendingChange>& changes);
    std::vector<PendingChange> readPending() const;

    void applyWatchSwitch(bool on);
    void setWatchSwitch(bool on);
    void handleWatchSwitch();
    void applyNoSubfolders(bool on);
    void setAutostart(bool on);
    void load(int mode);
    void save();
    void reportDamage();
    void restoreSettings(const MirrorSettings& before);
    void drainPending();
    void beginBusy() { ++busyDepth_; }
    void endBusy();
    void yieldInPass();
    void DoEventsEvery(int n);
    bool folderReachable(const MirrorSettings& s);
    bool isMountPoint(const std::string& folder);
    Change TransferChange(const MirrorSettings& s, const std::string& path, bool upload,
                          bool binary);
    void PlaySound(const MirrorSettings& s, const std::string& name);
    void status(const std::string& text) { ports_.view.setStatusText(text); }
    std::string timeText() const { return TimeText(ports_.clock); }

    EnginePorts ports_;
    Protocol protocol_;
    MirrorSettings settings_;
    bool autostart_ = false;
    std::string definitionFile_;
    std::string damage_;  // why the current definition file was not read whole
    std::string caption_;
    bool startupComplete_ = false;

    ScanList known_;
    std::vector<PendingChange> undone_;
    std::unordered_map<std::string, RetryPace> retryPace_;
    std::vector<PendingChange> storedPending_;  // what storedPendingFile_ holds
    std::string storedPendingFile_;
    bool pendingStoreReported_ = false;
    uint32_t counter_ = 0;
    bool tickBusy_ = false;
    bool passRunning_ = false;
    bool stopRequested_ = false;
    int busyDepth_ = 0;
    std::deque<std::function<void()>> pending_;
    int eventCount_ = 0;

    bool baselineWasMountPoint_ = false;
    bool unreachableReported_ = false;
    bool soundFailureReported_ = false;
};

}  // namespace traytools::tarnwick
