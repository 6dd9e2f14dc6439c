// The video item list and pane over layouts made in memory and over the
// video library's two short MPEG files (one copy with its sequence headers
// rewritten to 1,200,000 bit/s, one cut in a pack): the standards' checks
// and their texts, the rows, summary and sort keys, adding with its
// messages and the Invalid Source question, the add loop, drops, Delete,
// Play, Properties, reordering and the type box.
#include "brislex/views/video_items.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>

#include "brislex/document/string_table.h"
#include "brislex/document/app.h"
#include "brislex/document/testing/fakes.h"
#include "brislex/document/testing/layout_fakes.h"
#include "brislex/recording/tests/form_fakes.h"
#include "brislex/views/adding.h"
#include "brislex/views/video_cd_form.h"
#include "platform/testing/testing.h"

namespace brislex::testing {
namespace {

namespace fs = std::filesystem;
using platform::ports::MsgIcon;
using platform::ports::MsgResult;
using platform::testing::ReadFile;
using platform::testing::WriteFile;

// --- Fakes of the widgets -----------------------------------------------------------------------

class FakeVideoList : public VideoListPort {
  public:
    // Keeps a copy of the rows and counts the calls, so a refresh can be noticed even when it
    // brings the same rows again.
    void SetRows(const std::vector<VideoRow>& r) override {
        rows = r;
        ++fills;
    }
    void ShowContextMenu(int menu) override { menus.push_back(menu); }
    // Collects one column over all rows in the order shown. Columns 0 to 3 hold the number with
    // the name, the MPEG kind, the play time and the path; a larger index than texts has is not
    // checked for.
    std::vector<std::string> Column(size_t c) const {
        std::vector<std::string> out;
        for (const VideoRow& r : rows) out.push_back(r.texts[c]);
        return out;
    }
    std::vector<VideoRow> rows;
    int fills = 0;
    std::vector<int> menus;
};

// Keeps each selection of the type box in order, so a test can see the box being put back after a
// refused change.
class FakeVideoPane : public VideoPanePort {
  public:
    void SetSummary(const std::string& text) override { summary = text; }
    void SelectType(int index) override { selections.push_back(index); }
    std::string summary;
    std::vector<int> selections;
};

// Answers No until a test sets another answer, so a file that fails a standard stays out by
// default.
class FakeInvalidSource : public InvalidSourcePort {
  public:
    uint32_t AskInvalidSource(const InvalidSourceTexts& texts) override {
        asked.push_back(texts);
        return answer;
    }
    uint32_t answer = kAnswerNo;
    std::vector<InvalidSourceTexts> asked;
};

// An empty answer stands for Cancel. The name is noted before the answer is returned, so after a
// rename shownFor still holds the name the item had when the sheet opened.
class FakeVideoSheet : public VideoItemSheetPort {
  public:
    bool Available() override { return true; }
    std::optional<ItemSheetValues> ShowVideoItemSheet(CVideoNode& node) override {
        shownFor.push_back(node.GetFileName());
        return answer;
    }
    std::optional<ItemSheetValues> answer;
    std::vector<std::string> shownFor;
};

// Returns the same paths at each call and notes the filter asked for, in place of a file dialog.
class FakeOpenFiles : public OpenFilesPort {
  public:
    std::vector<fs::path> ChooseFiles(uint32_t filter) override {
        filters.push_back(filter);
        return paths;
    }
    std::vector<fs::path> paths;
    std::vector<uint32_t> filters;
};

// --- Facts made in memory ---------------------------------------------------------------------------

// A PAL Video CD file within every limit.
tagVIDEO_FILE_INFO palVcd() {
    // The facts that the table of limits and the text tests start from. They pass as they stand,
    // so a changed copy that fails does so because of the change.
    tagVIDEO_FILE_INFO i;
    i.SetHorizontalSize(352);
    i.SetVerticalSize(288);
    i.SetFrameRate(25);
    i.SetMpegType(vantry::kMpeg1);
    i.SetAspectRatio(8);
    i.SetBitRate(1150000);
    i.SetVbvBufferKB(40);
    i.SetPicturesPerGop(12);
    i.SetLongestBRun(2);
    // Exactly the largest size that passes; 2325 fails in the table of limits for both standards.
    i.SetLargestPack(2324);
    i.SetHasAudio(true);
    i.SetAudioLayer(2);
    i.SetAudioFrequencyKHz(44.1);
    i.SetAudioMode(1);
    i.SetAudioEmphasis(0);
    i.SetPlayTime(10);
    return i;
}

// An NTSC Super Video CD file within every limit.
tagVIDEO_FILE_INFO ntscSvcd() {
    // Begins with the Video CD facts and keeps their pack size, Layer 2 sound at 44.1 kHz, mode
    // and play time. A change to those in palVcd() therefore reaches the Super Video CD cases as
    // well.
    tagVIDEO_FILE_INFO i = palVcd();
    i.SetHorizontalSize(480);
    i.SetVerticalSize(480);
    i.SetFrameRate(29);
    i.SetMpegType(vantry::kMpeg2);
    i.SetAspectRatio(2);
    // The bit rate, the VBV size and the group length set here are the highest that pass at this
    // frame rate: one more of any of them, 2600001, 225 or 37, fails in the table.
    i.SetBitRate(2600000);
    i.SetVbvBufferKB(224);
    i.SetPicturesPerGop(36);
    i.SetAudioProtection(1);
    return i;
}

// Works on a fresh set of facts for each row, so no change carries over to the next. The lambdas
// capture nothing, which is what lets them convert to the plain function pointer Change.
TEST(VideoStandards, EachLimitOfTheChecksIsHeld) {
    using Change = void (*)(tagVIDEO_FILE_INFO&);
    struct Case {
        const char* name;
        bool super;
        Change change;
        bool passes;
    };
    // Many rows come in pairs around a limit: at 25 pictures per second a group of 30 passes and
    // one of 31 fails. The height belongs to the frame rate, so film at 23 passes with 240 lines,
    // while rate 29 with PAL's 288 lines fails. Missing sound passes on a Video CD and fails on a
    // Super Video CD.
    const Case cases[] = {
        {"PAL Video CD", false, [](tagVIDEO_FILE_INFO&) {}, true},
        {"film at 352x240", false, [](tagVIDEO_FILE_INFO& i) { i.SetFrameRate(23), i.SetVerticalSize(240); }, true},
        {"NTSC at PAL's height", false, [](tagVIDEO_FILE_INFO& i) { i.SetFrameRate(29); }, false},
        {"the bit rate's limit", false, [](tagVIDEO_FILE_INFO& i) { i.SetBitRate(1151929.1); }, true},
        {"1,200,000 bit/s", false, [](tagVIDEO_FILE_INFO& i) { i.SetBitRate(1200000); }, false},
        {"emphasis 50/15", false, [](tagVIDEO_FILE_INFO& i) { i.SetAudioEmphasis(1); }, true},
        {"emphasis J.17", false, [](tagVIDEO_FILE_INFO& i) { i.SetAudioEmphasis(3); }, false},
        {"packs of 2,325 bytes", false, [](tagVIDEO_FILE_INFO& i) { i.SetLargestPack(2325); }, false},
        {"48 kHz on a Video CD", false, [](tagVIDEO_FILE_INFO& i) { i.SetAudioFrequencyKHz(48); }, false},
        {"32 kHz on a Video CD", false, [](tagVIDEO_FILE_INFO& i) { i.SetAudioFrequencyKHz(32); }, false},
        {"a Video CD without sound",
         false,
         [](tagVIDEO_FILE_INFO& i) { i.SetHasAudio(false), i.SetAudioFrequencyKHz(0); },
         true},
        {"NTSC Super Video CD", true, [](tagVIDEO_FILE_INFO&) {}, true},
        {"37 pictures per group", true, [](tagVIDEO_FILE_INFO& i) { i.SetPicturesPerGop(37); }, false},
        {"PAL with 30 pictures",
         true,
         [](tagVIDEO_FILE_INFO& i) { i.SetFrameRate(25), i.SetVerticalSize(576), i.SetPicturesPerGop(30); },
         true},
        {"PAL with 31 pictures",
         true,
         [](tagVIDEO_FILE_INFO& i) { i.SetFrameRate(25), i.SetVerticalSize(576), i.SetPicturesPerGop(31); },
         false},
        {"film", true, [](tagVIDEO_FILE_INFO& i) { i.SetFrameRate(23); }, false},
        {"48 kHz", true, [](tagVIDEO_FILE_INFO& i) { i.SetAudioFrequencyKHz(48); }, false},
        {"no audio", true, [](tagVIDEO_FILE_INFO& i) { i.SetHasAudio(false), i.SetAudioFrequencyKHz(0); }, false},
        {"16:9", true, [](tagVIDEO_FILE_INFO& i) { i.SetAspectRatio(3); }, true},
        {"square pixels", true, [](tagVIDEO_FILE_INFO& i) { i.SetAspectRatio(1); }, false},
        {"2,600,001 bit/s", true, [](tagVIDEO_FILE_INFO& i) { i.SetBitRate(2600001); }, false},
        {"a VBV of 225 KB", true, [](tagVIDEO_FILE_INFO& i) { i.SetVbvBufferKB(225); }, false},
        {"three B-frames in a row", true, [](tagVIDEO_FILE_INFO& i) { i.SetLongestBRun(3); }, false},
        {"packs of 2,325 bytes", true, [](tagVIDEO_FILE_INFO& i) { i.SetLargestPack(2325); }, false},
    };
    for (const Case& c : cases) {
        // The flag picks both the base facts and the check, which keeps a row from being judged by
        // the other standard.
        tagVIDEO_FILE_INFO info = c.super ? ntscSvcd() : palVcd();
        c.change(info);
        EXPECT_EQ(c.super ? PassesSuperVideoCdCheck(info) : PassesVideoCdCheck(info), c.passes) << c.name;
    }
}

// Calls the text builder directly, without a file or a list. Whole texts are compared, so a
// changed space or line break fails here as well.
TEST(VideoStandards, TheInvalidSourceTextsShowTheFileAndTheRequirement) {
    tagVIDEO_FILE_INFO fast = palVcd();
    fast.SetBitRate(1200000);
    InvalidSourceTexts t = InvalidSourceTextsFor(fast, vantry::kVideoCD);
    EXPECT_EQ(t.source,
              "Source (PAL)\n\nVideo:\nSize: 352x288\nBit rate: 1200000.00 (bits/sec)\n\nAudio:\nLayer: Layer 2\n"
              "Mode: Joint Stereo\nFrequency: 44.1 (kHz)\nEmphasis: Off");
    EXPECT_EQ(t.required,
              "Required source (PAL)\n\nVideo:\nSize: 352x288\nMax bit rate: 1151929.10 (bits/sec)\n\nAudio:\n"
              "Layer: Layer 2\nMode: Stereo/Joint Stereo/Dual Channel\nFrequency: 44.1(kHz)\n"
              "Emphasis: Off or 50/15 Microsec\n\nSector size: <= 2324 (bytes)");
    // The prompt is compared with the string table's entry, so a reworded resource does not break
    // this test.
    EXPECT_EQ(t.prompt, LoadString(443));

    // No audio; an unknown rate names "Unknown" and the requirement "MPEG-1".
    fast.SetHasAudio(false);
    // 25 is named PAL and 29 NTSC; 30 is neither. The bit rate stays at 1200000, so the source
    // text changes just in its heading and in its audio part.
    fast.SetFrameRate(30);
    t = InvalidSourceTextsFor(fast, vantry::kVideoCD);
    EXPECT_EQ(t.source, "Source (Unknown)\n\nVideo:\nSize: 352x288\nBit rate: 1200000.00 (bits/sec)\n\n\n\nNo Audio !");
    // The first 45 characters end inside the height, after "352x28", so the heading and the width
    // are fixed here and the last digit is not.
    EXPECT_EQ(t.required.substr(0, 45), "Required source (MPEG-1)\n\nVideo:\nSize: 352x28");

    // Super Video CD: 37 pictures fail, while the requirement names 39.
    tagVIDEO_FILE_INFO gop = ntscSvcd();
    gop.SetPicturesPerGop(37);
    // Mode 3 is shown as "Single Channel", where the mode 1 of palVcd() gave "Joint Stereo" above.
    gop.SetAudioMode(3);
    t = InvalidSourceTextsFor(gop, vantry::kSuperVideoCD);
    // Unlike the Video CD text, this one shows the bit rate without decimals and adds the aspect
    // ratio, the VBV size, the group length, the run of B-frames and the protection bit.
    EXPECT_EQ(t.source,
              "Source (NTSC)\n\nVideo:\nSize: 480x480\nBit rate: 2600000 (bits/sec)\nAspect ratio: 4:3\n"
              "VBV Buffer size: 224 (KB)\n# of Pictures/GOP: 37\n# of consecutive B-frames: 2\n\nAudio:\n"
              "Layer: Layer 2\nProtection bit: On\nMode: Single Channel\nFrequency: 44.1 (kHz)");
    EXPECT_EQ(t.required,
              "Required source (NTSC)\n\nVideo:\nSize: 480x480\nBit rate: 2600000 (bits/sec)\n"
              "Aspect ratio: 4:3 or 16:9\nVBV Buffer size: <= 224 (KB)\n# of Pictures/GOP: <= 39\n"
              "Max # of consecutive B-frames: 2\n\nAudio:\nLayer: 2\nProtection bit: Always on\n"
              "Mode: Stereo/Joint Stereo/Dual Channel/Single Channel\nFrequency: 44.1 (kHz)\n\n"
              "Sector size: <= 2324 (bytes)");

    // Another aspect code shows width / height; no audio gives 453.
    gop.SetAspectRatio(1);
    gop.SetHasAudio(false);
    // The frame rate also chooses the requirement: with 25 it asks for 480x576 and groups of at
    // most 30, where 29 gave 480x480 and 39.
    gop.SetFrameRate(25);
    gop.SetVerticalSize(576);
    t = InvalidSourceTextsFor(gop, vantry::kSuperVideoCD);
    // The ratio comes from the size: 480 / 576 = 0.833, shown with two decimals as 0.83.
    EXPECT_EQ(t.source,
              "Source (PAL)\n\nVideo:\nSize: 480x576\nBit rate: 2600000 (bits/sec)\nAspect ratio: 0.83\n"
              "VBV Buffer size: 224 (KB)\n# of Pictures/GOP: 37\n# of consecutive B-frames: 2\n\n\n\nNo Audio !");
    EXPECT_NE(t.required.find("Size: 480x576"), std::string::npos);
    EXPECT_NE(t.required.find("Pictures/GOP: <= 30"), std::string::npos);

    // Packs beyond a sector replace the source text, in both standards.
    for (int standard : {vantry::kVideoCD, vantry::kSuperVideoCD}) {
        // kVideoCD is zero, so the standard itself serves as the condition that picks the matching
        // facts.
        tagVIDEO_FILE_INFO big = standard ? ntscSvcd() : palVcd();
        big.SetLargestPack(4096);
        // Equality over the whole text shows that size, rate and audio are all dropped once the
        // pack exceeds 2324 bytes.
        EXPECT_EQ(InvalidSourceTextsFor(big, standard).source, "\nInvalid MPEG sector size for VCD or SVCD: 4096 (bytes)");
    }
}

// --- The list over a layout --------------------------------------------------------------------------

LayoutDocumentPorts withView(MainViewPort* view) {
    // Sets just the main view and leaves the other ports at their defaults. The view is passed on
    // as a plain pointer, so it has to outlive the document built from these ports.
    LayoutDocumentPorts ports;
    ports.mainView = view;
    return ports;
}

// A Video CD layout with a fake behind each port of the list and the pane. Tests fill it with
// item() from facts in memory, or with files() from real streams on disk, and then read the fakes
// and the document.
class VideoList : public ::testing::Test {
  protected:
    void SetUp() override {
        // Set before the layout is made, since the type is shared by the process and an earlier
        // test may have changed it.
        SetVideoCdType(vantry::kVideoCD);
        mainView.projectType = kProjectVideo;
        doc.InitNewLayout(kLayoutVideo);
        list.SetInvalidSource(&invalid);
        list.SetItemSheet(&sheet);
        list.SetOpenFiles(&open);
        // Notes the path and the type in place of starting a player; the third argument is
        // ignored.
        list.SetPlayer([this](const std::string& path, uint8_t type, int) {
            played.push_back(path + " " + std::to_string(type));
            return 32;
        });
    }
    void TearDown() override {
        // The type setting and the library's current standard are separate states that both
        // outlive a test. A Super Video CD left behind would change how the next test's files are
        // judged.
        SetVideoCdType(vantry::kVideoCD);
        (void)CreateVideoObject(vantry::kVideoCD);
    }
    // An item made from facts in memory.
    CVideoNode* item(const std::string& name, uint32_t size, uint32_t seconds, uint8_t type = vantry::kMpeg1) {
        // The node is made from the size and name here and from the facts below. Nothing is read
        // from disk, so the path under /videos does not have to exist.
        WIN32_FIND_DATAA data{};
        data.nFileSizeLow = size;
        // The name field has a fixed size; snprintf cuts a longer name to fit and still ends it
        // with a zero.
        std::snprintf(data.cFileName, sizeof data.cFileName, "%s", name.c_str());
        // The facts follow the kind, so an MPEG-2 item carries Super Video CD facts.
        tagVIDEO_FILE_INFO info = type == vantry::kMpeg1 ? palVcd() : ntscSvcd();
        info.SetPlayTime(seconds);
        const std::string path = "/videos/" + name;
        CVideoNode* node = doc.AddVideoItem(&data, path.c_str(), &info);
        // An EXPECT and not an ASSERT, because ASSERT returns without a value and this function
        // has to return the node.
        EXPECT_NE(node, nullptr);
        return node;
    }
    // The library's short files, copied here, with the two made from them.
    void files() {
        // Works on copies in the test's own folder, so the library's data stays as it is.
        for (const char* name : {"short-vcd.mpg", "short-svcd.mpg"})
            fs::copy_file(fs::path(VANTRY_DATA) / name, dir.path() / name);
        vcd = (dir.path() / "short-vcd.mpg").string();
        svcd = (dir.path() / "short-svcd.mpg").string();
        // Every sequence header says 1,200,000 bit/s (3000 units of 400).
        std::string bytes = ReadFile(vcd);
        // The length is given because the literal starts with zero bytes; without it the string
        // would be empty, and the search would match everywhere.
        const std::string header("\0\0\1\xB3", 4);
        int headers = 0;
        // Continues four bytes after each match, past the start code just found, and counts the
        // headers changed.
        for (size_t at = bytes.find(header); at != std::string::npos; at = bytes.find(header, at + 4), ++headers) {
            const uint32_t rate = 3000;
            // The rate is an 18-bit field that starts eight bytes after the start code. For 3000
            // the three parts are 3000 >> 10 = 2, the low byte of 750, which is 0xEE, and 3000 & 3
            // = 0.
            bytes[at + 8] = char(rate >> 10);
            bytes[at + 9] = char(uint8_t(rate >> 2));
            // The rate owns just the top two bits of this byte. The mask 0x3F keeps the other six,
            // which belong to the fields that follow.
            bytes[at + 10] = char(((rate & 3) << 6) | (uint8_t(bytes[at + 10]) & 0x3F));
        }
        // Without a single header the "fast" file would equal the original and pass the check, and
        // the tests of the question would fail for a confusing reason. Note that ASSERT leaves
        // files() here, not the calling test.
        ASSERT_GT(headers, 0);
        fast = (dir.path() / "fast.mpg").string();
        WriteFile(fast, bytes);
        // The first pack, then bytes where the next start code should be.
        const std::string pack("\0\0\1\xBA", 4);
        // The search starts at 4 to step over the pack code at the beginning of the file and find
        // the second one.
        const size_t second = bytes.find(pack, 4);
        ASSERT_NE(second, std::string::npos);
        broken = (dir.path() / "broken.mpg").string();
        // Cut from the unchanged file and not from the fast one. Forty bytes of 0x55 cannot form a
        // start code, which is what makes the parser report 604.
        WriteFile(broken, ReadFile(vcd).substr(0, second) + std::string(40, '\x55'));
    }
    // The names in the order of the document's list, which can differ from the sorted order of the
    // rows.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (size_t i = 0; i < doc.m_videoList.GetCount(); ++i) out.push_back(doc.m_videoList.NodeAt(i)->GetFileName());
        return out;
    }
    // Passes on the two events that the widget would send: one flag for each row, then the focused
    // row, with -1 for none. The flags have to match the rows as last filled.
    void select(std::vector<bool> selected, int focused = -1) {
        list.OnSelectionChanged(selected);
        list.OnFocusedRow(focused);
    }

