// The dismount hot key on a real X server (Xvfb, started here), pressed by
// xdotool; skipped where either is missing.
#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QTest>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "platform/testing/testing.h"
#include "velmorex/ui/hot_key.h"

namespace velmorex::ui {
namespace {
namespace fs = std::filesystem;

class HotKeyOnX11 : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (platform::testing::FindProgram("Xvfb").empty() ||
            platform::testing::FindProgram("xdotool").empty()) {
            skipped_ = "Xvfb or xdotool is not installed";
            return;
        }
        dir_ = std::make_unique<platform::testing::TempDir>("hot-key-x11");
        // A display number nobody uses: the server ends at once on a taken one.
        for (int n = 80 + ::getpid() % 100; n < 400 && display_.empty(); n += 7) {
            if (fs::exists("/tmp/.X11-unix/X" + std::to_string(n))) continue;
            server_ = std::make_unique<platform::testing::PeerProcess>();
            if (!server_->start({"Xvfb", ":" + std::to_string(n), "-nolisten", "tcp", "-screen",
                                 "0", "640x480x24"},
                                dir_->path(), *dir_ / "xvfb.log"))
                continue;
            for (int i = 0; i < 500 && server_->running(); ++i) {
                if (fs::exists("/tmp/.X11-unix/X" + std::to_string(n))) {
                    display_ = ":" + std::to_string(n);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            if (display_.empty()) server_->stop();
        }
        if (display_.empty()) {
            skipped_ = "no X server could be started";
            return;
        }
        ::setenv("DISPLAY", display_.c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        static int argc = 1;
        static char name[] = "velmorex_ui_hot_key_tests";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QApplication>(argc, argv);
    }
    static void TearDownTestSuite() {
        app_.reset();
        if (server_) server_->stop();
        server_.reset();
        dir_.reset();
    }
    void SetUp() override {
        if (!skipped_.empty()) GTEST_SKIP() << skipped_;
    }

    static inline std::string skipped_;
    static inline std::string display_;
    static inline std::unique_ptr<platform::testing::TempDir> dir_;
    static inline std::unique_ptr<platform::testing::PeerProcess> server_;
    static inline std::unique_ptr<QApplication> app_;
};

// Control and Shift: with Control and Alt the keyboard maps of X servers
// turn a function key into a switch of the virtual terminal, which no
// client ever sees.
constexpr uint32_t kControlShift = 2 | 4;
constexpr uint32_t kF5 = 116;

TEST_F(HotKeyOnX11, APressOfTheRegisteredKeyRunsItsActionOnce) {
    int presses = 0;
    X11HotKey key([&] { ++presses; });
    ASSERT_TRUE(key.Register(kControlShift, kF5));
    EXPECT_EQ(platform::testing::RunProgram({"xdotool", "key", "ctrl+shift+F5"}), 0);
    for (int i = 0; i < 300 && presses == 0; ++i) QTest::qWait(10);
    QTest::qWait(100);
    EXPECT_EQ(presses, 1);
    // Another key or no modifiers do nothing.
    EXPECT_EQ(platform::testing::RunProgram({"xdotool", "key", "F5"}), 0);
    QTest::qWait(200);
    EXPECT_EQ(presses, 1);
    key.Unregister();
    EXPECT_EQ(platform::testing::RunProgram({"xdotool", "key", "ctrl+shift+F5"}), 0);
    QTest::qWait(200);
    EXPECT_EQ(presses, 1);
    EXPECT_FALSE(key.Register(kControlShift, 65));  // only the function keys and KP_Divide
}

TEST_F(HotKeyOnX11, AGrabAnotherClientHoldsMakesTheRegistrationFail) {
    xcb_connection_t* other = xcb_connect(display_.c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(other));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
    X11HotKey probe([] {});
    ASSERT_TRUE(probe.Register(kControlShift, kF5));  // learns nothing but that the key exists
    probe.Unregister();
    // The other client grabs F5 with Control and Shift by its key code.
    const xcb_setup_t* setup = xcb_get_setup(other);
    auto* mapping = xcb_get_keyboard_mapping_reply(
        other,
        xcb_get_keyboard_mapping(other, setup->min_keycode,
                                 static_cast<uint8_t>(setup->max_keycode - setup->min_keycode + 1)),
        nullptr);
    ASSERT_TRUE(mapping);
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(mapping);
    xcb_keycode_t code = 0;
    for (int i = 0; i < xcb_get_keyboard_mapping_keysyms_length(mapping); ++i)
        if (syms[i] == 0xffc2) {  // F5
            code =
                static_cast<xcb_keycode_t>(setup->min_keycode + i / mapping->keysyms_per_keycode);
            break;
        }
    std::free(mapping);
    ASSERT_NE(code, 0);
    auto* error = xcb_request_check(
        other, xcb_grab_key_checked(other, 1, root, XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL, code,
                                    XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    ASSERT_EQ(error, nullptr);

    X11HotKey key([] {});
    EXPECT_FALSE(key.Register(kControlShift, kF5));
    xcb_disconnect(other);
    // Once the other client is gone the key is free again.
    for (int i = 0; i < 100 && !key.Register(kControlShift, kF5); ++i) QTest::qWait(10);
    EXPECT_TRUE(key.Register(kControlShift, kF5));
}

}  // namespace
}  // namespace velmorex::ui
