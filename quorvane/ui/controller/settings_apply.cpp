// The controller's settings: the older account list pruned at start, the
// preferences turned into running state (accounts, judging, DNS zones,
// fetch limits, Kivo client, autostart, check timer), the lists and the
// window placement loaded at start, and everything written back at close.
#include <charconv>
#include <filesystem>

#include "platform/shell/shell.h"
#include "quorvane/core/comma_text.h"
#include "quorvane/core/heuristics.h"
#include "quorvane/core/list_files.h"
#include "quorvane/core/log.h"
#include "quorvane/core/pref_keys.h"
#include "quorvane/core/proxy.h"
#include "quorvane/ui/controller/main_form.h"

namespace fs = std::filesystem;

namespace quorvane {

namespace {
// These three go together to SetCheckerBatching in ApplyKivoSettings, in this order.
constexpr int kKivoBatchCount = 3;
constexpr int kKivoBatchDelayMs = 2000;
constexpr int kKivoMaxPerRequest = 10;
// Takes the place of the user's own line count while UseKivo is set; the limit below it changes
// with the same switch.
constexpr int kKivoLinesToFetch = 200;
constexpr int kKivoWholeMessageLimit = 20000;
constexpr int kWholeMessageLimit = 4000;
// Both names serve for loading and for saving, so what is written at close is found at the next
// start.
constexpr const char* kBlacklistFile = "Blacklist.txt";
constexpr const char* kFiltersFile = "filters.txt";

// A decimal number, or `fallback` when the text is not one.
int32_t NumberOr(const std::string& text, int32_t fallback) {
    // The whole trimmed text has to be a number that fits 32 bits: " +7 " gives 7, while "12px",
    // "+", an empty text and 99999999999 give the fallback. The plus sign is skipped by hand
    // because from_chars does not accept one.
    const std::string t = TrimBlanks(text);
    int32_t value = 0;
    const char* begin = t.data();
    const char* end = t.data() + t.size();
    if (begin != end && *begin == '+') ++begin;
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    return (ec == std::errc() && ptr == end && begin != end) ? value : fallback;
}

// The list file in the data folder, else in the program folder; empty when
// neither holds one.
fs::path FindListFile(const fs::path& programFolder, const char* name) {
    // With an error code, exists() reports trouble as "not there" instead of throwing. The copy in
    // the data folder wins; since saving writes there, the program folder's copy no longer counts
    // after the first save.
    std::error_code ec;
    const fs::path data = GetDataFolder() / name;
    if (fs::exists(data, ec)) return data;
    if (!programFolder.empty() && fs::exists(programFolder / name, ec)) return programFolder / name;
    return {};
}
}  // namespace

// --- start ----------------------------------------------------------------------------

void TMainForm::PruneOldAccountList() {
    // Keeps the names that still have a folder, in their old order. If the list holds "work", a
    // blank and "gone", and "accounts\work" is the one folder present, "work" remains.
    std::vector<std::string> kept;
    for (const std::string& name : CommaTextToList(ReadStringPref(*prefs_, pref::OldAccountList))) {
        if (TrimBlanks(name).empty()) continue;
        // The name must be one folder below "accounts".
        if (name.find('\\') != std::string::npos) continue;
        if (!prefs_->FolderExists("accounts\\" + name)) continue;
        kept.push_back(name);
    }
    // Written back in every case, so a list without any valid name becomes an empty one.
    prefs_->SetOrAddPref(pref::OldAccountList.Name, ListToCommaText(kept));
}

void TMainForm::LoadLists() {
    // The order of loading matters: the shared file first, then the user's own file, and the
    // expiry after both, so that it sees the loaded entries.
    blacklist_->SetSortByDomain(ReadBoolPref(*prefs_, pref::SortBlacklistByDomain));

    const std::string shared = ReadStringPref(*prefs_, pref::SharedBlacklistFile);
    std::error_code ec;
    if (!shared.empty() && fs::exists(shared, ec)) blacklist_->LoadSharedFile(shared);

    if (const fs::path file = FindListFile(services_.ProgramFolder, kBlacklistFile);
        !file.empty()) {
        try {
            blacklist_->LoadFromFile(file);
        } catch (const std::exception& e) {
            // Makes SaveBlacklist refuse later. Without the flag, the incomplete list in memory
            // would replace the file that could not be read.
            blacklistUnreadable_ = true;
            ShowWarningMessage(
                "Could not load the blacklist file (this includes the friends list): " +
                std::string(e.what()) + " (" + ExceptionClassName(e) + ")");
        }
    }

    // Gives the number of days, or -1 when that kind of expiry is switched off. The four results
    // below are plain numbers told apart by position alone: friends' addresses, friends'
    // wildcards, blacklist addresses, blacklist wildcards.
    auto days = [this](const TPrefKey& on, const TPrefKey& count) {
        return ReadBoolPref(*prefs_, on) ? ReadIntPref(*prefs_, count) : -1;
    };
    blacklist_->ExpireEntries(
        days(pref::ExpireWhitelistAddresses, pref::DaysToExpireWhitelistEmail),
        days(pref::ExpireWhitelistWildcards, pref::DaysToExpireWhitelistWildcards),
        days(pref::ExpireBlacklistAddresses, pref::DaysToExpireBlacklistEmail),
        days(pref::ExpireBlacklistWildcards, pref::DaysToExpireBlacklistWildcards));

    // The filters have a flag of their own, so one unreadable file does not block saving the
    // other.
    if (const fs::path file = FindListFile(services_.ProgramFolder, kFiltersFile); !file.empty()) {
        try {
            filterList_->LoadFromFile(file);
        } catch (const std::exception& e) {
            filtersUnreadable_ = true;
            ShowWarningMessage("Could not load the filters: " + std::string(e.what()) + " (" +
                               ExceptionClassName(e) + ")");
        }
    }
}

void TMainForm::LoadWindowPlacement() {
    // Reads what SaveSettings wrote. The text "default", or a list without exactly four items,
    // leaves storedBounds_ as it was.
    const std::string position = ReadStringPref(*prefs_, pref::WindowPosition);
    if (position != "default") {
        const std::vector<std::string> items = CommaTextToList(position);
        // A bad item is replaced on its own: "10,20,x,600" gives left 10, top 20, width 640 and
        // height 600.
        if (items.size() == 4)
            storedBounds_ = TWindowBounds{NumberOr(items[0], 0), NumberOr(items[1], 0),
                                          NumberOr(items[2], 640), NumberOr(items[3], 480)};
    }
    // An unknown state counts as normal.
    const std::string state = ReadStringPref(*prefs_, pref::WindowState);
    storedState_ = state == "maximized"   ? TWindowState::Maximized
                   : state == "minimized" ? TWindowState::Minimized
                                          : TWindowState::Normal;
    // Without a window the values wait in the two fields until GiveWindowSettings hands them over.
    if (window_) window_->SetPlacement(storedBounds_, storedState_);
}

void TMainForm::GiveWindowMonikers() {
    if (!window_) return;
    // One update: the window rebuilds its account commands once.
    TAccountMonikerList& monikers = window_->Accounts();
    monikers.BeginUpdate();
    monikers.Clear();
    for (const std::string& key : accountNames_) {
        // Pairs the name the user sees with the key that identifies the account folder. An account
        // with a blank name gets no entry.
        const std::string name = ReadStringPref(*prefs_, pref::AccountName, key);
        if (!TrimBlanks(name).empty()) monikers.Add({name, key});
    }
    // Closes the update begun above; the two calls have to stay paired.
    monikers.EndUpdate(false);
}

void TMainForm::GiveWindowSettings() {
    // Catches up for a window attached after the settings were applied: the methods used at start
    // skip their window part while window_ is null, so the accounts, placement, change notice and
    // message list are handed over here.
    if (!window_) return;
    GiveWindowMonikers();
    window_->SetPlacement(storedBounds_, storedState_);
    window_->NotifyChange(change::Blacklist | change::Filters | change::Settings, false);
    RebuildVisibleList(false);
}

// --- apply ----------------------------------------------------------------------------

void TMainForm::ApplyAccounts() {
    // 1. The account keys: the folders under "account", in order.
    accountNames_.clear();
    // The steps build on each other: the keys come first, the default accounts and monikers are
    // drawn from them, and the messages are bound last, when the folders are settled. ForceFolder
    // gives a folder to walk even at a first start.
    TPrefs* accounts = prefs_->ForceFolder(kAccountFolder);
    for (int i = 0; i < accounts->FolderCount(); ++i)
        accountNames_.push_back(accounts->GetFolder(i)->Name());

    // 2. The older layout taken over as "free".
    if (accountNames_.empty()) {
        // Reached only when no account folder exists. The old accounts lie under "accounts", the
        // new ones under kAccountFolder.
        std::vector<std::string> old;
        for (const std::string& name :
             CommaTextToList(ReadStringPref(*prefs_, pref::OldAccountList)))
            if (name.find('\\') == std::string::npos)
                if (prefs_->FindFolder("accounts\\" + name)) old.push_back(name);
        if (!old.empty()) {
            // The first old account is taken unless one is checked by default. With "home,work"
            // and only "work" checked, "work" is imported; with neither checked, "home" is.
            std::string chosen = old.front();
            for (const std::string& name : old) {
                if (prefs_->GetPrefBoolean("accounts\\" + name + "\\" + pref::CheckByDefault.Name,
                                           pref::CheckByDefault.BoolDefault)) {
                    chosen = name;
                    break;
                }
            }
            TPrefs* free = prefs_->ForceFolder(std::string(kAccountFolder) + "\\free");
            free->Import(*prefs_->FindFolder("accounts\\" + chosen));
            // Set after the import, which could bring in another value. It puts "free" among the
            // default accounts in step 3.
            free->SetOrAddPref(pref::CheckByDefault.Name, true);
            accountNames_.assign(1, "free");
        }
    }

    // 3. The accounts checked by default.
    defaultAccountNames_.clear();
    for (const std::string& key : accountNames_)
        if (ReadBoolPref(*prefs_, pref::CheckByDefault, key)) defaultAccountNames_.push_back(key);

    // 4. The monikers.
    GiveWindowMonikers();

    // 5. The listed messages bound again to their folders.
    bool deleted = false;
    // The index moves on only when the message stays. After Delete(1) the former message 2 stands
    // at index 1, and a step forward would pass it by; an empty slot has to step forward, or the
    // loop would not end.
    for (int i = 0; i < messageList_->Count();) {
        const auto message = messageList_->GetEmail(i);
        if (!message) {
            ++i;
        } else if (TPrefs* folder = GetAccountPrefs(message->AccountFolder)) {
            // Gives the message the folder found now, in place of whatever it was bound to before.
            message->SetAccountPrefs(folder);
            ++i;
        } else {
            // A message whose account is gone has no preferences to be judged by, so it leaves the
            // list.
            messageList_->Delete(i);
            deleted = true;
        }
    }
    if (deleted) RefreshMessageList();
}

void TMainForm::ApplySettings() {
    // 1. The DNS blacklist zones.
    dnsList_->SetCommaText(ReadStringPref(*prefs_, pref::BlackholeLists));
    // 2. The judging options.
    const std::string strength = ReadStringPref(*prefs_, pref::HeuristicStrength);
    // The comparison is exact; a text other than "Strong" or "None" means hsCareful. The options
    // have to be set before the messages are judged again in step 4.
    SetHeuristicOptions(strength == "Strong" ? hsStrong
                        : strength == "None" ? hsNone
                                             : hsCareful,
                        ReadBoolPref(*prefs_, pref::BounceBlacklisted),
                        ReadBoolPref(*prefs_, pref::DeleteBlacklisted),
                        ReadBoolPref(*prefs_, pref::DisplayKnownSpam),
                        ReadBoolPref(*prefs_, pref::DisplayEmailsFromFriends));
    // 3. The zones for the shared lookup object.
    if (IHeuristicRBL* rbl = GetHeuristicRBL()) rbl->SetDNSList(*dnsList_);
    // 4. Every listed message judged again.
    for (int i = 0; i < messageList_->Count(); ++i) {
        // Filters first, then the blacklist, both under the options set above. Empty slots are
        // skipped.
        if (const auto message = messageList_->GetEmail(i)) {
            message->ApplyFilters(*filterList_);
            message->CheckBlacklist(*blacklist_);
        }
    }
    // 5. The window redraws the lists and the settings.
    if (window_)
        window_->NotifyChange(change::Blacklist | change::Filters | change::Settings, false);
    // 6. The lines to fetch.
    lines_ = ReadIntPref(*prefs_, pref::LinesToDownload);
    // lines_ keeps the user's own number. ApplyKivoSettings decides the number in use right after
    // and needs lines_ already read.
    linesToFetch_ = lines_;
    // 7. No idle text.
    statusBar_->SetIdleText("");
    // 8. to 11.
    ApplyKivoSettings();
    // Judging again can change which messages are visible, so the list is rebuilt after step 4.
    RefreshMessageList();
    UpdateRunAtStartup();
    SetCheckTimer();
}

void TMainForm::ApplyKivoSettings() {
    if (IKivoClient* kivo = services_.KivoClient) {
        kivo->SetCheckerBatching(kKivoBatchCount, kKivoBatchDelayMs, kKivoMaxPerRequest);
        const int32_t number = ReadIntPref(*prefs_, pref::KivoAccountNumber);
        const std::string password = TrimBlanks(ReadStringPref(*prefs_, pref::KivoPassword));
        // Credentials are handed over only when they are valid, complete and different from the
        // client's. An invalid number or a blank password leaves the client with those it has.
        if (kivo->AccountNumberValid(number) && !password.empty() &&
            (number != kivo->AccountNumber() || password != kivo->Password()))
            kivo->SetCredentials(number, password);
        // Null stands for the preference root, so the client uses the general proxy and not that
        // of one account.
        const TProxySettings proxy = GetProxySettings(nullptr);
        kivo->SetProxy(proxy.Server, proxy.Port, proxy.Use, "", "");
    }
    // Depends on the preference alone, not on a client being present. With 50 lines set by the
    // user, 200 are fetched while the option is on and 50 again once it is off.
    if (ReadBoolPref(*prefs_, pref::UseKivo)) {
        linesToFetch_ = kKivoLinesToFetch;
        wholeMessageLimit_ = kKivoWholeMessageLimit;
    } else {
        linesToFetch_ = lines_;
        wholeMessageLimit_ = kWholeMessageLimit;
    }
}

void TMainForm::SetCheckTimer() {
    TTimerPort& timer = host_.CheckMailTimer();
    // The preference is in minutes and the timer in milliseconds: 5 becomes 300000.
    const int interval = ReadIntPref(*prefs_, pref::MinutesBetweenCheck) * 60000;
    // An unchanged interval is not set again, so applying unrelated settings does not touch it.
    if (timer.Interval() != interval) timer.SetInterval(interval);
    controlEnable_->SetComponentEnabled(timer, ReadBoolPref(*prefs_, pref::CheckOften),
                                        "Check often");
}

void TMainForm::UpdateRunAtStartup() {
    if (ReadBoolPref(*prefs_, pref::LoadOnStartup)) {
        const fs::path program =
            services_.ProgramFile.empty() ? platform::shell::programFile() : services_.ProgramFile;
        // A failure goes to the log and does not stop the rest of the settings.
        if (!platform::shell::setAutostart(kAutostartValueName, kAutostartValueName, program, {}))
            ProgramLog.Add("[    Error    ] Could not write the autostart entry for " +
                           program.string());
    } else if (!platform::shell::removeAutostart(kAutostartValueName) &&
               platform::shell::autostartCommand(kAutostartValueName)) {
        // Logged only when the removal failed and a command is still registered. A removal that
        // failed because there was no entry stays silent.
        ProgramLog.Add("[    Error    ] Could not remove the autostart entry");
    }
}

TProxySettings TMainForm::GetProxySettings(const TPrefs* folder) const {
    // A given account folder is read in place of the root; the system's proxy settings serve as
    // the defaults in both cases.
    return ReadProxySettings(folder ? *folder : *prefs_, SystemProxyDefaults());
}

// --- the list ---------------------------------------------------------------------------

TPrefs* TMainForm::GetAccountPrefs(const std::string& accountKey) {
    // Adds a log entry to FindAccountFolder and passes a null result on, so callers have to test
    // it.
    TPrefs* folder = FindAccountFolder(accountKey);
    if (!folder)
        ProgramLog.Add("[    Error    ] GetAccountPrefs() could not find '" + accountKey + "'");
    return folder;
}

void TMainForm::RefreshMessageList() {
    // The column order is read before the rows are built. Passing false leaves out the messages
    // that are no longer on the server.
    LoadColumnOrder();
    RebuildVisibleList(false);
}

std::string TMainForm::HiddenCountText() const {
    // Also serves to find the text again: RebuildVisibleList removes its old status message by
    // building the same words, so the result must depend on hiddenCount_ alone.
    if (hiddenCount_ == 0) return "";
    if (hiddenCount_ == 1) return "1 email hidden from list";
    return std::to_string(hiddenCount_) + " emails hidden from list";
}

void TMainForm::RebuildVisibleList(bool includeNotOnServer) {
    // Holds the changes to the window's list together while it is cleared and refilled. It is
    // optional because the counting below also runs without a window.
    std::optional<THeuristicEmailList::ChangeBatch> batch;
    if (window_) {
        batch.emplace(window_->MessageList());
        window_->MessageList().Clear();
    }
    // Has to come before the count is reset: the text to remove is built from the old count, for
    // example "3 emails hidden from list".
    if (hiddenCount_ > 0) statusBar_->RemoveMessage(HiddenCountText());
    hiddenCount_ = 0;
    deletePendingCount_ = 0;
    for (int i = 0; i < messageList_->Count(); ++i) {
        const auto message = messageList_->GetEmail(i);
        if (!message) continue;
        const bool visible = message->IsVisible();
        const bool deletePending = (message->StateFlags & msDeletePending) != 0;
        // An invisible message counts as hidden even if its deletion is pending, and a visible one
        // with a pending deletion goes to the other count. A visible message that is merely off
        // the server is neither shown nor counted unless includeNotOnServer is set.
        if ((includeNotOnServer || (message->StateFlags & msOnServer)) && visible &&
            !deletePending) {
            if (window_) window_->MessageList().Add(message);
        } else if (!visible) {
            ++hiddenCount_;
        } else if (deletePending) {
            ++deletePendingCount_;
        }
    }
    // Ends the batch here, before the counts are handed to the window, instead of at the end of
    // the method.
    batch.reset();
    if (window_) {
        window_->HiddenCount = hiddenCount_;
        window_->DeletePendingCount = deletePendingCount_;
    }
    if (hiddenCount_ > 0) statusBar_->PushMessage(HiddenCountText());
}

// --- save -------------------------------------------------------------------------------

void TMainForm::SaveSettings() {
    // Without a window, the stored state and position stay as they were.
    if (window_) {
        const TWindowState state = window_->CurrentState();
        prefs_->SetOrAddPref(pref::WindowState.Name, state == TWindowState::Minimized ? "minimized"
                                                     : state == TWindowState::Maximized
                                                         ? "maximized"
                                                         : "normal");
        // The bounds are stored only from the normal state, so closing a maximized or minimized
        // window keeps the last stored ones. The form "10,20,640,480" gives the four items
        // LoadWindowPlacement expects.
        if (state == TWindowState::Normal) {
            const TWindowBounds b = window_->NormalBounds();
            prefs_->SetOrAddPref(pref::WindowPosition.Name,
                                 std::to_string(b.Left) + "," + std::to_string(b.Top) + "," +
                                     std::to_string(b.Width) + "," + std::to_string(b.Height));
        }
    }
    // Follows the placement so that it is among the preferences when they are saved.
    SavePreferences();
    // The results of this call and the next are not used: each method reports its own failure, and
    // a failed blacklist does not keep the filters from being saved.
    SaveBlacklist();
    SaveFilters();
}

bool TMainForm::SaveBlacklist() {
    // Set by LoadLists and not cleared here, so repeated calls refuse as well. False tells the
    // caller that the file on disk was left alone.
    if (blacklistUnreadable_) {
        ProgramLog.Add(
            "[    Error    ] The blacklist file was not saved: it could not be read "
            "at start, and saving would replace it");
        return false;
    }
    try {
        // Goes to the data folder even when the list was loaded from the program folder.
        blacklist_->SaveToFile(GetDataFolder() / kBlacklistFile);
        return true;
    } catch (const std::exception& e) {
        ShowWarningMessage("Could not save the blacklist file (this includes the friends list): " +
                           std::string(e.what()) + " (" + ExceptionClassName(e) + ")");
        return false;
    }
}

bool TMainForm::SaveFilters() {
    // Same guard as for the blacklist, with the filters' own flag: what LoadFromFile left in
    // memory may be incomplete.
    if (filtersUnreadable_) {
        ProgramLog.Add(
            "[    Error    ] The filters were not saved: their file could not be read "
            "at start, and saving would replace it");
        return false;
    }
    try {
        // An exception from writing ends in a warning and false, so a failure here does not
        // interrupt the close.
        filterList_->SaveToFile(GetDataFolder() / kFiltersFile);
        return true;
    } catch (const std::exception& e) {
        ShowWarningMessage("Could not save the filters: " + std::string(e.what()) + " (" +
                           ExceptionClassName(e) + ")");
        return false;
    }
}

}  // namespace quorvane