    platform::testing::TempDir dir{"brislex-video-items"};
    FakeBrislexDesktop desktop;
    FakeMainView mainView;
    // Takes the address of mainView, which therefore has to be declared before the document.
    CBrislexDoc doc{withView(&mainView)};
    FakeVideoList rows;
    FakeVideoPane paneWidgets;
    FakeInvalidSource invalid;
    FakeVideoSheet sheet;
    FakeOpenFiles open;
    std::vector<std::string> played;
    CVideoItemView list{doc, rows};
    // The pane works on the document and the list, so it comes after both.
    CVideoTrackView pane{doc, list, paneWidgets};
    std::string vcd, svcd, fast, broken;
};

// Uses three items whose order by number, size, kind and path differs, so that a wrong sort key
// shows.
TEST_F(VideoList, RowsSummaryAndSortKeys) {
    item("big.mpg", 9000, 3725);
    item("small.mpg", 100, 5, vantry::kMpeg2);
    item("middle.mpg", 5000, 60);
    list.Refresh(true);
    EXPECT_EQ(rows.Column(0), (std::vector<std::string>{"01  big.mpg ", "02  small.mpg ", "03  middle.mpg "}));
    EXPECT_EQ(rows.Column(1), (std::vector<std::string>{"MPEG-1", "MPEG-2", "MPEG-1"}));
    EXPECT_EQ(rows.Column(2), (std::vector<std::string>{"01:02:05", "00:00:05", "00:01:00"}));
    EXPECT_EQ(rows.Column(3).front(), "/videos/big.mpg");
    // 3725 + 5 + 60 = 3790 seconds, which the summary shows as 01:03:10; 3725 alone is 01:02:05.
    EXPECT_EQ(list.GetTotalSeconds(), 3790u);
    EXPECT_EQ(paneWidgets.summary, "Item: 3   Play Time: 01:03:10");
    EXPECT_EQ(desktop.frame.calls, std::vector<std::string>{"update info bar"});

    // The Length column sorts by file size; a second click turns it round,
    // a third back; other columns take their base keys.
    struct Click {
        int column;
        int key;
        std::vector<std::string> first;
    };
    // Each column has a base key, 20, 22, 24 and 18 for columns 0 to 3, and the key one above it
    // reverses the order. A first click on another column takes its base key. Under 22 and 23 the
    // two MPEG-1 items tie and stay in number order, so big.mpg comes before middle.mpg both
    // times.
    const Click clicks[] = {
        {2, 24, {"02  small.mpg ", "03  middle.mpg ", "01  big.mpg "}},
        {2, 25, {"01  big.mpg ", "03  middle.mpg ", "02  small.mpg "}},
        {2, 24, {"02  small.mpg ", "03  middle.mpg ", "01  big.mpg "}},
        {1, 22, {"01  big.mpg ", "03  middle.mpg ", "02  small.mpg "}},
        {1, 23, {"02  small.mpg ", "01  big.mpg ", "03  middle.mpg "}},
        {3, 18, {"01  big.mpg ", "03  middle.mpg ", "02  small.mpg "}},
        {3, 19, {"02  small.mpg ", "03  middle.mpg ", "01  big.mpg "}},
        {0, 20, {"01  big.mpg ", "02  small.mpg ", "03  middle.mpg "}},
        {0, 21, {"03  middle.mpg ", "02  small.mpg ", "01  big.mpg "}},
    };
    // The clicks build on each other: the key after one depends on the column clicked before, so
    // the rows of the table cannot be reordered. The numbers in the first column stay with their
    // items, which shows that sorting rearranges the rows and does not renumber.
    for (const Click& c : clicks) {
        list.OnColumnClick(c.column);
        EXPECT_EQ(list.SortKey(), c.key);
        EXPECT_EQ(rows.Column(0), c.first) << "key " << c.key;
    }
    // Two items of the same size keep the number order in both directions.
    CVideoNode* a = item("a.mpg", 100, 1);
    CVideoNode* b = item("b.mpg", 100, 1);
    // The tie is settled by the item's number, so the numbers have to be up to date before the
    // comparisons.
    doc.m_videoList.RenumberNodeNum();
    EXPECT_LT(CompareVideoItems(a, b, 24), 0);
    EXPECT_LT(CompareVideoItems(a, b, 25), 0);
    // 26 is not the key of any column and makes the two items compare as equal.
    EXPECT_EQ(CompareVideoItems(a, b, 26), 0);
}

// Follows one list through each way an addition can end: not found, folder, broken stream, wrong
// kind, added, and asked about with either answer.
TEST_F(VideoList, AddingChecksTheFileAndAsksAboutAFailedStandard) {
    files();
    // A missing file and a folder: messages, nothing added, the layout
    // still marked and refreshed.
    desktop.boxes.expect(MsgIcon::None, "The file \"" + (dir.path() / "none.mpg").string() +
                                            "\" was not found.  Please check and  try again.");
    EXPECT_EQ(list.AddVideoFile((dir.path() / "none.mpg").string()), 0);
    desktop.boxes.expect(MsgIcon::None, dir.path().string() + " is a folder.");
    EXPECT_EQ(list.AddVideoFile(dir.path().string()), 0);
    EXPECT_TRUE(doc.IsModified());
    // One fill for each of the two refused paths, so the list is refreshed even when nothing was
    // added.
    EXPECT_EQ(rows.fills, 2);
    // A broken stream: the parser's code, the warning with the path.
    desktop.boxes.expect(MsgIcon::Warning, broken + ": has bad start code.");
    // A broken stream gives back the parser's code, while the refusals around it give 0. The add
    // loop tells by this whether to go on.
    EXPECT_EQ(list.AddVideoFile(broken), 604);
    // The wrong kind for the standard.
    desktop.boxes.expect(MsgIcon::Information, "'short-svcd.mpg' is not MPEG-1 file. Video CD requires MPEG-1 file.");
    EXPECT_EQ(list.AddVideoFile(svcd), 0);
    // A file that passes goes in with its play time and no question.
    EXPECT_EQ(list.AddVideoFile(vcd), 0);
    desktop.boxes.verifyAllShown();
    EXPECT_TRUE(invalid.asked.empty());
    // Ends the test when the file did not go in, since NodeAt(0) is read below.
    ASSERT_EQ(doc.m_videoList.GetCount(), 1u);
    tagVIDEO_FILE_INFO facts;
    // The expected play time is read from the same file by the parser, so the test does not depend
    // on the clip's exact length.
    ASSERT_EQ(Validate_MpegFileFormat(vcd.c_str(), &facts), 0u);
    EXPECT_EQ(doc.m_videoList.NodeAt(0)->GetTimeLength(), facts.PlayTime());
    EXPECT_EQ(rows.Column(0), std::vector<std::string>{"01  short-vcd.mpg "});

    // Too fast: the Invalid Source question; No leaves it out, Yes adds.
    EXPECT_EQ(list.AddVideoFile(fast), 0);
    ASSERT_EQ(invalid.asked.size(), 1u);
    // These 75 characters end with the heading of the audio part, so the sound of the clip is left
    // open.
    EXPECT_EQ(invalid.asked[0].source.substr(0, 75),
              "Source (PAL)\n\nVideo:\nSize: 352x288\nBit rate: 1200000.00 (bits/sec)\n\nAudio:\n");
    EXPECT_EQ(invalid.asked[0].required.substr(0, 24), "Required source (PAL)\n\nV");
    // The question gets the bare file name without its folder.
    EXPECT_EQ(invalid.asked[0].file, "fast.mpg");
    EXPECT_EQ(doc.m_videoList.GetCount(), 1u);
    // The same file is added again and nothing but the answer differs, so the item that appears is
    // due to Yes alone.
    invalid.answer = kAnswerYes;
    EXPECT_EQ(list.AddVideoFile(fast), 0);
    EXPECT_EQ(names(), (std::vector<std::string>{"short-vcd.mpg", "fast.mpg"}));

    // Super Video CD: the MPEG-1 file is of the wrong kind, the MPEG-2 one
    // passes.
    desktop.boxes.expect(MsgIcon::None,
                         "The CD layout has a MPEG-1 file.\nMPEG-1 format is not suitable for Super Video CD.");
    // The refusal comes from the MPEG-1 items already in the layout; no new file is involved.
    pane.OnTypeChanged(vantry::kSuperVideoCD);
    desktop.boxes.verifyAllShown();
}

TEST_F(VideoList, TheAddLoopStopsOnlyAtABrokenStream) {
    files();
    // The order matters: the wrong kind comes before the broken stream to show that the loop goes
    // past a refusal, which returns 0, and ends at 604. The fast file comes last because it would
    // raise a question if it were tried.
    open.paths = {vcd, svcd, broken, fast};
    desktop.boxes.expect(MsgIcon::Information, "'short-svcd.mpg' is not MPEG-1 file. Video CD requires MPEG-1 file.");
    desktop.boxes.expect(MsgIcon::Warning, broken + ": has bad start code.");
    ASSERT_TRUE(doc.OnCommand(ID_ADD_ITEMS));  // the document finds the list
    desktop.boxes.verifyAllShown();
    EXPECT_EQ(open.filters, std::vector<uint32_t>{IDS_VIDEO_FILTER});
    EXPECT_EQ(names(), std::vector<std::string>{"short-vcd.mpg"});
    EXPECT_TRUE(invalid.asked.empty()) << "the loop ended before the fourth file";

    // Drops: the layout's own file is refused, every other path added.
    const fs::path layout = dir.path() / "layout.brl";
    // The document has to know its own path before the drop for the file to be recognised. No such
    // file is written to disk, so this message and not "not found" shows that the path is compared
    // first.
    doc.SetPathName(layout);
    desktop.boxes.expect(MsgIcon::None, "Cannot add file \"" + layout.string() + "\": cannot add the CD layout file itself.");
    desktop.boxes.expect(MsgIcon::Information, "'short-svcd.mpg' is not MPEG-1 file. Video CD requires MPEG-1 file.");
    list.AddDroppedFiles({layout, svcd, vcd});
    desktop.boxes.verifyAllShown();
    // The same file stands in the layout twice: a duplicate path is accepted without a message.
    EXPECT_EQ(names(), (std::vector<std::string>{"short-vcd.mpg", "short-vcd.mpg"}));
}

TEST_F(VideoList, DeletePlayAndPropertiesWorkOnTheSelection) {
    item("one.mpg", 10, 1);
    item("two.mpg", 20, 2);
    item("three.mpg", 30, 3);
    list.Refresh(false);
    // No row has been selected yet, so there is nothing to delete.
    EXPECT_FALSE(list.IsCommandEnabled(ID_DELETE));
    EXPECT_FALSE(list.IsCommandEnabled(ID_CONVERT_AUDIO));
    list.OnContextMenu();
    EXPECT_EQ(rows.menus, std::vector<int>{172});

    // Play: the first selected source as a video (type 2).
    select({false, true, true}, 2);
    EXPECT_TRUE(list.IsCommandEnabled(ID_PLAY));
    ASSERT_TRUE(list.OnCommand(ID_PLAY));
    // Rows 1 and 2 are selected and row 2 has the focus. Play takes the first selected row,
    // two.mpg, and leaves the focus aside.
    EXPECT_EQ(played, std::vector<std::string>{"/videos/two.mpg 2"});

    // Properties: renamed, and number 3 moved to 1.
    sheet.answer = ItemSheetValues{"renamed.mpg", 1};
    ASSERT_TRUE(list.OnCommand(ID_PROPERTIES));
    // With the same selection Properties takes the focused row, three.mpg, and not the first
    // selected one.
    EXPECT_EQ(sheet.shownFor, std::vector<std::string>{"three.mpg"});
    EXPECT_EQ(names(), (std::vector<std::string>{"renamed.mpg", "one.mpg", "two.mpg"}));
    EXPECT_EQ(rows.Column(0).front(), "01  renamed.mpg ");
    // Cancel changes nothing; an out-of-range number keeps the place.
    doc.SetModifiedFlag(false);
    sheet.answer.reset();
    // The rename moved the items, so the selection is given again for the new rows.
    select({true, false, false}, 0);
    list.OnProperties();
    EXPECT_FALSE(doc.IsModified());
    // Numbers count from 1, so with three items 1 to 3 are valid. Both 0 and 4 return -1 and leave
    // the order alone, as does a null node.
    EXPECT_EQ(list.MoveItemTo(doc.m_videoList.NodeAt(0), 0), -1);
    EXPECT_EQ(list.MoveItemTo(doc.m_videoList.NodeAt(0), 4), -1);
    EXPECT_EQ(list.MoveItemTo(nullptr, 1), -1);
    // Moving number 1 to 3 closes the gap behind it: two items move up and the renamed one becomes
    // the last.
    EXPECT_EQ(list.MoveItemTo(doc.m_videoList.NodeAt(0), 3), 0);
    EXPECT_EQ(names(), (std::vector<std::string>{"one.mpg", "two.mpg", "renamed.mpg"}));
    // Fills the rows again so that the flags passed to select() below refer to the order after the
    // move.
    list.Refresh(false);

    // Delete asks 174 under "Confirm Track Delete" per selected item: No
    // keeps the first, Yes deletes the second.
    select({true, false, true});
    std::vector<std::string> questions;
    // Builds the handler for one dialog. The button is captured by value because this parameter is
    // gone by the time the dialog runs, while the questions are collected by reference.
    auto answer = [&questions](int result) {
        return [&questions, result](DialogController& c, FakeDialogView& v) {
            EXPECT_EQ(v.caption(), "Confirm Track Delete");
            questions.push_back(v.text(IDC_QUESTION));
            c.onCommand(result, 0);
        };
    };
    // 7 is the code of No and 6 that of Yes. The dialogs are answered in this order, one for each
    // selected item.
    desktop.dialogs.expect(174, answer(7));
    desktop.dialogs.expect(174, answer(6));
    const uint32_t sizeBefore = doc.m_layoutSize;
    list.OnDelete();
    desktop.dialogs.verifyAllShown();
    // The second question appears although the first was answered No, so No spares one item and
    // does not end the deletion.
    EXPECT_EQ(questions, (std::vector<std::string>{"Are you sure you want to delete \"one.mpg\"?",
                                                   "Are you sure you want to delete \"renamed.mpg\"?"}));
    EXPECT_EQ(names(), (std::vector<std::string>{"one.mpg", "two.mpg"}));
    // The size of the deleted item is taken off the layout's total.
    EXPECT_LT(doc.m_layoutSize, sizeBefore);
    EXPECT_TRUE(doc.IsModified());
}

// Takes each case through the calls of a real drag: select, begin, move over a row, drop. The
// drop's result, the document's flag and the order of the list then have to agree.
TEST_F(VideoList, DraggedRowsMoveBeforeOrAfterTheDropRow) {
    for (const char* name : {"a.mpg", "b.mpg", "c.mpg", "d.mpg"}) item(name, 10, 1);
    list.Refresh(false);
    struct Case {
        std::vector<bool> selected;
        int dropRow;
        bool before;
        std::vector<std::string> order;
        bool modified;
    };
    // In the second case a and c are dragged below d: taking them out leaves b and d, and they
    // follow d in their old order, giving b, d, a, c. In the last case a is dropped before b,
    // where it already is, so nothing counts as changed.
    const Case cases[] = {
        {{false, false, true, true}, 0, true, {"c.mpg", "d.mpg", "a.mpg", "b.mpg"}, true},
        {{true, false, true, false}, 3, false, {"b.mpg", "d.mpg", "a.mpg", "c.mpg"}, true},
        {{true, false, false, false}, 0, true, {"a.mpg", "b.mpg", "c.mpg", "d.mpg"}, false},  // onto itself
        {{true, false, false, false}, 1, true, {"a.mpg", "b.mpg", "c.mpg", "d.mpg"}, false},  // no change
    };
    for (const Case& c : cases) {
        // Puts the items back in the order a to d for each case. The nodes are found through the
        // rows of the last fill, so this relies on RemoveAll leaving them alive and on no refresh
        // in between.
        doc.m_videoList.RemoveAll();
        for (const char* name : {"a.mpg", "b.mpg", "c.mpg", "d.mpg"})
            for (const auto& r : rows.rows)
                if (r.node->GetFileName() == name) doc.m_videoList.AddTail(r.node);
        list.Refresh(false);
        // Cleared after the refresh and before the drag, so the flag read below comes from the
        // drag alone.
        doc.SetModifiedFlag(false);
        select(c.selected);
        // Rows of 20 pixels; the pointer in the upper or the lower half.
        const int grabbed = int(std::find(c.selected.begin(), c.selected.end(), true) - c.selected.begin());
        ASSERT_TRUE(list.OnBeginDrag(grabbed, 5, 5));
        // The pointer lies 4 or 16 pixels below the row's top, on either side of its middle at 10.
        // Dropping after row 3 gives a top of 60 and a pointer at 76, in the lower half.
        const RowBox box{0, c.dropRow * 20, 300, 20};
        const bool dropSelected = c.selected[size_t(c.dropRow)];
        const DragFeedback feedback =
            list.OnDragMove(RowUnderPointer{c.dropRow, dropSelected, box, box.top + (c.before ? 4 : 16)});
        const auto count = std::count(c.selected.begin(), c.selected.end(), true);
        // The cursor depends on how many rows are being dragged, not on where they are dropped.
        EXPECT_EQ(feedback.cursor, count > 1 ? IDC_DRAG_SEVERAL : IDC_DRAG_ONE);
        // Over a row that is itself being dragged no drop mark is drawn.
        EXPECT_EQ(feedback.draw.has_value(), !dropSelected);
        EXPECT_EQ(list.OnDragDrop(), c.modified);
        EXPECT_FALSE(TrackListDragging());
        EXPECT_EQ(names(), c.order);
        EXPECT_EQ(doc.IsModified(), c.modified);
        if (c.modified) {
            // The items are numbered again after a move, so the first row shows 01 whichever item
            // it now holds.
            EXPECT_EQ(rows.Column(0)[0].substr(0, 4), "01  ");
        }
    }
    // Released outside the list: nothing moves, and the drag is over.
    select({true, false, false, false});
    // A valid target is set first, so that the test shows leaving the list takes it back.
    ASSERT_TRUE(list.OnBeginDrag(0, 5, 5));
    (void)list.OnDragMove(RowUnderPointer{2, false, RowBox{0, 40, 300, 20}, 44});
    // No row under the pointer stands for being outside the list. The cursor becomes 0, and the
    // release below then reports no change.
    EXPECT_EQ(list.OnDragMove(std::nullopt).cursor, 0);
    EXPECT_FALSE(list.OnDragDrop());
    EXPECT_FALSE(list.Dragging());
    EXPECT_EQ(names(), (std::vector<std::string>{"a.mpg", "b.mpg", "c.mpg", "d.mpg"}));
}

TEST_F(VideoList, TheTypeBoxRefusesTheOtherKindAndSetsTheLibrary) {
    // Without items every change goes through and reaches the library.
    pane.OnInitialUpdate();
    EXPECT_EQ(paneWidgets.selections, std::vector<int>{0});
    EXPECT_EQ(vantry::CurrentStandard(), vantry::kVideoCD);
    // Goes to Super Video CD, back and forth again, so both directions are tried on the empty
    // layout.
    for (int type : {1, 0, 1}) {
        pane.OnTypeChanged(type);
        EXPECT_EQ(VideoCdType(), type);
        EXPECT_EQ(vantry::CurrentStandard(), type);
    }
    // An MPEG-2 item: Video CD is refused with 435, Super Video CD kept.
    item("svcd.mpg", 10, 1, vantry::kMpeg2);
    // Forgets the selection made at the start, so that what is recorded next is the answer to the
    // refused change.
    paneWidgets.selections.clear();
    desktop.boxes.expect(MsgIcon::None, "The CD layout has a MPEG-2 file.\nMPEG-2 format is not suitable for Video CD.");
    pane.OnTypeChanged(0);
    desktop.boxes.verifyAllShown();
    // The user's click has already changed the box, so a refusal has to select the old type again;
    // otherwise the box and the setting would disagree.
    EXPECT_EQ(paneWidgets.selections, std::vector<int>{1});
    // The setting and the library are checked apart, because a refusal has to leave both as they
    // were.
    EXPECT_EQ(VideoCdType(), vantry::kSuperVideoCD);
    EXPECT_EQ(vantry::CurrentStandard(), vantry::kSuperVideoCD);
    // The help of the pane.
    EXPECT_EQ(CVideoTrackView::HelpContextAt(true), 151050u);
    EXPECT_EQ(CVideoTrackView::HelpContextAt(false), 152000u);
}

// --- The form -------------------------------------------------------------------------------------------

TEST_F(VideoList, TheFormShowsItsTrackMenuAndHandsCommandLinePathsToThePane) {
    files();
    CBrislexApp app({});
    FakeFormWidgets widgets;
    CVideoCDView form(app, doc, widgets, pane);
    invalid.answer = kAnswerYes;  // its aspect code is 1
    // Set before the panes are made, because CreatePanes shows the current type in the box and
    // hands it on to the library, as the next checks confirm.
    SetVideoCdType(vantry::kSuperVideoCD);
    form.CreatePanes();
    EXPECT_EQ(paneWidgets.selections, std::vector<int>{1});
    EXPECT_EQ(vantry::CurrentStandard(), vantry::kSuperVideoCD);
    EXPECT_EQ(widgets.checked, ID_STEP1);
    EXPECT_EQ(desktop.frame.calls, (std::vector<std::string>{"restore edit menu", "replace &Edit 255"}));
    // The form passes the path on to the pane, so the file goes through the same checks and the
    // same question as one added by command. The Yes set above lets it in.
    EXPECT_EQ(form.AddVideoFile(svcd), 0);
    // If the clip was not added, the source text of the question is printed to show which fact
    // kept it out.
    EXPECT_EQ(names(), std::vector<std::string>{"short-svcd.mpg"})
        << (invalid.asked.empty() ? "" : invalid.asked[0].source);
    form.OnHelp();
    EXPECT_EQ(widgets.help, std::vector<uint32_t>{159050});
    EXPECT_EQ(form.HelpContextAt(FormRegion::StepButton, 1), 159100u);
}

}  // namespace
}  // namespace brislex::testing
