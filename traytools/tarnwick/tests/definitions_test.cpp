/*
 * Checks the helpers around the definition file on real files: INI access, number parsing, names
 * and renames, the choice made from the command line, and the text form of pending changes. The
 * fixture gives each test a temporary directory and points the XDG folders into it, so default
 * files and autostart entries do not touch the user's own.
 */
#include "traytools/tarnwick/definitions.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/testing/testing.h"
#include "traytools/common/app.h"
#include "traytools/common/settings.h"

using namespace traytools::tarnwick;
namespace fs = std::filesystem;
using platform::testing::ReadFile;
using platform::testing::WriteFile;

namespace {

class DefinitionsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
        // Default file names and the autostart name checked below contain this product name, so it
        // is set before a test body runs.
        traytools::SetAppIdentity("Tarnwick", {2, 1, 0});
    }
    platform::testing::TempDir dir_{"tarnwick-defs"};
};

}  // namespace

TEST_F(DefinitionsTest, IniReadAndWriteRememberTheLastFile) {
    const std::string a = (dir_ / "a.Tarnw").string();
    const std::string b = (dir_ / "b.Tarnw").string();
    ASSERT_TRUE(IniWrite("Common", "K", "one", a));
    ASSERT_TRUE(IniWrite("Common", "K", "two", ""));  // into a
    // Section and key are found whatever their letter case, and the write with an empty file name
    // went to the file used last.
    EXPECT_EQ(IniRead("common", "k", "none", a), "two");
    EXPECT_EQ(IniRead("Common", "Missing", "none", ""), "none");
    EXPECT_EQ(IniRead("Common", "K", "none", b), "none");  // a missing file
    // Asking a file that does not exist still makes it the last one.
    EXPECT_EQ(IniLastFile(), b);

    WriteFile(a, "[Common]\nLong=" + std::string(40000, 'x') + "\n");
    EXPECT_EQ(IniRead("Common", "Long", "", a).size(), IniReadLimit);
}

TEST_F(DefinitionsTest, IntegersFromKeyTexts) {
    struct Case {
        const char* text;
        int32_t value;
    } cases[] = {{"25", 25}, {" 7", 7}, {"-1", -1}, {"3x", 3},
                 {"x", 0},   {"", 0},   {"1.9", 1}, {"99999999999", 0}};
    // Leading blanks are skipped and reading stops at the first character that does not fit: 3x
    // gives 3, 1.9 gives 1. No digits at all, or a number beyond 32 bits, gives 0 and not a
    // clamped value.
    for (const auto& c : cases) EXPECT_EQ(IniInteger(c.text), c.value) << c.text;
}

TEST_F(DefinitionsTest, NamesAndMigration) {
    EXPECT_EQ(DefinitionName("/x/Job.TARNW"), "Job");
    // The ending is taken off repeatedly, in either letter case.
    EXPECT_EQ(DefinitionName("/x/a.tarnw.Tarnw"), "a");
    EXPECT_EQ(DefinitionName("/x/plain.ini"), "plain.ini");

    std::string path = (dir_ / "site.INI").string();
    WriteFile(path, "[Common]\n");
    MigrateIniName(path);
    // The file is renamed and the argument changed with it, so the caller goes on with the name
    // that exists.
    EXPECT_EQ(path, (dir_ / "site.Tarnw").string());
    EXPECT_TRUE(fs::exists(path));

    // A rename that would replace another file fails and keeps the old name.
    std::string again = (dir_ / "site.ini").string();
    WriteFile(again, "old");
    MigrateIniName(again);
    EXPECT_EQ(again, (dir_ / "site.ini").string());
    EXPECT_EQ(ReadFile(dir_ / "site.Tarnw"), "[Common]\n");

    std::string other = (dir_ / "x.txt").string();
    MigrateIniName(other);
    EXPECT_EQ(other, (dir_ / "x.txt").string());
}

TEST_F(DefinitionsTest, StartChoiceFromTheCommandLine) {
    const std::string defaults = DefaultDefinitionFile();
    EXPECT_EQ(defaults, (traytools::AppDataFolder() / "Tarnwick.Tarnw").string());

    ASSERT_TRUE(traytools::SetAutostartEntry("Tarnwick", {"/opt/tarnwick", "/AUTOSTART"}));
    auto c = ChooseDefinitionFile({"/autoStart"});
    EXPECT_TRUE(c.autostart);
    EXPECT_TRUE(c.hideWhenComplete());
    EXPECT_EQ(c.definitionFile, defaults);
    // The choice has removed the entry kept under the bare product name.
    EXPECT_FALSE(traytools::AutostartEntryExists("Tarnwick"));

    const fs::path named = dir_ / "autostart" / "site.INI";  // a folder called "autostart"
    WriteFile(named, "[Common]\n");
    c = ChooseDefinitionFile({named.string()});
    // The switch must be a whole argument; the same word inside a path does not count.
    EXPECT_FALSE(c.autostart);
    EXPECT_TRUE(c.namedFile);
    EXPECT_EQ(c.definitionFile, (dir_ / "autostart" / "site.Tarnw").string());
    EXPECT_TRUE(fs::exists(c.definitionFile));

    c = ChooseDefinitionFile({(dir_ / "missing.Tarnw").string()});
    // A file that does not exist is not taken as named, so the defaults apply and the window is
    // not hidden.
    EXPECT_FALSE(c.namedFile);
    EXPECT_FALSE(c.hideWhenComplete());
    EXPECT_EQ(c.definitionFile, defaults);

    // The old default name becomes the default file.
    WriteFile(traytools::AppDataFolder() / "Tarnwick.INI", "[Common]\nWatch=1\n");
    c = ChooseDefinitionFile({});
    EXPECT_EQ(c.definitionFile, defaults);
    EXPECT_EQ(ReadFile(defaults), "[Common]\nWatch=1\n");
}

TEST_F(DefinitionsTest, PendingChangesReadBackAsWrittenAndCutLinesAreLeftOut) {
    const std::vector<PendingChange> changes = {
        {"/site/a b.htm", true},
        {"/site/back\\slash\\n.htm", false},
        {"/site/line\nbreak\r.htm", true},
        {"/site/ü.htm", false},
    };
    const std::string text = PendingText(changes);
    EXPECT_EQ(ParsePendingText(text), changes);
    // Four changes and the first line make five, so the line break inside the third path must have
    // been written as an escape.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5);  // one line each, and the first

    // A line without its end, a line of another kind and a broken escape
    // are left out; a text of another format gives nothing.
    const std::string first = text.substr(0, text.find('\n') + 1);
    EXPECT_EQ(ParsePendingText(first + "U /a.htm\nX /b.htm\nD /c\\q.htm\nU /d.htm"),
              (std::vector<PendingChange>{{"/a.htm", true}}));
    // The line is well formed, but without the first line the text is not recognised.
    EXPECT_TRUE(ParsePendingText("U /a.htm\n").empty());
    EXPECT_EQ(PendingFileOf("/x/job.Tarnw"), "/x/job.Tarnw.pending");
}
