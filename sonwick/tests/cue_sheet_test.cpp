/*
 * Compares, byte for byte, the cue sheets that PrepareAudioCDCueSheet makes from a list of audio
 * nodes for a recorder with no hardware behind it. A case picks drive type, chipset and raw flag,
 * fills a CueOwnedList with track lengths in sectors and hands both to build, which copies the
 * sheet out, frees it and returns a Sheet. Type and chipset select either 8-byte entries with
 * minute, second and frame addresses or 20- and 24-byte entries with 32-bit sector addresses. A
 * call that fails must leave its output arguments as they were.
 */
#include <gtest/gtest.h>

#include "disclibs/ferrow/scripted_drive.h"
#include "sonwick/sonwick.h"

namespace {

// A recorder on the drive library's scripted backend, with the drive type,
// chipset and raw disc-at-once flag a case needs.
DRIVE_INFO describe(uint16_t type, uint16_t chipset, bool raw) {
    DRIVE_INFO info;
    info.setU16(DRIVE_INFO::kDriveType, type);
    info.setU16(DRIVE_INFO::kChipset, chipset);
    info.setU8(DRIVE_INFO::kRawDiscAtOnce, raw ? 1 : 0);
    return info;
}

// The constructor attaches the backend to this object by hand. failDriveInfo may cast without a
// check because the same constructor put a ScriptedDriveBackend there.
struct FakeRecorder : CDriveEx {
    explicit FakeRecorder(uint16_t type, uint16_t chipset = 0, bool raw = false)
        : CDriveEx("fake", std::make_unique<ferrow::ScriptedDriveBackend>(), describe(type, chipset, raw), true) {
        Backend().Attach(this, {});
    }
    void failDriveInfo(uint32_t code) { static_cast<ferrow::ScriptedDriveBackend&>(Backend()).driveInfoResult = code; }
};

// Nodes go in as raw pointers and the destructor frees them through RemoveFreeAll, so whatever a
// test adds must come from new.
struct CueOwnedList : CAudioNodeList {
    explicit CueOwnedList(std::initializer_list<uint32_t> lengths) {
        for (uint32_t s : lengths) AddTail(new CAudioNode("t", nullptr, 0, 0, 0, 0, s, 0, 2));
    }
    ~CueOwnedList() override { RemoveFreeAll(); }
    CAudioNode* at(size_t i) { return Nodes().at(i); }
};

struct Sheet {
    uint32_t result = 0;
    std::vector<uint8_t> bytes;
    bool allocated = false;
};

// Runs one call and gives its buffer back. The pointer and length start at values no real result
// would have, so the failure branch can tell that neither was written. On success the bytes are
// copied before FreeAudioCDCueSheet, and a null pointer counts as a sheet that was not allocated.
Sheet build(CDriveEx& drive, CAudioNodeList& list, uint8_t first, uint32_t start, int cdText) {
    char* p = reinterpret_cast<char*>(1);  // must be replaced or left alone
    uint32_t n = 12345;
    Sheet s;
    s.result = PrepareAudioCDCueSheet(&drive, &list, first, start, cdText, p, n);
    if (s.result == 0) {
        s.allocated = p != nullptr;
        if (p) s.bytes.assign(p, p + n);
        FreeAudioCDCueSheet(p, n);
    } else {
        EXPECT_EQ(p, reinterpret_cast<char*>(1));
        EXPECT_EQ(n, 12345u);
    }
    return s;
}

using B = std::vector<uint8_t>;

}  // namespace

