// Quorvane: the mail screener's program block.
#include <QApplication>
#include <atomic>
#include <iostream>

#include "platform/ports/ports.h"
#include "platform/registry/registry.h"
#include "platform/shell/shell.h"
#include "platform/qtui/program_host.h"
#include "platform/threads/single_instance.h"
#include "quorvane/core/log.h"
#include "quorvane/core/proxy.h"
#include "quorvane/core/regex_log.h"
#include "quorvane/sessions/hotmail.h"
#include "quorvane/sessions/mailsession.h"
#include "quorvane/sessions/pop3.h"
#include "quorvane/sessions/smtp.h"
#include "quorvane/ui/controller/errors_digest.h"
#include "quorvane/ui/controller/kivo_client.h"
#include "quorvane/ui/controller/mail_client.h"
#include "quorvane/ui/controller/main_form.h"
#include "quorvane/ui/controller/single_instance_guard.h"
#include "quorvane/ui/controller/system_connection.h"
#include "quorvane/ui/about_forms.h"
#include "quorvane/ui/accounts_form.h"
#include "quorvane/ui/debug_form.h"
#include "quorvane/ui/hint_form.h"
#include "quorvane/ui/options_form.h"
#include "quorvane/ui/password_form.h"
#include "quorvane/ui/preview_form.h"
#include "quorvane/ui/qt_main_form_host.h"
#include "quorvane/ui/qt_tray.h"
#include "quorvane/ui/session_error_form.h"
#include "quorvane/ui/tell_a_friend_form.h"

