// The drive and floppy windows in the program, offscreen: CD Drive
// Properties from the Tools menu over a drive whose capabilities page the
// test gives (its five pages, the Audio Extraction radios with a cancelled
// Insert Disc, OK keeping the stored speed), and a bootable Data layout
// written into an ISO file from the File menu through the Bootable Floppy,
// Copy floppy and Creating Image windows, read back by xorriso.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <functional>
#include <map>
#include <memory>

#include "brislex/document/app_settings.h"
#include "brislex/document/layout_document.h"
#include "brislex/document/main_view.h"
#include "brislex/document/main_frame.h"
#include "brislex/document/status_texts.h"
#include "brislex/document/string_table.h"
#include "brislex/recording/drive_properties.h"
#include "brislex/recording/floppy_image.h"
#include "brislex/recording/image_commands.h"
#include "brislex/recording/tests/capabilities_drive.h"
#include "brislex/ui/disc_tools_windows.h"
#include "brislex/ui/program.h"
#include "brislex/ui/tests/program_fixture.h"
#include "disclibs/ferrow/drive_list.h"
#include "platform/testing/testing.h"

namespace brislex::ui {
namespace {

namespace fs = std::filesystem;
using platform::ports::MsgIcon;
using platform::ports::MsgResult;
using platform::testing::FindProgram;
using platform::testing::RunProgram;
using platform::testing::WriteFile;
using Props = CDlgDriveProperties;

// Puts a drive letter on a drive built from a test backend. The letter is set in the constructor,
// so the drive already has it when the fixture lists it, and the properties window can show "(Q:)"
// with no real drive behind it.
class LetteredDrive : public CDriveEx {
  public:
    LetteredDrive(std::unique_ptr<testing::CapabilitiesBackend> backend, const DRIVE_INFO& info)
        : CDriveEx("capabilities", std::move(backend), info, true) {
        m_driveLetter = 'Q';
    }
};

// Fixture that owns the test drive while the program holds plain pointers to it. The hooks keep
// the order: settings before the start, pointers out of the program in beforeEnd, and only then
// the drive destroyed in afterEnd.
class DriveWindows : public testing_support::ProgramTest {
  protected:
    // The drive list is a process-wide singleton, so it is reset and pointed at this test's own
    // directory. The file's text comes from the virtual drivesIni(), which lets a derived fixture
    // choose the floppies without repeating these steps.
    void beforeStart() override {
        ferrow::DriveList::instance().ResetForTesting();
        ferrow::DriveList::instance().SetConfigurationPath(dir.path() / "drives.ini");
        WriteFile(dir.path() / "drives.ini", drivesIni());
    }
    // Takes back what addDrive() registered: both list entries and the current reader. Otherwise
    // the program would keep pointers to a drive that afterEnd() destroys. A test that never
    // called addDrive() has a null drive and nothing to undo.
    void beforeEnd() override {
        if (drive) {
            std::erase(program->App().m_readers, static_cast<CDrive*>(drive.get()));
            std::erase(program->App().m_writers, drive.get());
            program->App().m_currentReader = nullptr;
        }
    }
    // The drive goes only after beforeEnd() has cleared the program's pointers. The second reset
    // keeps this test's settings path from reaching later tests in the same process.
    void afterEnd() override {
        drive.reset();
        ferrow::DriveList::instance().ResetForTesting();
    }
    // Empty values mean no floppy under either letter.
    virtual std::string drivesIni() { return "[Floppies]\nA=\nB=\n"; }

