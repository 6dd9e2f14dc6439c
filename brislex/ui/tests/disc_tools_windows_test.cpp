// The disc tools' windows in the program, offscreen, on virtual drives:
// Disc Info & Tools on the virtual recorder (the list, the buttons the
// controller enables, Close Session and Compare Track of a data track made
// by genisoimage), the CD Text list of a disc with Windows-1252 texts,
// Compare CDs between two virtual readers, Compare Files in Two Folders
// leading to the folder report, and Erase CD-RW Disc to a blank disc and
// to its time-out, whose late end notice is dropped.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "brislex/document/log.h"
#include "brislex/document/main_frame.h"
#include "brislex/document/name_utils.h"
#include "brislex/document/string_table.h"
#include "brislex/document/testing/fakes.h"
#include "brislex/recording/compare_tools.h"
#include "brislex/recording/disc_info.h"
#include "brislex/recording/erase_disc.h"
#include "brislex/recording/cd_copy_form.h"
#include "brislex/ui/cd_copy_form.h"
#include "brislex/ui/file_dialogs.h"
#include "brislex/ui/frame_tools.h"
#include "brislex/ui/main_window.h"
#include "brislex/ui/menus.h"
#include "brislex/ui/program.h"
#include "brislex/ui/qt_dialogs.h"
#include "brislex/ui/tests/program_harness.h"
#include "disclibs/ferrow/cd_sector.h"
#include "disclibs/ferrow/drive_list.h"
#include "disclibs/ferrowex/virtual_disc.h"
#include "disclibs/ferrowex/virtual_recorder.h"
#include "platform/ports/testing/scripted_message_boxes.h"
#include "platform/qtui/program_host.h"
#include "platform/testing/testing.h"

