// The checks before recording, on an application object over a virtual
// reader and a virtual recorder in a private temporary folder, with every
// question answered by a script.
#include "brislex/document/layout_checks.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "brislex/document/testing/check_fakes.h"
#include "brislex/document/view_helpers.h"
#include "brislex/document/tests/app_fixture.h"
#include "disclibs/ferrowex/real_drives.h"
#include "disclibs/ferrowex/virtual_disc.h"
#include "disclibs/ferrowex/virtual_recorder.h"

namespace brislex::testing {
namespace {

namespace fs = std::filesystem;
using platform::ports::MsgIcon;
using platform::ports::MsgResult;

class LayoutChecks : public AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        fs::create_directories(recorderFolder());
        fs::create_directories(sources());
        platform::testing::WriteFile(
            dir_ / "drives.ini",
            "[Reader0]\nKind=ImageReader\nLetter=R\nName=Image Reader\nHolds=" + image("disc0").string() +
                "\n[Burner0]\nKind=VirtualRecorder\nLetter=W\nName=Virtual Writer\nDriveClass=1\n"
                "DiscAtOnce=1\nSessionAtOnce=1\nHolds=burner0\nFolder=" +
                recorderFolder().string() + "\n");
        ASSERT_TRUE(start());
        ASSERT_NE(app().m_currentWriter, nullptr);
        recorder = ferrowex::VirtualRecorderOf(app().m_currentWriter);
        ASSERT_NE(recorder, nullptr);
        ASSERT_EQ(recorder->InsertBlank(ferrowex::Medium::CdR, 359849), 0u);
        app().m_settings.UseSystemTemp = 0;
        app().m_settings.TempDir = (dir_ / "temp").string();
        fs::create_directories(dir_ / "temp");
        app().m_checkPorts = ports();
        doc().AddView(ViewClass::DirView, &view);
    }
    void TearDown() override {
        if (app_started()) doc().RemoveView(&view);
        AppFixture::TearDown();
    }
    bool app_started() { return app().Document() != nullptr; }
    LayoutCheckPorts ports() {
        LayoutCheckPorts p;
        p.progress = &progress;
        p.fileNotFound = &notFound;
        p.isoName = &isoName;
        p.conversion = &conversion;
        p.insertDisc = &insertDisc;
        p.bootFloppy = &floppy;
        p.loadingSession = &loading;
        p.sleeper = &sleeper;
        return p;
    }
    CBrislexDoc& doc() { return *app().Document(); }
    fs::path recorderFolder() const { return dir_ / "recorder-disc"; }
    fs::path sources() const { return dir_ / "src"; }

    // A source file of `size` bytes and its node under `parent`.
    CFileNode* addSource(const std::string& name, CFileNode* parent = nullptr, size_t size = 1000,
                         const fs::path& folder = {}) {
        const fs::path path = (folder.empty() ? sources() : folder) / name;
        platform::testing::WriteFile(path, std::string(size, 'x'));
        WIN32_FIND_DATAA data{};
        data.dwFileAttributes = FILE_ATTRIBUTE_ARCHIVE;
        data.nFileSizeLow = uint32_t(size);
        std::snprintf(data.cFileName, sizeof data.cFileName, "%s", name.c_str());
        return doc().AddFileNode(&data, path.c_str(), parent ? parent : &doc().m_root, 0);
    }
    CFileNode* addFolder(const std::string& name, CFileNode* parent = nullptr) {
        WIN32_FIND_DATAA data{};
        data.dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
        std::snprintf(data.cFileName, sizeof data.cFileName, "%s", name.c_str());
        return doc().AddFileNode(&data, "", parent ? parent : &doc().m_root, 0);
    }
    void newLayout(uint8_t type) {
        doc().InitNewLayout(type);
        doc().SetModifiedFlag(false);
        view.calls.clear();
    }