    // The drive "Capable" on Q: with Just Speed, its stored audio speed 255.
    void addDrive() {
        // The backend is set up here and its raw pointer saved further down, both before
        // std::move, because the local pointer is null afterwards.
        auto backend = std::make_unique<testing::CapabilitiesBackend>();
        backend->justSpeed = 1;
        DRIVE_INFO info = testing::CapableDriveInfo("Capable");
        // Stored before the drive is built from `info`. The first test sees this 255 as the
        // Fastest radio being checked.
        info.setU8(DRIVE_INFO::kAudioReadSpeed, 255);
        capabilities = backend.get();
        drive = std::make_unique<LetteredDrive>(std::move(backend), info);
        // One object serves as reader, writer and current reader, so all three registrations need
        // undoing in beforeEnd().
        program->App().m_readers.push_back(drive.get());
        program->App().m_writers.push_back(drive.get());
        program->App().m_currentReader = drive.get();
    }
    // Runs `act` on each modal dialog as it shows, by its number.
    void onModal(std::map<int, std::function<void(ControlDialog&)>> acts) {
        // The map moves into the handler and lives as long as it does. A later onModal() call
        // replaces the whole set, so a dialog allowed in one round is unexpected in the next
        // unless listed again. Actions that capture test locals by reference need those locals
        // alive while the command runs.
        program->Dialogs().onModalShown = [acts = std::move(acts)](ControlDialog& d) {
            const int id = d.controller().dialogId();
            auto it = acts.find(id);
            if (it != acts.end()) {
                it->second(d);
            } else {
                ADD_FAILURE() << "unexpected dialog " << id;
                // Cancelling lets the modal call return, so an unplanned dialog becomes a reported
                // failure and not a test that waits for input.
                d.controller().onCancel();
            }
        };
    }
    // Controls are named "c" plus their number, so "c1" is the button these tests press for OK.
    // The result is null when no descendant has both that name and type W.
    template <class W>
    static W* child(QWidget& d, const QString& name) {
        return d.findChild<W*>(name);
    }
    static QString pageText(QWidget& d, int tab, int control) {
        QWidget* page = d.findChild<QWidget*>(QString("page%1").arg(tab));
        QLabel* l = page ? page->findChild<QLabel*>(QString("c%1").arg(control)) : nullptr;
        return l ? l->text() : "<none>";
    }

