// The Live Audio form from the main window, in process and offscreen, with
// the image-file recorder current and the fake sound input: the source
// chooser, the steps and the track pane; Step 2 stopped at the notice; and
// one short take recorded into a wave that the pane then lists and that
// comes back from "KarskLvImg.m3u" when the project is opened again.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <chrono>
#include <memory>
#include <thread>

#include "brislex/document/app.h"
#include "brislex/document/main_view.h"
#include "brislex/document/string_table.h"
#include "brislex/document/testing/fakes.h"
#include "brislex/recording/live_audio.h"
#include "brislex/ui/live_audio_form.h"
#include "brislex/ui/main_window.h"
#include "brislex/ui/program.h"
#include "brislex/ui/qt_dialogs.h"
#include "brislex/ui/tests/program_harness.h"
#include "disclibs/ferrow/drive_list.h"
#include "platform/audio/wave_input.h"
#include "platform/testing/testing.h"
#include "sonwick/sonwick.h"

namespace brislex::ui {
namespace {

namespace fs = std::filesystem;
using platform::testing::WriteFile;
using Rec = CDlgRecordLiveAudio;

class LiveHelp : public HelpPort {
  public:
    void ShowHelp(Mode, uint32_t context) override { contexts.push_back(context); }
    std::vector<uint32_t> contexts;
};

class LiveAudioRoad : public ::testing::Test {
  protected:
    void SetUp() override {
        testing_support::KeepSettingsIn(env, dir.path());
        ferrow::DriveList::instance().ResetForTesting();
        ferrow::DriveList::instance().SetConfigurationPath(dir.path() / "drives.ini");
        WriteFile(dir.path() / "drives.ini", "");
        Sonwick_SetWaveInput(&input);
        BrislexProgram::Options options;
        options.chooser = &chooser;
        options.help = &help;
        testing_support::CreateProgram(qt, host, program, dir.path(), options);
        ASSERT_TRUE(program->Start({}));
    }
    void TearDown() override {
        testing_support::DestroyProgram(qt, host, program);
        Sonwick_SetWaveInput(nullptr);
        ferrow::DriveList::instance().ResetForTesting();
    }
    LiveAudioForm* open() {
        program->Window().RunCommand(ID_PROJECT_LIVE_AUDIO);
        return program->Window().CurrentLiveAudioForm();
    }
    void close() {
        program->App().Document()->SetModifiedFlag(false);
        program->Window().RunCommand(ID_FILE_CLOSE);
    }
    static QPushButton* button(ControlDialog& d, int id) {
        return d.findChild<QPushButton*>(QString("c%1").arg(id));
    }
    static std::vector<std::string> rows(const LiveAudioForm& form) {
        std::vector<std::string> out;
        for (int i = 0; i < form.ListWidget()->topLevelItemCount(); ++i)
            out.push_back(form.ListWidget()->topLevelItem(i)->text(0).toStdString());
        return out;
    }

