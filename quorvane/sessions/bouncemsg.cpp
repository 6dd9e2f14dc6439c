/*
 * Composes a delivery failure report as a list of message lines. The time, a random token, the
 * account's domain and the relay found in the received header are gathered first; the lines then
 * form a multipart message with an explanatory text, a machine-readable delivery status and the
 * received message itself without its Delivered-To lines. Whatever is thrown on the way ends in an
 * empty result with the text of the exception as the failure.
 */
#include "quorvane/sessions/bouncemsg.h"

#include <cstdio>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "platform/ports/ports.h"
#include "platform/regex/regex.h"
#include "quorvane/core/utils.h"

namespace quorvane {

namespace {

using platform::regex::Regex;

const Regex& RelayWithAddress() {
    static const Regex re(R"(\(([a-zA-Z0-9\-\.]+) \[(\d{1,3}\.\d{1,3}\.\d{1,3}\.\d{1,3})\]\))");
    return re;
}
// The fallback when no relay with an address is found. The host needs a dot inside and a blank
// after it, so "Received: from localhost " does not match.
const Regex& RelayFromLine() {
    static const Regex re(R"(Received: from ([a-zA-Z0-9\-]+\.[a-zA-Z0-9\-\.]+) )");
    return re;
}
// From a "Delivered-To:" at the start of a line up to and including its line
// feed; a last line without one stays.
const Regex& DeliveredToLine() {
    static const Regex re(R"((?ims)^Delivered-To:.*?\n)");
    return re;
}

// Copies the stretches between the matches into a new string. The match positions refer to the
// unchanged header, so erasing in place would shift the later ones.
std::string RemoveDeliveredTo(const std::string& header) {
    std::string out;
    size_t from = 0;
    for (const auto& m : DeliveredToLine().searchAll(header)) {
        out.append(header, from, m.position() - from);
        from = m.end();
    }
    // The rest after the last match, which is the whole header when nothing matched.
    out.append(header, from, std::string::npos);
    return out;
}

// Lines separated by CR LF; a final CR LF starts no further line, and an
// empty text has none.
std::vector<std::string> SplitCrLf(const std::string& text) {
    // "a\r\n\r\nb" gives "a", "" and "b"; a line feed without a carriage return does not split.
    std::vector<std::string> lines;
    size_t from = 0;
    while (from < text.size()) {
        const size_t end = text.find("\r\n", from);
        if (end == std::string::npos) {
            lines.push_back(text.substr(from));
            break;
        }
        lines.push_back(text.substr(from, end - from));
        from = end + 2;
    }
    return lines;
}

// An address that can stand in an SMTP command between "<" and ">".
bool IsPlainAddress(std::string_view address) {
    if (address.empty()) return false;
    // Read as unsigned so that bytes above 127 are not taken for negative values below 32. The
    // test also refuses CR and LF, which would break up the "To:" line the recipient is written
    // into.
    for (const unsigned char c : address)
        if (c <= 32 || c == 127 || c == '<' || c == '>') return false;
    return true;
}

// Days from 1 January 1970 to the given civil date.
int64_t DaysFromEpoch(int year, int month, int day) {
    // Years are counted from March, which puts the leap day at the end; January and February
    // therefore belong to the year before.
    year -= month <= 2;
    // Rounds down for negative years too, so that the year within the 400-year era stays between 0
    // and 399.
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yoe = year - era * 400;
    // Day of the March-based year: 1 March gives 0 and 1 January gives (153 * 10 + 2) / 5 = 306.
    const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1 January 1970 the era is 4, the year of the era 369 and the day of the era 135080, so
    // 584388 + 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}

}  // namespace

std::unique_ptr<TMailSessionMessage> TMailSessionBounceMessage::Create() const {
    return std::make_unique<TMailSessionBounceMessage>();
}

void TMailSessionBounceMessage::Assign(const TMailSessionMessage& source) {
    TMailSessionMessage::Assign(source);
    // A source that is not a bounce report has no bounced fields, and those of this object then
    // keep their values.
    if (auto* bounce = dynamic_cast<const TMailSessionBounceMessage*>(&source)) {
        BouncedSubject = bounce->BouncedSubject;
        BouncedFrom.Assign(bounce->BouncedFrom);
    }
}

std::unique_ptr<TMailSessionBounceMessage> ComposeBounce(const TPOPMsg& email,
                                                         const std::string& address, int number,
                                                         const platform::ports::Clock& clock,
                                                         platform::ports::RandomSource& random,
                                                         std::string* failure) {
    // The try block spans the whole composition, so callers see a null result instead of an
    // exception.
    try {
        auto report = std::make_unique<TMailSessionBounceMessage>();
        report->BouncedSubject = email.Subject;
        report->BouncedFrom.Assign(email.FromUser);
        report->MessageNumber = number;

        const size_t at = address.find('@');
        const std::string domain = at == std::string::npos ? address : address.substr(at + 1);
        const std::string localPart =
            at == std::string::npos ? std::string() : address.substr(0, at);
        const std::string reportHost = "mx1." + domain;
        // Three capital letters followed by a random number. The same token goes into the
        // Message-Id and the boundary.
        std::string token;
        for (int i = 0; i < 3; ++i) token += char('A' + random.below(26));
        token += std::to_string(random.below(32767));
        // The clock is read once, so the Date, the Message-Id stamp, the arrival date and the last
        // attempt date agree.
        const auto now = clock.now();
        const int offset = clock.utcOffsetMinutes(now);
        const TLocalDateTime local = LocalDateTimeOf(now, offset);
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d", local.Year, local.Month,
                      local.Day, local.Hour, local.Minute);
        const std::string messageId = std::string(stamp) + "." + token + "@" + reportHost;
        const std::string date = RFC822DateTime(local, offset);
        // The middle number is the local date's midnight counted in seconds as if it were UTC: 2
        // January 1970 gives 86400.
        const std::string boundary =
            token + "." +
            std::to_string(DaysFromEpoch(local.Year, local.Month, local.Day) * 86400) + "/" +
            reportHost;
        std::string relayText, relayHost;
        // The form with an address is preferred because the explanatory text can then show host
        // and address, while the Received-From-MTA field takes the host alone. If neither form is
        // found, both stay empty.
        if (auto m = RelayWithAddress().search(email.HeaderText)) {
            relayHost = m->str(email.HeaderText, 1);
            relayText = relayHost + " [" + m->str(email.HeaderText, 2) + "]";
        } else if (auto r = RelayFromLine().search(email.HeaderText)) {
            relayHost = relayText = r->str(email.HeaderText, 1);
        }
        const std::string recipient = email.GetReplyAddress();
        report->ReturnPath.clear();
        report->Recipient = recipient;
        // Thrown rather than returned, so that the handler below passes the text on through
        // `failure`.
        if (!IsPlainAddress(recipient)) throw std::runtime_error("No valid Return path or From");

        // The empty strings have a meaning: the first ends the report's own header, and one after
        // each Content-Type line ends the header of that part.
        auto& l = report->Lines;
        l = {"Date: " + date,
             "From: Mail Delivery Subsystem <MAILER-DAEMON@" + domain + ">",
             "Message-Id: <" + messageId + ">",
             "To: <" + recipient + ">",
             "MIME-Version: 1.0",
             "Content-Type: multipart/report; report-type=delivery-status;",
             " boundary=\"" + boundary + "\"",
             "Subject: Returned mail: User unknown",
             "Auto-Submitted: auto-generated (failure)",
             "",
             "This is a MIME-encapsulated message",
             "",
             "--" + boundary,
             "",
             "The original message was received at " + date,
             "from " + relayText,
             "",
             "   ----- The following addresses had permanent fatal errors -----",
             "<" + address + ">",
             "    (expanded from: <" + address + ">)",
             "",
             "   ----- Transcript of session follows -----",
             "mail.local: unknown name: " + localPart,
             "550 <" + address + ">... User unknown",
             "",
             "--" + boundary,
             "Content-Type: message/delivery-status",
             "",
             "Reporting-MTA: dns; " + reportHost,
             "Received-From-MTA: DNS; " + relayHost,
             "Arrival-Date: " + date,
             "",
             "Final-Recipient: RFC822; <" + address + ">",
             "X-Actual-Recipient: RFC822; " + address,
             "Action: failed",
             "Status: 5.1.1",
             "Last-Attempt-Date: " + date,
             "",
             "--" + boundary,
             "Content-Type: message/rfc822",
             ""};
        for (auto& line : SplitCrLf(RemoveDeliveredTo(email.HeaderText)))
            l.push_back(std::move(line));
        // Separates the header of the enclosed message from its body; without it the body lines
        // would read as further header fields.
        l.push_back("");
        for (auto& line : SplitCrLf(email.BodyText)) l.push_back(std::move(line));
        // The two trailing hyphens mark the end of the last part.
        l.push_back("--" + boundary + "--");
        return report;
    } catch (const std::exception& e) {
        if (failure) *failure = e.what();
        return nullptr;
    }
}

std::unique_ptr<TMailSessionBounceMessage> ComposeBounce(const TPOPMsg& email,
                                                         const std::string& address, int number,
                                                         std::string* failure) {
    return ComposeBounce(email, address, number, platform::ports::SystemClock::instance(),
                         platform::ports::SystemRandom::instance(), failure);
}

}  // namespace quorvane
