// The CD Copy forms over virtual drives: the source and target lists with
// their first selection, what the child form shows for each pair of
// drives, the temporary-image box and its setting, disc polling tick by
// tick, Compare CDs, Step 2 and Help.
#include "brislex/recording/cd_copy_form.h"

#include <gtest/gtest.h>

#include <map>

#include "brislex/document/string_table.h"
#include "brislex/document/tests/app_fixture.h"
#include "brislex/recording/disc_copy.h"
#include "brislex/recording/tests/form_fakes.h"
#include "disclibs/ferrow/drive_test_control.h"
#include "disclibs/ferrow/image_reader.h"
#include "disclibs/ferrowex/virtual_recorder.h"

namespace brislex::testing {
namespace {

// The child form's widgets as the controller last set them.
class FakeCopyWidgets : public CDCopyMainViewPort {
  public:
    // A later form given the same fake overwrites the lists and selections of the earlier one, so
    // a test reads what the last form set.
    void SetSourceItems(const std::vector<SourceItem>& items, int selected) override {
        sources = items;
        source = selected;
    }
    void SetTargetItems(const std::vector<RecorderItem>& items, int selected) override {
        targets = items;
        target = selected;
    }
    // Texts are appended, not replaced, so a test can check the latest line and also count how
    // often the line was set, even when the text repeats.
    void SetContents(int control, const std::string& text) override { contents[control].push_back(text); }
    void ShowControl(int control, bool visible) override { shown[control] = visible; }
    void SetTempImageBox(bool checked, bool enabled) override {
        boxChecked = checked;
        boxEnabled = enabled;
    }
    void SetTimer(int id, int ms) override { timers[id] = ms; }
    // Erasing the entry means an empty map proves that no timer is left running.
    void KillTimer(int id) override { timers.erase(id); }
    // Indexing the map adds an empty entry for a control never set; the check for emptiness then
    // returns a marker instead of calling back() on an empty vector.
    std::string last(int control) {
        return contents[control].empty() ? std::string("(none)") : contents[control].back();
    }

    std::vector<SourceItem> sources;
    std::vector<RecorderItem> targets;
    // -2 can't be mistaken for a list position, nor for the -1 that the index helpers return when
    // a drive is not found.
    int source = -2, target = -2;
    std::map<int, std::vector<std::string>> contents;
    std::map<int, bool> shown;
    bool boxChecked = false, boxEnabled = false;
    std::map<int, int> timers;
};

// Message boxes that note the polling flag as each one shows.
class PollingWatchingBoxes : public platform::ports::testing::ScriptedMessageBoxes {
  public:
    explicit PollingWatchingBoxes(CBrislexApp& app) : app_(app) {}
    // The flag is noted before the scripted base handles the box, so the value is the one in force
    // while the code under test waits for its answer.
    platform::ports::MsgResult show(const platform::ports::MessageBoxRequest& r) override {
        pollingWhileShown.push_back(app_.m_discPolling);
        return ScriptedMessageBoxes::show(r);
    }
    std::vector<uint32_t> pollingWhileShown;

  private:
    // A reference, so each show() reads the flag as it is then; the application must outlive this
    // object.
    CBrislexApp& app_;
};

// Runs the copy forms against one image reader at X, one virtual recorder at R and the image-file
// recorder. The drives are described in drives.ini before the application starts, and the lookup
// helpers below find them again in its lists, so tests need no fixed positions. The drive journal
// counts what the forms ask of the drives.
class CDCopyForms : public AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        platform::testing::WriteFile(dir_ / "drives.ini",
                                     "[Reader]\nKind=ImageReader\nLetter=X\nName=Reader\nFirmware=2.00\nHolds=" +
                                         image("pressed").string() +
                                         "\n[Burner]\nKind=VirtualRecorder\nLetter=R\nName=Keeps\n"
                                         "Firmware=1.02\nDriveClass=1\nHolds=burner\n");
        ASSERT_TRUE(start());
        // The drive control is a shared instance: it is reset after start-up and only then set to
        // journal, so the tests count from a clean state.
        ferrow::DriveTestControl::instance().reset();
        ferrow::DriveTestControl::instance().setJournal(true);
    }
    void TearDown() override {
        // Reset again here, so that journaling doesn't carry over into the next test using the
        // same instance.
        ferrow::DriveTestControl::instance().reset();
        AppFixture::TearDown();
    }
    CDrive* reader() { return CDReader_GetDriveFromDriveLetter('X'); }
    CDriveEx* burner() { return writerWhere(false); }
    CDriveEx* imageWriter() { return writerWhere(true); }
    // Returns the first recorder whose being an image-file recorder matches the flag, or null when
    // there is none. The burner is therefore simply the recorder that is not the image-file one.
    CDriveEx* writerWhere(bool image) {
        for (CDriveEx* w : app().m_writers)
            if ((w->m_DriveInfo.DriveType() == DRIVE_INFO::kImageFileRecorder) == image) return w;
        return nullptr;
    }
    // A null drive finds the image reader's entry, since that entry carries no drive:
    // sourceIndexOf(nullptr) gives 0. A drive that is not listed gives -1.
    int sourceIndexOf(const CDrive* drive) {
        for (size_t i = 0; i < widgets.sources.size(); ++i)
            if (widgets.sources[i].drive == drive) return int(i);
        return -1;
    }
    // Searches what the form last sent to the fake, so OnInitialUpdate must have run before this
    // is called.
    int targetIndexOf(const CDrive* drive) {
        for (size_t i = 0; i < widgets.targets.size(); ++i)
            if (widgets.targets[i].drive == drive) return int(i);
        return -1;
    }
    // Counts the operation over all drives together, so tests compare a count taken before a step
    // with one taken after it.
    size_t queries(const char* operation) {
        return ferrow::DriveTestControl::instance().journal(operation).size();
    }

