/*
 * Builds the texts, links and position of the About box from the program's identity and shows
 * nothing itself. Product name and version are read anew on each call, so the identity has to be
 * set beforehand. The product name picks the description line and, through AboutVariantOf, the
 * variant that AboutButtons takes. Both links also carry the system's version: the mail link
 * percent-encodes its subject, the search link is put in lower case.
 */
#include "traytools/common/about.h"

#include "platform/text/percent_encoding.h"
#include "traytools/common/app.h"
#include "traytools/common/text.h"

namespace traytools {
namespace {

// Changes only A to Z, so the result does not depend on the locale and the bytes of UTF-8 letters
// such as "ü" stay whole.
std::string lowerAscii(std::string s) {
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Flag 256 of AppVersionText: major.minor and the revision letter.
constexpr int32_t ShortVersion = 256;
constexpr int32_t PlainVersion = 1;
constexpr int32_t SmallScreenHeight = 480;
constexpr int32_t SmallScreenWidth = 640;

}  // namespace

AboutVariant AboutVariantOf(const std::string& productName) {
    return productName == "Ambrel" ? AboutVariant::SpecialAmbrel : AboutVariant::Freeware;
}

std::string ProgramDescription(const std::string& productName) {
    if (productName == "Ambrel") return "Die smarte Em@il-Adresse mit aktivem Spam-Schutz";
    if (productName == "Oskadel") return "Verbindet Ihren Heim-Web-Server mit dem Internet";
    if (productName == "Tarnwick") return "Sofortige, automatische FTP-Uploads";
    return "";
}

std::string AboutBoxCaption() {
    return "Info über " + AppProductName();
}

std::string AboutBoxText() {
    const std::string description = ProgramDescription(AppProductName());
    std::string text = AppProductName() + AppVersionText(ShortVersion) + "  ";
    // An unknown product has no description, and its first line then ends after the version.
    if (!description.empty()) text += " " + description;
    text += "\r";
    text += "\r";
    text += std::string("Ein Programm von ") + MakerName + ". Alle Rechte vorbehalten.\r";
    text += "\r";
    text += std::string("Unterstützung erhalten Sie per E-Mail an ") + MakerSupportAddress + ".\r";
    text += "\r";
    text += std::string("Ihre Anregungen und Wünsche sind uns willkommen - mehr dazu auf ") +
            MakerWebSite;
    return text;
}

AboutButtonCaptions AboutButtons(AboutVariant variant) {
    return {"&E-Mail an Pellago schreiben",
            variant == AboutVariant::SpecialAmbrel
                ? "Nach neuer &Version dieser Software suchen"
                : "Auf Pellago nach neuer &Version dieser Software suchen",
            "&Fenster schliessen"};
}

FormPlacement AboutBoxPosition(FormPlacement box, ScreenArea screen) {
    // Either limit is enough, and both are inclusive: 800 by 480 puts the box in the corner, 1024
    // by 768 centres it.
    if (screen.height <= SmallScreenHeight || screen.width <= SmallScreenWidth) {
        box.left = 0;
        box.top = 0;
        return box;
    }
    return CenterForm(box, screen);
}

std::string SupportMailUrl() {
    // The system's version is the running kernel's, so the subject names
    // the system it really is.
    const std::string subject = "Ihre Software " + AppProductName() + AppVersionText(ShortVersion) +
                                " unter Linux " + GetWindowsVersionText();
    return std::string("mailto:") + MakerSupportAddress +
           "?subject=" + platform::text::PercentEncode(subject);
}

std::string UpdateSearchUrl() {
    // The maker's site reads these parameter names, "win" included.
    const std::string url =
        FormatText(std::string(MakerWebSite) + "/?find_update&app=%1&ver=%2&win=%3",
                   {AppProductName(), AppVersionText(PlainVersion), GetWindowsVersionText()});
    // Lower-cases the finished link, so the filled-in values change too: "Ambrel" is sent as
    // "ambrel".
    return lowerAscii(url);
}

}  // namespace traytools
