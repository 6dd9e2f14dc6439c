// The session explorer over discs written onto the virtual recorder through
// the recording calls: a data session from a genisoimage image and an audio
// session made by sox, a session with a blank label, and a session whose
// Joliet names would leave the chosen folder. Copies are compared byte for
// byte with their sources and with what osirrox extracts from the image.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "brislex/document/log.h"
#include "brislex/document/string_table.h"
#include "brislex/document/testing/fakes.h"
#include "brislex/recording/copying_files.h"
#include "brislex/recording/session_explorer.h"
#include "brislex/recording/tests/crafted_iso.h"
#include "brislex/recording/tests/explorer_discs.h"
#include "platform/testing/testing.h"

namespace brislex::testing {
namespace {

namespace fs = std::filesystem;
using platform::ports::MsgIcon;
using platform::ports::MsgResult;
using platform::testing::FindProgram;
using platform::testing::ReadFile;
using platform::testing::RunProgram;
using platform::testing::WriteFile;

class SessionExplorerOnDiscs : public ExplorerDiscFixture {
  protected:
    void SetUp() override {
        if (std::string missing; !ToolsPresent(&missing)) GTEST_SKIP() << missing << " is not installed";
        SetLogSink([](const std::string&) {});
        VirtualFixture::SetUp();
        insertBlank();
    }
    void TearDown() override {
        VirtualFixture::TearDown();
        SetLogSink(nullptr);
    }
    std::string rootName() const { return std::string("[") + recorder_->DriveLetter() + ":]"; }
    static std::vector<std::string> names(const CFileNode* folder) {
        std::vector<std::string> out;
        for (auto* o : *folder->GetChildListPtr()) out.push_back(static_cast<CFileNode*>(o)->GetFileName());
        return out;
    }

