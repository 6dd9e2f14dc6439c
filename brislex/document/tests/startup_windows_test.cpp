/*
 * Checks the numbers, geometry and texts behind the start-up windows through functions that return
 * plain values. The info bar is covered in two steps: block counts become a capacity with used and
 * added amounts, then such amounts become pixel rectangles and ticks. The gauge tests feed the
 * second step by hand with figures that the first test expects, such as 880, 100 and 550. The
 * remaining tests cover the splash tick count, clip switching, window fitting, the OEM entries of
 * an INI file and the About texts.
 */
#include "brislex/document/startup_windows.h"

#include <gtest/gtest.h>

#include <fstream>

#include "brislex/document/layout_kinds.h"
#include "platform/testing/testing.h"

namespace brislex {
namespace {

TEST(InfoBarNumbers, UnitScaleAndValuesPerKind) {
    struct Row {
        const char* what;
        int type;
        uint32_t layout, previous, video;
        bool flag;
        InfoBarNumbers want;
    };
    // Audio, live audio and CD Extra count in minutes of 4500 blocks against 100; data and video
    // count in units of 512 blocks against 880. The previous blocks are taken off the layout
    // first: 332800 - 51200 = 281600, so 550 units are added beside 51200 / 512 = 100 used ones.
    // Video takes its amount from its own block count and not from the layout. Division drops the
    // remainder, so 2500000 / 512 gives 4882, and an amount above the capacity is passed on uncut.
    const Row rows[] = {
        {"audio 74 min", kProjectAudio, 333000, 0, 0, true, {true, true, 100, true, 0, 74, true}},
        {"data after import", kProjectData, 332800, 51200, 0, true, {true, true, 880, true, 100, 550, false}},
        {"video from blocks", kProjectVideo, 400000, 0, 51200, true, {true, true, 880, true, 0, 100, false}},
        {"CD Extra minutes", kProjectCDExtra, 9000, 4500, 0, true, {true, true, 100, true, 1, 1, true}},
        {"300 minutes", kProjectLiveAudio, 300 * 4500, 0, 0, true, {true, true, 100, true, 0, 300, true}},
        {"DVD layout", kProjectData, 2500000, 0, 0, true, {true, true, 880, true, 0, 4882, false}},
        {"none", kProjectNone, 1000, 0, 0, true, {}},
        {"CD Copy", kProjectCDCopy, 1000, 0, 0, true, {}},
        {"Session Explorer", kProjectSessionExplorer, 1000, 0, 0, true, {}},
        {"audio, flag off", kProjectAudio, 4500, 0, 0, false, {false, true, 100, true, 0, 1, true}},
        {"video, flag off", kProjectVideo, 0, 0, 512, false, {false, true, 880, true, 0, 1, false}},
        {"data, flag off", kProjectData, 512, 0, 0, false, {false, true, 880, true, 0, 1, false}},
    };
    for (const Row& r : rows)
        EXPECT_EQ(InfoBarNumbersFor(r.type, true, r.layout, r.previous, r.video, r.flag), r.want) << r.what;
    // Without a document only the scale is set.
    const InfoBarNumbers n = InfoBarNumbersFor(kProjectAudio, false, 0, 0, 0, true);
    EXPECT_FALSE(n.haveDocument);
    EXPECT_EQ(n.capacity, 100);
}

// Keeps the tick order and drops unlabelled ticks, so the wording can be compared apart from the
// positions.
std::vector<std::string> Labels(const GaugeGeometry& g) {
    std::vector<std::string> out;
    for (const GaugeTick& t : g.ticks)
        if (!t.label.empty()) out.push_back(t.label);
    return out;
}

TEST(GaugeGeometry, RectangleFillsAndScales) {
    const BarRect client{0, 0, 1200, 42};
    // Gauge: (2, 4) to (frame width - 3, 42 / 2 - 3).
    GaugeGeometry g = GaugeGeometryFor(client, 1003, 100, 0, 74, true);
    EXPECT_EQ(g.gauge, (BarRect{2, 4, 1000, 18}));
    EXPECT_FALSE(g.usedFill);
    // f = 9.98: the added fill starts at the inner left edge.
    ASSERT_TRUE(g.addedFill);
    // 74 * 9.98 = 738.52 is cut to 738, and the gauge's left edge of 2 brings it to 740.
    EXPECT_EQ(*g.addedFill, (BarRect{4, 6, int(74 * 9.98) + 2, 16}));

    // Used and added: the added fill starts where the used one ends.
    g = GaugeGeometryFor(client, 1003, 880, 100, 550, false);
    const double f = 998.0 / 880;
    ASSERT_TRUE(g.usedFill && g.addedFill);
    EXPECT_EQ(*g.usedFill, (BarRect{4, 6, 2 + int(100 * f), 16}));
    // The right edge comes from the sum of both amounts: 650 * f is cut to 737, plus 2 gives 739.
    // Adding two separately cut widths, 113 and 623, would end one pixel short.
    EXPECT_EQ(*g.addedFill, (BarRect{2 + int(100 * f), 6, int(650 * f) + 2, 16}));

    // Above the capacity: clipped at right - 2.
    g = GaugeGeometryFor(client, 1003, 100, 50, 300, true);
    EXPECT_EQ(g.usedFill->right, 2 + int(50 * 9.98));
    EXPECT_EQ(g.addedFill->right, 998);
    g = GaugeGeometryFor(client, 1003, 100, 400, 0, true);
    EXPECT_EQ(g.usedFill->right, 998);
    EXPECT_FALSE(g.addedFill);
}

TEST(GaugeGeometry, TicksOfBothScales) {
    const BarRect client{0, 0, 1200, 42};
    GaugeGeometry g = GaugeGeometryFor(client, 1003, 100, 0, 0, true);
    ASSERT_EQ(g.ticks.size(), 20u);  // 0 .. 95 minutes; 100 lies on the right edge
    EXPECT_EQ(Labels(g), (std::vector<std::string>{"0 min", "10", "20", "30", "40", "50", "60", "70", "80", "90"}));
    EXPECT_EQ(g.ticks[0], (GaugeTick{2, 18, 23, "0 min", false, 23}));
    // Ticks stand 5 minutes apart and every second one is labelled. The short ones between run
    // from 19 to 21 instead of 18 to 23; this one lies at 2 + 49 = 51.
    EXPECT_EQ(g.ticks[1], (GaugeTick{2 + int(5 * 9.98), 19, 21, "", false, 0}));
    EXPECT_EQ(g.ticks[2], (GaugeTick{2 + int(10 * 9.98), 18, 23, "10", true, 23}));
    EXPECT_EQ(g.capacityLabel, "100");
    EXPECT_EQ(g.capacityLabelY, 23);

    g = GaugeGeometryFor(client, 1003, 880, 0, 0, false);
    EXPECT_EQ(Labels(g), (std::vector<std::string>{"0 MB", "100", "200", "300", "400", "500", "600", "700", "800"}));
    EXPECT_EQ(g.ticks.size(), 18u);  // 0 .. 850 MB
    EXPECT_EQ(g.capacityLabel, "880");
}

TEST(SplashAndChooser, TicksClipsFitAndCentre) {
    SplashTicker ticks;
    EXPECT_FALSE(ticks.OnTick());
    EXPECT_FALSE(ticks.OnTick());
    EXPECT_TRUE(ticks.OnTick());

    ChooserClips clips;
    auto s = clips.Switch(132, false);
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->playOnce);
    EXPECT_FALSE(clips.Switch(132, false));  // the current clip: nothing
    s = clips.Switch(133, true);
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->autoplay);
    EXPECT_FALSE(s->playOnce);
    EXPECT_EQ(clips.Current(), 133);

