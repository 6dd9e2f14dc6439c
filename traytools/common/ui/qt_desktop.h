#pragma once
// The tray programs' message boxes, input box, beep and clipboard on Qt.
// Boxes are captioned with the product name unless the request names a
// caption, owned by the main window, and never render rich text: server
// replies and file names reach them.
#include <QPointer>
#include <QWidget>

#include "platform/ports/ports.h"
#include "traytools/common/desktop.h"

namespace platform::threads {
class UiInvoker;
}  // namespace platform::threads

namespace traytools {

class QtDesktop : public platform::ports::MessageBoxPort,
                  public InputBoxPort,
                  public BeepPort,
                  public ClipboardPort {
  public:
    // Boxes asked for on another thread are shown through `invoker`.
    explicit QtDesktop(platform::threads::UiInvoker* invoker) : invoker_(invoker) {}

    // The owner of every box from now on (null: none).
    void setOwner(QWidget* owner) { owner_ = owner; }

    platform::ports::MsgResult show(const platform::ports::MessageBoxRequest& request) override;
    // Cancel (or closing the box) gives the empty text.
    std::string inputBox(const std::string& prompt, const std::string& title,
                         const std::string& defaultText) override;
    void beep() override;
    void clear() override;
    void setText(const std::string& text) override;

    // Installs this object as every port of the shared modules; null
    // removes them again.
    void install();
    static void uninstall();

  private:
    platform::ports::MsgResult showHere(const platform::ports::MessageBoxRequest& request);
    std::string inputHere(const std::string& prompt, const std::string& title,
                          const std::string& defaultText);

    platform::threads::UiInvoker* invoker_;
    QPointer<QWidget> owner_;
};

}  // namespace traytools
