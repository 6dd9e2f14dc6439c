// "Tell a friend": an account that can send, the user's friends from the
// form, and one invitation per friend through the outgoing group.
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "platform/net/resolver.h"
#include "platform/threads/ui_invoker.h"
#include "quorvane/core/base64.h"
#include "quorvane/core/log.h"
#include "quorvane/core/pref_keys.h"
#include "quorvane/core/product_site.h"
#include "quorvane/core/utils.h"
#include "quorvane/core/wildcards.h"
#include "quorvane/ui/controller/main_form.h"

namespace quorvane {

namespace {

// The longest piece of a name in one encoded word: 45 bytes make 60 base64
// characters, so that a word stays within 75 characters.
constexpr size_t kEncodedWordBytes = 45;
// What the UI thread waits beyond the resolver's own time-out.
constexpr std::chrono::milliseconds kResolveGrace{2000};

// A host name as "(?i)^[_a-z\d\-]+(\.[_a-z\d\-]+)*$" takes it: labels of
// letters, digits, "_" and "-", joined by single dots.
bool IsPlainHostName(const std::string& host) {
    if (host.empty()) return false;
    bool labelEmpty = true;
    for (const char c : host) {
        if (c == '.') {
            if (labelEmpty) return false;
            labelEmpty = true;
            continue;
        }
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok) return false;
        labelEmpty = false;
    }
    return !labelEmpty;
}

// Whether the name has an address; the lookup runs on a worker while the
// UI thread serves its queue. Any failure counts as "does not resolve".
bool HostResolves(const std::string& host, platform::threads::UiInvoker& ui) {
    const platform::net::ResolverSettings settings = MailSessionEnvironment().Connection.resolver;
    struct Lookup {
        explicit Lookup(platform::net::ResolverSettings s) : resolver(std::move(s)) {}
        platform::net::Resolver resolver;
        std::atomic<int> answer{-1};  // -1 pending, 0 no, 1 yes
    };
    auto lookup = std::make_shared<Lookup>(settings);
    std::jthread worker([lookup, host] {
        const auto found = lookup->resolver.connectAddresses(host, 0);
        lookup->answer = found.ok() && !found.value.empty() ? 1 : 0;
    });
    ui.pumpUntil(
        [&] { return lookup->answer.load() >= 0; },
        platform::threads::UiInvoker::Clock::now() + settings.queryTimeout + kResolveGrace);
    lookup->resolver.abort();
    worker.join();
    return lookup->answer.load() == 1;
}

// Whether `c` may stand in an RFC 5322 atom ("atext").
bool IsAtomChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$%&'*+-/=?^_`{|}~").find(c) != std::string_view::npos;
}

// A name for a "From:" or "To:" line: control characters become blanks, so
// that no name starts a header line of its own; a name with bytes above
// 0x7F becomes RFC 2047 encoded words (UTF-8, base64); a name holding other
// characters than atoms and blanks (a comma, a quote, a dot, "<" ...) is one
// quoted string, its quotes and backslashes escaped, so that it stays one
// display name.
std::string HeaderName(const std::string& name) {
    std::string plain = name;
    bool eightBit = false;
    bool special = false;
    for (char& c : plain) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) c = ' ';
        if (byte > 0x7F) eightBit = true;
        if (byte <= 0x7F && c != ' ' && !IsAtomChar(c)) special = true;
    }
    if (!eightBit) {
        if (!special) return plain;
        std::string quoted = "\"";
        for (const char c : plain) {
            if (c == '"' || c == '\\') quoted += '\\';
            quoted += c;
        }
        return quoted + "\"";
    }
    std::string out;
    size_t at = 0;
    while (at < plain.size()) {
        size_t end = std::min(plain.size(), at + kEncodedWordBytes);
        // Never split a UTF-8 sequence: back up over continuation bytes.
        while (end < plain.size() && end > at + 1 &&
               (static_cast<unsigned char>(plain[end]) & 0xC0) == 0x80)
            --end;
        if (!out.empty()) out += ' ';
        out += "=?UTF-8?B?" + Base64Encode(std::string_view(plain).substr(at, end - at)) + "?=";
        at = end;
    }
    return out;
}

}  // namespace

