/*
 * Mirrors a local folder to an FTP server: a timer starts passes that scan the folder, compare the
 * result with the last known scan and upload or delete what differs. StartUp loads a definition,
 * which fills the settings and turns the watch switch; SetWatchActive then takes the baseline that
 * later passes compare with. Passes let the event loop run in between, so changes to the watch
 * that arrive meanwhile wait in a queue until the engine is idle. Changes that could not be
 * carried out are kept in undone_ and in a file beside the definition, and so survive a new
 * baseline or a restart.
 */
#include "traytools/tarnwick/engine.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

#include "platform/files/save_file.h"
#include "platform/inifile/inifile.h"
#include "platform/text/ascii.h"
#include "traytools/common/app.h"
#include "traytools/common/settings.h"
#include "traytools/common/simple_ftp.h"
#include "traytools/common/text.h"

namespace traytools::tarnwick {

using traytools::AppProductName;

namespace {

constexpr int DefaultYieldEvery = 100;

// The line breaks are written here as a backslash and an n; the text has to pass through
// FormatText before it is shown.
const char* const SettingsIncompleteText =
    "Vor einer Aktivierung müssen Sie zunächst \\n(a) Angaben über den FTP-Server machen und "
    "\\n(b) das zu überwachende lokale Verzeichnis festlegen.";

// Keeps a server reply of several lines within one protocol line. A CR or LF standing alone is
// left as it is.
std::string withoutLineBreaks(std::string text) {
    for (size_t at; (at = text.find("\r\n")) != std::string::npos;) text.replace(at, 2, " ");
    return text;
}

// A change the server refused keeps being tried, but the longer it keeps
// refusing, the more seldom: at the next pass, then after a minute,
// doubling up to once an hour.
constexpr auto FirstRetryPause = std::chrono::minutes(1);
constexpr auto LongestRetryPause = std::chrono::hours(1);

// Worked through: refusal 1 gives no pause, 2 gives one minute, 3 two, 4 four, 7 thirty-two.
// Refusal 8 would give 64 minutes and is cut to 60. The loop ends once the limit is reached, so a
// high count cannot overflow the pause.
std::chrono::seconds retryPause(int refusals) {
    if (refusals <= 1) return std::chrono::seconds(0);
    std::chrono::seconds pause = FirstRetryPause;
    for (int i = 2; i < refusals && pause < LongestRetryPause; ++i) pause *= 2;
    return std::min<std::chrono::seconds>(pause, LongestRetryPause);
}

// The status of a failed transfer carries the server's reply after the
// error text when the server answered; a 5xx reply will not change by
// itself.
bool refusedForGood(const std::string& status) {
    // The three digits must follow the first line break directly. In "Fehler\r\n550 ..." the break
    // is at 6 and the digits are at 8 to 10; the length test makes sure these places exist.
    // Without a reply the failure counts as one that may pass.
    const size_t reply = status.find("\r\n");
    if (reply == std::string::npos || status.size() < reply + 5) return false;
    const auto digit = [&](size_t i) { return status[i] >= '0' && status[i] <= '9'; };
    return status[reply + 2] == '5' && digit(reply + 3) && digit(reply + 4);
}

// Works on the text alone: "/mnt/usb/" gives "/mnt", "/data" gives "/", a bare "data" gives "."
// and "/" stays "/". The trailing slashes go first, or the folder would come out as its own
// parent.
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
                          const std::string& remoteName, size_t existingLength,
                          std::string& status) {
    // The session takes the passive flag the other way round, hence the negation here and in
    // remove.
    const int16_t result = session_.Upload(server, user, password, traytools::ToBool16(!passive),
                                           traytools::ToBool16(binary), localFile, remoteDir,
                                           remoteName, status, existingLength);
    // Outside a pass nobody would end the connection later, so it is closed after the single
    // transfer. Within a pass it stays open for the next change until passEnds.
    if (!inPass_) session_.Close();
    return result;
}

int16_t CommonFtp::remove(const std::string& server, const std::string& user,
                          const std::string& password, bool passive, bool binary,
                          const std::string& remoteDir, const std::string& remoteName,
                          std::string& status) {
    const int16_t result = session_.Delete(server, user, password, traytools::ToBool16(!passive),
                                           traytools::ToBool16(binary), remoteDir, remoteName,
                                           status);
    if (!inPass_) session_.Close();
    return result;
}

void CommonFtp::passEnds() {
    inPass_ = false;
    session_.Close();
}

// --- Settings and switches ---------------------------------------------------

MirrorEngine::MirrorEngine(EnginePorts ports)
    : ports_(ports), protocol_(ports.clock), definitionFile_(DefaultDefinitionFile()) {
    // The boxes hold their defaults before any definition is loaded. known_ is reset because its
    // readers start at index 1 and need the unused entry 0 to be there.
    for (int i = 0; i < BoxCount; ++i) settings_.boxes[i] = DefaultBox(i);
    known_.reset();
}

void MirrorEngine::setBox(int box, std::string text) {
    if (box >= 0 && box < BoxCount) settings_.boxes[box] = std::move(text);
}

void MirrorEngine::setIntervalIndex(int row) {
    // A row outside the table becomes row 0, so tick finds a valid entry.
    settings_.intervalIndex =
        traytools::LimitOrDefault(row, 0, static_cast<int32_t>(IntervalTable().size()) - 1, 0);
}

void MirrorEngine::setNameCase(int row) {
    settings_.nameCase = static_cast<NameCase>(traytools::LimitOrDefault(row, 0, 2, 0));
}

// These options need no new baseline and so take effect at once, even during a pass; the pass
// itself works on its own copy of the settings.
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

// Turning the watch replaces known_ and the timer state, which a running pass depends on, so it
// waits until the engine is idle.
void MirrorEngine::watchSwitchChanged(bool on) {
    whenIdle([this, on] { applyWatchSwitch(on); });
}

void MirrorEngine::noSubfoldersChanged(bool on) {
    whenIdle([this, on] { applyNoSubfolders(on); });
}

void MirrorEngine::autostartChanged(bool on) {
    // Not queued: the autostart entry has no part in a pass.
    autostart_ = on;
    ApplyAutostartSetting();
}

void MirrorEngine::applyWatchSwitch(bool on) {
    // Comes from the user's click, so the view already shows the new state and is not told again;
    // setWatchSwitch is the counterpart for changes made by the program.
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
    // Refused without a server or an existing folder: the switch goes back before the message
    // appears. The code then goes on to SetWatchActive, which stops the timer.
    if (settings_.watchOn && !WatchSettingsComplete()) {
        settings_.watchOn = false;
        ports_.view.showSwitch(MirrorView::Switch::Watch, false);
        ShowWatchState(-1);
        traytools::ShowInformation(traytools::FormatText(SettingsIncompleteText));
    }
    SetWatchActive(false);
    // During the start the focus is left alone.
    if (startupComplete_) ports_.view.focusWatchSwitch();
}

// A new baseline is needed because the set of scanned files changes. Against the old one, files in
// subfolders would look new when the switch goes off, or deleted when it goes on.
void MirrorEngine::applyNoSubfolders(bool on) {
    if (on == settings_.noSubfolders) return;
    settings_.noSubfolders = on;
    SetWatchActive(true);
}

// The view is set even if nothing changes, but the autostart entry is written on a real change
// alone.
void MirrorEngine::setAutostart(bool on) {
    ports_.view.showSwitch(MirrorView::Switch::Autostart, on);
    if (on == autostart_) return;
    autostartChanged(on);
}

bool MirrorEngine::WatchSettingsComplete() {
    // User name and password may be empty. The folder is looked up on disk each time, so the
    // answer can change without an edit.
    return !settings_.server().empty() && !settings_.localFolder().empty() &&
           DirExists(ports_.fs, settings_.localFolder());
}

void MirrorEngine::ShowWatchState(int state) {
    // -1 means the resting state taken from the switch: 2 when watching, 3 when stopped. State 1
    // is shown while a change is on its way to the server.
    if (state == -1) state = settings_.watchOn ? 2 : 3;
    const char* suffix = state == 1   ? "- greift auf den Server zu"
                         : state == 2 ? "- aktiv"
                                      : "- gestoppt";
    ports_.view.showWatchState(state, caption_ + " " + suffix);
}

// --- Busy times and waiting changes -----------------------------------------

void MirrorEngine::whenIdle(std::function<void()> change) {
    // The change runs at once when idle, otherwise later from drainPending in the order of
    // arrival. Whatever it captures must still be valid then.
    if (busy()) {
        pending_.push_back(std::move(change));
        return;
    }
    change();
}

void MirrorEngine::endBusy() {
    // Busy sections nest, for example when a failed pass turns the watch off, so waiting changes
    // run when the outermost one ends.
    if (--busyDepth_ == 0) drainPending();
}

void MirrorEngine::drainPending() {
    while (!pending_.empty() && !busy()) {
        // Taken out of the queue before it runs: a change may pass through SetWatchActive, whose
        // endBusy comes back here, and would otherwise be run a second time.
        auto change = std::move(pending_.front());
        pending_.pop_front();
        change();
    }
}

void MirrorEngine::requestStop() {
    // Ignored outside a pass, so that an early request does not stop the next one.
    if (passRunning_) stopRequested_ = true;
}

// The stop is noticed after the loop has run, since that is when requestStop can be called. The
// exception unwinds to RunWatchPass, which catches it; call this within a pass only.
void MirrorEngine::yieldInPass() {
    ports_.loop.yield();
    if (stopRequested_) throw PassStopped{};
}

// Yields on the call after n others: with 0 the default 100 applies and the 101st call yields. The
// count is shared by the planning and the transfer loops, so it carries over from one to the
// other.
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
        // The watch rests while the user chooses. Turning it on again below takes a baseline of
        // the folder then set, so the files already in it are not uploaded as new ones.
        setWatchSwitch(false);
        const std::string folder = browse();
        // An empty answer, or a name that AcceptAnsiText turns down, keeps the old folder.
        if (!folder.empty() && traytools::AcceptAnsiText(folder)) {
            settings_.boxes[BoxLocalFolder] = traytools::WithBackslash(folder);
            ports_.view.showBox(BoxLocalFolder, settings_.boxes[BoxLocalFolder]);
        }
        setWatchSwitch(watching);
    });
}

