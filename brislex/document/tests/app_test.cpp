// The application object: start-up in its fixed order against fakes of the
// windows, the drive lists over virtual drives, the write-cache buffers,
// shut-down, and a new layout.
#include "brislex/document/app.h"

#include <algorithm>
#include <cstdio>

#include "brislex/document/string_table.h"
#include "brislex/document/tests/app_fixture.h"
#include "sonwick/sonwick.h"

namespace brislex {
namespace {

using platform::ports::MsgIcon;
using platform::registry::Value;
using testing::AppFixture;

// Runs the whole application against fakes that write to one shared journal, so the order of steps
// across windows, settings, memory and the writing library can be compared as a single list. A
// test sets up drives, stored settings or expected message boxes before start(), then checks the
// journal and the application's members. Tests with several rows call TearDown and SetUp
// themselves for a new application; the temporary folder and the journal outlive that, so settings
// carry over and old lines have to be cleared. The helper here looks for a whole line, mostly to
// show that a step did not happen.
bool contains(const testing::Journal& journal, const std::string& line) {
    return std::find(journal.begin(), journal.end(), line) != journal.end();
}

using AppStartup = AppFixture;

TEST_F(AppStartup, RunsItsStepsInOrderAndListsTheDrives) {
    configureDrives(1, 1);
    ASSERT_TRUE(start());
    const testing::Journal expected = {"resources",
                                       "cursors",
                                       "recent 0",
                                       "splash",
                                       "InitWriterLibraryA 128",
                                       "InitWriterLibraryB 128",
                                       "template",
                                       "main window",
                                       "show"};
    // The "set" lines are left out: a first start writes its defaults, and their order is checked
    // with the settings.
    testing::Journal steps;
    for (const std::string& line : journal)
        if (line.rfind("set ", 0) != 0) steps.push_back(line);
    EXPECT_EQ(steps, expected);
    // The virtual recorder and the image-file recorder; the reader and the
    // virtual recorder, which reads its disc too.
    ASSERT_EQ(app().m_writers.size(), 2u);
    ASSERT_EQ(app().m_readers.size(), 2u);
    EXPECT_EQ(app().m_writers[0]->m_DriveInfo.Name(), "Virtual Writer 0");
    EXPECT_EQ(app().m_writers[1]->m_DriveInfo.DriveType(), DRIVE_INFO::kImageFileRecorder);
    // No drive index was stored, so the default of 0 selects the first drive of each list.
    EXPECT_EQ(app().m_currentWriter, app().m_writers[0]);
    EXPECT_EQ(app().m_currentReader, app().m_readers[0]);
    EXPECT_EQ(app().m_readerDiscId, -1);
    EXPECT_EQ(app().m_recorderDiscId, -1);
    EXPECT_EQ(app().Document()->m_layoutType, kLayoutNone);
    EXPECT_EQ(app().View()->GetProjectType(), kProjectNone);
}

// No drive configuration is written here. The image-file recorder is still listed, but it does not
// count as a reader, so the reader list is empty and the current reader null.
TEST_F(AppStartup, WithTheImageFileRecorderAloneItIsTheCurrentRecorder) {
    ASSERT_TRUE(start());
    ASSERT_EQ(app().m_writers.size(), 1u);
    EXPECT_EQ(app().m_currentWriter->m_DriveInfo.DriveType(), DRIVE_INFO::kImageFileRecorder);
    EXPECT_TRUE(app().m_readers.empty());
    EXPECT_EQ(app().m_currentReader, nullptr);
}

TEST_F(AppStartup, AStoredDriveIndexOutsideItsListSelectsTheFirstDrive) {
    struct Row {
        int32_t writer, reader;
        size_t expectWriter, expectReader;
    };
    // Two recorders (virtual, image file), three readers (two images and
    // the virtual recorder).
    const Row rows[] = {
        {1, 2, 1, 2},
        {2, 3, 0, 0},
        {-1, -1, 0, 0},
        {0, 7, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.writer) + " " + std::to_string(row.reader));
        // Ends the former row's application and drive list. The settings file remains, so both
        // indexes have to be stored again for each row.
        TearDown();
        SetUp();
        configureDrives(2, 1);
        storeSetting("DefaultCDWriter", Value::dword(uint32_t(row.writer)));
        storeSetting("DefaultCDReader", Value::dword(uint32_t(row.reader)));
        ASSERT_TRUE(start());
        ASSERT_EQ(app().m_writers.size(), 2u);
        ASSERT_EQ(app().m_readers.size(), 3u);
        EXPECT_EQ(app().m_currentWriter, app().m_writers[row.expectWriter]);
        EXPECT_EQ(app().m_currentReader, app().m_readers[row.expectReader]);
        // The index is corrected along with the pointer, so the setting names the drive that is
        // really selected.
        EXPECT_EQ(app().m_settings.DefaultCDWriter, row.expectWriter);
        EXPECT_EQ(app().m_settings.DefaultCDReader, row.expectReader);
    }
}

// The store is the first thing start-up cannot do without: it shows one message and stops before
// the cursors and the splash window.
TEST_F(AppStartup, AnUnusableSettingsStoreEndsStartUpBeforeAnyWindow) {
    // A plain file takes the place of the folder, so the store can be neither opened nor created
    // below it.
    platform::testing::WriteFile(dir_ / "blocker", "a file where the store's folder would be");
    testing::JournalingSettings blocked(journal, dir_ / "blocker" / "user.sqlite");
    CBrislexApp& app = makeApp(&blocked);
    desktop.boxes.expect(MsgIcon::None, LoadString(IDS_NOT_INSTALLED));
    EXPECT_FALSE(app.InitInstance({}));
    desktop.boxes.verifyAllShown();
    // Loading the resources comes before the settings, since the text of the message has to be
    // available.
    EXPECT_EQ(journal, testing::Journal{"resources"});
    // Shut-down after the failed start ends nothing that was not begun.
    app.ExitInstance();
    EXPECT_FALSE(contains(journal, "ExitWriterLibraryA with 0 recorders"));
    EXPECT_EQ(list().References(), 0);
}

// The file is no database. Start-up must still succeed, with a new store holding the defaults and
// the old file kept under another name.
TEST_F(AppStartup, ADamagedSettingsStoreIsKeptAsideAndTheDefaultsStartAnew) {
    platform::testing::WriteFile(settingsFile(), std::string(4096, 'j'));
    ASSERT_TRUE(start());
    EXPECT_EQ(app().m_settings.MeasurePercentage, 25u);
    size_t kept = 0;
    // Adds one for each name that begins with the prefix; the rest of the name is left open.
    for (const auto& entry : std::filesystem::directory_iterator(settingsFile().parent_path()))
        kept += entry.path().filename().string().rfind("user.sqlite.damaged-", 0) == 0;
    EXPECT_EQ(kept, 1u);
}

// Having no recorder is no reason to stop: start-up goes on with a null current recorder and index
// 0.
TEST_F(AppStartup, WithoutARecorderItSaysSoOnceAndStillShowsTheWindow) {
    // Without this the list would still hold the image-file recorder, and the message would not
    // come.
    writers.listNone = true;
    desktop.boxes.expect(MsgIcon::None, LoadString(IDS_NO_RECORDER));
    ASSERT_TRUE(start());
    desktop.boxes.verifyAllShown();
    EXPECT_EQ(desktop.boxes.shown().size(), 1u);
    EXPECT_EQ(journal.back(), "show");
    EXPECT_EQ(app().m_currentWriter, nullptr);
    EXPECT_EQ(app().m_settings.DefaultCDWriter, 0u);
}

TEST_F(AppStartup, SonwicksBoxesReachTheProgramsBoxesUnderTheProductTitle) {
    ASSERT_TRUE(start());
    NoDeviceMci none;
    // The port is global and points to a local object, so it is reset before the test ends.
    Sonwick_SetMciPort(&none);
    desktop.boxes.expect(MsgIcon::None, "No audio playback device is available.");
    CWaveFile wave;
    CString path = (dir_ / "missing.wav").string();
    // The result is the missing device and not the missing file, which shows that the call reached
    // the replaced port.
    EXPECT_EQ(wave.PlayWaveFile(path), MciPort::ErrDeviceNotInstalled);
    Sonwick_SetMciPort(nullptr);
    desktop.boxes.verifyAllShown();
    ASSERT_EQ(desktop.boxes.shown().size(), 1u);
    EXPECT_EQ(desktop.boxes.shown()[0].caption, "Karsk Brisling Standard");
}

// Each row gives the lines expected from the forms. Capitals and a dash are accepted for a switch,
// /a takes several files, the file after /m is not passed on, and a bare file name without a
// switch opens no form.
TEST_F(AppStartup, EachSwitchStartsItsProject) {
    struct Row {
        std::vector<std::string> arguments;
        std::vector<std::string> formLines;  // what reached the forms
        bool superVideo;
    };
    const Row rows[] = {
        {{"/a", "t1.wav", "t2.mp3"},
         {"create 3 id 3", "form 3 panes", "form 3 audio t1.wav", "form 3 audio t2.mp3"},
         false},
        {{"-C"}, {"create 1 id 1", "form 1 panes"}, false},
        {{"/d"}, {"create 2 id 2", "form 2 panes"}, false},
        {{"/l"}, {"create 8 id 8", "form 8 panes", "form 8 initial update"}, false},
        {{"/m", "x.wav"}, {"create 6 id 6", "form 6 panes"}, false},
        {{"/s", "clip.mpg"}, {"create 5 id 5", "form 5 panes", "form 5 video clip.mpg"}, true},
        {{"/v", "clip.mpg"}, {"create 5 id 5", "form 5 panes", "form 5 video clip.mpg"}, false},
        {{"layout.brl"}, {}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.arguments[0]);
        TearDown();
        // Cleared after TearDown, because shutting down the former row's application writes to the
        // journal as well.
        journal.clear();
        SetUp();
        // Starts from the opposite value, so the switch has to set the flag itself. It comes after
        // SetUp, which sets the flag to false.
        SetSuperVideo(!row.superVideo);
        ASSERT_TRUE(start(row.arguments));
        std::vector<std::string> formLines;
        for (const std::string& line : journal)
            if (line.rfind("create", 0) == 0 || line.rfind("form", 0) == 0)
                formLines.push_back(line);
        EXPECT_EQ(formLines, row.formLines);
        // Looks at the letter behind the switch sign. Only /s and /v have to set the flag; both
        // open form 5 and differ in nothing else.
        if (row.arguments[0][1] == 's' || row.arguments[0][1] == 'v') {
            EXPECT_EQ(IsSuperVideo(), row.superVideo);
        }
        EXPECT_EQ(journal.back(), "show");
    }
}

// The file begins like a layout and then breaks off into other text. The message comes first, then
// start-up fails, and the name must not join the recent files.
TEST_F(AppStartup, ALayoutThatCannotBeOpenedEndsStartUpAfterItsMessage) {
    platform::testing::WriteFile(dir_ / "damaged.brl", "KARSK_CDLAYOUTV4 and then nothing sound");
    desktop.boxes.expect(MsgIcon::Warning, "Unexpected file format.");
    EXPECT_FALSE(start({"/o", (dir_ / "damaged.brl").string()}));
    desktop.boxes.verifyAllShown();
    EXPECT_FALSE(contains(journal, "show"));
    EXPECT_TRUE(app().RecentFiles().empty());
}

TEST_F(AppStartup, AnOpenedLayoutJoinsTheRecentFilesKeptInTheStore) {
    {
        // The first run saves a data layout for the second run to open.
        makeApp();
        ASSERT_TRUE(start({"/d"}));
        app().Document()->SetModifiedFlag(false);
        ASSERT_TRUE(app().Document()->OnSaveDocument(dir_ / "one.brl"));
        app().ExitInstance();
    }
    // A second run in the same temporary folder, so the saved layout and the settings file are
    // still there.
    TearDown();
    SetUp();
    ASSERT_TRUE(start({"/O", (dir_ / "one.brl").string()}));
    EXPECT_EQ(app().Document()->m_layoutType, kLayoutData);
    EXPECT_EQ(app().View()->GetProjectType(), kProjectData);
    EXPECT_EQ(app().RecentFiles(), std::vector<std::string>{(dir_ / "one.brl").string()});
    EXPECT_EQ(host.recent, app().RecentFiles());
    // The list keeps four names, the latest first.
    for (const char* name : {"a", "b", "c", "d", "e"}) app().AddToRecentFileList(name);
    // Five more names after "one.brl" make six; that one and "a" drop off the end.
    EXPECT_EQ(app().RecentFiles(), (std::vector<std::string>{"e", "d", "c", "b"}));
    auto store =
        platform::registry::Store::open(settingsFile(), platform::registry::Store::Mode::ReadOnly);
    ASSERT_TRUE(store);
    // Read while the application is still running, so the list is stored as it changes and not
    // only at shut-down. File1 is the latest name.
    const auto first =
        store->read("Software\\Halvern\\Karsk Brisling Standard\\Recent File List", "File1");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->asString(), "e");
}

