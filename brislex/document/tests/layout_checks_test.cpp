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
#include "disclibs/ferrow/drive_test_control.h"
#include "disclibs/ferrow/image_reader.h"
#include "disclibs/ferrowex/real_drives.h"
#include "disclibs/ferrowex/virtual_disc.h"
#include "disclibs/ferrowex/virtual_recorder.h"

namespace brislex::testing {
namespace {

namespace fs = std::filesystem;
using platform::ports::MsgIcon;
using platform::ports::MsgResult;

// Common ground for the layout tests: a started application with reader R and recorder W, a blank
// disc in the recorder, and a fake behind each port that ports() fills in. Tests build a layout
// with newLayout and the add helpers, script the answers, run a check, and then look at the
// status, the layout and what the fakes recorded.
class LayoutChecks : public AppFixture {
  protected:
    // The folders and drives.ini must exist before start(), because the two drives the tests rely
    // on are described there. The steps after it need the current writer and the document.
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
        // Sends temporary files to a folder of the test's own. The conversion and boot floppy
        // tests compare the paths they get with it.
        app().m_settings.UseSystemTemp = 0;
        app().m_settings.TempDir = (dir_ / "temp").string();
        fs::create_directories(dir_ / "temp");
        app().m_checkPorts = ports();
        doc().AddView(ViewClass::DirView, &view);
    }
    // The view is a member of this fixture, so it is taken off the document before the base class
    // tears the application down. The guard covers a start that never got as far as a document.
    void TearDown() override {
        if (app_started()) doc().RemoveView(&view);
        AppFixture::TearDown();
    }
    bool app_started() { return app().Document() != nullptr; }
    // The pointers lead to fixture members, which therefore have to outlive each check. freeSpace
    // is left alone here; tests that depend on free room set it themselves.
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
        // The file is really written and the find data carries the same size, so node and disk
        // agree until a test removes or changes the file. Without a folder argument it goes to
        // sources(), and without a parent the node goes under the root.
        const fs::path path = (folder.empty() ? sources() : folder) / name;
        platform::testing::WriteFile(path, std::string(size, 'x'));
        WIN32_FIND_DATAA data{};
        data.dwFileAttributes = FILE_ATTRIBUTE_ARCHIVE;
        data.nFileSizeLow = uint32_t(size);
        std::snprintf(data.cFileName, sizeof data.cFileName, "%s", name.c_str());
        return doc().AddFileNode(&data, path.c_str(), parent ? parent : &doc().m_root, 0);
    }
    // Creates the node only. No folder is made on disk, and the source path is empty.
    CFileNode* addFolder(const std::string& name, CFileNode* parent = nullptr) {
        WIN32_FIND_DATAA data{};
        data.dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
        std::snprintf(data.cFileName, sizeof data.cFileName, "%s", name.c_str());
        return doc().AddFileNode(&data, "", parent ? parent : &doc().m_root, 0);
    }
    // The recorder's disc information as the Record routines read it.
    void readRecorderDisc() {
        int changed = 0;
        // Fills the application's copy of the disc information, which the disc checks consult.
        // After another disc is put in, this must run again or the checks would judge the previous
        // one.
        ASSERT_EQ(app().m_currentWriter->GetDiscSessionTrackInfo(&app().m_recorderDiscInfo, nullptr,
                                                                 nullptr, changed, 1),
                  0u);
    }
    // Clears the modified flag and the recorded view calls after the layout is set up, so that
    // later expectations see only what the check under test did. Loops call it at the start of
    // each pass for the same reason.
    void newLayout(uint8_t type) {
        doc().InitNewLayout(type);
        doc().SetModifiedFlag(false);
        view.calls.clear();
    }

    // Borrowed from the current writer in SetUp and not deleted here.
    ferrowex::VirtualRecorderBackend* recorder = nullptr;
    FakeValidateProgress progress;
    ScriptedFileNotFound notFound;
    ScriptedIsoName isoName;
    FakeConversion conversion;
    ScriptedInsertDisc insertDisc;
    FakeBootFloppy floppy;
    FakeLoadingSession loading;
    // Must be declared before sleeper, which is initialised with it. Waiting moves this clock
    // rather than real time, so a test can measure the waits without spending them.
    platform::ports::FakeClock clock;
    platform::ports::FakeSleeper sleeper{clock};
    RecordingView view;
};

// A disc of one session in the virtual recorder: one track of 300 blocks
// per mode given (15 audio, 1 Mode 1, 2 Mode 2).
void putDisc(ferrowex::VirtualRecorderBackend& recorder, ferrowex::Medium medium,
             ferrowex::DiscState state, const std::vector<uint8_t>& modes) {
    constexpr uint32_t kLength = 300;
    ferrowex::VirtualDisc disc;
    disc.medium = medium;
    disc.capacity = 359849;
    disc.state = state;
    ferrowex::VirtualSession session;
    // The first track decides the session format: an empty disc or one that begins with audio gets
    // 0, a Mode 2 start gets 2 and anything else 1. For {15, 2} the result is 0, although the
    // second track is data.
    session.format = modes.empty() || modes[0] == 15 ? 0 : modes[0] == 2 ? 2 : 1;
    session.firstTrack = 1;
    session.lastTrack = uint16_t(modes.size());
    // Tracks lie end to end from block 0. Two modes give starts of 0 and 300 and a lead-out at
    // 600.
    session.leadOut = kLength * uint32_t(modes.size());
    session.complete = true;
    for (size_t i = 0; i < modes.size(); ++i) {
        ferrowex::VirtualTrack track;
        track.number = uint16_t(i + 1);
        track.start = kLength * uint32_t(i);
        track.length = kLength;
        track.mode = modes[i];
        // Control value 4 is the data bit of a CD track; audio tracks carry 0.
        track.control = modes[i] == 15 ? 0 : 4;
        disc.tracks.push_back(track);
    }
    if (!modes.empty()) disc.sessions.push_back(session);
    const fs::path folder = recorder.Folder();
    // The disc is taken out before its folder is wiped and put back once the new description is
    // saved, so the recorder is not holding a disc whose files are being replaced.
    recorder.Eject();
    fs::remove_all(folder);
    fs::create_directories(folder);
    // The image is as long as the lead-out says, with 2352 bytes for each block: one track of 300
    // blocks makes 705600 bytes. A disc without tracks gets neither a session nor an image.
    if (!modes.empty())
        platform::testing::WriteFile(ferrowex::SessionFile(folder, 1, ".bin"),
                                     std::string(size_t(session.leadOut) * 2352, '\0'));
    ASSERT_TRUE(ferrowex::SaveVirtualDisc(folder, disc));
    ASSERT_EQ(recorder.Insert(), 0u);
}

// --- Data check ------------------------------------------------------------

