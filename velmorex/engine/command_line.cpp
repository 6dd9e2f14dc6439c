/*
 * Matches the switches among the arguments against a table and fills a CommandLineValues through
 * the member pointers of the matching row. ParseCommandLine goes through all arguments first, so
 * switches may come in any order, and only then checks which combinations make sense; the first
 * failed check gives the refusal. What was stored before a refusal stays in the values. The text
 * of a PASSWORD argument is overwritten in argv once it has been copied.
 */
#include "velmorex/engine/command_line.h"

#include <string.h>

#include <string_view>

#include "platform/text/ascii.h"

namespace velmorex {

namespace {

// A row points at members of CommandLineValues rather than at variables, so one constant table
// serves whichever object the caller passes.
struct CommandLineSwitch {
    const char* longName;
    const char* shortName;
    std::string CommandLineValues::*value;  // nullptr: the value is discarded
    bool CommandLineValues::*flag;
};

// Index of the PASSWORD row in kSwitches, counted from 0. It must follow when rows above it are
// added or removed, or the wrong argument would be overwritten.
constexpr size_t kPasswordRow = 7;

const CommandLineSwitch kSwitches[] = {
    {"MOUNT", "M", &CommandLineValues::g_strCmdContainer, &CommandLineValues::g_bCmdMount},
    {"UNMOUNT", "U", &CommandLineValues::g_strCmdContainer, &CommandLineValues::g_bCmdUnmount},
    {"LETTER", "L", &CommandLineValues::g_strCmdLetter, &CommandLineValues::g_bCmdLetter},
    {"TRAY", "T", nullptr, &CommandLineValues::g_bCmdTray},
    {"INSTALL", "I", nullptr, &CommandLineValues::g_bCmdInstall},
    {"UNINSTALL", "U", nullptr, &CommandLineValues::g_bCmdUninstall},
    {"AUTOMOUNT", "AM", nullptr, &CommandLineValues::g_bCmdAutoMount},
    {"PASSWORD", "PWD", &CommandLineValues::g_strCmdPassword, &CommandLineValues::g_bCmdPassword},
    {"REMEMBER", "RP", nullptr, &CommandLineValues::g_bCmdRemember},
};

bool IsSwitch(const char* argument) {
    return argument[0] == '-' || argument[0] == '/';
}

// `n` begins with `name` (any case), followed by "=" or its end.
bool NameMatches(std::string_view n, std::string_view name) {
    if (n.size() < name.size() ||
        !platform::text::EqualsIgnoringAsciiCase(n.substr(0, name.size()), name))
        return false;
    // The character behind the name decides: MOUNT=a matches MOUNT, MOUNTED does not.
    return n.size() == name.size() || n[name.size()] == '=';
}

// The row of a switch argument, or -1.
int MatchRow(const char* argument) {
    // Skips the leading sign. Of a lone "-" nothing is left, which matches no row and is refused.
    const std::string_view n(argument + 1);
    for (size_t row = 0; row < std::size(kSwitches); ++row)
        if (NameMatches(n, kSwitches[row].longName) || NameMatches(n, kSwitches[row].shortName))
            return static_cast<int>(row);
    return -1;
}

// Overwrites the value of a PASSWORD argument in place.
void WipePasswordValue(char* argument) {
    // The name and the "=" stay, so the argument still matches its row when WipeAllPasswords meets
    // it again; its value is empty by then.
    if (char* equals = strchr(argument, '=')) explicit_bzero(equals + 1, strlen(equals + 1));
}

void WipeAllPasswords(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (argv[i] && IsSwitch(argv[i]) && MatchRow(argv[i]) == static_cast<int>(kPasswordRow))
            WipePasswordValue(argv[i]);
}

CommandLineResult Refuse(std::string message) {
    return {true, std::move(message)};
}

}  // namespace

CommandLineResult ParseCommandLine(int argc, char** argv, CommandLineValues& values) {
    for (int i = 1; i < argc; ++i) {
        char* argument = argv[i];
        if (!argument || !IsSwitch(argument)) continue;  // a plain argument
        const int row = MatchRow(argument);
        if (row < 0) {
            // The passwords behind it leave the argument memory too before
            // the message waits for the user.
            WipeAllPasswords(argc, argv);
            return Refuse("Invalid command line switch: " + std::string(argument) +
                          ".\n\nPlease read Help Manual");
        }
        const CommandLineSwitch& entry = kSwitches[row];
        if (const char* equals = strchr(argument + 1, '=')) {
            std::string value(equals + 1);
            if (entry.value) values.*entry.value = value;
            // The local copy is cleared whatever the switch, since it may be a password.
            explicit_bzero(value.data(), value.size());
        }
        // Set with or without a value: MOUNT alone raises its flag but leaves the container empty,
        // which is refused below.
        values.*entry.flag = true;
        if (row == static_cast<int>(kPasswordRow)) WipePasswordValue(argument);
    }

    if (values.g_bCmdLetter && values.g_strCmdLetter.empty())
        return Refuse("Please specify drive letter for container");
    if (values.g_bCmdLetter && !values.g_bCmdMount && !values.g_bCmdUnmount)
        return Refuse(
            "Please let me know what should I do - mount or unmount container. You've specified "
            "drive letter but have not specified what should I do with this letter");
    if (values.g_bCmdMount && values.g_strCmdContainer.empty())
        return Refuse("Please specify container to mount");
    // UNMOUNT goes by container or by letter, so both together are ambiguous; MOUNT may have both.
    if (values.g_bCmdUnmount && !values.g_strCmdContainer.empty() && !values.g_strCmdLetter.empty())
        return Refuse("Please specify what *exactly* should I dismount - DRIVE: or container.");
    if (values.g_bCmdInstall && values.g_bCmdUninstall)
        return Refuse("Please specify what *exactly* should OR install OR uninstall drivers.");
    if (values.g_bCmdAutoMount && !values.g_bCmdMount)
        return Refuse("/AutoMount command line switch is used with /MOUNT parameter only.");
    if (values.g_bCmdPassword && !values.g_bCmdMount)
        return Refuse("/PASSWORD command line switch is used with /MOUNT parameter only.");
    return {};
}

}  // namespace velmorex
