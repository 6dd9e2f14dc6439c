#pragma once
// The program's command line: nine switches that mount or dismount one
// container, install or remove the driver, start in the tray, and modify a
// mount. Switches begin with "-" or "/"; a switch matches by its long or
// short name (any case) followed by "=" or the end; everything after the
// first "=" is its value.
#include <string>

namespace velmorex {

// The values and flags the switches set; all start empty and false.
struct CommandLineValues {
    std::string g_strCmdContainer;  // MOUNT and UNMOUNT share it
    std::string g_strCmdLetter;
    std::string g_strCmdPassword;
    bool g_bCmdMount = false;
    bool g_bCmdUnmount = false;
    bool g_bCmdLetter = false;
    bool g_bCmdTray = false;
    bool g_bCmdInstall = false;
    bool g_bCmdUninstall = false;
    bool g_bCmdAutoMount = false;
    bool g_bCmdPassword = false;
    bool g_bCmdRemember = false;
};

// The exit code of a refused command line.
constexpr int kCommandLineRefused = 1;
// The caption of the refusal message.
constexpr char kCommandLineCaption[] = "Velmora";

struct CommandLineResult {
    bool refused = false;
    std::string message;  // the refusal, shown by the caller before it ends with 1
};

// Reads argv[1] to argv[argc - 1] into `values`. A password given with
// PASSWORD is overwritten in `argv` at once (the process's argument memory,
// which other users can read), also when the parse is refused.
[[nodiscard]] CommandLineResult ParseCommandLine(int argc, char** argv, CommandLineValues& values);

}  // namespace velmorex
