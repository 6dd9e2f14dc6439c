/*
 * Checks the shared application functions for version text, folders, temporary files, help pages,
 * logo choice, counter and message boxes, partly on the real file system and partly through
 * recording ports. Identity, environment and ports are shared by the whole process, so a test sets
 * the ones it depends on before the first call. Tests that install ports to local objects clear
 * them at their end.
 */
#include "traytools/common/app.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/testing/testing.h"

using namespace traytools;
namespace fs = std::filesystem;

// In the table, flag 1 drops the " (V...)" frame, 256 puts a letter in place of the revision, and
// 2 empties the text. The letter starts at revision 100 and follows revision / 100 rounded with
// halves to the even number: 149 gives 1 (a), 150 gives 2 (b), 250 also gives 2 (b), 251 gives 3
// (c) and 350 gives 4 (d). Revision 99 would round to 1 but still has no letter.
TEST(AppVersionText, FormsAndLetters) {
    struct Case {
        AppVersion version;
        int32_t flags;
        const char* text;
    } cases[] = {
        {{1, 2, 7}, 0, " (V1.2.7)"},   {{1, 2, 7}, 1, "1.2.7"},    {{1, 2, 7}, 256, " (V1.2)"},
        {{1, 2, 7}, 257, "1.2"},       {{1, 2, 7}, 2, ""},         {{1, 2, 7}, 258, ""},
        {{1, 2, 99}, 257, "1.2"},      {{1, 2, 100}, 257, "1.2a"}, {{1, 2, 123}, 257, "1.2a"},
        {{1, 2, 149}, 257, "1.2a"},    {{1, 2, 150}, 257, "1.2b"}, {{1, 2, 250}, 257, "1.2b"},
        {{1, 2, 251}, 257, "1.2c"},    {{1, 2, 350}, 257, "1.2d"}, {{3, 10, 123}, 256, " (V3.10a)"},
        {{3, 10, 123}, 1, "3.10.123"},
    };
    for (const auto& c : cases) {
        SetAppIdentity("Oskadel", c.version);
        EXPECT_EQ(AppVersionText(c.flags), c.text) << c.version.revision << " " << c.flags;
    }
}

TEST(AppPaths, FoldersAndSeparators) {
    const platform::testing::TempDir tempData("trayapp");
    const fs::path data = tempData.path();
    // Set before a folder is asked for, so that the data folder falls inside the temporary one.
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    SetAppIdentity("", {});
    EXPECT_EQ(AppProductName(), "traytools_common_tests");  // the program file's name
    // An empty filename means that the path ends with a separator; parent_path then only strips
    // that separator.
    EXPECT_EQ(AppDataFolder().filename(), "");
    EXPECT_EQ(AppDataFolder().parent_path(), data / "traytools_common_tests");
    EXPECT_EQ(WithBackslash(""), "/");
    EXPECT_EQ(WithBackslash("/tmp"), "/tmp/");
    EXPECT_EQ(WithBackslash("/tmp/"), "/tmp/");
    EXPECT_EQ(AppFolder().string().back(), '/');
    // Compares the files themselves, since /proc/self/exe is a link and its text differs from the
    // program's path.
    EXPECT_TRUE(fs::equivalent(AppExePath(), "/proc/self/exe"));
    EXPECT_EQ(GetTempDir().string().back(), '/');

    utsname u{};
    ASSERT_EQ(::uname(&u), 0);
    const std::string text = GetWindowsVersionText();
    // major.minor.build of the running system, all three numbers present.
    EXPECT_EQ(std::count(text.begin(), text.end(), '.'), 2);
    // rfind with position 0 is a "starts with" test. For a release "6.8.0-45" and the text
    // "6.8.0", the part "6.8" must begin the release.
    EXPECT_EQ(std::string(u.release).rfind(text.substr(0, text.rfind('.')), 0), 0u) << text;
    // The major number sits in the top byte; stoi stops at the first dot, so "6.8.0" gives 6.
    EXPECT_EQ(GetWindowsVersion() >> 24, static_cast<uint32_t>(std::stoi(text)));
}