namespace brislex::ui {
namespace {

namespace fs = std::filesystem;
using platform::ports::MsgIcon;
using platform::ports::MsgResult;
using platform::testing::FindProgram;
using platform::testing::ReadFile;
using platform::testing::RunProgram;
using platform::testing::WriteFile;
using namespace std::chrono_literals;

// A gate that blocks until opened (open at first unless closed).
class Gate {
  public:
    void close() {
        std::lock_guard lock(mutex_);
        open_ = false;
    }
    // The flag changes under the lock that wait() holds while testing it, so a waiter cannot miss
    // the notice between its test and its sleep.
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // Returns when the gate opens or after 60 seconds, whichever comes first. The outcome is not
    // reported: the limit only keeps a forgotten gate from hanging the run.
    void wait() {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, 60s, [this] { return open_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = true;
};

// The drives' waits (the virtual recorder's erase time) pass the gate.
class GatedSleeper : public platform::ports::Sleeper {
  public:
    // The requested time is ignored. With the gate open an erase takes no time at all; with it
    // closed the erase lasts until the test opens the gate.
    void sleepFor(std::chrono::milliseconds) override { gate.wait(); }
    Gate gate;
};

// The spin keeper's half-second cycles on a fake clock, each a little real
// time long so that the recorder's own thread keeps up.
class ClockStepper : public platform::ports::Sleeper {
  public:
    explicit ClockStepper(platform::ports::FakeClock& clock) : clock_(clock) {}
    // Fake time moves only after the gate has let the caller through, so a closed gate freezes the
    // clock as well. Once open, a 500 ms step costs about 2 ms of real time, and a fake minute of
    // 120 steps takes roughly a quarter of a second.
    void sleepFor(std::chrono::milliseconds step) override {
        gate.wait();
        std::this_thread::sleep_for(2ms);
        clock_.advance(step);
    }
    Gate gate;

  private:
    // Held by reference, so the clock has to be declared before the stepper and outlive it.
    platform::ports::FakeClock& clock_;
};

// One open session of one Mode 1 track holding `iso`'s blocks.
void writeDataDisc(const fs::path& folder, const std::string& iso, ferrowex::Medium medium, bool complete) {
    // Whole blocks only: a tail shorter than 2048 bytes would be dropped by the division.
    const uint32_t blocks = uint32_t(iso.size() / 2048);
    // The session file holds raw sectors, so each 2048-byte block is encoded into a larger slot.
    // Block b is read at b * 2048 and written at b * kRawSectorBytes.
    std::string raw(size_t(blocks) * ferrow::kRawSectorBytes, '\0');
    for (uint32_t b = 0; b < blocks; ++b)
        ferrow::EncodeSector(ferrow::SectorKind::Mode1, b, reinterpret_cast<const uint8_t*>(iso.data()) + size_t(b) * 2048,
                             reinterpret_cast<uint8_t*>(raw.data()) + size_t(b) * ferrow::kRawSectorBytes);
    ferrowex::VirtualDisc disc;
    disc.medium = medium;
    disc.capacity = 333000;
    // An appendable disc is what leaves Close Session enabled in the disc info window; a complete
    // one is used for the compare and erase tests.
    disc.state = complete ? ferrowex::DiscState::Complete : ferrowex::DiscState::Appendable;
    ferrowex::VirtualSession session;
    session.format = 1;
    session.firstTrack = session.lastTrack = 1;
    // The one track keeps its default start and runs for all the blocks, so the lead-out is at the
    // block count.
    session.leadOut = blocks;
    session.complete = complete;
    disc.sessions.push_back(session);
    ferrowex::VirtualTrack track;
    track.length = blocks;
    track.mode = 1;
    // Bit 2 of the control field marks a data track.
    track.control = 0x04;
    disc.tracks.push_back(track);
    WriteFile(ferrowex::SessionFile(folder, 1, ".bin"), raw);
    ASSERT_TRUE(ferrowex::SaveVirtualDisc(folder, disc));
}

// A complete audio disc of `tracks` tracks of equal length holding `bytes`.
void writeAudioDisc(const fs::path& folder, const std::string& bytes, uint16_t tracks) {
    // The bytes are stored as they come, 2352 to a block; audio needs no encoding as the data disc
    // does.
    const uint32_t blocks = uint32_t(bytes.size() / 2352);
    ferrowex::VirtualDisc disc;
    disc.medium = ferrowex::Medium::CdR;
    disc.capacity = 333000;
    disc.state = ferrowex::DiscState::Complete;
    ferrowex::VirtualSession session;
    session.firstTrack = 1;
    session.lastTrack = uint8_t(tracks);
    session.leadOut = blocks;
    session.complete = true;
    disc.sessions.push_back(session);
    for (uint16_t n = 1; n <= tracks; ++n) {
        ferrowex::VirtualTrack track;
        track.number = n;
        // Tracks lie end to end: 600 blocks in two tracks give starts 0 and 300 with 300 blocks
        // each. The block count should divide evenly by the track count, or the rest falls between
        // the last track and the lead-out.
        track.start = (n - 1) * (blocks / tracks);
        track.length = blocks / tracks;
        disc.tracks.push_back(track);
    }
    WriteFile(ferrowex::SessionFile(folder, 1, ".bin"), bytes);
    ASSERT_TRUE(ferrowex::SaveVirtualDisc(folder, disc));
}

// Runs the program over a virtual recorder and four image readers. A test puts a disc folder into
// the recorder, registers in onShown how to act in each dialog, lists the message boxes it expects
// and then runs a menu command. The command blocks in the dialog's event loop, so the checks on
// the window happen inside those handlers and the rest after the command has returned.
class DiscToolsWindows : public ::testing::Test {
  protected:
    void SetUp() override {
        testing_support::KeepSettingsIn(env, dir.path());
        list().ResetForTesting();
        list().SetConfigurationPath(dir.path() / "drives.ini");
        // The drives get the gated sleeper before the program is created, so it is in place when
        // their first wait comes. Its gate starts open and waits cost nothing until a test closes
        // it.
        ferrow::DriveEnvironment environment;
        environment.sleeper = &blankTime;
        list().SetEnvironment(environment);
        // A reader of an audio disc with CD-Text (a Windows-1252 title),
        // two copies of one audio disc and one with a block changed.
        WriteFile(dir.path() / "text.bin", std::string(2352 * 200, '\1'));
        // The byte E9 is an accented e in Windows-1252; the CD Text test expects it as the UTF-8
        // pair C3 A9. Track 2 begins at 00:01:00, which is block 75 of the 200.
        WriteFile(dir.path() / "text.cue",
                  "TITLE \"Sommer\xE9\"\nPERFORMER \"Band\"\nFILE \"text.bin\" BINARY\n"
                  "  TRACK 01 AUDIO\n    TITLE \"Eins\"\n    PERFORMER \"Ana\"\n"
                  "    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    TITLE \"Zwei\"\n"
                  "    SONGWRITER \"Bo\"\n    INDEX 01 00:01:00\n");
        std::string audio(size_t(kAudioBlocks) * 2352, '\0');
        // The i / 2352 term adds to the shift between blocks, so neighbouring blocks start
        // differently: block 0 with 0 and block 1 with 113.
        for (size_t i = 0; i < audio.size(); ++i) audio[i] = char((i * 13 + i / 2352) & 0xFF);
        audioBytes = audio;
        audioDisc("first", audio);
        audioDisc("copy", audio);
        // Flips one bit of byte 99 in block 50, the smallest difference Compare CDs has to notice.
        audio[2352 * 50 + 99] ^= 0x40;
        audioDisc("changed", audio);
        WriteFile(dir.path() / "drives.ini",
                  "[Burner]\nKind=VirtualRecorder\nLetter=R\nName=Keeps\nDriveClass=1\nCdrSpeeds=0x0F\n"
                  "CdrwSpeeds=0x0F\nWritesCdRw=1\nHolds=burner\n"
                  "[Text]\nKind=ImageReader\nLetter=X\nName=Text\nHolds=" +
                      (dir.path() / "text.cue").string() +
                      "\n[First]\nKind=ImageReader\nLetter=W\nName=First\nHolds=" +
                      (dir.path() / "first.cue").string() +
                      "\n[Copy]\nKind=ImageReader\nLetter=Y\nName=Copy\nHolds=" + (dir.path() / "copy.cue").string() +
                      "\n[Changed]\nKind=ImageReader\nLetter=Z\nName=Changed\nHolds=" +
                      (dir.path() / "changed.cue").string() + "\n");
        BrislexProgram::Options options;
        options.chooser = &chooser;
        options.opener = &opener;
        testing_support::CreateProgram(qt, host, program, dir.path(), options);
        ASSERT_TRUE(program->Start({}));
        CBrislexApp& app = program->App();
        // Recorders are told apart by drive letter here, as the list may hold more than the
        // virtual one. The assertion below stops the set-up if R is not among them.
        for (CDriveEx* w : app.m_writers)
            if (w->DriveLetter() == 'R') recorder = w;
        ASSERT_NE(recorder, nullptr);
        app.m_currentWriter = recorder;
        Ports ports = CurrentPorts();
        ports.messageBoxes = &boxes;
        boxesGuard = std::make_unique<PortsGuard>(ports);
        // The lock is shared with logged(), so lines can be added from another thread while a test
        // searches them.
        SetLogSink([this](const std::string& line) {
            std::lock_guard lock(logMutex);
            log.push_back(line);
        });
        // Sends each modal dialog to the handler registered under its object name and notes the
        // order in which they came up. A dialog without a handler fails the test and is cancelled,
        // so that the command which opened it can return. A handler has to end its dialog itself
        // unless the dialog finishes on its own.
        program->Dialogs().onModalShown = [this](ControlDialog& d) {
            const std::string name = d.objectName().toStdString();
            shownModals.push_back(name);
            auto it = onShown.find(name);
            if (it == onShown.end()) {
                ADD_FAILURE() << "unexpected " << name;
                d.controller().onCancel();
                return;
            }
            it->second(d);
        };
    }
    // The gate is opened before waiting for the erase, or the wait would last until the gate's own
    // 60-second limit. Only then are the ports, the log sink and the program taken down. The
    // recorder is null when the set-up ended early.
    void TearDown() override {
        blankTime.gate.open();
        if (recorder) backend().WaitForBlank();
        boxesGuard.reset();
        SetLogSink(nullptr);
        testing_support::DestroyProgram(qt, host, program);
        list().ResetForTesting();
    }
    static ferrow::DriveList& list() { return ferrow::DriveList::instance(); }
    ferrowex::VirtualRecorderBackend& backend() {
        // The cast is to a reference, so a recorder with another kind of backend raises
        // std::bad_cast instead of giving a null pointer.
        return dynamic_cast<ferrowex::VirtualRecorderBackend&>(recorder->Backend());
    }
    // Writes the cue sheet beside the data, with the whole of the bytes as one audio track.
    void audioDisc(const std::string& name, const std::string& bytes) {
        WriteFile(dir.path() / (name + ".bin"), bytes);
        WriteFile(dir.path() / (name + ".cue"),
                  "FILE \"" + name + ".bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
    }
    // An ISO image of a few files.
    fs::path makeIso() {
        // The main file is 300 KiB, or 150 blocks, so the image is long enough for the changed
        // byte in block 40 and for the progress window to have something to count.
        const fs::path tree = dir.path() / "tree";
        std::string bytes(300 * 1024, '\0');
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char((i * 7 + i / 2048) & 0xFF);
        WriteFile(tree / "data.bin", bytes);
        WriteFile(tree / "read.me", "a data track");
        const fs::path iso = dir.path() / "disc.iso";
        std::string output;
        // EXPECT is used because the function returns a value, which ASSERT does not allow.
        EXPECT_EQ(RunProgram({"genisoimage", "-quiet", "-o", iso.string(), tree.string()}, &output), 0) << output;
        return iso;
    }
    bool logged(const std::string& part) {
        std::lock_guard lock(logMutex);
        for (const std::string& line : log)
            if (line.find(part) != std::string::npos) return true;
        return false;
    }
    static QAbstractButton* button(ControlDialog& d, int id) { return qobject_cast<QAbstractButton*>(d.control(id)); }
    // The state is asserted first because click() on a disabled button does nothing and reports
    // nothing.
    static void click(ControlDialog& d, int id) {
        QAbstractButton* b = button(d, id);
        ASSERT_NE(b, nullptr) << id;
        ASSERT_TRUE(b->isEnabled()) << id;
        b->click();
    }
    // Reads the cells as displayed, so tests compare what the window shows and not only what the
    // controller holds.
    static std::vector<std::vector<std::string>> rowsOf(QTreeWidget* list) {
        std::vector<std::vector<std::string>> rows;
        for (int r = 0; r < list->topLevelItemCount(); ++r) {
            std::vector<std::string> row;
            for (int c = 0; c < list->columnCount(); ++c) row.push_back(list->topLevelItem(r)->text(c).toStdString());
            rows.push_back(row);
        }
        return rows;
    }
    static std::vector<std::string> headersOf(QTreeWidget* list) {
        std::vector<std::string> headers;
        for (int c = 0; c < list->columnCount(); ++c) headers.push_back(list->headerItem()->text(c).toStdString());
        return headers;
    }
    // Records what the visible modeless window `name` shows at each turn of
    // the event loop while `run` runs.
    std::vector<std::map<int, std::string>> watchModeless(const QString& name, const std::vector<int>& controls,
                                                          const std::function<void()>& run) {
        std::vector<std::map<int, std::string>> seen;
        QTimer timer;
        // The zero interval gives one look per turn, but only while the watched call processes
        // events. A window that never appears leaves the result empty, which callers check before
        // using back().
        timer.setInterval(0);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* d = dynamic_cast<ControlDialog*>(w);
                if (!d || d->objectName() != name || !d->QWidget::isVisible()) continue;
                std::map<int, std::string> texts;
                for (int id : controls) texts[id] = d->text(id);
                // Equal readings in a row are stored once, so the last entry is the final state
                // that was seen.
                if (seen.empty() || seen.back() != texts) seen.push_back(texts);
                testing_support::SaveShot(*d, name.toStdString());
            }
        });
        timer.start();
        run();
        timer.stop();
        return seen;
    }

