/*
 * Works out what a clicked preview span points to and opens it under rules that depend on its
 * scheme. PreviewSpanTarget turns a span's kind and text into a target, and OpenPreviewLink does
 * nothing for an empty one. Web and ftp targets pass through ConfirmLink before the port opens
 * them, while mail targets go straight to the port.
 */
#include "quorvane/ui/controller/preview_links.h"

#include "platform/text/ascii.h"
#include "quorvane/core/log.h"
#include "quorvane/core/pref_keys.h"
#include "quorvane/core/prefs.h"
#include "quorvane/ui/controller/color_span.h"

namespace quorvane {

namespace {

// What the shell's result would have been; the desktop's handler gives only
// whether it started.
constexpr int kLaunchFailed = 0;

}  // namespace

std::string PreviewSpanTarget(const std::string& kind, const std::string& spanText) {
    if (kind == "URL") {
        // The test ignores case, but the text is kept as written behind the added scheme.
        if (platform::text::LowerAscii(spanText.substr(0, 4)) == "www.") return "http://" + spanText;
        return spanText;
    }
    if (kind == "Address") return "mailto:" + spanText;
    const std::string prefix = kLinkKindPrefix;
    // The kind must be longer than the prefix, so a bare prefix falls through to the empty result.
    if (kind.size() > prefix.size() && kind.compare(0, prefix.size(), prefix) == 0)
        return kind.substr(prefix.size());
    return {};
}

bool ConfirmLink(const std::string& target, TPrefs& prefs, IPreviewLinkPort& port) {
    if (!prefs.GetPrefBoolean(pref::WarnUserAboutLinks.Name, pref::WarnUserAboutLinks.BoolDefault)) return true;
    bool dontWarnAgain = false;
    const bool confirmed = port.ShowLinkWarning(target, dontWarnAgain);
    if (dontWarnAgain) prefs.SetOrAddPref(pref::WarnUserAboutLinks.Name, false);
    return confirmed;
}

void OpenPreviewLink(const std::string& target, TPrefs& prefs, IPreviewLinkPort& port) {
    if (target.empty()) return;
    const size_t colon = target.find(':');
    // Without a colon the whole target counts as the scheme, so "readme" is refused as link type
    // "readme".
    const std::string scheme =
        platform::text::LowerAscii(colon == std::string::npos ? target : target.substr(0, colon));
    if (scheme == "mailto") {
        if (!port.OpenLink(target))
            ShowWarningMessage("Could not launch mail composer (" + std::to_string(kLaunchFailed) + ")");
        return;
    }
    if (scheme != "http" && scheme != "https" && scheme != "ftp") {
        ShowWarningMessage("This link type (" + scheme + ") is not supported");
        return;
    }
    // A declined warning ends the call silently, before the port is asked to open anything.
    if (!ConfirmLink(target, prefs, port)) return;
    if (!port.OpenLink(target))
        ShowWarningMessage("Quorvane could not point the web browser at the link (" +
                           std::to_string(kLaunchFailed) + ")");
}

}  // namespace quorvane