    ferrowex::VirtualRecorderBackend* recorder = nullptr;
    FakeValidateProgress progress;
    ScriptedFileNotFound notFound;
    ScriptedIsoName isoName;
    FakeConversion conversion;
    ScriptedInsertDisc insertDisc;
    FakeBootFloppy floppy;
    FakeLoadingSession loading;
    platform::ports::FakeClock clock;
    platform::ports::FakeSleeper sleeper{clock};
    RecordingView view;
};

// --- Data check ------------------------------------------------------------

TEST_F(LayoutChecks, AMissingSourceIsCancelledDeletedOrReplaced) {
    struct Row {
        const char* name;
        FileNotFoundPort::Answer answer;
        uint32_t status;
        bool removed;
    };
    const std::string replacement = (dir_ / "src" / "found.dat").string();
    for (const Row& row : {Row{"cancel", {IDCANCEL, ""}, kResultCancelled, false},
                           Row{"delete", {IDYES, ""}, 0, true},
                           Row{"browse", {IDOK, replacement}, 0, false}}) {
        SCOPED_TRACE(row.name);
        newLayout(kLayoutData);
        CFileNode* gone = addSource("gone.dat");
        ASSERT_NE(gone, nullptr);
        addSource("found.dat");
        fs::remove(sources() / "gone.dat");
        notFound.answers = {row.answer};
        notFound.asked.clear();
        EXPECT_EQ(doc().ValidateLayout(), row.status);
        ASSERT_EQ(notFound.asked.size(), 1u);
        EXPECT_EQ(notFound.asked[0], (sources() / "gone.dat").string());
        EXPECT_EQ(doc().m_root.FindChildNode("gone.dat") == nullptr, row.removed);
        EXPECT_EQ(doc().IsModified(), row.removed);
        EXPECT_EQ(view.calls, row.removed ? std::vector<std::string>{"update 3 root"}
                                          : std::vector<std::string>{});
        if (row.answer.result == IDOK) {
            EXPECT_EQ(gone->GetSourceFileName(), replacement);
            EXPECT_EQ(doc().m_orderedNodes.GetCount(), 3u);  // root and both files
        }
        EXPECT_EQ(progress.opened, progress.closed);
    }
}

TEST_F(LayoutChecks, TheLogFileIsRefusedAsUnreadableAndOkRemovesIt) {
    newLayout(kLayoutData);
    addSource("logfile.txt");
    addSource("keep.dat");
    app().m_settings.UseLogFile = 1;
    app().m_settings.LogFileName = (sources() / "LOGFILE.TXT").string();
    fs::rename(sources() / "logfile.txt", sources() / "LOGFILE.TXT");
    doc().m_root.FindChildNode("logfile.txt")->SetSourceFileName(app().m_settings.LogFileName);
    desktop.boxes.expect(MsgIcon::Question,
                         "Read permission is denied for file " + app().m_settings.LogFileName +
                             ".\nWould you like to remove it from the current CD layout?",
                         MsgResult::Ok);
    EXPECT_EQ(doc().ValidateLayout(), 0u);
    desktop.boxes.verifyAllShown();
    EXPECT_EQ(doc().m_root.FindChildNode("logfile.txt"), nullptr);
    EXPECT_NE(doc().m_root.FindChildNode("keep.dat"), nullptr);
    EXPECT_TRUE(doc().IsModified());
}

