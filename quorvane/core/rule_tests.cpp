/*
 * Judges a parsed mail message by fixed rules and turns the outcome into percentages.
 * RunHeuristicRuleTests first lets regular expressions and small helper tests set bits in a flag
 * word. It then merges the weights of the set bits, through AddProbability, into a spam and a
 * virus likelihood, adds scores for subject words and for marks left by other filters to the spam
 * side, and rounds with ProbabilityPercent. The flags must be complete before the weighing starts,
 * since the weights are chosen by them. The compiled expressions are the only state kept between
 * calls.
 */
#include "quorvane/core/rule_tests.h"

#include <algorithm>
#include <cmath>

#include "platform/regex/regex.h"
#include "platform/text/replace.h"
#include "quorvane/core/pop_msg.h"
#include "quorvane/core/utils.h"

namespace quorvane {

// Looked up in a tag that has been lower-cased, so an entry with a capital letter would never
// match.
const char* const kTrustedImagePrefixes[3] = {
    "http://img.mailtrack-service.example/",
    "http://www.payments-online.example/",
    "http://pics.auction-hall.example/",
};
const char* const kTrustedPortalDomain = "webportal.example";
const char* const kWormFakeSender = "Hahaha <hahaha@funny-mail.example>";
const char* const kWormName = "LindaMarwick";

namespace {

using platform::regex::Regex;

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}
bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// Every fixed expression, compiled once.
struct Expressions {
    Regex javaScript{R"x((?i)<\s*script[^<>]*language\s*(=|=3D)[\s"]*javascript[^<>]*>)x"};
    Regex vbScript{R"x((?i)<\s*script[^<>]*language\s*(=|=3D)[\s"']*vbscript[^<>]*>)x"};
    Regex imageTag{R"x((?i)<\s*img[^<>]+\s*>)x"};
    Regex portalImage{std::string(R"x(http://\S+?\.)x") + escapedPortal() + "/"};
    Regex htmlContent{R"x((?im)^Content-Type:\s*text/html)x"};
    // Matches at least three digits after a blank at a line end, or five or more other characters
    // after a gap of at least five blanks. "Offer 482" matches, "Offer 48" does not.
    Regex trailingNumber{R"x((?m)(\s+\d\d\d+$)|(\s{5,}[^\s]{5,}$))x"};
    Regex trailingYear{R"x(((199[6-9])|(20[0-2][0-9]))$)x"};
    Regex removeInstructions{
        R"x((?i)(S(=2E|[\. \n\r-])*1618|(\Wremove\W.{5,12}?subject)|(mailto:(=2E|[_a-zA-Z\d\-\.])+@[_a-zA-Z\d\-]+((\.|=2E)[_a-zA-Z\d\-]+)+\?subject(=|=3D)"?(remove|delete)"?)))x"};
    Regex spamLaw{R"x((?i)(H\.R\.\s*3113)|(UCE\-Mail Act))x"};
    Regex validRecipient{
        R"x([_a-zA-Z\d\-\.!\#\$%&''\*\+/=\?\^`\{\|\}~]+@[_a-zA-Z\d\-]+(\.[_a-zA-Z\d\-]+)+)x"};
    Regex audioWorm{
        R"x((?im)^Content-Type:[ \t]*audio/x-(midi|wav).*?[\n\r\f]{1,2}[ \t]*name\s*?=\s*?"?.*?\.(exe|com|bat|vb\w?|scr|hta|hte|pif|lnk|js|wsh|wsf|shs|bas|class|dat|ocx)"?)x"};
    // Group 1 is the file name between the quotes, which executableAttachment reads by number; a
    // new capturing group in front of it would shift that number.
    Regex executableName{
        R"x((?im)^Content-Disposition:.*?[\n\r\f]{1,2}[ \t]*filename\s*?=\s*?"(.*?\.(exe|com|bat|vb\w?|scr|hta|hte|pif|lnk|js|wsh|wsf|shs|bas|class|dat|ocx))")x"};
    Regex entity{R"x(&#\d{1,3};)x"};
    Regex subjectHeader{R"x((?im)^subject:)x"};

    // Puts a backslash before each dot, giving "webportal\.example"; unescaped, the dot would
    // match any character and let other host names through.
    static std::string escapedPortal() {
        std::string out;
        for (char c : std::string_view(kTrustedPortalDomain)) {
            if (c == '.') out += '\\';
            out += c;
        }
        return out;
    }
};

const Expressions& expressions() {
    // Built on the first call and shared from then on; the language makes this initialisation
    // happen once even with several threads.
    static const Expressions e;
    return e;
}

bool remoteImage(const TPOPMsg& m, const Expressions& re) {
    const std::string portalPart = std::string(".") + kTrustedPortalDomain + "/";
    size_t offset = 0;
    while (auto match = re.imageTag.search(m.BodyText, offset)) {
        std::string tag = LowerAscii(match->group(m.BodyText));
        bool trusted =
            std::any_of(std::begin(kTrustedImagePrefixes), std::end(kTrustedImagePrefixes),
                        [&](const char* p) { return contains(tag, p); });
        if (!trusted && contains(tag, portalPart) && re.portalImage.contains(tag)) trusted = true;
        if (!trusted) return true;
        // Goes on behind this tag; the step of one character keeps the loop moving should a match
        // ever be empty.
        offset = match->end() > match->position() ? match->end() : match->position() + 1;
    }
    return false;
}

bool manyRecipients(const TPOPMsg& m) {
    int count = 0;
    bool counting = false;
    for (const std::string& line : SplitHeaderLines(m.HeaderText)) {
        if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) {
            // A continuation belongs to the header before it.
        } else {
            // The flag keeps its value over continuation lines, so addresses on the folded lines
            // of a long To or Cc header are counted as well.
            std::string start = LowerAscii(std::string_view(line).substr(0, 3));
            counting = start == "to:" || start == "cc:";
        }
        if (counting) count += static_cast<int>(std::count(line.begin(), line.end(), '@'));
    }
    // Each "@" stands for one address, over To and Cc together; five are the fewest that count as
    // many.
    return count > 4;
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    text = platform::text::ReplaceAll(text, from, to);
}

