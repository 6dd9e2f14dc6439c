/*
 * Builds pairs of small folder trees in a temporary folder, runs CompareFunc on them and checks
 * its status and its report. The first test reduces both the report and the output of diff -rq to
 * sets of (kind, relative path) pairs, so the two can be compared although their wording differs;
 * the other tests check the report text directly. A shared helper opens the report file, closes it
 * after the comparison and reads it back.
 */
#include "disclibs/marrow/marrow.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <utility>

#include "platform/testing/testing.h"

namespace {

namespace fs = std::filesystem;
using platform::testing::ReadFile;
using platform::testing::TempDir;
using platform::testing::WriteFile;

// A difference as (kind, relative path), the common ground of our lines
// and diff's.
using Difference = std::pair<std::string, std::string>;

struct Comparison {
    // CompareFunc does not return -2, so a status that was not filled in cannot pass for a real
    // one.
    int status = -2;
    std::string report;
};

Comparison compare(const TempDir& dir, const fs::path& first, const fs::path& second) {
    Comparison result;
    const fs::path reportPath = dir / "report.txt";
    std::FILE* report = std::fopen(reportPath.c_str(), "wb");
    EXPECT_NE(report, nullptr);
    result.status = CompareFunc(nullptr, first.c_str(), second.c_str(), report);
    std::fclose(report);
    result.report = ReadFile(reportPath);
    return result;
}

// Cuts the path out from between the prefix and the details in brackets: "Different sizes:
// sub/size.bin (5 and 6 bytes)" gives "sub/size.bin". Without " (" the find returns npos, the
// length stays huge and substr stops at the end of the line. The path itself must not contain "
// (".
std::string afterPrefix(const std::string& line, const std::string& prefix) {
    return line.substr(prefix.size(), line.find(" (", prefix.size()) - prefix.size());
}

// Sizes and contents both become "differ", since diff -q does not tell them apart, and the two
// file/folder lines both become "kind". Link lines and "Cannot read" lines have no entry here and
// so fail the test as unknown.
std::set<Difference> ourDifferences(const std::string& report) {
    std::set<Difference> found;
    size_t start = 0;
    while (start < report.size()) {
        const size_t end = report.find("\r\n", start);
        EXPECT_NE(end, std::string::npos) << "every line ends in CR LF";
        // Going on with npos would wrap start round to 1 and scan the report again, so the loop
        // stops.
        if (end == std::string::npos) break;
        const std::string line = report.substr(start, end - start);
        start = end + 2;
        const std::pair<const char*, const char*> kinds[] = {
            {"Only in first folder: ", "only first"}, {"Only in second folder: ", "only second"},
            {"Different sizes: ", "differ"},          {"Different contents: ", "differ"},
            {"File against folder: ", "kind"},        {"Folder against file: ", "kind"},
        };
        bool known = false;
        for (const auto& [prefix, kind] : kinds) {
            if (line.rfind(prefix, 0) == 0) {
                EXPECT_TRUE(found.insert({kind, afterPrefix(line, prefix)}).second) << "named twice: " << line;
                known = true;
            }
        }
        EXPECT_TRUE(known) << line;
    }
    return found;
}

// diff -rq's lines, turned into the same pairs.
std::set<Difference> diffDifferences(const fs::path& first, const fs::path& second) {
    std::string output;
    const int status = platform::testing::RunProgram({"diff", "-rq", first.string(), second.string()}, &output);
    // diff exits with 0 for equal trees, 1 for differences and a higher number for trouble.
    EXPECT_TRUE(status == 0 || status == 1) << output;
    std::set<Difference> found;
    std::istringstream lines(output);
    std::string line;
    const auto relative = [&](const fs::path& top, const std::string& full) {
        return fs::path(full).lexically_relative(top).generic_string();
    };
    while (std::getline(lines, line)) {
        if (line.rfind("Only in ", 0) == 0) {
            const size_t colon = line.find(": ");
            const std::string folder = line.substr(8, colon - 8);
            const std::string name = line.substr(colon + 2);
            // A folder belongs to the first tree when its path relative to that tree does not
            // begin with "..": with the tops /t/a and /t/b, "/t/b/sub" becomes "../b/sub" and
            // counts as second.
            const bool inFirst = fs::path(folder + "/").lexically_relative(first).string().rfind("..", 0) != 0;
            const fs::path top = inFirst ? first : second;
            found.insert({inFirst ? "only first" : "only second", relative(top, folder + "/" + name)});
        } else if (line.rfind("Files ", 0) == 0) {
            const std::string path = line.substr(6, line.find(" and ") - 6);
            found.insert({"differ", relative(first, path)});
        } else if (line.rfind("File ", 0) == 0) {
            const std::string path = line.substr(5, line.find(" is a ") - 5);
            found.insert({"kind", relative(first, path)});
        } else {
            ADD_FAILURE() << "unexpected diff line: " << line;
        }
    }
    return found;
}

// The trees hold five differences: missing.txt, extra, sub/size.bin, sub/byte.bin and thing. The
// folder extra is one difference; deep.txt inside it gets no line of its own.
TEST(CompareFunc, NamesEachDifferenceOnceAsDiffDoes) {
    TempDir dir("marrow");
    const fs::path a = dir / "a", b = dir / "b";
    WriteFile(a / "same.txt", "equal");
    WriteFile(b / "same.txt", "equal");
    WriteFile(a / "missing.txt", "only here");
    WriteFile(b / "extra" / "deep.txt", "only there");
    WriteFile(a / "sub" / "size.bin", "12345");
    WriteFile(b / "sub" / "size.bin", "123456");
    // The changed byte sits past the first chunk.
    std::string big(marrow::kCompareChunk + 100, 'x');
    WriteFile(a / "sub" / "byte.bin", big);
    big[marrow::kCompareChunk + 7] = 'y';
    WriteFile(b / "sub" / "byte.bin", big);
    WriteFile(a / "thing", "a file");
    WriteFile(b / "thing" / "inner.txt", "a folder");

    const Comparison result = compare(dir, a, b);
    EXPECT_EQ(result.status, 1);
    const std::set<Difference> ours = ourDifferences(result.report);
    EXPECT_EQ(ours, diffDifferences(a, b));
    EXPECT_EQ(ours.size(), 5u);
    // The pairs drop the offset, so it is checked here: 65536 + 7 = 65543, counted from 0 over the
    // whole file and not within the chunk.
    EXPECT_NE(result.report.find("Different contents: sub/byte.bin (first difference at byte " +
                                 std::to_string(marrow::kCompareChunk + 7) + ")\r\n"),
              std::string::npos);
}

TEST(CompareFunc, EqualTreesAppendNothing) {
    TempDir dir("marrow");
    for (const fs::path& top : {dir / "a", dir / "b"}) {
        WriteFile(top / "one.txt", "same");
        WriteFile(top / "sub" / "two.bin", std::string(3000, '\0'));
        fs::create_directories(top / "empty");
    }
    const Comparison result = compare(dir, dir / "a", dir / "b");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.report, "");
}