    std::unique_ptr<LetteredDrive> drive;
    // Not owned: points into the backend handed to `drive`, so it is usable only between
    // addDrive() and afterEnd(). Tests change the disc through it.
    testing::CapabilitiesBackend* capabilities = nullptr;
};

// Opens the window three times over the same drive. Each round starts from what the previous OK
// stored, so the rounds cannot be reordered.
TEST_F(DriveWindows, DrivePropertiesShowsThePagesAndKeepsTheChoices) {
    addDrive();
    BrislexMainWindow& window = program->Window();
    // The drive was added after the program started, so the command states are worked out again
    // before the menu item is checked.
    window.RefreshStates();
    ASSERT_TRUE(program->Window().Frame()->GetCommandState(ID_DRIVE_PROPERTIES).enabled);

    // The checks below run only if the dialog opens. This flag, set just before OK, makes the test
    // fail if it never did, or if an ASSERT left the callback early.
    bool looked = false;
    onModal({{Props::IDD,
              [&](ControlDialog& d) {
                  auto* box = child<QComboBox>(d, "c1010");
                  ASSERT_NE(box, nullptr);
                  EXPECT_EQ(box->currentText(), "Capable (1.0A) (Q:)");
                  auto* tabs = child<QTabWidget>(d, "c1243");
                  ASSERT_EQ(tabs->count(), 5);
                  EXPECT_EQ(tabs->tabText(3), "Audio Extraction");
                  EXPECT_EQ(pageText(d, Props::kGeneral, Props::kVendor), "MAKER");
                  EXPECT_EQ(pageText(d, Props::kGeneral, Props::kCache), "2,048KB");
                  EXPECT_EQ(pageText(d, Props::kGeneral, Props::kLetter), "Q:");
                  // Only the page in front is enabled. The same pair of checks is reversed after
                  // the switch to the Write tab.
                  EXPECT_TRUE(d.findChild<QWidget*>("page0")->isEnabled());
                  EXPECT_FALSE(d.findChild<QWidget*>("page2")->isEnabled());
                  testing_support::SaveShot(d, "drive-properties-general");
                  QTest::keyClick(&d, Qt::Key_F1);
                  // Comparing the whole vector also proves F1 asked for help exactly once.
                  EXPECT_EQ(help.shown, std::vector<uint32_t>{DialogHelpContext(Props::IDD)});
                  tabs->setCurrentIndex(Props::kRead);
                  EXPECT_EQ(pageText(d, Props::kRead, Props::kMaxSpeed), "40x");
                  tabs->setCurrentIndex(Props::kWrite);
                  EXPECT_TRUE(d.findChild<QWidget*>("page2")->isEnabled());
                  EXPECT_FALSE(d.findChild<QWidget*>("page0")->isEnabled());
                  EXPECT_EQ(pageText(d, Props::kWrite, Props::kCdrSpeeds), "1,2,4,8x");
                  EXPECT_EQ(pageText(d, Props::kWrite, Props::kCdrwSpeeds), "NA");
                  EXPECT_EQ(pageText(d, Props::kWrite, Props::kCdText), "Yes");
                  EXPECT_EQ(pageText(d, Props::kWrite, Props::kOverburn), "No");
                  testing_support::SaveShot(d, "drive-properties-write");

                  tabs->setCurrentIndex(Props::kAdvanced);
                  auto* justSpeed = child<QCheckBox>(d, "c1313");
                  EXPECT_TRUE(justSpeed->isEnabled());
                  // The box is the inverse of the stored flag: checked goes with JustSpeedOff() 0,
                  // and unchecking it in the second round stores 1.
                  EXPECT_TRUE(justSpeed->isChecked());
                  testing_support::SaveShot(d, "drive-properties-advanced");

                  // Each page shows the drive afresh: the last page's choice
                  // is the one OK keeps.
                  tabs->setCurrentIndex(Props::kAudioExtraction);
                  auto* fastest = child<QRadioButton>(d, "c1221");
                  auto* best = child<QRadioButton>(d, "c1220");
                  auto* standard = child<QRadioButton>(d, "c1219");
                  EXPECT_TRUE(fastest->isEnabled());
                  EXPECT_TRUE(fastest->isChecked());  // the stored 255
                  testing_support::SaveShot(d, "drive-properties-audio");
                  // Best Quality asks for a music disc; Cancel keeps Fastest.
                  best->click();
                  // click() returns only after dialog 222 has been opened and cancelled by the
                  // second entry of the map, so the radios can be checked at once.
                  EXPECT_TRUE(fastest->isChecked());
                  EXPECT_FALSE(best->isChecked());
                  standard->click();
                  EXPECT_TRUE(standard->isChecked());
                  EXPECT_FALSE(fastest->isChecked());
                  looked = true;
                  child<QPushButton>(d, "c1")->click();
              }},
             {222, [](ControlDialog& d) { d.controller().onCancel(); }}});
    window.RunCommand(ID_DRIVE_PROPERTIES);
    EXPECT_TRUE(looked);
    EXPECT_EQ(drive->m_DriveInfo.AudioReadSpeed(), 0);  // Default
    EXPECT_EQ(drive->m_DriveInfo.JustSpeedOff(), 0);

    // Just Speed turned off.
    onModal({{Props::IDD, [](ControlDialog& d) {
                  // The tab is brought forward first because pages at the back are disabled, and
                  // QAbstractButton::click() does nothing on a disabled button.
                  child<QTabWidget>(d, "c1243")->setCurrentIndex(Props::kAdvanced);
                  child<QCheckBox>(d, "c1313")->click();
                  child<QPushButton>(d, "c1")->click();
              }}});
    window.RunCommand(ID_DRIVE_PROPERTIES);
    EXPECT_EQ(drive->m_DriveInfo.JustSpeedOff(), 1);
    // Still the 0 from the first round: the Audio Extraction page was not touched this time.
    EXPECT_EQ(drive->m_DriveInfo.AudioReadSpeed(), 0);

    // OK without touching the pages keeps what is stored.
    drive->m_DriveInfo.setU8(DRIVE_INFO::kAudioReadSpeed, 255);
    // The 255 written straight into the record differs from the 0 left before, so an OK that fell
    // back to the default would show up here. The unchecked box comes from the second round.
    onModal({{Props::IDD, [](ControlDialog& d) {
                  EXPECT_FALSE(child<QCheckBox>(d, "c1313")->isChecked());
                  child<QPushButton>(d, "c1")->click();
              }}});
    window.RunCommand(ID_DRIVE_PROPERTIES);
    EXPECT_EQ(drive->m_DriveInfo.AudioReadSpeed(), 255);
    EXPECT_EQ(drive->m_DriveInfo.JustSpeedOff(), 1);
    // Runs only where crudini is installed. It shows that OK wrote the drive's entry to the table
    // on disk, not just to memory; the entry's value is not compared.
    if (!FindProgram("crudini").empty()) {
        // The drive table's line, read by another tool.
        std::string line;
        EXPECT_EQ(RunProgram({"crudini", "--get",
                              (fs::path(program->App().m_programDirectory) / kDriveTableName).string(), "CDDrive",
                              "Capable"},
                             &line),
                  0);
        EXPECT_FALSE(line.empty());
    }
}

// Best Quality with a music disc in the drive: the measurement window
// reads it twice at the drive's top speed, finds it exact and keeps that
// speed.
TEST_F(DriveWindows, BestQualityMeasuresTheMusicDiscInTheDrive) {
    addDrive();
    // A minimal disc: one track of length 300, one session, and a lead-out at 300, right where the
    // track ends.
    ferrow::TocTrack track;
    track.length = 300;
    capabilities->toc.tracks.push_back(track);
    capabilities->toc.sessions.resize(1);
    capabilities->toc.leadOutStart = 300;
    // Only the message box port is replaced in a copy of the current ports. `told` is declared
    // before the guard and so outlives it.
    platform::ports::RecordingMessageBoxes told;
    Ports ports = CurrentPorts();
    ports.messageBoxes = &told;
    PortsGuard toldGuard(ports);

    // An application-wide event filter sees events for every object, so it notices the measurement
    // window by name without going through onModal(). Returning false lets each event carry on.
    struct Watcher : QObject {
        bool measured = false;
        bool eventFilter(QObject* o, QEvent*) override {
            if (o->objectName() == "dialog223") measured = true;
            return false;
        }
    } watcher;
    qt->installEventFilter(&watcher);
    bool bestChecked = false;
    onModal({{Props::IDD, [&](ControlDialog& d) {
                  child<QTabWidget>(d, "c1243")->setCurrentIndex(Props::kAudioExtraction);
                  // There is no entry for 222 in this map, so being asked for a disc would be
                  // reported as an unexpected dialog.
                  child<QRadioButton>(d, "c1220")->click();
                  // Read while the dialog is still open and kept in a local for the check after
                  // the command returns.
                  bestChecked = child<QRadioButton>(d, "c1220")->isChecked() &&
                                !child<QRadioButton>(d, "c1221")->isChecked();
                  child<QPushButton>(d, "c1")->click();
              }}});
    program->Window().RunCommand(ID_DRIVE_PROPERTIES);
    qt->removeEventFilter(&watcher);
    EXPECT_TRUE(watcher.measured);
    EXPECT_TRUE(bestChecked);
    const auto shown = told.shown();
    ASSERT_EQ(shown.size(), 1u);
    // rfind(text, 0) == 0 is a starts-with test; the speed that follows the prefix is left open.
    EXPECT_EQ(shown[0].text.rfind("Audio Extraction accuracy 100% at ", 0), 0u) << shown[0].text;
    EXPECT_EQ(shown[0].icon, MsgIcon::Information);
    // Best Quality stores the measured speed itself, unlike the 0 and 255 of the other two radios.
    EXPECT_EQ(drive->m_DriveInfo.AudioReadSpeed(), capabilities->maxReadSpeed);
}

// A diskette image on A: (B: none), made by mkfs.fat.
class FloppyWindows : public DriveWindows {
  protected:
    // The tools are looked for before the base SetUp(), which leads to drivesIni() and its run of
    // mkfs.fat. GTEST_SKIP returns from here, so the program is not started when one is missing.
    void SetUp() override {
        for (const char* tool : {"mkfs.fat", "xorriso"})
            if (FindProgram(tool).empty()) GTEST_SKIP() << tool << " is not installed";
        DriveWindows::SetUp();
    }
    std::string drivesIni() override {
        const fs::path floppy = dir.path() / "floppy.img";
        // -C creates the file, with its size in 1024-byte blocks: 1440 of them make 1,474,560
        // bytes, a 1.44 MB diskette. EXPECT is used because ASSERT cannot return from a function
        // with a result.
        EXPECT_EQ(RunProgram({"mkfs.fat", "-C", floppy.string(), "1440"}), 0);
        return "[Floppies]\nA=floppy.img\nB=\n";
    }
};

TEST_F(FloppyWindows, ABootableLayoutBecomesAnIsoFileThroughTheFloppyWindows) {
    BrislexMainWindow& window = program->Window();
    // The command comes before Document() is read, so the file is added to the data layout it
    // opens.
    window.RunCommand(ID_PROJECT_DATA);
    CBrislexDoc& doc = *program->App().Document();
    const fs::path source = dir.path() / "readme.txt";
    WriteFile(source, "a file of the layout\n");
    // Zeroed first, so fields not filled below, such as the high half of the size, are 0. The low
    // half holds the real file size, here 21 bytes.
    WIN32_FIND_DATAA data{};
    data.dwFileAttributes = FILE_ATTRIBUTE_ARCHIVE;
    data.nFileSizeLow = uint32_t(fs::file_size(source));
    std::snprintf(data.cFileName, sizeof data.cFileName, "%s", "readme.txt");
    ASSERT_NE(doc.AddFileNode(&data, source.c_str(), &doc.m_root, 0), nullptr);
    // Set directly on the document, hence the RefreshStates() after it. This is what brings the
    // floppy windows into the ISO command; the cancel test leaves it alone.
    doc.m_bootable = 1;
    window.RefreshStates();

    // What the modeless windows showed while they existed.
    std::map<std::string, std::string> seen;
    // Records windows that do not pass through onModal(). Each event overwrites the stored path,
    // so the last text shown remains. try_emplace writes "shown" only if nothing is there, so
    // events arriving after the label is gone do not erase the path.
    struct Watcher : QObject {
        std::map<std::string, std::string>& seen;
        explicit Watcher(std::map<std::string, std::string>& s) : seen(s) {}
        bool eventFilter(QObject* o, QEvent*) override {
            const QString name = o->objectName();
            if (name == "dialog32554" || name == "dialog32563") {
                auto* w = static_cast<QWidget*>(o);
                // Children go first when the window is deleted.
                if (auto* path = w->findChild<QLabel*>("c1062"))
                    seen[name.toStdString()] = path->text().toStdString();
                else
                    seen.try_emplace(name.toStdString(), "shown");
            }
            return false;
        }
    } watcher(seen);
    qt->installEventFilter(&watcher);

    const fs::path iso = dir.path() / "boot.iso";
    // Queued in advance, because the file chooser is answered inside RunCommand().
    chooser.fileAnswers.push_back(iso);
    std::vector<std::string> floppies;
    onModal({{CDlgBootFloppy::IDD, [&](ControlDialog& d) {
                  auto* box = child<QComboBox>(d, "c1223");
                  for (int i = 0; i < box->count(); ++i) floppies.push_back(box->itemText(i).toStdString());
                  testing_support::SaveShot(d, "boot-floppy");
                  child<QPushButton>(d, "c1")->click();
              }}});
    boxes.expect(MsgIcon::Information, LoadString(IDS_IMAGE_CREATED));
    window.RunCommand(ID_CREATE_ISO_IMAGE);
    qt->removeEventFilter(&watcher);
    boxes.verifyAllShown();
    // One entry only: A: has an image and B: is empty in the fixture's settings.
    ASSERT_EQ(floppies.size(), 1u);
    EXPECT_EQ(floppies[0].substr(0, 2), "A:");
    EXPECT_TRUE(seen.count("dialog32554"));
    // operator[] gives an empty string if the window was never seen, so that case fails the
    // comparison too.
    EXPECT_EQ(seen["dialog32563"], iso.string());
    std::string torito;
    EXPECT_EQ(RunProgram({"xorriso", "-indev", iso.string(), "-report_el_torito", "plain"}, &torito), 0);
    // xorriso reports the boot image's emulation type; "fd1.4" is 1.44 MB floppy emulation,
    // matching the diskette made by the fixture.
    EXPECT_NE(torito.find("fd1.4"), std::string::npos) << torito;
}

// Cancel in the Creating Image window, answered Yes, leaves no image file.
TEST_F(FloppyWindows, ACancelledImageLeavesNoFile) {
    BrislexMainWindow& window = program->Window();
    window.RunCommand(ID_PROJECT_DATA);
    CBrislexDoc& doc = *program->App().Document();
    // Eight files of 512 KB, each filled with its own letter from 'a' to 'h', 4 MB in all. The
    // image must still be in progress when the queued Cancel click arrives.
    for (int i = 0; i < 8; ++i) {
        const std::string name = "part" + std::to_string(i) + ".bin";
        const fs::path source = dir.path() / name;
        WriteFile(source, std::string(512 * 1024, char('a' + i)));
        WIN32_FIND_DATAA data{};
        data.dwFileAttributes = FILE_ATTRIBUTE_ARCHIVE;
        data.nFileSizeLow = uint32_t(fs::file_size(source));
        std::snprintf(data.cFileName, sizeof data.cFileName, "%s", name.c_str());
        ASSERT_NE(doc.AddFileNode(&data, source.c_str(), &doc.m_root, 0), nullptr);
    }
    window.RefreshStates();

    // The window's Cancel is clicked once it shows the chosen path.
    struct Canceller : QObject {
        bool clicked = false;
        bool eventFilter(QObject* o, QEvent*) override {
            // Events keep coming to the window, so `clicked` limits this to a single Cancel.
            if (clicked || o->objectName() != "dialog32563") return false;
            auto* w = static_cast<QWidget*>(o);
            auto* path = w->findChild<QLabel*>("c1062");
            auto* cancel = w->findChild<QPushButton*>("c2");
            // The label holds a waiting text until the path is set; clicking is put off until
            // then.
            if (!path || !cancel || path->text() == "Please wait...") return false;
            clicked = true;
            // Queued, so the click runs from the event loop and not inside the delivery of the
            // event being filtered, where it would open the question box in the middle of that
            // event.
            QMetaObject::invokeMethod(cancel, &QPushButton::click, Qt::QueuedConnection);
            return false;
        }
    } canceller;
    qt->installEventFilter(&canceller);
    const fs::path iso = dir.path() / "cancelled.iso";
    chooser.fileAnswers.push_back(iso);
    // Both boxes are registered before the command: the question answered Yes, then the cancelled
    // status.
    boxes.expect(MsgIcon::Question, LoadString(153), MsgResult::Yes);
    boxes.expect(MsgIcon::None, GetStatusMessage(kResultCancelled, 0));
    window.RunCommand(ID_CREATE_ISO_IMAGE);
    qt->removeEventFilter(&canceller);
    boxes.verifyAllShown();
    // Without this, a run in which the window never showed a path could not be told from a real
    // cancel.
    EXPECT_TRUE(canceller.clicked);
    EXPECT_FALSE(fs::exists(iso));
    // Looks for the name anywhere in each entry, so a leftover such as "cancelled.iso.tmp" would
    // be caught as well.
    for (const auto& e : fs::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().filename().string().find("cancelled.iso"), std::string::npos) << e.path();
}

}  // namespace
}  // namespace brislex::ui
