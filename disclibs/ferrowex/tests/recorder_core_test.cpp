// The recorder core through the image-file recorder: call orders, the rules
// a drive enforces, the status stream and the test interface.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "disclibs/discimage/image_file.h"
#include "disclibs/ferrowex/tests/recorder_fixture.h"
#include "sonwick/sonwick.h"

namespace {

namespace fs = std::filesystem;
using ferrowex::testing::Callbacks;
using ferrowex::testing::RecorderFixture;
using ferrowex::testing::StatusCall;

// --- call orders

enum class Op {
    Name,
    CreateCD,     // a: method, b: total
    TestCD,       // a test write: a: method, b: total
    Session,      //
    Track,        // a: pregap
    CountPregap,  // a: blocks (AddCurWrittenBlks)
    FillPregap,   // a: blocks (WriteCDEmptySectors)
    Write,        // a: blocks
    CloseTrack,
    CloseSession,
    CloseCD,
    Stop,     // StopCD()
    Stop201,  // StopCD(201)
    Cancel6,  // from now on the status procedure answers 201 to code 6
};

// One call of a sequence and the status it must return. What a and b mean depends on op, and 0 in
// expect means success: {Op::Write, 100, 0, 201} writes 100 blocks and expects 201, with b as a
// filler so that expect can be reached.
struct Step {
    Op op;
    uint32_t a = 0;
    uint32_t b = 0;
    uint32_t expect = 0;
};

// A recording as a list of steps. The name becomes part of the test's name, and imageLeft tells
// whether the image has to exist once the last step has run.
struct Sequence {
    const char* name;
    std::vector<Step> steps;
    bool imageLeft;  // an image file at the end
};

// Runs one Sequence per test instance. The table holds plain numbers, and run() turns each step
// into the matching fixture or recorder call.
class CallOrder : public RecorderFixture, public ::testing::WithParamInterface<Sequence> {
  protected:
    // Maps one step to one recorder call and passes its status back unchanged. The test compares
    // the statuses with the journal one for one, so a new operation that made two journaled calls
    // would break that comparison.
    uint32_t run(const Step& s) {
        switch (s.op) {
            case Op::Name:
                return nameImage();
            case Op::CreateCD:
                return createCD(int(s.a), s.b);
            case Op::TestCD:
                // The third argument makes it a test write: the same calls succeed, but the
                // TestWrite sequence expects no image afterwards.
                return createCD(int(s.a), s.b, 1);
            case Op::Session:
                return createSession();
            case Op::Track:
                return createTrack(0, 2352, s.a);
            case Op::CountPregap:
                return recorder_->AddCurWrittenBlks(s.a);
            case Op::FillPregap: {
                // The buffer holds four blocks while the sequences ask for 150, so the recorder
                // has to manage with a buffer smaller than the pregap. The fill is not zero, so
                // the buffer does not hold silence beforehand.
                std::vector<uint8_t> scratch(2352 * 4, 0xEE);
                return recorder_->WriteCDEmptySectors(scratch.data(), uint32_t(scratch.size()), s.a,
                                                      2352);
            }
            case Op::Write:
                return write(s.a);
            case Op::CloseTrack:
                return recorder_->CloseTrack();
            case Op::CloseSession:
                return recorder_->CloseSession();
            case Op::CloseCD:
                return recorder_->CloseCD();
            case Op::Stop:
                return recorder_->StopCD();
            case Op::Stop201:
                return recorder_->StopCD(201);
            case Op::Cancel6:
                // This changes the answer given to the recorder and calls nothing on it. The steps
                // after it see 201 as soon as the recorder reports code 6, which a write to an
                // audio track does.
                Callbacks::instance().answer = [](uint16_t code) { return code == 6 ? 201u : 0u; };
                return 0;
        }
        // Each enumerator returns inside the switch, so this is reached just for a value outside
        // the enumeration.
        return 0;
    }
};

// Checks each sequence three ways: the status of each call, the same statuses as the journal
// recorded them, and the state left behind on disk and in the recorder.
TEST_P(CallOrder, ResultsAndJournalFollowTheSequence) {
    const Sequence& seq = GetParam();
    // The journal has to be on before the first step, or the early calls would be missing from the
    // comparison below.
    ferrow::DriveTestControl::instance().setJournal(true);
    std::vector<uint32_t> expected, results;
    for (const Step& s : seq.steps) {
        const uint32_t r = run(s);
        // Cancel6 makes no recorder call and so leaves no journal entry. Counting it would shift
        // the later results: the cancelled sequence has ten steps but nine journaled calls.
        if (s.op == Op::Cancel6) continue;
        expected.push_back(s.expect);
        results.push_back(r);
        EXPECT_EQ(r, s.expect) << "step " << results.size();
    }
    // Every call reached the journal with its result, in order.
    std::vector<uint32_t> journaled;
    // Entries of other drives are left out, so that the list can be compared as a whole with the
    // expected statuses.
    for (const ferrow::JournalEntry& e : ferrow::DriveTestControl::instance().journal())
        if (e.drive == ferrowex::kImageRecorderId) journaled.push_back(e.result);
    // Comparing whole vectors also catches a missing, extra or reordered entry. Refused calls
    // count as well: the 412 results must be journaled like the successes.
    EXPECT_EQ(journaled, expected);
    EXPECT_EQ(fs::exists(image_), seq.imageLeft);
    // A CloseCD that returns an error must clear the write state too. OutOfOrder closes the disc
    // with a track still open, gets 412, and the write after it is refused because no recording is
    // left.
    EXPECT_EQ(recorder_->WriteState(), 0u) << "every sequence ends with CloseCD";
}

// The totals include the pregaps: 150 + 300 + 150 + 400 makes 1000 in the first sequence, twice
// 150 + 300 makes 900 in the second. Status 412 marks a call that does not fit the current state,
// such as a second CreateCD, a write after a stop, or closing a session without a track. StopCD
// and CloseCD succeed when repeated or when nothing is being recorded, so a host can call them
// while cleaning up without tracking the state.
INSTANTIATE_TEST_SUITE_P(Sequences, CallOrder,
                         ::testing::Values(Sequence{"TrackAtOnceAudio",
                                                    {{Op::Name},
                                                     {Op::CreateCD, 0, 150 + 300 + 150 + 400},
                                                     {Op::Session},
                                                     {Op::Track, 150},
                                                     {Op::CountPregap, 150},
                                                     {Op::Write, 300},
                                                     {Op::CloseTrack},
                                                     {Op::Track, 150},
                                                     {Op::FillPregap, 150},
                                                     {Op::Write, 400},
                                                     {Op::CloseTrack},
                                                     {Op::CloseSession},
                                                     {Op::CloseCD}},
                                                    true},
                                           Sequence{"TwoSessions",
                                                    {{Op::Name},
                                                     {Op::CreateCD, 0, 900},
                                                     {Op::Session},
                                                     {Op::Track, 150},
                                                     {Op::CountPregap, 150},
                                                     {Op::Write, 300},
                                                     {Op::CloseTrack},
                                                     {Op::CloseSession},
                                                     {Op::Session},
                                                     {Op::Track, 150},
                                                     {Op::CountPregap, 150},
                                                     {Op::Write, 300},
                                                     {Op::CloseTrack},
                                                     {Op::CloseSession},
                                                     {Op::CloseCD}},
                                                    true},
                                           Sequence{"CancelledByTheAnswerToCodeSix",
                                                    {{Op::Name},
                                                     {Op::CreateCD, 0, 600},
                                                     {Op::Session},
                                                     {Op::Track, 0},
                                                     {Op::Write, 100},
                                                     {Op::Cancel6},
                                                     {Op::Write, 100, 0, 201},
                                                     {Op::CloseTrack, 0, 0, 412},
                                                     {Op::Stop},
                                                     {Op::CloseCD}},
                                                    false},
                                           Sequence{"StopTwice",
                                                    {{Op::Name},
                                                     {Op::CreateCD, 0, 600},
                                                     {Op::Session},
                                                     {Op::Track, 0},
                                                     {Op::Write, 100},
                                                     {Op::Stop},
                                                     {Op::Stop201},
                                                     {Op::Write, 1, 0, 412},
                                                     {Op::CloseCD},
                                                     {Op::Stop},
                                                     {Op::CloseCD}},
                                                    false},
                                           Sequence{"OutOfOrder",
                                                    {{Op::CloseCD},
                                                     {Op::Name},
                                                     {Op::Track, 0, 0, 412},
                                                     {Op::CloseTrack, 0, 0, 412},
                                                     {Op::CreateCD, 0, 300},
                                                     {Op::CreateCD, 0, 300, 412},
                                                     {Op::Write, 1, 0, 412},
                                                     {Op::CloseSession, 0, 0, 412},
                                                     {Op::Session},
                                                     {Op::Session, 0, 0, 412},
                                                     {Op::CloseSession, 0, 0, 412},
                                                     {Op::Track, 0},
                                                     {Op::CloseSession, 0, 0, 412},
                                                     {Op::CloseCD, 0, 0, 412},
                                                     {Op::Write, 1, 0, 412}},
                                                    false},
                                           Sequence{"TestWrite",
                                                    {{Op::Name},
                                                     {Op::TestCD, 0, 300},
                                                     {Op::Session},
                                                     {Op::Track, 0},
                                                     {Op::Write, 300},
                                                     {Op::CloseTrack},
                                                     {Op::CloseSession},
                                                     {Op::CloseCD}},
                                                    false}),
                         [](const ::testing::TestParamInfo<Sequence>& paramInfo) {
                             // GoogleTest accepts letters, digits and underscores in this suffix
                             // and needs it unique, so the names in the table must keep to that.
                             return paramInfo.param.name;
                         });

// A disc-at-once recording with the audio library's first-form sheet.
struct OwnedList : CAudioNodeList {
    // Each length, in blocks, becomes one audio node without a file. The nodes are allocated here
    // and belong to the list.
    explicit OwnedList(std::initializer_list<uint32_t> lengths) {
        for (uint32_t s : lengths) AddTail(new CAudioNode("t", nullptr, 0, 0, 0, 0, s, 0, 2));
    }
    // The nodes were made with new, so the list has to free them when it goes; a test can then
    // leave early without leaking them.
    ~OwnedList() override { RemoveFreeAll(); }
};

// sheet() describes a disc and record() writes one. Both have to get the same lengths, since the
// recorder compares the sheet with the blocks that arrive.
class DiscAtOnce : public RecorderFixture {
  protected:
    // The sheet for tracks of these lengths, pauses 150 then 0, from 0.
    std::vector<uint8_t> sheet(std::initializer_list<uint32_t> lengths) {
        OwnedList list(lengths);
        // A pause of 150 blocks goes before the first track and none before the others, which is
        // what record() writes. Changing one side alone makes the session fail.
        SetAudioCDPauseLength(&list, 150, 0);
        char* p = nullptr;
        uint32_t n = 0;
        // The library allocates the sheet and hands it back through p and n. An EXPECT is used
        // because ASSERT cannot leave a function that returns a value; if a failed call leaves p
        // null and n zero, the result is an empty vector.
        EXPECT_EQ(PrepareAudioCDCueSheet(recorder_, &list, 1, 0, 0, p, n), 0u);
        std::vector<uint8_t> bytes(p, p + n);
        // The bytes are copied first, so the library's buffer can go back to the library's own
        // release function here.
        FreeAudioCDCueSheet(p, n);
        return bytes;
    }
    // Writes the tracks the way the audio library does under disc-at-once
    // on this recorder: the pause counted, the data written.
    uint32_t record(const std::vector<uint8_t>& cue, std::initializer_list<uint32_t> lengths,
                    uint32_t total) {
        // These setup calls are checked on the spot, so that the returned status is that of
        // CloseSession alone. Closing the disc is left to the caller.
        EXPECT_EQ(nameImage(), 0u);
        EXPECT_EQ(createCD(3, total), 0u);
        EXPECT_EQ(createSession(0, cue.data(), uint32_t(cue.size())), 0u);
        bool first = true;
        for (uint32_t blocks : lengths) {
            // The first track alone has a pause. The total passed in must count it: tracks of 300,
            // 450 and 600 blocks need 150 + 1350 = 1500.
            audioTrack(first ? 150 : 0, blocks);
            first = false;
        }
        return recorder_->CloseSession();
    }
};

// Records three tracks under a sheet built by the audio library, then reads the image header back
// to see that the layout on disk agrees with both.
TEST_F(DiscAtOnce, TheAudioLibrarySheetMatchesWhatIsWritten) {
    const auto cue = sheet({300, 450, 600});
    ASSERT_EQ(record(cue, {300, 450, 600}, 150 + 1350), 0u);
    ASSERT_EQ(recorder_->CloseCD(), 0u);
    // The image is opened after CloseCD, when the finished file has taken its name.
    CCDImageFile image;
    ASSERT_TRUE(image.Open(image_, CCDImageFile::modeRead, nullptr, nullptr));
    CD_IMAGE_HEADER h;
    image.ReadHeader(&h);
    ASSERT_EQ(h.TrackCount(), 3);
    // The pause is noted as the first track's pregap but does not move its start. The tracks then
    // follow without gaps: 0, 300, and 300 + 450 = 750.
    EXPECT_EQ(h.Track(0).Pregap(), 150);
    EXPECT_EQ(h.Track(0).Start(), 0u);
    EXPECT_EQ(h.Track(1).Start(), 300u);
    EXPECT_EQ(h.Track(2).Start(), 750u);
    EXPECT_EQ(h.Track(2).ByteCount(), 600u * 2352);
}

// --- the rules, each with its status

struct Rule {
    // One broken rule, or one that is kept and gives 0. The expected number is a status even where
    // it looks like a length, as the 300 for a track that is too short.
    const char* name;
    uint32_t expected;
    // Performs the calls and returns the status of the one under test. It takes the base fixture
    // because Rules is declared after this type and needs it as its parameter.
    std::function<uint32_t(RecorderFixture&)> breakIt;
};

// The using-declarations make the fixture's members public, so that the lambdas in the table,
// which are not members, can reach them. Their static_cast to Rules holds because the test passes
// itself.
class Rules : public RecorderFixture, public ::testing::WithParamInterface<Rule> {
  public:
    using RecorderFixture::audioTrack;
    using RecorderFixture::createCD;
    using RecorderFixture::createSession;
    using RecorderFixture::createTrack;
    using RecorderFixture::image_;
    using RecorderFixture::nameImage;
    using RecorderFixture::recorder_;
    using RecorderFixture::setCapacity;
    using RecorderFixture::write;
};

// A first-form sheet of one track: lead-in, index 0 at `index0`, index 1
// at `index1`, lead-out at `leadOut` (absolute addresses).
std::vector<uint8_t> OneTrackSheet(uint32_t index0, uint32_t index1, uint32_t leadOut) {
    // Splits a block address into minutes, seconds and frames, at 75 frames a second and 4500 a
    // minute, in plain binary. Address 450 gives 0:06:00 and 151 gives 0:02:01.
    auto at = [](uint32_t a) {
        return std::array<uint8_t, 3>{uint8_t(a / 4500), uint8_t(a % 4500 / 75), uint8_t(a % 75)};
    };
    std::vector<uint8_t> s;
    // Appends one entry of eight bytes, the last three being the address. Four calls make a sheet
    // of 32 bytes, and the rule about the missing lead-out relies on this size.
    auto entry = [&](uint8_t ctl, uint8_t tno, uint8_t index, uint8_t form, uint32_t a) {
        auto m = at(a);
        s.insert(s.end(), {ctl, tno, index, form, 0, m[0], m[1], m[2]});
    };
    entry(0x01, 0, 0, 0x01, 0);
    entry(0x01, 1, 0, 0x00, index0);
    entry(0x01, 1, 1, 0x00, index1);
    entry(0x01, 0xAA, 1, 0x01, leadOut);
    return s;
}

// Records one track with a pause of 150 and 300 blocks of data, whatever the sheet and the total
// claim. The matching values are therefore index 0 at 0, index 1 at 150, lead-out and total at
// 450. The first status that is not zero is returned, so a rule may be enforced at any of these
// calls.
uint32_t OneTrackDiscAtOnce(RecorderFixture& f, const std::vector<uint8_t>& cue, uint32_t total) {
    auto& r = static_cast<Rules&>(f);
    if (uint32_t e = r.nameImage()) return e;
    if (uint32_t e = r.createCD(3, total)) return e;
    if (uint32_t e = r.createSession(0, cue.data(), uint32_t(cue.size()))) return e;
    r.audioTrack(150, 300);
    return r.recorder_->CloseSession();
}

// CD-Text of one disc title in the 6-bit form, its CRC spoilt when asked.
std::vector<uint8_t> CdText(bool spoil) {
    OwnedList list({300});
    uint32_t bytes = 0;
    // The library allocates the packs, which are copied into the vector and released through the
    // library before any byte is changed.
    uint8_t* data = CreateCDTextData(9, &list, "Title", "", "", "", "", bytes);
    std::vector<uint8_t> v(data, data + bytes);
    FreeCDTextData(data, bytes);
    // Packs are 24 bytes long here, so the second one starts at byte 24 and ends at byte 47.
    // Flipping one bit there leaves the text intact and makes the CRC wrong.
    if (spoil) v[24 + 23] ^= 0x01;  // the low CRC bits of the second pack
    return v;
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, Rules,
    ::testing::Values(
        Rule{"DataBlockSizeOnAnAudioTrack", 404,
             [](RecorderFixture& f) -> uint32_t {
                 // The setup results are not looked at in these rules; the status of the final
                 // call is what counts. Mode 0 is audio and takes 2352-byte blocks, so 2048 is
                 // refused when the track is created.
                 auto& r = static_cast<Rules&>(f);
                 r.nameImage();
                 r.createCD(0, 300);
                 r.createSession();
                 return r.createTrack(0, 2048, 0);
             }},
        Rule{"WriteOfAnotherBlockSize", 404,
             [](RecorderFixture& f) -> uint32_t {
                 // The track is opened with a block size that suits its mode, so the mismatch
                 // appears at the write and not before.
                 auto& r = static_cast<Rules&>(f);
                 r.nameImage();
                 r.createCD(0, 300);
                 r.createSession();
                 r.createTrack(1, 2048, 0);
                 return r.write(1, 2352);
             }},
        Rule{"HundredthTrack", 16,
             [](RecorderFixture& f) -> uint32_t {
                 // Ninety-nine tracks are accepted, each with 300 blocks so that it can be closed.
                 // Creating one more must fail.
                 auto& r = static_cast<Rules&>(f);
                 r.nameImage();
                 r.createCD(0, 0, 1);  // a test write stores nothing
                 r.createSession();
                 for (int track = 0; track < 99; ++track) r.audioTrack(0, 300);
                 return r.createTrack(0, 2352, 0);
             }},
        Rule{"TrackOf299Blocks", 300,
             [](RecorderFixture& f) -> uint32_t {
                 // One block below the smallest length a track may have. The declared total agrees
                 // with the 299 blocks, so nothing but the length is wrong, and that is found when
                 // the track is closed.
                 auto& r = static_cast<Rules&>(f);
                 r.nameImage();
                 r.createCD(0, 299);
                 r.createSession();
                 r.createTrack(0, 2352, 0);
                 r.write(299);
                 return r.recorder_->CloseTrack();
             }},
        Rule{"WritePastCapacity", 1010,
             [](RecorderFixture& f) -> uint32_t {
                 // With room for 500 blocks, the 500 after the pregap fit exactly and the next one
                 // fails.
                 auto& r = static_cast<Rules&>(f);
                 r.setCapacity("500");
                 r.nameImage();
                 r.createCD(0, 600);
                 r.createSession();
                 r.createTrack(0, 2352, 150);
                 r.recorder_->AddCurWrittenBlks(150);  // before block 0: not counted
                 // An early failure is moved out of the way by adding 1000: a 1010 from this write
                 // comes back as 2010 and fails the test instead of passing for the expected
                 // status.
                 if (uint32_t e = r.write(500)) return 1000 + e;
                 return r.write(1);
             }},
        Rule{"SheetIndexOneBlockOff", 52,
             [](RecorderFixture& f) {
                 // The pause that is written has 150 blocks, so index 1 belongs at 150 and the
                 // sheet's 151 does not match.
                 return OneTrackDiscAtOnce(f, OneTrackSheet(0, 151, 450), 450);
             }},
        Rule{"SheetLeadOutWrong", 52,
             [](RecorderFixture& f) {
                 // The pause and the data end at 150 + 300 = 450, one block before the lead-out in
                 // this sheet.
                 return OneTrackDiscAtOnce(f, OneTrackSheet(0, 150, 451), 450);
             }},
        Rule{"SheetRight", 0,
             [](RecorderFixture& f) {
                 return OneTrackDiscAtOnce(f, OneTrackSheet(0, 150, 450), 450);
             }},
        Rule{"BlocksDifferFromTheDeclaredTotal", 52,
             [](RecorderFixture& f) {
                 // The sheet fits the 450 blocks written; the total given to CreateCD is one too
                 // high, which is refused with the same status as a wrong sheet.
                 return OneTrackDiscAtOnce(f, OneTrackSheet(0, 150, 450), 451);
             }},
        Rule{"CdTextWithABadCrc", 200,
             [](RecorderFixture& f) -> uint32_t {
                 // Under disc-at-once the packs are checked when the session is created, before a
                 // block is written. The sheet is left out so that the CD-Text decides the result.
                 auto& r = static_cast<Rules&>(f);
                 r.nameImage();
                 r.createCD(3, 450);
                 const auto text = CdText(true);
                 return r.createSession(0, nullptr, 0, text.data(), uint32_t(text.size()));
             }},
        Rule{"CdTextWithGoodCrcs", 0,
             [](RecorderFixture& f) -> uint32_t {
                 auto& r = static_cast<Rules&>(f);
                 r.nameImage();
                 r.createCD(3, 450);
                 const auto text = CdText(false);
                 return r.createSession(0, nullptr, 0, text.data(), uint32_t(text.size()));
             }},
        Rule{"ImageInAMissingFolder", 9,
             [](RecorderFixture& f) -> uint32_t {
                 // The folder does not exist, and CreateCD has to report it at once, before the
                 // host starts sending data.
                 auto& r = static_cast<Rules&>(f);
                 const std::string path = r.image_.parent_path() / "missing" / "disc.qzd";
                 r.recorder_->SetCDImageFileName(path.c_str());
                 return r.createCD(0, 300);
             }},
        Rule{"NoImageName", 200,
             [](RecorderFixture& f) { return static_cast<Rules&>(f).createCD(0, 300); }},
        Rule{"CueSheetWithoutLeadOut", 200,
             [](RecorderFixture& f) -> uint32_t {
                 // Cutting eight bytes removes the last entry, the lead-out, and leaves the others
                 // whole. The sheet is handed to CreateCD here, so that call must reject it.
                 auto& r = static_cast<Rules&>(f);
                 r.nameImage();
                 auto cue = OneTrackSheet(0, 150, 450);
                 cue.resize(cue.size() - 8);
                 return r.createCD(3, 450, 0, cue.data(), uint32_t(cue.size()));
             }},
        Rule{"TrackAtOnceLooksAtNoSheet", 0,
             [](RecorderFixture& f) -> uint32_t {
                 // Twenty bytes of 0xFF are no valid sheet, not even a multiple of the entry size.
                 // Method 0 must accept them in both calls because it does not use a sheet.
                 auto& r = static_cast<Rules&>(f);
                 r.nameImage();
                 const std::vector<uint8_t> stale(20, 0xFF);
                 if (uint32_t e = r.createCD(0, 300, 0, stale.data(), 20)) return e;
                 return r.createSession(0, stale.data(), 20);
             }}),
    [](const ::testing::TestParamInfo<Rule>& paramInfo) { return paramInfo.param.name; });

// After any of these outcomes the host must be able to stop and close. The rules that expect 0
// leave no image either, since StopCD comes before the disc is closed.
TEST_P(Rules, GiveTheirStatus) {
    EXPECT_EQ(GetParam().breakIt(*this), GetParam().expected);
    recorder_->StopCD();
    EXPECT_EQ(recorder_->CloseCD(), 0u);
    EXPECT_FALSE(fs::exists(image_));
}

// --- the status stream

TEST_F(RecorderFixture, StatusStreamNamesTheTrackKindAndCountsUp) {
    // Records two sessions with an audio track, a mode 1 track and a mode 2 track, and then
    // compares the complete list of status calls.
    ASSERT_EQ(nameImage(), 0u);
    // The total covers the pregap and the three tracks, 150 + 600 + 300 + 300 = 1350. The last
    // argument announces two sessions.
    ASSERT_EQ(createCD(0, 150 + 600 + 300 + 300, 0, nullptr, 0, 2), 0u);
    ASSERT_EQ(createSession(), 0u);
    ASSERT_EQ(createTrack(0, 2352, 150), 0u);
    ASSERT_EQ(recorder_->AddCurWrittenBlks(150), 0u);
    ASSERT_EQ(write(300), 0u);
    ASSERT_EQ(write(300), 0u);
    ASSERT_EQ(recorder_->CloseTrack(), 0u);
    ASSERT_EQ(recorder_->CloseSession(), 0u);
    ASSERT_EQ(createSession(1), 0u);
    ASSERT_EQ(createTrack(1, 2048, 0), 0u);
    ASSERT_EQ(write(300, 2048), 0u);
    ASSERT_EQ(recorder_->CloseTrack(), 0u);
    ASSERT_EQ(createTrack(2, 2336, 0), 0u);
    ASSERT_EQ(write(300, 2336), 0u);
    ASSERT_EQ(recorder_->CloseTrack(), 0u);
    ASSERT_EQ(recorder_->CloseSession(), 0u);
    ASSERT_EQ(recorder_->CloseCD(), 0u);

    const uint32_t total = 1350;
    // Progress is sent once per write here, as code 6 for audio, 5 for mode 1 and 7 for mode 2.
    // Counting the pregap sends nothing by itself but shows up in the first report, 150 + 300 =
    // 450. Closing a track gives 9 and 10, closing a session 8, and CloseCD adds nothing.
    const std::vector<StatusCall> expected = {{6, 450, total}, {6, 750, total}, {9, 0, 0},
                                              {10, 0, 0},      {8, 0, 0},       {5, 1050, total},
                                              {9, 0, 0},       {10, 0, 0},      {7, 1350, total},
                                              {9, 0, 0},       {10, 0, 0},      {8, 0, 0}};
    EXPECT_EQ(Callbacks::instance().calls, expected);
}

TEST_F(RecorderFixture, CancelAtClosingTrackStillReportsTheTrackClosed) {
    ASSERT_EQ(nameImage(), 0u);
    ASSERT_EQ(createCD(0, 300), 0u);
    ASSERT_EQ(createSession(), 0u);
    ASSERT_EQ(createTrack(0, 2352, 0), 0u);
    ASSERT_EQ(write(300), 0u);
    // Set after the write, so that the recording is complete and the cancellation can come from
    // closing the track alone.
    Callbacks::instance().answer = [](uint16_t code) { return code == 9 ? 201u : 0u; };
    EXPECT_EQ(recorder_->CloseTrack(), 201u);
    const auto codes = Callbacks::instance().codes();
    // The codes are held in a local, so both iterators belong to the same vector. A host waiting
    // for 10 after 9 must get it even though the call returns 201.
    EXPECT_EQ(std::vector<uint16_t>(codes.end() - 2, codes.end()), (std::vector<uint16_t>{9, 10}));
    // No StopCD was sent. The cancelled track is enough for CloseCD to succeed and still leave no
    // image.
    EXPECT_EQ(recorder_->CloseCD(), 0u);
    EXPECT_FALSE(fs::exists(image_));
}

// --- the test interface

TEST_F(RecorderFixture, InjectedWriteEventsStopAtTheirBlock) {
    // Each pass is a complete recording on the same recorder, so a failed one must not disturb the
    // next: the free space has to come out the same each time.
    for (uint32_t code : {1014u, 1012u, 1010u}) {
        SCOPED_TRACE(code);
        Callbacks::instance().reset();
        ferrowex::RecorderTestControl::instance().failAtBlock(ferrowex::kImageRecorderId, 420,
                                                              code);
        ASSERT_EQ(nameImage(), 0u);
        ASSERT_EQ(createCD(0, 1000), 0u);
        ASSERT_EQ(createSession(), 0u);
        ASSERT_EQ(createTrack(0, 2352, 150), 0u);
        ASSERT_EQ(recorder_->AddCurWrittenBlks(150), 0u);
        // Positions count from 1 and include the pregap, so this write covers 151 to 350 and ends
        // before the failing block.
        ASSERT_EQ(write(200), 0u);
        // Blocks 351 to 550: block 420 fails.
        EXPECT_EQ(write(200), code);
        // The capacity is asked for in the middle of the recording and must reflect what has been
        // stored: 200 blocks from the first write and 69 from the second, 269 in all. The pregap
        // takes no room.
        uint32_t free = 0;
        ASSERT_EQ(recorder_->GetWritableCapacity(&free), 0u);
        EXPECT_EQ(free, ferrowex::kDefaultImageCapacity - 269) << "blocks 351 to 419 were written";
        EXPECT_EQ(recorder_->StopCD(), 0u);
        EXPECT_EQ(recorder_->CloseCD(), 0u);
        EXPECT_FALSE(fs::exists(image_));
    }
}

TEST_F(RecorderFixture, NotifyRequestReachesTheHostWithItsContext) {
    ferrowex::RecorderTestControl::instance().notifyAtBlock("", 10);
    ASSERT_EQ(nameImage(), 0u);
    ASSERT_EQ(createCD(0, 300), 0u);
    ASSERT_EQ(createSession(), 0u);
    ASSERT_EQ(createTrack(0, 2352, 0), 0u);
    // Nine blocks stop just short of the requested block 10, so nothing may be reported yet. The
    // next write covers blocks 10 to 300.
    EXPECT_EQ(write(9), 0u);
    EXPECT_TRUE(Callbacks::instance().notified.empty());
    EXPECT_EQ(write(291), 0u);
    // Exactly one notification, carrying the fixture's own pointer as context. The write that
    // triggered it still returns 0: the request does not stop the recording, the host does.
    EXPECT_EQ(Callbacks::instance().notified, std::vector<void*>{this});
    // The host answers with StopCD while the write state is set.
    EXPECT_NE(recorder_->WriteState(), 0u);
    EXPECT_EQ(recorder_->StopCD(), 0u);
    EXPECT_EQ(recorder_->CloseCD(), 0u);
    EXPECT_EQ(recorder_->WriteState(), 0u);
}

TEST_F(RecorderFixture, SlowWritesTakeTheirTimeOnTheInjectedClock) {
    platform::ports::FakeClock clock;
    ferrow::FakeSleeper sleeper(clock);
    auto& list = ferrow::DriveList::instance();
    // The list is released and reset before it gets the fake clock and sleeper, then the recorder
    // is registered again and the list acquired.
    list.Release();
    list.ResetForTesting();
    list.SetConfigurationPath(dir_.path() / "drives.ini");
    list.SetEnvironment({&clock, &sleeper});
    ferrowex::RegisterImageFileRecorder(list);
    list.Acquire();
    // The fixture's pointer came from the list before the reset, so it has to be fetched again.
    recorder_ = list.Writer(0);
    ferrowex::RecorderTestControl::instance().slowWrites("", std::chrono::milliseconds(2));
    const auto before = clock.now();
    ASSERT_EQ(nameImage(), 0u);
    ASSERT_EQ(createCD(0, 300, 1), 0u);
    ASSERT_EQ(createSession(), 0u);
    ASSERT_EQ(createTrack(0, 2352, 0), 0u);
    ASSERT_EQ(write(300), 0u);
    // 300 blocks at 2 ms each make 600 ms. The comparison can be exact because the clock is a fake
    // one, and a test write takes the same time as a real one.
    EXPECT_EQ(clock.now() - before, std::chrono::milliseconds(600));
    recorder_->StopCD();
    recorder_->CloseCD();
}

TEST_F(RecorderFixture, InjectedCallFailure) {
    // The recording itself is in order, so the 1014 can come from nowhere but the injected
    // failure. Stopping and closing must then work as after a real one.
    ferrow::DriveTestControl::instance().failNext(ferrowex::kImageRecorderId, "CloseSession", 1014,
                                                  1);
    ASSERT_EQ(nameImage(), 0u);
    ASSERT_EQ(createCD(0, 300), 0u);
    ASSERT_EQ(createSession(), 0u);
    audioTrack(0, 300);
    EXPECT_EQ(recorder_->CloseSession(), 1014u);
    EXPECT_EQ(recorder_->StopCD(), 0u);
    EXPECT_EQ(recorder_->CloseCD(), 0u);
    EXPECT_FALSE(fs::exists(image_));
}

// --- the disc, the capacity and the speeds

TEST_F(RecorderFixture, BlankDiscOfTheConfiguredCapacity) {
    struct Case {
        const char* setting;
        uint32_t blocks;
    };
    // The order matters. The null entry has to come first, while no capacity has been set, and the
    // last entry brings the default back, which the check of the free blocks after the loop relies
    // on. Values that are too large are cut to the limit, and text that is no number gives the
    // default.
    const Case cases[] = {{nullptr, 333000},
                          {"400000", 400000},
                          {"99999999999", ferrowex::kLargestImageCapacity},
                          {"many", 333000},
                          {"", 333000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting ? c.setting : "no file");
        if (c.setting) setCapacity(c.setting);
        uint32_t blocks = 0;
        ASSERT_EQ(recorder_->GetWritableCapacity(&blocks), 0u);
        EXPECT_EQ(blocks, c.blocks);
        // An image, header included, must have a size that fits in 32 bits. The product is formed
        // in 64 bits, since a 32-bit one would wrap and pass.
        EXPECT_LE(uint64_t{blocks} * 2352 + CD_IMAGE_HEADER::kSize, 0xFFFFFFFFull);
    }
    uint8_t next = 0;
    // The outputs start with values other than the expected ones, here 99 against 0, so that a
    // call which succeeds without filling them in is caught.
    uint32_t address = 99;
    ASSERT_EQ(recorder_->GetNextWritableAddress(&next, &address), 0u);
    EXPECT_EQ(next, 1);
    EXPECT_EQ(address, 0u);
    uint16_t status = 0;
    int rewritable = 1;
    ASSERT_EQ(recorder_->GetDiscStatus(&status, &rewritable), 0u);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(rewritable, 0);
    DISC_SESSION_TRACK_INFO disc;
    int changed = 1;
    ASSERT_EQ(recorder_->GetDiscSessionTrackInfo(&disc, nullptr, nullptr, changed, 0), 0u);
    EXPECT_EQ(disc.u32(DISC_SESSION_TRACK_INFO::kFreeBlocks), 333000u);
    // The low two bits hold the disc state, where blank is 0. GetDiscStatus above numbers it
    // differently and reports the same blank disc as 1.
    EXPECT_EQ(disc.u8(DISC_SESSION_TRACK_INFO::kStatus) & 3, 0) << "blank";
    EXPECT_EQ(recorder_->m_DriveInfo.DriveType(), 10);
    EXPECT_EQ(recorder_->m_DriveInfo.Name(), "CD Image Writer");
    EXPECT_EQ(recorder_->DriveLetter(), 0);
}

// Asks for the next address before each of three sessions, then checks that the finished image
// places the sessions there.
TEST_F(RecorderFixture, NextSessionIsPlacedAfterTheLeadOut) {
    ASSERT_EQ(nameImage(), 0u);
    ASSERT_EQ(createCD(0, 1500, 0, nullptr, 0, 3), 0u);
    for (int s = 0; s < 3; ++s) {
        uint8_t next = 0;
        uint32_t address = 0;
        ASSERT_EQ(recorder_->GetNextWritableAddress(&next, &address), 0u);
        // The first gap is 11400 blocks and the second 6900, which gives 450 + 11400 = 11850 and
        // 11850 + 300 + 6900 = 19050. The first track's pause of 150 is not part of the address.
        const uint32_t expected[] = {0, 450 + 11400, 450 + 11400 + 300 + 6900};
        EXPECT_EQ(address, expected[s]);
        EXPECT_EQ(next, s + 1);
        // With no session open the answer is 1, and that includes the time before the first one.
        EXPECT_EQ(recorder_->IsCurrentSessionClosed(), 1);
        ASSERT_EQ(createSession(), 0u);
        EXPECT_EQ(recorder_->IsCurrentSessionClosed(), 0);
        audioTrack(s == 0 ? 150 : 0, s == 0 ? 450 : 300);
        ASSERT_EQ(recorder_->CloseSession(), 0u);
    }
    ASSERT_EQ(recorder_->CloseCD(), 0u);
    CCDImageFile image;
    ASSERT_TRUE(image.Open(image_, CCDImageFile::modeRead, nullptr, nullptr));
    ASSERT_TRUE(image.IsValid());
    CD_IMAGE_HEADER h;
    image.ReadHeader(&h);
    ASSERT_EQ(h.SessionCount(), 3);
    EXPECT_EQ(h.Session(1).Start(), 450u + 11400);
    EXPECT_EQ(h.Session(2).Start(), 450u + 11400 + 300 + 6900);
    // Track numbers count from 1 while the header's accessors count from 0, so the third session
    // starts with track 3, found at Track(2).
    EXPECT_EQ(h.Session(2).FirstTrack(), 3);
    EXPECT_EQ(h.Track(2).Start(), 450u + 11400 + 300 + 6900);
}

TEST_F(RecorderFixture, StoppedRecordingLeavesTheOlderImageAndItsCdText) {
    // Both files exist beforehand, so that a recording which writes to the final name too early
    // would destroy them.
    platform::testing::WriteFile(image_, "older image");
    platform::testing::WriteFile(fs::path(image_.string() + ".cdt"), "older text");
    ASSERT_EQ(nameImage(), 0u);
    ASSERT_EQ(createCD(0, 300), 0u);
    ASSERT_EQ(createSession(), 0u);
    ASSERT_EQ(createTrack(0, 2352, 0), 0u);
    ASSERT_EQ(write(100), 0u);
    // StopCD takes the reason as its argument but returns its own result, so 201 goes in and 0
    // comes out.
    EXPECT_EQ(recorder_->StopCD(201), 0u);
    EXPECT_EQ(recorder_->CloseCD(), 0u);
    EXPECT_EQ(platform::testing::ReadFile(image_), "older image");
    EXPECT_EQ(platform::testing::ReadFile(image_.string() + ".cdt"), "older text");
    // Two entries in the folder are the older image and its text; anything the stopped recording
    // put beside them must be gone by now.
    size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_.path())) ++files;
    EXPECT_EQ(files, 2u) << "no temporary file left";

    // A finished image without CD-Text takes the name and the old text goes.
    ASSERT_EQ(createCD(0, 300), 0u);
    ASSERT_EQ(createSession(), 0u);
    audioTrack(0, 300);
    ASSERT_EQ(recorder_->CloseSession(), 0u);
    ASSERT_EQ(recorder_->CloseCD(), 0u);
    EXPECT_EQ(fs::file_size(image_), CD_IMAGE_HEADER::kSize + 300u * 2352);
    // The text described the image that was replaced. Left in place, it would be taken for the new
    // one's.
    EXPECT_FALSE(fs::exists(image_.string() + ".cdt"));
}

