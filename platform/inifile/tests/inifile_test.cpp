/*
 * Tests the INI layer through its public functions, on real files in a temporary folder. The
 * fixture catches the log lines, so a test can also check whether a failed load was reported.
 * Tables of cases cover the reading rules, byte-exact writes and refused text; further tests cover
 * permissions, links, failed saves and files that cannot be loaded. A random comparison with a
 * plain scan of the text, and a count of line visits, check the index that reads and writes share.
 * The ownership checks run with root rights only.
 */
#include "platform/inifile/inifile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/files/save_file.h"
#include "platform/testing/testing.h"

namespace {

namespace fs = std::filesystem;
using platform::inifile::IniFile;
using platform::inifile::IniResult;
using platform::inifile::ReadIniValue;
using platform::inifile::WriteIniValue;
using platform::testing::ReadFile;
using platform::testing::TempDir;
using platform::testing::WriteFile;

// Uses EXPECT because ASSERT macros do not work in a function that returns a value. After a failed
// stat, `st` is still all zero and the result is 0.
mode_t modeOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    return st.st_mode & 07777;
}

// Collects log lines for the length of a test.
class IniFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::inifile::setLogHandler([this](const std::string& m) { logged_.push_back(m); });
    }
    void TearDown() override {
        // The handler holds a pointer to this fixture, and both settings would outlast it.
        // TearDown also runs after a failed ASSERT, so the next test does not inherit them.
        platform::inifile::setLogHandler(nullptr);
        platform::files::SaveFile::SetWriteFunctionForTesting(nullptr);
    }
    TempDir dir_;
    std::vector<std::string> logged_;
};

struct ReadCase {
    const char* name;
    const char* file;
    const char* section;
    const char* key;
    const char* expected;  // the fallback "<none>" when missing
};

TEST_F(IniFileTest, ReadsValuesAsTheProfileFunctionsDo) {
    const ReadCase cases[] = {
        {"plain", "[S]\r\nk=v\r\n", "S", "k", "v"},
        {"names ignore ASCII case", "[CdDrive]\nDrive A=1\n", "CDDRIVE", "drive a", "1"},
        {"blanks trimmed around names and value", "  [ S ]  \n\t k \t=  a b \t\n", "S", "k", "a b"},
        {"double quotes removed", "[S]\nk=\" x \"\n", "S", "k", " x "},
        {"single quotes removed", "[S]\nk='x'\n", "S", "k", "x"},
        {"mixed quotes kept", "[S]\nk=\"x'\n", "S", "k", "\"x'"},
        {"only one pair removed", "[S]\nk=\"\"x\"\"\n", "S", "k", "\"x\""},
        {"first key wins", "[S]\nk=1\nK=2\n", "S", "k", "1"},
        {"first section wins", "[S]\na=1\n[s]\nk=2\n", "S", "k", "<none>"},
        {"comment is no key", "[S]\n;k=1\n", "S", "k", "<none>"},
        {"keys before any section belong to none", "k=1\n[S]\n", "S", "k", "<none>"},
        {"key of another section", "[A]\nk=1\n[S]\nj=2\n", "S", "k", "<none>"},
        {"byte-order mark skipped", "\xEF\xBB\xBF[S]\nk=v\n", "S", "k", "v"},
        {"CR line ends", "[S]\rk=v\rj=w", "S", "j", "w"},
        {"value holds an equals sign", "[S]\nk=a=b\n", "S", "k", "a=b"},
        {"empty value is a value", "[S]\nk=\n", "S", "k", ""},
        {"bytes pass untouched", "[S]\nk=\xE4\xF6\xFC\n", "S", "k", "\xE4\xF6\xFC"},
        {"unclosed section header", "[S\nk=v\n", "S", "k", "v"},
        {"letters beyond ASCII compare exactly", "[\xC4]\nk=v\n", "\xE4", "k", "<none>"},
    };
    for (const ReadCase& c : cases) {
        const fs::path file = dir_ / "t.ini";
        WriteFile(file, c.file);
        EXPECT_EQ(ReadIniValue(file, c.section, c.key, "<none>"), c.expected) << c.name;
    }
    // None of these texts, odd as some are, counts as a failed load.
    EXPECT_TRUE(logged_.empty());
}

