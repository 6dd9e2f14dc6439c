// The application's settings key, the drive table and the defaults file.
#include "brislex/document/app_settings.h"

#include <array>
#include <map>

#include "brislex/document/app.h"
#include "brislex/document/tests/app_fixture.h"
#include "disclibs/ferrow/scripted_drive.h"
#include "platform/inifile/inifile.h"

namespace brislex {
namespace {

namespace fs = std::filesystem;
using platform::registry::Store;
using platform::registry::Value;
using platform::registry::ValueKind;
using platform::testing::ReadFile;
using platform::testing::WriteFile;
using testing::AppFixture;

// Checks how the application loads and saves its settings key, its drive table BRISLEX.INI and its
// defaults file BRISLEX.INF, using files in the fixture's temporary folder. A test puts values on
// disk, calls the application's load or save method, then compares its members with what a second
// store or a plain file read finds. The journal shows which settings were written, so a value that
// was read can be told from a default that was filled in. Drive lines are loaded into drives that
// share only a name with the saved one, and the defaults file comes from an external script. le32
// builds the four little-endian bytes in which the binary settings are kept.
std::string le32(uint32_t v) {
    return std::string{char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF),
                       char(v >> 24)};
}

class Settings : public AppFixture {
  protected:
    // Opens a store of its own on the same file, so that a check sees what was written there and
    // not what the application holds in its members.
    std::unique_ptr<Store> store() { return Store::open(settingsFile(), Store::Mode::ReadOnly); }
    // Picks the names out of the journal's "set NAME" lines in the order they were written; other
    // journal lines are skipped. "set TempDir" gives "TempDir", as the prefix is four characters
    // long.
    std::vector<std::string> settingWrites() const {
        std::vector<std::string> out;
        for (const std::string& line : journal)
            if (line.rfind("set ", 0) == 0) out.push_back(line.substr(4));
        return out;
    }
};

// Starting from a store without the key, one load must write the whole table, in table order, and
// leave the members usable at once.
TEST_F(Settings, AnEmptyKeyIsFilledWithEveryDefaultOfItsKind) {
    makeApp();
    ASSERT_TRUE(app().LoadSettings());
    std::vector<std::string> names;
    for (const SettingDef& def : SettingsTable()) names.emplace_back(def.name);
    EXPECT_EQ(settingWrites(), names);
    // Pins the size of the table. The next test counts its writes from the same 28, so a new
    // setting means changing both.
    ASSERT_EQ(names.size(), 28u);

    // The program folder is kept with its closing slash, which is why the log file name can be
    // joined to it directly.
    const std::string dir = dataDir().string() + "/";
    // The kind is part of the expectation: the flags and the overburn values are four-byte
    // binaries, while the small file size, the window values and the drive indexes are dwords. A
    // right number under the wrong kind fails.
    const std::map<std::string, Value> expected = {
        {"Directory", Value::string(dir)},
        {"UseSystemTemp", Value::binary(le32(1))},
        {"TempDir", Value::string(GetSystemTempDir())},
        {"UseLogFile", Value::binary(le32(1))},
        {"LogFileName", Value::string(dir + "logfile.txt")},
        {"CopyFromRemovable", Value::binary(le32(0))},
        {"MeasureSourceSpeed", Value::binary(le32(1))},
        {"MeasurePercentage", Value::binary(le32(25))},
        {"TryLowerSpeed", Value::binary(le32(1))},
        {"EjectDiscAfterBurn", Value::binary(le32(1))},
        {"VerifyDataAfterBurn", Value::binary(le32(1))},
        {"CDCopyIgnoreReadError", Value::binary(le32(1))},
        {"BurnProof", Value::binary(le32(1))},
        {"SmallFileSizeKB", Value::dword(128)},
        {"WindowPosition", Value::dword(0)},
        {"WindowSize", Value::dword(0)},
        {"TopWindowSize", Value::dword(0)},
        {"MorningBitmap", Value::string((resourceDir() / "sunrise.bmp").string())},
        {"DayTimeBitmap", Value::string((resourceDir() / "daytime.bmp").string())},
        {"EveningBitmap", Value::string((resourceDir() / "sunset.bmp").string())},
        {"NightTimeBitmap", Value::string((resourceDir() / "nightime.bmp").string())},
        {"CDCopyToHDD", Value::binary(le32(1))},
        {"OverburnEnable", Value::binary(le32(0))},
        {"OverburnMin", Value::binary(le32(76))},
        {"OverburnSec", Value::binary(le32(30))},
        {"OverburnFrm", Value::binary(le32(0))},
        {"DefaultCDReader", Value::dword(0)},
        {"DefaultCDWriter", Value::dword(0)},
    };
    auto s = store();
    ASSERT_TRUE(s);
    for (const auto& [name, value] : expected) {
        const auto stored = s->read(kSettingsKey, name);
        ASSERT_TRUE(stored) << name;
        EXPECT_EQ(*stored, value) << name;
    }
    EXPECT_EQ(app().m_programDirectory, dir);
    // The default limit of 76:30:00 in sectors, at 75 frames a second: (76 * 60 + 30) * 75 + 0 =
    // 344250.
    EXPECT_EQ(app().m_settings.OverburnSectors(), 344250u);
    EXPECT_EQ(app().m_skuNumber, "888");

    // The second start reads them and writes nothing.
    journal.clear();
    // The journal was emptied first, so a default written again would show up here.
    ASSERT_TRUE(app().LoadSettings());
    EXPECT_TRUE(settingWrites().empty());
}

// A stored value is used when it has the right kind and size, fits its buffer and, for a picture,
// names an existing file. Otherwise its default is taken and also replaces it in the store.
TEST_F(Settings, ValuesThatCannotBeReadTakeTheirDefaults) {
    // The one picture that exists; the "gone.bmp" stored below is not created, and that is the
    // only difference between the two picture settings.
    WriteFile(dir_ / "mine.bmp", "BM");
    storeSetting("MorningBitmap", Value::string((dir_ / "gone.bmp").string()));
    storeSetting("DayTimeBitmap", Value::string((dir_ / "mine.bmp").string()));
    storeSetting("MeasurePercentage", Value::binary(le32(60)));
    storeSetting("OverburnMin", Value::binary("\x50"));             // too short
    storeSetting("SmallFileSizeKB", Value::string("256"));          // another kind
    storeSetting("TempDir", Value::string(std::string(260, 't')));  // longer than its buffer
    // Two 16-bit halves in one dword: the low half 0x8000 is the width and the high half 0xFFFF
    // the height. Read as signed numbers they would be -32768 and -1.
    storeSetting("WindowSize", Value::dword(0xFFFF8000));
    makeApp();
    ASSERT_TRUE(app().LoadSettings());
    // Three of the seven stored values are accepted: DayTimeBitmap, MeasurePercentage and
    // WindowSize. The other four are replaced and the 21 absent ones filled in, which makes 25
    // writes.
    EXPECT_EQ(settingWrites().size(), 28u - 3u);
    const BrislexSettings& s = app().m_settings;
    EXPECT_EQ(s.MorningBitmap, (resourceDir() / "sunrise.bmp").string());
    // The default is written back over the unusable path, so the next start finds a picture that
    // exists.
    EXPECT_EQ(store()->read(kSettingsKey, "MorningBitmap")->asString(), s.MorningBitmap);
    EXPECT_EQ(s.DayTimeBitmap, (dir_ / "mine.bmp").string());
    EXPECT_EQ(s.MeasurePercentage, 60u);
    EXPECT_EQ(s.OverburnMin, 76u);
    EXPECT_EQ(s.SmallFileSizeKB, 128u);
    EXPECT_EQ(s.TempDir, GetSystemTempDir());
    // The halves read back unsigned.
    EXPECT_EQ(app().m_windowWidth, 0x8000);
    EXPECT_EQ(app().m_windowHeight, 0xFFFF);
}

// Position and size are each packed into one dword, with x or the width in the low half and y or
// the height in the high half. A negative coordinate has no place in an unsigned half: -5 would
// turn into 65531.
TEST_F(Settings, TheWindowIsSavedWithoutNegativeCoordinates) {
    makeApp();
    ASSERT_TRUE(app().LoadSettings());
    app().m_windowX = -5;
    app().m_windowY = 20;
    app().m_windowWidth = 640;
    app().m_windowHeight = 480;
    app().m_topPaneSize = 55;
    app().m_settings.DefaultCDReader = 2;
    // An index of -1 is saved as it stands, as 0xFFFFFFFF; saving does not check it against the
    // drive lists.
    app().m_settings.DefaultCDWriter = uint32_t(-1);
    app().SaveWindowPlacement();
    app().SaveDefaultDrives();
    // The member itself is set to 0 as well, so the running application and the store agree.
    EXPECT_EQ(app().m_windowX, 0);
    auto s = store();
    // x is 0 after the correction, so only y is left in the dword: 20 * 65536 = 1310720.
    EXPECT_EQ(s->read(kSettingsKey, "WindowPosition"), Value::dword(20u << 16));
    EXPECT_EQ(s->read(kSettingsKey, "WindowSize"), Value::dword((480u << 16) | 640u));
    EXPECT_EQ(s->read(kSettingsKey, "TopWindowSize"), Value::dword(55));
    EXPECT_EQ(s->read(kSettingsKey, "DefaultCDReader"), Value::dword(2));
    EXPECT_EQ(s->read(kSettingsKey, "DefaultCDWriter"), Value::dword(0xFFFFFFFF));
    s.reset();
    // Reading the values back shows that loading splits the halves in the way that saving joined
    // them.
    ASSERT_TRUE(app().LoadSettings());
    EXPECT_EQ(app().m_windowX, 0);
    EXPECT_EQ(app().m_windowY, 20);
    EXPECT_EQ(app().m_topPaneSize, 55u);
}

// SaveOptions writes 21 of the 28 settings. The folder, the window values, the default drives and
// CDCopyToHDD are left out, so accepting the options does not touch them.
TEST_F(Settings, OptionsAreSavedInTheirOrder) {
    makeApp();
    ASSERT_TRUE(app().LoadSettings());
    journal.clear();
    // One value is changed, yet the whole list is expected below: saving writes its settings
    // without comparing them with the stored ones.
    app().m_settings.OverburnSec = 59;
    ASSERT_TRUE(app().SaveOptions());
    const std::vector<std::string> order = {"UseSystemTemp",
                                            "TempDir",
                                            "UseLogFile",
                                            "LogFileName",
                                            "CopyFromRemovable",
                                            "MeasureSourceSpeed",
                                            "MeasurePercentage",
                                            "TryLowerSpeed",
                                            "EjectDiscAfterBurn",
                                            "VerifyDataAfterBurn",
                                            "CDCopyIgnoreReadError",
                                            "BurnProof",
                                            "SmallFileSizeKB",
                                            "MorningBitmap",
                                            "DayTimeBitmap",
                                            "EveningBitmap",
                                            "NightTimeBitmap",
                                            "OverburnEnable",
                                            "OverburnMin",
                                            "OverburnSec",
                                            "OverburnFrm"};
    EXPECT_EQ(settingWrites(), order);
    EXPECT_EQ(store()->read(kSettingsKey, "OverburnSec"), Value::binary(le32(59)));
    journal.clear();
    app().m_settings.CDCopyToHDD = 0;
    // This setting has a save of its own, which must leave the other 27 alone.
    ASSERT_TRUE(app().SaveCDCopyToHDD());
    EXPECT_EQ(settingWrites(), std::vector<std::string>{"CDCopyToHDD"});
}

// The folder is looked up in the user's store first, then in the machine's, and the program folder
// serves when neither has the key.
TEST_F(Settings, TheBackupProgramIsFoundThroughItsOwnKey) {
    const fs::path machineFile = dir_ / "machine.sqlite";
    {
        // The block closes the writing store before the rows open the same file for reading.
        auto machine = Store::open(machineFile, Store::Mode::ReadWrite);
        ASSERT_TRUE(machine->write(kBackupProductKey, "Directory", Value::string("/opt/machine")));
    }
    struct Row {
        const char* name;
        std::optional<std::string> userDirectory;  // nullopt: no key in the user's store
        bool userKeyWithoutValue;
        bool machineKey;
        std::string expected;  // "@" stands for the program folder
    };
    // The second row has both keys, to show that the user's wins. In the last row the key exists
    // without a folder: that gives an empty path and does not fall through to the program folder.
    const Row rows[] = {
        {"no key anywhere", std::nullopt, false, false, "@safeholm"},
        {"the user's key", "/opt/safe", false, true, "/opt/safe/safeholm"},
        {"the machine's key", std::nullopt, false, true, "/opt/machine/safeholm"},
        {"a key without a folder", std::nullopt, true, false, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A user file for each row, so that a key written for one row cannot answer for a later
        // one.
        const fs::path userFile = dir_ / (std::string(row.name) + ".sqlite");
        {
            // Opening for writing happens in the rows without a user key too, so the lookup then
            // meets a store that lacks the key.
            auto user = Store::open(userFile, Store::Mode::ReadWrite);
            if (row.userDirectory) {
                ASSERT_TRUE(
                    user->write(kBackupProductKey, "Directory", Value::string(*row.userDirectory)));
            }
            if (row.userKeyWithoutValue) {
                ASSERT_TRUE(user->createKey(kBackupProductKey));
            }
        }
        // Without a machine key the lookup gets no machine store at all, a null pointer, and has
        // to manage with the user's store alone.
        RegistrySettingsStore settingsStore(
            userFile, row.machineKey
                          ? std::shared_ptr<Store>(Store::open(machineFile, Store::Mode::ReadOnly))
                          : nullptr);
        std::string expected = row.expected;
        // "@safeholm" becomes "/prog/safeholm". The empty expectation must skip this step, as it
        // has no first character to test.
        if (!expected.empty() && expected[0] == '@') expected = "/prog/" + expected.substr(1);
        EXPECT_EQ(BackupProgramPath(settingsStore, "/prog"), expected);
    }
}

// An absent section and an empty number both give "888". A longer number is cut to 255 characters,
// so 300 nines come back as 255.
TEST_F(Settings, TheSkuNumberComesFromTheDriveTable) {
    const std::pair<std::string, std::string> rows[] = {
        {"", "888"},
        {"[SKU]\nNumber=\n", "888"},
        {"; shipped\n[SKU]\nNumber=4711\n", "4711"},
        {"[SKU]\nNumber=" + std::string(300, '9') + "\n", std::string(255, '9')},
    };
    makeApp();
    for (const auto& [table, sku] : rows) {
        // The table is replaced between loads of one application, so each load has to read the
        // file again and drop the number it had.
        WriteFile(dataDir() / "BRISLEX.INI", table);
        ASSERT_TRUE(app().LoadSettings());
        EXPECT_EQ(app().m_skuNumber, sku) << table;
    }
    WriteFile(dataDir() / "BRISLEX.INI", "[WebPage]\nOEM=https://example.invalid/\n");
    // No load comes between writing this table and asking, so the web page settings are read from
    // the file at the time of the call. A missing key gives an empty string.
    EXPECT_EQ(app().GetWebPageSetting("OEM"), "https://example.invalid/");
    EXPECT_EQ(app().GetWebPageSetting("BMP"), "");
}

// --- Drive table ------------------------------------------------------------------

DRIVE_INFO sampleInfo(const std::string& name) {
    DRIVE_INFO info;
    // A pattern in which 256 successive bytes all differ, since 7 is odd; a byte copied to or from
    // the wrong place is then noticed. Byte 76, for instance, is 76 * 7 + 1 = 533, which leaves
    // 21. The texts are set afterwards because they overwrite part of it.
    for (size_t i = 0; i < DRIVE_INFO::kSize; ++i) info.bytes[i] = uint8_t(i * 7 + 1);
    info.setText(DRIVE_INFO::kName, DRIVE_INFO::kNameWidth, name);
    info.setText(DRIVE_INFO::kVendorId, DRIVE_INFO::kVendorIdWidth, "KARSK");
    info.setText(DRIVE_INFO::kProductId, DRIVE_INFO::kProductIdWidth, "CD-RW 52x");
    info.setText(DRIVE_INFO::kFirmware, DRIVE_INFO::kFirmwareWidth, "1.0");
    info.setText(DRIVE_INFO::kExtraText, DRIVE_INFO::kExtraTextWidth, "X");
    return info;
}

class DriveTable : public AppFixture {
  protected:
    // The base set-up has to come first, as it makes the folders that the application is given.
    void SetUp() override {
        AppFixture::SetUp();
        makeApp();
        ASSERT_TRUE(app().LoadSettings());
    }
    // Wraps the given record in a drive with a scripted backend, so what a load changes can be
    // compared byte by byte with the record that went in.
    std::unique_ptr<CDrive> drive(const DRIVE_INFO& info) {
        return std::make_unique<CDrive>("table", std::make_unique<ferrow::ScriptedDriveBackend>(),
                                        info, true);
    }
    fs::path table() const { return dataDir() / "BRISLEX.INI"; }
};

// Saves one drive, then loads its line into a reader and a recorder of the same name and checks
// which bytes came from the table and which the drive kept.
TEST_F(DriveTable, AReaderTakesBytes76To128AndARecorderOnlyItsThreeValues) {
    DRIVE_INFO stored = sampleInfo("Drive One");
    auto source = drive(stored);
    app().SaveDriveInfo(source.get());

    DRIVE_INFO fresh;
    fresh.setText(DRIVE_INFO::kName, DRIVE_INFO::kNameWidth, "Drive One");
    // The vendor differs from the saved one on purpose: the line is found by the drive's name
    // alone, and its vendor text must not replace the drive's own.
    fresh.setText(DRIVE_INFO::kVendorId, DRIVE_INFO::kVendorIdWidth, "OTHER");
    auto reader = drive(fresh);
    app().LoadReaderDriveInfo(reader.get());
    for (size_t i = 0; i < DRIVE_INFO::kSize; ++i) {
        // Everything below byte 76, the texts included, stays as the drive reported it.
        const bool applied = i >= 76;
        EXPECT_EQ(reader->m_DriveInfo.bytes[i], applied ? stored.bytes[i] : fresh.bytes[i]) << i;
    }

    auto writer = drive(fresh);
    app().LoadWriterDriveInfo(writer.get());
    for (size_t i = 0; i < DRIVE_INFO::kSize; ++i) {
        // The three values take up these four bytes. The other bytes that a reader would take from
        // the line must keep the recorder's own contents.
        const bool applied = i == 119 || i == 120 || i == 127 || i == 128;
        EXPECT_EQ(writer->m_DriveInfo.bytes[i], applied ? stored.bytes[i] : fresh.bytes[i]) << i;
    }
}

// A line has four texts and exactly 32 numbers. If any part fails to parse, the whole line is
// refused and the drive keeps its record.
TEST_F(DriveTable, DamagedLinesAreNotApplied) {
    const std::string texts = "KARSK,CD-RW,1.0,X,";
    std::string numbers;
    // Gives "2,3,...,33". Cutting at the last comma, as several rows do, leaves 31 numbers for a
    // damaged last field to follow.
    for (int i = 0; i < 32; ++i) numbers += (i ? "," : "") + std::to_string(i + 2);
    // The last row is 156 times K, then 13 characters of texts and 87 of numbers. Cut at 255
    // characters it would end in "3" instead of "33": still 32 valid numbers, but a wrong value,
    // so the line must be refused for its length.
    const std::string rows[] = {
        texts + numbers.substr(0, numbers.rfind(',')),  // 31 numbers
        "KAR,SK,CD-RW,1.0,X," + numbers,                // a comma inside a text
        texts + numbers + ",99",                        // 33 numbers
        texts + numbers.substr(0, numbers.rfind(',')) + ",x",
        texts + numbers.substr(0, numbers.rfind(',')) + ",",
        texts + numbers.substr(0, numbers.rfind(',')) + ",1x",
        "KARSK,CD-RW",
        "",
        // 256 characters: the 255 read would end inside the last number.
        std::string(256 - texts.substr(5).size() - numbers.size(), 'K') + texts.substr(5) + numbers,
    };
    for (const std::string& line : rows) {
        WriteFile(table(), "[CDDrive]\nDrive Two=" + line + "\n");
        DRIVE_INFO fresh;
        fresh.setText(DRIVE_INFO::kName, DRIVE_INFO::kNameWidth, "Drive Two");
        auto reader = drive(fresh), writer = drive(fresh);
        app().LoadReaderDriveInfo(reader.get());
        app().LoadWriterDriveInfo(writer.get());
        // The whole record is compared, so a line that breaks off late must not leave its earlier
        // numbers behind.
        EXPECT_EQ(reader->m_DriveInfo.bytes, fresh.bytes) << line;
        EXPECT_EQ(writer->m_DriveInfo.bytes, fresh.bytes) << line;
    }
    // The sound line applies, with blanks and signs as the old scan took them.
    std::vector<std::string> fields;
    // Kept as separate fields, so that single ones can be given blanks or a sign before they are
    // joined.
    for (int i = 0; i < 32; ++i) fields.push_back(std::to_string(i + 2));
    fields[0] = " 1";
    fields[1] = "+2 ";
    fields[3] = "-1";
    std::string line = texts;
    for (size_t i = 0; i < fields.size(); ++i) line += (i ? "," : "") + fields[i];
    WriteFile(table(), "[CDDrive]\nDrive Two=" + line + "\n");
    DRIVE_INFO fresh;
    fresh.setText(DRIVE_INFO::kName, DRIVE_INFO::kNameWidth, "Drive Two");
    auto reader = drive(fresh);
    app().LoadReaderDriveInfo(reader.get());
    // The number at index 3, the one set to "-1", is stored at byte 76; that it arrives shows that
    // the fields with blanks and a plus sign before it were accepted.
    EXPECT_EQ(reader->m_DriveInfo.u16(76), 0xFFFF);  // -1 in 16 bits
}

// Saving changes one line of the section and must carry the rest of the file over, including CRLF
// line ends and an older line that would not parse.
TEST_F(DriveTable, SavingKeepsCommentsAndOtherKeysAndBlanksCommasInTexts) {
    const std::string before =
        "; the drive table\r\n[SKU]\r\nNumber=12\r\n[CDDrive]\r\n; keep me\r\nOld "
        "Drive=a,b,c,d,1\r\n"
        "[WebPage]\r\nOEM=x\r\n";
    WriteFile(table(), before);
    // The name is the key of the line and keeps its comma. In the product text a comma would add a
    // field and make the line unreadable, so it is saved as a blank.
    DRIVE_INFO info = sampleInfo("Drive, Three");
    info.setText(DRIVE_INFO::kProductId, DRIVE_INFO::kProductIdWidth, "A,B");
    auto d = drive(info);
    app().SaveDriveInfo(d.get());
    const std::string after = ReadFile(table());
    EXPECT_NE(after.find("; the drive table\r\n[SKU]\r\nNumber=12\r\n[CDDrive]\r\n; keep me\r\nOld "
                         "Drive=a,b,c,d,1\r\n"),
              std::string::npos);
    EXPECT_NE(after.find("[WebPage]\r\nOEM=x\r\n"), std::string::npos);
    const std::string line = platform::inifile::ReadIniValue(table(), "CDDrive", "Drive, Three");
    // The nested searches find the third comma, so the three leading texts are compared. In
    // "KARSK,A B,1.0,X" it is at position 13.
    EXPECT_EQ(line.substr(0, line.find(',', line.find(',', line.find(',') + 1) + 1)),
              "KARSK,A B,1.0");
    const auto parsed = ParseDriveLine(line);
    ASSERT_TRUE(parsed);
    // The numbers differ in width: index 3 is a 16-bit value at byte 76, index 16 a 32-bit value
    // at byte 91.
    EXPECT_EQ((*parsed)[3], info.u16(76));
    EXPECT_EQ((*parsed)[16], info.u32(91));
}

// --- Defaults file ---------------------------------------------------------------

class DefaultsFile : public AppFixture {
  protected:
    // The settings are not loaded here; reading and writing the defaults file needs only the
    // resource folder given to the application.
    void SetUp() override {
        AppFixture::SetUp();
        makeApp();
    }
    // The test script writes the file from the documented layout.
    void writeFile(const std::vector<std::string>& arguments) {
        // A separate program writes the file, so an error shared by the application's own reading
        // and writing cannot hide itself.
        std::vector<std::string> argv = {"python3", DEFAULTS_SCRIPT,
                                         (resourceDir() / "BRISLEX.INF").string()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::string output;
        // A failed assertion leaves only this helper, not the test that called it; the script's
        // output is shown to explain the failure.
        ASSERT_EQ(platform::testing::RunProgram(argv, &output), 0) << output;
    }
};

TEST_F(DefaultsFile, TheRecordIsReadFromTheScrambledFileAndChangesNothing) {
    // The numbers have bytes that differ, so a wrong byte order shows: 305419896 is 0x12345678 and
    // 513 is 0x0201.
    writeFile({"--text",        "0=KARSK SYSTEM",
               "--text",        "1=MY DISC",
               "--text",        "5=Brisling",
               "--text",        "12=2004030912000000",
               "--format",      "2",
               "--data-mode",   "1",
               "--second-mode", "3",
               "--option1",     "305419896",
               "--option2",     "7",
               "--value",       "513",
               "--byte",        "9"});
    const fs::path file = resourceDir() / "BRISLEX.INF";
    const std::string bytes = ReadFile(file);
    // The time is compared as well as the contents, since unscrambling in place and scrambling
    // again would leave the same bytes.
    const auto stamp = fs::last_write_time(file);
    DefaultsRecord record{};
    uint16_t value = 0;
    uint8_t byte = 0;
    ASSERT_TRUE(app().AccessDefaultsFile(record, value, byte, true));
    EXPECT_EQ(ReadFile(file), bytes);
    EXPECT_EQ(fs::last_write_time(file), stamp);
    EXPECT_EQ(value, 513);
    EXPECT_EQ(byte, 9);
    EXPECT_EQ(record[0], 1);

    // A document of its own is enough: applying a record needs no started application.
    CBrislexDoc doc;
    doc.ApplyDefaults(record);
    EXPECT_EQ(doc.GetVolumeId(_CDVolumeInfo::kSystemId), "KARSK SYSTEM");
    EXPECT_EQ(doc.GetVolumeId(_CDVolumeInfo::kVolumeId), "MY DISC");
    EXPECT_EQ(doc.GetVolumeId(_CDVolumeInfo::kApplicationId), "Brisling");
    EXPECT_EQ(doc.GetVolumeId(_CDVolumeInfo::kEffectiveDate), "2004030912000000");
    EXPECT_EQ(doc.FileNameFormat, 2);
    EXPECT_EQ(doc.m_dataMode, 1);
    EXPECT_EQ(doc.m_secondMode, 3);
    EXPECT_EQ(doc.m_optionWord1, 305419896u);
    EXPECT_EQ(doc.m_optionWord2, 7u);
}

// The file is rewritten between two new layouts of one running application, so it is read for each
// new layout and not kept from the start.
TEST_F(DefaultsFile, NewLayoutsTakeTheDefaultsOnlyWhenTheFlagIsSet) {
    ASSERT_TRUE(start());
    writeFile({"--flag", "0", "--text", "0=IGNORED"});
    app().Document()->InitNewLayout(kLayoutData);
    EXPECT_EQ(app().Document()->GetVolumeId(_CDVolumeInfo::kSystemId), "");
    writeFile({"--flag", "1", "--text", "0=TAKEN"});
    app().Document()->InitNewLayout(kLayoutData);
    EXPECT_EQ(app().Document()->GetVolumeId(_CDVolumeInfo::kSystemId), "TAKEN");
}

// A text of 32 characters leaves no room for the closing zero in its slot. That identifier stays
// empty, and the text after it must still be read from its own place.
TEST_F(DefaultsFile, ATextFillingItsSlotLeavesThatIdentifierEmpty) {
    writeFile({"--fill", "1", "--text", "2=THE SET"});
    DefaultsRecord record{};
    ASSERT_TRUE(app().AccessDefaultsFile(record, true));
    // Shows that the record itself does hold the 32 characters, at bytes 33 to 64, so it is
    // ApplyDefaults that turns them down.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&record[33]), 32), std::string(32, 'X'));
    CBrislexDoc doc;
    doc.ApplyDefaults(record);
    EXPECT_EQ(doc.GetVolumeId(_CDVolumeInfo::kVolumeId), "");
    EXPECT_EQ(doc.GetVolumeId(_CDVolumeInfo::kVolumeSetId), "THE SET");
}

// Writing replaces the record and must keep the two values behind it, which this form of the call
// does not receive. They can only come from the existing file.
TEST_F(DefaultsFile, TheWriteFormRoundTripsAndKeepsTheTrailingValues) {
    writeFile({"--value", "4660", "--byte", "200"});
    DefaultsRecord record{};
    // Arbitrary contents, to show that the round trip does not depend on the record making sense
    // as defaults.
    for (size_t i = 0; i < record.size(); ++i) record[i] = uint8_t(i * 13 + 5);
    ASSERT_TRUE(app().AccessDefaultsFile(record, false));
    DefaultsRecord back{};
    uint16_t value = 0;
    uint8_t byte = 0;
    ASSERT_TRUE(app().AccessDefaultsFile(back, value, byte, true));
    EXPECT_EQ(back, record);
    EXPECT_EQ(value, 4660);
    EXPECT_EQ(byte, 200);
    // The size of a complete file; the next test uses a file one byte shorter.
    EXPECT_EQ(ReadFile(resourceDir() / "BRISLEX.INF").size(), 2115u);
}

TEST_F(DefaultsFile, AMissingOrShortFileGivesNoDefaults) {
    DefaultsRecord record{};
    EXPECT_FALSE(app().AccessDefaultsFile(record, true));
    // Writing needs an existing file too, and must not create one when it fails.
    EXPECT_FALSE(app().AccessDefaultsFile(record, false));
    EXPECT_FALSE(fs::exists(resourceDir() / "BRISLEX.INF"));
    writeFile({"--size", "2114"});
    EXPECT_FALSE(app().AccessDefaultsFile(record, true));
    // Only the program's own folder counts, not the folder it runs in.
    writeFile({"--text", "0=SHIPPED"});
    fs::copy_file(resourceDir() / "BRISLEX.INF", dir_ / "BRISLEX.INF");
    fs::remove(resourceDir() / "BRISLEX.INF");
    // The current folder belongs to the whole process, so it is put back below. The check in
    // between is an EXPECT, which lets the test go on to that step even when it fails.
    const fs::path here = fs::current_path();
    fs::current_path(dir_.path());
    EXPECT_FALSE(app().AccessDefaultsFile(record, true));
    fs::current_path(here);
}

}  // namespace
}  // namespace brislex