TEST_F(RecorderFixture, TrackAtOnceIgnoresCdTextWithALogLine) {
    std::vector<std::string> lines;
    // The handler keeps a reference to the local vector, so it has to be removed before the vector
    // goes out of scope.
    ferrow::SetLogHandler([&](const std::string& line) { lines.push_back(line); });
    platform::testing::WriteFile(fs::path(image_.string() + ".cdt"), "older text");
    ASSERT_EQ(nameImage(), 0u);
    ASSERT_EQ(createCD(0, 300), 0u);
    // The same spoilt packs give 200 under disc-at-once. Method 0 must return 0, drop them and say
    // so in a single log line.
    const auto text = CdText(true);  // not even looked at
    EXPECT_EQ(createSession(0, nullptr, 0, text.data(), uint32_t(text.size())), 0u);
    audioTrack(0, 300);
    ASSERT_EQ(recorder_->CloseSession(), 0u);
    ASSERT_EQ(recorder_->CloseCD(), 0u);
    ferrow::SetLogHandler(nullptr);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("CD-Text"), std::string::npos);
    EXPECT_TRUE(fs::exists(image_));
    EXPECT_FALSE(fs::exists(image_.string() + ".cdt")) << "the older image's text is gone";
}

TEST_F(RecorderFixture, SilenceAfterTheDataIsStored) {
    ASSERT_EQ(nameImage(), 0u);
    ASSERT_EQ(createCD(0, 450), 0u);
    ASSERT_EQ(createSession(), 0u);
    ASSERT_EQ(createTrack(0, 2352, 150), 0u);
    // Filled with a value other than zero, so that the check of the stored bytes shows the
    // recorder writes real silence and not the caller's buffer.
    std::vector<uint8_t> scratch(2352, 0x55);
    // The same call serves two purposes. Here the 150 blocks fill the pregap and are not stored;
    // after the data, the ten blocks become part of the track.
    ASSERT_EQ(recorder_->WriteCDEmptySectors(scratch.data(), 2352, 150, 2352), 0u);
    ASSERT_EQ(write(290), 0u);
    ASSERT_EQ(recorder_->WriteCDEmptySectors(scratch.data(), 2352, 10, 2352), 0u);
    ASSERT_EQ(recorder_->CloseTrack(), 0u) << "290 blocks and 10 of silence make 300";
    ASSERT_EQ(recorder_->CloseSession(), 0u);
    ASSERT_EQ(recorder_->CloseCD(), 0u);
    const std::string bytes = platform::testing::ReadFile(image_);
    // The size is asserted first because the offset used next must lie within the string. It also
    // shows that the pregap was not stored: 300 blocks, not 450.
    ASSERT_EQ(bytes.size(), CD_IMAGE_HEADER::kSize + 300u * 2352);
    EXPECT_EQ(bytes.substr(CD_IMAGE_HEADER::kSize + 290u * 2352), std::string(10 * 2352, '\0'));
    EXPECT_EQ(uint8_t(bytes[CD_IMAGE_HEADER::kSize]), 1) << "the data starts the track";
}

