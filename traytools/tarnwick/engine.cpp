#include "traytools/tarnwick/engine.h"

#include <filesystem>
#include <unordered_map>
#include <unordered_set>

#include "platform/inifile/inifile.h"
#include "traytools/common/app.h"
#include "traytools/common/settings.h"
#include "traytools/common/simple_ftp.h"
#include "traytools/common/text.h"

namespace tarnwick {

using traytools::AppProductName;

namespace {

constexpr int DefaultYieldEvery = 100;

const char* const SettingsIncompleteText =
    "Vor einer Aktivierung müssen Sie zunächst \\n(a) Angaben über den FTP-Server machen und "
    "\\n(b) das zu überwachende lokale Verzeichnis festlegen.";

std::string withoutLineBreaks(std::string text) {
    for (size_t at; (at = text.find("\r\n")) != std::string::npos;) text.replace(at, 2, " ");
    return text;
}

std::string parentOf(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    const size_t slash = folder.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : folder.substr(0, slash);
}

}  // namespace

// --- Transfers through the shared modules ----------------------------------

int16_t CommonFtp::upload(const std::string& server, const std::string& user,
                          const std::string& password, bool passive, bool binary,
                          const std::string& localFile, const std::string& remoteDir,
                          const std::string& remoteName, std::string& status) {
    return traytools::VornFTPSingleFileUpload(server, user, password, traytools::ToBool16(!passive),
                                              traytools::ToBool16(binary), localFile, remoteDir,
                                              remoteName, status);
}

int16_t CommonFtp::remove(const std::string& server, const std::string& user,
                          const std::string& password, bool passive, bool binary,
                          const std::string& remoteDir, const std::string& remoteName,
                          std::string& status) {
    return traytools::VornFTPSingleFileDelete(server, user, password, traytools::ToBool16(!passive),
                                              traytools::ToBool16(binary), remoteDir, remoteName,
                                              status);
}

// --- Settings and switches ---------------------------------------------------

MirrorEngine::MirrorEngine(EnginePorts ports)
    : ports_(ports), protocol_(ports.clock), definitionFile_(DefaultDefinitionFile()) {
    for (int i = 0; i < BoxCount; ++i) settings_.boxes[i] = DefaultBox(i);
    known_.reset();
}

void MirrorEngine::setBox(int box, std::string text) {
    if (box >= 0 && box < BoxCount) settings_.boxes[box] = std::move(text);
}

void MirrorEngine::setIntervalIndex(int row) {
    settings_.intervalIndex =
        traytools::LimitOrDefault(row, 0, static_cast<int32_t>(IntervalTable().size()) - 1, 0);
}

void MirrorEngine::setNameCase(int row) {
    settings_.nameCase = static_cast<NameCase>(traytools::LimitOrDefault(row, 0, 2, 0));
}

void MirrorEngine::setOption(Option option, bool on) {
    switch (option) {
        case Option::ConfirmDelete:
            settings_.confirmDelete = on;
            break;
        case Option::PlaySounds:
            settings_.playSounds = on;
            break;
        case Option::Passive:
            settings_.passive = on;
            break;
        case Option::IgnoreErrors:
            settings_.ignoreErrors = on;
            break;
    }
}

void MirrorEngine::watchSwitchChanged(bool on) {
    whenIdle([this, on] { applyWatchSwitch(on); });
}

void MirrorEngine::noSubfoldersChanged(bool on) {
    whenIdle([this, on] { applyNoSubfolders(on); });
}

void MirrorEngine::autostartChanged(bool on) {
    autostart_ = on;
    ApplyAutostartSetting();
}

void MirrorEngine::applyWatchSwitch(bool on) {
    if (on == settings_.watchOn) return;
    settings_.watchOn = on;
    handleWatchSwitch();
}

// The switch turned by the program (a load, an FTP error, the folder
// choice): shown, and handled when its state changes.
void MirrorEngine::setWatchSwitch(bool on) {
    if (on == settings_.watchOn) return;
    settings_.watchOn = on;
    ports_.view.showSwitch(MirrorView::Switch::Watch, on);
    handleWatchSwitch();
}

void MirrorEngine::handleWatchSwitch() {
    if (settings_.watchOn && !WatchSettingsComplete()) {
        settings_.watchOn = false;
        ports_.view.showSwitch(MirrorView::Switch::Watch, false);
        ShowWatchState(-1);
        traytools::ShowInformation(traytools::FormatText(SettingsIncompleteText));
    }
    SetWatchActive(false);
    if (startupComplete_) ports_.view.focusWatchSwitch();
}

void MirrorEngine::applyNoSubfolders(bool on) {
    if (on == settings_.noSubfolders) return;
    settings_.noSubfolders = on;
    SetWatchActive(true);
}

void MirrorEngine::setAutostart(bool on) {
    ports_.view.showSwitch(MirrorView::Switch::Autostart, on);
    if (on == autostart_) return;
    autostartChanged(on);
}

bool MirrorEngine::WatchSettingsComplete() {
    return !settings_.server().empty() && !settings_.localFolder().empty() &&
           DirExists(ports_.fs, settings_.localFolder());
}

void MirrorEngine::ShowWatchState(int state) {
    if (state == -1) state = settings_.watchOn ? 2 : 3;
    const char* suffix = state == 1   ? "- greift auf den Server zu"
                         : state == 2 ? "- aktiv"
                                      : "- gestoppt";
    ports_.view.showWatchState(state, caption_ + " " + suffix);
}

// --- Busy times and waiting changes -----------------------------------------

void MirrorEngine::whenIdle(std::function<void()> change) {
    if (busy()) {
        pending_.push_back(std::move(change));
        return;
    }
    change();
}

void MirrorEngine::endBusy() {
    if (--busyDepth_ == 0) drainPending();
}

void MirrorEngine::drainPending() {
    while (!pending_.empty() && !busy()) {
        auto change = std::move(pending_.front());
        pending_.pop_front();
        change();
    }
}

void MirrorEngine::requestStop() {
    if (passRunning_) stopRequested_ = true;
}

void MirrorEngine::yieldInPass() {
    ports_.loop.yield();
    if (stopRequested_) throw PassStopped{};
}

void MirrorEngine::DoEventsEvery(int n) {
    if (n <= 0) n = DefaultYieldEvery;
    if (++eventCount_ > n) {
        eventCount_ = 0;
        yieldInPass();
    }
}

void MirrorEngine::ChooseWatchedFolder(std::function<std::string()> browse) {
    whenIdle([this, browse = std::move(browse)] {
        const bool watching = settings_.watchOn;
        setWatchSwitch(false);
        const std::string folder = browse();
        if (!folder.empty() && traytools::AcceptAnsiText(folder)) {
            settings_.boxes[BoxLocalFolder] = traytools::WithBackslash(folder);
            ports_.view.showBox(BoxLocalFolder, settings_.boxes[BoxLocalFolder]);
        }
        setWatchSwitch(watching);
    });
}

// --- Timer and passes ----------------------------------------------------------

void MirrorEngine::tick() {
    if (++counter_ >= CounterWrap) counter_ = 0;
    if (tickBusy_) return;
    tickBusy_ = true;
    const auto& table = IntervalTable();
    const auto row = static_cast<size_t>(settings_.intervalIndex);
    const int32_t seconds = table[row < table.size() ? row : 0].seconds;
    if (counter_ % static_cast<uint32_t>(seconds) == 0) RunWatchPass();
    tickBusy_ = false;
}

void MirrorEngine::SetWatchActive(bool quiet) {
    beginBusy();
    ports_.view.enableWatchSwitches(false);
    ports_.view.setTimerEnabled(false);
    if (settings_.watchOn) {
        if (!quiet) protocol_.WriteProtocolLine(AppProductName() + " aktiviert.");
        ScanList baseline;
        ScanFolder(ports_.fs, baseline, settings_.localFolder(),
                   {.noSubfolders = settings_.noSubfolders}, [this] { ports_.loop.yield(); });
        known_ = std::move(baseline);
        baselineWasMountPoint_ = isMountPoint(settings_.localFolder());
        unreachableReported_ = false;
        counter_ = 0;
        ports_.view.setTimerEnabled(true);
    } else if (!quiet) {
        protocol_.WriteProtocolLine(AppProductName() + " wieder DE-aktiviert.");
    }
    ShowWatchState(-1);
    ports_.view.enableWatchSwitches(true);
    endBusy();
}

bool MirrorEngine::isMountPoint(const std::string& folder) {
    const auto self = ports_.fs.device(folder);
    const auto parent = ports_.fs.device(parentOf(folder));
    return self && parent && *self != *parent;
}

bool MirrorEngine::folderReachable(const MirrorSettings& s) {
    if (!DirExists(ports_.fs, s.localFolder())) return false;
    // A drive that was mounted at the baseline and is no longer: the folder
    // left behind is the empty mount point.
    return !baselineWasMountPoint_ || isMountPoint(s.localFolder());
}

void MirrorEngine::RunWatchPass() {
    if (passRunning_) return;
    passRunning_ = true;
    beginBusy();
    const MirrorSettings s = settings_;  // edits during the pass apply to the next one
    bool failed = false;
    std::vector<PlannedChange> plan;
    size_t next = 0;  // the first change not finished
    bool executing = false;
    std::vector<PendingChange> stillPending;
    try {
        if (!folderReachable(s)) {
            status("Lokales Verzeichnis nicht erreichbar - Durchgang übersprungen [" + timeText() +
                   "]");
            if (!unreachableReported_)
                protocol_.WriteProtocolLine("[FEHLER: Lokales Verzeichnis " + s.localFolder() +
                                            " nicht erreichbar]");
            unreachableReported_ = true;
        } else {
            if (unreachableReported_) {
                protocol_.WriteProtocolLine("Lokales Verzeichnis " + s.localFolder() +
                                            " wieder erreichbar.");
                unreachableReported_ = false;
            }
            ScanList current;
            std::vector<std::string> unlistable;
            ScanFolder(
                ports_.fs, current, s.localFolder(), {.noSubfolders = s.noSubfolders},
                [this] { yieldInPass(); }, &unlistable);
            // A subfolder that could not be opened keeps what was known of it.
            if (!unlistable.empty())
                for (size_t i = 1; i < known_.size(); ++i)
                    for (const auto& folder : unlistable)
                        if (known_.paths[i].starts_with(folder)) {
                            current.add(known_.paths[i], known_.times[i]);
                            break;
                        }
            plan = planChanges(s, current);
            executing = true;
            std::vector<bool> dropped(current.size(), false);
            for (; next < plan.size(); ++next) {
                DoEventsEvery(0);
                const PlannedChange& change = plan[next];
                const Change result = TransferChange(s, change.path, change.upload, change.binary);
                if (result == Change::Failed) {
                    if (!s.ignoreErrors) {
                        failed = true;
                        break;
                    }
                    // Tried again by the next pass, changed or not.
                    stillPending.push_back({change.path, change.upload});
                }
                // Never sent: the next pass must not delete it on the server.
                if (result == Change::Gone && change.upload && !change.known)
                    dropped[change.index] = true;
            }
            if (!failed) {
                ScanList kept;
                kept.reset();
                for (size_t i = 1; i < current.size(); ++i)
                    if (!dropped[i]) kept.add(std::move(current.paths[i]), current.times[i]);
                known_ = std::move(kept);
                undone_ = std::move(stillPending);
            }
        }
    } catch (const PassStopped&) {
        stopRequested_ = false;
        failed = false;
        if (executing) keepUndone(plan, next, stillPending);
    }
    if (failed) keepUndone(plan, next, stillPending);
    passRunning_ = false;
    if (failed) setWatchSwitch(false);
    endBusy();
}

std::vector<MirrorEngine::PlannedChange> MirrorEngine::planChanges(const MirrorSettings& s,
                                                                   const ScanList& current) {
    std::unordered_map<std::string_view, int64_t> known;
    for (size_t i = 1; i < known_.size(); ++i) known.emplace(known_.paths[i], known_.times[i]);
    std::unordered_set<std::string_view> pending;
    for (const auto& change : undone_) pending.insert(change.path);
    std::vector<PlannedChange> plan;
    auto accepted = [&](const std::string& path, bool& binary) {
        return TransferTypeOf(s, path, binary) && NotInExcludedFolder(s, path);
    };
    // Uploads first: new and changed files, and those a failed pass left.
    for (size_t i = 1; i < current.size(); ++i) {
        DoEventsEvery(0);
        const auto it = known.find(current.paths[i]);
        const bool unchanged = it != known.end() && it->second == current.times[i];
        bool binary = false;
        if ((unchanged && !pending.count(current.paths[i])) || !accepted(current.paths[i], binary))
            continue;
        plan.push_back({current.paths[i], true, binary, i, it != known.end()});
    }
    // Then deletions: vanished files, and deletions a failed pass left
    // (which a new baseline no longer knows of).
    std::unordered_set<std::string_view> present(current.paths.begin() + 1, current.paths.end());
    for (size_t i = 1; i < known_.size(); ++i) {
        DoEventsEvery(0);
        bool binary = false;
        if (present.count(known_.paths[i]) || !accepted(known_.paths[i], binary)) continue;
        plan.push_back({known_.paths[i], false, binary, 0, true});
    }
    for (const auto& change : undone_) {
        bool binary = false;
        if (change.upload || present.count(change.path) || known.count(change.path) ||
            !accepted(change.path, binary))
            continue;
        plan.push_back({change.path, false, binary, 0, false});
    }
    return plan;
}

void MirrorEngine::keepUndone(const std::vector<PlannedChange>& plan, size_t from,
                              std::vector<PendingChange> failed) {
    // The change in hand and every one queued behind it stay pending; a
    // new baseline does not swallow them.
    for (size_t i = from; i < plan.size(); ++i) failed.push_back({plan[i].path, plan[i].upload});
    undone_ = std::move(failed);
}

MirrorEngine::Change MirrorEngine::TransferChange(const MirrorSettings& s, const std::string& path,
                                                  bool upload, bool binary) {
    RemoteTarget target;
    if (!RemoteTargetOf(s, path, target)) return Change::Done;
    ShowWatchState(1);
    const std::string& url = target.url;
    const std::string message =
        (upload ? "Starte Upload von " + path + " nach " + url : "Lösche Datei " + url) +
        " (Mode: " + (binary ? "Binär" : "Ascii") + "/" + (s.passive ? "Passiv" : "Aktiv") + ")";
    status(message);
    protocol_.WriteProtocolLine(message);

    std::string ftpStatus;
    int16_t result = 0;
    if (upload) {
        FileSystem::Entry entry;
        if (ports_.fs.stat(path, entry) != FileSystem::EntryError::None ||
            entry.kind != FileSystem::Kind::File) {
            status("Upload von " + url + " übersprungen: Datei nicht mehr vorhanden [" +
                   timeText() + "]");
            protocol_.WriteProtocolLine("[Übersprungen: Datei nicht mehr vorhanden]");
            ShowWatchState(-1);
            return Change::Gone;
        }
        PlaySound(s, "hit");
        result = ports_.ftp.upload(s.server(), s.user(), s.password(), s.passive, binary, path,
                                   target.remoteDir, target.remoteName, ftpStatus);
        PlaySound(s, "upl");
    } else {
        if (s.confirmDelete) {
            platform::ports::MessageBoxRequest ask;
            ask.text = "Soll die Datei " + url + "\r\nwirklich gelöscht werden?";
            ask.caption = AppProductName();
            ask.buttons = platform::ports::MsgButtons::YesNo;
            ask.icon = platform::ports::MsgIcon::Question;
            ask.defaultButton = 1;
            if (traytools::MessageBoxes().show(ask) == platform::ports::MsgResult::No) {
                const std::string refused =
                    "Abbruch durch Anwender: " + url + " wurde nicht gelöscht.";
                status(refused);
                protocol_.WriteProtocolLine("[" + refused + "]");
                ShowWatchState(-1);
                return Change::Done;
            }
        }
        PlaySound(s, "hit");
        result = ports_.ftp.remove(s.server(), s.user(), s.password(), s.passive, binary,
                                   target.remoteDir, target.remoteName, ftpStatus);
        PlaySound(s, "del");
    }

    if (result != 0) {
        PlaySound(s, "err");
        if (s.ignoreErrors) {
            status("FTP-FEHLER -> siehe Protokoll [" + timeText() + "]");
        } else {
            ports_.view.showMainWindow();
            platform::ports::MessageBoxRequest error;
            error.text =
                "Bei der letzten FTP-Aktion kam es zu folgendem Problem:\r\n\r\n" + ftpStatus;
            error.caption = AppProductName();
            error.icon = platform::ports::MsgIcon::Error;
            traytools::MessageBoxes().show(error);
            status("ABBRUCH WEGEN FTP-FEHLER - WATCHDOG DEAKTIVIERT [" + timeText() + "]");
        }
        protocol_.WriteProtocolLine("[FEHLER: " + withoutLineBreaks(ftpStatus) + "]");
    } else {
        status(std::string(upload ? "Upload" : "Löschen") + " von " + url + " OK [" + timeText() +
               "]");
        protocol_.WriteProtocolLine("[OK]");
    }
    ShowWatchState(-1);
    return result != 0 ? Change::Failed : Change::Done;
}

void MirrorEngine::PlaySound(const MirrorSettings& s, const std::string& name) {
    if (!s.playSounds) return;
    std::string why;
    const std::string file = (traytools::AppFolder() / (name + ".WAV")).string();
    if (!ports_.sound.play(file, why) && !soundFailureReported_) {
        // Reported once a run: an unattended mirror must not stop for it.
        soundFailureReported_ = true;
        const std::string text = "[Sounds können nicht abgespielt werden: " + why + "]";
        protocol_.WriteProtocolLine(text);
        status(text);
    }
    if (passRunning_)
        yieldInPass();
    else
        ports_.loop.yield();
}

// --- Definitions ---------------------------------------------------------------

void MirrorEngine::UpdateCaption() {
    caption_ = CurrentDefinitionName() + " - [" + AppProductName() + "]";
    ports_.view.setCaption(caption_);
    ShowWatchState(-1);
}

void MirrorEngine::LoadSaveFtpDefinitions(int mode) {
    if (mode == 0) {
        save();
        return;
    }
    whenIdle([this, mode] { load(mode); });
}

void MirrorEngine::load(int mode) {
    if (mode == 1) undone_.clear();  // another job from now on
    const bool wasWatching = settings_.watchOn;
    const std::string& file = definitionFile_;
    if (mode == 1) damage_ = DefinitionDamage(file);
    const auto fields = DefinitionFields(IniRead(DefinitionSection, "FTP", "", file));
    for (int i = 0; i < BoxCount; ++i) {
        const bool fromFile = mode == 1 && static_cast<size_t>(i) < fields.size();
        settings_.boxes[i] = fromFile ? fields[i] : DefaultBox(i);
        ports_.view.showBox(i, settings_.boxes[i]);
    }
    if (mode == 1 && !fields.empty()) {
        autostart_ = traytools::AutostartEntryExists(file);
        ports_.view.showSwitch(MirrorView::Switch::Autostart, autostart_);
    }
    auto integer = [&](const char* key) {
        return IniInteger(IniRead(DefinitionSection, key, "0", file));
    };
    auto flag = [&](const char* key) { return (integer(key) & 1) != 0; };

    settings_.nameCase =
        static_cast<NameCase>(traytools::LimitOrDefault(integer("ULcase"), 0, 2, 0));
    ports_.view.showNameCaseRow(static_cast<int>(settings_.nameCase));
    settings_.intervalIndex = traytools::LimitOrDefault(
        integer("Intervall"), 0, static_cast<int32_t>(IntervalTable().size()) - 1, 0);
    ports_.view.showIntervalRow(settings_.intervalIndex);

    using Switch = MirrorView::Switch;
    settings_.confirmDelete = flag("ConfDel");
    ports_.view.showSwitch(Switch::ConfirmDelete, settings_.confirmDelete);
    settings_.playSounds = flag("Sound");
    ports_.view.showSwitch(Switch::PlaySounds, settings_.playSounds);
    settings_.passive = flag("Passiv");
    ports_.view.showSwitch(Switch::Passive, settings_.passive);

    const bool watch = flag("Watch");
    const bool watchChanges = watch != settings_.watchOn;
    setWatchSwitch(watch);
    const bool noSub = flag("NoSubDir");
    const bool noSubChanges = noSub != settings_.noSubfolders;
    ports_.view.showSwitch(Switch::NoSubfolders, noSub);
    applyNoSubfolders(noSub);
    settings_.ignoreErrors = flag("IgnoreErrors");
    ports_.view.showSwitch(Switch::IgnoreErrors, settings_.ignoreErrors);

    // A load while watching watches the loaded folder from now on: without
    // a new baseline its existing files would all be uploaded.
    if (wasWatching && settings_.watchOn && !watchChanges && !noSubChanges) SetWatchActive(true);
    UpdateCaption();
    if (mode == 1 && !damage_.empty()) reportDamage();
}

void MirrorEngine::reportDamage() {
    protocol_.WriteProtocolLine("[FEHLER: Definitionsdatei " + definitionFile_ +
                                " nicht vollständig lesbar: " + damage_ + "]");
    traytools::ShowInformation(
        "Die Definitionsdatei " + definitionFile_ + " konnte nicht vollständig gelesen werden (" +
        damage_ +
        ").\r\n\r\nAngezeigt wird, was lesbar war. Die Datei wird erst überschrieben, wenn Sie "
        "die Einstellungen unter ihrem Namen speichern; sie bleibt dann als " +
        DamagedDefinitionName(definitionFile_) + " erhalten.");
}

void MirrorEngine::save() {
    // A file that was not read whole is written only when the user saves
    // it (SaveLoadFtpDefsViaDialog), never at exit.
    if (!startupComplete_ || !damage_.empty()) {
        UpdateCaption();
        return;
    }
    std::string ftp;
    for (const auto& box : settings_.boxes) ftp += Trim(box) + "\t";
    const auto bit = [](bool on) { return on ? "1" : "0"; };
    const std::pair<const char*, std::string> values[] = {
        {"V", traytools::AppVersionText(257)},
        {"FTP", traytools::ScrambleText(ftp, true)},
        {"Intervall", std::to_string(settings_.intervalIndex)},
        {"ULcase", std::to_string(static_cast<int>(settings_.nameCase))},
        {"ConfDel", bit(settings_.confirmDelete)},
        {"Sound", bit(settings_.playSounds)},
        {"Passiv", bit(settings_.passive)},
        {"Watch", bit(settings_.watchOn)},
        {"NoSubDir", bit(settings_.noSubfolders)},
        {"IgnoreErrors", bit(settings_.ignoreErrors)},
    };
    // All keys in one write of the file: it is either the old or the new.
    IniRead(DefinitionSection, "V", "", definitionFile_);  // remembered as the last file
    platform::inifile::IniFile file(definitionFile_);
    bool written = true;
    for (const auto& [key, value] : values)
        if (!file.write(DefinitionSection, key, value)) written = false;
    if (!written || !file.save())
        protocol_.WriteProtocolLine("[FEHLER: Einstellungen konnten nicht in " + definitionFile_ +
                                    " gespeichert werden]");
    ApplyAutostartSetting();
    UpdateCaption();
}

void MirrorEngine::ApplyAutostartSetting() {
    if (autostart_)
        traytools::SetAutostartEntry(definitionFile_,
                                     {traytools::AppExePath().string(), definitionFile_});
    else
        traytools::RemoveAutostartEntry(definitionFile_);
}

void MirrorEngine::NewDefinition(FileDialogPort& dialog) {
    whenIdle([this, &dialog] {
        const MirrorSettings before = settings_;
        const ScanList knownBefore = known_;
        const bool mountPointBefore = baselineWasMountPoint_;
        load(2);
        // Cancel: the boxes get back what they held, or the exit would save
        // the defaults over the user's definition.
        if (SaveLoadFtpDefsViaDialog(0, true, dialog)) return;
        restoreSettings(before);
        if (before.watchOn && settings_.watchOn) {
            // Still watching the same folder: as if nothing had happened.
            known_ = knownBefore;
            baselineWasMountPoint_ = mountPointBefore;
        }
    });
}

void MirrorEngine::restoreSettings(const MirrorSettings& before) {
    using Switch = MirrorView::Switch;
    for (int i = 0; i < BoxCount; ++i) {
        settings_.boxes[i] = before.boxes[i];
        ports_.view.showBox(i, settings_.boxes[i]);
    }
    settings_.intervalIndex = before.intervalIndex;
    ports_.view.showIntervalRow(settings_.intervalIndex);
    settings_.nameCase = before.nameCase;
    ports_.view.showNameCaseRow(static_cast<int>(settings_.nameCase));
    const std::pair<Switch, bool MirrorSettings::*> options[] = {
        {Switch::ConfirmDelete, &MirrorSettings::confirmDelete},
        {Switch::PlaySounds, &MirrorSettings::playSounds},
        {Switch::Passive, &MirrorSettings::passive},
        {Switch::IgnoreErrors, &MirrorSettings::ignoreErrors}};
    for (const auto& [which, field] : options) {
        settings_.*field = before.*field;
        ports_.view.showSwitch(which, settings_.*field);
    }
    setWatchSwitch(before.watchOn);
    ports_.view.showSwitch(Switch::NoSubfolders, before.noSubfolders);
    applyNoSubfolders(before.noSubfolders);
    UpdateCaption();
}

bool MirrorEngine::SaveLoadFtpDefsViaDialog(int mode, bool isNew, FileDialogPort& dialog) {
    FileDialogRequest request;
    request.save = mode == 0;
    request.title = AppProductName() + ": FTP-Einstellungen " + (mode == 1 ? "laden" : "speichern");
    request.initialFolder = traytools::AppDataFolder().string();
    if (request.save) {
        // The name with its ending: a dot in a server name would otherwise
        // be taken for the ending, and the name refused below.
        request.suggestedName = isNew ? settings_.server() : CurrentDefinitionName();
        if (!EndsWithNoCase(request.suggestedName, DefinitionExtension))
            request.suggestedName += DefinitionExtension;
    }
    request.filter = AppProductName() + "-Dateien (*" + DefinitionExtension + ")";
    request.defaultSuffix = std::string(DefinitionExtension).substr(1);
    std::string chosen;
    while (true) {
        chosen = dialog.askFileName(request);
        if (chosen.empty()) return false;
        if (EndsWithNoCase(chosen, DefinitionExtension)) break;
        traytools::ShowInformation("Es sind nur " + AppProductName() + "-Dateien mit der Endung " +
                                   DefinitionExtension + " zugelassen.");
    }
    whenIdle([this, mode, chosen] {
        if (mode == 0 && !damage_.empty()) {
            // Saved by the user: the damaged file is kept beside, or stays
            // as it is when the settings go to another file.
            std::error_code ec;
            if (std::filesystem::equivalent(chosen, definitionFile_, ec))
                std::filesystem::rename(definitionFile_, DamagedDefinitionName(definitionFile_),
                                        ec);
            else
                ec.clear();  // another file, or a name not yet taken
            if (ec) {
                traytools::ShowInformation("Die beschädigte Datei " + definitionFile_ +
                                           " konnte nicht beiseitegelegt werden: " + ec.message());
                return;
            }
            damage_.clear();
        }
        definitionFile_ = chosen;
        if (mode == 0)
            save();
        else
            load(mode);
    });
    return true;
}

// --- Start and exit ------------------------------------------------------------

bool MirrorEngine::StartUp(const std::vector<std::string>& arguments) {
    const StartChoice choice = ChooseDefinitionFile(arguments);
    definitionFile_ = choice.definitionFile;
    if (choice.autostart) setAutostart(true);
    ports_.view.showMainWindow();
    LoadSaveFtpDefinitions(1);
    bool hidden = false;
    if (choice.hideWhenComplete() && WatchSettingsComplete()) {
        ports_.view.hideMainWindow();
        hidden = true;
    }
    protocol_.WriteProtocolLine(AppProductName() + " gestartet und verwendet Einstellungen aus " +
                                definitionFile_ + ".");
    startupComplete_ = true;
    return hidden;
}

void MirrorEngine::ShutDown() {
    LoadSaveFtpDefinitions(0);
    protocol_.WriteProtocolLine(AppProductName() + " beendet.");
}

}  // namespace tarnwick
