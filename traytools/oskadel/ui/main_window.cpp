/*
 * Ties the controls of the main window to the settings model and to the publishing engine. The
 * constructor builds the controls, then the engine and the invitation dialog, and connects signals
 * last; Load() then claims the single instance, reads the settings, fills the boxes, sets up the
 * tray and starts the timer that drives the engine. Edits go straight into the model through
 * signal handlers, and a changed text box also switches the publisher off. Closing the window just
 * hides it until exitProgram() has set exited_; that method takes down what Load() set up.
 */
#include "traytools/oskadel/ui/main_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSessionManager>
#include <QTimer>
#include <QVBoxLayout>
#include <stdexcept>

#include "platform/shell/shell.h"
#include "platform/text/ascii.h"
#include "platform/threads/single_instance.h"
#include "traytools/common/app.h"
#include "traytools/common/settings.h"
#include "traytools/common/text.h"
#include "traytools/common/ui/about_box.h"
#include "traytools/common/ui/ansi_input.h"
#include "traytools/common/ui/logo_images.h"
#include "traytools/common/ui/qt_tray.h"
#include "traytools/common/ui/status_label.h"
#include "traytools/common/ui/window_position.h"
#include "traytools/oskadel/ui/mail_invite_dlg.h"

namespace traytools::oskadel {
namespace {

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

// Callers compare the result with Yes, so any other way of leaving the box counts as a refusal. No
// is the default button, so pressing Enter alone does not confirm.
platform::ports::MsgResult ask(const std::string& text) {
    platform::ports::MessageBoxRequest request;
    request.text = text;
    request.caption = AppProductName();
    request.buttons = platform::ports::MsgButtons::YesNo;
    request.icon = platform::ports::MsgIcon::Question;
    request.defaultButton = 1;  // No
    return MessageBoxes().show(request);
}

void showBox(const std::string& text, platform::ports::MsgIcon icon) {
    platform::ports::MessageBoxRequest request;
    request.text = text;
    request.caption = AppProductName();
    request.icon = icon;
    MessageBoxes().show(request);
}

// The filters of the template dialog, the first one selected.
const QStringList WrapperFilters = {
    QStringLiteral("Alle (*)"),
    QStringLiteral("HTML (.html, .htm) (*.htm*)"),
    QStringLiteral("SHTML (.shtml, .shtm) (*.shtm*)"),
    QStringLiteral("PHP (.php, .php3, .php4) (*.php*)"),
    QStringLiteral("TXT (.txt) (*.txt)"),
};

// Default for chooseFile_. A cancelled dialog gives "", which ChooseWrapperFile() takes as no
// choice.
std::string runFileDialog(QFileDialog& dialog) {
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return "";
    return dialog.selectedFiles().first().toStdString();
}

}  // namespace

// The base class finishes its own focus handling first, because the slot on left() runs at once
// and may change the text or open a question box.
void SettingsBox::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    emit left();
}

