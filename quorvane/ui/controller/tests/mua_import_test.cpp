// Finding other mail programs' accounts in a Wine prefix made by the test,
// the names the import gives them, and the import walk.
#include "quorvane/ui/controller/mua_import.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/ports/ports.h"
#include "platform/testing/testing.h"
#include "quorvane/core/log.h"
#include "quorvane/core/prefs.h"

namespace {

namespace fs = std::filesystem;
using quorvane::TMUAAccount;
using quorvane::TPrefs;

// Makes the parent folders first, as a stream creates none, and writes in binary so that the CR LF
// line ends reach the file unchanged.
void WriteMuaFile(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// A prefix with Outlook Express, Outlook (under the fallback key), Netscape
// and Eudora. Key paths are written as the hive writes them: "\\" for "\".
const char* const kUserReg = R"(WINE REGISTRY Version 2
;; All keys relative to \\User\\S-1-5-21-0-0-0-1000

#arch=win64

[Software\\Microsoft\\Internet Account Manager\\Accounts\\00000001] 1700000000
#time=1da0000000000000
"Account Name"="Mail at \"ISP\""
"Connection Type"=dword:00000003
"POP3 Server"="pop.isp.example"
"POP3 User Name"="jdoe"
"SMTP Server"="smtp.isp.example"
"SMTP Email Address"="jdoe@isp.example"
"SMTP Display Name"="J\xfcrgen Doe"
"POP3 Port"=dword:0000006e
"POP3 Use Sicily"=dword:00000001

[Software\\Microsoft\\Internet Account Manager\\Accounts\\Directory] 1700000000
"Connection Type"=dword:00000003
"POP3 Server"="ignored.example"

[Software\\Microsoft\\Office\\8.0\\Outlook\\OMI Account Manager\\Accounts\\00000002] 1700000000
"Account Name"="Office"
"connection type"=dword:00000003
"pop3 server"="pop.office.example"
"POP3 User Name"="clerk"

[Software\\Netscape\\Netscape Navigator\\biff] 1700000000
"CurrentUser"="nina"

[Software\\Netscape\\Netscape Navigator\\biff\\users\\nina] 1700000000
"defaultServer"="pop.net.example"

[Software\\Netscape\\Netscape Navigator\\biff\\users\\nina\\servers\\pop.net.example] 1700000000
"popstatePath"="C:\\Program Files\\Netscape\\Users\\nina\\Mail\\popstate.dat"

[Software\\Qualcomm\\Eudora\\Settings] 1700000000
[Software\\Qualcomm\\Eudora\\C:\\Eudora Mail] 1700000000
)";

// The POP server is given twice, to show that the later line wins, and that line carries a port
// after the colon.
const char* const kPrefsJs =
    "// Mozilla User Preferences\r\n"
    "user_pref(\"mail.identity.useremail\", \"nina@net.example\");\r\n"
    "user_pref(\"network.hosts.pop_server\", \"old.net.example\");\r\n"
    "user_pref(\"network.hosts.pop_server\", \"pop.net.example:1110\");\r\n"
    "user_pref(\"mail.pop_name\", \"nina\");\r\n"
    "user_pref(\"network.hosts.smtp_server\", \"smtp.net.example\");\r\n";

// Yields two accounts: the one in [Settings] and the one named by Persona0. "Second" must find the
// section [second] without regard to case, and the empty Persona1 adds nothing.
const char* const kEudoraIni =
    "[Settings]\r\nPOPAccount=ed@eu.example\r\nPopServer=pop.eu.example\r\nLoginName=ed\r\n"
    "RealName=Ed\r\nAuthenticateAPOP=1\r\n\r\n"
    "[Personalities]\r\nPersona0=Second\r\nPersona1=\r\n\r\n"
    "[second]\r\nPopServer=pop2.eu.example\r\nLoginName=ed2\r\nPOPPort=1995\r\nAuthenticateAPOP=0\r\n";

class MuaImportTest : public ::testing::Test {
  protected:
    void SetUp() override {
        prefix = tmp.path() / "wine";
        WriteMuaFile(prefix / "user.reg", kUserReg);
        // The registry names popstate.dat in the user's Mail folder. That file is not made;
        // prefs.js lies one folder higher and has to be found from its path.
        WriteMuaFile(prefix / "drive_c" / "Program Files" / "Netscape" / "Users" / "nina" / "prefs.js", kPrefsJs);
        // The folder and file are spelled in another case than the registry's "C:\Eudora Mail", so
        // the lookup must ignore case even on a file system that does not.
        WriteMuaFile(prefix / "drive_c" / "eudora mail" / "EUDORA.INI", kEudoraIni);
        quorvane::SetMessageBoxPort(&boxes);
    }
    void TearDown() override { quorvane::SetMessageBoxPort(nullptr); }
    // Builds the store and the importer anew on each call, so a test can change files in the
    // prefix first. The accounts are returned by value and outlive both.
    std::vector<TMUAAccount> Find() {
        quorvane::TWinePrefixStore store(prefix);
        quorvane::TMUAImport import(store);
        import.FindAccounts();
        return import.Accounts;
    }
    platform::testing::TempDir tmp{"quorvane-mua"};
    platform::ports::RecordingMessageBoxes boxes;
    fs::path prefix;
};

// Four programs give five accounts, as Eudora has two. The "Directory" key adds none, although it
// holds a connection type and a server.
TEST_F(MuaImportTest, FindsTheFourProgramsInOrder) {
    const auto found = Find();
    ASSERT_EQ(found.size(), 5u);
    const TMUAAccount& oe = found[0];
    EXPECT_EQ(oe.ClientTag, "Outlook Express");
    EXPECT_EQ(oe.AccountName, "Mail at \"ISP\"");
    // The hive writes the letter as \xfc; the import gives it back as the two UTF-8 bytes c3 bc.
    EXPECT_EQ(oe.DisplayName, "J\xc3\xbcrgen Doe");
    // The hive holds the port in hexadecimal, and 6e is 110.
    EXPECT_EQ(oe.POP3Port, 110);
    // The kind depends on the setting found: 2 for "POP3 Use Sicily" here, 1 for Eudora's APOP
    // switch set to 1, and 0 when that is 0.
    EXPECT_EQ(oe.AuthKind, 2);
    const TMUAAccount& ns = found[1];
    EXPECT_EQ(ns.ClientTag, "nm4");
    EXPECT_EQ(ns.POP3Server, "pop.net.example");  // the later line wins
    EXPECT_EQ(ns.POP3Port, 1110);
    EXPECT_EQ(ns.SMTPServer, "smtp.net.example");
    // No port is written after the SMTP host, and the reader leaves 0 instead of filling in a
    // default.
    EXPECT_EQ(ns.SMTPPort, 0);
    EXPECT_EQ(ns.EmailAddress, "nina@net.example");
    EXPECT_EQ(found[2].ClientTag, "Eudora");
    EXPECT_EQ(found[2].POP3Server, "pop.eu.example");
    EXPECT_EQ(found[2].AuthKind, 1);
    EXPECT_EQ(found[3].POP3Server, "pop2.eu.example");
    EXPECT_EQ(found[3].POP3Port, 1995);
    EXPECT_EQ(found[3].AuthKind, 0);
    EXPECT_EQ(found[4].ClientTag, "Outlook");  // under the fallback key, names without case
    EXPECT_EQ(found[4].POP3Server, "pop.office.example");
}

// The registry still names the Netscape user, but without prefs.js there is no account to build.
// The other four must be found as before.
TEST_F(MuaImportTest, AnUnreadablePrefsFileHidesOnlyNetscape) {
    fs::remove(prefix / "drive_c" / "Program Files" / "Netscape" / "Users" / "nina" / "prefs.js");
    const auto found = Find();
    ASSERT_EQ(found.size(), 4u);
    for (const auto& a : found) EXPECT_NE(a.ClientTag, "nm4");
}

TEST_F(MuaImportTest, NoPrefixFindsNothingAndPathsStayInside) {
    quorvane::TWinePrefixStore none(tmp.path() / "missing");
    quorvane::TMUAImport import(none);
    import.FindAccounts();
    EXPECT_TRUE(import.Accounts.empty());
    quorvane::TWinePrefixStore store(prefix);
    // An empty result means that the path has no place in the prefix: this one climbs above the
    // drive, the next is a network share, and Q: is not a drive of this prefix.
    EXPECT_TRUE(store.LocalPath("C:\\..\\..\\etc\\passwd").empty());
    EXPECT_TRUE(store.LocalPath("\\\\server\\share\\x").empty());
    EXPECT_TRUE(store.LocalPath("Q:\\x").empty());
    // The result carries the spelling found on disk, not the one asked for.
    EXPECT_EQ(store.LocalPath("c:\\PROGRAM FILES\\netscape"), prefix / "drive_c" / "Program Files" / "Netscape");
}

// The reader reports a missing port as 0, and 110 is filled in only when the row is imported. A
// file that names no POP server gives no account.
TEST_F(MuaImportTest, NetscapeHostWithoutPortImportsPort110) {
    auto a = quorvane::ParseNetscapePrefs("user_pref(\"network.hosts.pop_server\", \"pop.x.example\");\n"
                                          "user_pref(\"mail.pop_name\", \"u\");\n");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->POP3Port, 0);
    std::vector<TMUAAccount> rows{*a};
    TPrefs account, tree;
    // Names are chosen before the import. With no display or account name, the server's name is
    // used.
    quorvane::ChooseImportNames(rows, account);
    EXPECT_EQ(rows[0].ImportName, "pop.x.example");
    ASSERT_TRUE(quorvane::ImportAccountRows(rows, 1, 1, tree, account));
    EXPECT_EQ(tree.FindFolder("1")->GetPrefInteger("pop port", 0), 110);
    EXPECT_FALSE(quorvane::ParseNetscapePrefs("user_pref(\"mail.pop_name\", \"u\");"));
}