TEST_F(AppStartup, TheWriteCacheBuffersAreZeroFilledAndOfTheirSize) {
    ASSERT_TRUE(start());
    EXPECT_EQ(memory.sizes, (std::vector<size_t>{1016064, 1016064}));
    EXPECT_EQ(app().m_bufferSize, 1016064u);
    for (const uint8_t* buffer : {app().m_writeBuffer1, app().m_writeBuffer2}) {
        // Checked before the contents, as the scan below would read through a null pointer.
        ASSERT_NE(buffer, nullptr);
        EXPECT_TRUE(
            std::all_of(buffer, buffer + kWriteCacheSize, [](uint8_t b) { return b == 0; }));
    }
}

// With failAt at 2 the first buffer is granted and the second refused. Start-up then shows the
// memory message and stops before the window.
TEST_F(AppStartup, ASecondBufferThatCannotBeHadEndsStartUpWithTheMemoryMessage) {
    memory.failAt = 2;
    desktop.boxes.expect(MsgIcon::None, LoadString(IDS_OUT_OF_MEMORY));
    EXPECT_FALSE(start());
    desktop.boxes.verifyAllShown();
    EXPECT_FALSE(contains(journal, "show"));
    // The first buffer goes when the application does.
    app().ExitInstance();
    // Just one free: the first buffer was kept after the failed start, and the second did not
    // exist.
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "free buffer"), 1);
}

