/*
 * Runs the drive list through its public calls, with scripted drives in place of devices. Drives
 * reach the list in two ways, from a source filled by the test and from sections of a
 * configuration file, and a scan by InitCDDrives brings both in. Each scan also takes a reference
 * that one ReleaseCDDrives gives back, so the calls in a test must balance. The tests check what a
 * later scan must leave alone: the objects, their places and their letters.
 */
#include "disclibs/ferrow/drive_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "disclibs/ferrow/drive_test_control.h"
#include "disclibs/ferrow/scripted_drive.h"
#include "platform/testing/testing.h"

namespace {

namespace fs = std::filesystem;
using ferrow::DriveList;
using ferrow::LetterRule;
using ferrow::ScriptedDriveBackend;
using ferrow::ScriptedDriveSource;
using platform::testing::TempDir;
using platform::testing::WriteFile;

// Registers two kinds for configuration sections, "reader" and "recorder", and adds one empty
// source. A test fills whichever it needs before it scans. Log lines are collected so that
// refusals can be counted.
class DriveListTest : public ::testing::Test {
  protected:
    void SetUp() override {
        DriveList::instance().ResetForTesting();
        ferrow::DriveTestControl::instance().reset();
        ferrow::SetLogHandler([this](const std::string& line) { logged_.push_back(line); });
        DriveList::instance().SetConfigurationPath(config_);
        for (const char* kind : {"reader", "recorder"}) {
            // Both kinds can read and share one backend; this flag is what puts a recorder into
            // the writer list as well.
            const bool recorder = std::string(kind) == "recorder";
            DriveList::instance().RegisterKind(kind,
                                               {true, recorder, [](const ferrow::ConfiguredDrive&) {
                                                    return std::make_unique<ScriptedDriveBackend>();
                                                }});
        }
        source_ = std::make_shared<ScriptedDriveSource>();
        DriveList::instance().AddSource(source_);
    }
    // The log handler points into this fixture, so it is removed before the fixture is destroyed.
    void TearDown() override {
        DriveList::instance().ResetForTesting();
        ferrow::SetLogHandler(nullptr);
    }
    // One character for each place in the reader list, with a dash for a drive without a letter:
    // "-D" is a drive with none followed by D. Drives that only record do not appear.
    std::string letters() {
        std::string out;
        for (int i = 0; i < GetCDReaderCount(); ++i) {
            const char l = GetCDReader(i)->DriveLetter();
            out += l ? l : '-';
        }
        return out;
    }

