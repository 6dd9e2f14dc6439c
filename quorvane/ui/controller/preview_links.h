#pragma once
// What a click on a span of the message preview opens: the span's target,
// the link types the preview opens, and the link warning before a web or
// ftp link leaves the program. Mail links open without the warning.
#include <string>

namespace quorvane {

class TPrefs;

// The desktop side of opening a link; the window implements it.
class IPreviewLinkPort {
  public:
    virtual ~IPreviewLinkPort() = default;
    // The link warning, modal: true on OK, with `dontWarnAgain` the state
    // of "Don't show me this warning again".
    virtual bool ShowLinkWarning(const std::string& target, bool& dontWarnAgain) = 0;
    // Hands the link to the desktop's handler; false when it could not start.
    virtual bool OpenLink(const std::string& target) = 0;
};

// The target a span names: "URL" gives its text ("http://" in front of one
// that starts with "www."), "Address" gives "mailto:" + its text, "Link: " +
// a target gives that target; anything else (and "ViewSource") gives "".
std::string PreviewSpanTarget(const std::string& kind, const std::string& spanText);

// Confirmed at once when "warn user about links" is off; otherwise the
// warning decides, and "Don't show me this warning again" with OK turns
// the preference off.
bool ConfirmLink(const std::string& target, TPrefs& prefs, IPreviewLinkPort& port);

// Opens a target after the scheme rules: "mailto" at once; "http",
// "https" and "ftp" after ConfirmLink; any other scheme is refused with a
// warning. A handler that does not start is reported with the number 0.
void OpenPreviewLink(const std::string& target, TPrefs& prefs, IPreviewLinkPort& port);

}  // namespace quorvane
