// The ".brl" project file: golden bytes from the record table, round trips
// of full layouts of every kind, and damaged files.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "brislex/document/layout_document.h"
#include "brislex/document/string_table.h"
#include "brislex/document/testing/fakes.h"
#include "brislex/document/testing/layout_fakes.h"
#include "platform/files/save_file.h"
#include "platform/testing/testing.h"

namespace brislex {
namespace {

using platform::ports::MsgIcon;
using platform::testing::ReadFile;
using platform::testing::TempDir;
using platform::testing::WriteFile;
using namespace std::chrono;

// Builders of the expected bytes, independent of the archive layer.
void putText(std::string& out, const std::string& s) {
    // Lengths up to 254 fit in one byte. From 255 on, the marker 0xFF comes first and then the
    // length in two bytes, low byte first, so 300 characters start with FF 2C 01. Two length bytes
    // can describe at most 65535 characters.
    if (s.size() < 255) {
        out += char(s.size());
    } else {
        out += '\xFF';
        out += char(s.size() & 0xFF);
        out += char(s.size() >> 8);
    }
    out += s;
}
void put8(std::string& out, uint8_t v) { out += char(v); }
// Low byte first, whatever the byte order of the machine. put32 builds on this, so 0x12345678
// comes out as 78 56 34 12.
void put16(std::string& out, uint16_t v) {
    put8(out, uint8_t(v));
    put8(out, uint8_t(v >> 8));
}
void put32(std::string& out, uint32_t v) {
    put16(out, uint16_t(v));
    put16(out, uint16_t(v >> 16));
}

// The size is split into the two 32-bit halves of the Windows record, so 5000 gives high 0 and low
// 5000.
WIN32_FIND_DATAA fileData(const std::string& name, uint64_t size, bool folder = false) {
    WIN32_FIND_DATAA d;
    d.dwFileAttributes = folder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    d.nFileSizeHigh = uint32_t(size >> 32);
    d.nFileSizeLow = uint32_t(size);
    // A fixed write time, low half first, keeps the stored records the same on every run.
    d.ftLastWriteTime = {0x12345678, 0x01C3EA00};
    std::strncpy(d.cFileName, name.c_str(), sizeof d.cFileName - 1);
    return d;
}

class LayoutFileTest : public ::testing::Test {
  protected:
    // 2004-02-03 09:05 UTC, local time the same.
    platform::ports::FakeClock clock{sys_days{year{2004} / 2 / 3} + hours{9} + minutes{5}, 0};
    // Collects the message boxes. A test announces each box with expect() before the call that
    // shows it and ends with verifyAllShown().
    testing::FakeBrislexDesktop desktop;
    LayoutChainState chain;
    testing::FakeMainView mainView;
    // Holds plain addresses of the members above, so those must be declared before the ports and
    // the document. Members are destroyed in reverse order, which lets doc go first.
    LayoutDocumentPorts ports{&clock, &chain, nullptr, nullptr, &mainView, nullptr, nullptr};
    CBrislexDoc doc{ports};
    TempDir dir{"brl-test"};

    // Stores a document in memory without touching a file, its path or its modified flag. Two
    // documents with equal stored state can thus be compared in one step.
    static std::vector<uint8_t> bytesOf(CBrislexDoc& d) {
        platform::archive::CArchive ar;
        d.Serialize(ar);
        return ar.Bytes();
    }