TEST_F(IniFileTest, ValuesAndFallbacksAreCutAtTheCallersLimit) {
    const fs::path file = dir_ / "t.ini";
    WriteFile(file, "[S]\nk=" + std::string(300, 'x') + "\n");
    EXPECT_EQ(ReadIniValue(file, "S", "k", "", 255), std::string(255, 'x'));
    // Without a limit the same value comes back whole, so the cut above is made on reading and not
    // on loading.
    EXPECT_EQ(ReadIniValue(file, "S", "k", ""), std::string(300, 'x'));
    EXPECT_EQ(ReadIniValue(file, "S", "missing", "abcdef", 3), "abc");
}

TEST_F(IniFileTest, MissingFileReadsEmptyWithoutALogLine) {
    EXPECT_EQ(ReadIniValue(dir_ / "none.ini", "S", "k", "dflt"), "dflt");
    // A missing parent folder makes open() fail with ENOENT too, so it reads like a missing file.
    EXPECT_EQ(ReadIniValue(dir_ / "no-folder" / "none.ini", "S", "k", "dflt"), "dflt");
    EXPECT_TRUE(logged_.empty());
}

TEST_F(IniFileTest, ListsSectionsAndKeysOnceInFileOrder) {
    const fs::path file = dir_ / "t.ini";
    WriteFile(file, "[B]\nz=1\n;c=2\na=3\nZ=4\n[a]\n[b]\ny=5\n");
    IniFile ini(file);
    EXPECT_EQ(ini.sectionNames(), (std::vector<std::string>{"B", "a"}));
    // [b] repeats B in another case, so its y is not listed. Z=4 repeats z, and the name shown is
    // the spelling of the first line. ";c=2" is a comment, which is why has() below does not find
    // c.
    EXPECT_EQ(ini.keyNames("b"), (std::vector<std::string>{"z", "a"}));
    EXPECT_TRUE(ini.keyNames("missing").empty());
    EXPECT_TRUE(ini.has("b", "A"));
    EXPECT_FALSE(ini.has("b", "c"));
}

struct WriteCase {
    const char* name;
    const char* before;  // nullptr: no file
    const char* section;
    const char* key;
    const char* value;
    const char* after;
};

TEST_F(IniFileTest, WritesChangeOnlyTheValueAskedFor) {
    // A new key goes right below the section's last key line, so in the "; note" case it stands
    // above the comment and the blank line that close the section. The last case keeps its blanks
    // around "v", which shows that an equal value does not even tidy the line.
    const WriteCase cases[] = {
        {"comment and unknown key kept", "; mine\r\n[S]\r\nother=1\r\nk=old\r\n\r\n", "S", "k",
         "new", "; mine\r\n[S]\r\nother=1\r\nk=new\r\n\r\n"},
        {"key in other letter case updated in place", "[sEcT]\r\nKeY = old\r\nz=1\r\n", "Sect",
         "key", "v", "[sEcT]\r\nKeY = v\r\nz=1\r\n"},
        {"first duplicate updated, second untouched", "[S]\r\nk=1\r\nk=2\r\n[S]\r\nk=3\r\n", "S",
         "k", "9", "[S]\r\nk=9\r\nk=2\r\n[S]\r\nk=3\r\n"},
        {"missing key after the section's last key line",
         "[S]\r\na=1\r\n; note\r\n\r\n[T]\r\nb=2\r\n", "s", "k", "v",
         "[S]\r\na=1\r\nk=v\r\n; note\r\n\r\n[T]\r\nb=2\r\n"},
        {"missing key in a section without keys", "[S]\r\n[T]\r\n", "S", "k", "v",
         "[S]\r\nk=v\r\n[T]\r\n"},
        {"missing section appended", "[A]\r\na=1\r\n", "B", "k", "v",
         "[A]\r\na=1\r\n[B]\r\nk=v\r\n"},
        {"last line without an end gets one", "[A]\r\na=1", "A", "k", "v", "[A]\r\na=1\r\nk=v\r\n"},
        {"LF file keeps LF", "[A]\na=1\n", "B", "k", "v", "[A]\na=1\n[B]\nk=v\n"},
        {"LF file, key added", "[A]\na=1\n", "A", "k", "v", "[A]\na=1\nk=v\n"},
        {"byte-order mark kept", "\xEF\xBB\xBF[A]\r\na=1\r\n", "A", "a", "2",
         "\xEF\xBB\xBF[A]\r\na=2\r\n"},
        {"new file in CR LF", nullptr, "Common", "V", "1.2", "[Common]\r\nV=1.2\r\n"},
        {"blanks kept by quoting", nullptr, "S", "k", " x ", "[S]\r\nk=\" x \"\r\n"},
        {"quoted value kept by quoting", nullptr, "S", "k", "'q'", "[S]\r\nk=\"'q'\"\r\n"},
        {"same value rewrites nothing", "[S]\nk = v \n", "S", "k", "v", "[S]\nk = v \n"},
    };
    for (const WriteCase& c : cases) {
        const fs::path file = dir_ / "w.ini";
        // The cases share one file name, so the result of the case before has to go. With a null
        // `before` the file is then really missing.
        fs::remove(file);
        if (c.before) WriteFile(file, c.before);
        const IniResult r = WriteIniValue(file, c.section, c.key, c.value);
        ASSERT_TRUE(r.ok()) << c.name << ": " << r.message;
        EXPECT_EQ(ReadFile(file), c.after) << c.name;
        // Reading back checks the quoting from the other side: " x " stands in the file with
        // quotes around it and must come back without them.
        EXPECT_EQ(ReadIniValue(file, c.section, c.key), c.value) << c.name;
    }
}