std::unique_ptr<QFileDialog> MakeWrapperFileDialog(QWidget* parent, const std::string& current) {
    auto dialog =
        std::make_unique<QFileDialog>(parent, QStringLiteral("IP-Wrapper-Datei auswählen"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setOption(QFileDialog::ReadOnly, false);
    dialog->setNameFilters(WrapperFilters);
    dialog->selectNameFilter(WrapperFilters.first());
    if (!current.empty()) {
        // Selecting a full path also moves the dialog to the folder of that file.
        dialog->selectFile(qs(current));
    } else {
        dialog->setDirectory(qs((AppFolder() / "Musterdateien").string()));
    }
    return dialog;
}

// The engine receives this window as its view, so the controls must exist before it is created.
// The model, transfer and clock are held by reference and must outlive the window.
Main::Main(OskadelModel& model, platform::inet::HttpTransfer& transfer,
           const platform::ports::Clock& clock)
    : model_(model), transfer_(transfer), clock_(clock), chooseFile_(runFileDialog) {
    buildControls();
    engine_ = std::make_unique<PublisherEngine>(model_, *this, transfer_, clock_);
    // The dialog is a child of this window, and Qt deletes it along with the other children.
    inviteDlg_ = new MailInviteDlg(model_, this);
    connectControls();
}

Main::~Main() {
    // The children outlive this part of the window: a box that loses the
    // focus as it goes must not call back into it.
    for (QObject* child : findChildren<QObject*>())
        QObject::disconnect(child, nullptr, this, nullptr);
    // The session handler is connected to the application object, not to a child, so the loop
    // above does not reach it.
    QObject::disconnect(qApp, nullptr, this, nullptr);
    Tick_->stop();
    // exitProgram() clears hooked_, so after a regular exit the tray icon is not removed a second
    // time.
    if (hooked_) {
        DeleteTrayIcon(TrayIconNumber);
        UnhookTrayWindow();
    }
    // The engine goes while the controls it reaches through the view still exist; the child
    // widgets are deleted later, by the base class.
    engine_.reset();
}

QCheckBox* Main::autostartBox() const {
    return AutoStartChk_;
}

void Main::buildControls() {
    auto* layout = new QVBoxLayout(this);
    auto* config = new QGroupBox(QStringLiteral("Konfiguration"), this);
    auto* grid = new QGridLayout(config);
    // One label for each box from Server to RemoteName, in enum order. The interval box has no
    // label here because it sits in the update row.
    const char* labels[] = {
        "Name des FTP-Servers: ", "FTP-Verzeichnis (opt.): ", "FTP-Benutzername: ",
        "FTP-Passwort: ",         "Lokale Wrapper-Datei: ",   "Name auf FTP-Server: "};
    for (int i = 0; i < BoxCount; ++i) {
        FtpTB_[i] = new SettingsBox(this);
        RefuseCharactersOutsideAnsi(FtpTB_[i]);  // stored scrambled
    }
    FtpTB_[Password]->setEchoMode(QLineEdit::Password);
    FtpTB_[Interval]->setMaxLength(IntervalBoxLength);
    // Set before the signals are connected, so this start value reaches neither the model nor the
    // publisher switch. fillFromModel() replaces it.
    FtpTB_[Interval]->setText(QStringLiteral("5"));
    int row = 0;
    for (int i = 0; i <= RemoteName; ++i, ++row) {
        grid->addWidget(new QLabel(QString::fromUtf8(labels[i]), config), row, 0);
        grid->addWidget(FtpTB_[i], row, 1);
    }
    chooseBtn_ = new QPushButton(QStringLiteral("..."), config);
    // For these boxes the grid row equals the enum value, so Template puts the button beside its
    // own box. After the loop row is 6, the first free row.
    grid->addWidget(chooseBtn_, Template, 2);

    // The array index is the number kept in accessType, while the display order is the reverse:
    // option 1 stands above option 0.
    AccessTypOpt_[1] = new QRadioButton(QStringLiteral("&Über Netzwerk (LAN) oder DSL"), config);
    AccessTypOpt_[0] =
        new QRadioButton(QStringLiteral("N&ormale Einwahl direkt über diesen PC"), config);
    // Radio buttons exclude each other among those with the same parent. The layout of this widget
    // takes over the two access buttons, which keeps them independent of the update buttons in the
    // next container.
    auto* access = new QWidget(config);
    auto* accessLayout = new QVBoxLayout(access);
    accessLayout->setContentsMargins(0, 0, 0, 0);
    accessLayout->addWidget(AccessTypOpt_[1]);
    accessLayout->addWidget(AccessTypOpt_[0]);
    grid->addWidget(new QLabel(QStringLiteral("Internetzugang: "), config), row, 0);
    grid->addWidget(access, row++, 1);

    UpdateTypOpt_[1] = new QRadioButton(QStringLiteral("Fest über &Timer, alle"), config);
    UpdateTypOpt_[0] =
        new QRadioButton(QStringLiteral("Nur einmal gleich nach der Ein&wahl"), config);
    auto* update = new QWidget(config);
    auto* updateLayout = new QGridLayout(update);
    updateLayout->setContentsMargins(0, 0, 0, 0);
    updateLayout->addWidget(UpdateTypOpt_[1], 0, 0);
    updateLayout->addWidget(FtpTB_[Interval], 0, 1);
    updateLayout->addWidget(new QLabel(QStringLiteral("Minuten"), update), 0, 2);
    updateLayout->addWidget(UpdateTypOpt_[0], 1, 0, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("IP-Update: "), config), row, 0);
    grid->addWidget(update, row++, 1);

    PassivChk_ = new QCheckBox(QStringLiteral("&Passives FTP"), config);
    grid->addWidget(new QLabel(QStringLiteral("Datenaustausch: "), config), row, 0);
    grid->addWidget(PassivChk_, row++, 1);
    // This box has no field in the model and no handler in connectControls(); Load() initialises
    // it separately.
    AutoStartChk_ = new QtAutostartCheckBox(QStringLiteral("J&a"), config);
    grid->addWidget(new QLabel(QStringLiteral("Autostart: "), config), row, 0);
    grid->addWidget(AutoStartChk_, row++, 1);
    InviteViaEmailChk_ = new QCheckBox(QStringLiteral("J&a"), config);
    settingsBtn_ = new QPushButton(QStringLiteral("Einstellungen"), config);
    settingsBtn_->setEnabled(false);
    grid->addWidget(new QLabel(QStringLiteral("Einladungen per Email: "), config), row, 0);
    grid->addWidget(InviteViaEmailChk_, row, 1);
    grid->addWidget(settingsBtn_, row++, 2);
    layout->addWidget(config);

    auto* control = new QGroupBox(QStringLiteral("Steuerung"), this);
    auto* controlLayout = new QHBoxLayout(control);
    AppActiveChk_ = new QCheckBox(QStringLiteral("&Publisher aktiv"), control);
    updateBtn_ = new QPushButton(QStringLiteral("Man. &Update"), control);
    hideBtn_ = new QPushButton(QStringLiteral("&Ausblenden"), control);
    helpBtn_ = new QPushButton(QStringLiteral("&Hilfe"), control);
    infoBtn_ = new QPushButton(QStringLiteral("&Info"), control);
    endBtn_ = new QPushButton(QStringLiteral("&Ende"), control);
    controlLayout->addWidget(AppActiveChk_);
    for (QPushButton* b : {updateBtn_, hideBtn_, helpBtn_, infoBtn_, endBtn_})
        controlLayout->addWidget(b);
    layout->addWidget(control);

    Image1_ = new ClickableImage(this);
    Image2_ = new ClickableImage(this);
    auto* logos = new QHBoxLayout;
    logos->addWidget(Image1_);
    logos->addWidget(Image2_);
    logos->addStretch();
    layout->addLayout(logos);
    LinkLogoImages(*Image1_, *Image2_);

    // Two lines: an FTP error and the server's reply; a long reply is
    // elided, never widening the window.
    SBar_ = new StatusLabel(2, this);
    SBar_->setFrameShape(QFrame::StyledPanel);
    SBar_->setMargin(2);
    layout->addWidget(SBar_);

    Tick_ = new QTimer(this);
    // The timer is only configured here. Load() starts it once the settings and the tray are
    // ready.
    Tick_->setInterval(TickMilliseconds);
    setWindowIcon(QIcon(qs(PublisherStatePicture(StateOff))));
}

void Main::connectControls() {
    for (int i = 0; i < BoxCount; ++i) {
        // textChanged also reports changes made by code, so filling, trimming and adopting a name
        // all pass through boxChanged() and keep the model in step.
        connect(FtpTB_[i], &QLineEdit::textChanged, this, [this, i] { boxChanged(i); });
        connect(FtpTB_[i], &SettingsBox::left, this, [this, i] { boxLeft(i); });
    }
    for (int n = 0; n < 2; ++n) {
        // A switch between two options toggles both buttons; only the one turned on writes its
        // index.
        connect(AccessTypOpt_[n], &QRadioButton::toggled, this, [this, n](bool on) {
            if (on) model_.publisher.accessType = n;
        });
        connect(UpdateTypOpt_[n], &QRadioButton::toggled, this, [this, n](bool on) {
            if (on) model_.publisher.updateType = n;
        });
        // clicked comes from the user and not from setChecked(), so filling the window leaves the
        // status text alone.
        connect(AccessTypOpt_[n], &QRadioButton::clicked, this, [this] { SetStatusText(""); });
        connect(UpdateTypOpt_[n], &QRadioButton::clicked, this, [this] { SetStatusText(""); });
    }
    connect(PassivChk_, &QCheckBox::toggled, this,
            [this](bool on) { model_.publisher.passive = on; });
    connect(InviteViaEmailChk_, &QCheckBox::toggled, this, [this](bool on) {
        model_.publisher.inviteByMail = on;
        settingsBtn_->setEnabled(on);
    });
    // The one place that writes publisherOn. Code that starts or stops the publisher sets the
    // check box and lets this handler update the model and the icons.
    connect(AppActiveChk_, &QCheckBox::toggled, this, [this](bool on) {
        model_.publisher.publisherOn = on;
        ShowPublisherState(0);
    });
    connect(settingsBtn_, &QPushButton::clicked, this, [this] { inviteDlg_->showModal(); });
    connect(chooseBtn_, &QPushButton::clicked, this, [this] { ChooseWrapperFile(); });
    connect(updateBtn_, &QPushButton::clicked, this, [this] { engine_->StartIpUpdate(true); });
    connect(hideBtn_, &QPushButton::clicked, this, [this] { HideIntoTray(*this, TrayIconNumber); });
    connect(helpBtn_, &QPushButton::clicked, this, [] { ShowHtmlHelp("", false); });
    connect(infoBtn_, &QPushButton::clicked, this, [this] { ShowAboutBox(this); });
    connect(endBtn_, &QPushButton::clicked, this, [this] { endCommand(); });
    connect(SBar_, &ClickableImage::clicked, this, [this] { showStatusBox(); });
    connect(Tick_, &QTimer::timeout, this, [this] { engine_->TimerEvent(); });
    // A logout or shutdown closes like "&Ende" after its question.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
        // The general exit question is skipped, but exitProgram() still asks about a running
        // transfer. If the user refuses, the session end is cancelled. After a completed exit
        // there is nothing left to do.
        if (!exited_ && !exitProgram()) manager.cancel();
    });
}