    // A layout with every stored field and record filled.
    void fill(CBrislexDoc& d) {
        // The ASSERT macros below leave only this function when they fail. The calling test then
        // goes on with a partly filled layout, so the first failure reported is the one to look
        // at.
        d.InitNewLayout(kLayoutCDExtra);
        d.m_firstText = "first";
        d.m_secondText = "second";
        d.m_bootable = 1;
        d.FileNameFormat = 2;
        d.m_jolietLocked = 1;
        d.m_switchedToRomeo = 1;
        d.m_secondMode = 4;
        d.m_optionWord1 = 0xA1B2C3D4;
        d.m_optionWord2 = 7;
        // The last byte of the 64-byte block is set, so a block that is stored or read too short
        // is noticed.
        d.m_block64[63] = 0x5A;
        d.m_importedDiscId = 0xCAFE;
        d.m_sessionImported = 1;
        d.m_previousSessionsSize = 3000;
        ASSERT_EQ(d.SetVolumeId(_CDVolumeInfo::kSystemId, "LINUX"), 0u);
        // UTF-8 text with two accented letters: three characters in five bytes. It has to come
        // back unchanged from GetVolumeLabel.
        ASSERT_EQ(d.SetVolumeLabel("\xC3\xA9t\xC3\xA9"), 0u);
        // 128 characters are the full width of the ISO 9660 publisher field, which leaves no room
        // for padding or a terminator.
        ASSERT_EQ(d.SetVolumeId(_CDVolumeInfo::kPublisherId, std::string(128, 'P')), 0u);
        ASSERT_EQ(d.SetVolumeId(_CDVolumeInfo::kEffectiveDate, "20040203090500000"), 0u);
        ASSERT_EQ(d.SetAlbumText("Album"), 0u);
        d.m_album.SetSelection(3);
        d.SetDiscCdText({"Title", "Writer", "Performer", "Composer", "Arranger"});

        WIN32_FIND_DATAA folder = fileData("Long folder name", 0, true);
        // The folder has to exist before the two files below, because its node is passed as their
        // parent. These three AddFileNode calls bring the node counter to 3. The audio, video and
        // custom tracks added later do not raise it.
        CFileNode* f = d.AddFileNode(&folder, "/src/folder", &d.m_root, 1);
        ASSERT_NE(f, nullptr);
        f->SetISOFileName("FOLDER");
        WIN32_FIND_DATAA file = fileData("readme.txt", 5000);
        CFileNode* r = d.AddFileNode(&file, "/src/readme.txt", f, 1);
        ASSERT_NE(r, nullptr);
        r->SetISOFileName("README.TXT;1");
        WIN32_FIND_DATAA longName = fileData("A rather long file name.data", 100);
        ASSERT_NE(d.AddFileNode(&longName, "/src/long", f, 1), nullptr);
        // A view item belongs to the running view and must not reach the file. A reopened root has
        // 0 here, and both documents still store the same bytes.
        d.m_root.SetViewItem(1234);

        // 99 is read back as the disc serial and 750 as the sector count, which is ten seconds of
        // audio at 75 sectors per second.
        CAudioNode* t = d.AddAudioTrack("Track 01", "X:\\", 99, 1, 0, 1, 750, 0, audiotype::DiscTrack);
        ASSERT_NE(t, nullptr);
        t->m_cdTextTitle = "Song";
        t->m_cdTextPerformer = "Singer";
        ASSERT_NE(d.AddAudioTrack("Track 02", nullptr, 99, 2, 750, 0, 300, 0, audiotype::CdaTrack), nullptr);

        // Forty sectors of 2324 bytes, the user data of an MPEG sector on a Video CD, 92960 bytes
        // in all.
        WIN32_FIND_DATAA video = fileData("clip.mpg", 2324 * 40);
        VIDEO_FILE_INFO info;
        info.SetMpegType(vantry::kMpeg1);
        info.SetHorizontalSize(352);
        info.SetFrameRate(25);
        info.SetPlayTime(12);
        ASSERT_NE(d.AddVideoItem(&video, "/src/clip.mpg", &info), nullptr);

        // Thirty whole sectors of 2048 bytes, 61440 bytes in all. The reopened track is expected
        // to report a block size of 2048.
        WIN32_FIND_DATAA track = fileData("image.iso", 2048 * 30);
        ASSERT_NE(d.AddCustomTrack(&track, "/src/image.iso"), nullptr);
    }
};

// The expected file is put together by hand in storing order, so a moved, resized or dropped field
// shows up as a byte difference. The running sizes checked on the way tell which group of fields
// is off.
TEST_F(LayoutFileTest, AnEmptyAudioLayoutIsWrittenFieldByField) {
    doc.InitNewLayout(kLayoutAudio);
    const auto path = dir / "empty.brl";
    ASSERT_TRUE(doc.OnSaveDocument(path));
    const std::string bytes = ReadFile(path);

    std::string expected;
    putText(expected, "KARSK_CDLAYOUTV4");
    putText(expected, "");
    // Offsets are counted from here because the two texts before it vary in length. Everything up
    // to the next text has a fixed size.
    const size_t base = expected.size();
    put8(expected, 3);     // 3 layout type
    put32(expected, 0);    // 4 layout size
    put32(expected, 0);    // 5 data size
    put32(expected, 0);    // 6 node counter
    put8(expected, 0);     // 7 audio tracks added
    put8(expected, 0);     // 8 bootable
    put8(expected, 0);     // 9 file-name format
    put32(expected, 0);    // 10 Joliet locked
    put32(expected, 0);    // 11 switched to Romeo
    put8(expected, 0);     // 12 data mode
    put8(expected, 1);     // 13 second mode byte
    put32(expected, 0);    // 14
    put32(expected, 0);    // 15
    // Six one-byte fields before or between the 32-bit ones would be easy to miscount: 1 + 12 + 3
    // + 8 + 2 + 8 = 34.
    ASSERT_EQ(expected.size() - base, 34u);
    std::string volume(768, '\0');
    // A new layout is labelled with the date and time of the clock, so 2004-02-03 09:05 becomes
    // 040203_0905. The fixed clock is what makes these eleven bytes predictable.
    volume.replace(33, 11, "040203_0905");
    expected += volume;    // 16
    // 34 bytes of fields plus the 768-byte volume block; the 64-byte block that follows brings it
    // to 866.
    ASSERT_EQ(expected.size() - base, 802u);
    expected += std::string(64, '\0');  // 17
    ASSERT_EQ(expected.size() - base, 866u);
    putText(expected, "");  // 18
    put32(expected, 0);     // 19 imported disc
    put8(expected, 0);      // 20 session imported
    put32(expected, 0);     // 21 previous sessions
    std::string album(544, '\0');
    album[18] = 1;
    album[20] = 1;
    expected += album;      // 22
    for (int i = 0; i < 5; ++i) putText(expected, "");  // 23-27
    // 28: the root folder's own record.
    putText(expected, "\\");
    putText(expected, "\\");
    putText(expected, "");
    putText(expected, "");
    putText(expected, "");
    put32(expected, 0), put32(expected, 0);  // size (64-bit)
    // An empty root folder still takes one sector although its size is 0.
    put32(expected, 1);                      // sectors
    put32(expected, 20);                     // address
    put32(expected, 0);                      // node number
    put16(expected, 0);                      // directory number
    put8(expected, 0), put8(expected, 0);    // priority, origin
    // 145 is 128 + 16 + 1, the Windows attributes normal, directory and read-only.
    put32(expected, 145);                    // attributes
    // Windows file time counts 100-nanosecond steps since 1601: 12720272700 seconds times
    // 10000000.
    const uint64_t t = 127202727000000000ULL;  // 2004-02-03 09:05 UTC
    // The root carries three times, all equal to the clock's, each stored with the low half first.
    for (int i = 0; i < 3; ++i) put32(expected, uint32_t(t)), put32(expected, uint32_t(t >> 32));
    put8(expected, 0);   // written on disc
    // Children are preceded by a 16-bit count, so with a count of 0 the root's last two flags
    // follow at once.
    put16(expected, 0);  // no children
    put8(expected, 0), put8(expected, 0);  // selected, expanded
    // The three track lists each write a 16-bit count even when they are empty, whatever the
    // layout type.
    put16(expected, 0);  // 29 audio list
    put16(expected, 0);  // 30 video list
    put16(expected, 0);  // 31 custom list
    EXPECT_EQ(bytes, expected);
    // A successful save clears the modified flag and names the document after the file, without
    // its folder.
    EXPECT_FALSE(doc.IsModified());
    EXPECT_EQ(doc.GetTitle(), "empty.brl");
}

// The reading document already holds another layout type, so values left over from it would fail
// the checks. Fixed values are compared with literals, computed ones such as the sizes with the
// document that was saved.
TEST_F(LayoutFileTest, FullLayoutsSurviveASaveAndOpen) {
    fill(doc);
    const auto path = dir / "full.brl";
    ASSERT_TRUE(doc.OnSaveDocument(path));

    testing::RecordingView pane;
    CBrislexDoc again{ports};
    // The view is attached before the file is opened so that it can record the update. The exact
    // list expected below allows one call in all, including from InitNewLayout.
    again.AddView(ViewClass::DirView, &pane);
    again.InitNewLayout(kLayoutAudio);  // opened over another layout
    ASSERT_TRUE(again.OnOpenDocument(path));
    EXPECT_EQ(mainView.opened, std::vector<int>{kLayoutCDExtra});
    EXPECT_EQ(pane.calls, std::vector<std::string>{"update 3 root"});
    // Every stored member, compared through its own view.
    EXPECT_EQ(again.m_layoutType, kLayoutCDExtra);
    EXPECT_EQ(again.m_layoutSize, doc.m_layoutSize);
    EXPECT_EQ(again.m_dataSize, doc.m_dataSize);
    EXPECT_EQ(again.m_nodeCounter, 3u);
    EXPECT_EQ(again.m_audioTracksAdded, 2);
    EXPECT_EQ(again.m_firstText, "first");
    EXPECT_EQ(again.m_secondText, "second");
    EXPECT_EQ(again.m_bootable, 1);
    EXPECT_EQ(again.FileNameFormat, 2);
    EXPECT_EQ(again.m_jolietLocked, 1u);
    EXPECT_EQ(again.m_switchedToRomeo, 1u);
    EXPECT_EQ(again.m_dataMode, 2);
    EXPECT_EQ(again.m_secondMode, 4);
    EXPECT_EQ(again.m_optionWord1, 0xA1B2C3D4u);
    EXPECT_EQ(again.m_optionWord2, 7u);
    EXPECT_EQ(again.m_block64[63], 0x5A);
    EXPECT_EQ(again.m_importedDiscId, 0xCAFEu);
    EXPECT_EQ(again.m_sessionImported, 1);
    EXPECT_EQ(again.m_previousSessionsSize, 3000u);
    EXPECT_EQ(std::memcmp(again.m_volume.bytes, doc.m_volume.bytes, _CDVolumeInfo::kSize), 0);
    std::string label;
    again.GetVolumeLabel(label);
    EXPECT_EQ(label, "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(again.GetAlbumText(), "Album");
    EXPECT_EQ(again.m_album.Selection(), 3);
    EXPECT_EQ(again.m_album.VolumeCount(), 1);
    EXPECT_EQ(again.GetDiscCdText()[2], "Performer");
    EXPECT_EQ(again.m_root.GetViewItem(), 0u);

    // The lower-case name must find "Long folder name", since child lookup ignores case.
    const CFileNode* folder = again.m_root.FindChildNode("long folder name");
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->GetISOFileName(), "FOLDER");
    EXPECT_EQ(folder->GetShortFileName(1), doc.m_root.FindChildNode("Long folder name")->GetShortFileName(1));
    const CFileNode* readme = folder->FindChildNode("readme.txt");
    ASSERT_NE(readme, nullptr);
    EXPECT_EQ(readme->GetISOFileName(), "README.TXT;1");
    EXPECT_EQ(readme->GetSourceFileName(), "/src/readme.txt");
    EXPECT_EQ(readme->GetFileSize64(), 5000u);
    // The parent link has to point at the newly read folder node, not merely at one of equal name.
    EXPECT_EQ(readme->GetParent(), folder);

    const std::vector<CAudioNode*> tracks = again.m_audioList.Nodes();
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[0]->GetSourceFileName(), "X:\\");
    EXPECT_EQ(tracks[0]->m_cdTextTitle, "Song");
    EXPECT_EQ(tracks[0]->GetSectors(), 750u);
    EXPECT_EQ(tracks[1]->m_discSerial, 99u);
    ASSERT_EQ(again.m_videoList.GetCount(), 1u);
    EXPECT_EQ(again.m_videoList.NodeAt(0)->GetWidth(), 352);
    EXPECT_EQ(again.m_videoList.NodeAt(0)->GetTimeLength(), 12u);
    ASSERT_EQ(again.m_customList.GetCount(), 1u);
    // The cast is unchecked and relies on the list holding the one node that AddCustomTrack made.
    EXPECT_EQ(static_cast<CTrackNode*>(again.m_customList.NodeAt(0))->GetBlockSize(), 2048);