TEST_F(RecorderFixture, WriteSpeedsFromTheDescription) {
    int first = 0, current = 0;
    // A speed the recorder does not have is lowered to the next one it has, so 30 becomes 28. A
    // request above the top speed, such as the 255 below, ends at 52.
    EXPECT_EQ(recorder_->SetWriteSpeed(30), 0u);  // between 28x and 32x
    ASSERT_EQ(recorder_->GetWriteSpeed(&first, &current), 0u);
    EXPECT_EQ(first, 52);
    EXPECT_EQ(current, 28);
    int max = 0;
    ASSERT_EQ(recorder_->GetMaxWriteSpeed(1, &max), 0u);
    EXPECT_EQ(max, 52);
    EXPECT_EQ(recorder_->GetNextLowerWriteSpeed(48), 40);
    EXPECT_EQ(recorder_->GetNextLowerWriteSpeed(16), 12);
    // The lowest speed returns itself, so a caller stepping down must stop when the value no
    // longer changes, not wait for 0.
    EXPECT_EQ(recorder_->GetNextLowerWriteSpeed(1), 1) << "no lower speed";
    EXPECT_EQ(recorder_->SetWriteSpeed(255), 0u);
    ASSERT_EQ(recorder_->GetWriteSpeed(&first, &current), 0u);
    EXPECT_EQ(current, 52);
}

