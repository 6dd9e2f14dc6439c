/*
 * Hands a message to the user's mail client by running an external mail program. The constructor
 * looks that program up once, the Add methods collect recipients and attachments, and Send turns
 * everything gathered into an argument list and runs the program with the main window disabled.
 * Without the program, Send gives up at once. The functions at the end supply recipient, subject
 * and body for the two support messages.
 */
#include "velmorex/ui/controller/mapi_mail.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <new>

#include "platform/shell/shell.h"
#include "velmorex/engine/product.h"
#include "velmorex/ui/controller/file_commands.h"

namespace velmorex {

namespace fs = std::filesystem;
using platform::ports::MsgButtons;
using platform::ports::MsgIcon;

namespace {

constexpr char kMailProgram[] = "xdg-email";

std::string Greeting() {
    return std::string("Hello, Velmora developers!\n\nI am using Velmora version ") + kProductVersion + "\n";
}

// The bracketed form, which RecipientAddress cuts back to the bare address.
std::string SupportRecipient() {
    return std::string("Support <") + kSupportMail + ">";
}

}  // namespace

fs::path FindInSearchPath(const std::string& name, const std::string& searchPath) {
    size_t start = 0;
    while (start <= searchPath.size()) {
        size_t colon = searchPath.find(':', start);
        // The last entry has no colon after it, so it ends at the string's end; start then becomes
        // size + 1 and ends the loop.
        if (colon == std::string::npos) colon = searchPath.size();
        const std::string folder = searchPath.substr(start, colon - start);
        start = colon + 1;
        // Only absolute folders: an empty or relative entry would run a
        // program from wherever the process happens to stand.
        if (folder.empty() || folder[0] != '/') continue;
        const fs::path candidate = fs::path(folder) / name;
        struct stat st{};
        // The regular-file test is needed because a folder can pass X_OK too; stat follows links,
        // so a link to a program counts.
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

// Takes what stands between the last "<" and the next ">": "Ann <x>" gives "x". Text without such
// a pair comes back unchanged.
std::string RecipientAddress(const std::string& text) {
    const size_t open = text.rfind('<');
    if (open == std::string::npos) return text;
    const size_t close = text.find('>', open);
    if (close == std::string::npos) return text;
    return text.substr(open + 1, close - open - 1);
}

CMapiMail::CMapiMail(platform::ports::MessageBoxPort& boxes, WindowPort* window, std::chrono::milliseconds wait)
    : boxes_(boxes), window_(window), wait_(wait) {
    const char* path = std::getenv("PATH");
    // An unset PATH is searched as an empty one and finds nothing.
    program_ = FindInSearchPath(kMailProgram, path ? path : "");
    if (program_.empty()) {
        lastError = kNoMailSystem;
        boxes_.show(CommandBox("Unable to load mail system support.", MsgButtons::Ok, MsgIcon::None));
    }
}

bool CMapiMail::AddTo(const std::string& text) {
    try {
        recipients_.push_back(text);
        return true;
    } catch (const std::bad_alloc&) {
        lastError = kRecipientFailed;
        return false;
    }
}

bool CMapiMail::AddAttachment(const std::string& path, const std::string& /*fileName*/) {
    try {
        attachments_.push_back(path);
        return true;
    } catch (const std::bad_alloc&) {
        lastError = kAttachmentFailed;
        return false;
    }
}

std::vector<std::string> CMapiMail::Arguments() const {
    std::vector<std::string> args;
    if (!subject_.empty()) args.insert(args.end(), {"--subject", subject_});
    // One space is added per attachment, so two files with an empty body still give a --body
    // argument of two spaces.
    const std::string body = body_ + std::string(attachments_.size(), ' ');
    if (!body.empty()) args.insert(args.end(), {"--body", body});
    for (const auto& file : attachments_) args.insert(args.end(), {"--attach", file});
    for (const auto& recipient : recipients_) args.push_back(RecipientAddress(recipient));
    return args;
}

bool CMapiMail::Send(uint32_t /*flags*/) {
    // The constructor has already shown a box for this case, so none appears here.
    if (program_.empty()) return false;
    const std::vector<std::string> args = Arguments();
    if (window_) window_->EnableWindow(false);
    const platform::shell::BoundedRun run = platform::shell::runBounded(program_, args, wait_);
    if (window_) {
        // Input comes back before the result is judged, so the window is usable again on every
        // outcome, including when the failure box opens.
        window_->EnableWindow(true);
        window_->Activate();
    }
    using State = platform::shell::BoundedRun::State;
    // Still running: the client itself, now in the user's hands.
    if ((run.state == State::Exited && run.exitCode == 0) || run.state == State::StillRunning) return true;
    boxes_.show(CommandBox("Send Mail failed to send message.", MsgButtons::Ok, MsgIcon::None));
    return false;
}

FeedbackMail BugReportMail() {
    return {SupportRecipient(), "Velmora - Bug report",
            Greeting() +
                "\nand would like to report a bug:\n\nThe bug description:\n\nSteps to reproduce the bug:\n\n"
                "Thank you!\n"};
}

FeedbackMail InformationRequestMail() {
    return {SupportRecipient(), "Velmora - Information request",
            Greeting() + "\nand would like to obtain some more information about your program:\n\n\n\nThank you!\n"};
}

}  // namespace velmorex