bool Main::Load(const std::string& commandLine) {
    setWindowTitle(qs(AppProductName()));
    ArrangeLogoImages(*Image1_, *Image2_, clock_);

    // The instance is claimed before settings or tray are touched, so a second copy leaves without
    // having changed either.
    instance_ = std::make_unique<platform::threads::SingleInstance>("oskadel",
                                                                    platform::shell::runtimeDir());
    if (instance_->acquire(AppProductName()) !=
        platform::threads::SingleInstance::Outcome::Primary) {
        instance_.reset();
        showBox(AppProductName() + " wird bereits ausgeführt.", platform::ports::MsgIcon::Warning);
        return false;
    }
    // Listening answers a second copy at once; it has nothing to say.
    instance_->listen([](const std::string&) {});

    // Centred until the stored place is known: a box about the settings
    // store may come up over it before then.
    CenterWindow(*this);
    show();
    InitAutostartCheckBox(*AutoStartChk_);
    // The qualifier is needed: inside this method a bare Load names the method itself.
    LoadSaveSettings(oskadel::Load, model_);
    fillFromModel();

    HookTrayWindow(*this);
    // Tells exitProgram() and the destructor that there is a tray hook and icon to remove.
    hooked_ = true;
    AddTrayIcon(TrayIconNumber, PublisherStatePicture(StateOff), AppProductName());

    // This must follow fillFromModel(), because changing a text box switches the publisher off
    // again. It must also follow AddTrayIcon(), because checking the box changes the tray icon.
    // With incomplete FTP settings the window stays open and the publisher off.
    if (IsAutostartCommandLine(commandLine) && engine_->FtpSettingsComplete()) {
        AppActiveChk_->setChecked(true);
        HideIntoTray(*this, TrayIconNumber);
    }
    Tick_->start();
    // Until now boxLeft() has only trimmed text. From here on, leaving a box may also ask about
    // the file name or correct the interval.
    startupComplete_ = true;
    RestoreWindowPosition(*this);
    return true;
}

