/*
 * Checks name comparison and the making of short names, both by calling the generator directly and
 * by adding nodes to a folder. The generator only proposes a name; it counts as taken once a node
 * carrying it is among the folder's children. Tests that need clashes therefore add each node
 * before asking for the next name. The later tests follow what happens to names already given out:
 * a sibling claiming one, a rename, a deletion, or a change to the child list behind the folder's
 * back.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "disclibs/quillan/quillan.h"

namespace {

// Leaves the alternate name to the caller; tests that want a particular short name write it into
// the entry before making the node.
WIN32_FIND_DATAA namedEntry(const std::string& name, uint32_t attributes = FILE_ATTRIBUTE_ARCHIVE) {
    WIN32_FIND_DATAA e;
    std::snprintf(e.cFileName, sizeof e.cFileName, "%s", name.c_str());
    e.dwFileAttributes = attributes;
    return e;
}

// The ISO short-name test as the layout checks state it: 1 to 12
// characters, base up to 8, extension up to 4 with its dot, A-Z, digits,
// "_" and ".".
bool passesIsoShortNameTest(const std::string& name) {
    if (name.empty() || name.size() > 12) return false;
    // The split is at the last dot and the extension keeps it, so the limit of 4 below means the
    // dot and three characters.
    const size_t dot = name.rfind('.');
    const std::string base = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string ext = dot == std::string::npos ? "" : name.substr(dot);
    if (base.size() > 8 || ext.size() > 4) return false;
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.')) return false;
    return true;
}

// `size` must not exceed the 16 bytes of `out`. The null node means that no child is left out of
// the uniqueness check.
std::string gen(const std::string& name, size_t size, CFileNode* parent, int flag) {
    char out[16];
    GenShortFileName(name, out, size, parent, nullptr, flag);
    return out;
}

TEST(Names, CompareWithoutCaseAcrossScripts) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    // "ß" has no single-character upper case, so "Grüße" and "GRÜSSE" differ. The \xff cases are
    // invalid UTF-8: the letter before the byte still folds, the byte itself must match.
    const Case cases[] = {
        {"Readme.TXT", "README.txt", true},  {"Grüße", "GRÜSSE", false}, {"Ärger", "äRGER", true},
        {"ΣΟΦΙΑ", "σοφια", true},            {"Жук", "жУК", true},       {"file", "file ", false},
        {"a\xff", "A\xff", true},            {"a\xff", "a\xfe", false},  {"", "", true},
    };
    for (const Case& c : cases) EXPECT_EQ(quillan::SameName(c.a, c.b), c.same) << c.a << " / " << c.b;
    EXPECT_EQ(quillan::UpperName("straße ä"), "STRAßE Ä");
}

TEST(Names, ShortNamesForNewFoldersFollowTheDosConventions) {
    CFileNodeEx parent;
    parent.SetFileAttributesA(FILE_ATTRIBUTE_DIRECTORY);
    struct Case {
        const char* longName;
        const char* shortName;
    };
    // For "Long File Name.html" the blanks go, the base is cut to LONGFI, and the extension to
    // HTM. Only the last dot starts an extension, so "my.archive.tar.gz" gives MYARCH and GZ,
    // while the leading dot of ".hidden" starts none.
    const Case cases[] = {
        {"readme.txt", "README.TXT"},     {"New folder", "NEWFOL~1"},     {"Long File Name.html", "LONGFI~1.HTM"},
        {"a+b,c.txt", "A_B_C~1.TXT"},     {"Grüße.doc", "GR__E~1.DOC"}, {"my.archive.tar.gz", "MYARCH~1.GZ"},
        {".hidden", "HIDDEN~1"},          {"   ", "_~1"},                    {"ABCDEFGH", "ABCDEFGH"},
    };
    // Nothing is added to the parent between cases, so every changed name gets number 1.
    for (const Case& c : cases) EXPECT_EQ(gen(c.longName, 14, &parent, 0), c.shortName) << c.longName;
}

TEST(Names, GeneratedNamesAreUniqueInTheirFolder) {
    for (int flag : {0, 1}) {
        CFileNodeEx parent;
        parent.SetFileAttributesA(FILE_ATTRIBUTE_DIRECTORY);
        std::set<std::string> seen;
        // Fifteen names take the numbers past 9, where the second digit costs the base a
        // character: PROJEC~1, but PROJE~10.
        for (int i = 0; i < 15; ++i) {
            const std::string name = gen("Project notes " + std::to_string(i) + ".txt", 14 - flag, &parent, flag);
            EXPECT_TRUE(seen.insert(name).second) << name;
            WIN32_FIND_DATAA e = namedEntry("Project notes " + std::to_string(i) + ".txt");
            // The generated name goes into the entry as its alternate name, so the node carries it
            // and the next round finds it taken.
            std::snprintf(e.cAlternateFileName, sizeof e.cAlternateFileName, "%s", name.c_str());
            auto* child = new CFileNodeEx(&e, 0, "", &parent, 2, 0);
            ASSERT_EQ(parent.AddChild(child), 0u);
        }
        EXPECT_TRUE(seen.count(flag ? "PROJEC_1.TXT" : "PROJEC~1.TXT"));
        EXPECT_TRUE(seen.count(flag ? "PROJE_10.TXT" : "PROJE~10.TXT"));
        parent.DeleteNode();
    }
}

TEST(Names, IsoShortNamesAlwaysPassTheShortNameTest) {
    CFileNodeEx parent;
    parent.SetFileAttributesA(FILE_ATTRIBUTE_DIRECTORY);
    WIN32_FIND_DATAA e = namedEntry("TAKEN.TXT");
    ASSERT_EQ(parent.AddChild(new CFileNodeEx(&e, 0, "", &parent, 2, 0)), 0u);
    // The list includes names with no usable character at all, such as "..." and the empty one,
    // which must still yield a valid name.
    const char* names[] = {"TAKEN.TXT", "a-b.txt",   "Grüße.doc", "my file (2).jpeg", "...", "",
                           "x.y.z",     "über.ÄÖÜ", "12345678901234567890", "A~1.TXT", "$dollar.!x"};
    for (const char* n : names) {
        const std::string out = gen(n, 13, &parent, 1);
        EXPECT_TRUE(passesIsoShortNameTest(out)) << n << " -> " << out;
        EXPECT_FALSE(parent.IsShortFileNameExist(out, nullptr, 1)) << n << " -> " << out;
    }
    // The hyphen had to change, so a number is added although no sibling holds A_B.TXT. TAKEN.TXT
    // is valid as it stands and gets its number only because it is taken.
    EXPECT_EQ(gen("a-b.txt", 13, &parent, 1), "A_B_1.TXT");
    EXPECT_EQ(gen("TAKEN.TXT", 13, &parent, 1), "TAKEN_1.TXT");
    parent.DeleteNode();
}

// Adds a file the way the layout does: a node made from its directory
// entry (short name generated when the long one is not 8.3), then linked.
CFileNode* addFile(CFileNode& folder, const std::string& name) {
    WIN32_FIND_DATAA e = namedEntry(name);
    auto* child = new CFileNodeEx(&e, 0, "", &folder, 2, 0);
    // EXPECT rather than ASSERT, since an ASSERT cannot be used in a function that returns a
    // value. The folder owns the child from here on.
    EXPECT_EQ(folder.AddChild(child), 0u) << name;
    return child;
}

TEST(Names, AnEightDotThreeNameWinsItFromAGeneratedOneInEitherOrder) {
    struct Case {
        std::vector<const char*> order;
        std::vector<const char*> shortNames;  // in the same order
    };
    // In the third case the two long names first get ~1 and ~2. Then "longfi~1.txt" claims ~1, and
    // the first file moves to ~3 because ~2 is still held.
    const Case cases[] = {
        {{"Long file name.txt", "longfi~1.txt"}, {"LONGFI~2.TXT", "LONGFI~1.TXT"}},
        {{"longfi~1.txt", "Long file name.txt"}, {"LONGFI~1.TXT", "LONGFI~2.TXT"}},
        {{"Long file name.txt", "Long file name 2.txt", "longfi~1.txt"},
         {"LONGFI~3.TXT", "LONGFI~2.TXT", "LONGFI~1.TXT"}},
        {{"New folder", "Newfol~1"}, {"NEWFOL~2", "NEWFOL~1"}},
    };
    for (const Case& c : cases) {
        CFileNodeEx folder;
        folder.SetFileAttributesA(FILE_ATTRIBUTE_DIRECTORY);
        std::vector<CFileNode*> nodes;
        for (const char* name : c.order) nodes.push_back(addFile(folder, name));
        std::set<std::string> distinct;
        // Short names are read only after all files are in, as a later file can change an earlier
        // one's.
        for (size_t i = 0; i < nodes.size(); ++i) {
            EXPECT_EQ(nodes[i]->GetShortFileName(0), c.shortNames[i]) << c.order[i];
            distinct.insert(nodes[i]->GetShortFileName(0));
        }
        EXPECT_EQ(distinct.size(), nodes.size());
    }
}

TEST(Names, ANameOnAnEarlierSessionIsNotMoved) {
    CFileNodeEx folder;
    folder.SetFileAttributesA(FILE_ATTRIBUTE_DIRECTORY);
    CFileNode* old = addFile(folder, "Long file name.txt");
    // The mark must be set before the second file is added, because AddChild settles the clash.
    // Both nodes then end up with the same short name.
    old->SetWrittenInCD(1);
    CFileNode* fits = addFile(folder, "longfi~1.txt");
    EXPECT_EQ(old->GetShortFileName(0), "LONGFI~1.TXT");
    EXPECT_EQ(fits->GetShortFileName(0), "LONGFI~1.TXT");
}

TEST(Names, TheFolderIndexFollowsRenamesDeletionsAndDirectListChanges) {
    CFileNodeEx folder;
    folder.SetFileAttributesA(FILE_ATTRIBUTE_DIRECTORY);
    CFileNode* a = addFile(folder, "Project notes a.txt");  // PROJEC~1.TXT
    CFileNode* b = addFile(folder, "Project notes b.txt");  // PROJEC~2.TXT
    EXPECT_EQ(b->GetShortFileName(0), "PROJEC~2.TXT");
    // A freed number is offered again.
    ASSERT_TRUE(folder.DeleteChild(a));
    // DeleteChild only unlinks, so the test frees the node itself.
    delete a;
    EXPECT_FALSE(folder.IsShortFileNameExist("projec~1.txt", nullptr, 1));
    EXPECT_EQ(gen("Project notes c.txt", 14, &folder, 0), "PROJEC~1.TXT");
    // Setters move the node's names in the index.
    b->SetShortFileName("OTHER.TXT");
    EXPECT_FALSE(folder.IsShortFileNameExist("PROJEC~2.TXT", nullptr, 1));
    EXPECT_TRUE(folder.IsShortFileNameExist("other.txt", nullptr, 1));
    // Leaving out `b` itself means its own name is no clash.
    EXPECT_FALSE(folder.IsShortFileNameExist("other.txt", b, 1));
    b->SetISOFileName("ISO_1.TXT");
    EXPECT_TRUE(folder.IsShortFileNameExist("ISO_1.TXT", nullptr, 1));
    // A node added to the list past AddChild is found all the same.
    WIN32_FIND_DATAA e = namedEntry("Direct.txt");
    std::snprintf(e.cAlternateFileName, sizeof e.cAlternateFileName, "DIRECT~1.TXT");
    auto* direct = new CFileNodeEx(&e, 0, "", &folder, 2, 0);
    // The index knows one child, `b`, while the list now holds two; that difference makes the next
    // look-up rebuild it.
    folder.GetChildListPtr()->AddTail(direct);
    EXPECT_TRUE(folder.IsShortFileNameExist("DIRECT~1.TXT", nullptr, 1));
    // Emptying the list through the list itself leaves nothing behind.
    folder.GetChildListPtr()->RemoveFreeAll();
    EXPECT_FALSE(folder.IsShortFileNameExist("OTHER.TXT", nullptr, 1));
    EXPECT_FALSE(folder.IsShortFileNameExist("DIRECT~1.TXT", nullptr, 1));
}

TEST(Names, AddingThousandsOfSimilarNamesTakesWorkInProportion) {
    constexpr int kFiles = 5000;
    CFileNodeEx folder;
    folder.SetFileAttributesA(FILE_ATTRIBUTE_DIRECTORY);
    // The counter runs for the whole process, so only the difference belongs to this test. The
    // bound at the end allows ten steps per file, 50,000 in all.
    const uint64_t before = quillan::ShortNameSteps();
    std::set<std::string> names;
    for (int i = 1; i <= kFiles; ++i) {
        char name[40];
        std::snprintf(name, sizeof name, "holiday photo %05d.jpg", i);
        names.insert(addFile(folder, name)->GetShortFileName(0));
    }
    const uint64_t steps = quillan::ShortNameSteps() - before;
    EXPECT_EQ(names.size(), size_t(kFiles));
    // The same names a search from "~1" gives: the n-th file takes number n.
    EXPECT_TRUE(names.count("HOLIDA~1.JPG"));
    // Base and number share eight characters: "~5000" takes five and leaves HOL.
    EXPECT_TRUE(names.count("HOLID~10.JPG"));
    EXPECT_TRUE(names.count("HOLI~100.JPG"));
    EXPECT_TRUE(names.count("HOL~5000.JPG"));
    // Trying each number against each sibling would take some 10^7 steps.
    EXPECT_LT(steps, uint64_t(10) * kFiles);
}

TEST(Names, OutputIsBoundedByItsSize) {
    char out[6];
    // Size 6 leaves five characters and the terminator, so the result is cut even before its "~1".
    // A null parent means no names are taken.
    EXPECT_EQ(GenShortFileName("Long File Name.html", out, sizeof out, nullptr, nullptr, 0), 5u);
    EXPECT_STREQ(out, "LONGF");
}

TEST(Names, NodesWhoseLongNameDoesNotFitGetAShortNameWhenMade) {
    CFileNodeEx parent;
    parent.SetFileAttributesA(FILE_ATTRIBUTE_DIRECTORY);
    WIN32_FIND_DATAA fits = namedEntry("readme.txt");
    WIN32_FIND_DATAA longer = namedEntry("Read me first.txt");
    // Neither node is added to the parent: the short name already comes from the constructor.
    // "readme.txt" fits 8.3, so its stored short name stays empty and the upper-case long name
    // stands in.
    CFileNodeEx a(&fits, 0, "", &parent, 2, 0);
    CFileNodeEx b(&longer, 0, "", &parent, 2, 0);
    EXPECT_EQ(a.GetShortFileName(1), "");
    EXPECT_EQ(a.GetShortFileName(0), "README.TXT");
    EXPECT_EQ(b.GetShortFileName(1), "README~1.TXT");
}

}  // namespace