TEST_F(LayoutChecks, AnUnreadableSourceAsksAndCancelStops) {
    newLayout(kLayoutData);
    addSource("secret.dat");
    fs::permissions(sources() / "secret.dat", fs::perms::none);
    // The unprivileged child may walk to it, but not read it.
    for (const fs::path& folder : {dir_.path(), sources()})
        fs::permissions(folder, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    // Only an unprivileged process is refused the read.
    const int result = platform::testing::RunUnprivileged([&] {
        platform::ports::RecordingMessageBoxes boxes;
        boxes.queueAnswer(MsgResult::Cancel);
        Ports p = CurrentPorts();
        p.messageBoxes = &boxes;
        PortsGuard guard(p);
        const uint32_t status = doc().ValidateLayout();
        const auto shown = boxes.shown();
        const std::string text = "Read permission is denied for file " +
                                 (sources() / "secret.dat").string() +
                                 ".\nWould you like to remove it from the current CD layout?";
        return status == kResultCancelled && shown.size() == 1 && shown[0].text == text ? 0 : 1;
    });
    EXPECT_EQ(result, 0);
}

TEST_F(LayoutChecks, ASourceOnTheRecorderSetsCopyFromRemovable) {
    newLayout(kLayoutData);
    addSource("on-disc.dat", nullptr, 100, recorderFolder());
    app().m_settings.CopyFromRemovable = 0;
    EXPECT_EQ(doc().ValidateLayout(), 0u);
    EXPECT_EQ(app().m_settings.CopyFromRemovable, 1u);
    EXPECT_EQ(app().m_sourceOnRecorder, 1u);
    EXPECT_TRUE(doc().HasSourcesOnRecorder());

    newLayout(kLayoutData);
    addSource("elsewhere.dat");
    EXPECT_EQ(doc().ValidateLayout(), 0u);
    EXPECT_EQ(app().m_sourceOnRecorder, 0u);
    EXPECT_FALSE(doc().HasSourcesOnRecorder());
}

TEST_F(LayoutChecks, TheOrderedNodeListFollowsNodeNumbers) {
    newLayout(kLayoutData);
    CFileNode* z = addFolder("Z");
    CFileNode* y = addFolder("Y");
    addSource("f.dat", y);
    addSource("g.dat", z);
    addSource("h.dat");
    EXPECT_EQ(doc().ValidateLayout(), 0u);
    std::vector<uint32_t> numbers;
    for (auto* o : doc().m_orderedNodes) numbers.push_back(static_cast<CFileNode*>(o)->GetNodeNum());
    ASSERT_EQ(numbers.size(), 6u);
    EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()));
    EXPECT_EQ(doc().m_nodeTree.Count(), 0u);
    EXPECT_EQ(progress.updates.size(), 6u);
    EXPECT_EQ(progress.lastTotal, 5u);  // folders and files below the root
}

TEST_F(LayoutChecks, TheValidatingWindowsCancelEndsTheWalk) {
    newLayout(kLayoutData);
    addSource("a.dat");
    addSource("b.dat");
    progress.cancelAt = 2;
    EXPECT_EQ(doc().ValidateLayout(), kResultCancelled);
    EXPECT_EQ(progress.updates.size(), 2u);
    EXPECT_EQ(progress.closed, 1);
}

// --- ISO names ---------------------------------------------------------------

TEST_F(LayoutChecks, IsoNamesGetProposalsWithEveryForeignCharacterReplaced) {
    newLayout(kLayoutData);
    doc().FileNameFormat = quillan::kFormatIso9660;
    CFileNode* node = addSource("x.dat");
    for (const char* name : {"Ab c~1.TXT", "a b.TXT", "X~Y.DAT"}) {
        SCOPED_TRACE(name);
        node->SetShortFileName(name);
        node->SetISOFileName("");
        app().m_chain.LastAnswer = 1;
        isoName.requests.clear();
        isoName.answers = {[](const IsoNamePort::Request& r) { return IsoNamePort::Answer{IDOK, r.proposal}; }};
        EXPECT_EQ(doc().ConformIsoFileName(node), 0u);
        ASSERT_EQ(isoName.requests.size(), 1u);
        const auto& request = isoName.requests[0];
        EXPECT_EQ(request.prompt, "Invalid ISO 9660 Level 1 compliant filename:");
        EXPECT_EQ(request.message, "");
        std::string plain = name;
        for (char& c : plain)
            if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == '_' || c == '.')) c = '_';
        EXPECT_EQ(request.proposal.substr(0, 3), plain.substr(0, 3));
        EXPECT_TRUE(IsShortFileNameString(request.proposal)) << request.proposal;
        EXPECT_EQ(node->GetISOFileName(), request.proposal);
        EXPECT_EQ(app().m_chain.LastAnswer, uint32_t(IDOK));
    }
    EXPECT_TRUE(doc().IsModified());
}