// --- Timer and passes ----------------------------------------------------------

void MirrorEngine::tick() {
    // Counted before the busy test, so ticks that arrive while a pass yields still move the clock
    // on and a long pass does not stretch the interval.
    if (++counter_ >= CounterWrap) counter_ = 0;
    if (tickBusy_) return;
    tickBusy_ = true;
    const auto& table = IntervalTable();
    const auto row = static_cast<size_t>(settings_.intervalIndex);
    const int32_t seconds = table[row < table.size() ? row : 0].seconds;
    // With 10 seconds a pass starts at counts 10, 20 and so on. The wrap to 0 divides evenly too
    // and starts one as well.
    if (counter_ % static_cast<uint32_t>(seconds) == 0) RunWatchPass();
    tickBusy_ = false;
}

// Starts or stops the watch according to watchOn; quiet leaves out the protocol line. Switches and
// timer are off meanwhile because the scan lets the event loop run, and a pass during it would
// compare with a half-made state.
void MirrorEngine::SetWatchActive(bool quiet) {
    beginBusy();
    ports_.view.enableWatchSwitches(false);
    ports_.view.setTimerEnabled(false);
    if (settings_.watchOn) {
        if (!quiet) protocol_.WriteProtocolLine(AppProductName() + " aktiviert.");
        ScanList baseline;
        // Yields to the loop directly and not through yieldInPass, as no pass is there to catch
        // PassStopped.
        ScanFolder(ports_.fs, baseline, settings_.localFolder(),
                   {.noSubfolders = settings_.noSubfolders}, [this] { ports_.loop.yield(); });
        // What lies in the folder now counts as already mirrored; a pass sends what changes from
        // here on, plus what undone_ still holds.
        known_ = std::move(baseline);
        baselineWasMountPoint_ = isMountPoint(settings_.localFolder());
        unreachableReported_ = false;
        // The first pass comes one full interval after the baseline.
        counter_ = 0;
        ports_.view.setTimerEnabled(true);
    } else if (!quiet) {
        protocol_.WriteProtocolLine(AppProductName() + " wieder DE-aktiviert.");
    }
    ShowWatchState(-1);
    ports_.view.enableWatchSwitches(true);
    // Last, because it may run waiting changes, which need the finished baseline and the enabled
    // switches.
    endBusy();
}