TEST_F(IniFileTest, TextThatWouldChangeOtherLinesIsRefused) {
    const struct {
        const char* section;
        const char* key;
        // A std::string, because the value with a NUL inside would end at "a" if it were held as a
        // plain C string.
        std::string value;
    } cases[] = {
        {"S", "k", "a\r\nother=1"},
        {"S", "k", "a\nb"},
        {"S", "k", std::string("a\0b", 3)},
        {"S\r\n", "k", "v"},
        {"S", "k\n", "v"},
        {"S", "a=b", "v"},
        {"S]x", "k", "v"},
        {"S", ";k", "v"},
        {"S", "[k", "v"},
        {"", "k", "v"},
        {"S", " ", "v"},
    };
    const fs::path file = dir_ / "r.ini";
    const std::string before = "[S]\r\nk=old\r\n";
    WriteFile(file, before);
    for (const auto& c : cases) {
        // Loaded anew for each case, so that a write wrongly accepted in one does not carry over
        // in memory to the next.
        IniFile ini(file);
        const IniResult r = ini.write(c.section, c.key, c.value);
        EXPECT_EQ(r.code, IniResult::Code::BadText) << c.section << "/" << c.key;
        EXPECT_NE(r.message.find(file.string()), std::string::npos);
        EXPECT_EQ(ini.contents(), before);
        // A refused write leaves nothing to save, so save() reports success and the file on disk
        // keeps its bytes.
        EXPECT_TRUE(ini.save().ok());
        EXPECT_EQ(ReadFile(file), before);
    }
}

TEST_F(IniFileTest, SeveralWritesOneSave) {
    const fs::path file = dir_ / "def.Tarnw";
    IniFile ini(file);
    const char* keys[] = {"V", "FTP", "Intervall", "ULcase", "ConfDel"};
    // The first write adds the section with its key; the other four go below the last key line, so
    // the keys come out in the order of the calls.
    for (const char* k : keys) ASSERT_TRUE(ini.write("Common", k, k).ok());
    // Writes stay in memory until save(), so there must be no file yet.
    EXPECT_FALSE(fs::exists(file));
    ASSERT_TRUE(ini.save().ok());
    EXPECT_EQ(ReadFile(file),
              "[Common]\r\nV=V\r\nFTP=FTP\r\nIntervall=Intervall\r\nULcase=ULcase\r\nConfDel="
              "ConfDel\r\n");
    EXPECT_EQ(modeOf(file), 0600u);
}

