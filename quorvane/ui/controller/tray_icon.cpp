/*
 * Drives two kinds of notification icon and the hiding of a window behind one of them, all through
 * the backend, timer and window ports. An animation sends its first frame at once, then each timer
 * tick sends the next, until the rounds run out or it is stopped; both ends go through
 * FinishAnimation. Flags record whether an icon is shown, was added just for an animation, or is
 * created, and they decide what is sent or removed. The ports are held by reference and must
 * outlive the objects using them.
 */
#include "quorvane/ui/controller/tray_icon.h"

namespace quorvane {

TTrayIcon::TTrayIcon(ITrayBackend& backend, ITrayTimer& timer, int id)
    : Backend_(backend), Timer_(timer), Id_(id) {}

// The timer is stopped first because its callback holds `this`. OnAnimationFinished is not called
// from here.
TTrayIcon::~TTrayIcon() {
    Timer_.Stop();
    if (Shown_ || AddedForAnimation_) (void)Backend_.DeleteIcon(Id_);
}

void TTrayIcon::SetHint(const std::string& hint) {
    Hint_ = hint.substr(0, kTrayTipLength);
    // During an animation this would overwrite the current frame. The next tick passes the new
    // hint along anyway.
    if (Shown_ && !Animating_) (void)Backend_.ModifyIcon(Id_, Icon_, Hint_);
}

void TTrayIcon::SetIcon(const std::string& picture) {
    Icon_ = picture;
    if (Shown_ && !Animating_) (void)Backend_.ModifyIcon(Id_, Icon_, Hint_);
}

bool TTrayIcon::AddToTray() {
    if (!Backend_.AddIcon(Id_, Icon_, Hint_)) return Shown_;
    Shown_ = true;
    AddedForAnimation_ = false;
    return true;
}

bool TTrayIcon::RemoveFromTray() {
    const bool removed = Backend_.DeleteIcon(Id_);
    Shown_ = false;
    return removed;
}

void TTrayIcon::MouseDown(TTrayButton button, bool doubleClick) {
    if (AutoPopupMenuDefault && button == TTrayButton::Left && doubleClick && !PopupMenu.empty())
        DefaultPending_ = true;
    if (OnMouseDown) OnMouseDown(button, doubleClick);
}

void TTrayIcon::MouseUp(TTrayButton button) {
    if (DefaultPending_) {
        // Cleared before the entry runs, so one double click runs it once even if the handler
        // leads back here.
        DefaultPending_ = false;
        for (const TTrayMenuItem& item : PopupMenu) {
            if (!item.Default) continue;
            if (item.OnClick) item.OnClick();
            break;
        }
    }
    if (OnMouseUp) OnMouseUp(button);
}

void TTrayIcon::MouseMove() {
    if (OnMouseMove) OnMouseMove();
}

void TTrayIcon::Animate(const std::vector<std::string>& images, int interval, int rounds) {
    // A running animation is finished first, with its callback, even when `images` is empty.
    StopAnimation();
    if (images.empty()) return;
    Frames_ = images;
    Rounds_ = rounds;
    Round_ = 0;
    Frame_ = 0;
    Animating_ = true;
    // The first frame at once; an icon not shown is shown for the animation.
    AddedForAnimation_ = !Shown_ && Backend_.AddIcon(Id_, Frames_[0], Hint_);
    if (!AddedForAnimation_) (void)Backend_.ModifyIcon(Id_, Frames_[0], Hint_);
    Timer_.Start(interval, [this] { Tick(); });
}

void TTrayIcon::Tick() {
    if (!Animating_) return;
    if (++Frame_ >= Frames_.size()) {
        Frame_ = 0;
        // With three frames and two rounds, the third tick wraps to frame 0 and the sixth
        // finishes. Zero rounds skips the count altogether.
        if (Rounds_ > 0 && ++Round_ >= Rounds_) return FinishAnimation();
    }
    (void)Backend_.ModifyIcon(Id_, Frames_[Frame_], Hint_);
}

void TTrayIcon::StopAnimation() {
    if (Animating_) FinishAnimation();
}

void TTrayIcon::FinishAnimation() {
    Timer_.Stop();
    Animating_ = false;
    if (AddedForAnimation_) {
        AddedForAnimation_ = false;
        (void)Backend_.DeleteIcon(Id_);
    } else {
        (void)Backend_.ModifyIcon(Id_, Icon_, Hint_);
    }
    // Called last, when the state is already idle, so the handler can start another animation.
    if (OnAnimationFinished) OnAnimationFinished();
}

TTrayBarIcon::~TTrayBarIcon() {
    if (Created_) (void)Backend_.DeleteIcon(Id_);
}

void TTrayBarIcon::CreateTrayIcon() {
    if (Created_) throw EIconAlreadyCreatedException();
    // UpdateTrayIcon sends this copy, so a later change to Icon shows only after the icon is
    // created again.
    DisplayIcon_ = Icon;
    (void)Backend_.AddIcon(Id_, DisplayIcon_, Tip_);
    Created_ = true;
}

void TTrayBarIcon::DeleteTrayIcon() {
    if (!Created_) throw EIconNotYetCreatedException();
    (void)Backend_.DeleteIcon(Id_);
    Created_ = false;
}

void TTrayBarIcon::UpdateTrayIcon() {
    if (!Created_) throw EIconNotYetCreatedException();
    (void)Backend_.ModifyIcon(Id_, DisplayIcon_, Tip_);
}

void TTrayBarIcon::RestoreTrayIcon() {
    if (Created_) DeleteTrayIcon();
    CreateTrayIcon();
}

void TMinimizeToTray::Minimized() {
    if (!MinimizeToTray || InTray_ || !TrayIcon || !Backend_.Available()) return;
    InTray_ = true;
    (void)TrayIcon->AddToTray();
    Window_.HideWindow();
}

void TMinimizeToTray::Restored() {
    // A restore that does not follow a move to the tray leaves window and icon alone.
    if (!InTray_) return;
    InTray_ = false;
    Window_.ShowAndActivate();
    if (!AlwaysInTray && TrayIcon) (void)TrayIcon->RemoveFromTray();
}

void TMinimizeToTray::Shown() {
    if (AlwaysInTray && TrayIcon && Backend_.Available()) (void)TrayIcon->AddToTray();
}

}  // namespace quorvane