    // Fit: top 40 (0 < 40 < 60), 40 + 300 >= 320: the height becomes 340.
    EXPECT_EQ(ChooserFitHeight(320, 40, 300, 60), 340);
    // Both bounds on the top are strict, so 0 and 60 change nothing. With a height of 400 the
    // needed 340 is already there.
    EXPECT_EQ(ChooserFitHeight(320, 0, 300, 60), std::nullopt);
    EXPECT_EQ(ChooserFitHeight(320, 60, 300, 60), std::nullopt);
    EXPECT_EQ(ChooserFitHeight(400, 40, 300, 60), std::nullopt);
    EXPECT_EQ(CentreIn(1000, 600, 500, 300), (ChooserPoint{250, 150}));
}

TEST(SplashAndChooser, OemPictureAndAddressFromTheDriveTable) {
    platform::testing::TempDir dir;
    EXPECT_EQ(OemPicturePath(dir.path()), std::filesystem::path());
    EXPECT_EQ(OemWebAddress(dir.path(), "https://maker.example/"), "https://maker.example/");
    {
        // The inner block closes the stream, so the text is on disk before the file is read.
        std::ofstream ini(dir.path() / "BRISLEX.INI");
        ini << "[Drives]\nCount=0\n[WebPage]\nBMP=oem.bmp\nOEM=https://oem.example/\n";
    }
    EXPECT_EQ(OemPicturePath(dir.path()), std::filesystem::path(dir.path().string() + "/oem.bmp"));
    EXPECT_EQ(OemWebAddress(dir.path(), "https://maker.example/"), "https://oem.example/");
    {
        // Opening the stream again empties the file, so the BMP entry is gone. The new answer
        // shows that the file is read afresh, and the 300 letters come back cut to 255.
        std::ofstream ini(dir.path() / "BRISLEX.INI");
        ini << "[WebPage]\nOEM=" << std::string(300, 'a') << "\n";
    }
    EXPECT_EQ(OemWebAddress(dir.path(), "x").size(), 255u);
}

TEST(AboutBox, TitleVersionAndSku) {
    const auto texts = AboutTexts("123");
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_FALSE(texts[0].empty());
    EXPECT_FALSE(texts[1].empty());
    EXPECT_EQ(texts[2], "SKU-123");
}

}  // namespace
}  // namespace brislex