TEST_F(IniFileTest, SavingKeepsPermissionsAndTheUsersLink) {
    const fs::path real = dir_ / "real.ini";
    const fs::path link = dir_ / "link.ini";
    WriteFile(real, "[S]\nk=1\n");
    // 0644 differs from the 0600 of a new file, so a mode that was kept can be told from the
    // default.
    ASSERT_EQ(::chmod(real.c_str(), 0644), 0);
    // The target is relative and must be resolved from the link's folder; from the test's working
    // directory it would name another file.
    fs::create_symlink("real.ini", link);
    ASSERT_TRUE(WriteIniValue(link, "S", "k", "2").ok());
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadFile(real), "[S]\nk=2\n");
    EXPECT_EQ(modeOf(real), 0644u);

    // A file of another user saved by root stays that user's.
    if (::geteuid() == 0) {
        // An owner other than the saving process makes save() call fchown on the new file. Without
        // that, the file would belong to root after the rename.
        ASSERT_EQ(::chown(real.c_str(), 65534, 65534), 0);
        ASSERT_TRUE(WriteIniValue(real, "S", "k", "3").ok());
        struct stat st {};
        ASSERT_EQ(::stat(real.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_gid, 65534u);
        EXPECT_EQ(st.st_mode & 07777, 0644u);
    }

    // A dangling link gets its target created.
    const fs::path dangling = dir_ / "dangling.ini";
    fs::create_symlink("target.ini", dangling);
    ASSERT_TRUE(WriteIniValue(dangling, "S", "k", "v").ok());
    EXPECT_TRUE(fs::is_symlink(dangling));
    // Opening a dangling link fails with ENOENT, so the layer starts from an empty file: hence CR
    // LF line ends in the new target.
    EXPECT_EQ(ReadFile(dir_ / "target.ini"), "[S]\r\nk=v\r\n");
}

// Fails as write(2) does on a full disk: -1 with the reason in errno.
ssize_t fullDiskWrite(int, const void*, size_t) {
    errno = ENOSPC;
    return -1;
}

TEST_F(IniFileTest, FailedSaveNamesTheFileAndLeavesTheOldOne) {
    const fs::path file = dir_ / "t.ini";
    WriteFile(file, "[S]\nk=1\n");
    platform::files::SaveFile::SetWriteFunctionForTesting(&fullDiskWrite);
    const IniResult r = WriteIniValue(file, "S", "k", "2");
    EXPECT_EQ(r.code, IniResult::Code::SaveFailed);
    EXPECT_NE(r.message.find(file.string()), std::string::npos);
    // The reason has to travel from the failed write through the SaveFile's error into the
    // message.
    EXPECT_NE(r.message.find(std::strerror(ENOSPC)), std::string::npos);
    EXPECT_EQ(ReadFile(file), "[S]\nk=1\n");
    // One entry means that t.ini is alone: the failed save left no temporary file beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1);
}

