// The user's mail program: the desktop's mail programs from desktop entries
// in temporary XDG folders, the command line split, and starting a small
// program that writes down the arguments it was given.
#include "quorvane/ui/controller/mail_client.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "quorvane/core/prefs.h"
#include "quorvane/ui/controller/desktop_entry.h"
#include "quorvane/ui/controller/tests/controller_fixture.h"

using namespace quorvane;

namespace {

// Points the system's XDG data and config folders into the temporary folder, so the mail programs
// installed on the machine running the tests cannot change the results. The tests use "data" and
// "config" under tmp as the user's own folders, which take precedence over "system" and "xdg".
class MailClient : public controller_fakes::ControllerFixture {
  protected:
    void SetUp() override {
        ControllerFixture::SetUp();
        ::setenv("XDG_DATA_DIRS", (tmp / "system").c_str(), 1);
        ::setenv("XDG_CONFIG_DIRS", (tmp / "xdg").c_str(), 1);
        StartProgramLog();
    }
    // The variables belong to the whole process, so they are removed again; otherwise later tests
    // would search folders meant for this one.
    void TearDown() override {
        ::unsetenv("XDG_DATA_DIRS");
        ::unsetenv("XDG_CONFIG_DIRS");
        ControllerFixture::TearDown();
    }
    // A desktop entry in the user's ("data") or the system's applications.
    void Entry(const std::string& where, const std::string& id, const std::string& name,
               const std::string& exec, const std::string& types = "x-scheme-handler/mailto;") {
        // Every entry also carries a localised name, "Lokal", which must not be mistaken for the
        // plain Name key. The id may contain a folder, as in "kde/mailer.desktop".
        platform::testing::WriteFile(tmp / where / "applications" / id,
                                     "[Desktop Entry]\nType=Application\nName=" + name +
                                         "\nName[de]=Lokal\nExec=" + exec +
                                         "\nMimeType=" + types + "\n");
    }
    // The program that writes its argument vector, one per line, into
    // "marker" beside itself.
    std::filesystem::path RecorderProgram(const std::string& folder) {
        const auto file = tmp / folder / "recorder";
        // The script writes to marker.tmp and then renames it, so a reader waiting for marker
        // never finds it half written. It records $0 first, which is why the expected lists begin
        // with the program's own path.
        platform::testing::WriteFile(
            file, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"$(dirname \"$0\")/marker.tmp\"\n"
                  "mv \"$(dirname \"$0\")/marker.tmp\" \"$(dirname \"$0\")/marker\"\n");
        ::chmod(file.c_str(), 0755);
        return file;
    }
    // The lines the recorder wrote (waits for them a bounded number of times).
    std::vector<std::string> Recorded(const std::filesystem::path& program) {
        // The launched program runs on its own and may not have finished when the launch returns.
        // The wait is at most 1000 steps of 10 ms, about ten seconds; after that an empty list
        // comes back and the caller's comparison fails.
        const auto marker = program.parent_path() / "marker";
        for (int i = 0; i < 1000 && !std::filesystem::exists(marker); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::vector<std::string> lines;
        if (!std::filesystem::exists(marker)) return lines;
        std::istringstream in(platform::testing::ReadFile(marker));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    TPrefs prefs;
};

TEST(SplitCommandLine, SeparatesTheProgramFromItsArguments) {
    const struct {
        const char* line;
        const char* program;
        const char* arguments;
    } cases[] = {
        {"mail.exe -compose", "mail.exe ", "-compose"},
        {"\"/opt/my mail/prog\" -mail", "\"/opt/my mail/prog\"", "-mail"},
        {"  \"/opt/my mail/prog\"   a b  ", "\"/opt/my mail/prog\"", "a b"},
        {"\"/opt/unclosed quote -x", "\"/opt/unclosed quote -x", ""},
        {"prog", "prog", ""},
        {"\"prog\"", "\"prog\"", ""},
        {"prog   ", "prog", ""},
        {"", "", ""},
        {"   ", "", ""},
        {"a  b", "a ", "b"},
    };
    for (const auto& c : cases) {
        // The outputs start with junk so that an empty result has to be written, not merely left
        // alone.
        std::string program = "x", arguments = "y";
        SplitCommandLine(c.line, program, arguments);
        EXPECT_EQ(program, c.program) << c.line;
        EXPECT_EQ(arguments, c.arguments) << c.line;
    }
}

TEST(DesktopEntry, ValuesFieldCodesAndGroups) {
    const struct {
        const char* value;
        const char* unescaped;
        const char* exec;
    } cases[] = {
        {"a\\sb", "a b", "a\\sb"},
        {"a\\s", "a ", "a\\s"},
        {"mutt\\s%u", "mutt %u", "mutt\\s"},
        {"x\\", "x\\", "x\\"},
        {"\\q%", "\\q%", "\\q%"},
        {"prog %U %%s %x %", "prog %U %%s %x %", "prog  %%s %x %"},
        {"%f%F%u%U%d%D%n%N%i%c%k%v%m", "%f%F%u%U%d%D%n%N%i%c%k%v%m", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UnescapeDesktopValue(c.value), c.unescaped) << c.value;
        EXPECT_EQ(RemoveExecFieldCodes(c.value), c.exec) << c.value;
    }
    EXPECT_EQ(UnescapeDesktopValue("a\\sb\\n\\t\\r\\\\c\\"), "a b\n\t\r\\c\\");
    // Empty items are dropped, wherever the extra semicolons stand.
    EXPECT_EQ(DesktopList(";a;;b;"), (std::vector<std::string>{"a", "b"}));
    // Only the named group is read, up to the next group header. Blanks around key and value and
    // the carriage returns go, the comment and the line without an equals sign are skipped, and
    // the first of two equal keys wins.
    const auto keys = DesktopFileGroup(
        "Name=outside\r\n[Desktop Entry]\r\n# Name=comment\r\n Name = first \r\nName=second\r\n"
        "junk\r\n[Other]\r\nExec=other\r\n",
        "[Desktop Entry]");
    EXPECT_EQ(keys, (std::map<std::string, std::string>{{"Name", "first"}}));
}

TEST_F(MailClient, TheDesktopsMailProgramsAndItsDefault) {
    Entry("data", "writer.desktop", "Writer", "writer --compose %u");
    Entry("system", "writer.desktop", "Hidden Writer", "other");  // the user's ID wins
    Entry("system", "mutt.desktop", "Mutt", "mutt %U");
    Entry("system", "mutt2.desktop", "Mutt", "mutt2");  // the first of a name wins
    // Left out of the list because its types lack the mailto handler.
    Entry("system", "browser.desktop", "Browser", "browser %u", "text/html;x-scheme-handler/http;");
    // A folder below "applications" becomes part of the ID with a hyphen, so the list file further
    // down names this entry kde-mailer.desktop.
    Entry("system", "kde/mailer.desktop", "Mailer", "\"/opt/my mailer/bin\" -x %%s %F");
    std::vector<std::string> names;
    for (const auto& c : RegisteredMailClients()) names.push_back(c.Name);
    // The user's entry comes first, then the system's, and Mailer stands before Mutt although it
    // was written last.
    EXPECT_EQ(names, (std::vector<std::string>{"Writer", "Mailer", "Mutt"}));

    // No list names a default.
    EXPECT_EQ(DefaultMailClientName(), "");
    // The system's list, then the user's over it; an ID that is not
    // installed is passed over.
    platform::testing::WriteFile(tmp / "xdg" / "mimeapps.list",
                                 "[Default Applications]\nx-scheme-handler/mailto=mutt.desktop\n");
    EXPECT_EQ(DefaultMailClientName(), "Mutt");
    // The writer.desktop line is in another group and must not be taken for a default. In the
    // right group gone.desktop is not installed, so the next ID, kde-mailer.desktop, decides.
    platform::testing::WriteFile(
        tmp / "config" / "mimeapps.list",
        "[Added Associations]\nx-scheme-handler/mailto=writer.desktop\n"
        "[Default Applications]\nx-scheme-handler/mailto=gone.desktop;kde-mailer.desktop;\n");
    EXPECT_EQ(DefaultMailClientName(), "Mailer");

    const struct {
        const char* asked;
        const char* name;
        const char* command;
    } cases[] = {
        {"Writer", "Writer", "writer --compose"},
        {"mutt", "mutt", "mutt"},
        {"", "Mailer", "\"/opt/my mailer/bin\" -x %%s"},
        {"No longer there", "Mailer", "\"/opt/my mailer/bin\" -x %%s"},
    };
    for (const auto& c : cases) {
        // The name goes in as the one asked for and comes out as the one used. "mutt" finds "Mutt"
        // without regard to case and keeps its spelling, while an empty or unknown name is
        // replaced by the default's. In the command the field codes and the blank before them at
        // the end are gone, but %%s survives.
        std::string name = c.asked, command;
        EXPECT_TRUE(GetMailClientCommand(name, command)) << c.asked;
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(command, c.command);
    }
}

TEST_F(MailClient, AStoredNameNoLongerRegisteredStartsTheDefault) {
    const auto program = RecorderProgram("my mail");
    Entry("data", "rec.desktop", "Recorder", "\"" + program.string() + "\" --compose %u");
    platform::testing::WriteFile(tmp / "config" / "mimeapps.list",
                                 "[Default Applications]\nx-scheme-handler/mailto=rec.desktop\n");
    prefs.SetOrAddPref("Configured mail client name", "Gone Mail");
    EXPECT_EQ(LaunchMailClient(prefs), mlStarted);
    // The removed %u must leave no empty argument behind: the program sees --compose and nothing
    // after it.
    EXPECT_EQ(Recorded(program), (std::vector<std::string>{program.string(), "--compose"}));
}

TEST_F(MailClient, WithoutARegisteredProgramTheConfiguredOneIsNotFound) {
    Entry("data", "browser.desktop", "Browser", "browser %u", "x-scheme-handler/http;");
    std::string name, command;
    EXPECT_FALSE(GetMailClientCommand(name, command));
    EXPECT_EQ(LaunchMailClient(prefs), mlNotFound);
    // A registered program without a default and no name: not found either.
    Entry("data", "writer.desktop", "Writer", "writer");
    // A single registered program is not chosen just because it is the only one.
    EXPECT_EQ(LaunchMailClient(prefs), mlNotFound);
    // Not finding a program shows no box here; the return value alone tells the caller.
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(MailClient, TheUsersCommandStartsWithoutAShell) {
    const auto program = RecorderProgram("my mail");
    prefs.SetOrAddPref("Use configured mail client", false);
    // Nothing to start.
    prefs.SetOrAddPref("User mail client command", "   ");
    EXPECT_EQ(LaunchMailClient(prefs), mlNoCommand);
    // A quoted path with a blank and one argument that a shell would have
    // taken apart.
    prefs.SetOrAddPref("User mail client command",
                       "\"" + program.string() + "\" \"a b;$(touch pwned)\"");
    EXPECT_EQ(LaunchMailClient(prefs), mlStarted);
    // The quotes only group the argument and are removed, while the semicolon and the $( ) arrive
    // as ordinary characters.
    EXPECT_EQ(Recorded(program), (std::vector<std::string>{program.string(), "a b;$(touch pwned)"}));
    EXPECT_FALSE(std::filesystem::exists(tmp / "my mail" / "pwned"));
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(MailClient, AProgramThatCannotStartIsReportedAndLogged) {
    prefs.SetOrAddPref("Use configured mail client", false);
    // The folder is missing as well as the file, so the start has to fail.
    const std::string missing = (tmp / "no such" / "mailer").string();
    prefs.SetOrAddPref("User mail client command", "\"" + missing + "\" -mail");
    EXPECT_EQ(LaunchMailClient(prefs), mlFailed);
    ASSERT_EQ(BoxTexts(), (std::vector<std::string>{"Error occurred while trying to launch "}));
    const auto lines = ProgramLog.Lines();
    // Must stop the test here, since end() - 4 below is undefined on a shorter vector. Only the
    // last four lines are compared, so earlier log lines do not matter.
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(lines.end() - 4, lines.end()),
              (std::vector<std::string>{
                  "[    Error    ] Error occurred while trying to launch : -1",
                  "                  Command: \"" + missing + "\"",
                  "                  Arguments: -mail",
                  "                  Handle: 0"}));
}

}  // namespace
