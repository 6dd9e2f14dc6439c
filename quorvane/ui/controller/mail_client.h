#pragma once
// The user's mail program: the programs the desktop registers for mail, the
// command of one of them, and starting it (or the user's own command) once
// the mailbox has been screened. Plain C++; the selection dialog in
// quorvane/ui shows what this finds.
//
// The desktop's mail programs are its desktop entries (in the "applications"
// folders of $XDG_DATA_HOME and $XDG_DATA_DIRS) whose MimeType lists
// "x-scheme-handler/mailto"; a program's name is its entry's Name, the first
// entry of a name in that order wins. The default is the entry that
// "mimeapps.list" names for "x-scheme-handler/mailto" (the user's list,
// then the system's). A program's command is its entry's Exec line with the
// field codes removed.
#include <filesystem>
#include <string>
#include <vector>

#include "quorvane/ui/controller/road_ports.h"

namespace quorvane {

class TPrefs;

// LaunchMailClient's results.
enum TMailClientLaunchResult : int {
    mlStarted = 0,
    mlNoCommand = 1,  // the user's own command is empty
    mlFailed = 2,     // the program could not be started
    mlNotFound = 3,   // the configured program was not found
};

struct TRegisteredMailClient {
    std::string Name;
    std::string Command;  // Exec without its field codes
    std::filesystem::path Entry;
};

// The desktop's mail programs, one per name, in the order the folders are
// searched (each folder's entries by their IDs).
std::vector<TRegisteredMailClient> RegisteredMailClients();
// The name of the desktop's default mail program; empty when none is set
// or its entry is no registered mail program.
std::string DefaultMailClientName();

// The command of the registered program `name` (names compare without
// case); an empty or unknown name takes the default, whose name is then
// written back into `name`. False when no command was found.
[[nodiscard]] bool GetMailClientCommand(std::string& name, std::string& command);

// Separates the program from its arguments. A line opening with a double
// quote has the program up to and including the next double quote (the
// whole line when there is none); otherwise up to and including the first
// blank (the whole line when there is none). The arguments are the rest,
// leading blanks removed. The line is trimmed first; empty gives nothing.
void SplitCommandLine(const std::string& commandLine, std::string& program,
                      std::string& arguments);

// Starts the mail program the preferences name ("Use configured mail
// client", "Configured mail client name", "User mail client command"). The
// program part goes unquoted to the shell layer as the program, the
// arguments split as a desktop entry's Exec line splits; no shell runs. A
// failed start shows "Error occurred while trying to launch " + the
// program's name and logs four lines.
[[nodiscard]] int LaunchMailClient(const TPrefs& prefs);

// The command for a program the user chose as a file: in double quotes
// when the path holds a blank, followed by " -mail" for a name holding
// "netscape.exe" or "mozilla.exe", " /mail" for one holding "msimn.exe"
// (letter case aside).
std::string ChosenMailClientCommand(const std::string& path);

// The controller's launcher port on LaunchMailClient.
class TMailClientLauncher : public IMailClientLauncher {
  public:
    int LaunchMailClient(const TPrefs& prefs) override { return quorvane::LaunchMailClient(prefs); }
};

}  // namespace quorvane
