// The start-up windows in the program, in process and offscreen: the
// splash at start (its ticks, a signal's close), the chooser in the main
// view, the information bar as project kinds change, and the About box
// from the Help menu.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <csignal>
#include <QTimer>
#include <memory>

#include "brislex/document/layout_document.h"
#include "brislex/document/main_view.h"
#include "brislex/document/string_table.h"
#include "brislex/document/testing/fakes.h"
#include "brislex/ui/main_view_page.h"
#include "brislex/ui/program.h"
#include "brislex/ui/tests/program_harness.h"
#include "brislex/ui/startup_windows.h"
#include "disclibs/ferrow/drive_list.h"
#include "platform/qtui/program_host.h"
#include "platform/testing/testing.h"

namespace brislex::ui {
namespace {

namespace fs = std::filesystem;

// Ticks as soon as the event loop runs, `ticks` times.
class QuickTimer : public SplashTimer {
  public:
    void Start(int, int, std::function<void()> tick) override {
        ++starts;
        tick_ = std::move(tick);
        for (int i = 0; i < ticks; ++i)
            QTimer::singleShot(0, [this] {
                if (tick_) tick_();
            });
    }
    void Kill(int) override { tick_ = nullptr; }
    int ticks = 3;
    int starts = 0;

  private:
    std::function<void()> tick_;
};

class StartupProgram : public ::testing::Test {
  protected:
    void SetUp() override {
        testing_support::KeepSettingsIn(env, dir.path());
        ferrow::DriveList::instance().ResetForTesting();
        ferrow::DriveList::instance().SetConfigurationPath(dir.path() / "drives.ini");
        platform::testing::WriteFile(dir.path() / "drives.ini", "");
        fs::create_directories(dir.path() / "res");
        for (const auto& e : fs::directory_iterator(CLIP_FOLDER))
            if (e.path().extension() == ".gif" || e.path().extension() == ".bmp")
                fs::copy_file(e.path(), dir.path() / "res" / e.path().filename());
        BrislexProgram::Options options;
        options.chooser = &chooser;
        options.opener = &opener;
        options.splashTimer = &timer;
        testing_support::CreateProgram(qt, host, program, dir.path(), options);
    }
    void TearDown() override {
        testing_support::DestroyProgram(qt, host, program);
        ferrow::DriveList::instance().ResetForTesting();
    }
    void shot(QWidget& w, const std::string& name) { testing_support::SaveShot(w, name); }

    platform::testing::TempDir dir{"brislex-startup-program"};
    platform::testing::ScopedEnvironment env;
    std::unique_ptr<QApplication> qt;
    std::unique_ptr<platform::qtui::QtProgramHost> host;
    testing::FakeFileChooser chooser;
    testing::FakeOpener opener;
    QuickTimer timer;
    std::unique_ptr<BrislexProgram> program;
};

TEST_F(StartupProgram, SplashChooserBarAndAbout) {
    QSize splashSize;
    QTimer::singleShot(0, [&] {
        if (!program->Splash()) return;
        splashSize = program->Splash()->size();
        shot(*program->Splash(), "program_splash");
    });
    ASSERT_TRUE(program->Start({}));
    EXPECT_EQ(timer.starts, 1);
    EXPECT_EQ(splashSize, QSize(480, 320));  // the shipped picture's size
    BrislexMainWindow& window = program->Window();
    ASSERT_TRUE(window.isVisible());
    shot(window, "program_chooser");

    // The chooser shows with its resting clip; its Data CD button starts
    // the project through the main view.
    ProjectChooser* chooserWidget = window.ChooserPage()->Chooser();
    EXPECT_TRUE(chooserWidget->isVisible());
    EXPECT_EQ(chooserWidget->CurrentClip(), 132);
    CDInfoBar* bar = window.InfoBar();
    EXPECT_FALSE(bar->isVisible());
    QAction* dataCd = chooserWidget->ButtonAt(1002)->actions()[0];
    dataCd->trigger();
    ASSERT_EQ(program->App().View()->GetProjectType(), kProjectData);
    EXPECT_FALSE(chooserWidget->isVisible());
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->Capacity(), 880);
    EXPECT_FALSE(bar->Minutes());
    shot(window, "program_data_cd");
    // With the bar wanted the minimum height grows by its height.
    EXPECT_EQ(window.minimumHeight(), 450 + bar->sizeHint().height());

    // "&CD Info Bar" hides and shows it.
    window.RunCommand(ID_INFO_BAR);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_FALSE(window.ActionOf(ID_INFO_BAR)->isChecked());
    EXPECT_EQ(window.minimumHeight(), 450);
    window.RunCommand(ID_INFO_BAR);
    EXPECT_TRUE(bar->isVisible());