TEST(AppPaths, TemporaryFilesAreNewAndPrivate) {
    const platform::testing::TempDir tempDir("traytemp");
    const fs::path dir = tempDir.path();
    // Number 0 asks for a fresh name and creates the file, which is why two calls must differ and
    // stat finds an empty file. The prefix is cut to three characters, and an empty one becomes
    // "Vor".
    const fs::path a = MakeTempFileName(dir.string(), "Oskadel", 0);
    const fs::path b = MakeTempFileName(dir.string(), "", 0);
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    EXPECT_NE(a, b);
    EXPECT_EQ(a.parent_path(), dir);
    EXPECT_EQ(a.filename().string().substr(0, 3), "Osk");
    EXPECT_EQ(b.filename().string().substr(0, 3), "Vor");
    EXPECT_EQ(a.extension(), ".tmp");
    struct stat st {};
    ASSERT_EQ(::stat(a.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 0);

    // A number other than 0 goes into the name in hexadecimal, and no file is made.
    EXPECT_EQ(MakeTempFileName(dir.string(), "abcdef", 0x1A2B), dir / "abc1A2B.tmp");
    EXPECT_FALSE(fs::exists(dir / "abc1A2B.tmp"));
    EXPECT_EQ(MakeTempFileName((dir / "missing").string(), "x", 0), fs::path());
    const fs::path inTemp = MakeTempFileName("", "x", 0);
    // parent_path has no trailing separator while GetTempDir ends with one, hence the added "/".
    EXPECT_EQ(inTemp.parent_path().string() + "/", GetTempDir().string());
    // This file lies in the real temporary folder, outside tempDir, so nothing else here removes
    // it.
    fs::remove(inTemp);
}

TEST(AppHelp, FindsTheFirstHelpPageAndOpensIt) {
    const fs::path folder = AppFolder();
    // The pages are looked for beside the test program itself; leftovers of an aborted run would
    // spoil the "nothing found" part.
    fs::remove_all(folder / "hilfe");
    for (const char* n : {"index.htm", "index.html", "hilfe.htm", "hilfe.html"})
        fs::remove(folder / n);

    platform::ports::RecordingMessageBoxes boxes;
    SetMessageBoxPort(&boxes);
    std::vector<std::string> opened;
    SetUrlOpener([&](const std::string& t) {
        opened.push_back(t);
        return true;
    });
    SetAppIdentity("Tarnwick", {1, 0, 0});

    EXPECT_EQ(FindHelpFile(), "");
    ShowHtmlHelp("", true);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, "Die Online-Hilfe konnte leider nicht gefunden werden ...");
    EXPECT_EQ(boxes.shown()[0].caption, "Tarnwick");
    EXPECT_TRUE(opened.empty());

    // Pages are added from the lowest rank to the highest without removing the earlier ones, so
    // each new result proves precedence: hilfe/hilfe.html gives way to hilfe/index.html, and that
    // to hilfe.htm in the program folder.
    fs::create_directory(folder / "hilfe");
    std::ofstream(folder / "hilfe" / "hilfe.html") << "<p>Hilfe</p>";
    EXPECT_EQ(FindHelpFile(), (folder / "hilfe" / "hilfe.html").string());
    std::ofstream(folder / "hilfe" / "index.html") << "<p>Hilfe</p>";
    EXPECT_EQ(FindHelpFile(), (folder / "hilfe" / "index.html").string());
    std::ofstream(folder / "hilfe.htm") << "<p>Hilfe</p>";
    EXPECT_EQ(FindHelpFile(), (folder / "hilfe.htm").string());

    boxes.clear();
    // A given page that does not exist falls back to the one FindHelpFile finds.
    ShowHtmlHelp("/no/such/help.html", true);
    EXPECT_EQ(opened, std::vector<std::string>{(folder / "hilfe.htm").string()});
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, "HTML-Hilfetext wurde an den Standard-Browser geschickt ...");
    boxes.clear();
    // An existing page is opened as given, although hilfe.htm ranks higher; false leaves out the
    // information box.
    ShowHtmlHelp((folder / "hilfe" / "hilfe.html").string(), false);
    EXPECT_EQ(opened.back(), (folder / "hilfe" / "hilfe.html").string());
    EXPECT_TRUE(boxes.shown().empty());

    OpenAuthorSite();
    EXPECT_EQ(opened.back(), MakerWebSite);
    OpenPartnerSite();
    EXPECT_EQ(opened.back(), PartnerWebSite);

    fs::remove_all(folder / "hilfe");
    fs::remove(folder / "hilfe.htm");
    // The opener holds a reference to the local `opened` and the port points to `boxes`, so both
    // are cleared before these go out of scope.
    SetUrlOpener(nullptr);
    SetMessageBoxPort(nullptr);
}

