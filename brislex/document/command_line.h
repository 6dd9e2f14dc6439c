#pragma once
// The program's command line: a switch chooses the kind of layout to start
// with ("/a" Audio CD, "/c" CD Copy, "/d" Data CD, "/l" Live Audio, "/m"
// Mixed-Mode CD, "/s" Super Video CD, "/v" Video CD, "/o" open a layout
// file), the other arguments become its tracks or items, or the layout
// file. The framework's own flags (printing, embedding) are ignored here.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brislex {

// Whether an argument is a flag: it starts with "-", or with "/" and holds
// no further "/" and no "." (so "/home/u/a.brl" and "/a.wav" are paths).
bool IsFlagArgument(std::string_view argument);

class CBrislexCommandLineInfo {
  public:
    enum class ShellCommand { FileNew, FileOpen };

    // One argument as the framework hands it on: `param` without its
    // leading "/" or "-" when `flag` is set.
    void ParseParam(std::string_view param, bool flag, bool last);
    // Every argument after the program's name; "-" marks a flag, and "/"
    // does unless the argument is a path (IsFlagArgument).
    void ParseCommandLine(const std::vector<std::string>& arguments);

    // The command a project switch starts (0 for none and for "o"), and
    // whether it asks for a Super Video CD.
    uint32_t ProjectCommand() const;
    bool SuperVideo() const { return m_projectSwitch == 's'; }

    char m_projectSwitch = 0;              // lower case, 0 for none
    std::vector<std::string> m_arguments;  // every non-switch argument, in order
    // The base object's part: the layout file to open.
    std::string m_strFileName;
    ShellCommand m_nShellCommand = ShellCommand::FileNew;
};

}  // namespace brislex