// A mounted file system has another device number than the folder above it. If either number
// cannot be had, the answer is no.
bool MirrorEngine::isMountPoint(const std::string& folder) {
    const auto self = ports_.fs.device(folder);
    const auto parent = ports_.fs.device(parentOf(folder));
    return self && parent && *self != *parent;
}

bool MirrorEngine::folderReachable(const MirrorSettings& s) {
    // This test guards the server's files: an unmounted drive leaves an empty folder that scans
    // without error, and the pass would then plan the deletion of each known file.
    if (!DirExists(ports_.fs, s.localFolder())) return false;
    // A drive that was mounted at the baseline and is no longer: the folder
    // left behind is the empty mount point.
    return !baselineWasMountPoint_ || isMountPoint(s.localFolder());
}

// Scans, plans, stores the plan, carries it out and takes the scan as the new baseline if it gets
// to the end. A stop or a failure leaves known_ as it was and moves the unfinished rest of the
// plan to undone_. With ignoreErrors a failed change joins the pending ones and the pass goes on;
// without it the first failure ends the pass and turns the watch off.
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
            // Written to the protocol at the first pass that misses the folder; the later ones
            // repeat it in the status line alone.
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
                            // Without this its files would seem to have vanished and be deleted on
                            // the server. The break keeps a file from being added twice when a
                            // folder and its subfolder are both listed.
                            current.add(known_.paths[i], known_.times[i]);
                            break;
                        }
            std::vector<PendingChange> deferred;
            plan = planChanges(s, current, deferred);
            // Kept before the first transfer: a program that dies on the way
            // sends them at its next start.
            std::vector<PendingChange> queued;
            // Holds the deferred changes too, since the stored file is replaced as a whole and
            // would otherwise lose them.
            queued.reserve(plan.size());
            for (const auto& change : plan) queued.push_back({change.path, change.upload});
            queued.insert(queued.end(), deferred.begin(), deferred.end());
            if (!plan.empty()) storePending(queued);
            stillPending = std::move(deferred);
            // From here on a stop has to save the plan. Before this point undone_ still holds what
            // earlier passes left, and nothing needs to be done.
            executing = true;
            // One connection for the pass's transfers, closed however it ends.
            struct PassConnection {
                // The destructor also runs when PassStopped leaves the block, before the catch is
                // entered, so the connection is closed by the time a failure is handled.
                FtpPort& ftp;
                explicit PassConnection(FtpPort& port) : ftp(port) { ftp.passBegins(); }
                ~PassConnection() { ftp.passEnds(); }
            } connection(ports_.ftp);
            std::vector<bool> dropped(current.size(), false);
            for (; next < plan.size(); ++next) {
                // May throw before the change has begun; next still points to it, so it stays
                // pending.
                DoEventsEvery(0);
                const PlannedChange& change = plan[next];
                const Change result = TransferChange(s, change.path, change.upload, change.binary);
                if (result == Change::Failed || result == Change::Refused) {
                    if (!s.ignoreErrors) {
                        // Breaks without moving next on, so keepUndone below includes the failed
                        // change itself.
                        failed = true;
                        break;
                    }
                    // Tried again by a later pass, changed or not.
                    stillPending.push_back({change.path, change.upload});
                }
                // Any other outcome forgets the earlier refusals, including a failure without a
                // 5xx reply, which is tried again at the next pass.
                if (result == Change::Refused)
                    noteRefusal(change.path);
                else
                    retryPace_.erase(change.path);
                // Never sent: the next pass must not delete it on the server.
                if (result == Change::Gone && change.upload && !change.known)
                    dropped[change.index] = true;
            }
            if (!failed) {
                ScanList kept;
                kept.reset();
                for (size_t i = 1; i < current.size(); ++i)
                    if (!dropped[i]) kept.add(std::move(current.paths[i]), current.times[i]);
                // The scan becomes the baseline even if some changes failed: those are found again
                // through undone_, not through a difference in time.
                known_ = std::move(kept);
                undone_ = std::move(stillPending);
                storePending(undone_);
                forgetPacesNotPending();
            }
        }
    } catch (const PassStopped&) {
        // A stop is no error, so the watch switch stays on and the next tick that is due starts a
        // new pass.
        stopRequested_ = false;
        failed = false;
        if (executing) keepUndone(plan, next, stillPending);
    }
    if (failed) keepUndone(plan, next, stillPending);
    // Cleared before the switch is turned, so that work done from there is not taken for part of a
    // pass. endBusy comes after it, so the user's waiting changes meet the watch already off.
    passRunning_ = false;
    if (failed) setWatchSwitch(false);
    endBusy();
}