TEST_F(LayoutChecks, AMissingSourceIsCancelledDeletedOrReplaced) {
    // One row for each answer the user can give about a missing file. removed tells whether the
    // node leaves the layout, and the test also derives the modified flag and the view update from
    // it.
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
        // Deleted only after the node was added, so the layout still refers to a file that no
        // longer exists.
        fs::remove(sources() / "gone.dat");
        notFound.answers = {row.answer};
        notFound.asked.clear();
        EXPECT_EQ(doc().ValidateLayout(), row.status);
        ASSERT_EQ(notFound.asked.size(), 1u);
        EXPECT_EQ(notFound.asked[0], (sources() / "gone.dat").string());
        // After browsing, the node keeps its name gone.dat and only its source path changes. That
        // does not count as a modification, so the flag and the view update appear for the
        // deletion alone.
        EXPECT_EQ(doc().m_root.FindChildNode("gone.dat") == nullptr, row.removed);
        EXPECT_EQ(doc().IsModified(), row.removed);
        EXPECT_EQ(view.calls, row.removed ? std::vector<std::string>{"update 3 root"}
                                          : std::vector<std::string>{});
        if (row.answer.result == IDOK) {
            EXPECT_EQ(gone->GetSourceFileName(), replacement);
            EXPECT_EQ(doc().m_orderedNodes.GetCount(), 3u);  // root and both files
        }
        // The progress window has to be closed on every way out, including the cancelled one.
        EXPECT_EQ(progress.opened, progress.closed);
    }
}

TEST_F(LayoutChecks, TheLogFileIsRefusedAsUnreadableAndOkRemovesIt) {
    newLayout(kLayoutData);
    addSource("logfile.txt");
    addSource("keep.dat");
    app().m_settings.UseLogFile = 1;
    app().m_settings.LogFileName = (sources() / "LOGFILE.TXT").string();
    // The file is renamed and the node is pointed at the new name, so the source does exist. What
    // is refused is therefore the match with the log file setting, and not a missing file.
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
        // Starts from the ports in force and replaces only the message boxes, so the question is
        // recorded and answered inside the child.
        Ports p = CurrentPorts();
        p.messageBoxes = &boxes;
        PortsGuard guard(p);
        const uint32_t status = doc().ValidateLayout();
        const auto shown = boxes.shown();
        const std::string text = "Read permission is denied for file " +
                                 (sources() / "secret.dat").string() +
                                 ".\nWould you like to remove it from the current CD layout?";
        // The box count matters too: after Cancel no second question may appear.
        return status == kResultCancelled && shown.size() == 1 && shown[0].text == text ? 0 : 1;
    });
    EXPECT_EQ(result, 0);
}

// A source in the recorder's own folder cannot be read while that drive writes. The check switches
// CopyFromRemovable on by itself and notes the fact in m_sourceOnRecorder.
TEST_F(LayoutChecks, ASourceOnTheRecorderSetsCopyFromRemovable) {
    newLayout(kLayoutData);
    addSource("on-disc.dat", nullptr, 100, recorderFolder());
    app().m_settings.CopyFromRemovable = 0;
    EXPECT_EQ(doc().ValidateLayout(), 0u);
    EXPECT_EQ(app().m_settings.CopyFromRemovable, 1u);
    EXPECT_EQ(app().m_sourceOnRecorder, 1u);
    EXPECT_TRUE(doc().HasSourcesOnRecorder());

    // The second layout shows that m_sourceOnRecorder is worked out anew for each check and does
    // not stick from the previous one.
    newLayout(kLayoutData);
    addSource("elsewhere.dat");
    EXPECT_EQ(doc().ValidateLayout(), 0u);
    EXPECT_EQ(app().m_sourceOnRecorder, 0u);
    EXPECT_FALSE(doc().HasSourcesOnRecorder());
}

TEST_F(LayoutChecks, TheOrderedNodeListFollowsNodeNumbers) {
    newLayout(kLayoutData);
    // The files go in crosswise, f into Y before g into Z, so walking folder by folder need not
    // meet the nodes in the order of their numbers.
    CFileNode* z = addFolder("Z");
    CFileNode* y = addFolder("Y");
    addSource("f.dat", y);
    addSource("g.dat", z);
    addSource("h.dat");
    EXPECT_EQ(doc().ValidateLayout(), 0u);
    std::vector<uint32_t> numbers;
    for (auto* o : doc().m_orderedNodes) numbers.push_back(static_cast<CFileNode*>(o)->GetNodeNum());
    // The root, two folders and three files.
    ASSERT_EQ(numbers.size(), 6u);
    EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()));
    // The tree that sorts the nodes is emptied again once the list is filled.
    EXPECT_EQ(doc().m_nodeTree.Count(), 0u);
    // There is one update for each node with the root included, so there are six updates against a
    // total of five.
    EXPECT_EQ(progress.updates.size(), 6u);
    EXPECT_EQ(progress.lastTotal, 5u);  // folders and files below the root
}

TEST_F(LayoutChecks, TheValidatingWindowsCancelEndsTheWalk) {
    newLayout(kLayoutData);
    addSource("a.dat");
    addSource("b.dat");
    // The fake cancels at its second update. Exactly two updates show that the walk stops there,
    // and the window is still closed once.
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
        // Set back before every name, so that an answer from the previous round cannot settle this
        // one without the dialog.
        app().m_chain.LastAnswer = 1;
        isoName.requests.clear();
        // Accepts whatever is proposed, so the name stored in the node can be compared with the
        // request.
        isoName.answers = {[](const IsoNamePort::Request& r) { return IsoNamePort::Answer{IDOK, r.proposal}; }};
        EXPECT_EQ(doc().ConformIsoFileName(node), 0u);
        ASSERT_EQ(isoName.requests.size(), 1u);
        const auto& request = isoName.requests[0];
        EXPECT_EQ(request.prompt, "Invalid ISO 9660 Level 1 compliant filename:");
        EXPECT_EQ(request.message, "");
        // Builds the expected start of the proposal. Lower-case letters count as foreign and are
        // replaced, not raised: "Ab c~1.TXT" becomes "A____1.TXT" and "a b.TXT" becomes "___.TXT".
        // Only three characters are compared, since the rest may be altered to reach a valid short
        // name.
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
    // A single answer is scripted for three invalid names. It goes to the folder, which is checked
    // before its files, and the two files then take their proposals without a request.
    isoName.answers = {[](const IsoNamePort::Request& r) {
        return IsoNamePort::Answer{kAnswerIsoYesToAll, r.proposal};
    }};
    EXPECT_EQ(doc().ValidateLayout(), 0u);
    ASSERT_EQ(isoName.requests.size(), 1u);
    EXPECT_EQ(isoName.requests[0].prompt, "Invalid ISO 9660 Level 1 compliant directory name:");
    for (CFileNode* n : {dir, a, b}) EXPECT_TRUE(IsShortFileNameString(n->GetISOFileName())) << n->GetISOFileName();
    // The answer stays in the application's chain state after the check, and that is how it
    // reaches the later names.
    EXPECT_EQ(app().m_chain.LastAnswer, kAnswerIsoYesToAll);
}