void Main::fillFromModel() {
    const PublisherSettings p = model_.publisher;  // the boxes write back as they fill
    const std::string texts[] = {p.server,
                                 p.remoteFolder,
                                 p.user,
                                 p.password,
                                 p.templateFile,
                                 p.remoteName,
                                 std::to_string(p.intervalMinutes)};
    // setText() signals only real changes. Those write the same text back into the model and call
    // StopPublisher(), which has no effect while the switch is still off.
    for (int i = 0; i < BoxCount; ++i) FtpTB_[i]->setText(qs(texts[i]));
    // The mask keeps the index within the two buttons: a stored 2 selects option 0 and a stored 3
    // option 1. The toggled handler then writes the reduced value to the model.
    AccessTypOpt_[p.accessType & 1]->setChecked(true);
    UpdateTypOpt_[p.updateType & 1]->setChecked(true);
    PassivChk_->setChecked(p.passive);
    InviteViaEmailChk_->setChecked(p.inviteByMail);
    // setChecked() signals only a change of state, so the button is set here as well, without
    // relying on the handler.
    settingsBtn_->setEnabled(p.inviteByMail);
    model_.publisher.intervalMinutes = p.intervalMinutes;
}

// Copies an edited box into the model at once, keystroke by keystroke, without trimming or
// checking.
void Main::boxChanged(int index) {
    const std::string text = FtpTB_[index]->text().toStdString();
    PublisherSettings& p = model_.publisher;
    switch (index) {
        case Server:
            p.server = text;
            break;
        case Folder:
            p.remoteFolder = text;
            break;
        case User:
            p.user = text;
            break;
        case Password:
            p.password = text;
            break;
        case Template:
            p.templateFile = text;
            break;
        case RemoteName:
            p.remoteName = text;
            break;
        default:
            break;  // the interval counts once it is accepted
    }
    // Applies to the interval box too: typing there stops the publisher although the new number is
    // not stored yet.
    StopPublisher();
}