int main(int argc, char** argv) {
    using namespace quorvane;
    TQtApplication app(argc, argv);
    QApplication::setApplicationName("Quorvane");
    // No display name: the desktop would add it to the window's caption.
    QApplication::setWindowIcon(ProgramIcon());
    QApplication::setQuitOnLastWindowClosed(false);

    // The invoker and the boxes; no request of the program asks for an
    // owner, so its boxes have none.
    platform::qtui::QtProgramHost program(SetMessageBoxPort, {.caption = "Quorvane"});
    platform::threads::UiInvoker& invoker = program.invoker();

    // A close asked for by a signal reaches the controller through the event
    // loop; the handlers are in place before any other copy can see this one.
    // Before the controller exists, an open box (the "already running" box
    // of a copy that does not answer) closes and the start ends after it.
    std::atomic<TMainForm*> controller{nullptr};
    bool closeRequested = false;
    if (!program.closeOnSignals([&] {
            if (TMainForm* form = controller.load()) {
                form->Close();
            } else {
                closeRequested = true;
                program.boxes().closeOpenBoxes();
            }
        }))
        std::cerr << "Quorvane: SIGTERM, SIGINT and SIGHUP cannot close this copy cleanly\n";

    const std::vector<std::string> arguments(argv + 1, argv + argc);
    std::string commandLine = argc > 0 ? argv[0] : "quorvane";
    for (const auto& a : arguments) commandLine += " " + a;

    platform::threads::SingleInstance guard("quorvane", platform::shell::runtimeDir());
    std::vector<std::string> guardLines;
    if (CheckSingleInstance(guard, arguments, platform::shell::tempDir(), &guardLines) ==
        TGuardResult::Exit) {
        program.shutdown();
        return 0;
    }
    // Messages of later starts reach the controller on the UI thread.
    guard.listen([&](const std::string& message) {
        invoker.invoke([&, message] {
            if (TMainForm* form = controller.load()) form->SecondInstanceStarted(message);
        });
    });

    TLogEnvironment env;
    env.CommandLine = commandLine;
    env.ProxyInfo = [] { return StartupProxyInfo(); };
    InitializeProgramLog(env);
    LogRegexLimitsToProgramLog();
    for (const auto& line : guardLines) ProgramLog.Add(line);

    // Mail sessions deliver their events through the program's invoker
    // (the controller hands it on); it is shut down after the controller.
    RegisterPOP3SessionClass();
    RegisterSMTPSessionClass();
    RegisterHotmailSessionClass();

    TQtTrayNotice tray;
    TQtMainFormHost host(program);
    host.SetTrayNotice(&tray);
    app.SetHost(&host);
    // The application comes to the front: the new-mail notice stops.
    QObject::connect(&app, &QGuiApplication::applicationStateChanged, &app,
                     [&](Qt::ApplicationState state) {
                         if (state != Qt::ApplicationActive) return;
                         if (TMainForm* form = controller.load()) form->ApplicationActivated();
                     });
    {
        TMainFormServices services;
        services.Host = &host;
        std::string error;
        services.LocalMachine = platform::registry::localMachine(&error);
        if (!error.empty())
            ProgramLog.Add("[    Error    ] Could not read the machine-wide settings " +
                           platform::registry::localMachineFile().string() + ": " + error);
        services.CurrentUser = OpenUserSettings(services.StartupWarning);
        services.Arguments = arguments;
        services.ProgramFolder = platform::shell::programDir();
        services.ProgramFile = platform::shell::programFile();
        services.Invoker = &invoker;
        services.TrayNotice = &tray;
        // The Kivo client is made before the controller and freed after it;
        // the signature library is looked for in the program's folder, then
        // through the system's library search.
        platform::ports::SystemClock kivoClock;
        TKivoClient kivo(kivoClock, invoker, platform::ports::SystemRandom::instance(),
                         TSignatureLibrary::DefaultPath(services.ProgramFolder));
        kivo.OnLog = [](const std::string& line) { ProgramLog.Add("[    Kivo     ] " + line); };
        services.KivoClient = &kivo;
        // The errors digest, the logon prompt and the mail program; the
        // digest outlives the controller, which names it to the judging.
        TErrorsDigest digest({});
        digest.SetWindows(QtDigestWindows(
            digest, [&host]() -> QWidget* { return host.MainWindow(); },
            [&controller] {
                if (TMainForm* form = controller.load()) (void)form->ErrorsDigestOptionsAction.Execute();
            }));
        TQtLogonPrompt logonPrompt;
        TQtAccountsPort accountsDialog;
        TMailClientLauncher mailClient;
        services.Digest = &digest;
        services.LogonPrompt = &logonPrompt;
        services.Accounts = &accountsDialog;
        services.MailClient = &mailClient;
        // The About box and the guide serve the controller's commands once
        // it exists.
        TQtAboutBox aboutBox;
        TQtQuickStartGuide guide;
        services.About = &aboutBox;
        services.QuickStartGuide = &guide;
        TQtDebugWindow debugWindow;
        TQtTellAFriendForm tellAFriendForm;
        TQtPreviewWindow previewWindow;
        TQtOptionsDialog optionsDialog;
        services.Preview = &previewWindow;
        services.Options = &optionsDialog;
        services.DebugWindow = &debugWindow;
        services.TellAFriendForm = &tellAFriendForm;
        // The Internet connection and dial-up, through NetworkManager.
        SystemConnectionState connection;
        services.Connection = &connection;
        auto form = std::make_unique<TMainForm>(services);
        digest.SetController(form.get());
        // The second About box and the quick-start guide; neither is shown here.
        auto aboutPro = std::make_unique<TAboutProForm>(form->ExtendedLoggingAction);
        auto hintForm = std::make_unique<THintForm>(form->Prefs());
        aboutBox.Bind(&form->ExtendedLoggingAction);
        guide.Bind(hintForm.get());
        tray.Bind(*form, [&host] { host.RestoreApplication(); });
        controller = form.get();
        if (!closeRequested || !form->Close()) QApplication::exec();
        controller = nullptr;
        // The window goes first: the controller lets it go, then it is freed.
        form->SetWindow(nullptr);
        host.DestroyVisibleWindow();
        digest.SetController(nullptr);
        guide.Bind(nullptr);
        aboutBox.Bind(nullptr);
        hintForm.reset();
        aboutPro.reset();
        form.reset();
        kivo.Stop();
    }
    app.SetHost(nullptr);

    program.shutdown();
    // Session threads still ending free their sessions through the invoker
    // (which answers at once after the shutdown): none may outlive it.
    if (!WaitForMailSessionsToEnd(std::chrono::seconds(10)))
        ProgramLog.Add("[    Error    ] Mail sessions were still running at exit");
    SetMailSessionEnvironment({});
    guard.release();
    FinalizeProgramLog();
    return 0;
}