    static constexpr uint32_t kAudioBlocks = 100;
    std::string audioBytes;
    platform::testing::TempDir dir{"brislex-disc-tools"};
    platform::testing::ScopedEnvironment env;
    // Declared before program and so destroyed after it; the drives keep a pointer to this
    // sleeper.
    GatedSleeper blankTime;
    std::unique_ptr<QApplication> qt;
    std::unique_ptr<platform::qtui::QtProgramHost> host;
    testing::FakeFileChooser chooser;
    testing::FakeOpener opener;
    std::unique_ptr<BrislexProgram> program;
    platform::ports::testing::ScriptedMessageBoxes boxes;
    std::unique_ptr<PortsGuard> boxesGuard;
    // Keyed by object name, "dialog" and the resource id, as in "dialog244". Handlers for nested
    // dialogs have to be registered before the command starts, since both run within it.
    std::map<std::string, std::function<void(ControlDialog&)>> onShown;
    std::vector<std::string> shownModals;
    CDriveEx* recorder = nullptr;
    std::mutex logMutex;
    std::vector<std::string> log;
};

TEST_F(DiscToolsWindows, TheFramesDiscToolCommandsAreEnabledOnceTheirWindowsExist) {
    BrislexMainWindow& window = program->Window();
    window.RefreshStates();
    struct Case {
        uint32_t command;
        bool enabled;
    };
    // The drive properties window is not among these windows.
    const Case cases[] = {{ID_ERASE, true}, {ID_DISC_INFO, true}, {ID_COMPARE_FILES, true},
                          {ID_DRIVE_PROPERTIES, QtDialogHost::Available(IDD_DRIVE_PROPERTIES)}};
    // The action is checked for null first, as the next line dereferences it. The message carries
    // the command id, which is how a failing case is recognised.
    for (const Case& c : cases) {
        ASSERT_NE(window.ActionOf(c.command), nullptr) << c.command;
        EXPECT_EQ(window.ActionOf(c.command)->isEnabled(), c.enabled) << c.command;
    }
    for (int dialog : {239, 244, 127, 319, 269, 32544, 32548}) EXPECT_TRUE(QtDialogHost::Available(dialog)) << dialog;

    // Without the tools' dialogs a frame keeps them off.
    NoToolDialogs none;
    // A second frame on the same application, differing in its tools port. All four commands must
    // be disabled there, Compare Files too, although the frame is given a folder comparison.
    CMainFrame::Ports ports;
    ports.tools = &none;
    ports.compare = FolderComparison();
    CMainFrame frame(program->App(), ports);
    for (uint32_t command : {ID_ERASE, ID_DISC_INFO, ID_COMPARE_FILES, ID_DRIVE_PROPERTIES})
        EXPECT_FALSE(frame.GetCommandState(command).enabled) << command;
}

TEST_F(DiscToolsWindows, DiscInfoShowsTheOpenDiscAndClosesItsSessionWithTheDisc) {
    if (FindProgram("genisoimage").empty()) GTEST_SKIP() << "genisoimage is not installed";
    const fs::path iso = makeIso();
    writeDataDisc(dir.path() / "open", ReadFile(iso), ferrowex::Medium::CdR, false);
    ASSERT_EQ(backend().Insert(dir.path() / "open"), 0u);
    // Read from the drive so that the caption expected below follows the recorder's own name and
    // firmware instead of fixed text.
    DRIVE_INFO info;
    (void)recorder->GetDriveInfo(&info);

    std::vector<std::string> before, after;
    // Starts out true, so the final check fails unless the close dialog really came up and showed
    // a clear box.
    bool closeChecked = true;
    // Runs inside the handler of the disc info window: its Close Session button opens this dialog.
    // The box is clicked so that the disc is closed along with its session.
    onShown["dialog127"] = [&](ControlDialog& d) {
        closeChecked = d.check(CDlgCloseSession::kCloseDisc) == 1;
        EXPECT_EQ(button(d, CDlgCloseSession::kCloseDisc)->text().toStdString(), "&Close disc also");
        click(d, CDlgCloseSession::kCloseDisc);
        click(d, IDOK);
    };
    onShown["dialog244"] = [&](ControlDialog& d) {
        // The controller gives the test the rows and the selection behind the window, which are
        // compared with what the widgets show.
        auto& controller = dynamic_cast<CDlgDiscInfo&>(d.controller());
        testing_support::SaveShot(d, "disc-info");
        auto* box = d.findChild<QComboBox*>("c1006");
        ASSERT_NE(box, nullptr);
        ASSERT_EQ(box->count(), 1) << "the image-file recorder is not listed";
        // An empty firmware adds no "()".
        const std::string firmware = info.Firmware().empty() ? "" : " (" + info.Firmware() + ")";
        EXPECT_EQ(box->currentText().toStdString(), info.Name() + firmware + " (R:)");
        auto* list = d.findChild<QTreeWidget*>("c1141");
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(headersOf(list), (std::vector<std::string>{"Session", "Track", "Mode", "Status", "Address", "Length"}));
        // The controller's texts and rows, placed.
        ASSERT_EQ(controller.m_rows.size(), 1u);
        const DiscInfoRow& row = controller.m_rows[0];
        EXPECT_EQ(rowsOf(list), (std::vector<std::vector<std::string>>{
                                    {row.session, row.track, row.mode, row.status, row.address, row.length}}));
        EXPECT_EQ(row.mode, "Mode 1");
        for (int id : {kDiscInfoType, kDiscInfoStatus, kDiscInfoRewritable, kDiscInfoUsed, kDiscInfoFree})
            before.push_back(d.text(id));
        // The buttons as the controller sets them: an open session on a CD-R.
        struct State {
            int id;
            bool enabled;
        };
        for (const State& s : {State{kDiscInfoCloseSession, true}, State{kDiscInfoErase, false},
                               State{kDiscInfoRecover, false}, State{kDiscInfoReadTrack, false},
                               State{kDiscInfoCompareTrack, false}, State{kDiscInfoRefresh, true},
                               State{kDiscInfoCDText, true}})
            EXPECT_EQ(button(d, s.id)->isEnabled(), s.enabled) << s.id;
        // Selecting the data track reaches the controller.
        list->topLevelItem(0)->setSelected(true);
        // The selection holds row indexes, so the first and only row appears as 0.
        EXPECT_EQ(controller.m_selection, std::vector<size_t>{0});
        EXPECT_TRUE(button(d, kDiscInfoReadTrack)->isEnabled());
        EXPECT_TRUE(button(d, kDiscInfoCompareTrack)->isEnabled());
        EXPECT_FALSE(button(d, kDiscInfoRecover)->isEnabled());

        QTest::keyClick(&d, Qt::Key_F1);
        // Returns only after the close dialog, the closing itself and the message box, so the
        // texts read next describe the closed disc.
        click(d, kDiscInfoCloseSession);
        for (int id : {kDiscInfoType, kDiscInfoStatus, kDiscInfoRewritable, kDiscInfoUsed, kDiscInfoFree})
            after.push_back(d.text(id));
        EXPECT_FALSE(button(d, kDiscInfoCloseSession)->isEnabled());
        EXPECT_TRUE(list->selectedItems().isEmpty()) << "the refresh shows the disc anew";
        EXPECT_TRUE(d.findChild<QWidget*>("c1147")->isEnabled()) << "enabled again after the close";
        click(d, IDCANCEL);
    };
    boxes.expect(MsgIcon::None, "Session is closed successfully.");
    program->Window().RunCommand(ID_DISC_INFO);
    boxes.verifyAllShown();
    EXPECT_EQ(shownModals, (std::vector<std::string>{"dialog244", "dialog127"}));
    auto* help = dynamic_cast<BrowserHelp*>(CurrentHelpPort());
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->shown, std::vector<uint32_t>{0x20000 + 244}) << "F1: the dialog's help id";
    EXPECT_FALSE(closeChecked) << "clear when it opens";
    ASSERT_EQ(before.size(), 5u);
    EXPECT_EQ(before[1], "Recordable");
    EXPECT_EQ(before[2], "No");
    ASSERT_EQ(after.size(), 5u);
    EXPECT_EQ(after[1], "Unrecordable");
    MMC_DISC_INFO disc;
    // Asks the drive itself, so the result does not depend on what the window displayed.
    ASSERT_EQ(recorder->ReadDiscInfo(&disc), 0u);
    EXPECT_EQ(disc.DiscState(), 2) << "the disc is closed";
    EXPECT_EQ(program->App().m_discPolling, 1u);
}

TEST_F(DiscToolsWindows, CompareTrackFindsTheImageTheTrackWasMadeFromAndAChangedByte) {
    if (FindProgram("genisoimage").empty()) GTEST_SKIP() << "genisoimage is not installed";
    const fs::path iso = makeIso();
    writeDataDisc(dir.path() / "done", ReadFile(iso), ferrowex::Medium::CdR, true);
    ASSERT_EQ(backend().Insert(dir.path() / "done"), 0u);
    std::string changed = ReadFile(iso);
    // Byte 17 of block 40 has its lowest bit flipped; the file keeps its length, so only the
    // contents can give it away.
    changed[2048 * 40 + 17] ^= 1;
    WriteFile(dir.path() / "changed.iso", changed);
    // Used in order, one for each click on Compare Track: the matching image first, then the
    // changed one.
    chooser.fileAnswers = {iso, dir.path() / "changed.iso"};

    std::vector<std::map<int, std::string>> seen;
    bool disabledWhileComparing = false;
    onShown["dialog244"] = [&](ControlDialog& d) {
        auto* list = d.findChild<QTreeWidget*>("c1141");
        list->topLevelItem(0)->setSelected(true);
        QWidget* refresh = d.findChild<QWidget*>("c1147");
        // Only the first comparison is watched, so the counts checked at the end belong to the
        // matching image.
        seen = watchModeless("dialog32544", {kComparePath, kCompareCount, kCompareDone, kComparePercent}, [&] {
            QTimer probe;
            probe.setInterval(0);
            // The result is gathered with |=, so one turn with the button disabled is enough, and
            // the state after the comparison cannot erase it.
            QObject::connect(&probe, &QTimer::timeout, [&] { disabledWhileComparing |= !refresh->isEnabled(); });
            probe.start();
            click(d, kDiscInfoCompareTrack);
            probe.stop();
        });
        EXPECT_TRUE(refresh->isEnabled());
        click(d, kDiscInfoCompareTrack);
        click(d, IDCANCEL);
    };
    boxes.expect(MsgIcon::None, "Two tracks are compared.");
    boxes.expect(MsgIcon::None, "Two tracks are not compared.");
    program->Window().RunCommand(ID_DISC_INFO);
    boxes.verifyAllShown();
    ASSERT_EQ(chooser.fileRequests.size(), 2u);
    EXPECT_EQ(chooser.fileRequests[0].filterString, 222u);
    EXPECT_EQ(chooser.fileRequests[0].defaultExtension, "iso");
    EXPECT_TRUE(disabledWhileComparing);
    ASSERT_FALSE(seen.empty());
    // The same division as in writeDataDisc, so the window's total is checked against the number
    // of blocks on the disc.
    const uint32_t blocks = uint32_t(fs::file_size(iso) / 2048);
    EXPECT_EQ(seen.back().at(kCompareCount), std::to_string(blocks));
    EXPECT_EQ(seen.back().at(kCompareDone), std::to_string(blocks));
    EXPECT_EQ(seen.back().at(kComparePercent), "100%");
    EXPECT_EQ(seen.back().at(kComparePath), CompactPath(iso.string(), 32));
}

TEST_F(DiscToolsWindows, CdTextRowsShowTheDiscsWindows1252Texts) {
    // X is the letter of the Text reader, whose cue sheet carries the titles.
    CDrive* reader = CDReader_GetDriveFromDriveLetter('X');
    ASSERT_NE(reader, nullptr);
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> headers;
    onShown["dialog319"] = [&](ControlDialog& d) {
        auto* list = d.findChild<QTreeWidget*>("c1304");
        ASSERT_NE(list, nullptr);
        rows = rowsOf(list);
        headers = headersOf(list);
        for (int c = 0; c < list->columnCount(); ++c) EXPECT_GE(list->columnWidth(c), 80) << c;
        testing_support::SaveShot(d, "cd-text");
        click(d, IDOK);
    };
    // The viewer is opened directly on the drive, not through a menu. RunModal still goes through
    // the dialog hook, so the dialog319 handler above collects the rows and ends it.
    CDlgCDTextView viewer(reader);
    EXPECT_EQ(RunModal(viewer), IDOK);
    EXPECT_EQ(headers,
              (std::vector<std::string>{"Disc / Tracks", "Title", "Performer", "Songwriter", "Composer", "Arranger"}));
    const std::vector<std::vector<std::string>> expected = {
        {"Disc", "Sommer\xC3\xA9", "Band", "", "", ""},
        {"Track 01", "Eins", "Ana", "", "", ""},
        {"Track 02", "Zwei", "", "Bo", "", ""},
    };
    EXPECT_EQ(rows, expected);
}

TEST_F(DiscToolsWindows, CompareCdsShowsItsProgressAndTheOutcome) {
    CDrive* first = CDReader_GetDriveFromDriveLetter('W');
    CDrive* copy = CDReader_GetDriveFromDriveLetter('Y');
    CDrive* changed = CDReader_GetDriveFromDriveLetter('Z');
    ASSERT_TRUE(first && copy && changed);
    const std::vector<int> controls = {kCompareDone, kComparePercent};
    boxes.expect(MsgIcon::None, "CD comparison passed.");
    // Starts at a non-zero value, so the 0 expected below has to come from the comparison.
    uint32_t status = 1;
    std::vector<std::map<int, std::string>> seen =
        watchModeless("dialog269", controls, [&] { status = RunCompareCDs(program->App(), first, copy); });
    boxes.verifyAllShown();
    EXPECT_EQ(status, 0u);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().at(kCompareDone), std::to_string(kAudioBlocks));
    EXPECT_EQ(seen.back().at(kComparePercent), "100%");