    // Stored again, the same bytes.
    EXPECT_EQ(bytesOf(again), bytesOf(doc));

    // The node counter continues.
    WIN32_FIND_DATAA more = fileData("more", 0, true);
    CFileNode* added = again.AddFileNode(&more, "/src/more", &again.m_root, 1);
    ASSERT_NE(added, nullptr);
    // The saved counter was 3, so the next node gets 4. Starting again from 1 would repeat numbers
    // already used in the tree.
    EXPECT_EQ(added->GetNodeNum(), 4u);
}

TEST_F(LayoutFileTest, EveryKindWritesEveryFieldAndReadsBack) {
    // Runs through the type values from kLayoutData to kLayoutCustom, both included. The writing
    // document is reused, so each kind is also set up over the one before it, while the reader is
    // new each time.
    for (uint8_t type = kLayoutData; type <= kLayoutCustom; ++type) {
        SCOPED_TRACE(int(type));
        doc.InitNewLayout(type);
        const auto path = dir / ("kind" + std::to_string(type) + ".brl");
        ASSERT_TRUE(doc.OnSaveDocument(path));
        CBrislexDoc again{ports};
        ASSERT_TRUE(again.OnOpenDocument(path));
        EXPECT_EQ(again.m_layoutType, type);
        EXPECT_EQ(bytesOf(again), bytesOf(doc));
    }
}

TEST_F(LayoutFileTest, ALongFirstTextTakesTheSixteenBitLength) {
    doc.InitNewLayout(kLayoutData);
    doc.m_firstText = std::string(300, 'x');
    const auto path = dir / "long.brl";
    ASSERT_TRUE(doc.OnSaveDocument(path));
    const std::string bytes = ReadFile(path);
    // Guards the substr calls below, which throw when the start lies past the end.
    ASSERT_GT(bytes.size(), 20u);
    // The magic takes 1 length byte and 16 characters, so the first text starts at offset 17. Its
    // length 300 is 0x012C, stored as 2C 01 after the marker, and the characters begin at 20.
    EXPECT_EQ(bytes.substr(17, 3), std::string("\xFF\x2C\x01", 3));
    EXPECT_EQ(bytes.substr(20, 300), std::string(300, 'x'));
    CBrislexDoc again{ports};
    ASSERT_TRUE(again.OnOpenDocument(path));
    EXPECT_EQ(again.m_firstText, std::string(300, 'x'));
}

// A refused layout is not a failed open: OnOpenDocument returns true and the main view shows the
// message. The title stays "Untitled" in each case.
TEST_F(LayoutFileTest, FilesOfNoLayoutEndAsInvalidLayouts) {
    // Another magic: nothing read, type 0, the main view's message.
    std::string wrong;
    putText(wrong, "KARSK_CDLAYOUTV3");
    // If reading went on past the magic, these bytes would give a three-character first text and a
    // type other than 0, so the checks below would notice it.
    wrong += std::string(2000, '\x03');
    WriteFile(dir / "wrong.brl", wrong);
    desktop.boxes.expect(MsgIcon::None, "Invalid CD layout.");
    EXPECT_TRUE(doc.OnOpenDocument(dir / "wrong.brl"));
    EXPECT_EQ(doc.m_layoutType, 0);
    EXPECT_EQ(doc.m_firstText, "");
    EXPECT_EQ(doc.GetTitle(), "Untitled");  // the refused file is not named

    // CD Copy and Session Explorer layouts are read but open no form.
    for (uint8_t type : {kLayoutCDCopy, kLayoutSessionExplorer}) {
        CBrislexDoc writer{ports};
        writer.InitNewLayout(type);
        const auto path = dir / ("type" + std::to_string(type) + ".brl");
        ASSERT_TRUE(writer.OnSaveDocument(path));
        desktop.boxes.expect(MsgIcon::None, "Invalid CD layout.");
        EXPECT_TRUE(doc.OnOpenDocument(path));
        // Unlike after a wrong magic, the type was read and is kept.
        EXPECT_EQ(doc.m_layoutType, type);
        EXPECT_EQ(doc.GetTitle(), "Untitled");
    }
    desktop.boxes.verifyAllShown();
}

TEST_F(LayoutFileTest, DamagedFilesEmptyTheDocumentWithTheFrameworksMessage) {
    fill(doc);
    const auto path = dir / "full.brl";
    ASSERT_TRUE(doc.OnSaveDocument(path));
    const std::string bytes = ReadFile(path);
    // Cut inside the header, inside the tree, inside the last list.
    for (size_t cut : {size_t(40), bytes.size() / 2, bytes.size() - 1}) {
        SCOPED_TRACE(cut);
        WriteFile(dir / "cut.brl", bytes.substr(0, cut));
        CBrislexDoc damaged{ports};
        // Gives the document a type first, so that the 0 expected below proves it was emptied and
        // not just never filled.
        damaged.InitNewLayout(kLayoutData);
        desktop.boxes.expect(MsgIcon::Warning, "Unexpected file format.");
        EXPECT_FALSE(damaged.OnOpenDocument(dir / "cut.brl"));
        EXPECT_EQ(damaged.m_layoutType, 0);
        // Whatever was read before the cut has to go as well, or a half-read layout would stay in
        // the document.
        EXPECT_TRUE(damaged.m_root.GetChildListPtr()->IsEmpty());
        EXPECT_TRUE(damaged.m_audioList.IsEmpty());
        EXPECT_TRUE(damaged.m_videoList.IsEmpty());
        EXPECT_TRUE(damaged.m_customList.IsEmpty());
    }
    // A file that cannot be opened at all gets a different message from one with damaged content.
    desktop.boxes.expect(MsgIcon::Warning, "Failed to open document.");
    EXPECT_FALSE(doc.OnOpenDocument(dir / "missing.brl"));
    desktop.boxes.verifyAllShown();
}

// Takes the place of the system's write call and behaves like a full disk: it returns -1 and sets
// errno to ENOSPC.
ssize_t failingWrite(int, const void*, size_t) {
    errno = ENOSPC;
    return -1;
}

TEST_F(LayoutFileTest, AFailedSaveKeepsTheOldFile) {
    doc.InitNewLayout(kLayoutData);
    const auto path = dir / "keep.brl";
    ASSERT_TRUE(doc.OnSaveDocument(path));
    const std::string old = ReadFile(path);

    doc.m_firstText = "changed";
    doc.SetModifiedFlag(true);
    platform::files::SaveFile::SetWriteFunctionForTesting(&failingWrite);
    desktop.boxes.expect(MsgIcon::Warning, "Failed to save document.");
    // The result is kept and checked only after the real write function is back. The replacement
    // is not tied to this document, so a check that left the test in between would make later
    // saves fail too.
    const bool saved = doc.OnSaveDocument(path);
    platform::files::SaveFile::SetWriteFunctionForTesting(nullptr);
    EXPECT_FALSE(saved);
    // The change is still unsaved, so the document must go on reporting itself as modified.
    EXPECT_TRUE(doc.IsModified());
    EXPECT_EQ(ReadFile(path), old);
    // One entry, keep.brl itself: the failed save leaves no partial or temporary file behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

    // A folder that does not take the file (a file stands in its way).
    WriteFile(dir / "blocker", "x");
    desktop.boxes.expect(MsgIcon::Warning, "Failed to save document.");
    EXPECT_FALSE(doc.OnSaveDocument(dir / "blocker" / "layout.brl"));
    desktop.boxes.verifyAllShown();
}

TEST_F(LayoutFileTest, SavingAModifiedLayoutOnTheQuestion) {
    testing::FakeSaveQuestion save;
    // The fixture's ports have no save question, so a copy gets one and a document of its own is
    // built on it.
    LayoutDocumentPorts withSave = ports;
    withSave.save = &save;
    CBrislexDoc d{withSave};
    d.InitNewLayout(kLayoutData);
    // Without unsaved changes there would be no reason to ask.
    d.SetModifiedFlag(true);
    save.answer = kAnswerYes;
    save.path = dir / "chosen.brl";
    EXPECT_TRUE(d.SaveModified());
    // The answer is also left in the shared chain state, where yes is recorded as 1.
    EXPECT_EQ(chain.LastAnswer, 1u);
    EXPECT_FALSE(d.IsModified());
    // The document takes over the path chosen in the question, so it is no longer unnamed.
    EXPECT_EQ(d.GetPathName(), dir / "chosen.brl");
    EXPECT_TRUE(std::filesystem::exists(dir / "chosen.brl"));
}

}  // namespace
}  // namespace brislex
