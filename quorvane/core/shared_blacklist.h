#pragma once
// The program's black and friends list: a shared list file loaded first and
// marked as shared, then the user's own "Blacklist.txt" on top, whose
// amendment sections record what the user changed of the shared entries.
#include <memory>
#include <string>
#include <string_view>

#include "quorvane/core/blacklist.h"

namespace quorvane {

class TSharedBlacklistInfo : public TBlacklistInfo {
  public:
    // The TBlacklistInfo part; from another TSharedBlacklistInfo also
    // IsShared and, when shared, SourceFile, RemovedFromShared and the
    // content of SharedOriginal.
    void Assign(const TFastStringListInfo& source) override;
    // Switching off empties SourceFile, clears RemovedFromShared and frees
    // SharedOriginal; switching on creates an empty SharedOriginal.
    void SetShared(bool value);

    bool IsShared = false;
    std::string SourceFile;
    bool RemovedFromShared = false;
    std::unique_ptr<TBlacklistInfo> SharedOriginal;
};

class TSharedBlacklist : public TBlacklist {
  public:
    void FormatEntry(const TBlacklistInfo& info, std::string& section,
                     std::string& line) const override;
    void ParseLine(std::string_view line, std::string_view section) override;
    void FillCheckListBox(TCheckListItems& control, bool whitelisted) const override;
    int AddEntry(std::string_view address, bool enabled, bool whitelisted) override;
    // A check-list text with the " (shared)" ending is found too.
    int IndexOfAddress(std::string_view address) const override;

    // Reads the shared file; failures are logged and what was loaded stays.
    virtual void LoadSharedFile(const std::string& fileName);
    // A local entry is deleted; a shared one is marked removed and disabled.
    virtual void DeleteEntry(int index);

    TSharedBlacklistInfo* GetSharedInfo(int index) const;

    std::unique_ptr<TFastStringListInfo> NewInfo() const override;
};

}  // namespace quorvane
