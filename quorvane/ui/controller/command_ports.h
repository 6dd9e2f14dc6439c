#pragma once
// The windows and services the controller's commands open: the message
// preview, the options dialog, the About box, the debug table, the
// quick-start guide, the tell-a-friend form, the choice of a message file
// and the web page opener. The program installs each as its window exists;
// tests install fakes. Each may be missing (null in TMainFormServices): its
// command then writes one log line and does nothing else.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorvane {

class TPrefs;
class THeuristicEmail;
class THeuristicEmailList;
class TMailSessionAccountInfo;
class TMessageFilterList;
class TSharedBlacklist;
class TControlEnable;

// The message preview window (modal). It may fetch the rest of the message
// through the account (none when the account is unknown) and mark it
// complete.
class IPreviewWindow {
  public:
    virtual ~IPreviewWindow() = default;
    virtual void ShowPreview(THeuristicEmail& message, const TMailSessionAccountInfo* account,
                             TPrefs& prefs, bool showRaw) = 0;
};

// The page the options dialog opens on.
enum class TOptionsPage { General, BlacklistAndFriends, Filters };

// The options dialog (modal) on a working copy of the preference tree. It
// edits its own copies of the filter list and the blacklist and assigns
// them to the given lists on OK, before it closes. True on OK.
class IOptionsDialog {
  public:
    virtual ~IOptionsDialog() = default;
    virtual bool RunOptions(const std::string& columnNames, TPrefs& workingTree, bool kivoAvailable,
                            TMessageFilterList& filters, TSharedBlacklist& blacklist,
                            TOptionsPage firstPage) = 0;
};

// The About box (modal) on the preference root.
class IAboutBox {
  public:
    virtual ~IAboutBox() = default;
    virtual void ShowAbout(TPrefs& prefs) = 0;
};

// The debug table of the messages (modal), with the control states.
class IDebugWindow {
  public:
    virtual ~IDebugWindow() = default;
    virtual void ShowDebugTable(THeuristicEmailList& messages, TControlEnable& enabler) = 0;
};

// The quick-start guide (modal).
class IQuickStartGuide {
  public:
    virtual ~IQuickStartGuide() = default;
    virtual void ShowGuide() = 0;
};

// What the tell-a-friend form gathered.
struct TTellAFriendInput {
    struct Friend {
        std::string Name;
        std::string Email;
    };
    std::string YourName;  // trimmed
    std::string Comment;   // all lines of the comment
    std::vector<Friend> Friends;
};

// The tell-a-friend form (modal): true on "Send", with `input` filled.
class ITellAFriendForm {
  public:
    virtual ~ITellAFriendForm() = default;
    virtual bool RunTellAFriend(TTellAFriendInput& input) = 0;
};

// An open-file dialog: its filter ("Text files (*.txt)|*.TXT": pairs of
// description and patterns), its title, and whether the path and the file
// must exist.
struct TOpenFileRequest {
    std::string Filter;
    std::string Title;
    bool PathMustExist = false;
    bool FileMustExist = false;
};

// The choice of a message file; none when the user cancels.
class IMessageFileChoice {
  public:
    virtual ~IMessageFileChoice() = default;
    virtual std::optional<std::filesystem::path> ChooseFile(const TOpenFileRequest& request) = 0;
};

// Opens a web page in the desktop's browser; false when it could not.
class IWebPageOpener {
  public:
    virtual ~IWebPageOpener() = default;
    virtual bool OpenWebPage(const std::string& url) = 0;
};

// The desktop's handler (xdg-open).
class TShellWebPageOpener : public IWebPageOpener {
  public:
    bool OpenWebPage(const std::string& url) override;
};

}  // namespace quorvane