TEST_F(LayoutChecks, AnEmptyEditShowsTheDialogAgainAndCancelGives201) {
    newLayout(kLayoutData);
    CFileNode* node = addSource("x.dat");
    node->SetShortFileName("bad name");
    // OK with an empty text is no answer, so the dialog comes back a second time. Cancelling then
    // leaves the ISO name empty instead of storing the proposal.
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
    // b takes the name that would be proposed for a. The clash is found before the dialog opens,
    // so the first request already carries the message and a different proposal, which the script
    // accepts.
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
    // The wave needs 2352 bytes for each of the track's 1000 blocks, 2352000 in all.
    const uint64_t need = 1000ull * 2352;
    struct Row {
        uint64_t free;
        uint32_t status;
    };
    // Free space must exceed the need: an exact fit is refused and one byte more is enough. The
    // last row is 2 to the power 32, whose low 32 bits are all zero, so a free size cut to 32 bits
    // would wrongly be refused.
    for (const Row& row : {Row{need, kStatusNoRoom}, Row{need + 1, 0}, Row{uint64_t(4) << 30, 0}}) {
        SCOPED_TRACE(row.free);
        // Cleared so that each row starts with a track that has not been converted.
        track->m_tempWavePath.clear();
        app().m_checkPorts.freeSpace = [&](const fs::path&) { return row.free; };
        conversion.targets.clear();
        EXPECT_EQ(doc().ConvertTrackToWave(track), row.status);
        EXPECT_EQ(conversion.targets.size(), row.status ? 0u : 1u);
        EXPECT_EQ(track->m_tempWavePath.empty(), row.status != 0);
    }
    // Replaces the function set in the loop, which holds a reference to that loop's row and must
    // not be called after it.
    app().m_checkPorts.freeSpace = [](const fs::path&) { return uint64_t(4) << 30; };
    CAudioNode* same = doc().AddAudioTrack("again", "R:\\Track01.cda", 7, 1, 0, 0, 10, 0, audiotype::DiscTrack);
    // Equal node numbers give both files the same "T" prefix, so the rest of the file name has to
    // keep them apart.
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
        // Only the owner may read or write the wave, and only the owner may enter its folder. That
        // folder lies between the configured temporary folder and the file.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        struct stat folder {};
        ASSERT_EQ(::stat(target.parent_path().c_str(), &folder), 0);
        EXPECT_EQ(folder.st_mode & 0777, 0700u);
        EXPECT_EQ(target.parent_path().parent_path(), dir_ / "temp");
        EXPECT_EQ(target.filename().string().substr(0, 3), FormatPrintf("T%02u", unsigned(track->GetNodeNum())));
        EXPECT_EQ(target.extension(), ".wav");
    }

    // A failed conversion passes its own status on, leaves the track without a wave path and
    // removes the file that had been created for it.
    conversion.status = 77;
    same->m_tempWavePath.clear();
    conversion.targets.clear();
    EXPECT_EQ(doc().ConvertTrackToWave(same), 77u);
    EXPECT_TRUE(same->m_tempWavePath.empty());
    EXPECT_FALSE(fs::exists(conversion.targets.at(0)));

    app().m_checkPorts.conversion = nullptr;  // the unplugged converter
    EXPECT_EQ(doc().ConvertTrackToWave(same), kStatusInvalidMode);
}

// --- Audio check ---------------------------------------------------------------

class AudioCheck : public LayoutChecks {
  protected:
    // Both discs visit the drive once so that their serial numbers can be read, and disc0 goes
    // back in last. Tests begin with the disc of thisSerial in drive R, while otherSerial belongs
    // to a disc that is not there.
    void SetUp() override {
        LayoutChecks::SetUp();
        reader = ferrow::ImageReaderOf(CDReader_GetDriveFromDriveLetter('R'));
        ASSERT_NE(reader, nullptr);
        app().m_checkPorts.freeSpace = [](const fs::path&) { return uint64_t(4) << 30; };
        otherDisc = image("disc1", 450);
        thisSerial = serialOf(kTrack);
        ASSERT_EQ(reader->Insert(otherDisc), 0u);
        otherSerial = serialOf(kTrack);
        ASSERT_EQ(reader->Insert(dir_ / "disc0.cue"), 0u);
        // The tests tell the discs apart by serial alone, so equal numbers would make them
        // meaningless.
        ASSERT_NE(thisSerial, otherSerial);
        newLayout(kLayoutAudio);
    }
    // Reads the serial of whatever disc is in the drive at that moment, so the result depends on
    // when it is called.
    static uint32_t serialOf(const char* path) {
        CCdaFile cda;
        cdaformat_tag info;
        EXPECT_EQ(cda.GetCdaInfo(path, &info), 0) << path;
        return info.discSerial;
    }
    // Adds a track of 300 blocks. The serial says which disc it came from, and the check compares
    // that with the disc now in the drive.
    CAudioNode* cdTrack(const char* name, uint32_t serial, uint8_t type = audiotype::CdaTrack,
                        const char* source = kTrack) {
        return doc().AddAudioTrack(name, source, serial, 1, 0, 0, 300, 0, type);
    }
    static constexpr const char* kTrack = "R:\\Track01.cda";
    ferrow::ImageReaderBackend* reader = nullptr;
    fs::path otherDisc;
    uint32_t thisSerial = 0, otherSerial = 0;
};

TEST_F(AudioCheck, ATrackOnTheDiscInItsDriveIsReadWhileWriting) {
    CAudioNode* track = cdTrack("one", thisSerial);
    EXPECT_EQ(doc().ValidateLayout(), 0u);
    // With no other disc needed in the drive, the track can stay where it is, and neither a
    // conversion nor a wave file results.
    EXPECT_TRUE(conversion.targets.empty());
    EXPECT_TRUE(track->m_tempWavePath.empty());
    EXPECT_EQ(progress.updates, std::vector<std::string>{"Track 1: one"});
}