    // Boxes are expected in the order they come up: first the count of differing blocks, then the
    // verdict.
    boxes.expect(MsgIcon::None, "CD comparison error: at least 1 different block(s) found.");
    boxes.expect(MsgIcon::None, "Two tracks are not compared.");
    seen = watchModeless("dialog269", controls, [&] { status = RunCompareCDs(program->App(), first, changed); });
    boxes.verifyAllShown();
    EXPECT_EQ(status, kCompareDifferent);
    ASSERT_FALSE(seen.empty());
    // The count stays at 27, short of block 50 where the byte was changed; for equal discs it
    // reached 100.
    EXPECT_EQ(seen.back().at(kCompareDone), "27");
}

TEST_F(DiscToolsWindows, CompareCdsFromTheCdCopyFormComparesTheSourceWithTheTarget) {
    // The same bytes as in the First reader and likewise a single track, so source and target have
    // to match.
    writeAudioDisc(dir.path() / "copied", audioBytes, 1);
    ASSERT_EQ(backend().Insert(dir.path() / "copied"), 0u);
    BrislexMainWindow& window = program->Window();
    window.RunCommand(ID_PROJECT_CD_COPY);
    ASSERT_NE(window.CurrentCDCopyForm(), nullptr);
    QComboBox* source = window.CurrentCDCopyForm()->Child()->SourceList();
    QComboBox* target = window.CurrentCDCopyForm()->Child()->TargetList();
    // Items are picked by the drive letter at their end, which leaves the name and firmware in the
    // caption open.
    for (int i = 0; i < source->count(); ++i)
        if (source->itemText(i).endsWith("(W:)")) source->setCurrentIndex(i);
    for (int i = 0; i < target->count(); ++i)
        if (target->itemText(i).endsWith("(R:)")) target->setCurrentIndex(i);
    window.RefreshStates();
    ASSERT_TRUE(window.ActionOf(ID_COMPARE_CDS)->isEnabled());
    boxes.expect(MsgIcon::None, "CD comparison passed.");
    const auto seen = watchModeless("dialog269", {kCompareDone}, [&] { window.RunCommand(ID_COMPARE_CDS); });
    boxes.verifyAllShown();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().at(kCompareDone), std::to_string(kAudioBlocks));
}

