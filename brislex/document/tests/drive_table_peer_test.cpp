// The drive table's lines as an independent INI reader (crudini) reads
// them, field by field against the documented format: four texts, then the
// members of the drive record at their offsets and widths.
#include <gtest/gtest.h>

#include "brislex/document/app.h"
#include "brislex/document/tests/app_fixture.h"
#include "disclibs/ferrow/scripted_drive.h"

namespace brislex {
namespace {

using testing::AppFixture;

// Starts with one empty field, so n commas give n + 1 fields and empty ones are kept. The newline
// that ends the program's output is dropped.
std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> out(1);
    for (char c : line) {
        if (c == ',')
            out.emplace_back();
        else if (c != '\n')
            out.back() += c;
    }
    return out;
}

using DriveTablePeer = AppFixture;

// Saves one drive record through the application and has crudini read the line back, so that
// writer and reader share no code.
TEST_F(DriveTablePeer, CrudiniReadsEveryFieldAsTheFormatSaysIt) {
    if (platform::testing::FindProgram("crudini").empty())
        GTEST_SKIP() << "crudini is not installed";
    makeApp();
    ASSERT_TRUE(app().LoadSettings());
    // Written after LoadSettings and before the save, so the check at the end can show that a
    // foreign section survives the drive being added.
    platform::testing::WriteFile(dataDir() / "BRISLEX.INI", "; shipped\n[SKU]\nNumber=1\n");

    DRIVE_INFO info;
    // Neighbouring bytes differ, so a wrong offset or width changes the number. The sum wraps at
    // 256: offset 76 holds 60 and offset 77 holds 61.
    for (size_t i = 0; i < DRIVE_INFO::kSize; ++i)
        info.bytes[i] = uint8_t(0xF0 + i);  // high values
    // Arguments are offset, width and text. The five texts fill bytes 0 to 72 without a gap, and
    // the numeric members start at 73.
    info.setText(0, 33, "Karsk Writer 52x");
    info.setText(33, 9, "KARSK");
    info.setText(42, 17, "CD-RW, DVD");
    info.setText(59, 5, "2.1");
    info.setText(64, 9, "");
    CDrive drive("peer", std::make_unique<ferrow::ScriptedDriveBackend>(), info, true);
    app().SaveDriveInfo(&drive);

    std::string out;
    ASSERT_EQ(
        platform::testing::RunProgram({"crudini", "--get", (dataDir() / "BRISLEX.INI").string(),
                                       "CDDrive", "Karsk Writer 52x"},
                                      &out),
        0)
        << out;
    const std::vector<std::string> fields = split(out);
    // Four texts and 32 numbers. The drive's name is the key of the line and not one of its
    // fields.
    ASSERT_EQ(fields.size(), 36u) << out;
    EXPECT_EQ(fields[0], "KARSK");
    // The comma in the text is stored as a space, hence two spaces here; kept as it was, it would
    // split the field and shift all later ones.
    EXPECT_EQ(fields[1], "CD-RW  DVD");
    EXPECT_EQ(fields[2], "2.1");
    EXPECT_EQ(fields[3], "");
    // Fields 5 to 36: (offset, width) of each, from the format.
    struct Member {
        size_t offset, width;
    };
    std::vector<Member> members = {{73, 1}, {74, 1}, {75, 1}, {76, 2}, {78, 2}};
    // Eleven single bytes, which with the five before and the sixteen after make 32 members
    // covering bytes 73 to 128.
    for (size_t b = 80; b <= 90; ++b) members.push_back({b, 1});
    members.insert(members.end(), {{91, 4},
                                   {95, 4},
                                   {99, 1},
                                   {100, 1},
                                   {101, 4},
                                   {105, 4},
                                   {109, 4},
                                   {113, 4},
                                   {117, 2},
                                   {119, 2},
                                   {121, 2},
                                   {123, 2},
                                   {125, 1},
                                   {126, 1},
                                   {127, 1},
                                   {128, 1}});
    ASSERT_EQ(members.size(), 32u);
    for (size_t i = 0; i < members.size(); ++i) {
        // Members are little-endian and written as unsigned decimals. The two bytes at 76 give 60
        // + 61 * 256 = 15676.
        uint64_t value = 0;
        for (size_t k = 0; k < members[i].width; ++k)
            value |= uint64_t(info.bytes[members[i].offset + k]) << (8 * k);
        EXPECT_EQ(fields[4 + i], std::to_string(value)) << "field " << i + 5;
    }
    // The rest of the file is as it was.
    std::string sku;
    ASSERT_EQ(
        platform::testing::RunProgram(
            {"crudini", "--get", (dataDir() / "BRISLEX.INI").string(), "SKU", "Number"}, &sku),
        0);
    EXPECT_EQ(sku, "1\n");
}

}  // namespace
}  // namespace brislex
