/*
 * Compares two folder trees and appends one line to the report for each difference or unreadable
 * entry. CompareFunc checks its arguments and runs one Comparer, which lists a folder on both
 * sides, reports names found on one side only, then takes the shared names by kind: folders
 * recurse, links compare by target, files by size and then bytes. Findings do not stop the run;
 * they pass through Line, which records that something was appended and whether writing failed.
 * Those two flags become the result code.
 */
#include "disclibs/marrow/marrow.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <system_error>
#include <vector>

namespace marrow {
namespace {

namespace fs = std::filesystem;

// Unknown goes with a set error code, and CompareEntries returns on that code before it looks at
// the kinds.
enum class EntryKind { File, Folder, Link, Other, Unknown };

// Uses symlink_status so that a link is seen as itself. Following it would let a link to a parent
// folder send the recursion round in circles.
EntryKind kindOf(const fs::path& path, std::error_code& error) {
    const fs::file_status status = fs::symlink_status(path, error);
    if (error) return EntryKind::Unknown;
    switch (status.type()) {
        case fs::file_type::regular: return EntryKind::File;
        case fs::file_type::directory: return EntryKind::Folder;
        case fs::file_type::symlink: return EntryKind::Link;
        default: return EntryKind::Other;
    }
}

// One comparison run: the report and whether anything was appended.
class Comparer {
  public:
    // Holds the report stream without owning it: nothing here closes it. The flags are not reset,
    // so each comparison needs its own object.
    Comparer(fs::path first, fs::path second, std::FILE* report)
        : first_(std::move(first)), second_(std::move(second)), report_(report) {}

    // False means that a report line could not be written, not that the folders differ.
    bool Run() {
        CompareFolders("");
        return ok_;
    }
    bool Appended() const { return appended_; }

  private:
    // ok_ only ever goes from true to false, so one failed write marks the whole run even if later
    // lines succeed.
    void Line(const std::string& text) {
        appended_ = true;
        const std::string line = text + "\r\n";
        if (std::fwrite(line.data(), 1, line.size(), report_) != line.size()) ok_ = false;
    }

    // Avoids a leading slash at the top level: "" and "a" give "a", then "a" and "b" give "a/b".
    // With "/a" the later first_ / rel would drop the top folder, as an absolute right side
    // replaces the left.
    static std::string Join(const std::string& rel, const std::string& name) {
        return rel.empty() ? name : rel + "/" + name;
    }

    // The names of one folder, sorted; false (with a line) when it cannot
    // be read.
    bool ListNames(const fs::path& top, const std::string& rel, std::set<std::string>& names) {
        std::error_code error;
        fs::directory_iterator it(rel.empty() ? top : top / rel, error);
        for (; !error && it != fs::directory_iterator(); it.increment(error)) {
            names.insert(it->path().filename().string());
        }
        // Covers a failed open and a failure part way through, which may leave some names in the
        // set.
        if (error) {
            const std::string shown = rel.empty() ? top.string() : rel;
            Line("Cannot read folder: " + shown + " (" + error.message() + ")");
            return false;
        }
        return true;
    }

    void CompareFolders(const std::string& rel) {
        std::set<std::string> firstNames, secondNames;
        // Both sides are listed before either result is tested, so two unreadable folders give two
        // lines. With one list missing or partial, comparing would report false "Only in" lines,
        // hence the return.
        const bool firstRead = ListNames(first_, rel, firstNames);
        const bool secondRead = ListNames(second_, rel, secondNames);
        if (!firstRead || !secondRead) return;
        for (const std::string& name : firstNames) {
            if (secondNames.count(name) == 0) Line("Only in first folder: " + Join(rel, name));
        }
        for (const std::string& name : secondNames) {
            if (firstNames.count(name) == 0) Line("Only in second folder: " + Join(rel, name));
        }
        for (const std::string& name : firstNames) {
            if (secondNames.count(name) != 0) CompareEntries(Join(rel, name));
        }
    }

    void CompareEntries(const std::string& rel) {
        std::error_code firstError, secondError;
        const EntryKind a = kindOf(first_ / rel, firstError);
        const EntryKind b = kindOf(second_ / rel, secondError);
        if (firstError || secondError) {
            // When both sides fail, only the first folder's message is shown.
            Line("Cannot read file: " + rel + " (" + (firstError ? firstError : secondError).message() + ")");
            return;
        }
        // Links are tested before the other kinds, so a link against a folder is reported as a
        // link mismatch and is not entered.
        if (a == EntryKind::Link || b == EntryKind::Link) {
            CompareLinks(rel, a, b);
        } else if (a == EntryKind::File && b == EntryKind::Folder) {
            Line("File against folder: " + rel + " (file in the first folder, folder in the second)");
        } else if (a == EntryKind::Folder && b == EntryKind::File) {
            Line("Folder against file: " + rel + " (folder in the first folder, file in the second)");
        } else if (a == EntryKind::Folder && b == EntryKind::Folder) {
            CompareFolders(rel);
        } else if (a == EntryKind::File && b == EntryKind::File) {
            CompareFiles(rel);
        } else if (a != b) {
            Line("Different kinds: " + rel);
        }
    }

