#pragma once
// The dismount hot key of the main dialog as a key grabbed on the X11 root
// window. Elsewhere (Wayland, offscreen) no key can be grabbed for the whole
// desktop, and every registration fails.
#include <QAbstractNativeEventFilter>
#include <cstdint>
#include <functional>
#include <vector>

#include "velmorex/ui/controller/main_dialog.h"

namespace velmorex::ui {

// The X11 key symbol of a virtual-key code: 111 KP_Divide, 112 to 123 F1
// to F12, 0 for any other.
uint32_t KeySymOfVirtualKey(uint32_t virtualKey);
// The X11 modifier mask of the modifier bits (1 Alt → Mod1, 2 Control,
// 4 Shift, 8 Windows key → Mod4).
uint32_t X11ModifiersOf(uint32_t modifiers);

class X11HotKey : public HotKeyPort, public QAbstractNativeEventFilter {
  public:
    // `pressed` runs on the user-interface thread for each press, once the
    // event that brought it is done.
    explicit X11HotKey(std::function<void()> pressed);
    ~X11HotKey() override;

    // Grabs the key with its modifiers, and with NumLock and CapsLock
    // added; false (nothing grabbed) without X11, for another key, or when
    // another client holds the grab.
    bool Register(uint32_t modifiers, uint32_t key) override;
    void Unregister() override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

  private:
    std::function<void()> pressed_;
    uint32_t keycode_ = 0;
    uint32_t modifiers_ = 0;
    std::vector<uint16_t> grabbed_;
};

}  // namespace velmorex::ui