bool MirrorEngine::retryDue(const std::string& path) const {
    // A path without an entry was not refused lately and is due at once.
    const auto it = retryPace_.find(path);
    return it == retryPace_.end() || ports_.clock.now() >= it->second.notBefore;
}

void MirrorEngine::noteRefusal(const std::string& path) {
    RetryPace& pace = retryPace_[path];
    // The first refusal gives a pause of zero, so the change is due at the very next pass; the
    // pauses begin with the second.
    ++pace.refusals;
    pace.notBefore = ports_.clock.now() + retryPause(pace.refusals);
}

// Drops the pauses of paths that are no longer pending, so the map does not grow with files that
// are done or excluded. The views point into undone_, which stays unchanged here.
void MirrorEngine::forgetPacesNotPending() {
    if (retryPace_.empty()) return;
    std::unordered_set<std::string_view> pending;
    for (const auto& change : undone_) pending.insert(change.path);
    std::erase_if(retryPace_, [&](const auto& entry) { return !pending.count(entry.first); });
}

// Compares the scan with known_ and adds what undone_ holds. The maps keep views of the paths in
// known_, undone_ and current, so none of these may change meanwhile although DoEventsEvery lets
// the loop run; the busy state of the pass sees to that.
std::vector<MirrorEngine::PlannedChange> MirrorEngine::planChanges(
    const MirrorSettings& s, const ScanList& current, std::vector<PendingChange>& deferred) {
    std::unordered_map<std::string_view, int64_t> known;
    for (size_t i = 1; i < known_.size(); ++i) known.emplace(known_.paths[i], known_.times[i]);
    std::unordered_set<std::string_view> pending;
    for (const auto& change : undone_) pending.insert(change.path);
    std::vector<PlannedChange> plan;
    // Applied to uploads and deletions alike, so a file the settings leave out is not deleted on
    // the server either. It also fills in the transfer mode.
    auto accepted = [&](const std::string& path, bool& binary) {
        return TransferTypeOf(s, path, binary) && NotInExcludedFolder(s, path);
    };
    // Uploads first: new and changed files, and those a failed pass left.
    for (size_t i = 1; i < current.size(); ++i) {
        DoEventsEvery(0);
        const auto it = known.find(current.paths[i]);
        // Compared for equality, so a file replaced by one with an older time counts as changed
        // too.
        const bool unchanged = it != known.end() && it->second == current.times[i];
        bool binary = false;
        if ((unchanged && !pending.count(current.paths[i])) || !accepted(current.paths[i], binary))
            continue;
        // A pause holds back just an unchanged file; one that was edited since goes at once, as
        // the server may take the new content. A deferred upload stays pending.
        if (unchanged && !retryDue(current.paths[i])) {
            deferred.push_back({current.paths[i], true});
            continue;
        }
        plan.push_back({current.paths[i], true, binary, i, it != known.end()});
    }
    // Then deletions: vanished files, and deletions a failed pass left
    // (which a new baseline no longer knows of).
    std::unordered_set<std::string_view> present(current.paths.begin() + 1, current.paths.end());
    for (size_t i = 1; i < known_.size(); ++i) {
        DoEventsEvery(0);
        bool binary = false;
        if (present.count(known_.paths[i]) || !accepted(known_.paths[i], binary)) continue;
        // The index 0 is a filler: RunWatchPass uses it for uploads alone.
        plan.push_back({known_.paths[i], false, binary, 0, true});
    }
    for (const auto& change : undone_) {
        bool binary = false;
        // A file that is back makes the old deletion void, and it drops out of undone_ when the
        // pass completes. A path still in known_ was handled by the loop above and would be
        // planned twice.
        if (change.upload || present.count(change.path) || known.count(change.path) ||
            !accepted(change.path, binary))
            continue;
        if (!retryDue(change.path)) {
            deferred.push_back(change);
            continue;
        }
        plan.push_back({change.path, false, binary, 0, false});
    }
    return plan;
}

