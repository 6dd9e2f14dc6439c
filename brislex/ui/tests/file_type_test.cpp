// The layout file type in a temporary data folder: the entry is valid for
// desktop-file-validate, xdg-mime names the type of a ".brl" file, and a
// second start writes nothing and runs no tool while a changed entry is
// written again.
#include "brislex/ui/file_type.h"

#include <gtest/gtest.h>

#include "platform/testing/testing.h"

namespace brislex::ui {
namespace {

namespace fs = std::filesystem;
using platform::testing::FindProgram;
using platform::testing::ReadFile;
using platform::testing::RunProgram;

TEST(LayoutFileType, IsWrittenOnceValidAndKnownToTheDesktop) {
    for (const char* tool : {"desktop-file-validate", "xdg-mime", "update-mime-database"})
        if (FindProgram(tool).empty()) GTEST_SKIP() << tool << " is not installed";
    platform::testing::TempDir dir("brislex-filetype");
    const fs::path data = dir.path() / "share";
    const fs::path program = dir.path() / "bin dir" / "brislex";
    std::vector<std::string> ran;
    auto fake = [&ran](const std::string& tool, const std::vector<std::string>&) { ran.push_back(tool); };

    // The first start: the installed tools run.
    ASSERT_TRUE(RegisterLayoutFileType(data, program));
    const fs::path entry = data / "applications" / "brislex.desktop";
    std::string out;
    EXPECT_EQ(RunProgram({"desktop-file-validate", entry.string()}, &out), 0) << out;
    EXPECT_NE(ReadFile(entry).find("Exec=\"" + program.string() + "\" /o %f"), std::string::npos) << ReadFile(entry);
    platform::testing::WriteFile(dir.path() / "x.brl", "KARSK");
    platform::testing::ScopedEnvironment env;
    env.set("XDG_DATA_HOME", data.c_str());
    env.set("XDG_DATA_DIRS", (data.string() + ":/usr/share").c_str());
    ASSERT_EQ(RunProgram({"xdg-mime", "query", "filetype", (dir.path() / "x.brl").string()}, &out), 0) << out;
    EXPECT_NE(out.find(kLayoutMimeType), std::string::npos) << out;

    // Unchanged: nothing written, nothing run.
    EXPECT_FALSE(RegisterLayoutFileType(data, program, fake));
    EXPECT_TRUE(ran.empty());
    // A changed entry is written again, and only its tool runs.
    platform::testing::WriteFile(entry, "[Desktop Entry]\n");
    EXPECT_TRUE(RegisterLayoutFileType(data, program, fake));
    EXPECT_EQ(ran, std::vector<std::string>{"update-desktop-database"});
    EXPECT_EQ(ReadFile(entry), LayoutDesktopEntry(program));
}

}  // namespace
}  // namespace brislex::ui