TEST_F(AudioCheck, TracksOfTheDiscInTheDriveAreConvertedBeforeTheOwnDiscIsAskedFor) {
    const std::string ask = "Please insert the source CD of track 'mine' into drive R.";
    for (MsgResult answer : {MsgResult::Retry, MsgResult::Cancel}) {
        SCOPED_TRACE(int(answer));
        // The retry pass leaves the other disc in the drive, so each pass starts from a new layout
        // with disc0 inserted again.
        newLayout(kLayoutAudio);
        ASSERT_EQ(reader->Insert(dir_ / "disc0.cue"), 0u);
        CAudioNode* mine = cdTrack("mine", otherSerial);
        // Placed between two tracks of the absent disc, so that converting in plain layout order
        // would give a different sequence from the one expected.
        CAudioNode* present = cdTrack("present", thisSerial);
        CAudioNode* mineToo = cdTrack("mine too", otherSerial);
        conversion.tracks.clear();
        const auto before = clock.monotonic();
        // The other disc takes the place of disc0 when the tray opens, as if the user had changed
        // discs. That is what lets the retry find the right serial.
        reader->SwapWhenTrayOpens(otherDisc);
        desktop.boxes.expect(MsgIcon::Information, ask, answer);
        const uint32_t status = doc().ValidateLayout();
        desktop.boxes.verifyAllShown();
        // Five looks one second apart before the question.
        EXPECT_EQ(clock.monotonic() - before, std::chrono::seconds(4));
        ASSERT_FALSE(conversion.tracks.empty());
        EXPECT_EQ(conversion.tracks[0], present);
        // The present track comes first because its disc has to leave the drive. One question then
        // serves both tracks of the other disc.
        if (answer == MsgResult::Retry) {
            EXPECT_EQ(status, 0u);
            EXPECT_EQ(conversion.tracks, (std::vector<const CAudioNode*>{present, mine, mineToo}));
        } else {
            // Cancelling keeps the conversion already done but starts no further one.
            EXPECT_EQ(status, kResultCancelled);
            EXPECT_EQ(conversion.tracks.size(), 1u);
        }
    }
}

TEST_F(AudioCheck, AMissingWaveIsAskedAboutAndOkRecordsWithoutIt) {
    // The path is only named and no file is written, so the wave is missing from the start.
    const fs::path wave = sources() / "song.wav";
    WIN32_FIND_DATAA data{};
    std::snprintf(data.cFileName, sizeof data.cFileName, "song.wav");
    CAudioNode* track = doc().AddAudioTrack("song", wave.c_str(), 0, 0, 0, 0, 100, 0, audiotype::Wave);
    ASSERT_NE(track, nullptr);
    cdTrack("kept", thisSerial);
    desktop.boxes.expect(MsgIcon::Question,
                         "The source file \"" + wave.string() +
                             "\" is not found.\nWould you like to delete it from the CD layout?",
                         MsgResult::Ok);
    EXPECT_EQ(doc().ValidateLayout(), 0u);
    desktop.boxes.verifyAllShown();
    // Only the kept track remains after OK, and the layout counts as modified.
    EXPECT_EQ(doc().GetTrackCount(), 1);
    EXPECT_TRUE(doc().IsModified());
}

TEST_F(AudioCheck, AMixedModeLayoutChecksItsDataThenItsAudio) {
    newLayout(kLayoutMixedMode);
    addSource("data.dat");
    const fs::path wave = sources() / "gone.wav";
    ASSERT_NE(doc().AddAudioTrack("gone", wave.c_str(), 0, 0, 0, 0, 100, 0, audiotype::Wave), nullptr);
    cdTrack("kept", thisSerial);
    desktop.boxes.expect(MsgIcon::Question,
                         "The source file \"" + wave.string() +
                             "\" is not found.\nWould you like to delete it from the CD layout?",
                         MsgResult::Ok);
    EXPECT_EQ(doc().ValidateLayout(), 0u);
    desktop.boxes.verifyAllShown();
    // The missing wave is gone while the data half is untouched: the ordered list holds the root
    // and data.dat.
    EXPECT_EQ(doc().m_audioList.GetCount(), 1u);
    EXPECT_EQ(doc().m_orderedNodes.GetCount(), 2u);
    // The data part and the audio part each open and close a progress window of their own, and the
    // information bar is updated twice.
    EXPECT_EQ(progress.opened, 2);
    EXPECT_EQ(progress.closed, 2);
    EXPECT_EQ(desktop.frame.calls, (std::vector<std::string>{"update info bar", "update info bar"}));
}

TEST_F(AudioCheck, DiscAtOnceWithAnAbsentDiscOffersTrackAtOnceOnce) {
    const std::string offer =
        "The source of track 1 is not found in the current location (CD). So it is impossible to "
        "write in Disc-At-Once or Session-At-Once mode.\nWould you like to write in Track-At-Once "
        "mode instead?";
    for (MsgResult answer : {MsgResult::Ok, MsgResult::Cancel}) {
        newLayout(kLayoutAudio);
        app().m_writeMethod = kDiscAtOnce;
        // Two tracks with an absent source, yet one box is scripted. Once the method has been
        // switched, the second track no longer raises the question.
        cdTrack("one", otherSerial, audiotype::DiscTrack, "Q:");
        cdTrack("two", otherSerial, audiotype::DiscTrack, "Q:");
        desktop.boxes.expect(MsgIcon::Question, offer, answer);
        // OK changes the write method and lets the check go on. Cancel ends it and leaves the
        // method as it was.
        EXPECT_EQ(doc().ValidateLayout(), answer == MsgResult::Ok ? 0u : kResultCancelled);
        desktop.boxes.verifyAllShown();
        EXPECT_EQ(app().m_writeMethod, answer == MsgResult::Ok ? kTrackAtOnce : kDiscAtOnce);
    }
    // A disc track whose disc is in its drive needs no question.
    newLayout(kLayoutAudio);
    app().m_writeMethod = kDiscAtOnce;
    cdTrack("here", thisSerial, audiotype::DiscTrack, "R:");
    EXPECT_EQ(doc().ValidateLayout(), 0u);
    EXPECT_EQ(app().m_writeMethod, kDiscAtOnce);
}

TEST_F(AudioCheck, AFailedDiscQueryAfterTheSwitchIsNotTheResult) {
    app().m_writeMethod = kDiscAtOnce;
    cdTrack("one", thisSerial, audiotype::DiscTrack, "R:");
    // The drive fails a single query, which is enough to make the disc look absent and bring up
    // the offer. After the switch to Track-At-Once that failure must not surface as the status of
    // the whole check.
    reader->NotReadyFor(1);
    desktop.boxes.expect(MsgIcon::Question,
                         "The source of track 1 is not found in the current location (CD). So it is "
                         "impossible to write in Disc-At-Once or Session-At-Once mode.\nWould you like "
                         "to write in Track-At-Once mode instead?",
                         MsgResult::Ok);
    EXPECT_EQ(doc().ValidateLayout(), 0u);
    desktop.boxes.verifyAllShown();
}

