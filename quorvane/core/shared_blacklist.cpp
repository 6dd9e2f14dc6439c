/*
 * Keeps a blacklist that mixes ordinary entries with entries read from a shared file.
 * LoadSharedFile marks an entry as shared and stores the file's settings in SharedOriginal;
 * FormatEntry compares a shared entry with that copy and yields a line only for a difference,
 * which ParseLine reads back. Deleting a shared entry just marks and disables it, so that the
 * deletion can be written as such an amendment. The shared file has to be loaded before amendment
 * lines are parsed, because a removal mark is accepted only on an entry already known as shared.
 */
#include "quorvane/core/shared_blacklist.h"

#include <exception>

#include "platform/scope/scope_guard.h"
#include "quorvane/core/list_files.h"
#include "quorvane/core/log.h"

namespace quorvane {

namespace {

constexpr std::string_view kSharedMark = " (shared)";

}  // namespace

// --- TSharedBlacklistInfo ---------------------------------------------------

void TSharedBlacklistInfo::SetShared(bool value) {
    if (value == IsShared) return;
    IsShared = value;
    if (!value) {
        SourceFile.clear();
        RemovedFromShared = false;
        SharedOriginal.reset();
    } else if (!SharedOriginal) {
        // Keeps the rule that a shared entry has an original; Assign and LoadSharedFile use the
        // pointer without creating it.
        SharedOriginal = std::make_unique<TBlacklistInfo>();
    }
}

void TSharedBlacklistInfo::Assign(const TFastStringListInfo& source) {
    TBlacklistInfo::Assign(source);
    const auto* s = dynamic_cast<const TSharedBlacklistInfo*>(&source);
    // A plain source leaves the shared fields alone. LoadSharedFile needs this when it assigns a
    // file entry to one it has just marked as shared.
    if (!s || s == this) return;
    SetShared(s->IsShared);
    if (IsShared) {
        SourceFile = s->SourceFile;
        RemovedFromShared = s->RemovedFromShared;
        if (s->SharedOriginal) SharedOriginal->Assign(*s->SharedOriginal);
    }
}

// --- TSharedBlacklist -------------------------------------------------------

std::unique_ptr<TFastStringListInfo> TSharedBlacklist::NewInfo() const {
    return std::make_unique<TSharedBlacklistInfo>();
}

TSharedBlacklistInfo* TSharedBlacklist::GetSharedInfo(int index) const {
    // The cast is unchecked and holds only while the entries are of the type NewInfo creates.
    return static_cast<TSharedBlacklistInfo*>(GetInfo(index));
}

int TSharedBlacklist::IndexOfAddress(std::string_view address) const {
    if (address.size() > 8 && address.ends_with(kSharedMark))
        address.remove_suffix(kSharedMark.size());
    return TBlacklist::IndexOfAddress(address);
}

int TSharedBlacklist::AddEntry(std::string_view address, bool enabled, bool whitelisted) {
    const int index = TBlacklist::AddEntry(address, enabled, whitelisted);
    // Adding an address as enabled takes back an earlier removal; a disabled add leaves the mark
    // alone, so a "!" line does not undo it.
    if (enabled && index >= 0 && index < Count()) GetSharedInfo(index)->RemovedFromShared = false;
    return index;
}

void TSharedBlacklist::DeleteEntry(int index) {
    TSharedBlacklistInfo* info = GetSharedInfo(index);  // range checked
    if (!info->IsShared) {
        Delete(index);
        return;
    }
    info->RemovedFromShared = true;
    info->Enabled = false;
}

void TSharedBlacklist::FormatEntry(const TBlacklistInfo& infoIn, std::string& section,
                                   std::string& line) const {
    const auto* info = dynamic_cast<const TSharedBlacklistInfo*>(&infoIn);
    if (!info || !info->IsShared) {
        TBlacklist::FormatEntry(infoIn, section, line);
        return;
    }
    const TBlacklistInfo* original = info->SharedOriginal.get();
    // The entry still agrees with the shared file, so there is nothing to record and both outputs
    // are left empty.
    if (!info->RemovedFromShared && original && info->Enabled == original->Enabled &&
        info->Whitelisted == original->Whitelisted) {
        section.clear();
        line.clear();
        return;
    }
    section = info->Whitelisted ? "Shared whitelist amendments" : "Shared blacklist amendments";
    // Tested before Enabled because DeleteEntry clears that too; the other way round, a removed
    // entry would be written with "!" and come back as merely disabled.
    if (info->RemovedFromShared)
        line = "~" + info->Text;
    else if (!info->Enabled)
        line = "!" + info->Text;
    else
        line = info->Text;
}

void TSharedBlacklist::ParseLine(std::string_view line, std::string_view section) {
    // FormatEntry writes these names with a capital S, but the comparison is with small letters,
    // so the section must arrive lower-cased.
    const bool whiteSection = section == "shared whitelist amendments";
    if (!whiteSection && section != "shared blacklist amendments") {
        TBlacklist::ParseLine(line, section);
        return;
    }
    bool enabled = true, removed = false;
    if (line.starts_with('~')) {
        while (line.starts_with('~')) line.remove_prefix(1);
        removed = true;
        enabled = false;
    } else if (line.starts_with('!')) {
        while (line.starts_with('!')) line.remove_prefix(1);
        enabled = false;
    }
    const int index = AddEntry(line, enabled, whiteSection);
    if (index < 0) return;
    // Only a shared entry can be removed from the shared list; an amendment
    // of an address the shared file no longer lists is an ordinary entry.
    TSharedBlacklistInfo* info = GetSharedInfo(index);
    info->RemovedFromShared = removed && info->IsShared;
}

void TSharedBlacklist::FillCheckListBox(TCheckListItems& control, bool whitelisted) const {
    control.BeginUpdate();
    const platform::scope::ScopeGuard ended([&] { control.EndUpdate(); });
    control.Clear();
    for (int i = 0; i < Count(); ++i) {
        const TSharedBlacklistInfo* info = GetSharedInfo(i);
        // Removed and other-colour entries are skipped, so a row number in the control is not an
        // index into this list.
        if (info->Whitelisted != whitelisted || info->RemovedFromShared) continue;
        control.AddItem(info->IsShared ? info->Text + std::string(kSharedMark) : info->Text,
                        info->Enabled);
    }
}

void TSharedBlacklist::LoadSharedFile(const std::string& fileName) {
    TBlacklist temp;
    temp.SetSortByDomain(SortByDomain());
    try {
        // Reads into the temporary list first, so a load that throws leaves this list untouched.
        temp.LoadFromFile(fileName);
        BeginBulkAdd();
        const platform::scope::ScopeGuard ended([&] { EndBulkAdd(); });
        for (int i = 0; i < temp.Count(); ++i) {
            const TBlacklistInfo* source = temp.GetBlacklistInfo(i);
            // Has to be asked before AddEntry, after which the address would be found in either
            // case.
            const bool existed = TBlacklist::IndexOfAddress(source->Text) >= 0;
            // The entry's own text is taken as the address it is (never
            // parsed again as a file line).
            const int index = AddEntry(source->Text, true, false);
            if (index < 0) continue;
            TSharedBlacklistInfo* info = GetSharedInfo(index);
            info->SetShared(true);
            info->SourceFile = fileName;
            info->SharedOriginal->Assign(*source);
            // Only an entry new to the list takes over the file's settings as its own; for one
            // already present they go into SharedOriginal alone.
            if (!existed) info->Assign(*source);
        }
    } catch (const std::exception& e) {
        ProgramLog.Add("[    Error    ] Failed to load shared blacklist file \"" + fileName +
                       "\", " + e.what() + " (" + ExceptionClassName(e) + ")");
    }
}

}  // namespace quorvane