TEST_F(DiscToolsWindows, CompareCdsWindowShowsTheDiscAndTrackTexts) {
    CDrive* first = CDReader_GetDriveFromDriveLetter('W');
    CDrive* copy = CDReader_GetDriveFromDriveLetter('Y');
    boxes.expect(MsgIcon::None, "CD comparison passed.");
    std::vector<std::string> labels;
    QTimer timer;
    timer.setInterval(0);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            // Takes the labels from the first turn in which the window is visible; once they are
            // collected, later turns change nothing.
            if (w->objectName() != "dialog269" || !w->isVisible() || !labels.empty()) continue;
            for (QLabel* l : w->findChildren<QLabel*>()) labels.push_back(l->text().toStdString());
        }
    });
    timer.start();
    // Built here instead of by RunCompareCDs, so that its text members can still be read after the
    // comparison and matched with the labels.
    CDlgCompareCDs window(program->App());
    EXPECT_EQ(CompareCDs(first, copy, window), 0u);
    timer.stop();
    boxes.verifyAllShown();
    auto shows = [&](const std::string& text) {
        return std::find(labels.begin(), labels.end(), text) != labels.end();
    };
    EXPECT_TRUE(shows(window.m_type)) << window.m_type;
    // Some labels hold several of the controller's texts joined by four spaces, so the expected
    // text is joined the same way.
    EXPECT_TRUE(shows(window.m_trackCount + "    " + window.m_total));
    EXPECT_TRUE(shows(window.m_track + "    " + window.m_mode + "    " + window.m_size));
    EXPECT_TRUE(shows("Compared:"));
}

