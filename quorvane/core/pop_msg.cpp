/*
 * Turns the lines of a mail message into header members, lists of "name=value" entries, address
 * users and body text. Parse goes through the lines once, header lines up to the first empty one
 * and then the body, and afterwards decodes texts, reads the address users and builds the ID.
 * MsgNum and Account have to be set before it, and so does the UIDL if the ID is to carry it,
 * since SetUIDL refuses once an ID exists. The header getters search the entry lists, whose names
 * are stored in lower case.
 */
#include "quorvane/core/pop_msg.h"

#include <cstdio>
#include <unordered_map>

#include "platform/regex/regex.h"
#include "quorvane/core/log.h"
#include "quorvane/core/string_lists.h"
#include "quorvane/core/utils.h"
#include "quorvane/core/wildcards.h"

namespace quorvane {

namespace {

// Position of `needle` in `hay` from `from`, ASCII letters without regard to case.
size_t findNoCase(std::string_view hay, std::string_view needle, size_t from) {
    if (needle.size() > hay.size()) return std::string_view::npos;
    for (size_t i = from; i + needle.size() <= hay.size(); ++i) {
        if (SameTextAscii(hay.substr(i, needle.size()), needle)) return i;
    }
    return std::string_view::npos;
}

// The entry "name=value" of `list` whose name is `name`; nullptr when none.
std::string entryValue(const std::vector<std::string>& list, std::string_view name) {
    for (const auto& e : list) {
        // The first "=" splits the entry, so a value may hold more of them: "a=b=c" has the name
        // "a" and the value "b=c".
        size_t eq = e.find('=');
        if (eq != std::string::npos && std::string_view(e).substr(0, eq) == name) {
            return e.substr(eq + 1);
        }
    }
    return "";
}

std::string digestHex(std::string_view text) {
    std::string raw;
    MD5DigestBytes(text, raw);
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : raw) {
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out;
}

// The text without bytes 0 to 32 at either end, and at the end only.
std::string_view trimmedView(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && platform::text::IsBlankOrControl(s[b])) ++b;
    while (e > b && platform::text::IsBlankOrControl(s[e - 1])) --e;
    return s.substr(b, e - b);
}
std::string_view trimmedRightView(std::string_view s) {
    size_t e = s.size();
    while (e > 0 && platform::text::IsBlankOrControl(s[e - 1])) --e;
    return s.substr(0, e);
}

// Appends `text` without its control characters other than the tab.
void appendPrintable(std::string& to, std::string_view text) {
    size_t from = 0;
    for (size_t k = 0; k < text.size(); ++k) {
        const unsigned char c = static_cast<unsigned char>(text[k]);
        if (c < 32 && c != '\t') {
            to.append(text.substr(from, k - from));
            from = k + 1;
        }
    }
    to.append(text.substr(from));
}

bool isAddressHeader(std::string_view name) {
    return name == "to" || name == "cc" || name == "from" || name == "reply-to" ||
           name == "sender" || name == "subject";
}

}  // namespace

// --- TPOPMsgUser -------------------------------------------------------------------

void TPOPMsgUser::Parse(std::string_view value) {
    Addresses.clear();
    size_t lt = value.find('<');
    if (lt != std::string_view::npos) {
        size_t gt = value.find('>', lt + 1);
        if (gt != std::string_view::npos) {
            std::string inner = LowerAscii(TrimBlanks(value.substr(lt + 1, gt - lt - 1)));
            if (IsValidEmailAddress(inner)) Addresses.push_back(inner);
        }
    }
    ScanAddressTokens(value, Addresses);
    RawValue = std::string(value);

    // The name is the first of these that is found: a closed double-quoted text, a closed
    // single-quoted one, the text before the bracketed address, the first address, the raw value.
    // An unclosed quote falls through to the next choice.
    Name.clear();
    // A double-quoted name, a backslash escaping the next character.
    size_t dq = value.find('"');
    if (dq != std::string_view::npos && dq + 1 < value.size()) {
        std::string name;
        bool closed = false;
        for (size_t i = dq + 1; i < value.size(); ++i) {
            char c = value[i];
            if (c == '\\' && i + 1 < value.size()) {
                // The escaped character is taken as it is, so "A \"B\"" reads as A "B" and the
                // inner quotes do not end the name.
                name += value[++i];
            } else if (c == '"') {
                closed = true;
                break;
            } else {
                name += c;
            }
        }
        if (closed) {
            Name = name;
            return;
        }
    }
    size_t sq = value.find('\'');
    if (sq != std::string_view::npos) {
        size_t close = value.find('\'', sq + 1);
        if (close != std::string_view::npos) {
            Name = std::string(value.substr(sq + 1, close - sq - 1));
            return;
        }
    }
    if (!Addresses.empty()) {
        // The addresses are lower-cased; the value may spell one with capitals.
        size_t at = findNoCase(value, "<" + Addresses[0] + ">", 1);
        // The search starts at 1, so a value that opens with its only bracketed address, with no
        // name before it, gets the address as its name instead of an empty text.
        Name = at != std::string_view::npos ? TrimBlanks(value.substr(0, at)) : Addresses[0];
        return;
    }
    Name = RawValue;
}

