/*
 * Builds the request texts sent to the address service and reads the parts of its replies. On the
 * way out, ServiceQuery encodes each value through EncodeRequestValue, and ServiceUrl puts the
 * finished query behind the base address and the marker. On the way in, SplitText cuts a list
 * field into lines and items, from which ParseAddressList makes entries for display and
 * TrayCacheText the short form for storing. The rest turns codes, log lines and seconds into what
 * the user sees. No function here keeps state between calls.
 */
#include "traytools/ambrel/protocol.h"

#include <algorithm>

#include "platform/text/ascii.h"
#include "platform/text/cp1252.h"
#include "platform/text/percent_encoding.h"
#include "traytools/ambrel/constants.h"
#include "traytools/common/numbers.h"

namespace traytools::ambrel {
// The doubled backslashes leave "\n" and "\l" in the string as visible two-character marks, not as
// control characters. They become a layout only in the later formatting step, so they must stay
// doubled.
const char* const LoginTextUnknownAccount =
    "Problem bei der Anmeldung:\\n\\l  Für die genannte Email-Adresse wurde noch kein \\n\\l  "
    "Konto eingerichtet.\\n\\l\\n\\lLösung:\\n\\l  Tragen Sie Ihre Haupt-Email-Adresse in das "
    "betref-\\n\\l  fende Feld ein und fordern Sie ein Passwort über \\n\\l  den gleichnamigen "
    "Taster an. Das Passwort wird \\n\\l  Ihnen per E-Mail an die oben angegebene Adresse \\n\\l  "
    "zugeschickt. Tragen Sie das neue Passwort in das \\n\\l  betreffende Feld ein. Anschließend "
    "können Sie Ihr \\n\\l  Konto erneut über den Taster 'Status ... abfragen' \\n\\l  "
    "verifizieren.";

const char* const LoginTextWrongPassword =
    "Problem bei der Anmeldung:\\n\\l  Ihr Mail-Konto ist bereits eingerichtet, aber das\\n\\l  "
    "Passwort ist nicht korrekt.\\n\\l\\n\\lLösung:\\n\\l  Bitte korrigieren Sie Ihr Passwort "
    "oder fordern Sie \\n\\l  ein neues über den gleichnamigen Taster an.\\n\\l  Bei "
    "Neuanforderung wird Ihnen das Passwort per \\n\\l  E-Mail an die oben angegebene Adresse "
    "zugeschickt. \\n\\l  Tragen Sie das neue Passwort in das betreffende \\n\\l  Feld ein. "
    "Anschließend können Sie Ihr Konto \\n\\l  erneut über den Taster 'Status ... abfragen' "
    "verifizieren.";

// Empty parts are kept: "a;;b" gives "a", "" and "b". Even an empty text gives one empty part, so
// callers may read the first element without a check. A maxParts of 0 means no limit.
std::vector<std::string> SplitText(std::string_view text, char sep, size_t maxParts) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(sep, start);
        // Tested before cutting, so the last permitted part keeps its separators: "a;b;c" with
        // maxParts 2 gives "a" and "b;c".
        if (end == std::string_view::npos || (maxParts && parts.size() + 1 == maxParts)) {
            parts.emplace_back(text.substr(start));
            return parts;
        }
        parts.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
}

void ReplaceAll(std::string& text, std::string_view needle, std::string_view with) {
    // An empty needle is found at every position, so with a non-empty replacement the loop would
    // never end.
    if (needle.empty()) return;
    size_t pos = 0;
    while ((pos = text.find(needle, pos)) != std::string::npos) {
        text.replace(pos, needle.size(), with);
        // Continues behind the inserted text. A replacement that contains the needle, such as "a"
        // by "aa", is therefore not replaced again.
        pos += with.size();
    }
}

// Converted from UTF-8 before encoding, so "ü" goes out as the single byte %FC and not as %C3%BC.
std::string EncodeRequestValue(std::string_view value) {
    // "@" stays as it is in the addresses the service is sent.
    return platform::text::PercentEncode(platform::text::utf8ToCp1252(value), "@");
}

std::string ServiceQuery(std::string_view command, std::initializer_list<std::string_view> values) {
    std::string query(command);
    for (std::string_view v : values) {
        // No placeholder is left for an empty value, so the later ones move up: "x" with "a", ""
        // and "b" gives "x&a&b".
        if (v.empty()) continue;
        query += '&';
        query += EncodeRequestValue(v);
    }
    return query;
}

// Joins its parts unchanged. The query must already be encoded, and the base must not end in a
// slash, which ServiceBaseUrl ensures.
std::string ServiceUrl(std::string_view baseUrl, std::string_view query) {
    std::string url(baseUrl);
    url += "/?";
    url += RequestMarker;
    url += '&';
    url += query;
    return url;
}