bool forwarded(const TPOPMsg& m) {
    std::string s = LowerAscii(m.Subject);
    // Asterisks already in the subject are changed first, since "*" is the counting mark below.
    // "Re: Fw: Re: hello" becomes "* * * hello", and three marks are the fewest that count as
    // forwarded.
    replaceAll(s, "*", "#");
    for (std::string_view marker : {"re:", "fw:", "fwd:", "(fwd)"}) replaceAll(s, marker, "*");
    return std::count(s.begin(), s.end(), '*') > 2;
}

bool anyOf(std::string_view text, std::initializer_list<std::string_view> parts) {
    return std::any_of(parts.begin(), parts.end(),
                       [&](std::string_view p) { return contains(text, p); });
}

// The worm table.
bool knownWorm(const TPOPMsg& m) {
    // Comparisons here are case-sensitive, and most entries ask for both a subject and a body
    // phrase, so that a common subject such as "resume" is not enough by itself.
    const std::string& s = m.Subject;
    const std::string& b = m.BodyText;
    if (s == "As per your request!" &&
        contains(b, "I look forward to hear from you again very soon. Thank you."))
        return true;
    if ((s == "Fw: Nude Pic" || s == "Fw: Free Porno XXX Sites!!") &&
        contains(b, "P.S. Don't tell the boss. :o)"))
        return true;
    if (s == "Parrot screensaver" && contains(b, "Hehe hey, look at this screensaver :)"))
        return true;
    if (contains(b, "Hi! How are you?") &&
        anyOf(b, {"I send you this file in order to have your advice",
                  "I hope you can help me with this file that I send",
                  "I hope you like the file that I sendo you",
                  "This is the file with the information that you ask for"}))
        return true;
    // The \xF3 byte below is an accented o in Latin-1, so that phrase matches only a body holding
    // this single byte, not its two-byte UTF-8 form.
    if (contains(b, "Hola como estas ?") &&
        anyOf(b, {"Te mando este archivo para que me des tu punto de vista",
                  "Espero me puedas ayudar con el archivo que te mando",
                  "Espero te guste este archivo que te mando",
                  "Este es el archivo con la informaci\xF3n que me pediste"}))
        return true;
    if (s == "Fw: Naked Wife" && contains(b, "My wife never look like that! ;-)")) return true;
    if (s == "RE:Injustice" && contains(b, "Did you send the attached message")) return true;
    if ((s == "resume" || s == "contact") && contains(b, "resume.txt.vbs")) return true;
    if (s == "ILOVEYOU" && contains(b, "kindly check the attached LOVELETTER")) return true;
    if (contains(s, "Important Message From ") &&
        anyOf(b, {"Here is that document you asked for... don't ", "anniv.doc"}))
        return true;
    if (startsWith(s, "pictures") && contains(b, "what's up ?")) return true;
    if (startsWith(s, "My Pictures ") && s.size() > 12) return true;
    if (m.From == kWormFakeSender &&
        anyOf(s, {"Snowhite and the Seven Dwarfs", "Enanito si, pero con que pedazo!"}))
        return true;
    if (s == "Here you have, ;o)" && contains(b, kWormName)) return true;
    if (s == "My baby pic !!!" && contains(b, "Its my animated baby picture !!")) return true;
    if (s == "New Year!" && contains(b, "Wow Happy New Year!")) return true;
    if (s == "A great Shockwave flash movie" &&
        contains(b,
                 "Check out this new flash movie that I downloaded just now \x85 It's Great, Bye"))
        return true;
    if (s == "News vom Weihnachtsmann" && contains(b, "es ist bald Weihnachten")) return true;
    return false;
}