TEST_F(LayoutChecks, YesToAllAppliesLaterProposalsWithoutTheDialog) {
    newLayout(kLayoutData);
    doc().FileNameFormat = quillan::kFormatIso9660;
    CFileNode* dir = addFolder("sub dir");
    CFileNode* a = addSource("a.dat", dir);
    CFileNode* b = addSource("b.dat", dir);
    dir->SetShortFileName("sub dir");
    a->SetShortFileName("a~1.dat");
    b->SetShortFileName("b~1.dat");
    isoName.answers = {[](const IsoNamePort::Request& r) {
        return IsoNamePort::Answer{kAnswerIsoYesToAll, r.proposal};
    }};
    EXPECT_EQ(doc().ValidateLayout(), 0u);
    ASSERT_EQ(isoName.requests.size(), 1u);
    EXPECT_EQ(isoName.requests[0].prompt, "Invalid ISO 9660 Level 1 compliant directory name:");
    for (CFileNode* n : {dir, a, b}) EXPECT_TRUE(IsShortFileNameString(n->GetISOFileName())) << n->GetISOFileName();
    EXPECT_EQ(app().m_chain.LastAnswer, kAnswerIsoYesToAll);
}

TEST_F(LayoutChecks, AnEmptyEditShowsTheDialogAgainAndCancelGives201) {
    newLayout(kLayoutData);
    CFileNode* node = addSource("x.dat");
    node->SetShortFileName("bad name");
    isoName.answers = {[](const IsoNamePort::Request&) { return IsoNamePort::Answer{IDOK, ""}; },
                       [](const IsoNamePort::Request&) { return IsoNamePort::Answer{IDCANCEL, ""}; }};
    EXPECT_EQ(doc().ConformIsoFileName(node), kResultCancelled);
    EXPECT_EQ(isoName.requests.size(), 2u);
    EXPECT_EQ(node->GetISOFileName(), "");
}

TEST_F(LayoutChecks, ANameTakenInTheFolderShowsLine262) {
    newLayout(kLayoutData);
    CFileNode* a = addSource("a.txt");
    CFileNode* b = addSource("b.txt");
    b->SetISOFileName("A.TXT");
    isoName.answers = {[](const IsoNamePort::Request& r) { return IsoNamePort::Answer{IDOK, r.proposal}; }};
    EXPECT_EQ(doc().ConformIsoFileName(a), 0u);
    ASSERT_EQ(isoName.requests.size(), 1u);
    EXPECT_EQ(isoName.requests[0].message, "Cannot rename A.TXT: The specified filename already exists.");
    EXPECT_NE(a->GetISOFileName(), "A.TXT");
    EXPECT_TRUE(IsShortFileNameString(a->GetISOFileName()));
}

// --- Conversion ----------------------------------------------------------------