TEST(CompareFunc, LinksAreComparedAsLinksAndALoopEnds) {
    TempDir dir("marrow");
    const fs::path a = dir / "a", b = dir / "b";
    for (const fs::path& top : {a, b}) {
        fs::create_directories(top / "sub");
        // The link leads back to its own top folder, so a walk that followed it would go down
        // sub/loop/sub/loop and so on. Both trees have the same target text, which gives no line.
        fs::create_directory_symlink("..", top / "sub" / "loop");
        WriteFile(top / "target.txt", "t");
    }
    fs::create_symlink("target.txt", a / "link");
    fs::create_symlink("other.txt", b / "link");
    fs::create_symlink("target.txt", a / "half");
    // Following the link in the first tree would find the same single byte, so this pair shows
    // that the link itself is compared.
    WriteFile(b / "half", "t");

    const Comparison result = compare(dir, a, b);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.report,
              "Link against non-link: half (a link in the first folder only)\r\n"
              "Different links: link (-> target.txt, -> other.txt)\r\n");
}

TEST(CompareFunc, AnUnreadableFolderIsADifference) {
    TempDir dir("marrow");
    WriteFile(dir / "a" / "f.txt", "x");
    const Comparison result = compare(dir, dir / "a", dir / "nowhere");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.report.rfind("Cannot read folder: " + (dir / "nowhere").string() + " (", 0), 0u)
        << result.report;
}

}  // namespace
