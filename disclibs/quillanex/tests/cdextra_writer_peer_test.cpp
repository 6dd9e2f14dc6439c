// CD Extra layouts (an audio session, then a CD-ROM XA data session)
// written onto the virtual recorder and the image-file recorder, read back
// by tools no one here wrote: cd-info reads each session's CUE, isoinfo the
// data session's file system, libburn the CD-Text packs, cdrdao the TOC
// made from the image file's header. The Mode 2 Form 1 user data is taken
// out of the raw sectors here, by the sector layout alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "disclibs/ferrowex/tests/disc_tool_output.h"
#include "disclibs/quillanex/data_writer.h"
#include "disclibs/quillanex/tests/writer_fixture.h"
#include "sonwick/sonwick.h"

namespace quillanex::testing {
namespace {

using ferrow::DriveTestControl;
using platform::testing::FindProgram;
using platform::testing::ReadFile;
using platform::testing::RunProgram;


// Prepares two songs and a source folder, burns them through the CD Extra entry points and hands
// the results to outside tools. A test calls initCDExtra before burnCDExtra, then reads the
// recorder's files or its journal.
class CDExtraTools : public WriterFixture {
  protected:
    void SetUp() override {
        // Checked before anything is created, so a machine lacking one of the tools skips the
        // tests instead of failing them.
        for (const char* tool : {"cd-info", "isoinfo", "sox", "cdrdao", "python3"})
            if (FindProgram(tool).empty()) GTEST_SKIP() << tool << " is not installed";
        WriterFixture::SetUp();
        WriteSources(dir_ / "src");
        // Both songs exceed the 4 seconds a CD track must last, and neither fills whole sectors:
        // at 75 sectors a second, 4.3 s is 322.5 and 4.5 s is 337.5.
        run({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", (dir_ / "one.wav").string(), "synth", "4.3",
             "sine", "300"});
        run({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", (dir_ / "two.wav").string(), "synth", "4.5",
             "sine", "700"});
        // The titles below are set by index, so both songs have to be added first and in this
        // order.
        for (const char* name : {"one.wav", "two.wav"}) addSong(dir_ / name, audiotype::Wave);
        audio_.Nodes()[0]->m_cdTextTitle = "First Song";
        audio_.Nodes()[1]->m_cdTextTitle = "Second Song";
        SessionCloseWait wait;
        // Polling every 100 ms for at most 10 s, on the fixture's clock and sleeper, decides the
        // outcome of the tests that delay the session close: 1.5 s is within the limit, an hour is
        // not.
        wait.poll = std::chrono::milliseconds(100);
        wait.limit = std::chrono::seconds(10);
        wait.clock = &clock_;
        wait.sleeper = &sleeper_;
        SetSessionCloseWait(&wait);
    }
    // gtest calls this after a skipped SetUp as well, so the wait is reset without asking whether
    // it was set.
    void TearDown() override {
        SetSessionCloseWait(nullptr);
        WriterFixture::TearDown();
    }
    // A non-zero exit marks the test failed but does not stop it; the caller still gets the output
    // collected so far.
    std::string run(const std::vector<std::string>& argv) {
        std::string out;
        EXPECT_EQ(RunProgram(argv, &out), 0) << argv[0] << ": " << out;
        return out;
    }
    uint32_t initCDExtra() {
        _CDVolumeInfo v;
        EXPECT_EQ(v.Set(_CDVolumeInfo::kVolumeId, "EXTRA_DISC"), 0u);
        // The writer receives raw pointers to these two buffers of 27 raw sectors (63,504 bytes
        // each). They are fixture members so that they outlive this call and are still there
        // during the burn.
        buffers_.assign(2, std::vector<char>(27 * 2352));
        return CDWriter_CDExtraInit(&v, 0, 0, nullptr, nullptr, buffers_[0].data(), buffers_[1].data(),
                                    27 * 2352);
    }
    // Returns the writer's result code unchecked, so a test can expect a failure as well as 0. The
    // album texts given here are the ones the CD-Text check reads back; passing 0 for cdText
    // leaves that part out.
    uint32_t burnCDExtra(int index, Layout& layout, const Burn& b, int cdText = 1) {
        const std::string temp = (dir_ / "tmp").string();
        return CDWriter_CDExtraBurnProcess(b.test, index, b.method, 8, 0, b.format, 2, b.closeDisc, cdText, 9,
                                           "Album", "Band", "Writer", "Composer", "Arranger", &audio_,
                                           layout.root.get(), &layout.order, temp.c_str(), &StatusLog::Proc,
                                           nullptr, 1, b.discByte, b.discValue, b.freeBlocks,
                                           b.imageFile.c_str());
    }
    // A sparse image with the 2,048 bytes of user data of every Mode 2
    // Form 1 sector of `bin` placed at block `start`.
    fs::path placeSession(const fs::path& bin, uint32_t start) {
        const std::string raw = ReadFile(bin);
        const fs::path whole = dir_ / "whole.iso";
        std::ofstream out(whole, std::ios::binary | std::ios::trunc);
        // Extents are absolute, so the session has to sit at its disc address for a reader to
        // follow them: with start 12,000 its first sector lands at byte 24,576,000.
        out.seekp(std::streamoff(start) * 2048);
        // The user data of a raw Form 1 sector follows 12 sync, 4 header and 8 sub-header bytes,
        // hence 24. An incomplete sector at the end is left out.
        for (size_t at = 0; at + 2352 <= raw.size(); at += 2352) out.write(raw.data() + at + 24, 2048);
        return whole;
    }
};

// Burns to the virtual recorder and checks the result from three sides: the journal of drive
// calls, the files of each session, and the file system as isoinfo reads it.
TEST_F(CDExtraTools, VirtualDiscHoldsAnAudioSessionThenAnXaDataSession) {
    ASSERT_EQ(initCDExtra(), 0u);
    // Longer than the 100 ms poll, so the writer has to ask more than once before it may open the
    // second session.
    virtual_->SetSessionCloseDelay(std::chrono::milliseconds(1500));
    Layout layout(dir_ / "src");
    // The journal has to be on before the burn, or the calls checked below would not be recorded.
    DriveTestControl::instance().setJournal(true);
    Burn b;
    b.method = 4;
    b.closeDisc = 1;
    ASSERT_EQ(burnCDExtra(virtualIndex_, layout, b), 0u);

    // The call order: two sessions declared; the songs with the sheet and
    // the CD-Text; the first session closed, then polled; the next
    // address; the XA session.
    std::vector<std::string> calls;
    for (const auto& e : DriveTestControl::instance().journal()) {
        static const char* wanted[] = {"CreateCD", "CreateSession", "CreateTrack", "CloseSession",
                                       "IsCurrentSessionClosed", "GetNextWritableAddress", "CloseCD"};
        // Only a repeat of the last kept name is dropped: the two song tracks and the run of polls
        // shrink to one entry each, while the second CreateSession stays because other calls lie
        // between.
        for (const char* w : wanted)
            if (e.operation == w && (calls.empty() || calls.back() != w)) calls.push_back(w);
    }
    EXPECT_EQ(calls, (std::vector<std::string>{"CreateCD", "CreateSession", "CreateTrack", "CloseSession",
                                               "IsCurrentSessionClosed", "GetNextWritableAddress",
                                               "CreateSession", "CreateTrack", "CloseSession", "CloseCD"}));
    const auto creates = DriveTestControl::instance().journal("CreateCD");
    ASSERT_EQ(creates.size(), 1u);
    EXPECT_TRUE(creates[0].arguments.starts_with("0, 8, 4, 2, ")) << creates[0].arguments;
    const auto sessions = DriveTestControl::instance().journal("CreateSession");
    ASSERT_EQ(sessions.size(), 2u);
    // The leading number is the session format: 0 for the audio session here, 2 for CD-ROM XA. The
    // audio session uses whole 2,352-byte blocks.
    EXPECT_TRUE(sessions[0].arguments.starts_with("0, 0, 2352, ")) << sessions[0].arguments;
    EXPECT_TRUE(sessions[1].arguments.starts_with("2, 3, ")) << sessions[1].arguments;
    // One query would mean that the writer went on without waiting for the close.
    EXPECT_GE(DriveTestControl::instance().journal("IsCurrentSessionClosed").size(), 2u);

    const fs::path disc = dir_ / "disc";
    const std::string one = run({"cd-info", "--no-device-info", "--no-cddb", "--cue-file",
                                 (disc / "session-1.cue").string()});
    EXPECT_TRUE(TextHas(one, "CD-ROM Track List (1 - 2)")) << one;
    EXPECT_TRUE(TextHas(one, "Disc mode is listed as: CD-DA")) << one;
    const std::string two = run({"cd-info", "--no-device-info", "--no-cddb", "--cue-file",
                                 (disc / "session-2.cue").string()});
    EXPECT_TRUE(TextHas(two, "CD-ROM Track List (1 - 1)")) << two;
    EXPECT_TRUE(TextHas(two, " XA ")) << two;

    // Session 2 starts 11,400 blocks after the first lead-out, with its
    // track (its pre-gap lies before the session's start).
    const uint32_t leadOut = audio_.Nodes()[0]->GetSectors() + audio_.Nodes()[1]->GetSectors();
    // The distance is 6,750 blocks of lead-out, 4,500 of lead-in and 150 of pre-gap: 11,400
    // together.
    const uint32_t second = leadOut + 11400;
    const std::string ini = ReadFile(disc / "disc.ini");
    EXPECT_TRUE(TextHas(ini, "LeadOut=" + std::to_string(leadOut))) << ini;
    // The leading newline ties the match to the beginning of a line, so a longer key ending in
    // "Start" cannot satisfy it.
    EXPECT_TRUE(TextHas(ini, "\nStart=" + std::to_string(second))) << ini;

    // The file system was built for that start: its extents are absolute.
    const fs::path whole = placeSession(disc / "session-2.bin", second);
    // The primary descriptor follows the 16 system-area blocks, counted from the session's start
    // and not from the start of the file.
    const std::string pvd = ReadFile(whole).substr(size_t(second + 16) * 2048, 2048);
    EXPECT_EQ(pvd.substr(1024, 8), "CD-XA001");
    const std::string start = std::to_string(second);
    // -T tells isoinfo where the session begins; without it the descriptor would be sought at
    // block 16, in the empty stretch before the session.
    const std::string d = run({"isoinfo", "-d", "-i", whole.string(), "-T", start});
    EXPECT_TRUE(TextHas(d, "Volume id: EXTRA_DISC")) << d;
    const std::string l = run({"isoinfo", "-l", "-i", whole.string(), "-T", start});
    // The ";1" version suffix shows that the names come from the primary tree, and the blanks
    // around them rule out a match inside a longer name.
    EXPECT_TRUE(TextHas(l, "  OVER.BIN;1 ")) << l;
    EXPECT_TRUE(TextHas(l, "  BIG.DAT;1 ")) << l;

    // Covers both levels of CD-Text: the album texts passed to the burn and a title set on a
    // song's node.
    const std::string sheet = ferrowex::testing::CdTextSheet((disc / "session-1.cdt").string());
    EXPECT_EQ(ferrowex::testing::SheetValue(sheet, "Album Title"), "Album") << sheet;
    EXPECT_EQ(ferrowex::testing::SheetValue(sheet, "Artist Name"), "Band") << sheet;
    EXPECT_EQ(ferrowex::testing::SheetValue(sheet, "Track 01 Title"), "First Song") << sheet;
    EXPECT_TRUE(tmpEmpty(dir_ / "tmp"));
}

// The same layout goes to the image-file recorder, without CD-Text. The file's header has to
// describe both sessions, and the stored data track has to carry a file system addressed for the
// second one.
TEST_F(CDExtraTools, ImageFileRecorderHoldsTwoSessions) {
    ASSERT_EQ(initCDExtra(), 0u);
    Layout layout(dir_ / "src");
    Burn b;
    b.method = 4;
    b.closeDisc = 1;
    b.imageFile = (dir_ / "MyCDExtra.qzd").string();
    ASSERT_EQ(burnCDExtra(imageIndex_, layout, b, 0), 0u);
    const fs::path toc = dir_ / "extra.toc";
    // Limited to session 2, the TOC has to be an XA one; the second TOC, made without that limit,
    // has to show the audio tracks.
    run({"python3", IMAGE_TOC_SCRIPT, "toc", b.imageFile, toc.string(), "--session", "2"});
    const std::string shown = run({"cdrdao", "show-toc", toc.string()});
    EXPECT_TRUE(TextHas(shown, "CD_ROM_XA")) << shown;
    const fs::path all = dir_ / "all.toc";
    run({"python3", IMAGE_TOC_SCRIPT, "toc", b.imageFile, all.string()});
    const std::string first = run({"cdrdao", "show-toc", all.string()});
    EXPECT_TRUE(TextHas(first, "AUDIO")) << first;

    // The data track's file system was built for the second session's
    // start: 11,400 blocks after the first lead-out, as on a disc.
    const uint32_t second = audio_.Nodes()[0]->GetSectors() + audio_.Nodes()[1]->GetSectors() + 11400;
    const fs::path track = dir_ / "track3";
    // Track 3 is the data track, since the two songs take numbers 1 and 2.
    run({"python3", IMAGE_TOC_SCRIPT, "cut", b.imageFile, "3", track.string()});
    const std::string stored = ReadFile(track);
    const size_t block = stored.size() % 2048 == 0 ? 2048 : 2336;  // user data, or with the sub-header
    // Guarantees whole blocks, so the copy loop below never reads past the end of the track.
    ASSERT_EQ(stored.size() % block, 0u);
    const fs::path whole = dir_ / "whole.iso";
    {
        // The inner scope closes the stream, which flushes the file before isoinfo opens it.
        std::ofstream out(whole, std::ios::binary | std::ios::trunc);
        out.seekp(std::streamoff(second) * 2048);
        // A 2,336-byte block begins with the 8-byte sub-header, which is skipped; a 2,048-byte
        // block is user data from its first byte.
        for (size_t at = 0; at < stored.size(); at += block) out.write(stored.data() + at + (block == 2336 ? 8 : 0), 2048);
    }
    const std::string l = run({"isoinfo", "-l", "-i", whole.string(), "-T", std::to_string(second)});
    EXPECT_TRUE(TextHas(l, "  OVER.BIN;1 ")) << l;
}

// An hour's delay outlasts the 10 s limit, so the burn gives up with 23. The drive has to be
// stopped and then closed, and the data session never opened.
TEST_F(CDExtraTools, AFirstSessionNeverReportedClosedGives23) {
    ASSERT_EQ(initCDExtra(), 0u);
    virtual_->SetSessionCloseDelay(std::chrono::hours(1));
    Layout layout(dir_ / "src");
    DriveTestControl::instance().setJournal(true);
    Burn b;
    b.method = 4;
    EXPECT_EQ(burnCDExtra(virtualIndex_, layout, b), 23u);
    const auto calls = writingCalls();
    // Stops the test here if the list is too short, as the index size() - 2 would otherwise wrap
    // around.
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2], "StopCD");
    EXPECT_EQ(calls.back(), "CloseCD");
    EXPECT_EQ(DriveTestControl::instance().journal("CreateSession").size(), 1u);
}