// failed brings the changes already put back in this pass. With five planned and a break at index
// 2, the entries 2, 3 and 4 are added to it; 0 and 1 are finished.
void MirrorEngine::keepUndone(const std::vector<PlannedChange>& plan, size_t from,
                              std::vector<PendingChange> failed) {
    // The change in hand and every one queued behind it stay pending; a
    // new baseline does not swallow them.
    for (size_t i = from; i < plan.size(); ++i) failed.push_back({plan[i].path, plan[i].upload});
    undone_ = std::move(failed);
    storePending(undone_);
}

void MirrorEngine::storePending(const std::vector<PendingChange>& changes) {
    const std::string file = PendingFileOf(definitionFile_);
    // Most passes change nothing, and this spares them a write. Both parts must match, because the
    // same changes may have to go to another definition's file.
    if (file == storedPendingFile_ && changes == storedPending_) return;
    std::error_code ec;
    bool stored = true;
    // No changes means no file. Removing one that is not there sets no error, so that counts as
    // stored.
    if (changes.empty()) {
        std::filesystem::remove(file, ec);
        stored = !ec;
    } else {
        // Readable for its owner alone, as it lists the user's paths.
        stored = platform::files::SaveFileContents(file, PendingText(changes), 0600, &ec);
    }
    if (stored) {
        // Remembered on success alone, so a failed write is tried again at the next call even with
        // the same changes.
        storedPendingFile_ = file;
        storedPending_ = changes;
        pendingStoreReported_ = false;
    } else if (!pendingStoreReported_) {
        // Said once until it works again: the passes go on regardless.
        pendingStoreReported_ = true;
        protocol_.WriteProtocolLine("[FEHLER: Ausstehende Übertragungen konnten nicht in " + file +
                                    " gespeichert werden]");
    }
}

