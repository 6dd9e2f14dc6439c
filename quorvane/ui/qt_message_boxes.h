#pragma once
// Message boxes of the program, shown with Qt on the UI thread.
#include "platform/ports/ports.h"

namespace platform {
class UiInvoker;
}

namespace quorvane {

class TQtMessageBoxes : public platform::MessageBoxPort {
  public:
    // Boxes asked for on another thread are shown through `invoker`.
    explicit TQtMessageBoxes(platform::UiInvoker* invoker) : invoker_(invoker) {}
    platform::MsgResult show(const platform::MessageBoxRequest& request) override;

  private:
    platform::MsgResult showHere(const platform::MessageBoxRequest& request);
    platform::UiInvoker* invoker_;
};

}  // namespace quorvane