// The order matters: the settings are saved first, and the writing library ends last.
TEST_F(AppStartup, ShutDownSavesFreesAndEndsTheWritingLibraryInOrder) {
    configureDrives(1, 1);
    ASSERT_TRUE(start());
    CDrive* reader = app().m_readers[0];
    // Drops the lines of start-up, so that the list below holds shut-down alone.
    journal.clear();
    app().m_windowX = -5;
    app().m_windowY = 20;
    EXPECT_EQ(app().ExitInstance(), 0);
    // Both library lines count 2 recorders, so the drives still exist when it ends. Were they
    // released before, the count would be 0.
    const testing::Journal expected = {
        "set WindowPosition", "set WindowSize", "set TopWindowSize", "set DefaultCDReader",
        "set DefaultCDWriter", "free cursors", "free resources", "free buffer", "free buffer",
        // The drive objects are the library's until it ends.
        "ExitWriterLibraryA with 2 recorders", "ExitWriterLibraryB with 2 recorders"};
    EXPECT_EQ(journal, expected);
    EXPECT_TRUE(app().m_writers.empty());
    EXPECT_TRUE(app().m_readers.empty());
    EXPECT_EQ(app().m_writeBuffer1, nullptr);
    EXPECT_EQ(list().References(), 0);
    (void)reader;
    // A second shut-down ends nothing twice.
    journal.clear();
    // The members are already empty and null by now, so the steps have nothing left to end.
    app().ExitInstance();
    EXPECT_FALSE(contains(journal, "ExitWriterLibraryA with 0 recorders"));
}