bool executableAttachment(const TPOPMsg& m, const Expressions& re) {
    if (!m.IsMultipart) return false;
    for (const auto& match : re.executableName.searchAll(m.BodyText)) {
        const std::string name = TrimBlanks(match.str(m.BodyText, 1));
        // The extension list includes "dat", so winmail.dat would otherwise count. The loop goes
        // on after it, because a later attachment may still be executable.
        if (!SameTextAscii(name, "winmail.dat")) return true;
    }
    return false;
}

double subjectWordScore(const TPOPMsg& m) {
    double score = 0;
    const std::string s = LowerAscii(m.Subject);
    if (contains(s, "!")) {
        AddProbability(score, 0.08);
        if (contains(s, "!!!")) AddProbability(score, 0.08);
    }
    // The leading blank in " money", " free" and " xxx" means the word does not count at the very
    // start of the subject; "loan" and "cash" count anywhere, even inside a longer word.
    if (contains(s, " money")) AddProbability(score, 0.1);
    if (contains(s, " free")) AddProbability(score, 0.1);
    if (contains(s, "loan")) AddProbability(score, 0.1);
    if (contains(s, "cash")) AddProbability(score, 0.15);
    if (contains(s, " xxx")) AddProbability(score, 0.1);
    if (contains(s, "congratulations")) AddProbability(score, 0.1);
    if (contains(m.BodyText, "ff0000") || contains(m.BodyText, "FF0000"))
        AddProbability(score, 0.25);
    if (contains(s, "viagra")) {
        AddProbability(score, 0.2);
        if (contains(s, "herbal viagra")) AddProbability(score, 0.2);
    }
    return score;
}

double spamHeaderScore(const TPOPMsg& m) {
    // The first mark found decides and the scores are not added up: a message with both a spam
    // flag and a bulk mark gets 0.5.
    if (contains(m.Subject, "*****SPAM*****") ||
        contains(LowerAscii(m.GetXHeader("Spam-Flag")), "yes"))
        return 0.5;
    if (contains(LowerAscii(m.GetXHeader("Distribution")), "bulk")) return 0.3;
    if (!m.GetXHeader("YahooFilteredBulk").empty()) return 0.3;
    return 0;
}

}  // namespace

// Treats x as an independent chance that closes part of the gap to 1, so the result stays within
// 0..1 and the order of additions does not matter. Adding 0.6 to 0.5 gives 0.5 + 0.5 * 0.6 = 0.8.
void AddProbability(double& p, double x) {
    p = std::clamp(p, 0.0, 1.0);
    x = std::clamp(x, 0.0, 1.0);
    p = p + (1 - p) * x;
}

void SubtractProbability(double& p, double x) {
    p = std::clamp(p, 0.0, 1.0);
    x = std::clamp(x, 0.0, 1.0);
    p = p - p * x;
}

int ProbabilityPercent(double p) {
    double v = p * 100;
    double down = std::floor(v);
    double frac = v - down;
    if (frac > 0.5) return static_cast<int>(down) + 1;
    if (frac < 0.5) return static_cast<int>(down);
    // Exactly half way, the even neighbour wins: 0.125 gives 12.5 and so 12, while 0.375 gives
    // 37.5 and so 38.
    return std::fmod(down, 2.0) == 0 ? static_cast<int>(down) : static_cast<int>(down) + 1;
}

std::vector<std::string> SplitHeaderLines(std::string_view block) {
    std::vector<std::string> lines;
    std::string current;
    for (size_t i = 0; i < block.size(); ++i) {
        char c = block[i];
        // "a", CR LF, "b", LF, "c" gives the lines "a" and "bc". Folded headers are not joined; a
        // continuation stays a line of its own with its leading blank, which manyRecipients
        // depends on.
        if (c == '\r' && i + 1 < block.size() && block[i + 1] == '\n') {
            if (!current.empty()) lines.push_back(std::move(current));
            current.clear();
            ++i;
        } else if (c != '\r' && c != '\n') {
            current += c;
        }
    }
    if (!current.empty()) lines.push_back(std::move(current));
    return lines;
}