std::vector<MirrorEngine::PendingChange> MirrorEngine::readPending() const {
    std::ifstream in(PendingFileOf(definitionFile_), std::ios::binary);
    // A file that is missing or cannot be opened reads as no pending changes.
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    return ParsePendingText(text.str());
}

// The result decides what becomes of the change: Done ends it, Gone tells that the file vanished
// before its upload, Failed and Refused keep it for later, Refused with growing pauses.
MirrorEngine::Change MirrorEngine::TransferChange(const MirrorSettings& s, const std::string& path,
                                                  bool upload, bool binary) {
    RemoteTarget target;
    // A path without a place on the server cannot be carried out, and Done keeps it from being
    // tried forever.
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
        // Looked at again because other transfers or a question to the user may have taken a long
        // time since the scan.
        if (ports_.fs.stat(path, entry) != FileSystem::EntryError::None ||
            entry.kind != FileSystem::Kind::File) {
            status("Upload von " + url + " übersprungen: Datei nicht mehr vorhanden [" +
                   timeText() + "]");
            protocol_.WriteProtocolLine("[Übersprungen: Datei nicht mehr vorhanden]");
            ShowWatchState(-1);
            return Change::Gone;
        }
        // Playing a sound lets the loop run and so may end the pass by exception, here or after
        // the transfer; the change in hand then stays pending.
        PlaySound(s, "hit");
        result = ports_.ftp.upload(s.server(), s.user(), s.password(), s.passive, binary, path,
                                   target.remoteDir, target.remoteName, target.existingLength,
                                   ftpStatus);
        PlaySound(s, "upl");
    } else {
        if (s.confirmDelete) {
            platform::ports::MessageBoxRequest ask;
            ask.text = "Soll die Datei " + url + "\r\nwirklich gelöscht werden?";
            ask.caption = AppProductName();
            ask.buttons = platform::ports::MsgButtons::YesNo;
            ask.icon = platform::ports::MsgIcon::Question;
            ask.defaultButton = 1;
            // A No counts as Done: the new baseline no longer has the file and nothing is left
            // pending, so the user is not asked about it again.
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
        // An unattended run gets a status line; otherwise the window comes up and the box waits
        // for the user. Turning the watch off is left to RunWatchPass.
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
    if (result == 0) return Change::Done;
    // Without a 5xx reply, as after a lost connection, the change is Failed and gets no growing
    // pause.
    return refusedForGood(ftpStatus) ? Change::Refused : Change::Failed;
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
    // Outside a pass nothing would catch PassStopped, so the loop is run directly there.
    if (passRunning_)
        yieldInPass();
    else
        ports_.loop.yield();
}

// --- Definitions ---------------------------------------------------------------

void MirrorEngine::UpdateCaption() {
    caption_ = CurrentDefinitionName() + " - [" + AppProductName() + "]";
    ports_.view.setCaption(caption_);
    // The window text is made of caption_ and the state, so the state is shown again after the
    // caption changes.
    ShowWatchState(-1);
}

void MirrorEngine::LoadSaveFtpDefinitions(int mode) {
    // Saving does not wait for an idle moment, so ShutDown has the settings written when it
    // returns. Mode 1 loads the definition file; mode 2 fills the boxes with defaults.
    if (mode == 0) {
        save();
        return;
    }
    whenIdle([this, mode] { load(mode); });
}

// Puts the file's values into the settings and the view. In mode 2 the boxes take their defaults
// while the switches and rows are still read from the current file. The boxes come before the
// watch switch, because turning it on checks the server and folder just loaded.
void MirrorEngine::load(int mode) {
    if (mode == 1) {
        // This job's changes left undone when it last ran.
        undone_ = readPending();
        retryPace_.clear();
        // Tells storePending what is on disk already, so the next pass does not write the same
        // changes again.
        storedPendingFile_ = PendingFileOf(definitionFile_);
        storedPending_ = undone_;
    }
    const bool wasWatching = settings_.watchOn;
    const std::string& file = definitionFile_;
    if (mode == 1) damage_ = DefinitionDamage(file);
    const auto fields = DefinitionFields(IniRead(DefinitionSection, "FTP", "", file));
    for (int i = 0; i < BoxCount; ++i) {
        // A short or damaged value gives fewer fields than boxes, and the rest take their
        // defaults. A whole one gives one empty field more, from the closing TAB, which the loop
        // does not reach.
        const bool fromFile = mode == 1 && static_cast<size_t>(i) < fields.size();
        settings_.boxes[i] = fromFile ? fields[i] : DefaultBox(i);
        ports_.view.showBox(i, settings_.boxes[i]);
    }
    // Without readable fields the autostart switch keeps its state.
    if (mode == 1 && !fields.empty()) {
        autostart_ = traytools::AutostartEntryExists(file);
        ports_.view.showSwitch(MirrorView::Switch::Autostart, autostart_);
    }
    auto integer = [&](const char* key) {
        return IniInteger(IniRead(DefinitionSection, key, "0", file));
    };
    // The lowest bit decides: 1 and -1 mean on, 0 and 2 mean off.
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
    // Noted before the switch is set, since a change there takes a new baseline already and the
    // scan below can be spared.
    const bool watchChanges = watch != settings_.watchOn;
    setWatchSwitch(watch);
    const bool noSub = flag("NoSubDir");
    const bool noSubChanges = noSub != settings_.noSubfolders;
    ports_.view.showSwitch(Switch::NoSubfolders, noSub);
    // Comes after the watch switch, so a changed subfolder rule replaces the baseline just taken
    // under the old rule.
    applyNoSubfolders(noSub);
    settings_.ignoreErrors = flag("IgnoreErrors");
    ports_.view.showSwitch(Switch::IgnoreErrors, settings_.ignoreErrors);

    // A load while watching watches the loaded folder from now on: without
    // a new baseline its existing files would all be uploaded.
    if (wasWatching && settings_.watchOn && !watchChanges && !noSubChanges) SetWatchActive(true);
    UpdateCaption();
    // Left to the end, so the message appears when the readable part is on display.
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
    // A definition saved under a new name takes its pending changes along.
    storePending(undone_);
    // A file that was not read whole is written only when the user saves
    // it (SaveLoadFtpDefsViaDialog), never at exit.
    if (!startupComplete_ || !damage_.empty()) {
        // Until the start is complete the settings may not be those of the file yet, so just the
        // caption is brought up to date.
        UpdateCaption();
        return;
    }
    std::string ftp;
    // Each box ends with a TAB, the last one too; that is how DefinitionFields tells a finished
    // field from one cut off by damage.
    for (const auto& box : settings_.boxes) ftp += platform::text::TrimSpaces(box) + "\t";
    const auto bit = [](bool on) { return on ? "1" : "0"; };
    // The keys after V must include those DefinitionDamage looks for in definitions.cpp; a key
    // dropped here would make each saved file count as incomplete.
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
    // If one value could not be set, the file is not saved at all and keeps its old content.
    if (!written || !file.save())
        protocol_.WriteProtocolLine("[FEHLER: Einstellungen konnten nicht in " + definitionFile_ +
                                    " gespeichert werden]");
    ApplyAutostartSetting();
    UpdateCaption();
}

// The entry is named by the path of the definition, so several definitions can each have their
// own. It holds the program and that path as its argument, which a later start takes as the named
// file.
void MirrorEngine::ApplyAutostartSetting() {
    if (autostart_)
        traytools::SetAutostartEntry(definitionFile_,
                                     {traytools::AppExePath().string(), definitionFile_});
    else
        traytools::RemoveAutostartEntry(definitionFile_);
}

void MirrorEngine::NewDefinition(FileDialogPort& dialog) {
    whenIdle([this, &dialog] {
        // Copied before load(2), which overwrites the boxes and may take a new baseline. The
        // dialog is held by reference and must outlive the wait for an idle moment.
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
    // The boxes come back before the watch switch below, which refuses to turn on without a server
    // and a folder.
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

// Returns false when the user cancels and true once a name is chosen, even if the saving or
// loading still waits for an idle moment or fails later.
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
    // Asks again until the name has the right ending or the user cancels.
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
            // Compares the files themselves and not their names, so another spelling of the same
            // path is recognised too.
            if (std::filesystem::equivalent(chosen, definitionFile_, ec))
                std::filesystem::rename(definitionFile_, DamagedDefinitionName(definitionFile_),
                                        ec);
            else
                ec.clear();  // another file, or a name not yet taken
            if (ec) {
                traytools::ShowInformation("Die beschädigte Datei " + definitionFile_ +
                                           " konnte nicht beiseitegelegt werden: " + ec.message());
                // Nothing is saved and the definition in use stays the same, so the damaged file
                // is not overwritten.
                return;
            }
            // save writes nothing while damage_ is set, so it has to be empty before the call
            // below.
            damage_.clear();
        }
        // Set after the damaged file was moved, which needed the old name, and before save or
        // load, which work on the new one.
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
    // Must be set before setAutostart, which names the entry by this path.
    definitionFile_ = choice.definitionFile;
    if (choice.autostart) setAutostart(true);
    ports_.view.showMainWindow();
    // startupComplete_ is still false, so turning the watch on here does not take the focus.
    LoadSaveFtpDefinitions(1);
    bool hidden = false;
    // Asked after the load, which fills the settings. If server or folder is missing, the window
    // stays open for the user to enter them.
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
    // Also stores the pending changes first, so the next start of this definition can take them
    // up.
    LoadSaveFtpDefinitions(0);
    protocol_.WriteProtocolLine(AppProductName() + " beendet.");
}

}  // namespace traytools::tarnwick
