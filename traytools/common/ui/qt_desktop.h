#pragma once
// The tray programs' input box, beep and clipboard on Qt. (Their message
// boxes are the shared ones of platform/qtui, installed by TrayApplication.)
// The input box is captioned with the product name unless the caller names
// a caption, owned by the main window, and never renders rich text.
#include <QPointer>
#include <QWidget>

#include "traytools/common/desktop.h"

namespace platform::threads {
class UiInvoker;
}  // namespace platform::threads

namespace traytools {

class QtDesktop : public InputBoxPort, public BeepPort, public ClipboardPort {
  public:
    // Input boxes asked for on another thread are shown through `invoker`.
    explicit QtDesktop(platform::threads::UiInvoker* invoker) : invoker_(invoker) {}

    // The owner of every input box from now on (null: none).
    void setOwner(QWidget* owner) { owner_ = owner; }

    // Cancel (or closing the box) gives the empty text.
    std::string inputBox(const std::string& prompt, const std::string& title,
                         const std::string& defaultText) override;
    void beep() override;
    void clear() override;
    void setText(const std::string& text) override;

    // Installs this object as the input box, beep and clipboard of the
    // shared modules; uninstall() removes them again.
    void install();
    static void uninstall();

  private:
    std::string inputHere(const std::string& prompt, const std::string& title,
                          const std::string& defaultText);

    platform::threads::UiInvoker* invoker_;
    QPointer<QWidget> owner_;
};

}  // namespace traytools