    FakeCopyWidgets widgets;
};

TEST_F(CDCopyForms, TheListsShowTheImageReaderFirstThenReadersAndEveryRecorder) {
    CCDCopyMainView form(app(), widgets);
    form.OnInitialUpdate();
    std::vector<std::pair<std::string, int>> sources, targets;
    for (const SourceItem& i : widgets.sources) sources.push_back({i.text, i.image});
    for (const RecorderItem& i : widgets.targets) targets.push_back({i.text, i.image});
    // The virtual recorder reads too: it stands in the source list, as the
    // object of the recorder list, with the picture of a recording drive.
    const std::vector<std::pair<std::string, int>> expectedSources = {
        {"Karsk CD Image Reader", 0}, {"Reader (2.00) (X:)", 1}, {"Keeps (1.02) (R:)", 3}};
    EXPECT_EQ(sources, expectedSources);
    // The image reader has no drive behind it; a null source is how the rest of the form's code
    // recognises it.
    EXPECT_EQ(widgets.sources[0].drive, nullptr);
    EXPECT_EQ(widgets.sources[2].drive, burner());
    const std::vector<std::pair<std::string, int>> expectedTargets = {{"Keeps (1.02) (R:)", 3},
                                                                      {"CD Image Writer", 2}};
    EXPECT_EQ(targets, expectedTargets);
    EXPECT_EQ(widgets.timers[kPollTimer], 1000);
    // Destroying the form must stop its poll timer, or ticks would go on for a form that is gone.
    form.OnDestroy();
    EXPECT_TRUE(widgets.timers.empty());
}