std::string TPOPMsgUser::GetAddress(int index) const {
    if (index == 0 && Addresses.empty()) return "";
    if (index < 0 || index >= static_cast<int>(Addresses.size())) {
        throw std::out_of_range("Invalid address index " + std::to_string(index));
    }
    return Addresses[index];
}

std::string TPOPMsgUser::GetDisplayText() const {
    std::string first = GetAddress(0);
    if (Name != first) return Name + " (" + first + ")";
    return first;
}

void TPOPMsgUser::Assign(const TPOPMsgUser& source) {
    Name = source.Name;
    RawValue = source.RawValue;
    Addresses = source.Addresses;
}

// --- helpers -------------------------------------------------------------------------

TDateTime ParseDateHeader(std::string_view value) {
    try {
        TDateTime d = ParseRFC822DateTime(value, true);
        // The second reader is tried when the first gives 0, which stands for no date. An
        // exception from either one also ends as 0, so a bad Date header does not stop
        // TPOPMsg::Parse.
        if (d == 0) d = ParsePositionalDate(value);
        return d;
    } catch (const std::exception&) {
        return 0;
    }
}

std::string ReplaceNumericCharRefs(std::string_view text) {
    static const platform::regex::Regex re("&#(\\d{1,3});");
    std::string out;
    size_t pos = 0;
    for (const auto& m : re.searchAll(text)) {
        out.append(text.substr(pos, m.position() - pos));
        int code = std::stoi(m.str(text, 1));
        // "&#233;" becomes the single byte 233, while "&#10;" and "&#999;" become "?", so no line
        // break gets into the text this way. "&#8364;" has four digits, does not match and stays
        // as it stands.
        out += (code < 32 || code > 255) ? '?' : static_cast<char>(code);
        pos = m.end();
    }
    out.append(text.substr(pos));
    return out;
}

// --- TPOPMsg -----------------------------------------------------------------------------

std::unique_ptr<TPOPMsg> TPOPMsg::Create() const {
    return std::make_unique<TPOPMsg>();
}

std::unique_ptr<TPOPMsg> TPOPMsg::Clone() const {
    std::unique_ptr<TPOPMsg> c = Create();
    c->Assign(*this);
    return c;
}

void TPOPMsg::SetUIDL(const std::string& uidl) {
    // Parse builds the ID from the UIDL, so a later change would leave the two at odds. Once there
    // is an ID, the call is reported and UIDL keeps its value.
    if (!ID.empty()) {
        ShowInternalError("R972");
        return;
    }
    UIDL = uidl;
}

void TPOPMsg::SetAccount(const TMailSessionAccountInfo& account) {
    Account = account.CloneAs<TMailSessionAccountInfo>();
}

std::string TPOPMsg::GetHeader(std::string_view name) const {
    return entryValue(Headers, LowerAscii(name));
}

std::string TPOPMsg::GetXHeader(std::string_view name) const {
    // XHeaders holds names without their "x-", so "Mailer" finds the header "X-Mailer". Of several
    // entries with one name, the first is returned.
    return entryValue(XHeaders, LowerAscii(name));
}

std::string TPOPMsg::GetRawText() const {
    // Parse drops control characters other than the tab from the header lines, so the result can
    // differ from the text received; body lines are kept unchanged.
    return HeaderText + "\r\n\r\n" + BodyText;
}

void TPOPMsg::CollectAddresses() {
    ReplyAddresses.clear();
    // The order decides what GetReplyAddress returns: the first address of the first user here
    // that has one. An address found in several of these headers is listed once for each.
    for (const TPOPMsgUser* u : {&ReturnPathUser, &SenderUser, &ReplyToUser, &FromUser}) {
        if (u->HasAddress()) ReplyAddresses.push_back(u->Addresses[0]);
    }
}

std::string TPOPMsg::GetReplyAddress() const {
    return ReplyAddresses.empty() ? std::string() : ReplyAddresses[0];
}

