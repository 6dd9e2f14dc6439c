#include "brislex/document/command_line.h"

#include <array>

#include "platform/text/ascii.h"

namespace brislex {
namespace {

struct Switch {
    char letter;
    uint32_t command;
};
constexpr std::array<Switch, 8> kSwitches{{
    {'a', 32773},
    {'c', 32771},
    {'d', 32772},
    {'l', 32807},
    {'m', 32775},
    {'s', 32774},
    {'v', 32774},
    {'o', 0},
}};

}  // namespace

void CBrislexCommandLineInfo::ParseParam(std::string_view param, bool flag, bool last) {
    if (!flag) {
        m_arguments.emplace_back(param);
        // Only a file named after "o" is opened as a layout; the base object
        // takes the first such name.
        if (m_projectSwitch == 'o' && m_strFileName.empty()) m_strFileName = param;
    } else if (param.size() == 1) {
        const char letter = platform::text::AsciiLower(param[0]);
        for (const Switch& s : kSwitches)
            if (s.letter == letter) m_projectSwitch = letter;
    }
    if (last && !m_strFileName.empty()) m_nShellCommand = ShellCommand::FileOpen;
}

bool IsFlagArgument(std::string_view argument) {
    if (argument.empty()) return false;
    if (argument.front() == '-') return true;
    // Absolute paths start with "/" here: a "/" flag is a word without
    // another separator or an extension ("/a", "/embedding").
    return argument.front() == '/' && argument.find_first_of("/.", 1) == std::string_view::npos;
}

void CBrislexCommandLineInfo::ParseCommandLine(const std::vector<std::string>& arguments) {
    for (size_t i = 0; i < arguments.size(); ++i) {
        std::string_view a = arguments[i];
        const bool flag = IsFlagArgument(a);
        if (flag) a.remove_prefix(1);
        ParseParam(a, flag, i + 1 == arguments.size());
    }
}

uint32_t CBrislexCommandLineInfo::ProjectCommand() const {
    for (const Switch& s : kSwitches)
        if (s.letter == m_projectSwitch) return s.command;
    return 0;
}

}  // namespace brislex