TEST_F(IniFileTest, ReadOnlyFolderGivesAnError) {
    const fs::path folder = dir_ / "ro";
    const fs::path file = folder / "t.ini";
    WriteFile(file, "[S]\nk=1\n");
    // These modes let another user enter both folders and read the file, so the load works and the
    // save is what fails, as `ro` takes no new file.
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    // Without root rights, so that the folder's mode applies.
    const int outcome = platform::testing::RunUnprivileged([&] {
        const IniResult r = WriteIniValue(file, "S", "k", "2");
        // The number returned tells which check failed; 0 means that all of them passed.
        if (r.code != IniResult::Code::SaveFailed) return 1;
        if (r.message.find(file.string()) == std::string::npos) return 2;
        if (r.message.find(std::strerror(EACCES)) == std::string::npos) return 3;
        return 0;
    });
    ::chmod(folder.c_str(), 0700);
    // Compared after the folder is writable again, so that a failure here does not leave a folder
    // that cannot be emptied.
    EXPECT_EQ(outcome, 0);
    EXPECT_EQ(ReadFile(file), "[S]\nk=1\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST_F(IniFileTest, FileTooLargeOrNotAFileReadsEmptyAndRefusesWrites) {
    const fs::path big = dir_ / "big.ini";
    // The text in front of the filler takes the file 8 bytes past the limit. It holds a readable
    // k=1, so a load that kept just the first part would return "1" instead of the fallback.
    const std::string content = "[S]\nk=1\n" + std::string(platform::inifile::kMaxFileSize, ';');
    WriteFile(big, content);
    IniFile ini(big);
    EXPECT_EQ(ini.read("S", "k", "dflt"), "dflt");
    // One line for the one load; the read() above adds none.
    ASSERT_EQ(logged_.size(), 1u);
    EXPECT_NE(logged_[0].find(big.string()), std::string::npos);
    EXPECT_EQ(ini.write("S", "k", "2").code, IniResult::Code::Unreadable);
    // The object holds no lines at this point, so a save that went through would empty the real
    // file.
    EXPECT_EQ(ini.save().code, IniResult::Code::Unreadable);
    EXPECT_EQ(ReadFile(big), content);

    // A folder (or a pipe) in the file's place is not read at all.
    fs::create_directory(dir_ / "folder.ini");
    EXPECT_EQ(ReadIniValue(dir_ / "folder.ini", "S", "k", "dflt"), "dflt");
    ASSERT_EQ(::mkfifo((dir_ / "pipe.ini").c_str(), 0600), 0);
    // This read would hang if opening the pipe waited for a writer.
    EXPECT_EQ(ReadIniValue(dir_ / "pipe.ini", "S", "k", "dflt"), "dflt");
    // One line for each of the three loads that failed: the large file, the folder and the pipe.
    EXPECT_EQ(logged_.size(), 3u);
}

// The reading rule written out as a scan of the whole text on every call, to
// check that the index kept through writes gives the same answers.
struct ReferenceReader {
    std::vector<std::string> lines;

    explicit ReferenceReader(const std::string& text) {
        std::string line;
        for (size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            if (c != '\r' && c != '\n') {
                line += c;
                continue;
            }
            // Skips the LF of a CR LF pair, which would otherwise add an empty line.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            lines.push_back(line);
            line.clear();
        }
        // The last line may have no end. Text that does end in a line break adds no empty line
        // here.
        if (!line.empty()) lines.push_back(line);
    }
    static std::string trim(std::string s) {
        while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.erase(0, 1);
        while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
        return s;
    }
    // Written without the library's lower-casing, so a mistake there would show up as a difference
    // between the two readers.
    static std::string fold(std::string s) {
        for (char& c : s)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return s;
    }
    // The name of a section line, or nothing.
    static std::optional<std::string> sectionOf(const std::string& line) {
        const std::string body = trim(line);
        if (body.empty() || body[0] != '[') return std::nullopt;
        // The "]" is searched in the whole body, hence the minus 1: in "[ c ]" it is at 4, so the
        // three characters after the "[" are taken and trimmed to "c".
        return trim(body.substr(1, body.find(']') == std::string::npos ? std::string::npos
                                                                         : body.find(']') - 1));
    }
    std::optional<std::string> read(const std::string& section, const std::string& key) const {
        size_t i = 0;
        // Lines that are no header stand in as "\x01", which matches none of the section names
        // used in the test.
        while (i < lines.size() &&
               fold(sectionOf(lines[i]).value_or("\x01")) != fold(trim(section)))
            ++i;
        // Steps past the header and stops at the next one, even one of the same name, since the
        // first section alone counts. If no header matched, i is already past the end and the loop
        // does not run.
        for (++i; i < lines.size() && !sectionOf(lines[i]); ++i) {
            const std::string body = trim(lines[i]);
            const size_t eq = lines[i].find('=');
            if (body.empty() || body[0] == ';' || eq == std::string::npos) continue;
            if (fold(trim(lines[i].substr(0, eq))) != fold(trim(key))) continue;
            std::string v = trim(lines[i].substr(eq + 1));
            if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0])
                v = v.substr(1, v.size() - 2);
            return v;
        }
        return std::nullopt;
    }
};