std::string ResultCodeText(int32_t code, int style) {
    std::string text;
    switch (code) {
        case 0:
            text = "OK";
            break;
        case 101:
            text = "Ihr Vorrat an freien E-Mail-Adressen ist aufgebraucht.";
            break;
        case 102:
            text = "Die Haupt-Email-Adresse ist offenbar nicht korrekt.";
            break;
        case 103:
            text = "Der Domain-Name in der neuen E-Mail-Adresse ist nicht erlaubt.";
            break;
        case 104:
            text = "Der Benutzer-Name in der neuen E-Mail-Adresse ist nicht korrekt.";
            break;
        case 105:
            text = "Diese Adresse ist bereits belegt.";
            break;
        case 106:
            text = "Diese Ziel-Adresse ist nicht erlaubt.";
            break;
        case 107:
            text = "Keine freien Adressen mehr verfügbar, bitte Konto aufladen.";
            break;
        case 113:
            text = "Ihre Haupt-Email-Adresse darf keine Ambrel-Adresse sein.";
            break;
        case 114:
            text =
                "Die Domain in der angegebenen Haupt-Email-Adresse existiert nicht oder "
                "verfügt über keinen Mailer. Tippfehler?";
            break;
        case 190:
            text = "Dieses Konto existiert nicht.";
            break;
        case 191:
            text = "Passwort nicht korrekt.";
            break;
        case 199:
            text = "Dieser Eintrag existiert nicht.";
            break;
        case 700:
            text =
                "Diese Funktion steht Anwendern mit Test-Account leider nicht zur Verfügung."
                "\r\rUm Ihren Test-Account in einen Basic-, Profi- oder Magnum-Account "
                "umzuwandeln, \rmüssen Sie zumindest einmal Ihr Adresskonto aufladen.\r\r"
                "Möchten Sie mehr darüber erfahren?";
            break;
        case 702:
            text = "Die neue Haupt-Email-Adresse ist offenbar nicht korrekt.";
            break;
        case 713:
            text = "Ihre neue Haupt-Email-Adresse darf keine Ambrel-Adresse sein.";
            break;
        case 714:
            text =
                "Die Domain in der neuen Haupt-Email-Adresse existiert nicht oder verfügt "
                "über keinen Mailer. Tippfehler?";
            break;
        case 777:
            text = std::string(
                       "Ihre neue Haupt-Email-Adresse ist bereits belegt - bitte setzen "
                       "Sie sich mit dem Ambrel-Support in Verbindung (") +
                   ServiceSupportAddress + ").";
            break;
        case 999:
            text = "Authentifizierung fehlgeschlagen, Zugriff verboten.";
            break;
        // A code without a text of its own still gives a message, for example "Fehler 42", so the
        // result is never empty.
        default:
            text = "Fehler " + std::to_string(code);
            break;
    }
    return style == 1 ? "»" + text + "«" : text;
}

bool IsMailAddress(std::string_view address) {
    const size_t at = address.find('@');
    // An empty address leaves at the first test, before size() - 1 could wrap around.
    if (at == std::string_view::npos || at == 0 || at == address.size() - 1) return false;
    return std::all_of(address.begin(), address.end(), [](char ch) {
        const unsigned char c = static_cast<unsigned char>(ch);
        // Explicit ranges keep the result independent of the locale; the bytes of an umlaut fall
        // outside them and are refused.
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '.' || c == '_' || c == '@';
    });
}

int32_t FieldNumber(std::string_view field) {
    // A missing number and one beyond 32 bits both end as 0, so the caller cannot tell them from a
    // real 0.
    return ToInt32(LeadingNumber(field)).value_or(0);
}

std::vector<AddressEntry> ParseAddressList(std::string_view listText) {
    std::vector<AddressEntry> entries;
    for (const std::string& line : SplitText(listText, '\n')) {
        if (line.empty()) continue;
        const auto items = SplitText(line, ';');
        AddressEntry e;
        e.address = std::string(items[0]);
        // The size tests also cover a line without any ";", which has one item and gets "(kein)".
        e.expiry = items.size() > 1 && items[1].size() > 1 ? std::string(items[1]) : "(kein)";
        entries.push_back(std::move(e));
    }
    return entries;
}

std::string TrayCacheText(std::string_view listText) {
    std::string joined;
    for (const std::string& line : SplitText(listText, '\n')) {
        if (line.empty()) continue;
        if (!joined.empty()) joined += ' ';
        // Without a ";" find returns npos and substr keeps the whole line. The blank between
        // addresses is what TrayMenuCache later splits at.
        joined += line.substr(0, line.find(';'));
    }
    // Trimmed, as the stored list never starts or ends with a blank.
    return platform::text::TrimSpaces(joined);
}

// Secrets are matched literally. One that appears percent-encoded in a URL, such as "ü" as "%FC",
// is masked only if the caller passes that spelling too.
std::string MaskProtocolText(std::string_view text, const std::vector<std::string>& secrets) {
    std::string out(text);
    // Longest first, so that a secret inside another one does not leave the
    // rest of the longer one in clear.
    std::vector<std::string> sorted = secrets;
    std::sort(sorted.begin(), sorted.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    for (const auto& s : sorted) ReplaceAll(out, s, PasswordMask);
    ReplaceAll(out, RequestMarker, "<QSIG>");
    ReplaceAll(out, ResponseMarker, "<RSIG>");
    // Line ends are replaced last, so that a secret containing one still matches above. The result
    // is a single log line.
    ReplaceAll(out, "\r", "[cr]");
    ReplaceAll(out, "\n", "[lf]");
    return out;
}

std::string TargetLabelText(const std::string& mainAddress) {
    // Counted in characters, not bytes.
    std::vector<size_t> starts;
    // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so starts holds the byte
    // offset of each character.
    for (size_t i = 0; i < mainAddress.size(); ++i)
        if ((static_cast<unsigned char>(mainAddress[i]) & 0xC0) != 0x80) starts.push_back(i);
    std::string shown = mainAddress;
    // starts[23] is where the 24th character begins, so 23 whole characters remain and none is
    // split. A text of 25 characters stays as it is; one of 26 becomes 23 plus " ...".
    if (starts.size() > 25) shown = mainAddress.substr(0, starts[23]) + " ...";
    return "an und leite alle Mails an " + shown;
}

int ProgressWidth(int seconds) {
    if (seconds < 0) return 0;
    if (seconds <= 2) return 2;
    // One pixel per second from here on: 3 seconds give 3 pixels, 45 give the full 30.
    return std::min(seconds, ProgressStripWidth);
}

}  // namespace traytools::ambrel
