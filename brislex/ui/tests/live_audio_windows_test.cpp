// The Live Audio windows of the dialog host, offscreen: the notice's texts
// and buttons, and Record Live Audio recording from the fake sound input
// into a wave through the image-file recorder, with its clock on the window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <thread>

#include "brislex/document/app.h"
#include "brislex/document/testing/fakes.h"
#include "brislex/recording/live_audio.h"
#include "brislex/ui/paint_canvas.h"
#include "brislex/ui/qt_dialogs.h"
#include "brislex/ui/tests/program_harness.h"
#include "sonwick/tests/recorder_fixture.h"

namespace brislex::ui {
namespace {

using D = CDlgRecordLiveAudio;

// The dialogs run for real on the offscreen platform. RunModal reaches host_ through the installed
// ports, and each test drives its dialog from host_.onModalShown while the dialog is open.
class LiveAudioWindows : public recordertest::RecorderFixture {
  protected:
    void SetUp() override {
        RecorderFixture::SetUp();
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        // QApplication keeps referring to argc and argv for as long as it lives, so they are
        // static and not locals of SetUp.
        static int argc = 1;
        static char name[] = "brislex_ui_audio_dialogs_tests";
        static char* argv[] = {name, nullptr};
        qt_ = std::make_unique<QApplication>(argc, argv);
        // Starts from the ports already in force and replaces the dialogs entry alone.
        Ports ports = CurrentPorts();
        ports.dialogs = &host_;
        guard_ = std::make_unique<PortsGuard>(ports);
        app_.m_currentWriter = image_;
        app_.m_imagePath = path("take.wav");
    }
    void TearDown() override {
        // Taken down in the reverse order of SetUp: the guard goes while the QApplication still
        // exists, and the base fixture goes last.
        guard_.reset();
        qt_.reset();
        RecorderFixture::TearDown();
    }
    static QPushButton* button(ControlDialog& d, int id) {
        return d.findChild<QPushButton*>(QString("c%1").arg(id));
    }

    std::unique_ptr<QApplication> qt_;
    testing::FakeBrislexDesktop desktop_;
    QtDialogHost host_{[]() -> QWidget* { return nullptr; }};
    std::unique_ptr<PortsGuard> guard_;
    CBrislexApp app_{{}};
};

TEST_F(LiveAudioWindows, TheNoticeShowsItsTextsAndEndsWithOk) {
    CDlgLiveAudioNotice notice([] { return std::string(); });
    std::string caption, test;
    int texts = 0;
    host_.onModalShown = [&](ControlDialog& d) {
        caption = d.windowTitle().toStdString();
        test = button(d, CDlgLiveAudioNotice::kTest)->text().toStdString();
        // Each label holding the phrase adds one, so the expected 3 means three separate labels.
        for (QLabel* l : d.findChildren<QLabel*>()) texts += l->text().contains("audio components") ? 1 : 0;
        testing_support::SaveShot(d, "live_audio_notice");
        QTest::mouseClick(button(d, IDOK), Qt::LeftButton);
    };
    EXPECT_EQ(RunModal(notice), IDOK);
    EXPECT_EQ(caption, "Live Audio Notice");
    EXPECT_EQ(test, "&Test...");
    EXPECT_EQ(texts, 3);
}

TEST_F(LiveAudioWindows, RecordLiveAudioRecordsAndShowsTheTimeOnItsClock) {
    // Six buffers give the 162 blocks, 27 in each. At 75 blocks a second that is 2.16 seconds, so
    // the clock cannot run past 00:02 while the test waits for that exact text.
    for (uint32_t i = 0; i < 6; ++i) input_.pieces.push_back(recordertest::Piece(CWaveRecorder::kBufferBytes, i));
    // The length is in blocks: 333000 / 75 = 4440 seconds, the 74:00 of the status line.
    D dialog(app_, 333000);
    std::string running, finished;
    bool startOff = false, framed = false;
    host_.onModalShown = [&](ControlDialog& d) {
        EXPECT_FALSE(button(d, D::kStop)->isEnabled());
        QTest::mouseClick(button(d, D::kStart), Qt::LeftButton);
        EXPECT_FALSE(button(d, IDOK)->isEnabled());
        // The refresh timer shows two seconds once 162 blocks are in.
        for (int step = 0; step < 4000 && d.text(D::kStatusText) != "00:02 of 74:00 recorded..."; ++step) {
            // The refresh timer needs the event loop to turn. The step limit ends the wait after
            // some eight seconds, and the check on the running text then fails instead of the test
            // hanging.
            QApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        running = d.text(D::kStatusText);
        // A control of another type gives a null canvas, which leaves framed false.
        auto* canvas = dynamic_cast<PaintCanvas*>(d.control(D::kClockPlace));
        framed = canvas && canvas->Image().pixelColor(0, 0) == QColor(0, 0, 255);
        testing_support::SaveShot(d, "record_live_audio");
        QTest::mouseClick(button(d, D::kStop), Qt::LeftButton);
        finished = d.text(D::kStatusText);
        // Start stays disabled after Stop: one dialog makes one take.
        startOff = !button(d, D::kStart)->isEnabled();
        QTest::mouseClick(button(d, IDOK), Qt::LeftButton);
    };
    EXPECT_EQ(RunModal(dialog), IDOK);
    dialog.OnDestroy();
    EXPECT_EQ(running, "00:02 of 74:00 recorded...");
    EXPECT_TRUE(framed);
    EXPECT_EQ(finished, "Recording Finished");
    EXPECT_TRUE(startOff);
    EXPECT_TRUE(std::filesystem::exists(path("take.wav")));
}

}  // namespace
}  // namespace brislex::ui
