/*
 * Checks the pure rules behind the settings: the interval table, the choice of files and transfer
 * modes, the remote name of a local file, and the clean-up of box texts. No engine, server or
 * window is involved. The filter and target tests fill a MirrorSettings with box texts and pass it
 * to the function under test, mostly from tables of cases. The other tests hand plain strings to
 * the helpers, which makes each expected value readable as a rule.
 */
#include "traytools/tarnwick/mirror_settings.h"

#include <gtest/gtest.h>

using namespace traytools::tarnwick;

TEST(IntervalTableTest, BuiltFromItsTextInOrder) {
    const auto& table = IntervalTable();
    ASSERT_EQ(table.size(), 19u);
    EXPECT_EQ(table[0].label, "sofort");
    EXPECT_EQ(table[0].seconds, 3);
    EXPECT_EQ(table[4].label, "1 Minute");
    EXPECT_EQ(table[4].seconds, 60);
    EXPECT_EQ(table[11].label, "1 Stunde");
    EXPECT_EQ(table[18].label, "3 Tage");
    // Three days are 3 x 86,400 = 259,200 seconds, and the wrap value used below is 100 times
    // that.
    EXPECT_EQ(table[18].seconds, 259200);
    // The counter wraps at a multiple of every interval.
    for (const auto& row : table) EXPECT_EQ(25'920'000 % row.seconds, 0) << row.label;

    // Rows are split at the bar and dropped when they have no colon, no number, a zero or a blank
    // before the number. A zero must not get through, because the remainder by it is undefined. Of
    // the six rows, a and e stay.
    const auto odd = ParseIntervalTable("a:1|kaputt|b:x|c:0|d: 5|e:7");
    ASSERT_EQ(odd.size(), 2u);
    EXPECT_EQ(odd[0].label, "a");
    EXPECT_EQ(odd[1].label, "e");
}

namespace {
// Fills the three list boxes and leaves the other settings at their defaults.
MirrorSettings withLists(std::string text, std::string excluded, std::string binary) {
    MirrorSettings s;
    s.boxes[BoxTextTypes] = std::move(text);
    s.boxes[BoxExcluded] = std::move(excluded);
    s.boxes[BoxBinaryTypes] = std::move(binary);
    return s;
}
}  // namespace

// The lists are words parted by blanks, compared with the end of the path without regard to case.
// The text list wins over the binary list.
TEST(FiltersTest, TransferTypeByEnding) {
    const MirrorSettings s = withLists(".htm .html  x.txt", "", ".gif .HTM .jpg");
    struct Case {
        const char* path;
        bool taken;
        bool binary;
    } cases[] = {
        {"/s/index.HTM", true, false},                                    // in both lists: text
        {"/s/a.Gif", true, true},        {"/s/notes.txt", false, false},  // the ending is "x.txt"
        {"/s/box.txt", true, false},  // an ending, not an extension
        {"/s/photo.jpeg", false, false}, {"/s/htm", false, false},       {"", false, false},
    };
    for (const auto& c : cases) {
        // Starts as the opposite of the expected value, so that a function which forgets to set it
        // is caught. For a file that is not taken the value has no meaning and is not checked.
        bool binary = !c.binary;
        EXPECT_EQ(TransferTypeOf(s, c.path, binary), c.taken) << c.path;
        if (c.taken) {
            EXPECT_EQ(binary, c.binary) << c.path;
        }
    }
}

// A pattern matches as plain text anywhere in the part below the watched folder, ignoring case and
// the direction of slashes. That part keeps its leading slash: template.htm is refused as
// "/template.htm", while "/mytemp/a.htm" does not contain "/temp".
TEST(FiltersTest, ExcludedPatternsAnywhereBelowTheWatchedFolder) {
    MirrorSettings defaults = withLists("", DefaultBox(BoxExcluded), "");  // "\temp \tmp \backups"
    struct Case {
        const char* folder;
        const char* path;
        bool accepted;
    } cases[] = {
        {"/site/", "/site/template.htm", false},  // "/temp" occurs in it
        {"/site/", "/site/TMP/a.htm", false},
        {"/site/", "/site/Backups2/a.htm", false},
        {"/site/", "/site/index.htm", true},
        {"/site/", "/site/mytemp/a.htm", true},
        // A watched folder below a folder named tmp mirrors its files.
        {"/tmp/site/", "/tmp/site/index.htm", true},
        {"/home/u/tmp/", "/home/u/tmp/index.htm", true},
        {"/tmp/site/", "/tmp/site/tmp/a.htm", false},
        {"/site/", "/tmp/a.htm", false},  // outside the folder: the whole path
    };
    for (const auto& c : cases) {
        defaults.boxes[BoxLocalFolder] = c.folder;
        EXPECT_EQ(NotInExcludedFolder(defaults, c.path), c.accepted) << c.path;
    }
    // A list of blanks holds no pattern. An empty pattern would occur in every path and exclude
    // everything.
    EXPECT_TRUE(NotInExcludedFolder(withLists("", "  ", ""), "/any"));
}