// A recorder that asks for an XA table of contents on CD Extra discs: the
// writer opens the audio session in CD-ROM XA itself.
class XaTocRecorder : public ferrowex::VirtualRecorderBackend {
  public:
    using VirtualRecorderBackend::VirtualRecorderBackend;
    int NeedXAMode2TocForCDExtra() override { return 1; }
};

// Runs the CD Extra set-up with XaTocRecorder behind the virtual recorder's kind name, so
// virtualIndex_ and the helpers work unchanged.
class CDExtraOnAnXaTocRecorder : public CDExtraTools {
  protected:
    void registerKinds(ferrow::DriveList& list) override {
        // The base registers its kinds first; this class then registers its own recorder under the
        // same virtual kind name, and the test depends on that later entry being the one used.
        CDExtraTools::registerKinds(list);
        ferrow::DriveKind kind;
        kind.canRead = true;
        kind.canRecord = true;
        kind.make = [](const ferrow::ConfiguredDrive& c) -> std::unique_ptr<DriveBackend> {
            fs::path folder(c.holds);
            // A relative folder in the configuration is taken from the configuration's own folder,
            // not from the working directory.
            if (folder.is_relative()) folder = c.configFolder / folder;
            return std::make_unique<XaTocRecorder>(folder);
        };
        list.RegisterKind(ferrowex::kVirtualRecorderKind, std::move(kind));
    }
};