// Spaces are removed when the focus leaves, so they can be typed in the meantime. " host " becomes
// "host", and the setText() call carries the trimmed form into the model through boxChanged().
void Main::boxLeft(int index) {
    SettingsBox* box = FtpTB_[index];
    const std::string trimmed = platform::text::TrimSpaces(box->text().toStdString());
    // Equal text is not set again, since setText() would still move the cursor and clear the undo
    // history.
    if (trimmed != box->text().toStdString()) box->setText(qs(trimmed));
    if (!startupComplete_) return;
    if (index == Template) AdoptWrapperFileName();
    if (index == Interval) intervalLeft();
}

void Main::intervalLeft() {
    const int32_t minutes = LeadingInt(FtpTB_[Interval]->text().toStdString());
    // Outside the limits the model keeps the last accepted interval, and the rejected text stays
    // in the box for correction. Both limits themselves are accepted.
    if (minutes < MinIntervalMinutes || minutes > MaxIntervalMinutes) {
        SetStatusText(IntervalCorrection);
        // The focus is still moving while this runs, so it is taken back only after the event loop
        // has finished that change. The box is the timer's context, so the call is dropped if the
        // box is deleted first.
        QTimer::singleShot(0, FtpTB_[Interval], [box = FtpTB_[Interval]] { box->setFocus(); });
        return;
    }
    // The box shows the number as it was read, so anything else that was typed disappears.
    FtpTB_[Interval]->setText(QString::number(minutes));
    model_.publisher.intervalMinutes = minutes;
    SetStatusText("");
}

void Main::SetStatusText(const std::string& text) {
    SBar_->setText(qs(text));
}

