/*
 * Feeds tables of argument lists to ParseCommandLine and compares the outcome with what each row
 * expects. An Argv copies the arguments into writable buffers, the parser runs over its pointers
 * and fills a CommandLineValues, and the result's refusal and message are checked before the
 * values. The second test looks at the same buffers again after the call, because the parser also
 * zeroes the password there.
 */
#include "velmorex/engine/command_line.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace velmorex {
namespace {

// An argument vector in writable memory, as the process gets it.
struct Argv {
    // The program name goes in front, so an argument at index 0 of a test row becomes argument 1
    // here. Each buffer has one byte more than the text, which takes the terminator.
    explicit Argv(std::vector<std::string> args) {
        args.insert(args.begin(), "velmorex");
        for (const auto& arg : args) {
            buffers.push_back(std::make_unique<char[]>(arg.size() + 1));
            std::memcpy(buffers.back().get(), arg.c_str(), arg.size() + 1);
            sizes.push_back(arg.size());
            pointers.push_back(buffers.back().get());
        }
    }
    // No null entry follows the last pointer, so this count is the sole bound a parser gets here.
    int argc() const { return static_cast<int>(pointers.size()); }
    // The whole memory of argument i, terminators included.
    std::string raw(size_t i) const { return std::string(buffers[i].get(), sizes[i] + 1); }
    // The buffers own the memory that `pointers` refers to; being separate heap blocks, they stay
    // in place while the vector grows.
    std::vector<std::unique_ptr<char[]>> buffers;
    // Lengths from before the parse. Once a value is zeroed, strlen would stop at the '=' and hide
    // what follows.
    std::vector<size_t> sizes;
    std::vector<char*> pointers;
};

// The refusal texts are compared in full, so a change of wording in the parser has to be made here
// too.
const char* const kMessage1 = "Please specify drive letter for container";
const char* const kMessage2 =
    "Please let me know what should I do - mount or unmount container. You've specified drive "
    "letter but have not specified what should I do with this letter";
const char* const kMessage3 = "Please specify container to mount";
const char* const kMessage4 =
    "Please specify what *exactly* should I dismount - DRIVE: or container.";
const char* const kMessage5 =
    "Please specify what *exactly* should OR install OR uninstall drivers.";
const char* const kMessage6 = "/AutoMount command line switch is used with /MOUNT parameter only.";
const char* const kMessage7 = "/PASSWORD command line switch is used with /MOUNT parameter only.";

// The refused argument is quoted as typed, with its prefix and case: "-Q" gives "Invalid command
// line switch: -Q." and the manual hint.
std::string Invalid(const std::string& argument) {
    return "Invalid command line switch: " + argument + ".\n\nPlease read Help Manual";
}

// The flags as letters: M U L T I X(uninstall) A P R.
std::string Flags(const CommandLineValues& v) {
    // Each flag has a fixed place and shows '-' when unset, so "/U" with "/L=E:" reads "-UL------"
    // and a flag set by mistake shows up as well.
    std::string out;
    out += v.g_bCmdMount ? 'M' : '-';
    out += v.g_bCmdUnmount ? 'U' : '-';
    out += v.g_bCmdLetter ? 'L' : '-';
    out += v.g_bCmdTray ? 'T' : '-';
    out += v.g_bCmdInstall ? 'I' : '-';
    out += v.g_bCmdUninstall ? 'X' : '-';
    out += v.g_bCmdAutoMount ? 'A' : '-';
    out += v.g_bCmdPassword ? 'P' : '-';
    out += v.g_bCmdRemember ? 'R' : '-';
    return out;
}

TEST(ParseCommandLine, SwitchesValuesAndRefusals) {
    // A refused row leaves its last three fields empty because they are not compared. In the
    // accepted rows a value starts after the first '=' ("/MOUNT=/a=b.vx" gives "/a=b.vx"), and of
    // two "/M=" the later one stands.
    struct Case {
        std::vector<std::string> args;
        std::string message;  // empty: accepted
        std::string flags;
        std::string container;
        std::string letter;
    } cases[] = {
        {{}, "", "---------", "", ""},
        {{"/u"}, "", "-U-------", "", ""},
        {{"/U"}, "", "-U-------", "", ""},
        {{"-U"}, "", "-U-------", "", ""},
        {{"/UNINSTALL"}, "", "-----X---", "", ""},
        {{"-uninstall"}, "", "-----X---", "", ""},
        {{"/UNINSTALLX"}, Invalid("/UNINSTALLX"), "", "", ""},
        {{"/T=anything"}, "", "---T-----", "", ""},
        {{"/TRAYX"}, Invalid("/TRAYX"), "", "", ""},
        {{"/M"}, kMessage3, "", "", ""},
        {{"/M="}, kMessage3, "", "", ""},
        {{"/MOUNT=/a=b.vx"}, "", "M--------", "/a=b.vx", ""},
        {{"/M=/x.vx", "/M=/y.vx"}, "", "M--------", "/y.vx", ""},
        {{"/m=/x.vx", "/l=e:", "/am", "/rp", "/pwd=pw"}, "", "M-L---APR", "/x.vx", "e:"},
        {{"/L=E:"}, kMessage2, "", "", ""},
        {{"/U", "/L="}, kMessage1, "", "", ""},
        {{"/U=/x.vx", "/L=E:"}, kMessage4, "", "", ""},
        {{"/U=/x.vx"}, "", "-U-------", "/x.vx", ""},
        {{"/U", "/L=E:"}, "", "-UL------", "", "E:"},
        {{"/I", "/UNINSTALL"}, kMessage5, "", "", ""},
        {{"/AM"}, kMessage6, "", "", ""},
        {{"/PWD=t"}, kMessage7, "", "", ""},
        {{"/RP"}, "", "--------R", "", ""},
        // An invalid switch stops the parse before a valid one (and before
        // the checks).
        {{"-Q", "/M"}, Invalid("-Q"), "", "", ""},
        {{"/M=/x.vx", "/"}, Invalid("/"), "", "", ""},
        // Switches keep "/" and "-": a bare absolute path is a switch, and
        // an unknown one.
        {{"/home/ann/box.vx"}, Invalid("/home/ann/box.vx"), "", "", ""},
        // A plain argument passes (start-up then ends with -1).
        {{"box.vx"}, "", "---------", "", ""},
        {{"box.vx", ""}, "", "---------", "", ""},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        // Built anew for each row, since the parser may write into the argument memory.
        Argv argv(c.args);
        CommandLineValues values;
        const auto result = ParseCommandLine(argv.argc(), argv.pointers.data(), values);
        EXPECT_EQ(result.refused, !c.message.empty());
        EXPECT_EQ(result.message, c.message);
        // After a refusal the values are left unchecked: some switches may have been taken in
        // before the parse stopped.
        if (c.message.empty()) {
            EXPECT_EQ(Flags(values), c.flags);
            EXPECT_EQ(values.g_strCmdContainer, c.container);
            EXPECT_EQ(values.g_strCmdLetter, c.letter);
        }
    }
    EXPECT_EQ(kCommandLineRefused, 1);
}

TEST(ParseCommandLine, PasswordLeavesTheArgumentMemoryAtOnce) {
    struct Case {
        std::vector<std::string> args;
        bool refused;
        size_t passwordArg;  // 1-based index of the password argument
    } cases[] = {
        {{"/M=/x.vx", "/PASSWORD=top secret"}, false, 2},
        {{"-pwd=a=b", "/M=/x.vx"}, false, 1},
        {{"/PWD=top secret"}, true, 1},                    // refused by the checks
        {{"/Q", "/M=/x.vx", "/PWD=top secret"}, true, 3},  // refused before it is reached
    };
    for (const auto& c : cases) {
        // The row itself has no program name yet, hence the minus one; the Argv below is indexed
        // with passwordArg as it is.
        SCOPED_TRACE(c.args[c.passwordArg - 1]);
        Argv argv(c.args);
        // A copy, taken before the parser can overwrite the buffer.
        const std::string before = argv.raw(c.passwordArg);
        CommandLineValues values;
        const auto result = ParseCommandLine(argv.argc(), argv.pointers.data(), values);
        EXPECT_EQ(result.refused, c.refused);
        const std::string after = argv.raw(c.passwordArg);
        // The first '=' ends the switch name; in "-pwd=a=b" the second one belongs to the
        // password.
        const size_t equals = before.find('=');
        EXPECT_EQ(after.substr(0, equals + 1), before.substr(0, equals + 1));
        // raw() includes the terminator, so for "/PASSWORD=top secret" (21 bytes, '=' at 9) this
        // expects 21 - 9 - 1 = 11 zeros: ten of the password and the terminator.
        EXPECT_EQ(after.substr(equals + 1), std::string(before.size() - equals - 1, '\0'));
        if (!c.refused) {
            // One byte less than above, without the terminator: "-pwd=a=b" gives 9 - 4 - 2 = 3
            // characters, "a=b".
            EXPECT_EQ(values.g_strCmdPassword,
                      before.substr(equals + 1, before.size() - equals - 2));
        }
        // A refusal message may quote a switch, but must not carry the password to the screen.
        EXPECT_EQ(result.message.find("secret"), std::string::npos);
    }
}

}  // namespace
}  // namespace velmorex