// Taken names are compared without case, both with existing accounts and with earlier rows. "home"
// meets "Home" and "Home copy" and so becomes "home copy 2"; "work;" loses its semicolon, meets
// "WORK" and becomes "work copy". A row with nothing to go by is called "Default".
TEST(MuaImportNames, CopiesAndTakenNamesWithoutCase) {
    TPrefs account;
    account.ForceFolder("1")->SetOrAddPref("name", "WORK");
    std::vector<TMUAAccount> rows(5);
    rows[0].DisplayName = "Home";
    rows[1].DisplayName = "Home";
    rows[2].DisplayName = "home";
    rows[3].AccountName = "work;";
    rows[4].POP3Server = "";
    quorvane::ChooseImportNames(rows, account);
    EXPECT_EQ(rows[0].ImportName, "Home");
    EXPECT_EQ(rows[1].ImportName, "Home copy");
    EXPECT_EQ(rows[2].ImportName, "home copy 2");
    EXPECT_EQ(rows[3].ImportName, "work copy");
    EXPECT_EQ(rows[4].ImportName, "Default");
}

// The second row matches the existing account on server and user name without regard to case. The
// walk reports it and ends there: the first row stays imported, the third is never reached, and
// the result is still true.
TEST_F(MuaImportTest, TheWalkStopsAtAnAccountAlreadySetUp) {
    TPrefs account;
    TPrefs* existing = account.ForceFolder("1");
    existing->SetOrAddPref("name", "Mine");
    existing->SetOrAddPref("popserver", "POP.two.example");
    existing->SetOrAddPref("username", "Two");
    std::vector<TMUAAccount> rows(3);
    const char* servers[] = {"pop.one.example", "pop.two.example", "pop.three.example"};
    for (int i = 0; i < 3; ++i) {
        rows[size_t(i)].POP3Server = servers[i];
        rows[size_t(i)].POP3UserName = i == 1 ? "two" : "u";
        rows[size_t(i)].ClientTag = "Eudora";
        rows[size_t(i)].AuthKind = 1;
    }
    quorvane::ChooseImportNames(rows, account);
    TPrefs tree;
    EXPECT_TRUE(quorvane::ImportAccountRows(rows, 1, 3, tree, account));
    // One folder and not two, because the row after the match was not walked.
    ASSERT_EQ(tree.FolderCount(), 1);
    const TPrefs* one = tree.FindFolder("1");
    EXPECT_EQ(one->GetPrefString("popserver", ""), "pop.one.example");
    EXPECT_TRUE(one->GetPrefBoolean("secure authentication", false));
    EXPECT_EQ(one->GetPrefString("secure auth protocol", ""), "apop");
    EXPECT_EQ(one->GetPrefString("importedfrom", ""), "Eudora");
    EXPECT_EQ(one->FindItem("account kind"), nullptr);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text,
              "The account 'pop.two.example' from Eudora is already set up in Quorvane as 'Mine', and doesn't "
              "need to be imported.");

    // Nothing picked: the warning, and the dialog stays.
    TPrefs empty;
    // The start, 4, lies beyond the end, 3, so there is no row to import and the result is false.
    EXPECT_FALSE(quorvane::ImportAccountRows(rows, 4, 3, empty, account));
    EXPECT_EQ(boxes.shown().back().text, "No accounts are selected");

    // The tree's key "1" is taken among the real accounts, so the imported one is added under the
    // next key, "2".
    const auto keys = quorvane::AddImportedAccounts(tree, account);
    ASSERT_EQ(keys, std::vector<std::string>{"2"});
    EXPECT_EQ(account.FindFolder("2")->GetPrefString("popserver", ""), "pop.one.example");
}

}  // namespace

