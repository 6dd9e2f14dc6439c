// The Live Audio form over an application with the image-file recorder and
// a virtual recorder: the source chooser, the recorded waves' list that
// follows the recorder chosen, the track pane following the disc, and help.
#include "brislex/views/live_audio_form.h"

#include <gtest/gtest.h>

#include "brislex/document/string_table.h"
#include "brislex/document/tests/app_fixture.h"
#include "brislex/recording/tests/form_fakes.h"
#include "platform/audio/riff.h"

namespace brislex::testing {
namespace {

namespace fs = std::filesystem;
using platform::ports::MsgIcon;

class FakeSources : public LiveAudioFormPort {
  public:
    void SetSourceItems(const std::vector<AudioSourceItem>& i, int s) override {
        items = i;
        selected = s;
    }
    std::vector<AudioSourceItem> items;
    int selected = -1;
};

class FakeRows : public AudioListPort {
  public:
    void SetRows(const std::vector<AudioRow>& r) override { rows = r; }
    void SetSelected(const std::vector<bool>&) override {}
    void ShowContextMenu(int) override {}
    std::vector<AudioRow> rows;
};

class FakeSummary : public AudioPanePort {
  public:
    void SetSummary(const std::string& text) override { summary = text; }
    std::string summary;
};

// Writes silence: 176400 bytes make one second, so 2 seconds are 352800 zero bytes. The ASSERT
// checks return from the function, which is why it has to be void.
void writeWave(const fs::path& path, double seconds) {
    platform::audio::WaveWriter w;
    ASSERT_TRUE(w.create(path, {}));
    const std::vector<uint8_t> data(size_t(seconds * 176400), 0);
    ASSERT_TRUE(w.write(data.data(), data.size()));
    ASSERT_TRUE(w.finish());
}

class LiveAudioForm : public AppFixture {
  protected:
    // The order counts: the application must be started before there is a document to lay out or a
    // recorder to find, and the list view must exist before the pane and the form are tied to it.
    void SetUp() override {
        AppFixture::SetUp();
        configureDrives(0, 1);
        ASSERT_TRUE(start());
        doc().InitNewLayout(kLayoutLiveAudio);
        app().m_programDirectory = (dir_ / "program").string();
        fs::create_directories(app().m_programDirectory);
        const std::vector<RecorderItem> items = RecorderItems(app().m_writers);
        // Sorts the recorders into the image-file one and the virtual one and keeps their places
        // in the chooser's list, which OnSelchangeRecorder takes. Both start at -1, so the checks
        // below stop the test if either is absent.
        for (size_t i = 0; i < items.size(); ++i)
            (items[i].drive->m_DriveInfo.DriveType() == DRIVE_INFO::kImageFileRecorder ? image_ : burner_) = int(i);
        ASSERT_GE(image_, 0);
        ASSERT_GE(burner_, 0);
        // Set before the form is built, so that it opens on the image recorder.
        app().m_currentWriter = items[size_t(image_)].drive;
        list_ = std::make_unique<CAudioTrackListView>(app(), doc(), rows_);
        pane_.OnCreate(list_.get());
        form_ = std::make_unique<CLiveAudioCDView>(app(), doc(), widgets_, sources_);
        form_->SetTrackPane(&pane_);
    }
    void TearDown() override {
        // The form and the list refer to the application and its document, so they go before the
        // base class takes those down.
        form_.reset();
        list_.reset();
        AppFixture::TearDown();
    }
    CBrislexDoc& doc() { return *app().Document(); }
    // Reads the document itself, not the rows shown, so it tells what the layout holds.
    std::vector<std::string> Sources() {
        std::vector<std::string> s;
        for (CAudioNode* n : doc().m_audioList.Nodes()) s.push_back(n->GetSourceFileName());
        return s;
    }