TEST_F(CDCopyForms, TheFirstSelectionsFollowTheCurrentDrivesAndTheReadersKinds) {
    struct Case {
        const char* name;
        std::vector<CDrive*> readers;
        CDrive* current;
        int expected;
    };
    // Expected values are list positions, and the image reader takes position 0, so a reader at
    // index i stands at i + 1. With burner and reader in that order and no current drive, the
    // burner at 1 is passed over because it records, and the reader at 2 is chosen. With the
    // burner alone, 1 is still preferred to the image reader.
    const Case cases[] = {
        {"the current reader", {reader(), burner()}, burner(), 2},
        {"the first that cannot record", {burner(), reader()}, nullptr, 2},
        {"only recorders", {burner()}, nullptr, 1},
        {"no reader", {}, nullptr, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(InitialSourceSelection(SourceItems(c.readers), c.current), c.expected) << c.name;

    // The form on start: the current drives chosen and made current again.
    app().m_currentReader = burner();
    // Both current drives are set before OnInitialUpdate, which is where the first selection is
    // made.
    app().m_currentWriter = imageWriter();
    CCDCopyMainView form(app(), widgets);
    form.OnInitialUpdate();
    EXPECT_EQ(widgets.source, sourceIndexOf(burner()));
    EXPECT_EQ(widgets.target, targetIndexOf(imageWriter()));
    EXPECT_EQ(app().m_currentReader, burner());
    // The setting holds the recorder's position in the target list, not an identifier of the
    // drive.
    EXPECT_EQ(app().m_settings.DefaultCDWriter, uint32_t(widgets.target));
    // With neither drive current the form falls back: the source to the first drive that cannot
    // record, the target to the first entry, which then becomes the current writer.
    app().m_currentWriter = nullptr;
    app().m_currentReader = nullptr;
    CCDCopyMainView other(app(), widgets);
    other.OnInitialUpdate();
    EXPECT_EQ(widgets.source, sourceIndexOf(reader()));
    EXPECT_EQ(widgets.target, 0);
    EXPECT_EQ(app().m_currentWriter, widgets.targets[0].drive);
}

TEST_F(CDCopyForms, TheContentsLinesEjectButtonsAndBoxFollowTheChosenDrives) {
    CCDCopyMainView form(app(), widgets);
    form.OnInitialUpdate();
    struct Case {
        const char* name;
        CDrive* source;
        CDrive* target;
        uint32_t copyToHdd;
        bool sourceShown, targetShown, boxShown, boxChecked, boxEnabled;
    };
    // Each row gives source, target and setting, then the expected source controls, target
    // controls, and the box as shown, checked and enabled. The box needs two real drives. One
    // drive used as both must go through a temporary image, so the box is checked and locked
    // although the setting is 0; with two separate drives it follows the setting.
    const Case cases[] = {
        {"the image reader as source", nullptr, burner(), 1, false, true, false, false, false},
        {"the image-file recorder as target", reader(), imageWriter(), 1, true, false, false, false, false},
        {"the virtual recorder as both", burner(), burner(), 0, true, true, true, true, false},
        {"two drives, the setting off", reader(), burner(), 0, true, true, true, false, true},
        {"two drives, the setting on", reader(), burner(), 1, true, true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the drives are chosen, because choosing them is what makes the form work out
        // the box again.
        app().m_settings.CDCopyToHDD = c.copyToHdd;
        widgets.boxChecked = widgets.boxEnabled = false;
        // Either order of choosing ends in the same state.
        for (bool targetFirst : {false, true}) {
            if (targetFirst) form.OnTargetChanged(targetIndexOf(c.target));
            form.OnSourceChanged(sourceIndexOf(c.source));
            if (!targetFirst) form.OnTargetChanged(targetIndexOf(c.target));
            EXPECT_EQ(widgets.shown[IDC_COPY_SOURCE_CONTENTS], c.sourceShown);
            EXPECT_EQ(widgets.shown[IDC_COPY_SOURCE_EJECT], c.sourceShown);
            EXPECT_EQ(widgets.shown[IDC_COPY_TARGET_CONTENTS], c.targetShown);
            EXPECT_EQ(widgets.shown[IDC_COPY_TARGET_EJECT], c.targetShown);
            EXPECT_EQ(widgets.shown[IDC_COPY_TEMP_IMAGE], c.boxShown);
            // The state of a hidden box is left unchecked, as nobody sees it.
            if (c.boxShown) {
                EXPECT_EQ(widgets.boxChecked, c.boxChecked);
                EXPECT_EQ(widgets.boxEnabled, c.boxEnabled);
            }
            EXPECT_EQ(app().m_currentReader, c.source);
            EXPECT_EQ(app().m_currentWriter, c.target);
            // Choosing drives forgets both known disc identifiers, so the next poll reads the
            // discs afresh.
            EXPECT_EQ(app().m_readerDiscId, -1);
            EXPECT_EQ(app().m_recorderDiscId, -1);
            // Comparing needs only a real source drive; the image-file recorder as target does not
            // rule it out.
            EXPECT_EQ(form.CanCompareCDs(), c.source != nullptr);
        }
    }
}

TEST_F(CDCopyForms, TheBoxWritesItsSettingToTheStoreAtOnce) {
    CCDCopyMainView form(app(), widgets);
    form.OnInitialUpdate();
    for (bool checked : {false, true}) {
        // Cleared in each round, so the comparison below proves that one click writes this one
        // setting and nothing else.
        journal.clear();
        form.OnTempImageCheck(checked);
        EXPECT_EQ(app().m_settings.CDCopyToHDD, checked ? 1u : 0u);
        EXPECT_EQ(journal, std::vector<std::string>{"set CDCopyToHDD"});
        // The store is opened anew from the file, which shows that the value was written out and
        // not just held in memory.
        auto store = platform::registry::Store::open(settingsFile(), platform::registry::Store::Mode::ReadOnly);
        ASSERT_TRUE(store);
        // The value is stored as four bytes, lowest first. The explicit length of 4 is needed
        // because a string built from the literal alone would end at its first zero byte.
        EXPECT_EQ(store->read(kSettingsKey, "CDCopyToHDD"),
                  platform::registry::Value::binary(std::string(checked ? "\1\0\0\0" : "\0\0\0\0", 4)));
    }
}

TEST_F(CDCopyForms, PollingShowsEachDrivesDiscAndFollowsChanges) {
    app().m_currentReader = reader();
    app().m_currentWriter = burner();
    CCDCopyMainView form(app(), widgets);
    form.OnInitialUpdate();
    auto* blankDisc = ferrowex::VirtualRecorderOf(burner());
    ASSERT_NE(blankDisc, nullptr);
    // Both drives are emptied first, so the discs inserted later are seen as a change.
    blankDisc->Eject();
    ferrow::ImageReaderOf(reader())->Eject();
    // Ticks are delivered by hand, so the test needs no waiting and each call is exactly one poll.
    form.OnTimer(kPollTimer);
    EXPECT_EQ(widgets.last(IDC_COPY_SOURCE_CONTENTS), "No disc inserted!");
    EXPECT_EQ(widgets.last(IDC_COPY_TARGET_CONTENTS), "No disc inserted!");

    ASSERT_EQ(ferrow::ImageReaderOf(reader())->Insert(image("inserted", 4500)), 0u);
    ASSERT_EQ(blankDisc->InsertBlank(ferrowex::Medium::CdR, 359849), 0u);
    form.OnTimer(kPollTimer);
    // 4,500 blocks of 2,048 bytes are 9,216,000 bytes, or 8.8 MB at 1,048,576 bytes each; in the
    // same way the 359,849 free blocks of the blank disc give 702.8 MB.
    EXPECT_EQ(widgets.last(IDC_COPY_SOURCE_CONTENTS), "Audio CD, 1 track, Unrecordable, 8.8 MB used");
    EXPECT_EQ(widgets.last(IDC_COPY_TARGET_CONTENTS), "Blank, 702.8 MB free");
    EXPECT_EQ(app().m_readerDiscInfo.UsedBlocks(), 4500u);
    EXPECT_EQ(app().m_discPolling, 1u);
    // The same discs are not read again.
    const size_t reads = queries("GetDiscSessionTrackInfo");
    form.OnTimer(kPollTimer);
    // An unchanged disc costs no further read of its session and track information, and its line
    // stays as it was.
    EXPECT_EQ(queries("GetDiscSessionTrackInfo"), reads);
    EXPECT_EQ(widgets.last(IDC_COPY_SOURCE_CONTENTS), "Audio CD, 1 track, Unrecordable, 8.8 MB used");

    // Only the source is emptied, so the target's line must survive a change in the other drive.
    ferrow::ImageReaderOf(reader())->Eject();
    form.OnTimer(kPollTimer);
    EXPECT_EQ(widgets.last(IDC_COPY_SOURCE_CONTENTS), "No disc inserted!");
    EXPECT_EQ(widgets.last(IDC_COPY_TARGET_CONTENTS), "Blank, 702.8 MB free");

    // With the polling flag off nothing is asked.
    app().EnableDiscPolling(false);
    const size_t ids = queries("GetDiscID");
    // The number of lines set is compared, not the text, since setting the same text again would
    // otherwise go unnoticed.
    const size_t lines = widgets.contents[IDC_COPY_SOURCE_CONTENTS].size();
    form.OnTimer(kPollTimer);
    EXPECT_EQ(queries("GetDiscID"), ids);
    EXPECT_EQ(widgets.contents[IDC_COPY_SOURCE_CONTENTS].size(), lines);
}

TEST_F(CDCopyForms, EjectOpensTheTrayOfTheChosenDrive) {
    app().m_currentReader = reader();
    app().m_currentWriter = burner();
    CCDCopyMainView form(app(), widgets);
    form.OnInitialUpdate();
    form.OnEjectSource();
    EXPECT_EQ(ferrow::DriveTestControl::instance().journal("OpenTray").size(), 1u);
    form.OnEjectTarget();
    const auto opened = ferrow::DriveTestControl::instance().journal("OpenTray");
    ASSERT_EQ(opened.size(), 2u);
    // The two requests must come from different drives, which shows that each button acts on its
    // own side.
    EXPECT_NE(opened[0].drive, opened[1].drive);
}

TEST_F(CDCopyForms, CompareCDsReachesTheToolWithTheChosenDrivesAndPollingOff) {
    std::vector<std::pair<CDrive*, CDrive*>> compared;
    // Starts at 9, which is neither on nor off, so the 0 expected later can only come from the
    // callback.
    uint32_t pollingDuring = 9;
    // The comparing tool is passed in as a function, so the test sees which drives it gets and
    // what the polling flag is while it runs.
    CCDCopyMainView form(app(), widgets, [&](CDrive* r, CDrive* w) {
        compared.push_back({r, w});
        pollingDuring = app().m_discPolling;
        return 0u;
    });
    form.OnInitialUpdate();
    FakeFormWidgets frame;
    CCDCopyView copy(app(), *app().Document(), frame);
    // The outer form's Compare CDs goes through its child, which knows the chosen drives, so the
    // child must be attached first.
    copy.SetChild(&form);

    // Position 0 is the image reader, which has no drive to compare; the command must then do
    // nothing even when called directly.
    form.OnSourceChanged(0);
    EXPECT_FALSE(copy.CanCompareCDs());
    copy.OnCompareCDs();
    EXPECT_TRUE(compared.empty());

    form.OnSourceChanged(sourceIndexOf(reader()));
    form.OnTargetChanged(targetIndexOf(burner()));
    EXPECT_TRUE(copy.CanCompareCDs());
    copy.OnCompareCDs();
    ASSERT_EQ(compared.size(), 1u);
    EXPECT_EQ(compared[0], (std::pair<CDrive*, CDrive*>{reader(), burner()}));
    EXPECT_EQ(pollingDuring, 0u);
    // Polling is switched on again once the tool returns.
    EXPECT_EQ(app().m_discPolling, 1u);
}

TEST_F(CDCopyForms, Step1ShowsTheChildAndStep2CopiesWithPollingOff) {
    FakeFormWidgets frame;
    CCDCopyView copy(app(), *app().Document(), frame);
    EXPECT_EQ(copy.Kind().dialog, 148);
    EXPECT_STREQ(copy.Kind().caption, "CD Copy");
    copy.CreatePanes();
    EXPECT_TRUE(frame.panes);
    EXPECT_EQ(frame.checked, ID_STEP1);
    EXPECT_EQ(copy.CurrentStep(), 0);
    EXPECT_EQ(app().Document()->GetProjectForm(kLayoutCDCopy), &copy);

    // No disc known in the source drive: the engine asks for one.
    app().m_currentReader = reader();
    app().m_currentWriter = burner();
    app().m_readerDiscInfo = DISC_SESSION_TRACK_INFO();
    PollingWatchingBoxes boxes(app());
    Ports ports = CurrentPorts();
    ports.messageBoxes = &boxes;
    // Declared after the boxes, the guard is destroyed before them, so the installed ports don't
    // outlast the object they point to.
    PortsGuard guard(ports);
    boxes.expect(platform::ports::MsgIcon::None, LoadString(IDS_INSERT_SOURCE_CD));
    copy.OnStep2();
    boxes.verifyAllShown();
    // Exactly one box appeared, and polling was off while it did; the next check shows that it
    // comes back on even though no copy was made.
    EXPECT_EQ(boxes.pollingWhileShown, std::vector<uint32_t>{0});
    EXPECT_EQ(app().m_discPolling, 1u);
}

TEST_F(CDCopyForms, HelpGoesByStepAndByTheControlUnderThePoint) {
    FakeFormWidgets frame;
    CCDCopyView copy(app(), *app().Document(), frame);
    copy.CreatePanes();
    copy.OnHelp();
    // Help without a point goes by the current step, here the first one that CreatePanes selects.
    EXPECT_EQ(frame.help, std::vector<uint32_t>{119050});
    struct FormCase {
        FormRegion region;
        int index;
        uint32_t context;
    };
    const FormCase formCases[] = {{FormRegion::StepButton, 0, 119000}, {FormRegion::StepButton, 1, 119100},
                                  {FormRegion::HelpButton, 0, 119900}, {FormRegion::Other, 0, 1}};
    for (const FormCase& c : formCases) EXPECT_EQ(copy.HelpContextAt(c.region, c.index), c.context);

    CCDCopyMainView child(app(), widgets);
    struct ChildCase {
        CopyFormRegion region;
        uint32_t context;
    };
    const ChildCase childCases[] = {{CopyFormRegion::SourceList, 111200}, {CopyFormRegion::SourceEject, 111300},
                                    {CopyFormRegion::TargetEject, 112300}, {CopyFormRegion::TargetList, 112200},
                                    {CopyFormRegion::TempImageBox, 113000}, {CopyFormRegion::Other, 1}};
    for (const ChildCase& c : childCases) EXPECT_EQ(child.HelpContextAt(c.region), c.context);
    // The left edge is at 99, while the other three lie 2 units outside the 800 by 600 area: top
    // at -2, right at 802, bottom at 602.
    EXPECT_EQ(GetCopyPaneRect({0, 0, 800, 600}), (FormRect{99, -2, 802, 602}));
}

}  // namespace
}  // namespace brislex::testing
