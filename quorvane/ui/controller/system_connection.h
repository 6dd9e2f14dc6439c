#pragma once
// The system's Internet connection for the controller: NetworkManager's
// connection state, and its dial-up profiles dialled on request (see
// platform/netstate). Its log lines go to the program log.
#include "platform/netstate/netstate.h"
#include "quorvane/ui/controller/road_ports.h"

namespace quorvane {

class SystemConnectionState : public IConnectionState {
  public:
    // `options.log` is set to the program log.
    explicit SystemConnectionState(platform::netstate::Options options = {});
    bool Connected() override;
    bool HasModem() override;
    bool ModemBusy() override;
    bool Autodial() override;

  private:
    platform::netstate::DialUpConnection connection_;
};

}  // namespace quorvane