TEST_F(DiscToolsWindows, CompareFilesNeedsTwoExistingFoldersAndLeadsToTheReport) {
    const fs::path one = dir.path() / "one", two = dir.path() / "two";
    WriteFile(one / "same.txt", "same");
    WriteFile(two / "same.txt", "same");
    // Both versions are five bytes long, so a comparison of sizes would not tell them apart; the
    // report has to come from the contents.
    WriteFile(one / "note.txt", "first");
    WriteFile(two / "note.txt", "other");
    chooser.folderAnswers = {one};
    const std::string missing = (dir.path() / "missing").string();
    // Presses OK three times. The first two each bring up one message box and leave the dialog
    // open; the third has two existing folders and ends it.
    onShown["dialog32548"] = [&](ControlDialog& d) {
        testing_support::SaveShot(d, "compare-folders");
        auto* first = d.findChild<QLineEdit*>("c1028");
        auto* second = d.findChild<QLineEdit*>("c1029");
        ASSERT_TRUE(first && second);
        click(d, IDOK);  // both empty: 252
        click(d, CDlgCompareFolders::kFirstBrowse);
        EXPECT_EQ(first->text().toStdString(), one.string());
        second->setText(QString::fromStdString(missing));
        click(d, IDOK);  // 253 naming the missing folder
        second->setText(QString::fromStdString(two.string()));
        click(d, IDOK);
    };
    boxes.expect(MsgIcon::None, "Please enter a name for the folder.");
    boxes.expect(MsgIcon::None, "Invalid folder name: " + missing);
    program->Window().RunCommand(ID_COMPARE_FILES);
    boxes.verifyAllShown();
    const fs::path report = fs::path(program->App().m_settings.Directory) / "CmpDir.txt";
    const std::string text = ReadFile(report);
    // The report names the folders on two lines separated by a carriage return and line feed, in
    // the order they were entered.
    EXPECT_NE(text.find(one.string() + "\r\n" + two.string()), std::string::npos) << text;
    EXPECT_NE(text.find("Different contents: note.txt"), std::string::npos) << text;
    EXPECT_EQ(text.find("same.txt"), std::string::npos) << text;
    EXPECT_EQ(opener.opened, std::vector<std::string>{report.string()});
}