// On the older Windows line a minor version of 0 gives 0 and the higher ones tried give 1. On NT
// only 5.1 gives 1, so even the later 6.1 gives 0. The POSIX platform gives 1.
TEST_F(AppStartup, TheWmaFlagFollowsTheVersionTests) {
    struct Row {
        uint32_t platform, major, minor, wma;
    };
    const Row rows[] = {
        {VER_PLATFORM_WIN32_WINDOWS, 4, 0, 0},
        {VER_PLATFORM_WIN32_WINDOWS, 4, 10, 1},
        {VER_PLATFORM_WIN32_WINDOWS, 4, 90, 1},
        {VER_PLATFORM_WIN32_WINDOWS, 4, 3, 1},
        {VER_PLATFORM_WIN32_NT, 4, 0, 0},
        {VER_PLATFORM_WIN32_NT, 5, 0, 0},
        {VER_PLATFORM_WIN32_NT, 5, 1, 1},
        {VER_PLATFORM_WIN32_NT, 6, 1, 0},
        {kPlatformPosix, 6, 1, 1},
    };
    for (const Row& row : rows) {
        SetVersionRecordForTesting(OsVersionRecord{row.platform, row.major, row.minor});
        EXPECT_EQ(WmaSupportedBySystem(), row.wma)
            << row.platform << " " << row.major << "." << row.minor;
    }
    // Removes the replaced version, so start-up works with the record of the system that runs the
    // test.
    SetVersionRecordForTesting(std::nullopt);
    ASSERT_TRUE(start());
    EXPECT_EQ(app().m_wmaSupported, 1u);
}

using AppCommands = AppFixture;