TEST(AppLogo, MakersLogoAfterSixtyDays) {
    EXPECT_EQ(LogoForAge(61), LogoChoice::Maker);
    EXPECT_EQ(LogoForAge(60), LogoChoice::Partner);
    EXPECT_EQ(LogoForAge(0), LogoChoice::Partner);
    struct stat st {};
    ASSERT_EQ(::stat(AppExePath().c_str(), &st), 0);
    const auto built = std::chrono::system_clock::time_point(std::chrono::seconds(st.st_mtime));
    // The age is counted from the program file's modification time. The clock starts exactly 60
    // days after it, the last age with the partner's logo; one more day makes 61 and switches to
    // the maker's.
    platform::ports::FakeClock clock(built + std::chrono::hours(24 * 60), 120);
    EXPECT_EQ(ProgramFileAgeDays(clock), 60);
    EXPECT_EQ(ArrangeLogoImages(clock), LogoChoice::Partner);
    clock.advance(std::chrono::hours(24));
    EXPECT_EQ(ArrangeLogoImages(clock), LogoChoice::Maker);
}

TEST(AppCounter, IncLongStopsAtTheTop) {
    int32_t c = -1;
    IncLong(c);
    EXPECT_EQ(c, 0);
    c = 2147483646;
    IncLong(c);
    EXPECT_EQ(c, 2147483647);
    // At the top the counter throws instead of wrapping, and keeps its value.
    EXPECT_THROW(IncLong(c), std::overflow_error);
    EXPECT_EQ(c, 2147483647);
}

TEST(AppBoxes, LongTextsReachThePortCutWithAnEllipsis) {
    const std::string many = std::string(15000, 'x');
    std::string lines;
    for (int i = 0; i < 100; ++i) lines += "550-Zeile " + std::to_string(i) + "\r\n";
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    } cases[] = {
        {"short", "Fehler\r\n550 No.", "Fehler\r\n550 No."},
        {"exactly the limit", std::string(MaxBoxTextCharacters, 'x'),
         std::string(MaxBoxTextCharacters, 'x')},
        {"long", many, std::string(MaxBoxTextCharacters, 'x') + "…"},
        {"umlauts are whole characters",
         std::string(MaxBoxTextCharacters, 'x').replace(0, 1, "ä") + "ü",
         std::string(MaxBoxTextCharacters, 'x').replace(0, 1, "ä") + "…"},
        {"many lines", lines, lines.substr(0, lines.find("550-Zeile 30") - 2) + "…"},
    };
    platform::ports::RecordingMessageBoxes port;
    SetMessageBoxPort(&port);
    for (const auto& c : cases) {
        EXPECT_EQ(BoundedBoxText(c.text), c.expected) << c.name;
        // The same text goes through a real box call, to show that the cut is applied on the way
        // to the port.
        ShowInformation(c.text);
        EXPECT_EQ(port.shown().back().text, c.expected) << c.name;
    }
    SetMessageBoxPort(nullptr);
}
