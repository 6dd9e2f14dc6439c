// The notification icons and minimise-to-tray over a recording tray and a
// timer the test ticks.
#include "quorvane/ui/controller/tray_icon.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace quorvane;

namespace {

// Keeps the refusal rules of the port: adding an id that is present, or changing or deleting one
// that is absent, returns false. A refused add or change records nothing, so `pictures` holds the
// exact sequence that was accepted.
struct FakeTray : ITrayBackend {
    bool available = true;
    std::map<int, std::string> shown;  // id -> picture
    std::vector<std::string> pictures;  // every picture sent, in order
    std::string lastTip;
    bool Available() const override { return available; }
    bool AddIcon(int id, const std::string& picture, const std::string& tip) override {
        if (shown.count(id)) return false;
        shown[id] = picture;
        pictures.push_back(picture);
        lastTip = tip;
        return true;
    }
    bool ModifyIcon(int id, const std::string& picture, const std::string& tip) override {
        if (!shown.count(id)) return false;
        shown[id] = picture;
        pictures.push_back(picture);
        lastTip = tip;
        return true;
    }
    bool DeleteIcon(int id) override { return shown.erase(id) > 0; }
};

// No real time passes: Start only stores the callback, and a test drives it through Run. An empty
// `tick` stands for a stopped timer.
struct FakeTimer : ITrayTimer {
    std::function<void()> tick;
    int interval = 0;
    void Start(int ms, std::function<void()> onTick) override {
        interval = ms;
        tick = std::move(onTick);
    }
    void Stop() override { tick = nullptr; }
    // Ticks until stopped, at most `limit` times; the number of ticks.
    int Run(int limit) {
        int n = 0;
        while (tick && n < limit) {
            // The last tick of an animation calls Stop, which clears `tick`. Calling a copy keeps
            // the running function alive until it returns.
            auto t = tick;
            t();
            ++n;
        }
        return n;
    }
};

struct FakeWindow : IMinimizableWindow {
    bool visible = true;
    void HideWindow() override { visible = false; }
    void ShowAndActivate() override { visible = true; }
};

TEST(TrayIconTest, AnimationShowsEveryFrameForEachRoundThenTheOwnIcon) {
    struct Case {
        int rounds;
        bool shownBefore;
    };
    // With Case{2, true}, Animate sends "a" itself, five ticks send b, c, a, b, c, and the sixth
    // ends the animation and sends "own".
    for (const Case c : {Case{1, true}, Case{2, true}, Case{2, false}, Case{3, true}}) {
        SCOPED_TRACE(std::to_string(c.rounds) + (c.shownBefore ? " shown" : " hidden"));
        FakeTray tray;
        FakeTimer timer;
        // Declared after the tray and the timer so that it is destroyed before them; its
        // destructor still calls both.
        TTrayIcon icon(tray, timer, 1);
        icon.SetIcon("own");
        if (c.shownBefore) {
            ASSERT_TRUE(icon.AddToTray());
        }
        // AddToTray has already recorded "own", which would otherwise stand before the first frame
        // in the comparison.
        tray.pictures.clear();
        int finished = 0;
        icon.OnAnimationFinished = [&] { ++finished; };
        icon.Animate({"a", "b", "c"}, 500, c.rounds);
        EXPECT_EQ(timer.interval, 500);
        // The longest case needs nine ticks, three rounds of three frames, so the limit is reached
        // only if the animation fails to stop itself.
        timer.Run(100);
        std::vector<std::string> expected;
        for (int r = 0; r < c.rounds; ++r) expected.insert(expected.end(), {"a", "b", "c"});
        // An icon added just for the animation is deleted at the end, so its own picture is not
        // sent.
        if (c.shownBefore) expected.push_back("own");
        EXPECT_EQ(tray.pictures, expected);
        EXPECT_EQ(finished, 1);
        EXPECT_EQ(tray.shown.count(1), c.shownBefore ? 1u : 0u);
    }
}

TEST(TrayIconTest, EndlessAnimationRunsUntilStoppedAndStoppingIdleReturns) {
    FakeTray tray;
    FakeTimer timer;
    TTrayIcon icon(tray, timer, 1);
    icon.SetIcon("own");
    ASSERT_TRUE(icon.AddToTray());
    int finished = 0;
    icon.OnAnimationFinished = [&] { ++finished; };
    icon.StopAnimation();  // nothing runs: nothing happens
    EXPECT_EQ(finished, 0);
    icon.Animate({"a", "b"}, 500, 0);
    // Run returns 50 only if no tick stopped the timer, which shows that zero rounds sets no end.
    EXPECT_EQ(timer.Run(50), 50);
    EXPECT_TRUE(icon.Animating());
    icon.StopAnimation();
    EXPECT_FALSE(icon.Animating());
    // After 50 ticks over two frames the picture is "a" again, so "own" here can only come from
    // StopAnimation.
    EXPECT_EQ(tray.shown[1], "own");
    EXPECT_EQ(finished, 1);
}

TEST(TrayIconTest, HintsAreCutAndADoubleClickRunsTheDefaultEntry) {
    FakeTray tray;
    FakeTimer timer;
    TTrayIcon icon(tray, timer, 1);
    icon.SetHint(std::string(70, 'h'));
    EXPECT_EQ(icon.Hint(), std::string(63, 'h'));
    ASSERT_TRUE(icon.AddToTray());
    EXPECT_EQ(tray.shown[1], "");  // the application's icon
    EXPECT_EQ(tray.lastTip, std::string(63, 'h'));
    std::vector<std::string> ran;
    icon.PopupMenu = {{"Restore", true, [&] { ran.push_back("Restore"); }},
                      {"-", false, nullptr},
                      {"Exit", false, [&] { ran.push_back("Exit"); }}};
    // A single press leaves the default entry unmarked, so the release that follows runs nothing.
    icon.MouseDown(TTrayButton::Left, false);
    icon.MouseUp(TTrayButton::Left);
    EXPECT_TRUE(ran.empty());
    icon.MouseDown(TTrayButton::Left, true);
    icon.MouseUp(TTrayButton::Left);
    EXPECT_EQ(ran, std::vector<std::string>{"Restore"});
}

TEST(TrayIconTest, TheNewMailIconRefusesADoubleCreateOrDelete) {
    FakeTray tray;
    TTrayBarIcon icon(tray, 2);
    icon.SetTip("New mail in Quorvane");
    EXPECT_THROW(icon.UpdateTrayIcon(), EIconNotYetCreatedException);
    icon.CreateTrayIcon();
    EXPECT_EQ(tray.lastTip, "New mail in Quorvane");
    // Caught by hand through the base class because the message text is checked too. ADD_FAILURE
    // reports the case where nothing is thrown.
    try {
        icon.CreateTrayIcon();
        ADD_FAILURE() << "created twice";
    } catch (const ETrayBarIconException& e) {
        EXPECT_STREQ(e.what(), "The Tray-Bar-Icon is already created !");
    }
    icon.DeleteTrayIcon();
    try {
        icon.DeleteTrayIcon();
        ADD_FAILURE() << "deleted twice";
    } catch (const ETrayBarIconException& e) {
        EXPECT_STREQ(e.what(), "The Tray-Bar-Icon is not yet created !");
    }
    EXPECT_TRUE(tray.shown.empty());
}

TEST(TrayIconTest, MinimisingGoesToTheTrayOnlyWhereOneExists) {
    // Both settings hide the window and show the icon. They differ on restore: the icon goes when
    // `always` is false and stays when it is true.
    for (const bool always : {false, true}) {
        FakeTray tray;
        FakeTimer timer;
        FakeWindow window;
        TTrayIcon icon(tray, timer, 1);
        TMinimizeToTray rules(window, tray);
        rules.TrayIcon = &icon;
        rules.AlwaysInTray = always;
        rules.Minimized();
        EXPECT_FALSE(window.visible);
        EXPECT_TRUE(icon.Shown());
        rules.Restored();
        EXPECT_TRUE(window.visible);
        EXPECT_EQ(icon.Shown(), always);
    }
    // Without a tray, Minimized returns before it touches the window or the icon, so the window
    // stays visible and InTray stays false.
    FakeTray none;
    none.available = false;
    FakeTimer timer;
    FakeWindow window;
    TTrayIcon icon(none, timer, 1);
    TMinimizeToTray rules(window, none);
    rules.TrayIcon = &icon;
    rules.Minimized();
    EXPECT_TRUE(window.visible);  // only minimised, never hidden
    EXPECT_FALSE(rules.InTray());
}

}  // namespace
