/*
 * Computes the main window's texts, picture paths and small decisions from the arguments and the
 * product name, with no state between calls. PublisherStateOf comes first in the state display:
 * its result is what PublisherStateTip and PublisherStatePicture turn into words and a picture.
 */
#include "traytools/oskadel/main_window_logic.h"

#include "platform/text/ascii.h"
#include "traytools/common/app.h"
#include "traytools/common/text.h"

namespace traytools::oskadel {

PublisherState PublisherStateOf(int busy, bool publisherOn) {
    // Busy outranks the switch: (1, false) gives StateBusy. A `busy` other than 1 counts as not
    // busy.
    if (busy == 1) return StateBusy;
    return publisherOn ? StateOn : StateOff;
}

std::string PublisherStateTip(PublisherState state) {
    const char* word = state == StateBusy ? "IP im Update"
                       : state == StateOn ? "aktiviert"
                                          : "deaktiviert";
    return FormatText("%1 (%2)", {AppProductName(), word});
}

std::string PublisherStatePicture(PublisherState state) {
    switch (state) {
        case StateBusy:
            return ":/oskadel/state_busy.png";
        case StateOn:
            return ":/oskadel/state_on.png";
        case StateOff:
            break;
    }
    // StateOff and a value outside the enumeration both end here.
    return ":/oskadel/state_off.png";
}

std::string AdoptedWrapperName(const std::string& templatePath) {
    const size_t slash = templatePath.rfind('/');
    std::string name = slash == std::string::npos ? templatePath : templatePath.substr(slash + 1);
    const size_t open = name.find('(');
    // With no "(" or a second one the name stays whole: "a(1)(2).htm" is returned unchanged.
    if (open == std::string::npos || name.find('(', open + 1) != std::string::npos) return name;
    const std::string second = name.substr(open + 1);
    const size_t dot = second.rfind('.');
    if (dot == std::string::npos) return name;
    // The last dot counts, so the text between "(" and it is lost: "ip(1).tar.gz" gives "ip.gz".
    return name.substr(0, open) + "." + second.substr(dot + 1);
}

std::string AdoptWrapperQuestion(const std::string& name) {
    return FormatText(
        "Soll der Name der lokalen Wrapper-Datei (%1)\\nfür die hochzuladende Datei übernommen "
        "werden?\\n\\n(Achten Sie bitte auf Gross-/Kleinschreibung)",
        {name});
}

bool IsAutostartCommandLine(const std::string& commandLine) {
    // The whole line is compared, so the switch followed by another argument does not count.
    std::string upper = platform::text::TrimSpaces(commandLine);
    for (char& c : upper) c = platform::text::AsciiUpper(c);
    return upper == "/AUTOSTART";
}

std::string ExitQuestion() {
    const std::string& name = AppProductName();
    return "Wenn Sie " + name + " jetzt beenden, können Ihre Internetverbindungen\rnicht mehr " +
           "überwacht werden!\r\rSoll " + name + " wirklich beendet werden?";
}

}  // namespace traytools::oskadel