    // Must stay above the configuration path, which is built from it; members are initialised in
    // the order of declaration.
    TempDir dir_;
    fs::path config_ = dir_ / "drives.ini";
    std::shared_ptr<ScriptedDriveSource> source_;
    std::vector<std::string> logged_;
};

// The four drives overlap on purpose. reader1, burner and burner2 read, while burner, image and
// burner2 record, so each list has three entries and two objects are in both.
TEST_F(DriveListTest, EveryDiscoveryEntryGivesTheSameObjectsInOrder) {
    source_->add("reader1", LetterRule::Auto, 0, true, false);
    source_->add("burner", LetterRule::Auto, 0, true, true);
    source_->add("image", LetterRule::None, 0, false, true);
    source_->add("burner2", LetterRule::Auto, 0, true, true);
    EXPECT_EQ(GetCDReaderCount(), 0);  // nothing before an enumeration
    InitCDDrives(0x80);
    // The second scan must not list a drive twice; it only adds a reference, which is why two
    // releases end the test.
    InitCDDrives(0x80);

    ASSERT_EQ(GetCDReaderCount(), 3);
    ASSERT_EQ(GetCDWriterCount(), 3);
    ASSERT_EQ(gNumberOfCDWriters(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(GetCDWriter(i), gCDWriterArray(i));
    EXPECT_EQ(GetCDReader(0)->Id(), "reader1");
    EXPECT_EQ(GetCDWriter(0)->Id(), "burner");
    EXPECT_EQ(GetCDWriter(1)->Id(), "image");
    // A recorder that reads is one object in both lists.
    EXPECT_EQ(GetCDReader(1), static_cast<CDrive*>(GetCDWriter(0)));
    EXPECT_EQ(GetCDReader(2), static_cast<CDrive*>(GetCDWriter(2)));
    EXPECT_EQ(GetCDWriter(1)->DriveLetter(), 0);  // registered without a letter
    // reader1, burner and burner2 take D, E and F in the order they were added; image asked for no
    // letter and uses none up.
    EXPECT_EQ(letters(), "DEF");
    // Letters are looked up without regard to case.
    EXPECT_EQ(CDReader_GetDriveFromDriveLetter('e'), GetCDReader(1));
    EXPECT_EQ(CDReader_GetDriveFromDriveLetter('G'), nullptr);
    // Zero means "no letter", so it finds no drive although image reports 0 as its own.
    EXPECT_EQ(CDReader_GetDriveFromDriveLetter(0), nullptr);
    // Three drives have the indexes 0 to 2; an index equal to the count gives null, as a negative
    // one does.
    EXPECT_EQ(GetCDReader(3), nullptr);
    EXPECT_EQ(GetCDWriter(-1), nullptr);

    ReleaseCDDrives();
    ReleaseCDDrives();
    // The first release only lowers the count; the second ends the last reference and empties the
    // list.
    EXPECT_EQ(GetCDReaderCount(), 0);
}

TEST_F(DriveListTest, RescanKeepsHeldDrivesAndFindsNewOnes) {
    WriteFile(config_, "[Burner]\r\nKind=recorder\r\nLetter=R\r\n");
    InitCDDrives(0x80);
    // Taken so that two references are open when the later scan adds a third.
    InitCDDrives(0x80);
    CDriveEx* held = GetCDWriter(0);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->DriveLetter(), 'R');

    // A drive configured while the program runs, found by a re-scan.
    WriteFile(config_, "[Reader]\r\nKind=reader\r\n[Burner]\r\nKind=recorder\r\nLetter=R\r\n");
    // Writing the file changes nothing by itself; the new section is seen by the next scan.
    EXPECT_EQ(CDReader_GetDriveFromDriveLetter('D'), nullptr);
    InitCDDrives(0x80);
    CDrive* fresh = CDReader_GetDriveFromDriveLetter('D');
    ASSERT_NE(fresh, nullptr);
    // The id of a configured drive is made from its section name, which is how a scan can know it
    // again.
    EXPECT_EQ(fresh->Id(), "config:Reader");
    // The same pointer must come back, because callers may hold it across a scan.
    EXPECT_EQ(GetCDWriter(0), held);
    EXPECT_EQ(held->DriveLetter(), 'R');
    // Positions stay put: the older drive keeps the first place.
    EXPECT_EQ(GetCDReader(0), static_cast<CDrive*>(held));

    // Two of the three references end while the re-scan is still open:
    // nothing is freed until the last release.
    ReleaseCDDrives();
    ReleaseCDDrives();
    EXPECT_EQ(DriveList::instance().References(), 1);
    DRIVE_INFO info;
    // With one reference left, both the drive from the first scan and the one added later must
    // still answer.
    EXPECT_EQ(held->GetDriveInfo(&info), 0u);
    EXPECT_EQ(fresh->TestUnitReady(0), 0u);
    ReleaseCDDrives();
    EXPECT_EQ(DriveList::instance().References(), 0);
    EXPECT_EQ(GetCDWriterCount(), 0);
}

TEST_F(DriveListTest, LettersConfiguredFreeFromDAndRefusedOnAClash) {
    // Letters set in the file are reserved before free ones are given out, so in the third row A
    // gets E because B asks for D further down. A refused section disappears from the list and
    // uses no letter: with "DD" refused, B gets D. With "none" the drive stays listed without a
    // letter.
    const struct {
        const char* name;
        const char* config;
        const char* letters;  // reader list order, "-" for none
        size_t refused;
    } cases[] = {
        {"configured", "[A]\nKind=reader\nLetter=q\n", "Q", 0},
        {"free from D", "[A]\nKind=reader\n[B]\nKind=reader\n", "DE", 0},
        {"auto skips a later configured letter", "[A]\nKind=reader\n[B]\nKind=reader\nLetter=D\n",
         "ED", 0},
        {"clash: second refused", "[A]\nKind=reader\nLetter=F\n[B]\nKind=recorder\nLetter=f\n", "F",
         1},
        {"none", "[A]\nKind=reader\nLetter=none\n[B]\nKind=reader\n", "-D", 0},
        {"bad letter", "[A]\nKind=reader\nLetter=DD\n[B]\nKind=reader\n", "D", 1},
        {"unknown kind", "[A]\nKind=jukebox\n[B]\nKind=reader\n", "D", 1},
        {"no kind: not a drive", "[Settings]\nx=1\n[B]\nKind=reader\n", "D", 0},
    };
    // A known drive keeps its letter over a scan, so each row needs a reset list. The kinds are
    // registered again after it; the log handler from the set-up goes on collecting.
    for (const auto& c : cases) {
        DriveList::instance().ResetForTesting();
        DriveList::instance().SetConfigurationPath(config_);
        DriveList::instance().RegisterKind("reader",
                                           {true, false, [](const ferrow::ConfiguredDrive&) {
                                                return std::make_unique<ScriptedDriveBackend>();
                                            }});
        DriveList::instance().RegisterKind("recorder",
                                           {true, true, [](const ferrow::ConfiguredDrive&) {
                                                return std::make_unique<ScriptedDriveBackend>();
                                            }});
        logged_.clear();
        WriteFile(config_, c.config);
        InitCDDrives(0x80);
        EXPECT_EQ(letters(), c.letters) << c.name;
        // Counted before the second scan, which logs the same refusal once more.
        EXPECT_EQ(logged_.size(), c.refused) << c.name;
        // A second scan changes no letter and logs the refusal again only.
        InitCDDrives(0x80);
        EXPECT_EQ(letters(), c.letters) << c.name;
        // Two scans were made for the row, so two releases are needed before the next reset.
        ReleaseCDDrives();
        ReleaseCDDrives();
    }
}

TEST_F(DriveListTest, LettersStayWhenADriveIsAddedBeforeThem) {
    source_->add("b", LetterRule::Auto, 0, true, false);
    InitCDDrives(0x80);
    EXPECT_EQ(letters(), "D");
    // Changes only what the next scan will be told; b is still held and is known again by its id.
    source_->clear();
    source_->add("a", LetterRule::Auto, 0, true, false);
    source_->add("b", LetterRule::Auto, 0, true, false);
    InitCDDrives(0x80);
    // b keeps D and the first place although a is now reported before it; a gets the next free
    // letter, E.
    EXPECT_EQ(letters(), "DE");
    EXPECT_EQ(GetCDReader(0)->Id(), "b");
    ReleaseCDDrives();
    ReleaseCDDrives();
}

TEST_F(DriveListTest, PathsLieOnTheDriveWhoseFolderHoldsThem) {
    fs::create_directories(dir_ / "media" / "cd0");
    // The name begins with "cd0", so a plain comparison of text would wrongly put its files on the
    // disc in cd0.
    fs::create_directories(dir_ / "media" / "cd0x");
    // The relative folder is taken from the directory of the configuration file, not from the
    // working directory.
    WriteFile(config_, "[Disc]\nKind=reader\nFolder=media/cd0\n[Other]\nKind=reader\n");
    InitCDDrives(0x80);
    CDrive* disc = CDReader_GetDriveFromDriveLetter('D');
    ASSERT_NE(disc, nullptr);
    auto& list = DriveList::instance();
    EXPECT_EQ(list.DriveOnPath(dir_ / "media" / "cd0" / "a" / "track.wav"), disc);
    EXPECT_EQ(list.DriveOnPath(dir_ / "media" / "cd0"), disc);
    // The path is reduced before it is compared: cd0/x/../b is cd0/b and lies on the disc.
    EXPECT_EQ(list.DriveOnPath(dir_ / "media" / "cd0" / "x" / ".." / "b"), disc);
    EXPECT_EQ(list.DriveOnPath(dir_ / "media" / "cd0x" / "a"), nullptr);
    // A directory above the folder is not on the drive, even though it contains it.
    EXPECT_EQ(list.DriveOnPath(dir_ / "media"), nullptr);
    EXPECT_EQ(list.DriveOnPath("/"), nullptr);
    ReleaseCDDrives();
}

TEST_F(DriveListTest, ConfigurationDescribesTheDrive) {
    // The file is UTF-8, with the umlaut as the two bytes C3 A4; the drive record holds it as the
    // single byte E4. Numbers may be decimal or hexadecimal, as 2 and 0x35 show.
    WriteFile(
        config_,
        "; virtual drives\n[Burner]\nKind=recorder\nName=Virtual Br\xC3\xA4nner\nVendor=VIRTUAL\n"
        "Product=Writer\nFirmware=1.0\nDriveClass=2\nChipset=0x35\nCdrSpeeds=0x17\nCdrwSpeeds=3\n"
        "AudioReadSpeed=255\nWritesCdRw=1\nRawDiscAtOnce=1\nHolds=disc.cue\n"
        "[Broken]\nKind=reader\nChipset=70000\n");
    std::vector<std::string> problems;
    const auto drives = ferrow::ReadDriveConfiguration(config_, &problems);
    // The section with Chipset=70000 gives no drive and one problem line that names the key; the
    // sound section before it is kept.
    ASSERT_EQ(drives.size(), 1u);
    const DRIVE_INFO& info = drives[0].info;
    EXPECT_EQ(info.Name(), "Virtual Br\xE4nner");  // stored as Windows-1252
    EXPECT_EQ(info.VendorId(), "VIRTUAL");
    EXPECT_EQ(info.Firmware(), "1.0");
    EXPECT_EQ(info.DriveType(), 2);
    EXPECT_EQ(info.ChipsetId(), 0x35);
    EXPECT_EQ(info.CdrSpeedMask(), 0x17u);
    EXPECT_EQ(info.CdrwSpeedMask(), 3u);
    EXPECT_EQ(info.AudioReadSpeed(), 255);
    EXPECT_TRUE(info.WritesCdRw());
    EXPECT_TRUE(info.RawDiscAtOnce());
    // A flag that the file does not mention stays off, and the raw form does not switch on the
    // plain one.
    EXPECT_FALSE(info.DiscAtOnce());
    // The name is passed on as written, without the directory of the file.
    EXPECT_EQ(drives[0].holds, "disc.cue");
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("Chipset"), std::string::npos);
    // A missing file counts as one without drives.
    EXPECT_TRUE(ferrow::ReadDriveConfiguration(dir_ / "missing.ini", &problems).empty());
}

}  // namespace
