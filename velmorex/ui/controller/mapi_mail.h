#pragma once
// Handing files and prepared texts to the user's mail client. The desktop's
// way is xdg-email (xdg-utils), found through PATH and run with an argument
// vector, never through a shell: it opens the client's compose window with
// the subject, the body, the attachments and the recipients, and nothing is
// sent without the user.
//
// A missing xdg-email is a missing mail system: "Unable to load mail system
// support." at construction, and Send then gives false without running
// anything.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/ports/ports.h"
#include "velmorex/ui/controller/main_dialog.h"

namespace velmorex {

class CMapiMail {
  public:
    // lastError values.
    static constexpr int kNoError = 0;
    static constexpr int kNoMailSystem = 1;
    static constexpr int kInvalidMailSystem = 2;  // has no counterpart here
    static constexpr int kRecipientFailed = 3;
    static constexpr int kAttachmentFailed = 5;

    // `window` is disabled while the client opens, then enabled and
    // activated; `wait` bounds how long Send waits for xdg-email to end (a
    // client still running then is left alone and counts as opened).
    CMapiMail(platform::ports::MessageBoxPort& boxes, WindowPort* window,
              std::chrono::milliseconds wait);

    // A recipient: an address, or a display text with the address in angle
    // brackets (the address alone reaches the client).
    [[nodiscard]] bool AddTo(const std::string& text);
    [[nodiscard]] bool AddAttachment(const std::string& path, const std::string& fileName = {});
    void SetSubject(const std::string& text) { subject_ = text; }
    void SetBody(const std::string& text) { body_ = text; }
    // Hands the message over: true when the compose window opened.
    [[nodiscard]] bool Send(uint32_t flags = 0);

    int lastError = kNoError;

    // The arguments Send passes to xdg-email (the body with one space per
    // attachment as Send makes it).
    std::vector<std::string> Arguments() const;
    const std::filesystem::path& program() const { return program_; }

  private:
    platform::ports::MessageBoxPort& boxes_;
    WindowPort* window_;
    std::chrono::milliseconds wait_;
    std::filesystem::path program_;
    std::string subject_;
    std::string body_;
    std::vector<std::string> recipients_;
    std::vector<std::string> attachments_;
};

// The first executable `name` in the absolute folders of `searchPath` (a
// PATH value), or empty.
std::filesystem::path FindInSearchPath(const std::string& name, const std::string& searchPath);

// The address a recipient text names: the text inside its last angle
// brackets, or the whole text.
std::string RecipientAddress(const std::string& text);

// The prepared mails of Help, Feedback.
struct FeedbackMail {
    std::string recipient;
    std::string subject;
    std::string body;
};
FeedbackMail BugReportMail();
FeedbackMail InformationRequestMail();

}  // namespace velmorex