void TPOPMsg::Assign(const TPOPMsg& source) {
    // Clone relies on the list below: a member left out of it keeps the value that Create gave it.
    if (&source == this) return;
    MsgNum = source.MsgNum;
    FromUser.Assign(source.FromUser);
    ToUser.Assign(source.ToUser);
    ReturnPathUser.Assign(source.ReturnPathUser);
    ReplyToUser.Assign(source.ReplyToUser);
    SenderUser.Assign(source.SenderUser);
    ReceivedFields.Assign(source.ReceivedFields);
    From = source.From;
    ReturnPath = source.ReturnPath;
    To = source.To;
    ReplyTo = source.ReplyTo;
    Sender = source.Sender;
    CarbonCopy = source.CarbonCopy;
    DateText = source.DateText;
    ContentTransferEncoding = source.ContentTransferEncoding;
    ContentType = source.ContentType;
    HeaderDigest = source.HeaderDigest;
    RawSubject = source.RawSubject;
    Subject = source.Subject;
    Date = source.Date;
    Priority = source.Priority;
    IsMultipart = source.IsMultipart;
    HeaderText = source.HeaderText;
    HeaderLineCount = source.HeaderLineCount;
    BodyText = source.BodyText;
    BodyLineCount = source.BodyLineCount;
    TotalLineCount = source.TotalLineCount;
    MessageID = source.MessageID;
    UIDL = source.UIDL;
    ID = source.ID;
    Headers = source.Headers;
    XHeaders = source.XHeaders;
    ReplyAddresses = source.ReplyAddresses;
    Account = source.Account ? source.Account->CloneAs<TMailSessionAccountInfo>() : nullptr;
}

void TPOPMsg::Parse(const TFastStringList& lines) {
    std::vector<std::string> v;
    v.reserve(static_cast<size_t>(lines.Count()));
    for (int i = 0; i < lines.Count(); ++i) v.push_back(lines.Get(i));
    Parse(v);
}