TEST(CueSheet, FirstFormForThreeTracks) {
    FakeRecorder drive(1);
    CueOwnedList list{1000, 2000, 3000};
    list.at(1)->SetPauseLength(99);
    // The first node gets 150 and the later ones 0, which overwrites the 99 set above. A pause of
    // 0 yields no pause entry, so only track 1 has two entries in the sheet.
    SetAudioCDPauseLength(&list, 150, 0);
    EXPECT_EQ(list.at(1)->GetPauseLength(), 0);
    const B want = {
        0x01, 0x00, 0x00, 0x01, 0, 0, 0,  0,   // lead-in
        0x01, 0x01, 0x00, 0x00, 0, 0, 0,  0,   // track 1 pause at 0:00:00
        0x01, 0x01, 0x01, 0x00, 0, 0, 2,  0,   // track 1 at 0:02:00
        0x01, 0x02, 0x01, 0x00, 0, 0, 15, 25,  // track 2 at 1150 = 0:15:25
        0x01, 0x03, 0x01, 0x00, 0, 0, 42, 0,   // track 3 at 3150 = 0:42:00
        0x01, 0xAA, 0x01, 0x01, 0, 1, 22, 0,   // lead-out at 6150 = 1:22:00
    };
    EXPECT_EQ(build(drive, list, 0, 0, 0).bytes, want);

    // With CD-Text the lead-in's data form is 0x41 and it carries the start.
    auto s = build(drive, list, 0, 0, 1).bytes;
    ASSERT_EQ(s.size(), 48u);
    EXPECT_EQ(B(s.begin(), s.begin() + 8), (B{0x01, 0, 0, 0x41, 0, 0, 0, 0}));
    EXPECT_EQ(B(s.begin() + 8, s.end()), B(want.begin() + 8, want.end()));
}

TEST(CueSheet, FirstFormAddressesControlAndTrackNumbers) {
    // Start 2:32:00 (11400), pauses 150/75/0, first track 5, a control byte
    // with the pre-emphasis bit, CD-Text on.
    FakeRecorder drive(2, 54);
    // Passing 5 as first track numbers the tracks 5, 6 and 7; the 0 used in the test above numbers
    // them from 1. Addresses add up pauses and lengths: 11400 + 150 + 1000 = 12550, which is 167
    // seconds and 25 frames, or 2:47:25.
    CueOwnedList list{1000, 2000, 3000};
    list.at(0)->SetPauseLength(150);
    list.at(1)->SetPauseLength(75);
    list.at(2)->SetPauseLength(0);
    list.at(1)->m_control = 0x01;
    // Only this bit reaches the sheet: 0x08 turns the entry's first byte from 0x01 into 0x09,
    // while the 0x01 on the track before leaves it unchanged.
    list.at(2)->m_control = 0x08;
    const B want = {
        0x01, 0x00, 0x00, 0x41, 0, 2, 32, 0,   // lead-in at the start address
        0x01, 0x05, 0x00, 0x00, 0, 2, 32, 0,   // 11400
        0x01, 0x05, 0x01, 0x00, 0, 2, 34, 0,   // 11550
        0x01, 0x06, 0x00, 0x00, 0, 2, 47, 25,  // 12550
        0x01, 0x06, 0x01, 0x00, 0, 2, 48, 25,  // 12625
        0x09, 0x07, 0x01, 0x00, 0, 3, 15, 0,   // 14625
        0x01, 0xAA, 0x01, 0x01, 0, 3, 55, 0,   // 17625
    };
    EXPECT_EQ(build(drive, list, 5, 11400, 1).bytes, want);
}

TEST(CueSheet, RawDiscAtOnceDrivesTakeDataFormZero) {
    FakeRecorder drive(10, 0, true);
    CueOwnedList list{100};
    list.at(0)->SetPauseLength(0);
    // CD-Text is requested, yet the lead-in has 0x00 where other drives get 0x41, and the lead-out
    // has 0x00 in place of 0x01. The 100 sectors put the lead-out at 1:25.
    EXPECT_EQ(build(drive, list, 1, 0, 1).bytes,
              (B{
                  0x01, 0x00, 0x00, 0x00, 0,    0,    0,    0,    0x01, 0x01, 0x01, 0x00,
                  0,    0,    0,    0,    0x01, 0xAA, 0x01, 0x00, 0,    0,    1,    25,
              }));
}