TEST_F(DiscToolsWindows, AQuickEraseFromTheFrameLeavesABlankDisc) {
    writeDataDisc(dir.path() / "written", std::string(2048 * 50, 'x'), ferrowex::Medium::CdRw, true);
    ASSERT_EQ(backend().Insert(dir.path() / "written"), 0u);
    // Keeps the disc in the drive after the erase; ReadDiscInfo below needs it there.
    program->App().m_settings.EjectDiscAfterBurn = 0;
    onShown["dialog239"] = [&](ControlDialog& d) {
        testing_support::SaveShot(d, "erase");
        auto* box = d.findChild<QComboBox*>("c1006");
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->count(), 1);
        EXPECT_EQ(d.check(kEraseQuick), 1);
        EXPECT_EQ(d.check(kEraseFull), 0);
        EXPECT_FALSE(d.findChild<QWidget*>("c1094")->isVisibleTo(&d));
        EXPECT_FALSE(d.isVisible(kEraseRemaining));
        // A full erase chosen, then the box's choice sets quick again.
        click(d, kEraseFull);
        auto& controller = dynamic_cast<CDlgEraseDisc&>(d.controller());
        EXPECT_EQ(controller.m_eraseType, kEraseTypeFull);
        // Emits the signal by hand. The box has one entry, so choosing it again through
        // setCurrentIndex would change nothing, and activated is otherwise sent only for a user's
        // choice.
        box->activated(0);
        EXPECT_EQ(controller.m_eraseType, kEraseTypeQuick);
        EXPECT_EQ(d.check(kEraseQuick), 1);
        click(d, kEraseStart);
    };
    // The question has to be answered Yes for the erase to start; the completion notice follows
    // it.
    boxes.expect(MsgIcon::None, LoadString(283), MsgResult::Yes);
    boxes.expect(MsgIcon::Information, "Erase operation was completed.");
    program->Window().RunCommand(ID_ERASE);
    boxes.verifyAllShown();
    EXPECT_EQ(shownModals, std::vector<std::string>{"dialog239"});
    MMC_DISC_INFO disc;
    ASSERT_EQ(recorder->ReadDiscInfo(&disc), 0u);
    EXPECT_EQ(disc.DiscState(), 0) << "blank";
    EXPECT_EQ(program->App().m_discPolling, 1u);
}

TEST_F(DiscToolsWindows, EraseFromDiscInfoShowsTheBlankDiscAfterwards) {
    writeDataDisc(dir.path() / "written", std::string(2048 * 50, 'x'), ferrowex::Medium::CdRw, true);
    ASSERT_EQ(backend().Insert(dir.path() / "written"), 0u);
    program->App().m_settings.EjectDiscAfterBurn = 0;
    std::string statusAfter;
    // Starts at 1, the value for running polling, so the 0 expected later proves that the erase
    // dialog was opened with polling off.
    uint32_t pollingDuringErase = 1;
    size_t rowsAfter = 1;
    onShown["dialog239"] = [&](ControlDialog& d) {
        pollingDuringErase = program->App().m_discPolling;
        click(d, kEraseStart);
    };
    onShown["dialog244"] = [&](ControlDialog& d) {
        EXPECT_TRUE(button(d, kDiscInfoErase)->isEnabled());
        EXPECT_EQ(d.text(kDiscInfoRewritable), "Yes");
        // Returns when the erase dialog has ended, so the status and the row count read next come
        // from the refreshed window.
        click(d, kDiscInfoErase);
        statusAfter = d.text(kDiscInfoStatus);
        rowsAfter = size_t(d.findChild<QTreeWidget*>("c1141")->topLevelItemCount());
        click(d, IDCANCEL);
    };
    boxes.expect(MsgIcon::None, LoadString(283), MsgResult::Yes);
    boxes.expect(MsgIcon::Information, "Erase operation was completed.");
    program->Window().RunCommand(ID_DISC_INFO);
    boxes.verifyAllShown();
    EXPECT_EQ(shownModals, (std::vector<std::string>{"dialog244", "dialog239"}));
    EXPECT_EQ(pollingDuringErase, 0u);
    EXPECT_EQ(statusAfter, "Blank");
    EXPECT_EQ(rowsAfter, 0u);
}

TEST_F(DiscToolsWindows, ReadTrackOffersTheSaveDialogForEachSelectedTrack) {
    // An audio disc of two tracks in the recorder.
    writeAudioDisc(dir.path() / "audio", std::string(600 * 2352, '\3'), 2);
    ASSERT_EQ(backend().Insert(dir.path() / "audio"), 0u);
    struct Asked {
        std::string title, suffix;
        QStringList filters;
    };
    std::vector<Asked> asked;
    // Turning the dialog down at once keeps the conversion from starting and lets the command move
    // on to the next track.
    program->FileDialogs().onShown = [&](QFileDialog& d) {
        asked.push_back({d.windowTitle().toStdString(), d.defaultSuffix().toStdString(), d.nameFilters()});
        d.reject();
    };
    onShown["dialog244"] = [&](ControlDialog& d) {
        auto* list = d.findChild<QTreeWidget*>("c1141");
        ASSERT_EQ(list->topLevelItemCount(), 2);
        // The second row is selected before the first, so the order of the dialogs shows that list
        // order counts and not the order of selection.
        list->topLevelItem(1)->setSelected(true);
        EXPECT_TRUE(button(d, kDiscInfoReadTrack)->isEnabled());
        EXPECT_FALSE(button(d, kDiscInfoCompareTrack)->isEnabled()) << "an audio track";
        list->topLevelItem(0)->setSelected(true);
        click(d, kDiscInfoReadTrack);
        click(d, IDCANCEL);
    };
    program->Window().RunCommand(ID_DISC_INFO);
    // The conversion save dialog for each track, in list order; both were
    // declined, so nothing is read.
    ASSERT_EQ(asked.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(asked[i].title, std::string("Convert file: ") + (i == 0 ? "Track01" : "Track02"));
        EXPECT_EQ(asked[i].suffix, "wav");
        EXPECT_EQ(asked[i].filters.size(), 3) << asked[i].filters.join(";").toStdString();
        EXPECT_TRUE(asked[i].filters.value(0).startsWith("Wave Files")) << asked[i].filters.join(";").toStdString();
    }
    EXPECT_TRUE(chooser.fileRequests.empty());
}