void TPOPMsg::Parse(const std::vector<std::string>& lines) {
    HeaderText.clear();
    HeaderLineCount = 0;
    BodyText.clear();
    BodyLineCount = 0;
    Headers.clear();
    XHeaders.clear();
    // A message parsed again (a fuller text, a merged re-fetch) gets its
    // Received entries once.
    ReceivedFields.Clear();
    TotalLineCount = static_cast<int>(lines.size());
    Date = 0;
    std::string current;  // the current header's name
    std::string pendingReceived;
    bool receivedPending = false;
    std::string subject;

    // A Received header folded over several lines is gathered first and handed over whole, when
    // the next header starts or, for the last one, after the header loop.
    auto flushReceived = [&] {
        if (receivedPending) {
            ReceivedFields.AddFromText(pendingReceived);
            pendingReceived.clear();
            receivedPending = false;
        }
    };
    // The subject goes to a local, because RawSubject and Subject are both derived from it later.
    // isAddressHeader has to list the same names: one known only here would lose its continuation
    // lines.
    auto fieldOf = [&](std::string_view name) -> std::string* {
        if (name == "to") return &To;
        if (name == "cc") return &CarbonCopy;
        if (name == "from") return &From;
        if (name == "reply-to") return &ReplyTo;
        if (name == "sender") return &Sender;
        if (name == "subject") return &subject;
        return nullptr;
    };
    // Appends a blank and `more` in place.
    auto appendMore = [](std::string& to, std::string_view more) {
        to.reserve(to.size() + 1 + more.size());
        to += ' ';
        to.append(more);
    };

    // Where the first entry of each name is in Headers and XHeaders (the
    // name up to its first "=", as the entries read), so that a header
    // folded over many lines is found at once for each of them.
    std::unordered_map<std::string, size_t> headerAt, xHeaderAt;
    auto entryOf = [&](std::vector<std::string>& list,
                       const std::unordered_map<std::string, size_t>& at,
                       std::string_view name) -> std::string* {
        const auto found = at.find(std::string(name));
        return found == at.end() ? nullptr : &list[found->second];
    };
    auto addEntry = [&](std::vector<std::string>& list, std::unordered_map<std::string, size_t>& at,
                        std::string_view name, std::string_view value) {
        at.emplace(name.substr(0, name.find('=')), list.size());
        std::string entry;
        entry.reserve(name.size() + 1 + value.size());
        entry.append(name).append(1, '=').append(value);
        list.push_back(std::move(entry));
    };
    // The entry that takes the continuation lines of the current header,
    // looked up once per header.
    std::string* currentEntry = nullptr;
    std::string* currentField = nullptr;

    size_t i = 0;
    for (; i < lines.size(); ++i) {
        const std::string_view raw = lines[i];
        // i stays on the empty line, and the body loop steps over it. Without an empty line i ends
        // at lines.size() and the body stays empty.
        if (raw.empty()) break;
        if (HeaderLineCount > 0) HeaderText += "\r\n";
        appendPrintable(HeaderText, raw);
        ++HeaderLineCount;

        // "name: value", "name:<TAB>value", or "name:value" read as if a
        // blank followed the colon.
        size_t sep = raw.find(": ");
        if (sep == std::string_view::npos) sep = raw.find(":\t");
        // "Subject: Hi" has sep 7 and its value at 9, "Subject:Hi" has 7 and 8. Without a colon
        // these unsigned sums wrap, but the line is then taken as a continuation and valueAt is
        // not used.
        size_t valueAt = sep + 2;
        if (sep == std::string_view::npos) {
            sep = raw.find(':');
            valueAt = sep + 1;
        }

        // An indented line may hold a colon, such as the time in a Received header, and must not
        // start a new header. A line without a colon continues the header before it even when it
        // is not indented.
        const bool folded = raw.size() >= 2 && (raw[0] == ' ' || raw[0] == '\t');
        if (sep == std::string_view::npos || folded) {
            const std::string_view more = trimmedView(raw);
            // Before the first header there is no field, name or entry to extend, so a leading
            // continuation line reaches HeaderText only.
            if (currentField) {
                appendMore(*currentField, more);
            } else if (current == "received") {
                appendMore(pendingReceived, more);
            }
            if (currentEntry) appendMore(*currentEntry, more);
            continue;
        }

        std::string name = LowerAscii(trimmedRightView(raw.substr(0, sep)));
        const std::string_view value = raw.substr(std::min(raw.size(), valueAt));
        flushReceived();

        if (name == "received") {
            pendingReceived = value;
            receivedPending = true;
        } else if (std::string* field = fieldOf(name)) {
            *field = value;
        } else if (name == "return-path") {
            ReturnPath = value;
        } else if (name == "priority") {
            Priority = value;
        } else if (name == "message-id") {
            MessageID = TrimBlanks(value);
        } else if (name == "date") {
            DateText = value;
            Date = ParseDateHeader(value);
        } else if (name == "content-transfer-encoding") {
            ContentTransferEncoding = LowerAscii(TrimBlanks(value));
        } else if (name == "content-type") {
            // "Text/HTML; charset=utf-8" gives "text/html"; without a ";" the whole value is
            // taken.
            ContentType = LowerAscii(value.substr(0, value.find(';')));
            IsMultipart = value.find("multipart/mixed") != std::string_view::npos ||
                          value.find("multipart/related") != std::string_view::npos;
        }

        if (name.rfind("x-", 0) == 0) {
            addEntry(XHeaders, xHeaderAt, std::string_view(name).substr(2), value);
        } else {
            addEntry(Headers, headerAt, name, value);
        }
        current = std::move(name);
        currentField = isAddressHeader(current) ? fieldOf(current) : nullptr;
        // Adding an entry may move the strings of the list, so the pointer is looked up again
        // after each addition. None is added before the next header, so it stays valid for all
        // continuation lines.
        currentEntry = current.rfind("x-", 0) == 0
                           ? entryOf(XHeaders, xHeaderAt, std::string_view(current).substr(2))
                           : entryOf(Headers, headerAt, current);
    }
    flushReceived();
    size_t bodySize = 0;
    for (size_t j = i + 1; j < lines.size(); ++j) bodySize += lines[j].size() + 2;
    BodyText.reserve(bodySize);
    for (++i; i < lines.size(); ++i) {
        // The count, not the text, tells whether a line came before, so an empty first body line
        // keeps its line break.
        if (BodyLineCount > 0) BodyText += "\r\n";
        BodyText += lines[i];
        ++BodyLineCount;
    }

    RawSubject = subject;
    // Encoded words are decoded first, so that character references inside the decoded text are
    // replaced too. RawSubject keeps the undecoded form.
    Subject = ReplaceNumericCharRefs(DecodeEncodedWords(RawSubject));
    // To and From are decoded before ToUser and FromUser read them, so those names come from
    // decoded text. CarbonCopy, ReplyTo, Sender and ReturnPath are not decoded here.
    To = DecodeEncodedWords(To);
    From = DecodeEncodedWords(From);

    FromUser.Parse(From);
    ToUser.Parse(To);
    ReturnPathUser.Parse(ReturnPath);
    ReplyToUser.Parse(ReplyTo);
    SenderUser.Parse(Sender);

    // The ID needs both values. When this throws, the members above are already filled, while
    // HeaderDigest, ID and ReplyAddresses keep what they held before.
    if (MsgNum < 0 || !Account) {
        throw std::logic_error(
            "must assign .msgNum and .account before calling parse() incase of missing msgID");
    }
    // The digest covers the headers alone, so parsing the message again with more of its body and
    // the same headers gives the same digest.
    HeaderDigest = digestHex(TrimBlanks(HeaderText));
    char num[16];
    // Pads to at least three digits: message 7 without a UIDL gets "007~", the digest, "~" and the
    // account key, while 1234 keeps its four digits.
    std::snprintf(num, sizeof num, "%.3d", MsgNum);
    ID = std::string(num) + "~" + (UIDL.empty() ? HeaderDigest : UIDL) + "~" + Account->AccountKey;
    CollectAddresses();
}

}  // namespace quorvane