    FakeBrislexDesktop desktop;
};

TEST_F(SessionExplorerOnDiscs, ADataAndAnAudioSessionAreLoadedAndCopiedAsTheToolsSeeThem) {
    const fs::path src = makeSources();
    const fs::path iso = genisoimage(src, "DATA");
    writeData(ReadFile(iso));
    writeAudio();

    CSesExpFormView form(nullptr, &sleeper_);
    form.OnDriveChanged(recorder_);
    const auto before = clock_.monotonic();
    ASSERT_EQ(form.LoadAllSessions(), 0u);
    EXPECT_EQ(clock_.monotonic() - before, std::chrono::milliseconds(1000));  // 500 ms after each session
    EXPECT_EQ(desktop.frame.calls, (std::vector<std::string>{"menu off", "menu on"}));
    EXPECT_EQ(form.m_root.GetFileName(), rootName());
    ASSERT_EQ(names(&form.m_root), (std::vector<std::string>{"Session 1 [DATA]", "Session 2 [Audio]"}));
    auto* data = static_cast<CFileNode*>(form.m_root.GetChildListPtr()->GetHead());
    auto* audio = static_cast<CFileNode*>(form.m_root.GetChildListPtr()->GetTail());
    EXPECT_TRUE(IsAudioSessionNode(audio));
    EXPECT_TRUE(audio->GetChildListPtr()->IsEmpty());
    EXPECT_EQ(session_explorer::ListRows(&form.m_root), (std::vector<CFileNode*>{data}));
    CFileNode* notes = data->GetChildListPtr()->FindNode("Audio notes.txt", 0);
    ASSERT_NE(notes, nullptr);
    const auto rows = session_explorer::ListRows(data);
    EXPECT_NE(std::find(rows.begin(), rows.end(), notes), rows.end());

    // The whole data session into a folder given with a trailing "/".
    const fs::path out = dir_.path() / "out";
    fs::create_directories(out);
    desktop.boxes.expect(MsgIcon::Question, LoadString(IDS_COPY_SESSIONS), MsgResult::Yes);
    desktop.chooser.folderAnswers.push_back(fs::path(out.string() + "/"));
    ferrow::DriveTestControl::instance().setJournal(true);
    form.m_selection = {data};
    form.CopySelection();
    desktop.boxes.verifyAllShown();
    const fs::path copied = out / "Session 1 [DATA]";

    const fs::path extracted = dir_.path() / "osirrox";
    std::string log;
    ASSERT_EQ(RunProgram({"osirrox", "-indev", iso.string(), "-extract", "/", extracted.string()}, &log), 0) << log;
    size_t files = 0;
    for (const auto& e : fs::recursive_directory_iterator(src)) {
        if (!e.is_regular_file()) continue;
        ++files;
        const fs::path rel = fs::relative(e.path(), src);
        SCOPED_TRACE(rel.string());
        EXPECT_TRUE(SameBytes(e.path(), copied / rel));
        EXPECT_TRUE(SameBytes(extracted / rel, copied / rel));
        struct stat ours {}, theirs {};
        ASSERT_EQ(::stat((copied / rel).c_str(), &ours), 0);
        ASSERT_EQ(::stat(e.path().c_str(), &theirs), 0);
        EXPECT_LE(std::abs(ours.st_mtime - theirs.st_mtime), 2);
    }
    EXPECT_EQ(files, 5u);
    // The empty file was made without a read: every read was for a file
    // with data (4 files; big.bin and blocks.bin in several chunks).
    for (const auto& e : ferrow::DriveTestControl::instance().journal("Read"))
        EXPECT_EQ(e.arguments.find(", 0, 2048"), std::string::npos) << e.arguments;
    EXPECT_FALSE(fs::exists(out / "Session 1 [DATA]" / "Session 2 [Audio]"));

    // One file saved under a chosen name.
    desktop.chooser.fileAnswers.push_back(dir_.path() / "chosen.bin");
    form.m_selection = {data->GetChildListPtr()->FindNode("big.bin", 0)};
    form.CopySelection();
    EXPECT_TRUE(SameBytes(dir_.path() / "chosen.bin", src / "big.bin"));
    EXPECT_EQ(desktop.chooser.fileRequests.at(0).fileName, "big.bin");
}

TEST_F(SessionExplorerOnDiscs, ABlankLabelAndAFailedReadShowInTheNames) {
    CraftedIso blank = StandardCrafted(false);
    std::memset(blank.block(16) + 40, ' ', 32);
    writeData(std::string(blank.image.begin(), blank.image.end()));
    writeAudio();

    CSesExpFormView form(nullptr, &sleeper_);
    form.OnDriveChanged(recorder_);
    ASSERT_EQ(form.LoadAllSessions(), 0u);
    EXPECT_EQ(names(&form.m_root), (std::vector<std::string>{"Session 1 []", "Session 2 [Audio]"}));

    // Every read of the data session fails: it is left out.
    ferrow::DriveTestControl::instance().failCalls(recorder_->Id(), "Read", 1016, 1, 0);
    form.OnRefresh();
    EXPECT_TRUE(form.m_root.GetChildListPtr()->IsEmpty());
    ASSERT_EQ(form.LoadAllSessions(), 0u);
    EXPECT_EQ(names(&form.m_root), (std::vector<std::string>{"Session 2 [Audio]"}));
    EXPECT_EQ(desktop.frame.calls, (std::vector<std::string>{"menu off", "menu on", "menu off", "menu on"}));
}

TEST_F(SessionExplorerOnDiscs, JolietNamesThatWouldLeaveTheFolderAreNotCopied) {
    // Primary names A, B, C and GOOD.TXT; Joliet names "..", "a/b", "../x"
    // and "good.txt" for the same extents.
    CraftedIso iso(48);
    const uint32_t pathBytes = iso.PathTable(19, {{std::string(1, '\0'), 21, 1}});
    iso.Descriptor(16, 1, "HOSTILE", {"", 21, 2048, 2}, pathBytes, 19);
    iso.Directory(21, 21, 2048, 21, {{"A.;1", 30, 5}, {"B.;1", 31, 6}, {"C.;1", 32, 7}, {"GOOD.TXT;1", 33, 8}});
    const uint32_t jolietBytes = iso.PathTable(20, {{std::string(1, '\0'), 23, 1}});
    iso.Descriptor(17, 2, "HOSTILE", {"", 23, 2048, 2}, jolietBytes, 20, "%/E");
    iso.Directory(23, 23, 2048, 23,
                  {{Ucs2("..;1"), 30, 5}, {Ucs2("a/b;1"), 31, 6}, {Ucs2("../x;1"), 32, 7}, {Ucs2("good.txt;1"), 33, 8}});
    iso.Terminator(18);
    for (uint32_t b = 30; b < 34; ++b) std::memset(iso.block(b), 'a' + int(b), 2048);
    writeData(std::string(iso.image.begin(), iso.image.end()));

    CSesExpFormView form(nullptr, &sleeper_);
    form.OnDriveChanged(recorder_);
    ASSERT_EQ(form.LoadAllSessions(), 0u);
    ASSERT_EQ(names(&form.m_root), (std::vector<std::string>{"Session 1 [HOSTILE]"}));
    auto* session = static_cast<CFileNode*>(form.m_root.GetChildListPtr()->GetHead());
    EXPECT_EQ(names(session), (std::vector<std::string>{"..", "a/b", "../x", "good.txt"}));

    const fs::path out = dir_.path() / "deep" / "out";
    fs::create_directories(out);
    const fs::path planted = out / "Session 1 [HOSTILE]" / "good.txt";
    const fs::path victim = dir_.path() / "victim";
    WriteFile(victim, "untouched");
    // First pass: the link planted at good.txt stays and its target too.
    fs::create_directories(planted.parent_path());
    fs::create_symlink(victim, planted);
    CDlgCopyingFiles dialog(recorder_, &form.m_discInfo, &sleeper_);
    for (auto* o : *session->GetChildListPtr())
        EXPECT_EQ(dialog.CopyNode(static_cast<CFileNode*>(o), planted.parent_path().string()), CopyResult::FileError)
            << static_cast<CFileNode*>(o)->GetFileName();
    dialog.m_targetFolder = out.string();
    dialog.m_selection = {session};
    EXPECT_EQ(dialog.CopySelection(), CopyResult::FileError);
    EXPECT_TRUE(fs::is_symlink(planted));
    EXPECT_EQ(ReadFile(victim), "untouched");
    // Second pass without the link: good.txt is copied, nothing else.
    fs::remove(planted);
    EXPECT_EQ(dialog.CopySelection(), CopyResult::Ok);
    EXPECT_EQ(ReadFile(planted), std::string(8, char('a' + 33)));
    std::set<fs::path> written;
    for (const auto& e : fs::recursive_directory_iterator(dir_.path() / "deep")) written.insert(e.path());
    EXPECT_EQ(written, (std::set<fs::path>{out, planted.parent_path(), planted}));
    desktop.boxes.verifyAllShown();
}

}  // namespace
}  // namespace brislex::testing