    // CD Copy hides it; back to Data CD it shows only while checked.
    window.RunCommand(ID_PROJECT_CD_COPY);
    ASSERT_EQ(program->App().View()->GetProjectType(), kProjectCDCopy);
    EXPECT_FALSE(bar->isVisible());
    window.RunCommand(ID_INFO_BAR);
    window.RunCommand(ID_PROJECT_DATA);
    ASSERT_EQ(program->App().View()->GetProjectType(), kProjectData);
    EXPECT_FALSE(bar->isVisible());
    window.RunCommand(ID_INFO_BAR);
    EXPECT_TRUE(bar->isVisible());

    // The About box from the Help menu, with the default SKU.
    std::vector<std::string> texts;
    QTimer::singleShot(0, [&] {
        if (auto* box = dynamic_cast<AboutBox*>(QApplication::activeModalWidget())) {
            for (QLabel* l : box->Texts()) texts.push_back(l->text().toStdString());
            box->accept();
        }
    });
    window.RunCommand(ID_APP_ABOUT);
    EXPECT_EQ(texts, (std::vector<std::string>{LoadString(IDS_PRODUCT_TITLE), LoadString(IDS_VERSION), "SKU-888"}));
}

TEST_F(StartupProgram, ASignalDuringTheSplashEndsTheStart) {
    timer.ticks = 0;  // the splash would stay
    QTimer::singleShot(0, [&] { program->CloseForSignal(); });
    EXPECT_FALSE(program->Start({}));
    EXPECT_FALSE(program->Window().isVisible());
}

// Sends SIGTERM to this process as soon as a box whose text starts with
// `text` is up (`sent`), or, so that nothing hangs, once the main window is
// up with no box for a hundred polls in a row (`sent` stays false).
void TerminateWhenBoxShows(BrislexProgram& program, const std::string& text, bool& sent) {
    auto* poll = new QTimer(qApp);
    auto idle = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, [poll, text, &sent, &program, idle] {
        QWidget* modal = QApplication::activeModalWidget();
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (box && box->text().startsWith(QString::fromStdString(text))) {
            sent = true;
        } else if (modal || !program.Window().isVisible() || ++*idle < 100) {
            if (modal) *idle = 0;
            return;
        }
        poll->stop();
        ::kill(::getpid(), SIGTERM);
    });
    poll->start(10);
}

TEST_F(StartupProgram, ASignalWithAStartUpBoxUpEndsTheProgram) {
    ASSERT_TRUE(host->closeOnSignals([this] { program->OnSignal(); }));
    // Another magic: the file reads as no layout at all.
    platform::testing::WriteFile(dir.path() / "not a layout.brl",
                                 "\x10KARSK_CDLAYOUTV3" + std::string(2000, '\x03'));
    bool sent = false;
    TerminateWhenBoxShows(*program, LoadString(IDS_INVALID_LAYOUT), sent);
    EXPECT_EQ(program->Run({"/o", (dir.path() / "not a layout.brl").string()}), 0);
    EXPECT_TRUE(sent);
    EXPECT_TRUE(program->ClosingForSignal());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_FALSE(program->Window().isVisible());
}

TEST_F(StartupProgram, ASignalWhileTheSaveQuestionIsUpEndsWithoutSaving) {
    ASSERT_TRUE(host->closeOnSignals([this] { program->OnSignal(); }));
    bool sent = false;
    // Once the main window is up and nothing else is.
    auto* ready = new QTimer(qApp);
    QObject::connect(ready, &QTimer::timeout, [&, ready] {
        if (!program->Window().isVisible() || QApplication::activeModalWidget()) return;
        ready->stop();
        program->Window().RunCommand(ID_PROJECT_DATA);
        CBrislexDoc* doc = program->App().Document();
        ASSERT_NE(doc, nullptr);
        doc->SetModifiedFlag(true);
        TerminateWhenBoxShows(*program, "Save changes to ", sent);
        program->Window().close();
    });
    ready->start(10);
    EXPECT_EQ(program->Run({}), 0);
    EXPECT_TRUE(sent);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_FALSE(program->Window().isVisible());
    // Nothing was saved: no save path was asked and no layout written.
    EXPECT_TRUE(chooser.fileRequests.empty());
    for (const auto& e : fs::recursive_directory_iterator(dir.path()))
        EXPECT_NE(e.path().extension(), ".brl") << e.path();
}

}  // namespace
}  // namespace brislex::ui