void TMainForm::TellAFriendExecute(bool withSender) {
    if (!services_.TellAFriendForm) return NotInstalled("tell-a-friend form");
    const std::string key = FindSendingAccount();
    if (key.empty()) {
        if (withSender)
            ShowWarningMessage(
                "You have not set up any accounts that are suitable for sending mail from.\n\r"
                "An SMTP server and email address must be specified.");
        return;
    }
    TTellAFriendInput input;
    if (!services_.TellAFriendForm->RunTellAFriend(input)) return;
    // The form ran a nested loop: the folder is looked up again.
    const TPrefs* folder = GetAccountPrefs(key);
    if (!folder) return;
    for (const auto& f : input.Friends)
        SendTellAFriendMail(*folder, input.Comment, input.YourName, f.Name, f.Email);
}

std::string TMainForm::FindSendingAccount() {
    std::vector<std::string> tried;
    const auto suitable = [&](const std::string& name) {
        for (const auto& t : tried)
            if (SameTextAscii(t, name)) return false;
        tried.push_back(name);
        const TPrefs* folder = GetAccountPrefs(name);
        return folder && AccountCanSend(*folder);
    };
    for (const auto& name : defaultAccountNames_)
        if (suitable(name)) return name;
    for (const auto& name : accountNames_)
        if (suitable(name)) return name;
    return "";
}

bool TMainForm::AccountCanSend(const TPrefs& accountFolder) {
    const TPrefValue server = accountFolder.GetPref(InFolder(pref::SmtpServer).Name);
    if (!server.IsString() || !IsPlainHostName(server.AsString())) return false;
    if (!HostResolves(server.AsString(), *services_.Invoker)) return false;
    const TPrefValue address = accountFolder.GetPref(InFolder(pref::EmailAddress).Name);
    return address.IsString() && IsValidEmailAddress(address.AsString());
}

std::vector<std::string> TMainForm::TellAFriendLines(const std::string& accountAddress,
                                                     const std::string& comment,
                                                     const std::string& yourName,
                                                     const std::string& friendName,
                                                     const std::string& friendAddress) {
    std::vector<std::string> lines = {
        "From: " + HeaderName(yourName) + " <" + accountAddress + ">",
        "To: " + HeaderName(friendName) + " <" + friendAddress + ">",
        "Subject: I'm using a new program",
        "",
        "Hi " + friendName,
        "",
        "I just wanted to let you know that I'm using Quorvane, a program",
        "designed to keep out unsolicited commercial email (otherwise known as",
        "spam) and email viruses from your computer, so I've just got it to write",
        "you a quick email message.",
        "",
        "It also allows you to preview and delete emails before you download them,",
        "like emails with large attachments or viruses. So you never have to",
        "download bad emails again.",
        "",
        "Plus a really handy feature allows you to bounce emails back to people so",
        "it looks like your address doesn't exist. So if you're getting a lot of",
        "unsolicited email or you gave your email address to the wrong person you",
        "can now bounce it back to them so they can take your name off their list.",
        "",
    };
    if (!comment.empty()) {
        lines.push_back(comment);
        lines.push_back("");
    }
    for (std::string line :
         {std::string("It's free and easy to download and use, so do it now! Just click on the"),
          std::string("link below:"), std::string(), std::string(kProductDownloadPage),
          std::string(),
          "or go to " + std::string(kProductSiteRoot) + " to find out more information about it.",
          std::string(), std::string("Your friend,"), std::string(), yourName})
        lines.push_back(std::move(line));
    return lines;
}

void TMainForm::SendTellAFriendMail(const TPrefs& accountFolder, const std::string& comment,
                                    const std::string& yourName, const std::string& friendName,
                                    const std::string& friendAddress) {
    TMailSessionMessage message;
    message.ReturnPath = ReadStringPref(accountFolder, InFolder(pref::EmailAddress));
    message.Recipient = friendAddress;
    message.MessageNumber = 0;
    message.Lines =
        TellAFriendLines(message.ReturnPath, comment, yourName, friendName, friendAddress);
    const std::unique_ptr<TMailSessionSMTPAccountInfo> identity =
        CreateSMTPAccountInfo(accountFolder);
    outgoingRemote_->QueueMessage(*identity, message);
    outgoingRemote_->StartSessions();
    prefs_->SetOrAddPref(pref::ToldAFriend.Name, true);
}

}  // namespace quorvane
