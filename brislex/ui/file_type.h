#pragma once
// The layout file type of the desktop (start-up step 9): a desktop entry
// "brislex.desktop" that opens "*.brl" files with "/o", and a shared-mime-
// info package naming the type, both in the user's data folder. A start
// writes them only when missing or different, and only then runs the
// desktop's database updates.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace brislex::ui {

inline constexpr const char* kLayoutMimeType = "application/x-brisling-layout";

// Runs a program with its arguments and waits for it (the update tools).
using ToolRunner = std::function<void(const std::string& program, const std::vector<std::string>& arguments)>;

// The entry's and the package's texts for the program file.
std::string LayoutDesktopEntry(const std::filesystem::path& program);
std::string LayoutMimePackage();

// Writes what differs under `dataHome` (the XDG data folder) and then runs
// update-mime-database and update-desktop-database through `run` (null:
// the installed tools, each when it exists). True when something was
// written.
bool RegisterLayoutFileType(const std::filesystem::path& dataHome, const std::filesystem::path& program,
                            const ToolRunner& run = {});

}  // namespace brislex::ui
