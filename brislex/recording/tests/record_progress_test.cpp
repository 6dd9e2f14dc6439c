// The recording progress window without its widgets: progress, status
// texts and clips, the speed text, what it switches off and restores, and
// the writer families' table.
#include <gtest/gtest.h>

#include "brislex/recording/record_progress.h"
#include "brislex/recording/tests/progress_fixture.h"
#include "brislex/recording/writer_families.h"
#include "disclibs/ferrow/drive_test_control.h"

namespace brislex::testing {
namespace {

using ProgressWindow = ProgressFixture;

// Each case opens a window, sets the written count and the test and cancel flags directly in it,
// plays its updates and checks what the last one left. The status line takes its total from the
// layout and its count from m_writtenSectors: the update (10, 0) with nothing written still reads
// "Written: 0.00 MB (0)". A sector counts 2048 bytes, so 1000 sectors are 2,048,000 / 1,048,576 =
// 1.95 MB.
TEST_F(ProgressWindow, UpdateProgressCases) {
    struct Case {
        const char* name;
        uint32_t layoutSectors;
        uint32_t written;
        bool test;
        bool cancel;
        std::vector<std::pair<uint32_t, uint32_t>> updates;  // done, total
        // Null leaves the status line unchecked, for the cases that are about the percentage or
        // the result.
        const char* status;
        const char* percent;  // after the last update; "-" untouched
        // The last update's return value. Two cases set Cancel: the one with total 0 still answers
        // 0, while (1, 100) answers 201 and has its "1%" written all the same.
        uint32_t result;
    };
    const Case cases[] = {
        {"total 0 rewrites only the status line", 1000, 0, false, true, {{10, 0}},
         "Total: 1.95 MB (1000)   Written: 0.00 MB (0)", "-", 0},
        {"written beyond the total shows the total", 1000, 5000, false, false, {{5000, 1000}},
         "Total: 1.95 MB (1000)   Written: 1.95 MB (1000)", "100%", 0},
        {"a test shows what was tested", 512, 256, true, false, {{256, 512}},
         "Total: 1.00 MB (512)   Tested: 0.50 MB (256)", "50%", 0},
        {"the same percentage is written once", 100, 0, false, false, {{50, 100}, {50, 100}},
         nullptr, "-", 0},
        {"a new percentage is written", 100, 0, false, false, {{50, 100}, {75, 100}}, nullptr,
         "75%", 0},
        {"Cancel gives 201 at the next update", 100, 0, false, true, {{1, 100}}, nullptr, "1%",
         201},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The size goes into the document before open(), because opening already works out the
        // estimate from it.
        doc.m_sizeToWrite = c.layoutSectors;
        CDlgRecordProgress& d = open();
        d.m_writtenSectors = c.written;
        d.m_test = c.test;
        d.m_cancel = c.cancel;
        uint32_t result = 0;
        for (size_t i = 0; i < c.updates.size(); ++i) {
            // The marker goes in just before the last update, so a "-" afterwards proves that this
            // update wrote no percentage. With (50, 100) twice, the first writes "50%", the marker
            // replaces it, and the second leaves the marker alone.
            if (i + 1 == c.updates.size()) view().setText(IDC_PROGRESS_PERCENT, "-");
            result = d.UpdateProgress(c.updates[i].first, c.updates[i].second);
        }
        if (c.status) {
            EXPECT_EQ(view().text(IDC_PROGRESS_STATUS), c.status);
        }
        EXPECT_EQ(view().text(IDC_PROGRESS_PERCENT), c.percent);
        EXPECT_EQ(result, c.result);
        dialog.reset();
    }
}

// At 1x a CD passes 75 sectors a second, so 300,000 sectors at 8x take 300,000 / 600 = 500 s. With
// the base of 120 s that makes 620 s, shown as "00:10:20".
TEST_F(ProgressWindow, TheEstimateComesFromTheLayoutAndTheSpeed) {
    struct Case {
        uint32_t sectors, speed, estimate;
        const char* remaining;
    };
    // 0 sectors: the base alone; 300,000 sectors at 8x: 500 s more; no
    // speed: no estimate, and nothing remains.
    for (const Case c : {Case{0, 8, 120, "00:02:00"}, Case{300000, 8, 620, "00:10:20"},
                         Case{300000, 0, 0, "-"}}) {
        SCOPED_TRACE(c.sectors);
        doc.m_sizeToWrite = c.sectors;
        // With a recorder selected, opening may replace m_writeSpeed, as the cases of
        // SpeedTextFollowsTheRecorder show, and the estimate would then rest on another speed.
        app().m_currentWriter = nullptr;  // the speed stays as set
        app().m_writeSpeed = c.speed;
        CDlgRecordProgress& d = open();
        EXPECT_EQ(d.m_estimatedSeconds, c.estimate);
        // The first tick shows the time left; an unchanged one is not
        // written again.
        EXPECT_EQ(view().text(IDC_REMAINING_TIME), c.speed ? c.remaining : "");
        view().setText(IDC_REMAINING_TIME, "-");
        // The test clock has not moved since opening, so the time left is the same and the marker
        // has to survive this tick.
        d.OnTick(kSpinTickParam, kSpinTickParam);
        EXPECT_EQ(view().text(IDC_REMAINING_TIME), "-");
        clock.advance(std::chrono::seconds(61));
        d.OnTick(kSpinTickParam, kSpinTickParam);
        EXPECT_EQ(view().text(IDC_ELAPSED_TIME), "00:01:01");
        d.OnTick(0, kSpinTickParam);  // not the keeper's tick: nothing
        dialog.reset();
    }
}

// One table for the driver's status by code and the writer's status
// records: the text, the clip, and whether the values made a progress
// update (else the window pumped).
TEST_F(ProgressWindow, StatusByCodeAndStatusRecords) {
    addFile(doc, "a.txt");
    // The file just added is the first child of the root. The status record carries nothing but
    // this pointer, and the window reads the name to show from the node.
    CFileNode* file = static_cast<CFileNode*>(doc.m_root.GetChildListPtr()->GetHead());
    CAudioNode track("Song", "", 7, 1, 0, 0, 75, 0, 1);
    enum Item { None, File, Track };
    struct Case {
        uint16_t code;
        Item item;
        uint32_t v1, v2;
        uint8_t layout;
        const char* byCode;  // SetStatusByCode's text
        const char* record;  // ProcessBurnStatus's text ("-" unchanged)
        int clip;            // after the record
        bool progress;
    };
    const Case cases[] = {
        {1, None, 0, 0, kLayoutData, "Initializing...", "Initializing...", 208, false},
        {2, File, 0, 0, kLayoutData, "Preparing data...", "Processing \"a.txt\"...", 208, false},
        {2, None, 0, 0, kLayoutData, "Preparing data...", "Preparing data...", 208, false},
        {3, Track, 0, 0, kLayoutAudio, "Preparing data...", "Processing \"Song\"...", 241, false},
        {4, None, 0, 0, kLayoutVideo, "Preparing data...", "Preparing data...", 208, false},
        {5, None, 0, 0, kLayoutData, "Writing data...", "Writing data...", 208, false},
        {5, None, 0, 0, kLayoutCDCopy, "Writing data...", "Writing data...", 243, false},
        {6, None, 0, 0, kLayoutAudio, "Writing data...", "Writing data...", 241, false},
        {6, None, 0, 0, kLayoutCDCopy, "Writing data...", "Writing data...", 242, false},
        {7, None, 10, 100, kLayoutCDCopy, "Writing data...", "Total: 0.20 MB (100)   Written: 0.02 MB (10)", 243, true},
        {8, None, 0, 0, kLayoutData, "Writing TOC (Table Of Contents)...",
         "Writing TOC (Table Of Contents)...", 208, false},
        {21, None, 0, 0, kLayoutData, "Reading data to cache...", "Reading data to cache...", 208, false},
        {15, None, 0, 0, kLayoutData, "", "-", 208, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("code " + std::to_string(c.code) + " layout " + std::to_string(c.layout));
        CDlgRecordProgress& d = open(c.layout);
        EXPECT_EQ(d.SetStatusByCode(c.code), 0u);
        EXPECT_EQ(view().text(IDC_PROGRESS_STATUS), c.byCode);

        // Markers replace what SetStatusByCode wrote, so the checks below see the record's own
        // effect. Code 15 leaves both standing.
        view().setText(IDC_PROGRESS_STATUS, "-");
        view().setText(IDC_PROGRESS_PERCENT, "-");
        // The count of pumps has to rise in every case, the one that makes a progress update
        // included; otherwise Cancel could not be clicked during a long step.
        const int pumps = desktop.ui.pumps;
        // This record lives on the stack and is passed twice, so ProcessBurnStatus must leave it
        // alone, unlike the allocated one at the end. Without an item the pointer is null, and
        // code 2 then falls back from "Processing ..." to "Preparing data...".
        BurnStatusRecord record{0, c.code, c.item == File ? static_cast<void*>(file)
                                           : c.item == Track ? static_cast<void*>(&track)
                                                             : nullptr,
                                c.v1, c.v2};
        EXPECT_EQ(ProcessBurnStatus(&record), 0u);
        EXPECT_EQ(view().text(IDC_PROGRESS_STATUS), c.record);
        // For a CD copy the clip follows the code: 5 and 7 give 243, 6 gives 242. The other
        // layouts keep one clip through their cases, 241 for audio and 208 for data and video.
        EXPECT_EQ(view().controls[IDC_PROGRESS_ANIMATION].animation, c.clip);
        EXPECT_EQ(view().text(IDC_PROGRESS_PERCENT), c.progress ? "10%" : "-");
        EXPECT_GT(desktop.ui.pumps, pumps);
        if (c.progress) {
            // The record's two values become the written count and the layout's size, so 10 of 100
            // shows as 10%.
            EXPECT_EQ(d.m_writtenSectors, c.v1);
            EXPECT_EQ(doc.m_sizeToWrite, c.v2);
        }
        // Once the flag is set, both entry points answer with the cancel result whatever the code
        // is, even 15, which has no text.
        d.m_cancel = true;
        EXPECT_EQ(ProcessBurnStatus(&record), kResultCancelled);
        EXPECT_EQ(d.SetStatusByCode(c.code), kResultCancelled);
        dialog.reset();
    }
    // Codes 9 and 10 tell whether a track is being closed.
    CDlgRecordProgress& d = open();
    (void)d.SetStatusByCode(9);
    EXPECT_EQ(d.m_closingTrack, 1);
    (void)d.SetStatusByCode(10);
    EXPECT_EQ(d.m_closingTrack, 2);
    dialog.reset();
    // No window: 51, and an owned record is still released.
    const int64_t live = LiveBurnStatusRecords();
    BurnStatusRecord* owned = AllocateBurnStatusRecord();
    ASSERT_NE(owned, nullptr);
    EXPECT_EQ(ProcessBurnStatus(owned), kStatusNoProgressDialog);
    EXPECT_EQ(LiveBurnStatusRecords(), live);
    EXPECT_EQ(ProcessBurnStatus(nullptr), kStatusNoProgressDialog);
}

// Opening sends the wanted speed to the recorder and settles both the text and m_writeSpeed.
// "Other" and "Chip" are both asked for 10: the first ends at 8, the second stays at 10.
TEST_F(ProgressWindow, SpeedTextFollowsTheRecorder) {
    struct Case {
        const char* recorder;  // null: the image-file recorder
        uint32_t wanted;
        bool setSpeedFails;  // the recorder then reports no current speed
        const char* text;
        uint32_t speedAfter;
    };
    const Case cases[] = {
        {"Keeps", 4, true, "10x", 10},    // no current speed: the maximum
        {nullptr, 8, false, "max", 8},
        {"Keeps", 8, false, "8x", 8},     // keeps the wanted speed
        {"Other", 10, false, "8x", 8},    // answers another speed
        {"Chip", 10, false, "10x", 10},   // chipset 121 keeps a wanted 10 at 8
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.recorder ? c.recorder : "image");
        app().m_currentWriter = c.recorder ? recorderNamed(c.recorder) : imageRecorder();
        app().m_writeSpeed = c.wanted;
        // Armed before open(), since the speed is set while the window opens.
        if (c.setSpeedFails)
            ferrow::DriveTestControl::instance().failNext("", "SetWriteSpeed", kIllegalRequest, 1);
        open();
        EXPECT_EQ(view().text(IDC_SPEED_TEXT), c.text);
        EXPECT_EQ(app().m_writeSpeed, c.speedAfter);
        dialog.reset();
    }
}

TEST_F(ProgressWindow, OpeningSwitchesOffAndClosingRestores) {
    // Polling starts at 1 so that the 0 after opening and the 1 after closing can both be told
    // from a value left untouched.
    app().m_discPolling = 1;
    CDlgRecordProgress& d = open(kLayoutAudio);
    EXPECT_EQ(CurrentProgressDialog(), &d);
    EXPECT_EQ(app().m_discPolling, 0u);
    EXPECT_EQ(desktop.frame.calls, (std::vector<std::string>{"menu off", "drop off"}));
    EXPECT_EQ(view().controls[IDC_TEST_WRITE_BITMAP].bitmap, IDB_TEST);
    EXPECT_EQ(view().controls[IDC_PROGRESS_ANIMATION].animation, IDR_CLIP_AUDIO);
    EXPECT_EQ(view().text(IDC_COPY_TEXT), "1 of 2");
    EXPECT_EQ(view().text(IDC_ELAPSED_TIME), "00:00:00");
    // Cancel sets the flag and the window stays.
    d.onCancel();
    EXPECT_TRUE(d.m_cancel);
    EXPECT_FALSE(view().ended.has_value());

    d.DestroyWindow();
    EXPECT_EQ(CurrentProgressDialog(), nullptr);
    EXPECT_EQ(app().m_discPolling, 1u);
    // The frame's log runs on from the opening, so it holds both pairs, and the menu comes before
    // dropping each time.
    EXPECT_EQ(desktop.frame.calls,
              (std::vector<std::string>{"menu off", "drop off", "menu on", "drop on"}));
    EXPECT_EQ(desktop.dialogs.modelessView(d), nullptr);

    // Polling that was off stays off; a CD copy starts without a clip.
    app().m_discPolling = 0;
    // The window has to restore the value it found, not simply switch polling on: it found 0 and
    // must leave 0.
    open(kLayoutCDCopy);
    EXPECT_EQ(view().controls[IDC_PROGRESS_ANIMATION].animation, 0);
    dialog.reset();
    EXPECT_EQ(app().m_discPolling, 0u);
}

// What every driver does before its writer runs, seen by a family whose
// writer only looks at the window.
struct SeenByWriter {
    bool current = false, cancelEnabled = false, closeEnabled = false;
    int bitmap = 0;
    std::string status;
    uint32_t estimate = 0;
    bool test = false;
    DiscArgs disc;
};
// A writer family holds a plain function pointer, which can capture nothing, so the writer leaves
// its findings in this global.
SeenByWriter gSeen;
CDWriterResult lookingWriter(CDlgRecordProgress& d, bool test, const DiscArgs& disc) {
    auto& v = static_cast<FakeDialogView&>(*d.view());
    // The values follow the order of SeenByWriter's fields; a field added there in the middle
    // needs its value at the same place here.
    gSeen = {CurrentProgressDialog() == &d, v.isEnabled(IDCANCEL), v.isEnabled(IDC_SYSTEM_CLOSE),
             v.controls[IDC_TEST_WRITE_BITMAP].bitmap, v.text(IDC_PROGRESS_STATUS),
             d.m_estimatedSeconds, test, disc};
    // A value of its own, so that the test can tell that Burn hands on the writer's result
    // unchanged.
    return 77;
}

TEST_F(ProgressWindow, DriverStepsBeforeTheWriter) {
    // A layout type of no real family.
    constexpr uint8_t kLookingType = 0xEE;
    // The 2 is the preparing code, which puts "Preparing data..." into the status line before the
    // writer starts; the 1800 is the number of sectors that add one second to the estimate.
    RegisterWriterFamily({kLookingType, "looking", 2, kRemainingBase, 1800, &lookingWriter});
    struct Case {
        bool image, test;
        bool cancelEnabled;
        int bitmap;
    };
    // A real write on a real recorder cannot be cancelled; a test can; the
    // image-file recorder leaves Cancel and Close as they are.
    for (const Case c : {Case{false, true, true, IDB_TEST}, Case{false, false, false, IDB_WRITE},
                         Case{true, false, true, IDB_WRITE}}) {
        SCOPED_TRACE(std::string(c.image ? "image " : "real ") + (c.test ? "test" : "write"));
        app().m_currentWriter = c.image ? imageRecorder() : recorderNamed("Keeps");
        app().m_writeSpeed = 8;
        doc.m_sizeToWrite = 18000;
        CDlgRecordProgress& d = open(kLookingType);
        // Both buttons start enabled. A disabled one seen by the writer is therefore Burn's doing,
        // and an enabled one in the image case was left as it was.
        view().setEnabled(IDCANCEL, true);
        view().setEnabled(IDC_SYSTEM_CLOSE, true);
        // Cleared for each case, so that a writer that did not run cannot pass on the values of
        // the case before.
        gSeen = {};
        const DiscArgs disc{0, 3, 4500, 300000};
        EXPECT_EQ(d.Burn(c.test, disc), 77u);
        EXPECT_TRUE(gSeen.current);
        EXPECT_EQ(gSeen.cancelEnabled, c.cancelEnabled);
        EXPECT_EQ(gSeen.closeEnabled, c.cancelEnabled);
        EXPECT_EQ(gSeen.bitmap, c.bitmap);
        EXPECT_EQ(gSeen.status, "Preparing data...");
        // 18,000 sectors at 8x: 30 s, the base 120 s, one second per 1,800.
        EXPECT_EQ(gSeen.estimate, 160u);
        EXPECT_EQ(gSeen.test, c.test);
        EXPECT_EQ(gSeen.disc.discValue, 4500u);
        EXPECT_EQ(gSeen.disc.freeBlocks, 300000u);
        // The test clock stands still during the burn, so the start time can be compared exactly.
        EXPECT_EQ(app().m_recordStartTime, clock.now());
        dialog.reset();
    }
}

TEST_F(ProgressWindow, ALayoutTypeWithoutAFamilyGets402AndNoWriter) {
    // The journal is switched on before Burn, because the loop below proves by its entries that no
    // write was begun on a recorder.
    ferrow::DriveTestControl::instance().setJournal(true);
    CDlgRecordProgress& d = open(kLayoutLiveAudio);
    EXPECT_EQ(FindWriterFamily(kLayoutLiveAudio), nullptr);
    EXPECT_EQ(d.Burn(false, DiscArgs{}), kStatusInvalidMode);
    for (const auto& e : ferrow::DriveTestControl::instance().journal())
        EXPECT_TRUE(e.operation != "CreateCD" && e.operation != "CreateSession" &&
                    e.operation != "WriteCD")
            << e.operation;
    // The two families of the table.
    ASSERT_NE(FindWriterFamily(kLayoutData), nullptr);
    ASSERT_NE(FindWriterFamily(kLayoutAudio), nullptr);
    // The two codes show the same text through SetStatusByCode, but in a status record 2 comes
    // with a file and 3 with a track.
    EXPECT_EQ(FindWriterFamily(kLayoutData)->preparingCode, 2);
    EXPECT_EQ(FindWriterFamily(kLayoutAudio)->preparingCode, 3);
}

// Only positions 1 and 2 change places: the document keeps the songwriter before the performer,
// the writer wants the performer first. Title, composer and arranger stay at 0, 3 and 4.
TEST(WriterCdText, TheWritersOrderSwapsPerformerAndSongwriter) {
    const std::array<std::string, 5> document{"Title", "Songwriter", "Performer", "Composer",
                                              "Arranger"};
    EXPECT_EQ(WriterCdTextOrder(document),
              (std::array<std::string, 5>{"Title", "Performer", "Songwriter", "Composer",
                                          "Arranger"}));
}

}  // namespace
}  // namespace brislex::testing
