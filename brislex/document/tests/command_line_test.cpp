// The command line: switches without case after "/" or "-", the last one
// winning, the other arguments in order, and only a name after "o" opened.
#include "brislex/document/command_line.h"

#include <gtest/gtest.h>

namespace brislex {
namespace {

// Runs every row through a fresh CBrislexCommandLineInfo, so no switch, name or file can leak from
// one command line into the next.
TEST(CommandLine, SwitchesAndArgumentsAsTheProgramReadsThem) {
    using Args = std::vector<std::string>;
    // projectSwitch is the winning letter in lower case, or 0 if no project switch was seen.
    // command is the number derived from that letter, and it stays 0 for 'o'. superVideo tells
    // "/s" from "/v", which share command 32774.
    struct Row {
        Args arguments;
        char projectSwitch;
        uint32_t command;
        bool superVideo;
        Args collected;
        std::string fileToOpen;  // empty: a new document
    };
    // The file to open is settled when its name is read, not at the end. With "/o layout.brl /a
    // x.wav" the later "/a" takes over the switch, yet layout.brl stays the file to open. With "/o
    // layout.brl second.brl" the first name is kept, and a name before "/o" is only collected.
    // "/tmp" is dropped like an unknown flag, while "/t2.mp3" and paths with a second slash are
    // kept as names.
    const Row rows[] = {
        {{"/A", "track1.wav", "track2.mp3"}, 'a', 32773, false, {"track1.wav", "track2.mp3"}, ""},
        {{"-A", "track1.wav"}, 'a', 32773, false, {"track1.wav"}, ""},
        {{"/d", "/a", "x.wav"}, 'a', 32773, false, {"x.wav"}, ""},
        {{"/o", "layout.brl"}, 'o', 0, false, {"layout.brl"}, "layout.brl"},
        {{"-O", "layout.brl", "second.brl"},
         'o',
         0,
         false,
         {"layout.brl", "second.brl"},
         "layout.brl"},
        {{"layout.brl"}, 0, 0, false, {"layout.brl"}, ""},
        {{"before.brl", "/o", "after.brl"},
         'o',
         0,
         false,
         {"before.brl", "after.brl"},
         "after.brl"},
        {{"/o", "layout.brl", "/a", "x.wav"},
         'a',
         32773,
         false,
         {"layout.brl", "x.wav"},
         "layout.brl"},
        {{"/m", "x.wav"}, 'm', 32775, false, {"x.wav"}, ""},
        {{"/s", "clip.mpg"}, 's', 32774, true, {"clip.mpg"}, ""},
        {{"/V", "clip.mpg"}, 'v', 32774, false, {"clip.mpg"}, ""},
        {{"/c"}, 'c', 32771, false, {}, ""},
        {{"/L"}, 'l', 32807, false, {}, ""},
        // The framework's own flags and anything unknown change nothing.
        {{"/p", "/embedding", "/x", "/ab", "-"}, 0, 0, false, {}, ""},
        {{"/a", "/", "--", "/pt", "printer"}, 'a', 32773, false, {"printer"}, ""},
        // Hostile or odd arguments are names like any other.
        {{"/a", "", "-", "../../etc/passwd", std::string(5000, 'x'), "$(rm -rf ~)", "\xff\xfe.wav"},
         'a',
         32773,
         false,
         {"", "../../etc/passwd", std::string(5000, 'x'), "$(rm -rf ~)", "\xff\xfe.wav"},
         ""},
        {{"/o", "-", "/o"}, 'o', 0, false, {}, ""},
        {{}, 0, 0, false, {}, ""},
        // Absolute paths are names, not flags.
        {{"/o", "/home/u/layout.brl"}, 'o', 0, false, {"/home/u/layout.brl"}, "/home/u/layout.brl"},
        {{"/a", "/music/t1.wav", "/t2.mp3", "/tmp"},
         'a',
         32773,
         false,
         {"/music/t1.wav", "/t2.mp3"},
         ""},
    };
    for (const Row& row : rows) {
        std::string trace;
        // Each argument is cut to 20 characters, so the 5000-character name does not flood a
        // failure message.
        for (const auto& a : row.arguments) trace += (trace.empty() ? "" : " ") + a.substr(0, 20);
        SCOPED_TRACE(trace);
        CBrislexCommandLineInfo info;
        info.ParseCommandLine(row.arguments);
        EXPECT_EQ(info.m_projectSwitch, row.projectSwitch);
        EXPECT_EQ(info.ProjectCommand(), row.command);
        EXPECT_EQ(info.SuperVideo(), row.superVideo);
        EXPECT_EQ(info.m_arguments, row.collected);
        EXPECT_EQ(info.m_strFileName, row.fileToOpen);
        // The shell command has no column of its own, because it follows from fileToOpen. "/o"
        // without a name after it therefore still means a new document.
        EXPECT_EQ(info.m_nShellCommand, row.fileToOpen.empty()
                                            ? CBrislexCommandLineInfo::ShellCommand::FileNew
                                            : CBrislexCommandLineInfo::ShellCommand::FileOpen);
    }
}

}  // namespace
}  // namespace brislex