// Counterpart of the virtual disc test: only the audio session's format may change, from 0 to 2.
// Its block size, the songs, the CD Extra gap and the file system have to come out as they do
// there.
TEST_F(CDExtraOnAnXaTocRecorder, TheAudioSessionIsWrittenAsXa) {
    ASSERT_EQ(initCDExtra(), 0u);
    Layout layout(dir_ / "src");
    DriveTestControl::instance().setJournal(true);
    Burn b;
    b.method = 4;
    b.closeDisc = 1;
    ASSERT_EQ(burnCDExtra(virtualIndex_, layout, b), 0u);
    // Both sessions CD-ROM XA (format 2), the first of 2,352-byte blocks.
    const auto sessions = DriveTestControl::instance().journal("CreateSession");
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_TRUE(sessions[0].arguments.starts_with("2, 0, 2352, ")) << sessions[0].arguments;
    EXPECT_TRUE(sessions[1].arguments.starts_with("2, 3, ")) << sessions[1].arguments;
    // Two songs and one data track.
    EXPECT_EQ(DriveTestControl::instance().journal("CreateTrack").size(), 3u);

    const fs::path disc = dir_ / "disc";
    const std::string one = run({"cd-info", "--no-device-info", "--no-cddb", "--cue-file",
                                 (disc / "session-1.cue").string()});
    EXPECT_TRUE(TextHas(one, "CD-ROM Track List (1 - 2)")) << one;
    EXPECT_TRUE(TextHas(one, "  1: ") && TextHas(one, "  2: ") && TextHas(one, " audio ")) << one;
    // An XA session must not turn the songs into data tracks: both have to be listed as audio and
    // none as data.
    EXPECT_FALSE(TextHas(one, " data ")) << one;
    const std::string two = run({"cd-info", "--no-device-info", "--no-cddb", "--cue-file",
                                 (disc / "session-2.cue").string()});
    EXPECT_TRUE(TextHas(two, "CD-ROM Track List (1 - 1)")) << two;
    EXPECT_TRUE(TextHas(two, " XA ")) << two;

    // The songs are whole, and the data session lies where it would after
    // a CD-DA session.
    const uint32_t leadOut = audio_.Nodes()[0]->GetSectors() + audio_.Nodes()[1]->GetSectors();
    // The lead-out equals the sum of the song lengths, so the XA format has added no sectors to
    // the audio session.
    const std::string ini = ReadFile(disc / "disc.ini");
    EXPECT_TRUE(TextHas(ini, "LeadOut=" + std::to_string(leadOut))) << ini;
    EXPECT_TRUE(TextHas(ini, "\nStart=" + std::to_string(leadOut + 11400))) << ini;
    const fs::path whole = placeSession(disc / "session-2.bin", leadOut + 11400);
    const std::string l = run({"isoinfo", "-l", "-i", whole.string(), "-T", std::to_string(leadOut + 11400)});
    EXPECT_TRUE(TextHas(l, "  OVER.BIN;1 ")) << l;
    EXPECT_TRUE(tmpEmpty(dir_ / "tmp"));
}

}  // namespace
}  // namespace quillanex::testing