TEST_F(RecorderFixture, WriteBlockSizes) {
    struct Case {
        int method, mode, bytes;
    };
    // Without raw recording the block size follows the track mode, whichever method is used. These
    // cases have to run before the flag is set below, as it changes the answers for methods 3 and
    // 4.
    for (const Case& c : {Case{0, 0, 2352}, Case{0, 1, 2048}, Case{0, 2, 2336}, Case{3, 1, 2048},
                          Case{4, 5, 2336}}) {
        EXPECT_EQ(recorder_->GetWriteBlockSize(c.method, c.mode), c.bytes)
            << c.method << " " << c.mode;
    }
    // A recorder that takes raw blocks under disc-at-once.
    recorder_->m_DriveInfo.setU8(DRIVE_INFO::kRawDiscAtOnce, 1);
    // With the flag set, methods 3 and 4 take 2352 bytes whatever the mode, while method 0 keeps
    // the size of the mode. The form with four arguments follows the same rule.
    EXPECT_EQ(recorder_->GetWriteBlockSize(3, 1), 2352);
    EXPECT_EQ(recorder_->GetWriteBlockSize(4, 2), 2352);
    EXPECT_EQ(recorder_->GetWriteBlockSize(0, 1), 2048);
    EXPECT_EQ(recorder_->GetWriteBlockSize(3, 0x04, 1, 0), 2352);
    EXPECT_EQ(recorder_->GetWriteBlockSize(0, 0x04, 2, 1), 2336);
    EXPECT_EQ(recorder_->GetWriteBlockSize(0, 0x00, 0, 0), 2352);
}

TEST_F(RecorderFixture, TheImageFileRecorderHasNoTrayAndIsNeverBusy) {
    ASSERT_EQ(nameImage(), 0u);
    uint16_t before = 0, after = 0;
    int rewritable = 0;
    ASSERT_EQ(recorder_->GetDiscStatus(&before, &rewritable), 0u);
    // There is no tray to move, yet the calls return 0 so that a host can treat this recorder like
    // any other. The disc status must be the same before and after.
    EXPECT_EQ(recorder_->OpenTray(0), 0u);
    EXPECT_EQ(recorder_->OpenTray(1), 0u);
    EXPECT_EQ(recorder_->CloseTray(1), 0u);
    EXPECT_EQ(recorder_->OpenCloseTrayToRefreshDiscTOC(), 0u);
    ASSERT_EQ(recorder_->GetDiscStatus(&after, &rewritable), 0u);
    EXPECT_EQ(after, before);
    EXPECT_FALSE(recorder_->IsDeviceBusy());
    EXPECT_EQ(recorder_->GetVolumeName(), "");
}

}  // namespace