TEST_F(LayoutChecks, ConvertTrackToWaveNeedsRoomAndMakesPrivateFiles) {
    newLayout(kLayoutAudio);
    CAudioNode* track = doc().AddAudioTrack("one", "R:\\Track01.cda", 7, 1, 0, 0, 1000, 0, audiotype::DiscTrack);
    ASSERT_NE(track, nullptr);
    const uint64_t need = 1000ull * 2352;
    struct Row {
        uint64_t free;
        uint32_t status;
    };
    for (const Row& row : {Row{need, kStatusNoRoom}, Row{need + 1, 0}, Row{uint64_t(4) << 30, 0}}) {
        SCOPED_TRACE(row.free);
        track->m_tempWavePath.clear();
        app().m_checkPorts.freeSpace = [&](const fs::path&) { return row.free; };
        conversion.targets.clear();
        EXPECT_EQ(doc().ConvertTrackToWave(track), row.status);
        EXPECT_EQ(conversion.targets.size(), row.status ? 0u : 1u);
        EXPECT_EQ(track->m_tempWavePath.empty(), row.status != 0);
    }
    app().m_checkPorts.freeSpace = [](const fs::path&) { return uint64_t(4) << 30; };
    CAudioNode* same = doc().AddAudioTrack("again", "R:\\Track01.cda", 7, 1, 0, 0, 10, 0, audiotype::DiscTrack);
    same->SetNodeNum(track->GetNodeNum());
    conversion.targets.clear();
    track->m_tempWavePath.clear();
    ASSERT_EQ(doc().ConvertTrackToWave(track), 0u);
    ASSERT_EQ(doc().ConvertTrackToWave(same), 0u);
    ASSERT_EQ(conversion.targets.size(), 2u);
    EXPECT_NE(conversion.targets[0], conversion.targets[1]);
    for (const fs::path& target : conversion.targets) {
        struct stat st {};
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        struct stat folder {};
        ASSERT_EQ(::stat(target.parent_path().c_str(), &folder), 0);
        EXPECT_EQ(folder.st_mode & 0777, 0700u);
        EXPECT_EQ(target.parent_path().parent_path(), dir_ / "temp");
        EXPECT_EQ(target.filename().string().substr(0, 3), FormatPrintf("T%02u", unsigned(track->GetNodeNum())));
        EXPECT_EQ(target.extension(), ".wav");
    }

    conversion.status = 77;
    same->m_tempWavePath.clear();
    conversion.targets.clear();
    EXPECT_EQ(doc().ConvertTrackToWave(same), 77u);
    EXPECT_TRUE(same->m_tempWavePath.empty());
    EXPECT_FALSE(fs::exists(conversion.targets.at(0)));

    app().m_checkPorts.conversion = nullptr;  // the unplugged converter
    EXPECT_EQ(doc().ConvertTrackToWave(same), kStatusInvalidMode);
}

// --- Video and custom checks ---------------------------------------------------

TEST_F(LayoutChecks, CustomTracksOnTheRecorderOrMissingAreAskedAbout) {
    struct Row {
        bool onRecorder;
        MsgResult answer;
        uint32_t status;
    };
    for (const Row& row : {Row{true, MsgResult::Ok, 0}, Row{true, MsgResult::Cancel, kResultCancelled},
                           Row{false, MsgResult::Ok, 0}}) {
        newLayout(kLayoutCustom);
        const fs::path folder = row.onRecorder ? recorderFolder() : sources();
        const fs::path path = folder / "track.iso";
        platform::testing::WriteFile(path, std::string(2048 * 4, '\0'));
        WIN32_FIND_DATAA data{};
        std::snprintf(data.cFileName, sizeof data.cFileName, "track.iso");
        data.nFileSizeLow = 2048 * 4;
        ASSERT_NE(doc().AddCustomTrack(&data, path.c_str()), nullptr);
        if (!row.onRecorder) fs::remove(path);
        const std::string text =
            row.onRecorder ? "Cannot write the source file " + path.string() +
                                 " which is from the selected target CD Recorder .\nWould you like to "
                                 "remove it from the current CD layout?"
                           : "The source file \"" + path.string() +
                                 "\" is not found.\nWould you like to delete it from the CD layout?";
        desktop.boxes.expect(MsgIcon::Question, text, row.answer);
        EXPECT_EQ(doc().ValidateLayout(), row.status);
        desktop.boxes.verifyAllShown();
        EXPECT_EQ(doc().m_customList.IsEmpty(), row.answer == MsgResult::Ok);
    }
}

// --- CD-Text -----------------------------------------------------------------

