/*
 * Puts the controller's tray icons, their menu and the new-mail sound on the desktop through Qt.
 * The icon objects ask the backend to add, change or delete a picture by id, and the backend sends
 * mouse events back with the same id, which the notice turns into button calls or a double click.
 * Bind fills the context menu from the controller's actions and has to run before the menu or the
 * new-mail icon's double click has any effect.
 */
#include "quorvane/ui/qt_tray.h"

#include <QApplication>
#include <algorithm>

#include "quorvane/core/log.h"
#include "quorvane/ui/controller/main_form.h"

namespace quorvane {

namespace {

// The system sounds the controller asks for, as the desktop's events.
struct TSystemSound {
    const char* Alias;
    const char* EventId;
    const char* Description;
};
constexpr TSystemSound kSystemSounds[] = {{"MailBeep", "message-new-email", "New mail"}};

}  // namespace

QIcon TrayPicture(const std::string& picture) {
    if (picture == kNewMailPicture) return QIcon(":/quorvane/new_mail.png");
    if (picture == kNewMailFrames[0]) return QIcon(":/quorvane/new_mail_1.png");
    if (picture == kNewMailFrames[1]) return QIcon(":/quorvane/new_mail_2.png");
    return ProgramIcon();
}

QIcon ProgramIcon() {
    return QIcon(":/quorvane/quorvane.png");
}

bool TQtTrayBackend::Available() const {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

bool TQtTrayBackend::AddIcon(int id, const std::string& picture, const std::string& tip) {
    // An id in use is refused, not replaced: change it with ModifyIcon or delete it first.
    if (icons_.count(id)) return false;
    auto icon = std::make_unique<QSystemTrayIcon>(TrayPicture(picture));
    icon->setToolTip(QString::fromStdString(tip));
    QSystemTrayIcon* raw = icon.get();
    // The icon is also the context of the connection, so deleting the icon ends it.
    QObject::connect(raw, &QSystemTrayIcon::activated, raw,
                     [this, id](QSystemTrayIcon::ActivationReason reason) {
                         if (reason == QSystemTrayIcon::Context) {
                             // The menu is looked up at the moment of the click, so an entry in
                             // Menus may be set or changed after the icon is added.
                             if (auto it = Menus.find(id); it != Menus.end() && it->second)
                                 it->second->popup(QCursor::pos());
                         }
                         if (OnActivated) OnActivated(id, reason);
                     });
    raw->show();
    icons_[id] = std::move(icon);
    return true;
}

bool TQtTrayBackend::ModifyIcon(int id, const std::string& picture, const std::string& tip) {
    auto it = icons_.find(id);
    if (it == icons_.end()) return false;
    it->second->setIcon(TrayPicture(picture));
    it->second->setToolTip(QString::fromStdString(tip));
    return true;
}

bool TQtTrayBackend::DeleteIcon(int id) {
    // Erasing the entry destroys the QSystemTrayIcon, which takes it out of the tray. False means
    // that the id was not there.
    return icons_.erase(id) > 0;
}

QSystemTrayIcon* TQtTrayBackend::Icon(int id) const {
    auto it = icons_.find(id);
    return it == icons_.end() ? nullptr : it->second.get();
}

TQtTrayTimer::TQtTrayTimer() {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        // Runs a copy, because the handler may call Stop or Start, which would otherwise destroy
        // the function while it is running.
        if (auto fn = onTick_) fn();
    });
}

void TQtTrayTimer::Start(int milliseconds, std::function<void()> onTick) {
    // A second Start replaces the handler and begins the interval anew, so one timer serves one
    // animation at a time.
    onTick_ = std::move(onTick);
    timer_.start(milliseconds);
}

void TQtTrayTimer::Stop() {
    timer_.stop();
    onTick_ = nullptr;
}

TQtTrayNotice::TQtTrayNotice() {
    minimizedTrayIcon_.SetHint("Quorvane");
    minimizedTrayBarIcon_.SetTip("Quorvane");
    newMailTrayBarIcon_.SetTip("New mail in Quorvane");
    newMailTrayBarIcon_.Icon = kNewMailPicture;
    // Bind clears and refills this same menu object, so the pointer stays good across calls.
    backend_.Menus[1] = &menu_;
    // A double click is a left double click, a single click a left press
    // and release.
    backend_.OnActivated = [this](int id, QSystemTrayIcon::ActivationReason reason) {
        if (id == 1) {
            if (reason == QSystemTrayIcon::DoubleClick) {
                minimizedTrayIcon_.MouseDown(TTrayButton::Left, true);
                minimizedTrayIcon_.MouseUp(TTrayButton::Left);
            } else if (reason == QSystemTrayIcon::Trigger) {
                minimizedTrayIcon_.MouseDown(TTrayButton::Left, false);
                minimizedTrayIcon_.MouseUp(TTrayButton::Left);
            }
        } else if (id == 3 && reason == QSystemTrayIcon::DoubleClick) {
            newMailTrayBarIcon_.LeftDoubleClick();
        }
    };
}