TEST_F(IniFileTest, IndexKeptThroughWritesAnswersAsAScanOfTheText) {
    // Few names and few pieces make repeated sections, repeated keys and hits frequent. " A " also
    // checks that names passed in are trimmed.
    const std::vector<std::string> names = {"a", "B", "c", " A ", "b"};
    const std::vector<std::string> pieces = {"[a]", "[B]", "[ c ]", "[A]", "a=1", "B = 2",
                                             "c='3'", ";a=4", "b", "", "x=\"5\""};
    const char* ends[] = {"\n", "\r\n", "\r"};
    // The fixed seed gives the same files on every run of a build, so a failure can be repeated.
    std::mt19937 rng(12);
    for (int round = 0; round < 300; ++round) {
        std::string text;
        // Draws 0 to 9 lines, so an empty file is among the inputs.
        for (size_t n = rng() % 10; n > 0; --n)
            text += pieces[rng() % pieces.size()] + ends[rng() % 3];
        // In about half the rounds the last character goes: a CR LF shrinks to a bare CR, and a
        // single-byte end disappears, which leaves a last line without one.
        if (rng() % 2 && !text.empty()) text.pop_back();
        const fs::path file = dir_ / "r.ini";
        WriteFile(file, text);
        IniFile ini(file);
        for (int step = 0; step < 6; ++step) {
            // Built from the current text before each write, so the second step onwards compares
            // an index changed by writes with a fresh scan.
            const ReferenceReader ref(ini.contents());
            for (const std::string& s : names)
                for (const std::string& k : names)
                    ASSERT_EQ(ini.has(s, k) ? std::optional(ini.read(s, k)) : std::nullopt,
                              ref.read(s, k))
                        << "[" << s << "] " << k << " in:\n"
                        << ini.contents();
            const std::string& s = names[rng() % names.size()];
            const std::string& k = names[rng() % names.size()];
            ASSERT_TRUE(ini.write(s, k, std::to_string(step)).ok());
        }
    }
}

TEST_F(IniFileTest, ReadingEveryKeyOfManySectionsLooksAtEachLineAFewTimes) {
    std::string text;
    const size_t sections = 40000;
    for (size_t i = 0; i < sections; ++i) text += "[" + std::to_string(i) + "]\nKind=I\n;\nL=n\n";
    // The text has 828890 bytes. Past the limit it would not be loaded, and the counts below would
    // mean nothing.
    ASSERT_LT(text.size(), platform::inifile::kMaxFileSize);
    const size_t lines = 4 * sections;
    const fs::path file = dir_ / "many.ini";
    WriteFile(file, text);
    IniFile ini(file);
    ASSERT_EQ(ini.sectionNames().size(), sections);
    // Loading looks at each of the 160000 lines exactly once.
    EXPECT_EQ(ini.lineVisits(), lines);
    size_t keys = 0;
    for (const std::string& s : ini.sectionNames()) {
        for (const std::string& k : ini.keyNames(s)) {
            ASSERT_TRUE(ini.has(s, k));
            EXPECT_FALSE(ini.read(s, k).empty());
            ++keys;
        }
    }
    EXPECT_EQ(keys, 2 * sections);
    // has() visits no line, while keyNames() and read() visit one per key. That makes 160000 for
    // the load and 80000 for each of the two, 320000 in all, below the bound of 480000.
    EXPECT_LE(ini.lineVisits(), 3 * lines);
    // Writing keeps the index: a new key in the first section moves every
    // later section, and they still read.
    ASSERT_TRUE(ini.write("0", "Folder", "x").ok());
    // The new line above moved this section's header from 159996 to 159997, so the write finds its
    // key only if the index moved along.
    ASSERT_TRUE(ini.write("39999", "Kind", "R").ok());
    EXPECT_EQ(ini.read("1", "kind"), "I");
    EXPECT_EQ(ini.read("39999", "L"), "n");
    EXPECT_EQ(ini.read("39999", "Kind"), "R");
    // The added key costs no visit, the changed one costs one and the three reads one each: 4,
    // within the 10 allowed. An index rebuilt on a write would add 160000.
    EXPECT_LE(ini.lineVisits(), 3 * lines + 10);
}

}  // namespace