TEST_F(AppCommands, NewKeepsTheKindOfTheOpenLayout) {
    ASSERT_TRUE(start({"/d"}));
    CBrislexDoc& doc = *app().Document();
    addFile(doc, "notes.txt");
    // An unmodified layout is replaced without the save question; adding the file alone could have
    // raised it.
    doc.SetModifiedFlag(false);
    testing::RecordingView pane;
    doc.AddView(ViewClass::DirView, &pane);
    // Start-up has already used the frame, and only the calls made by the new layout are of
    // interest.
    desktop.frame.calls.clear();

    app().OnFileNew();
    EXPECT_EQ(doc.m_layoutType, kLayoutData);
    EXPECT_EQ(int(doc.m_root.GetChildListPtr()->GetCount()), 0);
    // One update with hint 3 and the root: the pane is told once to show the emptied tree.
    EXPECT_EQ(pane.calls, std::vector<std::string>{"update 3 root"});
    EXPECT_EQ(desktop.frame.calls, std::vector<std::string>{"update info bar"});
    // The pane is local to the test while the document lives on until TearDown, so it has to be
    // taken out of the view list first.
    doc.RemoveView(&pane);
}

// Cancel at the save question must stop the command before anything changes: the file, the
// modified flag and the kind stay, and the pane hears nothing.
TEST_F(AppCommands, NewAnsweredWithCancelLeavesTheLayoutAlone) {
    ASSERT_TRUE(start({"/d"}));
    CBrislexDoc& doc = *app().Document();
    addFile(doc, "notes.txt");
    doc.SetModifiedFlag(true);
    testing::RecordingView pane;
    doc.AddView(ViewClass::DirView, &pane);
    save.answer = kAnswerCancel;

    app().OnFileNew();
    EXPECT_EQ(save.titles.size(), 1u);
    // The answer is kept for the steps that follow the question, which is how they learn that they
    // have to stop.
    EXPECT_EQ(app().m_chain.LastAnswer, kAnswerCancel);
    EXPECT_EQ(doc.m_layoutType, kLayoutData);
    EXPECT_EQ(int(doc.m_root.GetChildListPtr()->GetCount()), 1);
    EXPECT_TRUE(doc.IsModified());
    EXPECT_TRUE(pane.calls.empty());
    doc.RemoveView(&pane);
}

TEST_F(AppCommands, OptionsAcceptedAreSavedAndTheBackgroundReloaded) {
    ASSERT_TRUE(start());
    journal.clear();
    // Runs in place of the user's editing while the dialog is open, so the saving that follows
    // finds the new value.
    host.editOptions = [&] { app().m_settings.MeasurePercentage = 40; };
    EXPECT_TRUE(app().OnCommand(ID_TOOLS_OPTIONS));
    // Stops the test here if lines are missing, since the checks below index the journal.
    ASSERT_GE(journal.size(), 3u);
    EXPECT_EQ(journal.front(), "options Options");
    EXPECT_EQ(journal[1], "set UseSystemTemp");
    // The background comes after the saved settings, as the options include its pictures.
    EXPECT_EQ(journal.back().rfind("background ", 0), 0u);
    auto store =
        platform::registry::Store::open(settingsFile(), platform::registry::Store::Mode::ReadOnly);
    const auto value = store->read(kSettingsKey, "MeasurePercentage");
    ASSERT_TRUE(value);
    // 40 is 0x28, followed by three zero bytes. The length is given because a string built without
    // it would end at the first zero.
    EXPECT_EQ(value->data, std::string("\x28\0\0\0", 4));

    journal.clear();
    // With the dialog cancelled, its own line is the only one: nothing is saved and no picture is
    // loaded again.
    host.optionsOk = false;
    app().OnToolsOptions();
    EXPECT_EQ(journal, testing::Journal{"options Options"});
    EXPECT_TRUE(app().OnCommand(ID_APP_ABOUT));
    EXPECT_EQ(journal.back(), "about");
}

TEST_F(AppCommands, TheTemporaryFolderFollowsUseSystemTemp) {
    ASSERT_TRUE(start());
    app().m_settings.UseSystemTemp = 0;
    app().m_settings.TempDir = (dir_ / "cache").string();
    EXPECT_EQ(app().GetTempDirString(), (dir_ / "cache").string());
    char buffer[kMaxSettingPath];
    ASSERT_TRUE(app().GetTempDir(buffer));
    EXPECT_EQ(std::string(buffer), (dir_ / "cache").string());
    // As long as the buffer itself, which leaves no room for the closing zero; the call reports
    // failure.
    app().m_settings.TempDir = std::string(kMaxSettingPath, 'x');
    EXPECT_FALSE(app().GetTempDir(buffer));
    app().m_settings.UseSystemTemp = 1;
    // The overlong folder is still set but no longer matters once the system's folder is in use.
    EXPECT_EQ(app().GetTempDirString(), GetSystemTempDir());
}

}  // namespace
}  // namespace brislex