    platform::testing::TempDir dir{"brislex-live"};
    platform::testing::ScopedEnvironment env;
    platform::audio::FakeWaveInput input;
    std::unique_ptr<QApplication> qt;
    std::unique_ptr<platform::qtui::QtProgramHost> host;
    testing::FakeFileChooser chooser;
    LiveHelp help;
    std::unique_ptr<BrislexProgram> program;
};

TEST_F(LiveAudioRoad, TheFormShowsTheSourceTheStepsAndTheTrackPaneAndStepTwoEndsAtTheNotice) {
    LiveAudioForm* form = open();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(program->App().View()->GetProjectType(), kProjectLiveAudio);

    // The source chooser's one item, the hidden source Eject, the blue
    // description; the recorder chooser holds the image-file recorder.
    ASSERT_EQ(form->SourceChooser()->count(), 1);
    EXPECT_EQ(form->SourceChooser()->currentText().toStdString(), LoadString(155));
    EXPECT_EQ(form->SourceChooser()->currentText(), "Mixer (Microphone, Line-in, etc...)");
    EXPECT_FALSE(form->SourceEject()->isVisible());
    EXPECT_TRUE(form->SourceText()->isVisible());
    EXPECT_EQ(form->SourceText()->text(), "Microphone, Line-in through a sound card...");
    ASSERT_EQ(form->Chooser()->count(), 1);
    EXPECT_FALSE(form->EjectButton()->isVisible());
    EXPECT_FALSE(form->StatusLine()->isVisible());

    // Two steps; the pane lies below the source and recorder rows, with the
    // Track menu in place of Edit, and nothing listed on first use.
    EXPECT_NE(form->Steps()->Button(1), nullptr);
    EXPECT_EQ(form->Steps()->Button(2), nullptr);
    EXPECT_TRUE(form->PaneWidget()->isVisible());
    EXPECT_GE(form->PaneWidget()->y(), form->StatusLine()->geometry().bottom());
    EXPECT_GE(form->PaneWidget()->y(), form->SourceText()->geometry().bottom());
    EXPECT_EQ(program->Window().MenuCaptions().at(1), "&Track");
    EXPECT_EQ(form->ListWidget()->topLevelItemCount(), 0);
    EXPECT_EQ(form->PaneWidget()->Summary()->text().toStdString(), TrackSummaryText(0, 0));
    testing_support::SaveShot(program->Window(), "live-audio-form");

    // Help by region: the source chooser, the pane; the Help button.
    EXPECT_EQ(form->HelpContextAt(form->SourceChooser()), 141200u);
    EXPECT_EQ(form->HelpContextAt(form->ListWidget()), 143000u);
    EXPECT_EQ(form->HelpContextAt(form->Chooser()), 142200u);
    form->findChild<QPushButton*>("formHelp")->click();
    ASSERT_FALSE(help.contexts.empty());
    EXPECT_EQ(help.contexts.back(), 149050u);

    // Step 2 shows the notice; Cancel ends it before any file is asked for.
    std::vector<std::string> shown;
    program->Dialogs().onModalShown = [&](ControlDialog& d) {
        shown.push_back(d.windowTitle().toStdString());
        QTest::mouseClick(button(d, IDCANCEL), Qt::LeftButton);
    };
    form->Steps()->Button(1)->click();
    EXPECT_EQ(shown, std::vector<std::string>{"Live Audio Notice"});
    EXPECT_TRUE(chooser.fileRequests.empty());
    EXPECT_EQ(form->ListWidget()->topLevelItemCount(), 0);

    close();
    EXPECT_EQ(program->Window().CurrentLiveAudioForm(), nullptr);
    EXPECT_EQ(program->Window().MenuCaptions().at(1), "&Edit");
}

TEST_F(LiveAudioRoad, OneTakeIsListedAndComesBackWhenTheProjectIsOpenedAgain) {
    // Two seconds and a little more of sound in the recorder's buffers,
    // then the input stays silent (no more pieces).
    constexpr size_t kSecond = 44100 * 4;
    for (size_t bytes = 0; bytes < 2 * kSecond; bytes += CWaveRecorder::kBufferBytes)
        input.pieces.push_back(std::vector<uint8_t>(CWaveRecorder::kBufferBytes, uint8_t(0x11 + input.pieces.size())));
    const fs::path take = dir.path() / "take.wav";
    chooser.fileAnswers.push_back(take);

    LiveAudioForm* form = open();
    ASSERT_NE(form, nullptr);
    std::vector<std::string> shown;
    std::string running, finished;
    program->Dialogs().onModalShown = [&](ControlDialog& d) {
        shown.push_back(d.windowTitle().toStdString());
        if (shown.size() == 1) {
            QTest::mouseClick(button(d, IDOK), Qt::LeftButton);
            return;
        }
        QTest::mouseClick(button(d, Rec::kStart), Qt::LeftButton);
        for (int step = 0; step < 4000 && d.text(Rec::kStatusText).rfind("00:02 of ", 0) != 0; ++step) {
            QApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        running = d.text(Rec::kStatusText);
        testing_support::SaveShot(d, "live-audio-recording");
        QTest::mouseClick(button(d, Rec::kStop), Qt::LeftButton);
        finished = d.text(Rec::kStatusText);
        QTest::mouseClick(button(d, IDOK), Qt::LeftButton);
    };
    form->Steps()->Button(1)->click();
    ASSERT_EQ(shown, (std::vector<std::string>{"Live Audio Notice", "Record Live Audio"}));
    EXPECT_EQ(running.substr(0, 9), "00:02 of ") << running;
    EXPECT_EQ(finished, "Recording Finished");
    ASSERT_TRUE(fs::exists(take));
    EXPECT_GE(fs::file_size(take), 44 + 2 * kSecond);

    // The wave is listed with its length, and the summary counts it.
    EXPECT_EQ(rows(*form), std::vector<std::string>{"01  take.wav"});
    EXPECT_EQ(form->ListWidget()->topLevelItem(0)->text(2), "00:02");
    EXPECT_EQ(form->PaneWidget()->Summary()->text().toStdString(), TrackSummaryText(1, 2));
    testing_support::SaveShot(program->Window(), "live-audio-take");

    // Closing keeps the list in the program folder; the next Live Audio
    // project shows the take again.
    close();
    const fs::path list = fs::path(program->App().m_programDirectory) / "KarskLvImg.m3u";
    ASSERT_TRUE(fs::exists(list));
    EXPECT_EQ(platform::testing::ReadFile(list), take.string() + "\n") << list;
    form = open();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(rows(*form), std::vector<std::string>{"01  take.wav"});
    close();
}

}  // namespace
}  // namespace brislex::ui
