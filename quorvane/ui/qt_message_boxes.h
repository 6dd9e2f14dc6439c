#pragma once
// Message boxes of the program, shown with Qt on the UI thread.
#include "platform/ports/ports.h"

namespace platform::threads {
class UiInvoker;
}  // namespace platform::threads

namespace quorvane {

class TQtMessageBoxes : public platform::ports::MessageBoxPort {
  public:
    // Boxes asked for on another thread are shown through `invoker`.
    explicit TQtMessageBoxes(platform::threads::UiInvoker* invoker) : invoker_(invoker) {}
    platform::ports::MsgResult show(const platform::ports::MessageBoxRequest& request) override;

  private:
    platform::ports::MsgResult showHere(const platform::ports::MessageBoxRequest& request);
    platform::threads::UiInvoker* invoker_;
};

}  // namespace quorvane