TEST_F(AudioCheck, WithoutTheConverterATrackToConvertEndsTheCheckWith402) {
    app().m_checkPorts.conversion = nullptr;
    // A track from another disc is what makes conversion necessary, since a layout whose tracks
    // are all on the inserted disc needs none. The check ends with a status and no disc is asked
    // for.
    cdTrack("mine", otherSerial);
    cdTrack("present", thisSerial);
    EXPECT_EQ(doc().ValidateLayout(), kStatusInvalidMode);
}

// --- Video and custom checks ---------------------------------------------------

TEST_F(LayoutChecks, VideoItemsAndCustomTracksOnTheRecorderOrMissingAreAskedAbout) {
    // onRecorder selects one of two faults: a source inside the recorder's folder, or a source
    // deleted after it was added. Each has its own question, and the answer decides both the
    // status and whether the item stays.
    struct Row {
        uint8_t layout;
        bool onRecorder;
        MsgResult answer;
        uint32_t status;
    };
    const Row rows[] = {
        {kLayoutCustom, true, MsgResult::Ok, 0},
        {kLayoutCustom, true, MsgResult::Cancel, kResultCancelled},
        {kLayoutCustom, false, MsgResult::Ok, 0},
        {kLayoutVideo, true, MsgResult::Ok, 0},
        {kLayoutVideo, false, MsgResult::Cancel, kResultCancelled},
        {kLayoutVideo, false, MsgResult::Ok, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.layout) + (row.onRecorder ? " on recorder" : " missing"));
        newLayout(row.layout);
        const bool custom = row.layout == kLayoutCustom;
        const fs::path folder = row.onRecorder ? recorderFolder() : sources();
        const fs::path path = folder / (custom ? "track.iso" : "movie.mpg");
        platform::testing::WriteFile(path, std::string(2048 * 4, '\0'));
        WIN32_FIND_DATAA data{};
        std::snprintf(data.cFileName, sizeof data.cFileName, "%s", path.filename().c_str());
        data.nFileSizeLow = 2048 * 4;
        // The cast gives both branches one pointer type, because the two add functions serve
        // different lists.
        const CFileNode* item = custom ? static_cast<CFileNode*>(doc().AddCustomTrack(&data, path.c_str()))
                                       : doc().AddVideoItem(&data, path.c_str(), nullptr);
        ASSERT_NE(item, nullptr);
        // Removed only now, because the item is added while its file still exists.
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
        const CFileNodeList& items = custom ? doc().m_customList : doc().m_videoList;
        // OK empties the list and marks the layout as modified. Cancel does neither.
        EXPECT_EQ(items.IsEmpty(), row.answer == MsgResult::Ok);
        EXPECT_EQ(doc().IsModified(), row.answer == MsgResult::Ok);
    }
}

// --- CD-Text -----------------------------------------------------------------

TEST_F(LayoutChecks, IncompleteCdTextIsNamed) {
    newLayout(kLayoutAudio);
    CAudioNode* one = doc().AddAudioTrack("one", "R:\\Track01.cda", 7, 1, 0, 0, 100, 0, audiotype::DiscTrack);
    CAudioNode* two = doc().AddAudioTrack("two", "R:\\Track02.cda", 7, 2, 100, 0, 100, 0, audiotype::DiscTrack);
    // Both tracks are complete at first, so the first message can only concern the disc.
    for (CAudioNode* t : {one, two}) t->m_cdTextTitle = t->m_cdTextPerformer = "x";
    // The first text is the title and the third the performer, and both are required. The disc is
    // checked before the tracks.
    doc().SetDiscCdText({"Title", "", "", "", ""});
    desktop.boxes.expect(MsgIcon::None, "The Disc CD Text information is incomplete.");
    EXPECT_FALSE(doc().CheckCDTextComplete());
    doc().SetDiscCdText({"Title", "", "Performer", "", ""});
    // Track 1 stays complete, so the message has to name track 2, counted from 1.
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
    // Nothing has been chosen in the fake yet, which counts as a cancelled selection.
    EXPECT_EQ(doc().PrepareBootFloppyImage(), kResultCancelled);
    floppy.choice = 1;
    // The copy's status is returned unchanged. The image path is set in the document even though
    // this status is not 0.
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
        // These statuses are refused whatever the setting says. The status below, 1012, is allowed
        // exactly when TryLowerSpeed is on.
        for (uint32_t status : {0u, 1u, 2u, 201u, 1015u, 1018u, 1019u})
            EXPECT_FALSE(app().CanRetryAtLowerSpeed(status)) << status;
        EXPECT_EQ(app().CanRetryAtLowerSpeed(1012), on != 0);
    }
    app().EnableDiscPolling(false);
    EXPECT_EQ(app().m_discPolling, 0u);
    app().EnableDiscPolling(true);
    EXPECT_EQ(app().m_discPolling, 1u);
}

// --- Disc tests on the virtual recorder ----------------------------------------

TEST_F(LayoutChecks, DataModeAndAudioSessionAgainstTheDiscInTheRecorder) {
    const std::string mode1On2 =
        "Mode 1 is used in the Data Track layout, but the target CD is Mode 2.  Please change to Mode 2 "
        "in the Data Track layout under the menu File->CD Layout Properties->Data Format, or insert "
        "another recordable disc.";
    const std::string mode2On1 =
        "Mode 2 is used in the Data Track layout, but the target CD is Mode 1.  Please change to Mode 1 "
        "in the Data Track layout under the menu File->CD Layout Properties->Data Format, or insert "
        "another recordable disc.";
    const std::string incompatible =
        "The session in CD is incompatible with the current writing.  Please insert another "
        "recordable or blank disc.";
    // disc lists the track modes in putDisc's terms, and an empty list means a blank disc. The two
    // checks are judged separately, because a disc may suit one and not the other.
    struct Row {
        std::vector<uint8_t> disc;
        uint8_t layoutMode;
        bool modeFits;
        std::string modeText;
        bool audioFits;
    };
    // A disc holding only audio fits either check, since it has no data track to compare. In {15,
    // 2} the audio track in front does not hide the Mode 2 track behind it, so both checks refuse
    // and two boxes are expected in turn. Any data track rules out the audio session, even when
    // its mode matches the layout.
    const Row rows[] = {
        {{}, 1, true, "", true},
        {{1}, 1, true, "", false},
        {{15, 2}, 1, false, mode1On2, false},
        {{1}, 2, false, mode2On1, false},
        {{2}, 2, true, "", false},
        {{15}, 1, true, "", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.disc.size());
        if (row.disc.empty()) {
            ASSERT_EQ(recorder->InsertBlank(ferrowex::Medium::CdR, 359849), 0u);
        } else {
            putDisc(*recorder, ferrowex::Medium::CdR, ferrowex::DiscState::Appendable, row.disc);
        }
        readRecorderDisc();
        doc().m_dataMode = row.layoutMode;
        if (!row.modeFits) desktop.boxes.expect(MsgIcon::None, row.modeText);
        EXPECT_EQ(doc().CheckDataModeAgainstDisc(), row.modeFits);
        if (!row.audioFits) desktop.boxes.expect(MsgIcon::None, incompatible);
        EXPECT_EQ(doc().CheckDiscForAudioSession(), row.audioFits);
        desktop.boxes.verifyAllShown();
    }
}