TEST_F(DiscToolsWindows, ReadTrackWritesTheTracksBlocksIntoAWave) {
    if (FindProgram("sox").empty()) GTEST_SKIP() << "sox is not installed";
    std::string bytes(600 * 2352, '\0');
    // A varying pattern, so that reading the wrong track or starting at the wrong block gives
    // different bytes.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char((i * 31 + i / 2352) & 0xFF);
    writeAudioDisc(dir.path() / "audio", bytes, 2);
    ASSERT_EQ(backend().Insert(dir.path() / "audio"), 0u);
    const fs::path target = dir.path() / "t2.wav";
    std::string title;
    program->FileDialogs().onShown = [&](QFileDialog& d) {
        title = d.windowTitle().toStdString();
        d.selectFile(QString::fromStdString(target.string()));
        // accept is a protected slot of QFileDialog, so it is invoked by name.
        QMetaObject::invokeMethod(&d, "accept");
    };
    onShown["dialog131"] = [](ControlDialog&) {};  // the conversion runs and ends it
    onShown["dialog244"] = [&](ControlDialog& d) {
        d.findChild<QTreeWidget*>("c1141")->topLevelItem(1)->setSelected(true);
        click(d, kDiscInfoReadTrack);
        click(d, IDCANCEL);
    };
    program->Window().RunCommand(ID_DISC_INFO);
    EXPECT_EQ(title, "Convert file: Track02");
    ASSERT_TRUE(fs::exists(target));
    const fs::path raw = dir.path() / "t2.raw";
    std::string output;
    // sox strips the wave header and leaves plain samples to compare with the disc's blocks.
    ASSERT_EQ(RunProgram({"sox", target.string(), "-t", "raw", raw.string()}, &output), 0) << output;
    // Track 2 begins after 300 * 2352 = 705600 bytes. The comparison sits inside EXPECT_TRUE so
    // that a failure does not print both buffers.
    EXPECT_TRUE(ReadFile(raw) == bytes.substr(300 * 2352)) << "the second track's blocks";
}

TEST_F(DiscToolsWindows, AnEraseThatTimesOutDropsTheLibrarysLateEndNotice) {
    ASSERT_EQ(backend().InsertBlank(ferrowex::Medium::CdRw, 333000), 0u);
    // An arbitrary fixed start, 20000 days after the epoch; only the time that passes from there
    // matters.
    platform::ports::FakeClock clock{std::chrono::system_clock::time_point(std::chrono::hours(24 * 20000))};
    ClockStepper stepper(clock);
    // The two gates hold two different waits. This one freezes the program's fake clock while the
    // handler inspects the running erase; the drives' gate keeps the library's erase from ending
    // before the time-out.
    stepper.gate.close();
    blankTime.gate.close();
    EraseDiscPorts erasePorts;
    erasePorts.clock = &clock;
    erasePorts.spinSleeper = &stepper;
    // Declared after the clock and the stepper, so it is destroyed before them; its ports point to
    // both.
    QtFrameTools tools(program->App(), host->invoker(), nullptr, erasePorts);

    std::map<int, bool> enabled;
    bool remainingShown = false, stayedOpen = false;
    onShown["dialog239"] = [&](ControlDialog& d) {
        click(d, kEraseStart);
        // Read straight after the click, which returns while the erase is still under way because
        // both gates are closed.
        remainingShown = d.findChild<QWidget*>("c1094")->isVisibleTo(&d) && d.isVisible(kEraseRemainingLabel);
        for (int id : {kEraseStart, kEraseClose, kEraseEject, kEraseRecorderBox, kEraseQuick, kEraseFull})
            enabled[id] = d.isEnabled(id);
        testing_support::SaveShot(d, "erase-running");
        // The Close button is off, and so are Escape and the close box.
        QTest::keyClick(&d, Qt::Key_Escape);
        stayedOpen = d.QWidget::isVisible();
        // From here the fake clock runs in half-second steps up to the time-out, while the drive's
        // own erase is still held. The dialog then closes by itself, so no button is pressed here.
        stepper.gate.open();
    };
    boxes.expect(MsgIcon::None, LoadString(283), MsgResult::Yes);
    boxes.expect(MsgIcon::Error, "Erase operation failed.");
    EXPECT_EQ(tools.Run(IDD_ERASE_DISC, recorder), IDOK);
    boxes.verifyAllShown();
    EXPECT_TRUE(remainingShown);
    EXPECT_TRUE(stayedOpen);
    const std::map<int, bool> expected = {{kEraseStart, false},     {kEraseClose, false}, {kEraseEject, false},
                                          {kEraseRecorderBox, false}, {kEraseQuick, true},  {kEraseFull, false}};
    EXPECT_EQ(enabled, expected);
    // The window and its controller are gone; the library ends now.
    blankTime.gate.open();
    // First the drive's erase has to finish, then its notice, queued for the program's thread, has
    // to be delivered. Looking at the log before both steps would be too early.
    backend().WaitForBlank();
    host->processPendingEvents();
    EXPECT_TRUE(logged("after its window had gone"));
}

}  // namespace
}  // namespace brislex::ui