TEST_F(LayoutChecks, IncompleteCdTextIsNamed) {
    newLayout(kLayoutAudio);
    CAudioNode* one = doc().AddAudioTrack("one", "R:\\Track01.cda", 7, 1, 0, 0, 100, 0, audiotype::DiscTrack);
    CAudioNode* two = doc().AddAudioTrack("two", "R:\\Track02.cda", 7, 2, 100, 0, 100, 0, audiotype::DiscTrack);
    for (CAudioNode* t : {one, two}) t->m_cdTextTitle = t->m_cdTextPerformer = "x";
    doc().SetDiscCdText({"Title", "", "", "", ""});
    desktop.boxes.expect(MsgIcon::None, "The Disc CD Text information is incomplete.");
    EXPECT_FALSE(doc().CheckCDTextComplete());
    doc().SetDiscCdText({"Title", "", "Performer", "", ""});
    two->m_cdTextPerformer.clear();
    desktop.boxes.expect(MsgIcon::None, "The CD Text information on Track 2 is incomplete.");
    EXPECT_FALSE(doc().CheckCDTextComplete());
    two->m_cdTextPerformer = "y";
    EXPECT_TRUE(doc().CheckCDTextComplete());
    desktop.boxes.verifyAllShown();
}

// --- Boot floppy --------------------------------------------------------------

TEST_F(LayoutChecks, TheBootFloppyImageGoesIntoThePrivateFolder) {
    newLayout(kLayoutData);
    EXPECT_EQ(doc().PrepareBootFloppyImage(), kResultCancelled);
    floppy.choice = 1;
    floppy.status = 5;
    EXPECT_EQ(doc().PrepareBootFloppyImage(), 5u);
    EXPECT_EQ(floppy.copiedDrive, 1);
    EXPECT_EQ(doc().m_bootImagePath, floppy.copiedTo.string());
    EXPECT_EQ(floppy.copiedTo.filename().string().substr(0, 7), "~floppy");
    EXPECT_EQ(floppy.copiedTo.extension(), ".img");
    EXPECT_EQ(floppy.copiedTo.parent_path().parent_path(), dir_ / "temp");
}

// --- Application --------------------------------------------------------------

TEST_F(LayoutChecks, CanRetryAtLowerSpeedFollowsTheSettingExceptForFinalStatuses) {
    for (uint32_t on : {0u, 1u}) {
        app().m_settings.TryLowerSpeed = on;
        for (uint32_t status : {0u, 1u, 2u, 201u, 1015u, 1018u, 1019u})
            EXPECT_FALSE(app().CanRetryAtLowerSpeed(status)) << status;
        EXPECT_EQ(app().CanRetryAtLowerSpeed(1012), on != 0);
    }
    app().EnableDiscPolling(false);
    EXPECT_EQ(app().m_discPolling, 0u);
    app().EnableDiscPolling(true);
    EXPECT_EQ(app().m_discPolling, 1u);
}

TEST(DiscAcceptance, KindsAgainstDiscStates) {
    struct Row {
        uint32_t kind;
        uint16_t status;
        bool rewritable;
        bool fits;
    };
    const Row rows[] = {
        {1, 1, false, true},  {1, 2, false, false}, {10, 1, true, true},  {10, 3, false, false},
        {2, 1, false, true},  {2, 2, true, true},   {2, 3, false, false}, {11, 2, false, true},
        {3, 2, false, true},  {3, 1, true, false},  {4, 1, true, true},   {4, 2, false, false},
        {4, 3, true, false},  {5, 1, false, false}, {0, 1, false, false},
    };
    for (const Row& row : rows) {
        DiscLook look;
        look.status = row.status;
        look.rewritable = row.rewritable;
        EXPECT_EQ(DiscFitsKind(row.kind, look, 0), row.fits) << row.kind << " " << row.status;
    }
    DiscLook look;
    look.discId = 42;
    EXPECT_TRUE(DiscFitsKind(21, look, 42));
    EXPECT_FALSE(DiscFitsKind(21, look, 43));
    look.discId.reset();
    EXPECT_FALSE(DiscFitsKind(21, look, 0));
    look.musicDisc = true;
    EXPECT_TRUE(DiscFitsKind(20, look, 0));
}

}  // namespace
}  // namespace brislex::testing