void Main::showStatusBox() {
    showBox(SBar_->text().toStdString(), platform::ports::MsgIcon::None);
}

// Derives one state from the busy value and the switch, and uses its picture for both the window
// and the tray, so the two agree. The switch handler passes 0 for busy.
void Main::ShowPublisherState(int busy) {
    shownState_ = PublisherStateOf(busy, AppActiveChk_->isChecked());
    const std::string picture = PublisherStatePicture(shownState_);
    setWindowIcon(QIcon(qs(picture)));
    ModifyTrayIcon(TrayIconNumber, picture, PublisherStateTip(shownState_));
}

// Only clears the check box; its toggled handler updates the model and the icons. When the box is
// already clear no signal is sent, so calling this on each keystroke costs little.
void Main::StopPublisher() {
    AppActiveChk_->setChecked(false);
}

void Main::ChooseWrapperFile() {
    auto dialog = MakeWrapperFileDialog(this, FtpTB_[Template]->text().toStdString());
    const std::string chosen = chooseFile_(*dialog);
    // A cancelled dialog or a path with characters that cannot be stored leaves the template box
    // unchanged.
    if (chosen.empty() || !AcceptAnsiText(chosen)) return;
    FtpTB_[Template]->setText(qs(chosen));
    // Setting the text from code does not raise left(), so the name question is asked here
    // explicitly.
    AdoptWrapperFileName();
}

// Offers a server file name derived from the template path. Equal names need no question. After a
// No the names still differ, so the question returns the next time the template box loses the
// focus.
void Main::AdoptWrapperFileName() {
    const std::string name = AdoptedWrapperName(FtpTB_[Template]->text().toStdString());
    if (name == FtpTB_[RemoteName]->text().toStdString()) return;
    if (ask(AdoptWrapperQuestion(name)) == platform::ports::MsgResult::Yes)
        FtpTB_[RemoteName]->setText(qs(name));
}

void Main::ToggleMainWindow() {
    // A minimised window still counts as visible in Qt, so it is checked separately: a tray click
    // restores it instead of hiding it.
    if (isVisible() && !isMinimized()) {
        HideIntoTray(*this, TrayIconNumber);
        return;
    }
    showNormal();
    raise();
    activateWindow();
}

// Up to two questions can follow each other: this one, and the one in exitProgram() when a
// transfer is running. A No to either keeps the program going.
bool Main::endCommand() {
    if (ask(ExitQuestion()) != platform::ports::MsgResult::Yes) return false;
    return exitProgram();
}

bool Main::exitProgram() {
    // Asked before anything is changed, so a refusal leaves settings, tray and timer as they are.
    if (transfer_.executing() && ask(AbortQuestion) != platform::ports::MsgResult::Yes)
        return false;
    saveSettings();
    // A logout can arrive while the invitation dialog is open. Rejecting it ends its modal loop
    // and drops the unsaved edits.
    if (inviteDlg_->isVisible()) inviteDlg_->reject();
    // Done before the tray icon is removed, because the engine reports through
    // ShowPublisherState(), which changes that icon.
    engine_->InetCtrlWaitForEndOfExecution();
    Tick_->stop();
    if (hooked_) {
        DeleteTrayIcon(TrayIconNumber);
        UnhookTrayWindow();
        hooked_ = false;
    }
    SaveWindowPosition(*this);
    if (instance_) instance_->release();
    // Must be set before close(); otherwise closeEvent() would ignore the request and hide the
    // window into the tray.
    exited_ = true;
    close();
    QCoreApplication::quit();
    return true;
}

// A failure is reported and not passed on, so exitProgram() carries on with the shutdown.
void Main::saveSettings() {
    try {
        LoadSaveSettings(Save, model_);
    } catch (const std::exception& e) {
        ReportSettingsSaveFailure(e.what());
    }
}

void Main::closeEvent(QCloseEvent* event) {
    if (exited_) {
        event->accept();
        return;
    }
    // The close box only hides the window; the timer goes on.
    event->ignore();
    HideIntoTray(*this, TrayIconNumber);
}

}  // namespace traytools::oskadel
