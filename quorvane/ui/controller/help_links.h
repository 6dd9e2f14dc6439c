#pragma once
// The help pages of the dialogs' Help buttons, and the one URL opener every
// link of the program goes through (web pages, mail links, folders).
#include <cstdint>
#include <string>

namespace quorvane {

class IWebPageOpener;

// Installs the URL opener (not owned; it must outlive its use); null
// restores the desktop's handler (xdg-open, never through a shell).
void SetUrlOpener(IWebPageOpener* opener);
// Opens `url` through the installed opener; false (and a log line) when it
// could not.
bool OpenUrl(const std::string& url);

// The help page of a numbered section, or empty when it has none.
std::string HelpSectionPage(uint8_t section);
// Opens the page of `section`; a section without one shows "Could not find
// help for section " and the number through ShowWarningMessage. (The
// calling dialog is not needed.)
void ShowHelpSection(uint8_t section);
// Help pages open in the desktop's browser, which the program does not own:
// there are no help windows of our own to close, so this does nothing.
void CloseHelpWindows();

}  // namespace quorvane
