// Virtual readers on images the test writes itself: what a sheet may
// name, faults, disc swaps and the operations answered from the image.
#include <gtest/gtest.h>

#include "disclibs/ferrow/cd_sector.h"
#include "disclibs/ferrow/tests/image_fixtures.h"
#include "platform/audio/riff.h"
#include "platform/bytes/byte_order.h"

namespace {

using ferrow::ImageReaderBackend;
using image_test::ImageDriveTest;
using image_test::Pattern;
using R = DISC_SESSION_TRACK_INFO;

class ImageReaderTest : public ImageDriveTest {
  protected:
    // The base fixture goes first because Write and dir_ come from it. The files written here are
    // shared by the tests below, which open disc.cue by name or swap to it and other.cue.
    void SetUp() override {
        ImageDriveTest::SetUp();
        // 300 blocks of 2,352 bytes play for 4 seconds at 75 blocks a second. The sheet puts track
        // 2 at 00:02:00, which is block 2 * 75 = 150, so both tracks are 150 blocks long and the
        // disc ends at block 300. The numbers in the tests below rest on this layout.
        audio_ = Pattern(300 * 2352, 1);
        Write("disc.bin", audio_);
        Write("disc.cue",
              "FILE \"disc.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
              "TRACK 02 AUDIO\nINDEX 01 00:02:00\n");
        // A disc of one track and 100 blocks, so its length and track layout differ from disc.cue
        // and a swap between them can be observed.
        Write("other.bin", Pattern(100 * 2352, 2));
        Write("other.cue", "FILE \"other.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
    }
    // Kept for the whole test so that what a reader returns can be compared with the bytes on
    // disk.
    std::string audio_;
};

// An image that is refused still yields a drive. The reason shows only as the return code of the
// calls made on it, and the same code has to come from the identifier query, the ready test and
// the read alike.
TEST_F(ImageReaderTest, RefusedImagesAnswerWhyEveryDiscQuery) {
    // Three whole 2,048-byte blocks and 100 bytes of a fourth, so the size is no multiple of the
    // block size.
    Write("short.iso", std::string(2048 * 3 + 100, '\0'));
    Write("sub/x.bin", std::string(2352, '\0'));
    // Two codes are told apart. kFormatNotSupported stands for a file type or track mode that the
    // loader does not take; kMediumError stands for a sheet or image that is inconsistent or names
    // a file it may not or cannot use. The late index, 10:00:00, is block 10 * 60 * 75 = 45,000 in
    // a file of 300.
    const struct {
        const char* name;
        std::string sheet;  // written as image.cue / image.toc; empty: the image itself
        const char* image;
        uint32_t code;
    } cases[] = {
        {"a name leaving the folder",
         "FILE \"../x.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", "sub/image.cue",
         kMediumError},
        {"an absolute name", "FILE \"/etc/passwd\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n",
         "image.cue", kMediumError},
        {"a missing file", "FILE \"none.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n",
         "image.cue", kMediumError},
        {"a file type outside the set",
         "FILE \"disc.bin\" MP3\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", "image.cue",
         ferrow::kFormatNotSupported},
        {"a track mode outside the set",
         "FILE \"disc.bin\" BINARY\nTRACK 01 CDG\nINDEX 01 00:00:00\n", "image.cue",
         ferrow::kFormatNotSupported},
        {"an index past the file's end",
         "FILE \"disc.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 "
         "10:00:00\n",
         "image.cue", kMediumError},
        {"a track without INDEX 01", "FILE \"disc.bin\" BINARY\nTRACK 01 AUDIO\n", "image.cue",
         kMediumError},
        {"a TOC naming a file outside", "CD_DA\nTRACK AUDIO\nFILE \"../../etc/passwd\" 0\n",
         "image.toc", kMediumError},
        {"a TOC track mode outside the set", "CD_DA\nTRACK MODE3\nFILE \"disc.bin\" 0\n",
         "image.toc", ferrow::kFormatNotSupported},
        {"a TOC mixing FILE and ZERO", "CD_DA\nTRACK AUDIO\nZERO 0:0:5\nFILE \"disc.bin\" 0\n",
         "image.toc", kMediumError},
        {"a truncated ISO", "", "short.iso", kMediumError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.sheet.empty()) Write(c.image, c.sheet);
        CDrive* d = Drive(c.image);
        uint32_t id = 0;
        EXPECT_EQ(d->GetDiscID(&id), c.code);
        EXPECT_EQ(d->TestUnitReady(0), c.code);
        std::string bytes(2352, '\0');
        EXPECT_EQ(d->ReadCDDA(0, bytes.data(), 1, 2352, 0, nullptr), c.code);
        // The refusal belongs to the image and not to the reader: once a good sheet is inserted,
        // the same drive answers normally.
        EXPECT_EQ(Reader(d).Insert(dir_ / "disc.cue"), 0u);
        EXPECT_EQ(d->GetDiscID(&id), 0u);
        // The next case may write the same image.cue with other text, so the drive is released and
        // opened anew each time. The pointer d is not used after this.
        ReleaseCDDrives();
    }
}

TEST_F(ImageReaderTest, WavesThatAreNoCdAudioAndGapsInTrackNumbersAreRefusedWithTheirLine) {
    // The lambda returns void, as ASSERT_TRUE requires. Each wave gets the same 150 blocks of
    // bytes whatever its format, so the files differ in what their headers declare and not in
    // their samples.
    const auto wave = [&](const char* name, platform::audio::PcmWaveFormat format) {
        platform::audio::WaveWriter w;
        ASSERT_TRUE(w.create(dir_ / name, format));
        ASSERT_TRUE(w.write(audio_.data(), 150 * 2352));
        ASSERT_TRUE(w.finish());
    };
    wave("cd.wav", platform::audio::PcmWaveFormat{});
    // The fields follow the order of a wave header: format tag, channels, sample rate, bytes per
    // second, bytes per sample frame, bits per sample. They have to agree with each other: mono
    // 16-bit at 44,100 Hz is 2 bytes a frame and 88,200 bytes a second.
    wave("small.wav", {1, 1, 22050, 22050, 1, 8});
    wave("mono.wav", {1, 1, 44100, 88200, 2, 16});
    wave("fast.wav", {1, 2, 48000, 192000, 4, 16});
    const struct {
        const char* name;
        bool toc;
        std::string sheet;
        const char* line;  // the refusal's start; null: loads
    } cases[] = {
        {"a CD-audio wave", false, "FILE \"cd.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", nullptr},
        {"22,050 Hz mono 8-bit", false,
         "REM x\nFILE \"small.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", "line 2: "},
        {"mono", false, "FILE \"mono.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", "line 1: "},
        {"48,000 Hz", false, "FILE \"fast.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", "line 1: "},
        {"a TOC audio file", true, "CD_DA\nTRACK AUDIO\nAUDIOFILE \"small.wav\" 0\n", "line 3: "},
        {"a TOC second track", true,
         "CD_DA\nTRACK AUDIO\nFILE \"cd.wav\" 0\nTRACK AUDIO\nFILE \"mono.wav\" 0\n", "line 5: "},
        {"tracks 1 and 5", false,
         "FILE \"disc.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 05 AUDIO\nINDEX 01 00:02:00\n",
         "line 4: "},
        {"a session's tracks from 3 on", false,
         "FILE \"disc.bin\" BINARY\nTRACK 03 AUDIO\nINDEX 01 00:00:00\nTRACK 04 AUDIO\nINDEX 01 00:02:00\n",
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ferrow::ImageDisc disc;
        std::string why;
        const uint32_t r = c.toc ? ferrow::LoadTocFile(c.sheet, dir_.path(), &disc, &why)
                                 : ferrow::LoadCueSheet(c.sheet, dir_.path(), &disc, &why);
        if (!c.line) {
            EXPECT_EQ(r, 0u) << why;
            continue;
        }
        EXPECT_EQ(r, kMediumError);
        // With a start position of 0, rfind matches only at the beginning of the text, so this is
        // a prefix test and the wording after the line number stays free.
        EXPECT_EQ(why.rfind(c.line, 0), 0u) << why;
        // A refusal leaves no half-built disc behind, even where an earlier track was good, as in
        // the TOC whose second track is mono.
        EXPECT_TRUE(disc.tracks.empty());
    }
}

// The sheet's name has no ".." and no leading slash, so looking at the name alone cannot refuse
// it; where the link leads has to be checked. The target is one whole audio block, so its size
// gives no reason for refusal either.
TEST_F(ImageReaderTest, ALinkInsideTheFolderToAFileOutsideIsRefused) {
    Write("outside/secret.bin", std::string(2352, 'x'));
    // This puts the folder in place before the link is made, since create_symlink does not create
    // parent directories.
    Write("disc/keep", "");
    std::filesystem::create_symlink(dir_ / "outside" / "secret.bin", dir_ / "disc" / "link.bin");
    Write("disc/image.cue", "FILE \"link.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
    CDrive* d = Drive("disc/image.cue");
    EXPECT_EQ(d->TestUnitReady(0), kMediumError);
}

TEST_F(ImageReaderTest, BigEndianAndWaveFilesReadAsLittleEndianSamples) {
    std::string big = audio_.substr(0, 150 * 2352);
    // Swaps the two bytes of each 16-bit sample. Read as MOTOROLA, the file must come back as the
    // original little-endian samples.
    for (size_t i = 0; i + 1 < big.size(); i += 2) std::swap(big[i], big[i + 1]);
    Write("big.raw", big);
    platform::audio::WaveWriter wave;
    ASSERT_TRUE(wave.create(dir_ / "tone.wav", platform::audio::PcmWaveFormat{}));
    ASSERT_TRUE(wave.write(audio_.data(), 150 * 2352));
    ASSERT_TRUE(wave.finish());
    Write("orders.cue",
          "FILE \"big.raw\" MOTOROLA\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
          "FILE \"tone.wav\" WAVE\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n");
    CDrive* d = Drive("orders.cue");
    const std::string expected = audio_.substr(0, 150 * 2352);
    EXPECT_EQ(ReadBlocks(d, 0, 150, 2352, true), expected);
    // The second INDEX 01 00:00:00 counts from the start of tone.wav, so track 2 begins on the
    // disc at block 150, after the 150 blocks of big.raw. Equality with the raw samples also shows
    // that the wave header is not returned as audio.
    EXPECT_EQ(ReadBlocks(d, 150, 150, 2352, true), expected);
}

TEST_F(ImageReaderTest, DataTracksGiveTheBytesEachReadSizeAsksFor) {
    // Each stored track mode, read at each size: where the returned bytes
    // begin within the stored block, or -1 when the size is refused.
    const struct {
        const char* mode;
        uint32_t stored;
        int at2048, at2336, at2352;
    } cases[] = {
        {"MODE1/2048", 2048, 0, -1, -1},
        {"MODE1/2352", 2352, 16, 16, 0},
        {"MODE2/2336", 2336, 8, 0, -1},
        {"MODE2/2352", 2352, 24, 16, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        const std::string stored = Pattern(10 * c.stored, c.stored);
        Write("data.bin", stored);
        Write("data.cue", std::string("FILE \"data.bin\" BINARY\nTRACK 01 ") + c.mode +
                              "\nINDEX 01 00:00:00\n");
        CDrive* d = Drive("data.cue");
        const std::pair<uint32_t, int> sizes[] = {
            {2048, c.at2048}, {2336, c.at2336}, {2352, c.at2352}};
        for (const auto& [size, at] : sizes) {
            uint32_t r = 0;
            // Two blocks are read from block 3 on, which shows that the source advances by the
            // stored size while the result is packed by the requested size. For MODE2/2336 read at
            // 2,048, the blocks come from bytes 3 * 2336 + 8 = 7,016 and 4 * 2336 + 8 = 9,352.
            const std::string got = ReadBlocks(d, 3, 2, size, false, &r);
            if (at < 0) {
                EXPECT_EQ(r, ferrow::kInvalidBlockSize) << size;
                continue;
            }
            ASSERT_EQ(r, 0u) << size;
            EXPECT_EQ(got.substr(0, size), stored.substr(3 * c.stored + at, size)) << size;
            EXPECT_EQ(got.substr(size), stored.substr(4 * c.stored + at, size)) << size;
        }
        uint32_t r = 0;
        ReadBlocks(d, 0, 1, 2352, true, &r);
        EXPECT_EQ(r, kIllegalRequest);  // no digital audio from a data track
        ReleaseCDDrives();
    }
}

TEST_F(ImageReaderTest, AModeTwoTrackReportsTheFormItsBlocksWereRecordedIn) {
    // Blocks encoded as a Video CD's MPEG track (Form 2) or its data track
    // (Form 1); a drive tells the form by their sub-headers, where the image
    // keeps them.
    const auto blocks = [](ferrow::SectorKind kind, size_t from) {
        std::string out;
        // 2,324 bytes is the user data of a Form 2 sector. Form 1 holds 2,048, so one buffer is
        // long enough for both kinds.
        const std::string data = Pattern(2324, 7);
        for (uint32_t a = 0; a < 20; ++a) {
            uint8_t sector[2352];
            ferrow::EncodeSector(kind, a, reinterpret_cast<const uint8_t*>(data.data()), sector);
            // Starting at 16 drops the sync bytes and header and leaves 2,336 bytes that begin
            // with the sub-header.
            out.append(reinterpret_cast<const char*>(sector) + from, 2352 - from);
        }
        return out;
    };
    const struct {
        const char* sheet;
        ferrow::SectorKind kind;
        size_t from;  // stored bytes of each block begin here
        int form;
    } cases[] = {
        {"data.cue", ferrow::SectorKind::Mode2Form2, 0, 2},
        {"data.cue", ferrow::SectorKind::Mode2Form1, 0, 1},
        {"data.cue", ferrow::SectorKind::Mode2Form2, 16, 2},
        {"data.toc", ferrow::SectorKind::Mode2Form2, 0, 2},
        {"data.toc", ferrow::SectorKind::Mode2Form2, 16, 2},
        // Formless Mode 2: the 2,336 bytes are all data, none a sub-header.
        {"plain.toc", ferrow::SectorKind::Mode2Form2, 16, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.sheet) + " stored from " + std::to_string(c.from));
        Write("data.bin", blocks(c.kind, c.from));
        // The sheets must declare the same block length that was stored: 2,352 bytes when nothing
        // was dropped, 2,336 otherwise. All three sheets are rewritten for each case, but only the
        // one the case names is opened.
        const bool raw = c.from == 0;
        Write("data.cue", std::string("FILE \"data.bin\" BINARY\nTRACK 01 ") +
                              (raw ? "MODE2/2352" : "MODE2/2336") + "\nINDEX 01 00:00:00\n");
        Write("data.toc", std::string("CD_ROM_XA\nTRACK ") + (raw ? "MODE2_RAW" : "MODE2_FORM_MIX") +
                              "\nDATAFILE \"data.bin\"\n");
        Write("plain.toc", "CD_ROM\nTRACK MODE2\nDATAFILE \"data.bin\"\n");
        const R info = Info(Drive(c.sheet));
        EXPECT_EQ(info.TrackMode(0), 2);
        // The last two cases store identical bytes and differ only in the sheet's track mode, yet
        // they report forms 2 and 1. The declared mode decides whether the sub-header is looked
        // at.
        EXPECT_EQ(info.TrackForm(0), c.form);
        ReleaseCDDrives();
    }
}

TEST_F(ImageReaderTest, AnImageDiscIsCompleteWithoutFreeBlocksAndNotRewritable) {
    CDrive* d = Drive("disc.cue");
    uint16_t status = 0;
    int rewritable = 1;
    ASSERT_EQ(d->GetDiscStatus(&status, &rewritable), 0u);
    // The two queries encode the same complete disc differently: 3 here, and 2 in the state bits
    // of the track information below.
    EXPECT_EQ(status, 3);
    EXPECT_EQ(rewritable, 0);
    const R info = Info(d);
    EXPECT_EQ(info.FreeBlocks(), 0u);
    EXPECT_EQ(info.UsedBlocks(), 300u);
    EXPECT_TRUE(info.StatusValid());
    EXPECT_EQ(info.Status() & R::kDiscStateMask, 2);
    uint32_t id = 0;
    ASSERT_EQ(d->GetDiscID(&id), 0u);
    // Both ways of asking for the identifier must agree, so callers may compare one with the
    // other.
    EXPECT_EQ(info.DiscId(), id);
    // A reader neither blanks nor closes sessions.
    EXPECT_EQ(d->Blank(1, 0, 4, 2, nullptr), kIllegalRequest);
    EXPECT_EQ(d->CloseSession(0, 0, nullptr), kIllegalRequest);
    EXPECT_EQ(d->SetWriteSpeed(4), kIllegalRequest);
}

TEST_F(ImageReaderTest, DiscInformationRecordsSayComplete) {
    CDrive* d = Drive("disc.cue");
    MMC_DISC_INFO disc;
    ASSERT_EQ(d->ReadDiscInfo(&disc), 0u);
    EXPECT_EQ(disc.DiscState(), 2);
    EXPECT_FALSE(disc.Erasable());
    EXPECT_EQ(disc.u8(MMC_DISC_INFO::kLastTrackOfLastSession), 2);
    MMC_DISC_TOC_INFO toc;
    ASSERT_EQ(d->GetDiscTocInfo(&toc), 0u);
    EXPECT_FALSE(toc.Erasable());
    // Read from the bytes: g++ 12 warns wrongly on the accessor here.
    EXPECT_EQ(platform::bytes::GetLe32(&toc.bytes[MMC_DISC_TOC_INFO::kRecordedBlocks]), 300u);
}

TEST_F(ImageReaderTest, SpeedsModePageCacheLockAndTray) {
    CDrive* d = Drive("disc.cue");
    int maximum = 0, current = 0;
    EXPECT_EQ(d->SetReadSpeed(8), 0u);
    ASSERT_EQ(d->GetReadSpeed(&maximum, &current), 0u);
    EXPECT_EQ(current, 8);
    // 255 selects the fastest speed, so the current speed read back equals the maximum. A speed
    // that is not offered, such as 7, is refused and not rounded.
    EXPECT_EQ(d->SetReadSpeed(255), 0u);
    d->GetReadSpeed(&maximum, &current);
    EXPECT_EQ(current, maximum);
    EXPECT_EQ(d->SetReadSpeed(7), kReadSpeedNotSupported);

    MODE_PAGE_2A page;
    ASSERT_EQ(d->ModeSensePage(0x2A, page.bytes.data(), 22), 0u);
    EXPECT_EQ(page.u8(0), 0x2A);
    EXPECT_TRUE(page.CddaCommands());
    // The mode page gives kilobytes a second, while GetReadSpeed gives multiples of single speed.
    // Single speed is 75 * 2352 = 176,400 bytes a second, hence the division by 176.
    EXPECT_EQ(page.MaxReadSpeedKBps() / 176, maximum);
    EXPECT_EQ(d->ModeSensePage(0x05, page.bytes.data(), 22), kIllegalRequest);
    uint32_t total = 0, free = 0;
    EXPECT_EQ(d->ReadCacheBufferCapacity(&total, &free), 0u);
    EXPECT_GT(total, 0u);
    EXPECT_EQ(d->CDTextSupport(), 1);  // from the description

    // The order matters: a locked tray refuses to open, and the same call succeeds after the
    // unlock. Opening makes the disc absent, and closing brings it back without a new Insert.
    EXPECT_EQ(d->LockUnit(), 0u);
    EXPECT_EQ(d->OpenTray(1), kIllegalRequest);
    EXPECT_EQ(d->UnlockUnit(), 0u);
    EXPECT_EQ(d->OpenTray(1), 0u);
    EXPECT_EQ(d->TestUnitReady(0), kMediumNotPresent);
    EXPECT_EQ(d->CloseTray(1), 0u);
    EXPECT_EQ(d->TestUnitReady(0), 0u);
    EXPECT_EQ(d->IsTheSamePhysicalDrive(d), 1);
}

TEST_F(ImageReaderTest, AReadErrorFailsExactlyTheReadsThatCoverItsSector) {
    CDrive* d = Drive("disc.cue");
    Reader(d).FailReadAt(100);
    // A read covers blocks address to address + count - 1. 90+10 ends at 99 and passes, 90+11
    // reaches 100 and fails, and 101+20 starts just after it. The fault stays in place after it
    // has been hit, since later reads over block 100 fail again.
    const struct {
        uint32_t address, count, result;
    } reads[] = {{90, 10, 0},
                 {90, 11, ferrow::kReadError},
                 {100, 1, ferrow::kReadError},
                 {101, 20, 0},
                 {0, 300, ferrow::kReadError}};
    for (const auto& r : reads) {
        uint32_t result = 0;
        ReadBlocks(d, r.address, r.count, 2352, true, &result);
        EXPECT_EQ(result, r.result) << r.address << "+" << r.count;
        ReadBlocks(d, r.address, r.count, 2352, false, &result);
        EXPECT_EQ(result, r.result) << r.address << "+" << r.count;
    }
    uint32_t result = 0;
    // Block 299 exists but 300 does not, so a read that is partly on the disc is refused as a
    // whole, with a code other than that of the read error.
    ReadBlocks(d, 299, 2, 2352, true, &result);
    EXPECT_EQ(result, kIllegalRequest);  // past the lead-out
}

TEST_F(ImageReaderTest, NotReadyForTwoCallsThenReady) {
    CDrive* d = Drive("disc.cue");
    // Calls of different kinds draw on one count: the identifier query uses the first, the ready
    // test the second, and the third call succeeds.
    Reader(d).NotReadyFor(2);
    uint32_t id = 0;
    EXPECT_EQ(d->GetDiscID(&id), kDriveNotReady);
    EXPECT_EQ(d->TestUnitReady(0), kDriveNotReady);
    EXPECT_EQ(d->GetDiscID(&id), 0u);
}

TEST_F(ImageReaderTest, SlowReadsTakeTheirTimeOnTheInjectedClock) {
    platform::ports::FakeClock clock;
    ferrow::FakeSleeper sleeper(clock);
    // The environment is set before the drive is opened. The sleeper is built on the same fake
    // clock, so the delay shows as clock time and the test does not really wait.
    ferrow::DriveList::instance().SetEnvironment({&clock, &sleeper});
    CDrive* d = Drive("disc.cue");
    Reader(d).SlowReads(std::chrono::milliseconds(10));
    const auto before = clock.monotonic();
    ReadBlocks(d, 0, 27, 2352, true);
    // The delay is charged per block: 27 * 10 ms = 270 ms.
    EXPECT_EQ(clock.monotonic() - before, std::chrono::milliseconds(270));
}

TEST_F(ImageReaderTest, ScriptedSwapsChangeTheDiscIdentifier) {
    CDrive* d = Drive("disc.cue");
    uint32_t first = 0, id = 0;
    ASSERT_EQ(d->GetDiscID(&first), 0u);
    // The count starts here, so the query above is not part of it. GetDiscID is the first poll and
    // TestUnitReady the second; both still see the old disc, and the next query meets the new one.
    Reader(d).SwapAfterPolls(2, dir_ / "other.cue");
    EXPECT_EQ(d->GetDiscID(&id), 0u);
    EXPECT_EQ(id, first);
    EXPECT_EQ(d->TestUnitReady(0), 0u);
    ASSERT_EQ(d->GetDiscID(&id), 0u);
    EXPECT_NE(id, first);
    int changed = 0;
    R info;
    ASSERT_EQ(d->GetDiscSessionTrackInfo(&info, nullptr, nullptr, changed, 1), 0u);
    // The change is reported once. Asking for it clears it, so the second call, with the same disc
    // still in, gives 0.
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(info.TrackLength(0), 100u);
    ASSERT_EQ(d->GetDiscSessionTrackInfo(&info, nullptr, nullptr, changed, 1), 0u);
    EXPECT_EQ(changed, 0);

    Reader(d).Eject();
    EXPECT_EQ(d->GetDiscID(&id), kMediumNotPresent);
    EXPECT_EQ(Reader(d).Insert(dir_ / "disc.cue"), 0u);
    ASSERT_EQ(d->GetDiscID(&id), 0u);
    // The identifier follows from the disc and not from the insertion, so the same image gives the
    // first value again.
    EXPECT_EQ(id, first);
}

TEST_F(ImageReaderTest, PlayPositionFollowsTheClockAndPauses) {
    platform::ports::FakeClock clock;
    ferrow::FakeSleeper sleeper(clock);
    ferrow::DriveList::instance().SetEnvironment({&clock, &sleeper});
    CDrive* d = Drive("disc.cue");
    using S = ImageReaderBackend::PlayState;
    // Plays 150 blocks from block 150, up to the end at 300. After 1 second the position is 150 +
    // 75 = 225.
    ASSERT_EQ(d->PlayAudio12(150, 150), 0u);
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(Reader(d).Play().state, S::Playing);
    EXPECT_EQ(Reader(d).Play().position, 225u);
    // 0 pauses and 1 resumes. The 5 seconds spent paused do not move the position.
    ASSERT_EQ(d->PauseResume(0), 0u);
    clock.advance(std::chrono::seconds(5));
    EXPECT_EQ(Reader(d).Play().state, S::Paused);
    EXPECT_EQ(Reader(d).Play().position, 225u);
    ASSERT_EQ(d->PauseResume(1), 0u);
    // Three more seconds would lead to 225 + 3 * 75 = 450. The position stops at the end of the
    // requested range, 300, and the state becomes Stopped without a call to StopPlay.
    clock.advance(std::chrono::seconds(3));
    EXPECT_EQ(Reader(d).Play().state, S::Stopped);  // the track has ended
    EXPECT_EQ(Reader(d).Play().position, 300u);
    ASSERT_EQ(d->PlayAudio12(0, 75), 0u);
    EXPECT_EQ(d->StopPlay(), 0u);
    EXPECT_EQ(Reader(d).Play().state, S::Stopped);
    // 290 + 20 = 310 runs past block 300, so the request is refused and not shortened.
    EXPECT_EQ(d->PlayAudio12(290, 20), kIllegalRequest);
}

TEST_F(ImageReaderTest, SeeksStayOnTheDisc) {
    CDrive* d = Drive("disc.cue");
    EXPECT_EQ(d->Seek(299), 0u);
    EXPECT_EQ(Reader(d).LastSeek(), 299u);
    // 299 is the last block of the 300; a seek to the block just after it is already out of range.
    EXPECT_EQ(d->Seek(300), kIllegalRequest);
    EXPECT_EQ(d->SetBlockSize(2352, 0), 0u);
    EXPECT_EQ(d->SetBlockSize(2048, 1), ferrow::kInvalidBlockSize);  // an audio disc
    EXPECT_EQ(d->SetBlockSize(512, 1), ferrow::kInvalidBlockSize);
}

TEST_F(ImageReaderTest, AnEmptyReaderHasNoDisc) {
    CDrive* d = Drive("");
    EXPECT_EQ(d->TestUnitReady(0), kMediumNotPresent);
    // The drive pointer stays valid across the insertion, so a caller can hold a reader without a
    // disc and fill it later.
    EXPECT_EQ(Reader(d).Insert(dir_ / "disc.cue"), 0u);
    EXPECT_EQ(d->TestUnitReady(0), 0u);
}

}  // namespace