    int image_ = -1, burner_ = -1;
    FakeFormWidgets widgets_;
    FakeSources sources_;
    FakeRows rows_;
    FakeSummary summaryPort_;
    // Takes summaryPort_ by reference, so it must stay declared after it.
    CAudioTrackView pane_{summaryPort_};
    std::unique_ptr<CAudioTrackListView> list_;
    std::unique_ptr<CLiveAudioCDView> form_;
};

TEST_F(LiveAudioForm, TheRecordedWavesFollowTheImageRecorderThroughTheirList) {
    // First use: no list yet, and no box.
    form_->OnInitialUpdate();
    EXPECT_EQ(sources_.items.size(), 1u);
    EXPECT_EQ(sources_.items[0].text, "Mixer (Microphone, Line-in, etc...)");
    EXPECT_EQ(sources_.items[0].image, 4);
    EXPECT_EQ(sources_.selected, 0);
    EXPECT_EQ(form_->LiveAudioSource(), 0u);
    EXPECT_TRUE(Sources().empty());
    EXPECT_FALSE(widgets_.driveControls);

    const fs::path a = dir_ / "take1.wav", b = dir_ / "take2.wav";
    writeWave(a, 1);
    writeWave(b, 2);
    ASSERT_NE(list_->AddAudioFile(a.string()), nullptr);
    ASSERT_NE(list_->AddAudioFile(b.string()), nullptr);
    ASSERT_TRUE(doc().IsModified());

    // Leaving the image recorder writes the list, one full path to a line, and the drive controls
    // come on.
    form_->OnSelchangeRecorder(burner_);
    EXPECT_EQ(platform::testing::ReadFile(form_->LiveImageList()), a.string() + "\n" + b.string() + "\n");
    EXPECT_TRUE(widgets_.driveControls);

    // Empties the layout by hand, so the two tracks found after going back can come only from the
    // saved list. They last 1 and 2 seconds, hence the 00:03 in the summary.
    doc().m_audioList.RemoveFreeAll();
    form_->OnSelchangeRecorder(image_);
    EXPECT_EQ(Sources(), (std::vector<std::string>{a.string(), b.string()}));
    EXPECT_EQ(summaryPort_.summary, "Track: 2   Play Time: 00:03");
    EXPECT_FALSE(widgets_.driveControls);

    // Going, the form keeps the list.
    fs::remove(form_->LiveImageList());
    // The list was deleted just above, so finding it again proves OnDestroy wrote it.
    form_->OnDestroy();
    EXPECT_TRUE(fs::exists(form_->LiveImageList()));
}

TEST_F(LiveAudioForm, ALayoutEmptiedBeforeTheFormGoesLeavesTheListAsItWas) {
    form_->OnInitialUpdate();
    const fs::path a = dir_ / "take1.wav";
    writeWave(a, 1);
    ASSERT_NE(list_->AddAudioFile(a.string()), nullptr);
    form_->SaveLiveImageList();
    // Closing the project empties the layout first, then the form goes.
    doc().DeleteContents();
    // The layout is empty by now, and saving it here would wipe the list; the file must still name
    // the one take.
    form_->OnDestroy();
    EXPECT_EQ(platform::testing::ReadFile(form_->LiveImageList()), a.string() + "\n");
}

TEST_F(LiveAudioForm, AListThatCannotBeSavedSays370) {
    // An ordinary file takes the place of the program directory, so nothing can be created beneath
    // it and the save fails.
    platform::testing::WriteFile(dir_ / "file", "x");
    app().m_programDirectory = (dir_ / "file").string();
    desktop.boxes.expect(MsgIcon::None, LoadString(IDS_LIST_FILE_IO_ERROR));
    form_->SaveLiveImageList();
    desktop.boxes.verifyAllShown();
}

TEST_F(LiveAudioForm, OnARealRecorderThePaneFollowsTheDisc) {
    form_->OnInitialUpdate();
    form_->OnSelchangeRecorder(burner_);
    const fs::path a = dir_ / "take1.wav";
    writeWave(a, 1);
    ASSERT_NE(list_->AddAudioFile(a.string()), nullptr);
    // The virtual recorder holds no disc: the query fails and empties it.
    form_->OnTimer(kPollTimer);
    EXPECT_TRUE(Sources().empty());
    EXPECT_EQ(summaryPort_.summary, "Track: 0   Play Time: 00:00");
}

TEST_F(LiveAudioForm, HelpAnswersByStepAndRegion) {
    form_->CreatePanes();
    form_->OnHelp();
    EXPECT_EQ(widgets_.help, std::vector<uint32_t>{149050});
    // A step button's context depends on its number, so it is passed along; the other regions are
    // asked without one.
    EXPECT_EQ(form_->HelpContextAt(FormRegion::StepButton, 1), 149100u);
    EXPECT_EQ(form_->HelpContextAt(FormRegion::Eject), 142300u);
    EXPECT_EQ(form_->HelpContextAt(FormRegion::Chooser), 142200u);
    EXPECT_EQ(form_->HelpContextAt(FormRegion::HelpButton), 149900u);
    EXPECT_EQ(form_->HelpContextAt(FormRegion::BottomPane), 143000u);
    EXPECT_EQ(form_->HelpContextAt(FormRegion::Other), 1u);
}

}  // namespace
}  // namespace brislex::testing