TEST_F(LayoutChecks, PromptForDiscAcceptsAFittingDiscAndElseAsks) {
    using ferrowex::DiscState;
    using ferrowex::Medium;
    // fits says whether the disc is accepted without asking. kind is the number handed to
    // PromptForDisc, and the rows show which disc states each accepts.
    struct Row {
        uint32_t kind;
        DiscState state;
        Medium medium;
        bool fits;
    };
    // Kinds 1 and 2 differ on an appendable disc, which only 2 accepts, and 3 accepts it but turns
    // down a blank one. A complete disc fits in none of the rows, and kind 7 refuses even a blank
    // disc.
    const Row rows[] = {
        {1, DiscState::Blank, Medium::CdR, true},         {1, DiscState::Appendable, Medium::CdR, false},
        {10, DiscState::Blank, Medium::CdRw, true},       {10, DiscState::Complete, Medium::CdR, false},
        {2, DiscState::Appendable, Medium::CdR, true},    {2, DiscState::Complete, Medium::CdRw, false},
        {11, DiscState::Blank, Medium::CdRw, true},       {3, DiscState::Appendable, Medium::CdR, true},
        {3, DiscState::Blank, Medium::CdRw, false},       {4, DiscState::Appendable, Medium::CdRw, true},
        {4, DiscState::Blank, Medium::CdR, false},        {4, DiscState::Complete, Medium::CdRw, false},
        {7, DiscState::Blank, Medium::CdR, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.kind) + " " + std::to_string(int(row.state)));
        if (row.state == DiscState::Blank) {
            ASSERT_EQ(recorder->InsertBlank(row.medium, 359849), 0u);
        } else {
            putDisc(*recorder, row.medium, row.state, {1});
        }
        // Both answers are tried on each disc. If it fits, the answer must make no difference; if
        // not, the answer alone decides the result.
        for (int answer : {IDOK, IDCANCEL}) {
            insertDisc.asked.clear();
            insertDisc.answer = answer;
            // Clears earlier journal entries, so the tray openings counted below belong to this
            // one call.
            ferrow::DriveTestControl::instance().reset();
            ferrow::DriveTestControl::instance().setJournal(true);
            EXPECT_EQ(app().PromptForDisc(app().m_currentWriter, row.kind, 0), row.fits || answer == IDOK);
            EXPECT_EQ(insertDisc.asked.size(), row.fits ? 0u : 1u);
            // An accepted disc leaves the tray shut. An unsuitable one opens it exactly once,
            // along with the one question.
            const auto trays = ferrow::DriveTestControl::instance().journal("OpenTray");
            ASSERT_EQ(trays.size(), row.fits ? 0u : 1u);
            if (!row.fits) {
                EXPECT_EQ(trays[0].arguments, "0");
            }
        }
        ferrow::DriveTestControl::instance().reset();
    }
    // Kind 21: the disc of the given identifier.
    putDisc(*recorder, Medium::CdR, DiscState::Appendable, {1});
    // The identifier is read from the disc just inserted, so it matches by construction, and id +
    // 1 is sure to differ. Only the second call may ask.
    uint32_t id = 0;
    ASSERT_EQ(app().m_currentWriter->GetDiscID(&id), 0u);
    insertDisc.asked.clear();
    insertDisc.answer = IDCANCEL;
    EXPECT_TRUE(app().PromptForDisc(app().m_currentWriter, 21, id));
    EXPECT_FALSE(app().PromptForDisc(app().m_currentWriter, 21, id + 1));
    ASSERT_EQ(insertDisc.asked.size(), 1u);
    EXPECT_EQ(insertDisc.asked[0], std::make_pair(21u, id + 1));
}

