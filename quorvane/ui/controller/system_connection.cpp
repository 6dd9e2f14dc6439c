/*
 * Answers the controller's connection questions by querying the platform's dial-up connection on
 * each call and handing back one field of its state or the result of its dial attempt.
 */
#include "quorvane/ui/controller/system_connection.h"

#include <utility>

#include "quorvane/core/log.h"

namespace quorvane {

namespace {
platform::netstate::Options toProgramLog(platform::netstate::Options options) {
    // Overwrites any log callback the caller put in the options.
    options.log = [](const std::string& line) { ProgramLog.Add("[ Connection  ] " + line); };
    return options;
}
}  // namespace

SystemConnectionState::SystemConnectionState(platform::netstate::Options options)
    : connection_(toProgramLog(std::move(options))) {}

bool SystemConnectionState::Connected() {
    return connection_.State().connected;
}

bool SystemConnectionState::HasModem() {
    return connection_.State().modem;
}

bool SystemConnectionState::ModemBusy() {
    return connection_.State().modemBusy;
}

bool SystemConnectionState::Autodial() {
    return connection_.AutoDial();
}

}  // namespace quorvane
