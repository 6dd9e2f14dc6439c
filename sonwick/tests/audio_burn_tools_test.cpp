// A layout of every source type burnt onto the image-file recorder and onto
// the virtual recorder, track at once and disc at once with CD-Text. The
// image is read back through a script of its own and cdrdao, the virtual
// disc through cd-info, cdrdao, bchunk and libburn; each track is compared
// with a reference decoded by an outside tool.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "disclibs/ferrow/drive_list.h"
#include "disclibs/ferrow/drive_test_control.h"
#include "disclibs/ferrowex/image_recorder.h"
#include "disclibs/ferrowex/tests/disc_tool_output.h"
#include "disclibs/ferrowex/virtual_recorder.h"
#include "platform/testing/testing.h"
#include "sonwick/sonwick.h"
#include "sonwick/tests/test_util.h"

namespace {

using testutil::sh;

// Codes in the order the burns report them. Burns within one test append to the same vector; SetUp
// empties it before the next test.
std::vector<uint16_t> gCodes;
// What the host does for status 35 (the node, value1); 0 when not set.
std::function<uint32_t(CAudioNode*, uint32_t)> gNeedDisc;
// The callback that both burn helpers pass on. It records the code first and then lets gNeedDisc
// answer a request for the source disc; other codes get 0. The item is cast to a node just for
// that request, so code that handles a further status must first know what item points to there.
uint32_t Status(uint16_t code, void* item, uint32_t value1, uint32_t) {
    gCodes.push_back(code);
    // An empty std::function throws when called, so the handler is tested first; without one the
    // request falls through to the 0 below.
    if (code == cdwr::StatusNeedSourceDisc && gNeedDisc)
        return gNeedDisc(static_cast<CAudioNode*>(item), value1);
    return 0;
}

// Owns the nodes that add and addDiscTrack create with new. The destructor frees them, also when
// an ASSERT leaves the test early.
struct Layout : CAudioNodeList {
    ~Layout() override { RemoveFreeAll(); }
};

// SetUp makes the sources, their references and two writers; a test then fills a Layout, burns it
// with burn or burnVirtual and compares the tracks through expectAudio. Drive list, log handler,
// retry times and the two globals above outlive a fixture object, so TearDown has to put them
// back.
class AudioBurnTools : public ::testing::Test {
  protected:
    void SetUp() override {
        auto& list = ferrow::DriveList::instance();
        list.ResetForTesting();
        ferrow::SetLogHandler([](const std::string&) {});
        list.SetConfigurationPath(dir_.path() / "drives.ini");
        // Keeps failed opens from slowing the tests. The setting outlasts the fixture, which is
        // why TearDown sets 2000 ms and 50 ms again.
        Sonwick_SetCdaOpenRetry(std::chrono::milliseconds(0), std::chrono::milliseconds(1));
        // Sources, 4 to 5 seconds each.
        const std::string d = dir_.path().string() + "/";
        // The length is chosen to end inside a sector: 4.3 s are 189630 stereo samples or 758520
        // bytes, which is 322.5 sectors of 2352 bytes. The burnt track thus needs 323 sectors, the
        // last one half filled with zeros.
        ASSERT_EQ(sh("sox -n -r 44100 -c 2 -b 16 " + d + "w.wav synth 4.3 sine 300"), 0);
        ASSERT_EQ(sh("sox " + d + "w.wav -t raw " + d + "w.ref"), 0);
        // Headerless samples, so the file is its own reference. 4.1 s are 723240 bytes or 307.5
        // sectors, again a partly filled last sector.
        ASSERT_EQ(sh("sox -n -r 44100 -c 2 -b 16 -e signed -t raw " + d +
                     "r.raw synth 4.1 sine 500"),
                  0);
        ASSERT_EQ(sh("sox -n -r 44100 -c 2 -b 16 " + d + "m.wav synth 4.5 sine 700"), 0);
        ASSERT_EQ(sh("lame --quiet -b 128 " + d + "m.wav " + d + "m.mp3"), 0);
        // MP3 is lossy, so the reference has to be decoded from m.mp3 itself; m.wav would not
        // match bit for bit. The same holds for the WMA file and a.ref below.
        ASSERT_EQ(sh("(mpg123 -q -s -r 44100 --stereo " + d + "m.mp3 > " + d + "m.ref)"), 0);
        ASSERT_EQ(sh("ffmpeg -nostdin -loglevel error -i " + d + "m.wav -c:a wmav2 -b:a 128k " +
                     d + "a.wma"),
                  0);
        ASSERT_EQ(sh("ffmpeg -nostdin -loglevel error -i " + d + "a.wma -f s16le -ac 2 -ar 44100 " +
                     d + "a.ref"),
                  0);
        // A source disc: one track of 320 sectors in a BIN/CUE.
        ASSERT_EQ(sh("sox -r 44100 -c 2 -n -r 44100 -c 2 -b 16 -e signed -t raw " + d +
                     "disc.bin synth 188160s sine 900"),
                  0);
        write("disc.cue", "FILE \"disc.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
        // The host's copy of the source disc's track, for a disc track read
        // from the recorder itself.
        ASSERT_EQ(sh("sox -t raw -r 44100 -c 2 -b 16 -e signed " + d + "disc.bin " + d +
                     "copy.wav"),
                  0);
        // Drive X holds the source disc, and the recorder keeps what it writes in the directory
        // that burnt() names. The recorder's letter, name and firmware come back in the session
        // log that the virtual recorder's test compares word for word.
        write("drives.ini",
              "[Virtual]\nKind=ImageReader\nLetter=X\nHolds=disc.cue\n"
              "[Burner]\nKind=VirtualRecorder\nLetter=R\nHolds=burnt\nName=Virtual Writer\n"
              "Firmware=1.07\nDriveClass=1\nDiscAtOnce=1\nWritesCdRw=1\nCdText=1\n"
              "CdrSpeeds=0x3F\nSessionAtOnce=1\n");
        // Both recorder kinds are registered before the list is acquired; the count of two writers
        // then shows that each one has arrived.
        ferrowex::RegisterImageFileRecorder(list);
        ferrowex::RegisterVirtualRecorderKind(list);
        list.Acquire();
        ASSERT_EQ(list.WriterCount(), 2);
        // The burn call takes an index into the writer list. The loop finds out which writer is
        // which, so the tests do not depend on the order of registration.
        for (int i = 0; i < 2; ++i) {
            if (auto* v = ferrowex::VirtualRecorderOf(list.Writer(i))) {
                virtualIndex_ = i;
                virtual_ = v;
            } else {
                imageIndex_ = i;
            }
        }
        // The tests use virtual_ without a check of their own, so a missing recorder has to end
        // the test here.
        ASSERT_NE(virtual_, nullptr);
        gCodes.clear();
        gNeedDisc = nullptr;
    }
    void TearDown() override {
        // A handler may hold references to locals of the test body, which are gone by now, so it
        // is dropped before anything else is shut down.
        gNeedDisc = nullptr;
        // The virtual recorder's test has already made this call to read its log, so there it runs
        // a second time. The loop after it gives back every reference to the drives before the
        // list is reset.
        CDWriter_AudioCDDeinit();
        while (ferrow::DriveList::instance().References() > 0) ReleaseCDDrives();
        ferrow::DriveList::instance().ResetForTesting();
        ferrow::SetLogHandler(nullptr);
        Sonwick_SetCdaOpenRetry(std::chrono::milliseconds(2000), std::chrono::milliseconds(50));
    }
    void write(const std::string& name, const std::string& bytes) {
        std::ofstream(dir_.path() / name, std::ios::binary) << bytes;
    }
    std::string path(const std::string& name) const { return (dir_.path() / name).string(); }
    // Each field gets a prefix of its own, so a text that lands in another field's CD-Text pack
    // shows up as a wrong value.
    static void texts(CAudioNode* node, const std::string& title) {
        node->m_cdTextTitle = title;
        node->m_cdTextPerformer = "Player " + title;
        node->m_cdTextSongwriter = "Writer " + title;
        node->m_cdTextComposer = "Composer " + title;
        node->m_cdTextArranger = "Arranger " + title;
    }
    // The layout takes over the new node, whose LBA stays 0 until place is called. A failed ASSERT
    // returns from this helper alone: the test goes on with the node absent from its layout.
    void add(Layout& layout, const std::string& name, uint8_t type, const std::string& title) {
        WIN32_FIND_DATAA entry;
        ASSERT_TRUE(Sonwick_FindFileData(path(name).c_str(), &entry));
        auto* node = new CAudioNode(&entry, 0, path(name).c_str(), type);
        texts(node, title);
        layout.AddTail(node);
    }
    // The source disc's track as the host lists it: from drive X, or from
    // the recorder itself (a ".cda" node).
    CAudioNode* addDiscTrack(Layout& layout, char letter = 'X') {
        // The serial comes from the disc in X even for a node on the recorder's letter, since the
        // recorder holds the disc to be written. ASSERT cannot be used in a function that returns
        // a value, hence EXPECT and the null check before GetDiscID.
        CDrive* x = CDReader_GetDriveFromDriveLetter('X');
        EXPECT_NE(x, nullptr);
        uint32_t serial = 0;
        if (x) x->GetDiscID(&serial);
        // Source track 1 from sector 0, 320 sectors long, as in disc.cue. The type follows the
        // letter: X gives a track read from the drive, another letter a ".cda" node.
        auto* disc = new CAudioNode("Disc", "", serial, 1, 0, 0, 320, 0,
                                    letter == 'X' ? audiotype::DiscTrack : audiotype::CdaTrack);
        disc->m_sourceFileName = std::string(1, letter) + ":\\Track01.cda";
        texts(disc, "Disc");
        layout.AddTail(disc);
        return disc;
    }
    // Numbers the nodes and gives each the LBA after its own pause, the first pause included. With
    // pauses of 150, the 323 sectors of w.wav start at 150 and the next track at 150 + 323 + 150 =
    // 623. Call it after the last node is added.
    static void place(Layout& layout) {
        layout.RenumberNodeNum();
        uint32_t lba = 0;
        for (CAudioNode* n : layout.Nodes()) {
            lba += n->GetPauseLength();
            n->SetLBA(lba);
            lba += n->GetSectors();
        }
    }
    // The order is fixed: the tests look up references, titles and type names by position, so a
    // new source here needs an entry in each of those arrays.
    void buildLayout(Layout& layout) {
        add(layout, "w.wav", audiotype::Wave, "Wave");
        add(layout, "r.raw", audiotype::Raw, "Raw");
        add(layout, "m.mp3", audiotype::Mp3, "Mpeg");
        add(layout, "a.wma", audiotype::Wma, "Wma");
        addDiscTrack(layout);
        place(layout);
    }
    std::string script(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {"python3", IMAGE_TOC_SCRIPT};
        argv.insert(argv.end(), args.begin(), args.end());
        std::string out;
        EXPECT_EQ(platform::testing::RunProgram(argv, &out), 0) << out;
        return out;
    }
    // The image's track equals the reference, then only zero bytes.
    void expectTrack(const std::string& image, int track, const std::string& reference) {
        // The output name depends on the track number alone, so a second image overwrites the cuts
        // of the first. Each cut is therefore compared at once.
        const std::string out = path("cut" + std::to_string(track));
        script({"cut", image, std::to_string(track), out});
        expectAudio(platform::testing::ReadFile(out), platform::testing::ReadFile(reference),
                    track);
    }
    // Method 0 is track at once, 3 is disc at once, and 4 is the speed. The last argument names
    // the image file to write; the virtual recorder gets null there.
    uint32_t burn(Layout& layout, int method, const std::string& image) {
        return CDWriter_AudioCDBurnProcess(
            0, imageIndex_, method, 4, 0, 0, 1, 0, 1, 9, (char*)"Album", (char*)"Band",
            (char*)"Writer", (char*)"Composer", (char*)"Arranger", &layout, (char*)"/tmp",
            &Status, nullptr, 0, 1, 0, 333000, const_cast<char*>(image.c_str()));
    }
    // Onto a blank disc in the virtual recorder, where the host's query of
    // the next writable address says.
    uint32_t burnVirtual(Layout& layout, int method) {
        // Each call starts from a new blank disc, so a test can burn several times and then finds
        // just the last recording in the directory. The same 359849 is passed to the burn below
        // and is printed in the log as the free blocks.
        EXPECT_EQ(virtual_->InsertBlank(ferrowex::Medium::CdR, 359849), 0u);
        CDriveEx* recorder = ferrow::DriveList::instance().Writer(virtualIndex_);
        uint8_t track = 0;
        uint32_t start = 0;
        EXPECT_EQ(recorder->GetNextWritableAddress(&track, &start), 0u);
        return CDWriter_AudioCDBurnProcess(
            0, virtualIndex_, method, 4, 0, 0, 1, 0, 1, 9, (char*)"Album", (char*)"Band",
            (char*)"Writer", (char*)"Composer", (char*)"Arranger", &layout, (char*)"/tmp",
            &Status, nullptr, 0, track, start, 359849, nullptr);
    }
    std::filesystem::path burnt() const { return dir_.path() / "burnt"; }
    std::string run(const std::vector<std::string>& args) {
        std::string out;
        EXPECT_EQ(platform::testing::RunProgram(args, &out), 0) << args[0] << ":\n" << out;
        return out;
    }
    // The virtual disc's first session cut into tracks by bchunk, each as
    // raw samples (sox reads bchunk's waves).
    std::vector<std::string> cutSession() {
        // The files are called vcut01.wav, vcut02.wav and so on, and the first missing number ends
        // the loop. The tracks come back in disc order, the first at index 0.
        const std::string cut = path("vcut");
        run({"bchunk", "-w", (burnt() / "session-1.bin").string(),
             (burnt() / "session-1.cue").string(), cut});
        std::vector<std::string> tracks;
        for (int n = 1;; ++n) {
            const std::string wav = cut + (n < 10 ? "0" : "") + std::to_string(n) + ".wav";
            if (!std::filesystem::exists(wav)) break;
            // The sample format is spelled out to match the references: signed 16-bit, little
            // endian.
            run({"sox", wav, "-t", "raw", "-e", "signed-integer", "-b", "16", "-L",
                 wav + ".raw"});
            tracks.push_back(platform::testing::ReadFile(wav + ".raw"));
            // Without this a later cut with fewer tracks would count the waves of an earlier one:
            // the test of the recorder's own disc cuts two tracks first and then one.
            std::filesystem::remove(wav);
        }
        return tracks;
    }
    // The track equals the reference, then only zero bytes.
    static void expectAudio(const std::string& got, const std::string& reference, int track) {
        // A track that is too short must stop here, because the search for nonzero bytes below
        // would start past its end and find nothing wrong. For w.wav the track has 323 * 2352 =
        // 759696 bytes, of which the last 1176 must be zero.
        ASSERT_GE(got.size(), reference.size()) << "track " << track;
        EXPECT_EQ(got.compare(0, reference.size(), reference), 0) << "track " << track;
        EXPECT_EQ(got.find_first_not_of('\0', reference.size()), std::string::npos)
            << "track " << track;
    }

    testutil::TempDir dir_;
    // -1 until SetUp has found the writer.
    int imageIndex_ = -1, virtualIndex_ = -1;
    // Not owned: it is taken from a writer of the drive list and must not be used once the list
    // has been reset.
    ferrowex::VirtualRecorderBackend* virtual_ = nullptr;
};

TEST_F(AudioBurnTools, EverySourceTypeReadsBackBitForBit) {
    ASSERT_EQ(CDWriter_AudioCDInit(nullptr, nullptr, nullptr, nullptr, 0), 0u);
    for (int method : {0, 3}) {
        SCOPED_TRACE(method);
        Layout layout;
        buildLayout(layout);
        const std::string image = path("disc" + std::to_string(method) + ".qzd");
        // The journal has to be on before the burn and is read before the reset. The result is
        // asserted after that, so that a failed burn still reports its drive calls.
        ferrow::DriveTestControl::instance().setJournal(true);
        const uint32_t burnt = burn(layout, method, image);
        // A failure names the drive calls that failed.
        for (const auto& e : ferrow::DriveTestControl::instance().journal())
            if (burnt && e.result)
                ADD_FAILURE() << e.drive << " " << e.operation << "(" << e.arguments << ") "
                              << e.result;
        ferrow::DriveTestControl::instance().reset();
        ASSERT_EQ(burnt, 0u);
        EXPECT_EQ(gCodes.front(), cdwr::StatusStart);

        const std::string toc = path("disc" + std::to_string(method) + ".toc");
        script({"toc", image, toc});
        std::string out;
        ASSERT_EQ(platform::testing::RunProgram({"cdrdao", "show-toc", toc}, &out), 0) << out;
        // Finding track 5 but no track 6 fixes the number of tracks at five.
        EXPECT_NE(out.find("TRACK  5  Mode"), std::string::npos) << out;
        EXPECT_EQ(out.find("TRACK  6  Mode"), std::string::npos) << out;
        // Has cdrdao read all the audio the table of contents refers to, not just the table.
        ASSERT_EQ(platform::testing::RunProgram({"cdrdao", "read-test", toc}, &out), 0) << out;

        expectTrack(image, 1, path("w.ref"));
        expectTrack(image, 2, path("r.raw"));
        expectTrack(image, 3, path("m.ref"));
        expectTrack(image, 4, path("a.ref"));
        expectTrack(image, 5, path("disc.bin"));
        if (method == 3) {
            // Disc at once: 150 before the first track, none after.
            const auto nodes = layout.Nodes();
            EXPECT_EQ(nodes[0]->GetPauseLength(), 150);
            for (size_t i = 1; i < nodes.size(); ++i) EXPECT_EQ(nodes[i]->GetPauseLength(), 0);
            // Just the presence of the CD-Text file is checked here; the next test decodes the
            // texts of its own recording.
            EXPECT_TRUE(std::filesystem::exists(image + ".cdt"));
        }
    }
}

TEST_F(AudioBurnTools, EverySourceTypeReadsBackFromTheVirtualRecorder) {
    using ferrowex::testing::Shown;
    std::string log = path("session.log");
    ASSERT_EQ(CDWriter_AudioCDInit(log.data(), (char*)"Tools", nullptr, nullptr, 0), 0u);
    std::string trackLines;  // of the disc-at-once copy's log
    uint32_t totalBlocks = 0;
    // Disc at once must come last: the CD-Text and log checks after the loop look at what the
    // final round leaves behind, in trackLines and totalBlocks too.
    for (int method : {0, 3}) {
        SCOPED_TRACE(method);
        Layout layout;
        buildLayout(layout);
        ASSERT_EQ(burnVirtual(layout, method), 0u);
        // Indexed by node number less one, so it follows buildLayout's order. The log has no name
        // for the WMA type and prints "Unknown".
        const char* types[] = {"Wave", "Raw", "MP3", "Unknown", "CDDA"};
        trackLines.clear();
        // Taken after the burn because the total includes the pauses, and disc at once changes
        // those to 150 for the first track and 0 for the others.
        totalBlocks = layout.GetTotalSectors();
        for (const CAudioNode* node : layout.Nodes())
            trackLines += "Track " + std::to_string(node->GetNodeNum()) + ": " +
                          types[node->GetNodeNum() - 1] + "; LBA = " +
                          std::to_string(node->GetLBA()) + "; PreGap = " +
                          std::to_string(node->GetPauseLength()) + "; Length = " +
                          std::to_string(node->GetSectors()) +
                          "; Block Size = 2352; Source: " + node->GetSourceFileName() + "\r\n";

        // Where the tracks must stand: each after its pause (150 then 0
        // under disc at once; the first pause lies before the disc's LBA 0).
        std::map<int, Shown> tracks, spans;
        // The first track stands at 0 and is 323 sectors long. With a pause of 150 the second
        // starts at 473, under disc at once at 323.
        int at = 0, n = 0;
        for (const CAudioNode* node : layout.Nodes()) {
            if (n) at += node->GetPauseLength();
            tracks[++n] = {at, int(node->GetSectors())};
            at += int(node->GetSectors());
        }
        // cd-info counts the following pause as part of a track. With a pause of 150 track 1 spans
        // 473 sectors, though its own audio has 323. The last track ends at the lead-out, which is
        // where the loop above left the position.
        for (auto& [number, t] : tracks)  // cd-info: up to the next track or the lead-out
            spans[number] = {t.start, (number < n ? tracks[number + 1].start : at) - t.start};
        const std::string cue = (burnt() / "session-1.cue").string();
        EXPECT_EQ(ferrowex::testing::CdInfoTracks(
                      run({"cd-info", "--no-device-info", "--no-cddb", "--cue-file", cue})),
                  spans);
        // sh takes the word after the script as $0, so the directory's path needs no quoting of
        // its own inside the script.
        EXPECT_EQ(ferrowex::testing::CdrdaoTracks(run(
                      {"sh", "-c", "cd \"$0\" && cdrdao show-toc session-1.cue", burnt().string()})),
                  tracks);

        const auto audio = cutSession();
        // Ends the test before the loop below would index past the tracks that were found.
        ASSERT_EQ(audio.size(), 5u);
        const char* refs[] = {"w.ref", "r.raw", "m.ref", "a.ref", "disc.bin"};
        for (int t = 0; t < 5; ++t)
            expectAudio(audio[t], platform::testing::ReadFile(path(refs[t])), t + 1);
    }

    // The disc-at-once session carries the CD-Text: every disc and track
    // text in its own pack type (the performer argument in the 0x81
    // packs, which libburn calls the artist).
    const std::string sheet = ferrowex::testing::CdTextSheet((burnt() / "session-1.cdt").string());
    ASSERT_FALSE(sheet.empty());
    using ferrowex::testing::SheetValue;
    EXPECT_EQ(SheetValue(sheet, "Album Title"), "Album") << sheet;
    EXPECT_EQ(SheetValue(sheet, "Artist Name"), "Band") << sheet;
    EXPECT_EQ(SheetValue(sheet, "Songwriter"), "Writer") << sheet;
    EXPECT_EQ(SheetValue(sheet, "Composer"), "Composer") << sheet;
    EXPECT_EQ(SheetValue(sheet, "Arranger"), "Arranger") << sheet;
    EXPECT_EQ(SheetValue(sheet, "Last Track Number"), "5") << sheet;
    int number = 0;
    for (const char* title : {"Wave", "Raw", "Mpeg", "Wma", "Disc"}) {
        // Builds "Track 01 " to "Track 05 ". The single digit limits this to nine tracks.
        const std::string track = std::string("Track 0") + char('1' + number++) + " ";
        const std::string t = title;
        EXPECT_EQ(SheetValue(sheet, track + "Title"), t);
        EXPECT_EQ(SheetValue(sheet, track + "Artist"), "Player " + t);
        EXPECT_EQ(SheetValue(sheet, track + "Songwriter"), "Writer " + t);
        EXPECT_EQ(SheetValue(sheet, track + "Composer"), "Composer " + t);
        EXPECT_EQ(SheetValue(sheet, track + "Arranger"), "Arranger " + t);
    }

    // The session log of the disc-at-once copy, on a recorder with a letter.
    CDWriter_AudioCDDeinit();
    const std::string text = platform::testing::ReadFile(log);
    // Both burns went into one log, so the search runs from the end to find the disc-at-once
    // entry. The comparison takes everything from there on, so text after the last expected line
    // fails as well.
    const size_t last = text.rfind("\r\nCD Layout");
    ASSERT_NE(last, std::string::npos) << text;
    EXPECT_EQ(text.substr(last),
              "\r\nCD Layout: Audio CD\r\nDisc Format: CD-DA\r\nNumber of Tracks: 5\r\n"
              "Total Blocks: " +
                  std::to_string(totalBlocks) + "\r\n" + trackLines +
                  "\r\nCD-Recorder: Virtual Writer (R:)\r\nFirmware Version: 1.07\r\n"
                  "Disc Media: CD-R\r\nFree Disc Blocks: 359849\r\nTest: No\r\n"
                  "Write Speed: 4x\r\nWrite Method: Disc-At-Once\r\nClose Disc: Yes\r\n"
                  "Leave Session Open: No\r\n");
}

TEST_F(AudioBurnTools, ATrackOfTheRecordersOwnDiscIsWrittenFromTheHostsCopy) {
    ASSERT_EQ(CDWriter_AudioCDInit(nullptr, nullptr, nullptr, nullptr, 0), 0u);
    // The host copies the track into a temporary wave when asked (status 35
    // with value1 1: the source disc is in the recorder itself).
    std::vector<uint32_t> asked;
    // Plays the host's part: it makes the copy first and then hands it over by setting the node's
    // m_tempWavePath. An existing temp.wav is overwritten.
    gNeedDisc = [&](CAudioNode* node, uint32_t value1) -> uint32_t {
        asked.push_back(value1);
        std::filesystem::copy_file(path("copy.wav"), path("temp.wav"),
                                   std::filesystem::copy_options::overwrite_existing);
        node->m_tempWavePath = path("temp.wav");
        return 0;
    };
    Layout layout;
    add(layout, "w.wav", audiotype::Wave, "Wave");
    CAudioNode* own = addDiscTrack(layout, 'R');
    place(layout);
    ASSERT_EQ(burnVirtual(layout, 0), 0u);
    // One request for the whole burn: the wave file needs no disc, and the disc track is asked for
    // once.
    EXPECT_EQ(asked, std::vector<uint32_t>{1});
    // After the burn the node has lost its path and the file is gone, so the host must not count
    // on its copy afterwards.
    EXPECT_TRUE(own->m_tempWavePath.empty());
    EXPECT_FALSE(std::filesystem::exists(path("temp.wav")));
    const auto audio = cutSession();
    ASSERT_EQ(audio.size(), 2u);
    expectAudio(audio[0], platform::testing::ReadFile(path("w.ref")), 1);
    expectAudio(audio[1], platform::testing::ReadFile(path("disc.bin")), 2);

    // The host answers 0 but made no copy: the recorder holds the disc being
    // written, so nothing is read from it.
    gNeedDisc = [](CAudioNode*, uint32_t) -> uint32_t { return 0; };
    // The same layout can be burnt again because the first burn emptied m_tempWavePath; a path
    // left over there would hide the missing copy.
    EXPECT_EQ(burnVirtual(layout, 0), cdwr::NoTempWave);

    // The host skips the track instead (206): the next track is written;
    // skipped last, 206 is the result and the recording is stopped.
    gNeedDisc = [](CAudioNode*, uint32_t) -> uint32_t { return cdwr::TrackSkipped; };
    Layout skipFirst;
    addDiscTrack(skipFirst, 'R');
    add(skipFirst, "w.wav", audiotype::Wave, "Wave");
    place(skipFirst);
    ASSERT_EQ(burnVirtual(skipFirst, 0), 0u);
    const auto kept = cutSession();
    // The skipped track leaves no gap: the wave becomes track 1 of the disc although it is the
    // second node.
    ASSERT_EQ(kept.size(), 1u);
    expectAudio(kept[0], platform::testing::ReadFile(path("w.ref")), 1);

    Layout skipLast;
    add(skipLast, "w.wav", audiotype::Wave, "Wave");
    addDiscTrack(skipLast, 'R');
    place(skipLast);
    // Turned on just before this burn, so the calls of the earlier ones stay out of the list. The
    // loop keeps the five operations whose order matters here.
    ferrow::DriveTestControl::instance().setJournal(true);
    EXPECT_EQ(burnVirtual(skipLast, 0), cdwr::TrackSkipped);
    std::vector<std::string> ending;
    for (const auto& e : ferrow::DriveTestControl::instance().journal())
        if (e.operation == "CloseTrack" || e.operation == "CloseSession" ||
            e.operation == "StopCD" || e.operation == "CloseCD" || e.operation == "CreateTrack")
            ending.push_back(e.operation);
    ferrow::DriveTestControl::instance().reset();
    // CreateTrack appears once, for the wave: the skipped track is given up before a track is
    // opened for it. The session is still closed before the recorder is stopped and released.
    EXPECT_EQ(ending, (std::vector<std::string>{"CreateTrack", "CloseTrack", "CloseSession",
                                                "StopCD", "CloseCD"}));
    // A stopped recording leaves the disc blank.
    EXPECT_FALSE(std::filesystem::exists(burnt() / "session-1.cue"));
}

}  // namespace
