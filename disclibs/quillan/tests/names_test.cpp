#include <gtest/gtest.h>

#include <set>
#include <string>

#include "disclibs/quillan/quillan.h"

namespace {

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
    const size_t dot = name.rfind('.');
    const std::string base = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string ext = dot == std::string::npos ? "" : name.substr(dot);
    if (base.size() > 8 || ext.size() > 4) return false;
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.')) return false;
    return true;
}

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
    const Case cases[] = {
        {"readme.txt", "README.TXT"},     {"New folder", "NEWFOL~1"},     {"Long File Name.html", "LONGFI~1.HTM"},
        {"a+b,c.txt", "A_B_C~1.TXT"},     {"Grüße.doc", "GR__E~1.DOC"}, {"my.archive.tar.gz", "MYARCH~1.GZ"},
        {".hidden", "HIDDEN~1"},          {"   ", "_~1"},                    {"ABCDEFGH", "ABCDEFGH"},
    };
    for (const Case& c : cases) EXPECT_EQ(gen(c.longName, 14, &parent, 0), c.shortName) << c.longName;
}

TEST(Names, GeneratedNamesAreUniqueInTheirFolder) {
    for (int flag : {0, 1}) {
        CFileNodeEx parent;
        parent.SetFileAttributesA(FILE_ATTRIBUTE_DIRECTORY);
        std::set<std::string> seen;
        for (int i = 0; i < 15; ++i) {
            const std::string name = gen("Project notes " + std::to_string(i) + ".txt", 14 - flag, &parent, flag);
            EXPECT_TRUE(seen.insert(name).second) << name;
            WIN32_FIND_DATAA e = namedEntry("Project notes " + std::to_string(i) + ".txt");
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
    const char* names[] = {"TAKEN.TXT", "a-b.txt",   "Grüße.doc", "my file (2).jpeg", "...", "",
                           "x.y.z",     "über.ÄÖÜ", "12345678901234567890", "A~1.TXT", "$dollar.!x"};
    for (const char* n : names) {
        const std::string out = gen(n, 13, &parent, 1);
        EXPECT_TRUE(passesIsoShortNameTest(out)) << n << " -> " << out;
        EXPECT_FALSE(parent.IsShortFileNameExist(out, nullptr, 1)) << n << " -> " << out;
    }
    EXPECT_EQ(gen("a-b.txt", 13, &parent, 1), "A_B_1.TXT");
    EXPECT_EQ(gen("TAKEN.TXT", 13, &parent, 1), "TAKEN_1.TXT");
    parent.DeleteNode();
}

TEST(Names, OutputIsBoundedByItsSize) {
    char out[6];
    EXPECT_EQ(GenShortFileName("Long File Name.html", out, sizeof out, nullptr, nullptr, 0), 5u);
    EXPECT_STREQ(out, "LONGF");
}

TEST(Names, NodesWhoseLongNameDoesNotFitGetAShortNameWhenMade) {
    CFileNodeEx parent;
    parent.SetFileAttributesA(FILE_ATTRIBUTE_DIRECTORY);
    WIN32_FIND_DATAA fits = namedEntry("readme.txt");
    WIN32_FIND_DATAA longer = namedEntry("Read me first.txt");
    CFileNodeEx a(&fits, 0, "", &parent, 2, 0);
    CFileNodeEx b(&longer, 0, "", &parent, 2, 0);
    EXPECT_EQ(a.GetShortFileName(1), "");
    EXPECT_EQ(a.GetShortFileName(0), "README.TXT");
    EXPECT_EQ(b.GetShortFileName(1), "README~1.TXT");
}

}  // namespace