TEST_F(LayoutChecks, SelectWriteMethodFollowsTheTable) {
    // The target fields describe the disc in the recorder and the source fields the disc being
    // copied. dao, sao and chipset220 are written into the recorder's drive record. method and
    // close are the expected outputs.
    struct Row {
        const char* name;
        uint8_t layout;
        uint8_t targetType;
        uint8_t targetTracks;
        uint8_t sourceSessions;
        uint8_t sourceType;
        bool dao, sao, chipset220;
        uint8_t method;
        int close;
    };
    // Method 4 occurs only where sao is set. Method 3 normally needs dao, but a blank audio target
    // gets it from either flag. chipset220 turns 3 into 0 for video and for an XA copy, while the
    // CD-ROM copy keeps 3. If neither method is possible the result is 0, and close then depends
    // on the layout: 0 for audio and 1 for mixed mode.
    const Row rows[] = {
        {"DVD copy", kLayoutCDCopy, kDiscTypeDvd, 0, 1, 1, true, true, false, 3, 1},
        {"DVD data", kLayoutData, kDiscTypeDvd, 0, 0, 0, false, true, false, 4, 0},
        // The recorder finds Session-At-Once invalid for the disc (it
        // answers by its Session-At-Once flag).
        {"DVD data, SAO refused", kLayoutData, kDiscTypeDvd, 0, 0, 0, true, false, false, 0, 0},
        {"copy one session", kLayoutCDCopy, 0, 0, 1, 1, true, false, false, 3, 1},
        {"copy one session no DAO", kLayoutCDCopy, 0, 0, 1, 1, false, true, false, 0, 1},
        {"copy XA on 220", kLayoutCDCopy, 0, 0, 1, kDiscTypeXa, true, true, true, 0, 1},
        {"copy CD-ROM on 220", kLayoutCDCopy, 0, 0, 1, 1, true, true, true, 3, 1},
        {"copy sessions", kLayoutCDCopy, 0, 0, 2, 2, false, true, false, 4, 1},
        {"copy sessions no SAO", kLayoutCDCopy, 0, 0, 2, 2, true, false, false, 0, 1},
        {"data", kLayoutData, 0, 0, 0, 0, true, true, false, 0, 0},
        {"live audio", kLayoutLiveAudio, 0, 0, 0, 0, true, true, false, 0, 0},
        {"session explorer", kLayoutSessionExplorer, 0, 0, 0, 0, true, true, false, 0, 0},
        {"audio blank SAO", kLayoutAudio, 0, 0, 0, 0, false, true, false, 3, 1},
        {"audio blank DAO", kLayoutAudio, 0, 0, 0, 0, true, false, false, 3, 1},
        {"audio blank neither", kLayoutAudio, 0, 0, 0, 0, false, false, false, 0, 0},
        {"audio tracks SAO", kLayoutAudio, 0, 2, 0, 0, true, true, false, 4, 0},
        {"audio tracks no SAO", kLayoutAudio, 0, 2, 0, 0, true, false, false, 0, 0},
        {"mixed blank", kLayoutMixedMode, 0, 0, 0, 0, true, false, false, 3, 1},
        {"mixed blank neither", kLayoutMixedMode, 0, 0, 0, 0, false, false, false, 0, 1},
        {"mixed tracks SAO", kLayoutMixedMode, 0, 1, 0, 0, false, true, false, 4, 1},
        {"mixed tracks no SAO", kLayoutMixedMode, 0, 1, 0, 0, true, false, false, 0, 1},
        {"extra SAO", kLayoutCDExtra, 0, 0, 0, 0, false, true, false, 4, 1},
        {"extra no SAO", kLayoutCDExtra, 0, 0, 0, 0, true, false, false, 0, 1},
        {"video", kLayoutVideo, 0, 0, 0, 0, true, false, false, 3, 1},
        {"video on 220", kLayoutVideo, 0, 0, 0, 0, true, true, true, 0, 1},
        {"video no DAO", kLayoutVideo, 0, 0, 0, 0, false, true, false, 0, 1},
        {"custom", kLayoutCustom, 0, 0, 0, 0, true, false, false, 3, 1},
        {"custom no DAO", kLayoutCustom, 0, 0, 0, 0, false, true, false, 0, 1},
    };
    // A reference to the live record, so the flags set for each row are the ones SelectWriteMethod
    // sees.
    DRIVE_INFO& info = app().m_currentWriter->m_DriveInfo;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        doc().m_layoutType = row.layout;
        // Both disc records start empty for each row, so no count or type is carried over from the
        // one before.
        app().m_recorderDiscInfo = DISC_SESSION_TRACK_INFO();
        app().m_recorderDiscInfo.setU8(DISC_SESSION_TRACK_INFO::kDiscType, row.targetType);
        app().m_recorderDiscInfo.setU8(DISC_SESSION_TRACK_INFO::kTrackCount, row.targetTracks);
        app().m_readerDiscInfo = DISC_SESSION_TRACK_INFO();
        app().m_readerDiscInfo.setU8(DISC_SESSION_TRACK_INFO::kSessionCount, row.sourceSessions);
        app().m_readerDiscInfo.setU8(DISC_SESSION_TRACK_INFO::kDiscType, row.sourceType);
        info.setU8(DRIVE_INFO::kDiscAtOnce, row.dao);
        info.setU8(DRIVE_INFO::kSessionAtOnce, row.sao);
        info.setU16(DRIVE_INFO::kChipset, row.chipset220 ? kChipset220 : 0);
        // 99 is not an expected value, unlike 0, so an output that was never written shows up.
        uint8_t method = 99;
        int close = 99;
        doc().SelectWriteMethod(&method, &close);
        EXPECT_EQ(method, row.method);
        EXPECT_EQ(close, row.close);
    }
}

// --- Import and merge --------------------------------------------------------

TEST_F(LayoutChecks, ImportIsOfferedOnlyWhenEveryPreconditionHolds) {
    // Sets up a state in which the import would be offered. Each row then spoils one condition,
    // which makes that condition the only possible reason for silence.
    auto prepare = [&] {
        newLayout(kLayoutData);
        app().m_recorderDiscInfo = DISC_SESSION_TRACK_INFO();
        app().m_recorderDiscInfo.setU8(DISC_SESSION_TRACK_INFO::kSessionCount, 1);
        app().m_recorderDiscInfo.setU32(DISC_SESSION_TRACK_INFO::kFreeBlocks, 1000);
        app().m_currentWriter->m_DriveInfo.setU16(DRIVE_INFO::kDriveType, 1);
    };
    // Each change runs after prepare and touches either the layout, the disc information or the
    // recorder's drive type.
    const std::vector<std::pair<const char*, std::function<void()>>> rows = {
        {"image recorder",
         [&] { app().m_currentWriter->m_DriveInfo.setU16(DRIVE_INFO::kDriveType, DRIVE_INFO::kImageFileRecorder); }},
        {"not data", [&] { doc().m_layoutType = kLayoutAudio; }},
        {"bootable", [&] { doc().m_bootable = 1; }},
        {"imported", [&] { doc().m_sessionImported = 1; }},
        {"declined", [&] { doc().m_doNotOfferImport = 1; }},
        {"no session", [&] { app().m_recorderDiscInfo.setU8(DISC_SESSION_TRACK_INFO::kSessionCount, 0); }},
        {"no free blocks", [&] { app().m_recorderDiscInfo.setU32(DISC_SESSION_TRACK_INFO::kFreeBlocks, 0); }},
    };
    for (const auto& [name, change] : rows) {
        SCOPED_TRACE(name);
        prepare();
        change();
        doc().ImportPreviousSession();  // a box here fails the script
        EXPECT_EQ(loading.runs, 0);
    }
    desktop.boxes.verifyAllShown();
    app().m_currentWriter->m_DriveInfo.setU16(DRIVE_INFO::kDriveType, 1);
}

TEST_F(LayoutChecks, ImportAsksOnceAndReportsAFailedLoad) {
    const std::string question =
        "Would you like to add the data session already written on the target CD to make an "
        "incremental multisession CD?\nRecommendation: Yes.";
    newLayout(kLayoutData);
    app().m_recorderDiscInfo.setU8(DISC_SESSION_TRACK_INFO::kSessionCount, 1);
    app().m_recorderDiscInfo.setU32(DISC_SESSION_TRACK_INFO::kFreeBlocks, 1000);
    desktop.boxes.expect(MsgIcon::Question, question, MsgResult::No);
    // No is remembered in the document, so the second call returns without a box. One scripted
    // question for two calls proves it.
    doc().ImportPreviousSession();
    doc().ImportPreviousSession();
    EXPECT_EQ(doc().m_doNotOfferImport, 1u);
    EXPECT_EQ(loading.runs, 0);

    // A new layout forgets the refusal. The disc information belongs to the application and still
    // holds the session and free blocks set above.
    newLayout(kLayoutData);
    desktop.boxes.expect(MsgIcon::Question, question, MsgResult::Yes);
    doc().ImportPreviousSession();
    EXPECT_EQ(loading.runs, 1);
    // After a successful load the view is sent one command, and nothing else reaches it.
    EXPECT_EQ(view.calls, std::vector<std::string>{"command 32800"});

    newLayout(kLayoutData);
    // The load itself ends in cancel here, which is reported in a second box after the question.
    // The run still counts, so the total becomes two.
    loading.answer = IDCANCEL;
    desktop.boxes.expect(MsgIcon::Question, question, MsgResult::Yes);
    desktop.boxes.expect(MsgIcon::None, "Unable to load existing session on the CD");
    doc().ImportPreviousSession();
    EXPECT_EQ(loading.runs, 2);
    desktop.boxes.verifyAllShown();
}

