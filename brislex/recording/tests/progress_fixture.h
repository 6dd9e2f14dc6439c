#pragma once
// A started application over virtual drives (a reader X holding an audio
// disc, virtual recorders R, S and T with different speeds, the image-file
// recorder), a layout of its own, a fake clock and sleeper, and the
// recording progress window made through the fake dialog host.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "brislex/document/tests/app_fixture.h"
#include "brislex/document/log.h"
#include "brislex/document/testing/check_fakes.h"
#include "brislex/recording/record_progress.h"
#include "disclibs/ferrow/drive_test_control.h"
#include "disclibs/ferrow/image_reader.h"
#include "disclibs/ferrow/scripted_drive.h"

namespace brislex::testing {

// A recorder whose write state, stops and buffer a test sets and reads.
class TestRecorderBackend : public ferrow::ScriptedDriveBackend {
  public:
    uint32_t WriteState() override { return writeState; }
    uint32_t StopCD(uint32_t reason) override {
        stops.push_back(reason);
        return 0;
    }
    uint32_t ReadCacheBufferCapacity(uint32_t* total, uint32_t* free) override {
        *total = bufferTotal;
        *free = bufferFree;
        return 0;
    }
    uint32_t writeState = 0;
    std::vector<uint32_t> stops;
    std::atomic<uint32_t> bufferTotal{0}, bufferFree{0};
};

// A drive made by the test, with a drive letter.
class LetteredRecorder : public CDriveEx {
  public:
    LetteredRecorder(const std::string& id, char letter, std::unique_ptr<DriveBackend> backend,
                     uint16_t driveType = 1)
        : CDriveEx(id, std::move(backend), infoOf(driveType), true) {
        m_driveLetter = letter;
    }

  private:
    static DRIVE_INFO infoOf(uint16_t driveType) {
        DRIVE_INFO info;
        info.setU16(DRIVE_INFO::kDriveType, driveType);
        return info;
    }
};

// Message boxes from a script, with an action run as each box shows
// (its index from 0), before it is answered.
class ActingMessageBoxes : public platform::ports::testing::ScriptedMessageBoxes {
  public:
    platform::ports::MsgResult show(const platform::ports::MessageBoxRequest& r) override {
        if (onShow) onShow(shownCount);
        ++shownCount;
        return ScriptedMessageBoxes::show(r);
    }
    std::function<void(int)> onShow;
    int shownCount = 0;
};

class ProgressFixture : public AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        SetLogSink([this](const std::string& line) { log.push_back(line); });
        rightDisc = image("right", 300);
        wrongDisc = image("wrong", 450);
        platform::testing::WriteFile(
            dir_ / "drives.ini",
            "[Reader]\nKind=ImageReader\nLetter=X\nName=Reader\nHolds=" + rightDisc.string() +
                "\n"
                "[Burner]\nKind=VirtualRecorder\nLetter=R\nName=Keeps\nDriveClass=1\nCdrSpeeds=0x3F\n"
                "DiscAtOnce=1\nSessionAtOnce=1\nCdText=1\nWritesCdRw=1\n"
                "Holds=burner\n"
                "[Other]\nKind=VirtualRecorder\nLetter=S\nName=Other\nDriveClass=1\nCdrSpeeds=0x1F\n"
                "Holds=other\n"
                "[Chip]\nKind=VirtualRecorder\nLetter=T\nName=Chip\nDriveClass=1\nCdrSpeeds=0x1F\n"
                "Chipset=121\nHolds=chip\n");
        ASSERT_TRUE(start());
        // The boxes of the window act on the disc in X.
        previousPorts_ = CurrentPorts();
        Ports ports = previousPorts_;
        ports.messageBoxes = &boxes;
        InstallPorts(ports);
        app().m_checkPorts.conversion = &conversion;
        app().m_checkPorts.insertDisc = &insertDisc;
        app().m_currentWriter = recorderNamed("Keeps");
        app().m_writeSpeed = 8;
        app().m_copies = 2;
        doc.SetApplication(&app());
        ports_.clock = &clock;
        ports_.sleeper = &sleeper;
        Sonwick_SetCdaOpenRetry(std::chrono::milliseconds(0), std::chrono::milliseconds(1));
        ferrow::DriveTestControl::instance().reset();
    }
    void TearDown() override {
        dialog.reset();
        InstallPorts(previousPorts_);
        SetLogSink(nullptr);
        ferrow::DriveTestControl::instance().reset();
        AppFixture::TearDown();
    }

    CDriveEx* recorderNamed(const std::string& name) {
        for (CDriveEx* w : app().m_writers)
            if (w->m_DriveInfo.Name() == name) return w;
        ADD_FAILURE() << "no recorder " << name;
        return nullptr;
    }
    CDriveEx* imageRecorder() {
        for (CDriveEx* w : app().m_writers)
            if (w->m_DriveInfo.DriveType() == DRIVE_INFO::kImageFileRecorder) return w;
        ADD_FAILURE() << "no image-file recorder";
        return nullptr;
    }
    CDrive* reader() { return CDReader_GetDriveFromDriveLetter('X'); }
    ferrow::ImageReaderBackend& readerBackend() {
        return dynamic_cast<ferrow::ImageReaderBackend&>(reader()->Backend());
    }

    // The window for copy 1 of the layout (of `type`), created.
    CDlgRecordProgress& open(uint8_t type = kLayoutData) {
        doc.m_layoutType = type;
        dialog = std::make_unique<CDlgRecordProgress>(app(), doc, 1, ports_);
        EXPECT_TRUE(dialog->Create());
        return *dialog;
    }
    FakeDialogView& view() { return *desktop.dialogs.modelessView(*dialog); }

    platform::ports::FakeClock clock{std::chrono::system_clock::time_point(std::chrono::hours(24 * 20000))};
    platform::ports::FakeSleeper sleeper{clock};
    RecordProgressPorts ports_;
    ActingMessageBoxes boxes;
    FakeConversion conversion;
    ScriptedInsertDisc insertDisc;
    CBrislexDoc doc;
    std::unique_ptr<CDlgRecordProgress> dialog;
    std::vector<std::string> log;
    std::filesystem::path rightDisc, wrongDisc;

  private:
    Ports previousPorts_;
};

}  // namespace brislex::testing
