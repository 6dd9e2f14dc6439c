#include "quorvane/ui/controller/main_form.h"

#include "quorvane/core/prefkeys.h"

#include <climits>

#include "platform/registry/registry.h"
#include "quorvane/core/heuristicrbl.h"
#include "quorvane/core/heuristics.h"
#include "quorvane/core/log.h"
#include "quorvane/core/utils.h"

namespace fs = std::filesystem;

namespace quorvane {

bool HasMinimizeSwitch(const std::vector<std::string>& arguments) {
    for (const auto& a : arguments)
        if (!a.empty() && (a[0] == '-' || a[0] == '/') && SameTextAscii(a.substr(1), "minimize"))
            return true;
    return false;
}

TMainForm::TMainForm(TMainFormServices services) : services_(std::move(services)) {
    closing_ = false;
    closeTimerFired_ = false;
    prefs_ = std::make_unique<TPrefs>();
    prefs_->ForceFolder("account");
    prefs_->SetOnGetPreferenceEncryption(PasswordEncryptionHandler());
    startupCheckDone_ = false;
    InstallHeuristicPorts();
    LoadPreferences();
    LoadSettings();
}

TMainForm::~TMainForm() {
    DeleteInstallerLeftovers();
    // The shared DNS blacklist object ends its thread while the invoker
    // still serves it; nothing creates another one afterwards.
    FreeHeuristicRBL();
    THeuristicPorts ports = HeuristicPorts();
    ports.CreateHeuristicRBL = nullptr;
    if (ports.BounceCheck == &bounceCheck_) ports.BounceCheck = nullptr;
    SetHeuristicPorts(ports);
    prefs_.reset();
}

void TMainForm::InstallHeuristicPorts() {
    THeuristicPorts ports = HeuristicPorts();
    ports.BounceCheck = &bounceCheck_;
    if (platform::UiInvoker* invoker = services_.Invoker) {
        ports.CreateHeuristicRBL = [invoker]() -> std::unique_ptr<IHeuristicRBL> {
            return std::make_unique<THeuristicRBL>(*invoker);
        };
    }
    SetHeuristicPorts(ports);
}

void TMainForm::LoadPreferences() {
    const auto& setDefaults = services_.SetPrefDefaults
                                  ? services_.SetPrefDefaults
                                  : std::function<void(TPrefs&)>(SetPrefDefaults);
    LoadPreferenceTree(*prefs_, setDefaults, services_.LocalMachine.get(),
                       services_.CurrentUser.get());
    DebugMode = prefs_->GetPrefBoolean("DebugMode", false);
    prefs_->ForceFolder("accounts");
    prefs_->ForceFolder("account");
}

void TMainForm::LoadSettings() {
    // The " -log" switch, "log" and debug mode keep extended logging on:
    // the stored "extended logging" alone would undo them here.
    const bool switchOn = LowerAscii(ProgramCommandLine()).find(" -log") != std::string::npos;
    SetExtendedLogging(prefs_->GetPrefBoolean("extended logging", false) || switchOn ||
                       prefs_->GetPrefBoolean("log", false) || DebugMode);
    MigrateDataFiles();
    services_.Host->Post([this] { AfterStartup(); });
}

void TMainForm::MigrateDataFiles() {
    const fs::path from = services_.ProgramFolder;
    if (from.empty()) return;
    const fs::path to = GetDataFolder();
    std::error_code ec;
    if (fs::equivalent(from, to, ec)) return;
    fs::remove(from / "Quorvane_registry.reg", ec);
    std::vector<std::string> names;
    for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code sec;
        const std::string name = it->path().filename().string();
        if (it->is_regular_file(sec) && MatchesMask(name, "socketlog*.txt")) names.push_back(name);
    }
    for (const char* name : {"Quorvane_debug.txt", "spamlog.txt", "Blacklist.txt", "filters.txt"})
        if (fs::exists(from / name, ec)) names.emplace_back(name);
    for (const auto& name : names) {
        if (!fs::exists(from / name, ec) || fs::exists(to / name, ec)) continue;
        ProgramLog.Add("[ Prestartup  ] transfering file " + name + " from " + from.string() +
                       "/ to " + to.string() + "/");
        std::error_code mec;
        fs::rename(from / name, to / name, mec);
        if (mec) {
            // Another file system: copy, then remove the original.
            mec.clear();
            fs::copy_file(from / name, to / name, mec);
            if (!mec) fs::remove(from / name, mec);
        }
        if (mec) ProgramLog.Add("[    Error    ] transfer failed");
    }
}

void TMainForm::AfterStartup() {
    if (closing_) return;
    if (!services_.StartupWarning.empty()) {
        const std::string text = std::move(services_.StartupWarning);
        services_.StartupWarning.clear();
        ShowWarningMessage(text);
        if (closing_) return;
    }
    // Count the program starts (the counter stops at its top).
    const int32_t sessions = prefs_->GetPrefInteger("sessions", 0);
    prefs_->SetOrAddPref("sessions", sessions < INT32_MAX ? sessions + 1 : sessions);
}

std::shared_ptr<platform::registry::Store> OpenUserSettings(std::string& warning) {
    const fs::path file = platform::registry::currentUserFile();
    fs::path kept;
    std::string reason, error;
    std::shared_ptr<platform::registry::Store> store =
        platform::registry::openRecovering(file, &kept, &reason, &error);
    if (!store) {
        ProgramLog.Add("[    Error    ] Could not open the preferences store " + file.string() +
                       ": " + error);
        return nullptr;
    }
    if (!kept.empty()) {
        ProgramLog.Add("[    Error    ] The preferences store " + file.string() +
                       " could not be read (" + reason + "); it was kept as " + kept.string() +
                       " and a new one started");
        warning = "Your settings could not be read, so Quorvane starts with its default "
                  "settings. The damaged settings file was kept as " +
                  kept.string();
    }
    return store;
}

bool TMainForm::SavePreferences() {
    if (SavePreferenceTree(*prefs_, services_.CurrentUser.get())) return true;
    ProgramLog.Add(
        "[    Error    ] Could not save the preferences to " +
        (services_.CurrentUser ? services_.CurrentUser->file().string()
                               : std::string("(no store)")) +
        (services_.CurrentUser ? ": " + services_.CurrentUser->lastError() : std::string()));
    return false;
}

bool TMainForm::FormClose() {
    // No session group runs yet, so nothing can still be busy.
    const bool busy = false;
    if (!closing_) {
        closing_ = true;
        SavePreferences();
    }
    if (busy && !closeTimerFired_) return false;
    return true;
}

bool TMainForm::Close() {
    if (!FormClose()) return false;
    services_.Host->CloseGranted();
    return true;
}

void TMainForm::BringToFront() {
    services_.Host->BringApplicationToFront();
}

void TMainForm::SecondInstanceStarted(const std::string& message) {
    if (message == "minimize" && !services_.Host->ApplicationShown()) {
        ProgramLog.Add("[    Note     ] A second start of Quorvane left this copy minimised");
        return;
    }
    if (message != "activate" && message != "minimize") return;
    ProgramLog.Add("[    Note     ] A second start of Quorvane brought this copy to the front");
    BringToFront();
}

}  // namespace quorvane