// Builds an entry as if read from a disc: it has no source path and is marked as written. Three
// sectors give a size of 6144 bytes. The new node is handed to its parent and not deleted here.
CFileNode* sessionNode(CFileNode* parent, const std::string& name, bool folder, uint32_t sectors = 0) {
    WIN32_FIND_DATAA data{};
    data.dwFileAttributes = folder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    data.nFileSizeLow = sectors * 2048;
    std::snprintf(data.cFileName, sizeof data.cFileName, "%s", name.c_str());
    auto* node = new CFileNodeEx(&data, 0, "", parent, 0, 0);
    node->SetWrittenInCD(1);
    // An EXPECT, because the ASSERT forms cannot be used in a function that returns a value.
    EXPECT_EQ(parent->AddChild(node), quillan::kAdded);
    return node;
}

TEST_F(LayoutChecks, MergingASessionAsksToReplaceAndMarksTheLayoutAsContinuingTheDisc) {
    newLayout(kLayoutData);
    addSource("same.txt");
    addSource("mine.txt");
    // Taken before the merge, so that new node numbers and the growth of the layout can be
    // measured against them.
    const uint32_t counter = doc().m_nodeCounter;
    const uint32_t sizeBefore = doc().m_layoutSize;
    CFileNodeEx session;
    // The order of the children matters: docs comes before the clash and after.txt behind it, so
    // the answer Cancel divides what is merged from what is left out.
    CFileNode* docs = sessionNode(&session, "docs", true);
    sessionNode(docs, "d1.txt", false, 2);
    sessionNode(&session, "same.txt", false, 3);
    sessionNode(&session, "after.txt", false, 4);
    app().m_recorderDiscId = 0x1234;
    app().m_recorderDiscInfo.setU32(DISC_SESSION_TRACK_INFO::kUsedBlocks, 5000);
    replace.answers = {kAnswerCancel};
    int answers[2] = {0, 0};
    (void)doc().MergePreviousSession(&session, answers);
    EXPECT_EQ(replace.asked, std::vector<std::string>{"same.txt"});
    // The last answer is handed back through the second element of the array.
    EXPECT_EQ(answers[1], int(kAnswerCancel));
    CFileNode* merged = doc().m_root.FindChildNode("docs");
    ASSERT_NE(merged, nullptr);
    // Merged nodes get new numbers above those already used in the layout.
    EXPECT_GT(merged->GetNodeNum(), counter);
    EXPECT_NE(merged->FindChildNode("d1.txt"), nullptr);
    EXPECT_EQ(doc().m_root.FindChildNode("after.txt"), nullptr);  // left out after Cancel
    EXPECT_NE(doc().m_root.FindChildNode("mine.txt"), nullptr);
    EXPECT_EQ(doc().m_sessionImported, 1);
    EXPECT_EQ(doc().m_importedDiscId, 0x1234u);
    EXPECT_EQ(doc().m_previousSessionsSize, 5000u);
    // The layout grows by the disc's used blocks alone. The two sectors of d1.txt are not added on
    // top, since the session already counts them.
    EXPECT_EQ(doc().m_layoutSize, sizeBefore + 5000);
    // The session tree is emptied even though after.txt was left out, so nothing may be looked up
    // in it afterwards.
    EXPECT_TRUE(session.GetChildListPtr()->IsEmpty());
}

TEST_F(LayoutChecks, MergingWithYesReplacesTheLayoutsFileAndClashesOfKindAreNamed) {
    newLayout(kLayoutData);
    CFileNode* same = addSource("same.txt");
    addFolder("both");
    CFileNodeEx session;
    sessionNode(&session, "same.txt", false, 3);
    // The layout has a folder of this name and the session a file, so replacing is not offered and
    // a message names the clash.
    sessionNode(&session, "both", false, 1);
    replace.answers = {kAnswerYes};
    desktop.boxes.expect(MsgIcon::None, "Cannot create file (or folder) both.");
    int answers[2] = {0, 0};
    (void)doc().MergeSessionFolder(&doc().m_root, &session, 1, answers);
    desktop.boxes.verifyAllShown();
    // The layout's own node is updated in place, so the pointer taken before the merge is still
    // good. Its size becomes the session's three sectors, and the mark shows that its data is on
    // the disc.
    EXPECT_TRUE(same->IsWrittenInCD());
    EXPECT_EQ(same->GetSectors(), 3u);
    // The folder wins the clash and stays a folder.
    EXPECT_TRUE(doc().m_root.FindChildNode("both")->IsDirNode());
}

TEST(DiscAcceptance, KindsAgainstDiscStates) {
    struct Row {
        uint32_t kind;
        uint16_t status;
        bool rewritable;
        bool fits;
    };
    // Tests the bare rule without a drive, so status and rewritable can be combined freely. Kind 4
    // takes status 1 but not 3, although both of those rows are rewritable. Kinds 5 and 0 refuse
    // the status that kinds 1, 2, 4 and 10 accept.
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
    // Kind 21 compares identifiers only; the other fields keep their defaults.
    DiscLook look;
    look.discId = 42;
    EXPECT_TRUE(DiscFitsKind(21, look, 42));
    EXPECT_FALSE(DiscFitsKind(21, look, 43));
    // An identifier that could not be read is different from one that is 0. Without this
    // distinction, a disc with no identifier would match a request for 0.
    look.discId.reset();
    EXPECT_FALSE(DiscFitsKind(21, look, 0));
    // Kind 20 goes by the music flag, and the identifier is still absent here.
    look.musicDisc = true;
    EXPECT_TRUE(DiscFitsKind(20, look, 0));
}

TEST(SourceOnDrive, ADiscTrackNamesItsDriveByTheLetterOfTheRoot) {
    struct Row {
        const char* source;
        char letter;
        bool names;
    };
    // The letter, the colon and a slash of either kind must open the text, so "R:" alone does not
    // count, nor does the same text deeper in a path. Case is ignored on both sides. A letter of 0
    // or an empty source names no drive.
    const Row rows[] = {
        {"R:\\Track01.cda", 'R', true}, {"r:\\Track01.cda", 'R', true}, {"R:/Track01.cda", 'r', true},
        {"S:\\Track01.cda", 'R', false}, {"R:", 'R', false},           {"/discs/R:\\Track01.cda", 'R', false},
        {"R:\\Track01.cda", 0, false},   {"", 'R', false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(SourceNamesDrive(row.source, row.letter), row.names) << row.source << " " << row.letter;
}

}  // namespace
}  // namespace brislex::testing
