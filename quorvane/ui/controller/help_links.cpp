/*
 * Turns a help section number into an address and opens addresses through one opener shared by the
 * whole process. ShowHelpSection asks HelpSectionPage for the address, warns when it is empty and
 * otherwise hands it to OpenUrl, which uses the opener set through SetUrlOpener or else the
 * desktop's.
 */
#include "quorvane/ui/controller/help_links.h"

#include <atomic>

#include "quorvane/core/log.h"
#include "quorvane/core/product_site.h"
#include "quorvane/ui/controller/command_ports.h"

namespace quorvane {

namespace {

std::atomic<IWebPageOpener*> installedOpener{nullptr};

// The section numbers and the help page each opens ("" for the base page).
struct THelpSectionPage {
    uint8_t Section;
    const char* Query;
};
// Sections 2, 3 and 9 have no entry, so they end in the warning of ShowHelpSection.
constexpr THelpSectionPage kHelpSectionPages[] = {
    {0, ""},       {1, ""},       {14, ""},      {17, ""},      {18, ""},     {19, ""},
    {20, ""},      {4, "?s=12"},  {5, "?s=12"},  {7, "?s=12"},  {6, "?s=11"}, {8, "?s=11"},
    {10, "?s=14"}, {11, "?s=14"}, {12, "?s=3"},  {13, "?s=3"},  {15, "?s=3"}, {16, "?s=4"},
};

}  // namespace

void SetUrlOpener(IWebPageOpener* opener) {
    installedOpener = opener;
}

bool OpenUrl(const std::string& url) {
    TShellWebPageOpener desktop;
    // Read once, so a SetUrlOpener on another thread cannot change the pointer between the null
    // test and the call.
    IWebPageOpener* opener = installedOpener.load();
    if ((opener ? *opener : desktop).OpenWebPage(url)) return true;
    ProgramLog.Add("[    Error    ] Could not open " + url);
    return false;
}

std::string HelpSectionPage(uint8_t section) {
    for (const auto& entry : kHelpSectionPages)
        if (entry.Section == section) return std::string(kProductHelpBase) + entry.Query;
    return {};
}

void ShowHelpSection(uint8_t section) {
    const std::string page = HelpSectionPage(section);
    if (page.empty()) {
        ShowWarningMessage("Could not find help for section " + std::to_string(section));
        return;
    }
    (void)OpenUrl(page);  // a failure is logged
}

void CloseHelpWindows() {}

}  // namespace quorvane