namespace {

using platform::testing::Repeated;

// The limit is proportional to the text, about 480,000 visits for some 60,000 characters. Copying
// the path so far at every level would touch about 600 million.
TEST(MuaReaders, ADeepKeyPathIsReadInOnePass) {
    // 20,000 components: every key on the way exists, each stores only its
    // own name, and nothing is made per level from the whole path.
    const std::string path = Repeated("k\\\\", 20000) + "leaf";
    const std::string text = "[" + path + "] 1700000000\n\"Name\"=\"deep\"\n";
    quorvane::TWineHive hive;
    uint64_t visits = 0;
    hive.Parse(text, &visits);
    EXPECT_GT(visits, 0u);
    EXPECT_LE(visits, 8 * text.size());
    // Lookups use single backslashes, while the hive text doubles them.
    const std::string plain = Repeated("k\\", 20000) + "leaf";
    ASSERT_NE(hive.Find(plain, "name"), nullptr);
    EXPECT_EQ(hive.Find(plain, "name")->Text, "deep");
    // The path matches in upper case and with a backslash at its end, and only the direct child is
    // listed.
    EXPECT_EQ(hive.SubkeyNames(Repeated("K\\", 20000)), std::vector<std::string>{"leaf"});
    EXPECT_EQ(hive.SubkeyNames("k\\k"), std::vector<std::string>{"k"});
    // The empty path is the root, which exists once a hive has been parsed but not in a new one,
    // as the last check shows.
    EXPECT_TRUE(hive.KeyExists(""));
    // One "k" too many: the only key below the last one is "leaf".
    EXPECT_FALSE(hive.KeyExists(Repeated("k\\", 20001)));
    EXPECT_FALSE(quorvane::TWineHive().KeyExists(""));
}

// Searching all sections for each personality would take some 400 million looks at lines; the
// limit allows 200,000. There is no [Settings] section, so the accounts are exactly the 10,000
// personalities.
TEST(MuaReaders, ManyEudoraPersonalitiesAreEachLookedUpOnce) {
    std::string ini = "[Personalities]\n";
    for (int i = 0; i < 10000; ++i)
        ini += "Persona" + std::to_string(i) + "=<P" + std::to_string(i) + ">\n";
    ini += "\n";
    for (int i = 0; i < 10000; ++i)
        ini += "[<P" + std::to_string(i) + ">]\nPOPServer=pop" + std::to_string(i) +
               ".example\nLoginName=u\n\n";
    uint64_t visits = 0;
    const auto accounts = quorvane::ParseEudoraIni(ini, &visits);
    ASSERT_EQ(accounts.size(), 10000u);
    EXPECT_EQ(accounts[9999].POP3Server, "pop9999.example");
    EXPECT_GT(visits, 0u);
    EXPECT_LE(visits, 4 * 50000u);  // a few looks at each of the 50,000 lines
    // One section named by every personality is read once as well.
    std::string same = "[Personalities]\n" + Repeated("P=<S>\n", 10000) + "\n[<S>]\n" +
                       Repeated("POPServer=pop.example\n", 10000) + "LoginName=u\n";
    // Set back so that the limit below covers the second text alone, which has 20,004 lines.
    visits = 0;
    EXPECT_EQ(quorvane::ParseEudoraIni(same, &visits).size(), 10000u);
    EXPECT_LE(visits, 4 * 20004u);
}

}  // namespace
