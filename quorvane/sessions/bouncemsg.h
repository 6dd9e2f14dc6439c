#pragma once
// The delivery-failure report that answers a bounced message: a "Returned
// mail: User unknown" notice in the multipart/report form that mail servers
// use for their own failures, declaring the user's address unknown and
// carrying the received header and body lines of the message.
#include <memory>
#include <string>

#include "quorvane/core/pop_msg.h"
#include "quorvane/sessions/mailsession.h"

namespace platform::ports {
class Clock;
class RandomSource;
}  // namespace platform::ports

namespace quorvane {

class TMailSessionBounceMessage : public TMailSessionMessage {
  public:
    std::unique_ptr<TMailSessionMessage> Create() const override;
    // The message fields; from another report also the bounced subject and
    // a copy of the bounced From record.
    void Assign(const TMailSessionMessage& source) override;

    std::string BouncedSubject;
    TPOPMsgUser BouncedFrom;
};

// Composes the report answering `email` that declares `address` unknown
// (the account's own address, or empty). MessageNumber is `number`,
// ReturnPath empty (sent with an empty envelope sender), Recipient the
// message's reply address. Answers none, with `failure` set when given, when
// the message has no reply address usable in an envelope ("No valid Return
// path or From") or anything else fails.
std::unique_ptr<TMailSessionBounceMessage> ComposeBounce(const TPOPMsg& email,
                                                         const std::string& address, int number,
                                                         const platform::ports::Clock& clock,
                                                         platform::ports::RandomSource& random,
                                                         std::string* failure = nullptr);
// The same on the system's clock and random source.
std::unique_ptr<TMailSessionBounceMessage> ComposeBounce(const TPOPMsg& email,
                                                         const std::string& address, int number,
                                                         std::string* failure = nullptr);

}  // namespace quorvane