TQtTrayNotice::~TQtTrayNotice() {
    // The backend is declared first and so destroyed last, after the icon objects. Clearing the
    // handler keeps a late mouse event from reaching icons that are already gone.
    backend_.OnActivated = nullptr;
}

void TQtTrayNotice::Bind(TMainForm& controller, std::function<void()> showWindow) {
    // Both menus are emptied first, so Bind can be called again without doubling the entries. From
    // here on they are filled in step, separators included.
    menu_.clear();
    minimizedTrayIcon_.PopupMenu.clear();
    for (const TTrayMenuEntry& entry : kTrayMenu) {
        // An entry without an action name stands for a separator.
        if (!entry.Action) {
            menu_.addSeparator();
            minimizedTrayIcon_.PopupMenu.push_back({"-", false, nullptr});
            continue;
        }
        TControllerAction* command = controller.FindAction(entry.Action);
        // An entry whose action the controller does not know is left out of both menus.
        if (!command) continue;
        // An empty caption in the table means that the command's own caption is used.
        const QString caption = QString::fromUtf8(*entry.Caption ? entry.Caption : command->Caption());
        QAction* action = menu_.addAction(caption);
        action->setObjectName(entry.Action);
        // The command is held by plain pointer, so the controller's actions must live as long as
        // these menu entries or until the next Bind.
        QObject::connect(action, &QAction::triggered, action, [command] { (void)command->Execute(); });
        if (entry.Default) menu_.setDefaultAction(action);
        minimizedTrayIcon_.PopupMenu.push_back(
            {caption.toStdString(), entry.Default, [command] { (void)command->Execute(); }});
    }
    // The controller is held by reference and must outlive this handler. The window is shown
    // before the call to the front, since ForceForeground passes over hidden windows.
    newMailTrayBarIcon_.OnLDblClk = [showWindow, &controller] {
        if (showWindow) showWindow();
        controller.ForceForeground();
    };
}

bool TQtTrayNotice::ForegroundIsAnotherProgram() const {
    return QGuiApplication::applicationState() != Qt::ApplicationActive;
}

bool TQtTrayNotice::WindowInTray() const {
    return InTray && InTray();
}

bool TQtTrayNotice::NewMailIconShown() const {
    return newMailTrayBarIcon_.Created();
}

void TQtTrayNotice::ShowNewMailIcon(bool show) {
    // Asking for the present state does nothing, so repeated calls neither add a second icon nor
    // delete a missing one.
    if (show == newMailTrayBarIcon_.Created()) return;
    if (show) {
        // Without a tray the icon stays uncreated, so a later call with true tries again.
        if (!backend_.Available()) return;
        newMailTrayBarIcon_.CreateTrayIcon();
    } else {
        newMailTrayBarIcon_.DeleteTrayIcon();
    }
}

void TQtTrayNotice::StartNewMailAnimation(int frameMilliseconds) {
    minimizedTrayIcon_.Animate({kNewMailFrames[0], kNewMailFrames[1]}, frameMilliseconds, 0);
}

void TQtTrayNotice::StopNewMailAnimation() {
    minimizedTrayIcon_.StopAnimation();
    // The first frame stays as the icon.
    minimizedTrayIcon_.SetIcon(kNewMailFrames[0]);
}

void TQtTrayNotice::PlaySystemSound(const std::string& alias) {
    std::string why = "no such sound";
    const auto* sound = std::find_if(std::begin(kSystemSounds), std::end(kSystemSounds),
                                     [&](const TSystemSound& s) { return alias == s.Alias; });
    // For an alias that is not in the table Play is not called, and the preset reason goes into
    // the log line.
    if (sound != std::end(kSystemSounds) && sound_.Play(sound->EventId, sound->Description, why))
        return;
    // One line per run, no box.
    if (soundNoted_) return;
    // One flag serves all aliases: after the first failure a different sound that fails is not
    // logged either.
    soundNoted_ = true;
    ProgramLog.Add("[    Note     ] The system sound \"" + alias + "\" cannot be played: " + why);
}

}  // namespace quorvane