TEST(CueSheet, SecondForm) {
    FakeRecorder drive(1, 52);
    CueOwnedList list{1000, 2000, 3000};
    SetAudioCDPauseLength(&list, 150, 0);
    // Each entry opens with its own size, 20, and ends with two big-endian addresses, start and
    // end: 0 to 1000, 1000 to 3000, 3000 to 6000. The first track's pause of 150 is left out of
    // them.
    const B want = {
        0, 20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0, 0, 0x03, 0xE8,
        0, 20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x03, 0xE8, 0, 0, 0x0B, 0xB8,
        0, 20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0B, 0xB8, 0, 0, 0x17, 0x70,
    };
    EXPECT_EQ(build(drive, list, 0, 0, 1).bytes, want);

    // A later pause makes a 24-byte entry; start address 0x01000000.
    list.at(1)->SetPauseLength(75);
    // The rows here do not line up with the entries. The longer entry has three addresses: pause
    // start at 1000, track start at 1075 and end at 3075, each on top of 0x01000000.
    const B want2 = {
        0, 20, 0, 0, 0, 0, 0, 0, 0, 0, 0,    0,    1, 0, 0x00, 0x00, 1, 0, 0x03, 0xE8, 0, 24, 0, 0,
        0, 0,  0, 0, 0, 0, 0, 0, 1, 0, 0x03, 0xE8, 1, 0, 0x04, 0x33, 1, 0, 0x0C, 0x03, 0, 20, 0, 0,
        0, 0,  0, 0, 0, 0, 0, 0, 1, 0, 0x0C, 0x03, 1, 0, 0x17, 0xBB,
    };
    EXPECT_EQ(build(drive, list, 0, 0x01000000, 0).bytes, want2);
}

TEST(CueSheet, FormChoiceByDriveTypeAndChipset) {
    struct Case {
        uint16_t type, chipset;
        int form;  // 1, 2, or 0 for not built
    };
    // Chipsets 51 to 53 matter only for types 1, 2 and 10; type 3 with 51 still takes the first
    // form. Types 101 and 102 take the second form with chipsets 0 and 9 alike.
    const Case cases[] = {
        {1, 51, 2},   {2, 53, 2},  {10, 52, 2}, {1, 54, 1},   {10, 0, 1}, {101, 0, 2}, {102, 9, 2},
        {100, 51, 0}, {103, 0, 0}, {104, 0, 0}, {105, 52, 0}, {3, 51, 1}, {106, 0, 1}, {0, 0, 1},
    };
    for (const auto& c : cases) {
        FakeRecorder drive(c.type, c.chipset);
        CueOwnedList list{1000};
        const Sheet s = build(drive, list, 1, 0, 0);
        if (c.form == 0) {
            EXPECT_EQ(s.result, 406u) << c.type << "/" << c.chipset;
        } else {
            EXPECT_EQ(s.result, 0u);
            // One track with the constructor's pause of 150 makes four 8-byte entries in the first
            // form, and a single 20-byte entry in the second.
            EXPECT_EQ(s.bytes.size(), c.form == 1 ? 32u : 20u) << c.type << "/" << c.chipset;
        }
    }
}

TEST(CueSheet, EmptyLists) {
    FakeRecorder form1(1), form2(101);
    CueOwnedList list{};
    EXPECT_EQ(build(form1, list, 1, 300, 0).bytes, (B{
                                                       0x01,
                                                       0,
                                                       0,
                                                       0x01,
                                                       0,
                                                       0,
                                                       0,
                                                       0,
                                                       0x01,
                                                       0xAA,
                                                       1,
                                                       0x01,
                                                       0,
                                                       0,
                                                       4,
                                                       0,
                                                   }));
    // The second form has nothing to describe: no sheet and length 0.
    const Sheet s = build(form2, list, 1, 300, 0);
    EXPECT_EQ(s.result, 0u);
    EXPECT_FALSE(s.allocated);
    EXPECT_TRUE(s.bytes.empty());
}

TEST(CueSheet, NullEntryEndsTheWalks) {
    FakeRecorder drive(1);
    CueOwnedList list{1000};
    list.AddTail(nullptr);
    auto* after = new CAudioNode("t", nullptr, 0, 0, 0, 0, 500, 0, 2);
    list.AddTail(after);
    SetAudioCDPauseLength(&list, 0, 33);
    EXPECT_EQ(after->GetPauseLength(), 150);  // not reached
    // Lead-in, one track without a pause and lead-out make 24 bytes; the 500 sectors behind the
    // null entry add nothing.
    EXPECT_EQ(build(drive, list, 1, 0, 0).bytes.size(), 24u);
}

TEST(CueSheet, DriveInfoFailureIsPassedUp) {
    FakeRecorder drive(1);
    drive.failDriveInfo(1002);
    CueOwnedList list{1000};
    EXPECT_EQ(build(drive, list, 1, 0, 0).result, 1002u);
}