    void CompareLinks(const std::string& rel, EntryKind a, EntryKind b) {
        if (a != b) {
            Line("Link against non-link: " + rel + " (a link in the " +
                 std::string(a == EntryKind::Link ? "first" : "second") + " folder only)");
            return;
        }
        std::error_code firstError, secondError;
        const fs::path targetA = fs::read_symlink(first_ / rel, firstError);
        const fs::path targetB = fs::read_symlink(second_ / rel, secondError);
        if (firstError || secondError) {
            Line("Cannot read file: " + rel + " (" + (firstError ? firstError : secondError).message() + ")");
        } else if (targetA != targetB) {
            // Targets are compared as stored paths, not resolved: two different paths to the same
            // file still count as different.
            Line("Different links: " + rel + " (-> " + targetA.string() + ", -> " + targetB.string() + ")");
        }
    }

    void CompareFiles(const std::string& rel) {
        std::error_code firstError, secondError;
        const uintmax_t sizeA = fs::file_size(first_ / rel, firstError);
        const uintmax_t sizeB = fs::file_size(second_ / rel, secondError);
        if (firstError || secondError) {
            Line("Cannot read file: " + rel + " (" + (firstError ? firstError : secondError).message() + ")");
            return;
        }
        if (sizeA != sizeB) {
            Line("Different sizes: " + rel + " (" + std::to_string(sizeA) + " and " + std::to_string(sizeB) +
                 " bytes)");
            return;
        }
        std::ifstream fileA(first_ / rel, std::ios::binary);
        std::ifstream fileB(second_ / rel, std::ios::binary);
        if (!fileA || !fileB) {
            Line("Cannot read file: " + rel + " (cannot open)");
            return;
        }
        // Sizes are equal from here on, so sizeA bounds both reads. Empty files skip the loop and
        // match without a line.
        std::vector<char> bufferA(kCompareChunk), bufferB(kCompareChunk);
        uintmax_t offset = 0;
        while (offset < sizeA) {
            const size_t want = static_cast<size_t>(std::min<uintmax_t>(kCompareChunk, sizeA - offset));
            fileA.read(bufferA.data(), static_cast<std::streamsize>(want));
            fileB.read(bufferB.data(), static_cast<std::streamsize>(want));
            const size_t gotA = static_cast<size_t>(fileA.gcount());
            const size_t gotB = static_cast<size_t>(fileB.gcount());
            const size_t same = std::min(gotA, gotB);
            const auto mismatch = std::mismatch(bufferA.begin(), bufferA.begin() + static_cast<long>(same),
                                                bufferB.begin());
            if (mismatch.first != bufferA.begin() + static_cast<long>(same)) {
                // Turns the position in the chunk into a zero-based file offset: with chunks of 4
                // bytes, a mismatch at index 1 of the second chunk is byte 4 + 1 = 5.
                const uintmax_t at = offset + static_cast<uintmax_t>(mismatch.first - bufferA.begin());
                Line("Different contents: " + rel + " (first difference at byte " + std::to_string(at) + ")");
                return;
            }
            if (gotA != want || gotB != want) {
                // The files changed or failed under us: not the same.
                Line("Cannot read file: " + rel + " (short read)");
                return;
            }
            offset += want;
        }
    }

    fs::path first_;
    fs::path second_;
    std::FILE* report_;
    bool appended_ = false;
    bool ok_ = true;
};

}  // namespace
}  // namespace marrow

// Returns 0 when nothing was reported, 1 when at least one line was, and -1 for a null argument or
// a failed report write. An unreadable file or folder counts as a reported line, so it gives 1.
int CompareFunc(void* /*window*/, const char* firstFolder, const char* secondFolder, std::FILE* report) {
    if (firstFolder == nullptr || secondFolder == nullptr || report == nullptr) return -1;
    marrow::Comparer comparer(firstFolder, secondFolder, report);
    if (!comparer.Run()) return -1;
    return comparer.Appended() ? 1 : 0;
}