THeuristicRuleResult RunHeuristicRuleTests(const TPOPMsg& m) {
    const Expressions& re = expressions();
    const std::string& body = m.BodyText;
    uint32_t f = 0;

    if (re.javaScript.contains(body)) f |= hfJavaScript;
    if (re.vbScript.contains(body)) f |= hfVBScript;
    if (remoteImage(m, re)) f |= hfRemoteImage;
    // The body is searched only in multipart messages, where parts carry their own headers; a
    // plain message that merely quotes such a line is not taken for HTML.
    if (((m.IsMultipart || m.ContentType == "multipart/alternative") &&
         re.htmlContent.contains(body)) ||
        re.htmlContent.contains(m.HeaderText))
        f |= hfHtml;
    // A year from 1996 to 2029 at the end is exempt: "Report 2024" matches both expressions and
    // sets nothing, "Offer 48213" matches only the first and sets the flag.
    if (re.trailingNumber.contains(m.Subject) && !re.trailingYear.contains(m.Subject))
        f |= hfSubjectTrailingNumber;
    if (re.removeInstructions.contains(body) || re.spamLaw.contains(body))
        f |= hfRemoveInstructions;
    if (SameTextAscii(std::string_view(m.Subject).substr(0, 4), "adv:")) f |= hfAdvSubject;
    if (!m.GetHeader("List-Unsubscribe").empty() || !m.GetHeader("List-Id").empty())
        f |= hfMailingList;
    if (LowerAscii(m.Priority) == "highest") f |= hfHighestPriority;
    if (!re.validRecipient.contains(m.To)) {
        f |= hfNoValidRecipient;
    } else {
        // Even with a well-formed address present, the "undisclosed recipients" wording counts as
        // having no valid recipient.
        std::string to = LowerAscii(m.To);
        if (contains(to, "undisclosed") && contains(to, "recipients")) f |= hfNoValidRecipient;
    }
    if (manyRecipients(m)) f |= hfManyRecipients;
    if (forwarded(m)) f |= hfForwarded;
    if ((m.IsMultipart && knownWorm(m)) || re.audioWorm.contains(body)) f |= hfKnownVirus;
    if (contains(body, "Please pass this warning to everyone in your address book") ||
        contains(m.Subject, "New virus found!!"))
        f |= hfVirusHoax;
    if (executableAttachment(m, re)) f |= hfExecutableAttachment;
    if (re.entity.contains(m.RawSubject)) f |= hfEntitySubject;
    // An empty RawSubject alone cannot tell a blank subject from an absent one, so the header text
    // is searched too; the weighing below gives 0.4 for absent and 0.13 for blank.
    if (m.RawSubject.empty() && !re.subjectHeader.contains(m.HeaderText)) f |= hfNoSubject;

    THeuristicRuleResult r;
    r.Flags = f;

    double p = 0;
    // hfForwarded and hfVirusHoax get no weight in either sum; they reach the caller only through
    // Flags.
    auto add = [&](uint32_t flag, double weight) {
        if (f & flag) AddProbability(p, weight);
    };
    add(hfHtml, 0.1);
    add(hfJavaScript, 0.7);
    add(hfVBScript, 0.5);
    add(hfRemoteImage, 0.6);
    add(hfSubjectTrailingNumber, 0.7);
    add(hfRemoveInstructions, 0.5);
    add(hfAdvSubject, 0.99);
    add(hfHighestPriority, 0.1);
    add(hfNoValidRecipient, 0.2);
    add(hfManyRecipients, 0.2);
    add(hfEntitySubject, 0.6);
    if (f & hfNoSubject) {
        AddProbability(p, 0.4);
    } else if (m.RawSubject.empty()) {
        AddProbability(p, 0.13);
    }
    AddProbability(p, subjectWordScore(m));
    AddProbability(p, spamHeaderScore(m));
    // An extra on top of the flag's own 0.6: the two together give 0.6 + 0.4 * 0.55 = 0.82.
    if ((f & hfEntitySubject) && contains(m.Subject, "....")) AddProbability(p, 0.55);
    // Comes last because it scales what the additions built up. HTML with a remote image gives 0.1
    // + 0.9 * 0.6 = 0.64, and list headers cut that to 0.64 * 0.61 = 0.3904, so 39 percent;
    // weights added afterwards would escape the cut.
    if (f & hfMailingList) SubtractProbability(p, 0.39);
    r.SpamPercent = ProbabilityPercent(p);

    // No rule feeds the chain-letter likelihood.
    r.ChainLetterPercent = 0;

    // Starts again from zero, so script flags count in both results with different weights. An
    // executable attachment alone gives 69 percent, together with VBScript 0.69 + 0.31 * 0.65 =
    // 0.8915, so 89.
    double v = 0;
    if (f & hfKnownVirus) AddProbability(v, 0.95);
    if (f & hfExecutableAttachment) AddProbability(v, 0.69);
    if (f & hfJavaScript) AddProbability(v, 0.2);
    if (f & hfVBScript) AddProbability(v, 0.65);
    r.VirusPercent = ProbabilityPercent(v);
    return r;
}

}  // namespace quorvane
