// The "Verifying file format..." window's texts and percentage as the
// parse callbacks feed it, and its Cancel answered No and Yes, through the
// parse callback and a scripted dialog host.
#include "brislex/recording/verify_file_format.h"

#include <gtest/gtest.h>

#include "brislex/document/testing/fakes.h"

namespace brislex::testing {
namespace {

using platform::ports::MsgIcon;
using platform::ports::MsgResult;
using V = CDlgVerifyFileFormat;

// Installs its own window port for each test and puts the earlier one back afterwards.
// EndMpegParseWindow() runs first in TearDown(), so a window left open by a test that stopped
// halfway is ended while the port it was made through is still installed.
class VerifyWindow : public ::testing::Test {
  protected:
    void SetUp() override { previous_ = InstallVerifyFileFormatPort(&window); }
    void TearDown() override {
        EndMpegParseWindow();
        InstallVerifyFileFormatPort(previous_);
    }
    // Gives null when no parse window is open. The view belongs to the current window, so it has
    // to be fetched again for each new one.
    FakeDialogView* view() {
        CDlgVerifyFileFormat* d = CurrentVerifyFileFormat();
        return d ? desktop.dialogs.modelessView(*d) : nullptr;
    }

    FakeBrislexDesktop desktop;
    VerifyFileFormatWindow window;

  private:
    VerifyFileFormatPort* previous_ = nullptr;
};

TEST_F(VerifyWindow, ByteCountsAreExactAndTheShareIsCountedInThousandsAboveAThousand) {
    struct Step {
        uint32_t done;
        const char* count;  // 1060 afterwards
        const char* percent;
        int bar;
    };
    struct Case {
        uint32_t total;
        const char* totalText;
        std::vector<Step> steps;
    };
    // The texts change only when the whole percentage does: 251 of 500 is still 50%, so the count
    // stays at "250 bytes", and 1,239,999 gives 1239 * 100 / 5000 = 24, the same as the step
    // before. In the last case 999 * 100 / 1000 gives 99, where counting in thousands would give
    // 0.
    const Case cases[] = {
        {500,
         "500 bytes",
         {{250, "250 bytes", "50%", 50}, {251, "250 bytes", "50%", 50}, {499, "499 bytes", "99%", 99},
          {500, "500 bytes", "100%", 100}}},
        // 1,234,567 / 1000 * 100 / 5000 = 24; 2,500,999 gives 2500 and 50.
        {5000000,
         "5,000,000 bytes",
         {{1234567, "1,234,567 bytes", "24%", 24}, {1239999, "1,234,567 bytes", "24%", 24},
          {2500999, "2,500,999 bytes", "50%", 50}, {5000000, "5,000,000 bytes", "100%", 100}}},
        // Exactly 1000 is still counted in bytes.
        {1000, "1,000 bytes", {{999, "999 bytes", "99%", 99}}},
    };
    for (const Case& c : cases) {
        // A report of 0 bytes done opens the window and fills in the file name and total.
        ASSERT_EQ(MpegParseCallback("/videos/clip.mpg", 0, c.total), 0u);
        FakeDialogView* v = view();
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->text(V::kFileText), "/videos/clip.mpg");
        EXPECT_EQ(v->text(V::kTotalText), c.totalText);
        EXPECT_EQ(v->text(V::kCountText), "0 bytes");
        EXPECT_EQ(v->text(V::kPercentText), "0%");
        for (const Step& s : c.steps) {
            ASSERT_EQ(MpegParseCallback("/videos/clip.mpg", s.done, c.total), 0u);
            // The view must not be read after this report, so the texts listed for a final step
            // are never compared.
            if (s.done == c.total) break;  // the window went with the last report
            EXPECT_EQ(v->text(V::kCountText), s.count) << c.total << " " << s.done;
            EXPECT_EQ(v->text(V::kPercentText), s.percent) << c.total << " " << s.done;
            EXPECT_EQ(v->controls[V::kProgressBar].position, s.bar);
        }
        // Needed for the 1000-byte case, which stops at 999 and leaves its window open. After the
        // other two the window has already gone, and the call has nothing to end.
        EndMpegParseWindow();
    }
    // One window per case, so the later reports of a parse reuse the one its first report opened.
    // The pump count below adds the 3 opening reports to the 4, 4 and 1 steps.
    EXPECT_EQ(window.Created(), 3);
    EXPECT_EQ(CurrentVerifyFileFormat(), nullptr);
    // Every report let the window's events run.
    EXPECT_EQ(desktop.ui.pumps, 3 + 4 + 4 + 1);
}

TEST_F(VerifyWindow, CancelAnsweredNoGoesOnAndYesEndsTheParseWith201) {
    ASSERT_EQ(MpegParseCallback("clip.mpg", 0, 4000), 0u);
    CDlgVerifyFileFormat* dialog = CurrentVerifyFileFormat();
    ASSERT_NE(dialog, nullptr);
    desktop.boxes.expect(MsgIcon::Question, "Would you like to cancel this operation?", MsgResult::No);
    dialog->onCancel();
    EXPECT_EQ(MpegParseCallback("clip.mpg", 1000, 4000), 0u);
    EXPECT_NE(view(), nullptr);
    desktop.boxes.expect(MsgIcon::Question, "Would you like to cancel this operation?", MsgResult::Yes);
    dialog->onCancel();
    // The parse learns of the Yes through the result of its next report. At 2000 of 4000 bytes it
    // is not finished, so it is the cancel that takes the window away.
    EXPECT_EQ(MpegParseCallback("clip.mpg", 2000, 4000), 201u);
    desktop.boxes.verifyAllShown();
    EXPECT_EQ(CurrentVerifyFileFormat(), nullptr) << "the window is destroyed";
    // The next parse gets a window of its own.
    EXPECT_EQ(MpegParseCallback("next.mpg", 0, 10), 0u);
    // The count of 2 also shows that the answer No kept the first window instead of opening
    // another.
    EXPECT_EQ(window.Created(), 2);
    ASSERT_NE(view(), nullptr);
    EXPECT_EQ(view()->text(V::kFileText), "next.mpg");
}

TEST_F(VerifyWindow, ATotalOfZeroSetsNoRangeAndNoProgress) {
    ASSERT_EQ(MpegParseCallback("empty.mpg", 0, 0), 0u);
    // done == total ends the parse at once: no window is left.
    EXPECT_EQ(CurrentVerifyFileFormat(), nullptr);
    // The callback leaves no window to look at, so the same zero total is given to a dialog driven
    // by hand. There is no range to take a share of, so SetProgress(10) must leave the count empty
    // and the percentage at 0%.
    CDlgVerifyFileFormat dialog;
    FakeDialogView v;
    dialog.attach(&v);
    dialog.onInitDialog(v);
    dialog.SetProgressRange(0, 0);
    dialog.SetProgress(10);
    EXPECT_EQ(v.text(V::kTotalText), "");
    EXPECT_EQ(v.text(V::kCountText), "");
    EXPECT_EQ(v.text(V::kPercentText), "0%");
    // The view is declared after the dialog and is destroyed before it, so it is detached here to
    // keep the dialog from holding a dead pointer.
    dialog.attach(nullptr);
}

}  // namespace
}  // namespace brislex::testing