// A file directly in the watched folder gets the remote folder as typed, "/www", while one in a
// subfolder gets a path with a closing slash, "/www/img/". The name case applies to the remote
// folder too, so "/Www" becomes "/WWW". A backslash in a local folder name is an ordinary
// character and stays.
TEST(RemoteTargetTest, FolderNameAndUrlOfEachFile) {
    struct Case {
        const char* remote;
        const char* file;
        NameCase nameCase;
        const char* dir;
        const char* name;
        const char* url;
    } cases[] = {
        {"/www", "/site/img/Logo.GIF", NameCase::Lower, "/www/img/", "logo.gif",
         "ftp://host/www/img/logo.gif"},
        {"/www", "/site/Index.htm", NameCase::Keep, "/www", "Index.htm",
         "ftp://host/www/Index.htm"},
        {"/Www", "/site/a/b/x.htm", NameCase::Upper, "/WWW/A/B/", "X.HTM",
         "ftp://host/WWW/A/B/X.HTM"},
        {"", "/site/x.htm", NameCase::Keep, "", "x.htm", "ftp://host//x.htm"},
        {"", "/site/img/x.htm", NameCase::Keep, "img/", "x.htm", "ftp://host/img/x.htm"},
        {"/", "/site/x.htm", NameCase::Keep, "/", "x.htm", "ftp://host/x.htm"},
        {"/", "/site/img/x.htm", NameCase::Keep, "/img/", "x.htm", "ftp://host/img/x.htm"},
        {"www", "/site/a\\b/x.htm", NameCase::Keep, "www/a\\b/", "x.htm",
         "ftp://host/www/a\\b/x.htm"},
    };
    for (const auto& c : cases) {
        MirrorSettings s;
        s.boxes[BoxServer] = "host";
        s.boxes[BoxRemoteFolder] = c.remote;
        s.boxes[BoxLocalFolder] = "/site/";
        s.nameCase = c.nameCase;
        RemoteTarget t;
        // The fields of t are compared below and mean something only after success, hence the
        // ASSERT.
        ASSERT_TRUE(RemoteTargetOf(s, c.file, t)) << c.file;
        EXPECT_EQ(t.remoteDir, c.dir) << c.remote << " " << c.file;
        EXPECT_EQ(t.remoteName, c.name) << c.file;
        EXPECT_EQ(t.url, c.url) << c.file;
    }
    MirrorSettings s;
    s.boxes[BoxLocalFolder] = "/site/";
    RemoteTarget t;
    EXPECT_FALSE(RemoteTargetOf(s, "/Site/x.htm", t));  // the prefix test is exact
    EXPECT_FALSE(RemoteTargetOf(s, "/other/x.htm", t));
}

TEST(PathHelpersTest, SplitPathAndSlashes) {
    // The preset value shows that a path without a slash leaves the folder argument untouched.
    std::string folder = "kept", name;
    SplitPath("plain.txt", folder, name);
    EXPECT_EQ(folder, "kept");
    EXPECT_EQ(name, "plain.txt");
    SplitPath("/a/b/c.txt", folder, name);
    EXPECT_EQ(folder, "/a/b/");
    EXPECT_EQ(name, "c.txt");
    // Mode 0 turns the separators into backslashes, mode 1 into slashes.
    EXPECT_EQ(ConvertSlashes("a/b\\c", 0), "a\\b\\c");
    EXPECT_EQ(ConvertSlashes("a/b\\c", 1), "a/b/c");
    EXPECT_EQ(ApplyNameStyle(NameCase::Keep, "AbC"), "AbC");
}

TEST(LeaveBoxTest, EachBoxHasItsRule) {
    EXPECT_EQ(LeaveServerBox("ftp://host/"), "host");
    EXPECT_EQ(LeaveServerBox(" ftp://127.0.0.1:2121/ "), "127.0.0.1:2121");
    EXPECT_EQ(LeaveServerBox("FTP://host"), "FTP:host");  // only "ftp:" as written
    // Backslashes are turned first, so the closing one is cut off like a slash.
    EXPECT_EQ(LeaveRemoteFolderBox("\\www\\htdocs\\"), "/www/htdocs");
    EXPECT_EQ(LeaveRemoteFolderBox(" / "), "");
    // The closing slash is added once, and a backslash inside the name is kept. Blank input stays
    // empty, because a slash added to it would name the root folder.
    EXPECT_EQ(LeaveLocalFolderBox(" /srv/site "), "/srv/site/");
    EXPECT_EQ(LeaveLocalFolderBox("/srv/a\\b/"), "/srv/a\\b/");
    EXPECT_EQ(LeaveLocalFolderBox("  "), "");
    EXPECT_EQ(LeaveTextTypesBox(" a   b  c "), "a b c");
}
