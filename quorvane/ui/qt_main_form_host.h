#pragma once
// The Qt side of the hidden controller: posts its messages to the event
// loop, ends the loop when a close is granted, raises the windows.
#include "quorvane/ui/controller/main_form.h"

namespace quorvane {

class TQtMainFormHost : public TMainFormHost {
  public:
    void Post(std::function<void()> fn) override;
    void CloseGranted() override;
    void BringApplicationToFront() override;
    bool ApplicationShown() const override;
};

// Turns SIGTERM, SIGINT and SIGHUP into a close request on the event
// loop. Install once, after the application object exists.
void InstallCloseOnSignals(std::function<void()> onSignal);

}  // namespace quorvane
