/*
 * Checks how a numeric status becomes a text and how that text reaches the user. A status and a
 * context select a string number, the string table supplies the words, and a status without a
 * string falls back to a text that shows its number. Above this lookup stand two ways of showing a
 * result: a plain message box, and a report that picks either a dialog or such a box. The display
 * tests run against a fake desktop, which has to exist before the call and records what was shown.
 */
#include "brislex/document/status_texts.h"

#include <gtest/gtest.h>

#include "brislex/document/string_table.h"
#include "brislex/document/testing/fakes.h"

namespace brislex {
namespace {

using platform::ports::MsgIcon;

// The status table as the program's texts give it: status, string, text.
struct StatusRow {
    uint32_t status;
    uint32_t string;
    // Compared character by character, so double blanks, trailing blanks and line breaks count.
    // Status 2 ends in a blank and status 7 in a line break.
    const char* text;
};
// Ordered by status, while the string numbers follow no rule: 0 maps to 751, 1 to 165 and 2 to
// 750. The string therefore can't be computed from the status, and a new status needs its own row
// here. Gaps are real: 6 has no row, and a later test relies on it being unlisted.
const StatusRow kRows[] = {
    {0, 751, "The operation completed successfully."},
    {1, 165, "Insufficient memory to continue."},
    {2, 750,
     "Insufficient free space in the hard disk in which \"Directory for Program Cache Buffer\" is "
     "set. Please choose Options under Tools menu to select another hard disk with enough free "
     "space for \"Program Cache Buffer\". "},
    {3, 752, "The file already exists."},
    {4, 753, "There is a duplicate copy."},
    {5, 754, "The session was not opened."},
    {7, 167,
     "The maximum number of files and folders (2,147,483,647) in a CD layout has been reached!  "
     "Unable to add any more files or folders.\n"},
    {8, 756, "Exceed the maximum directory level of ISO 9660."},
    {9, 757, "Failed to open file."},
    {10, 758, "Failed to read file."},
    {11, 759, "Failed to write file."},
    {12, 224, "File IO error."},
    {13, 760, "Invalid PVD."},
    {14, 344,
     "The session in CD is incompatible with the current writing.  Please insert another "
     "recordable or blank disc."},
    {15, 761, "The directory cannot be found."},
    {16, 234, "Exceed maximum number (99) of tracks. Cannot add any more tracks."},
    {17, 291, "No supported CD-R or CD-RW drive detected."},
    {18, 762, "Failed to open a device."},
    {19, 763, "Device IO error."},
    {23, 765, "Time out."},
    {24, 766, "The file does not exist."},
    {25, 767, "Failed to lock memory."},
    {50, 768, "Array index is out of bound."},
    {51, 769, "Invalid pointer."},
    {52, 770, "Internal error while preparing TOC."},
    {100, 771, "SRB being processed."},
    {102, 772, "SRB aborted."},
    {103, 773, "Unable to abort SRB."},
    {104, 774, "Service Request Block (ASPI command) completed with error."},
    {105, 775, "ASPI time out."},
    {106, 776, "Invalid ASPI command."},
    {107, 777, "Invalid host adapter number."},
    {108, 778, "Device not installed."},
    {109, 779, "Invalid parameter set in SRB."},
    {110, 780, "ASPI for windows failed init."},
    {111, 781,
     "No resources available to execute command.\nPlease close the other applications (e.g. CD "
     "Player) and try again."},
    {112, 782, "Buffer size too big to handle!"},
    {113, 783, "ASPI for windows failed."},
    {200, 784, "Invalid parameter for an API function."},
    {201, 785, "User cancelled."},
    {202, 786, "Compression error."},
    {203, 787, "Decompression error."},
    {204, 788, "Two files are not the same."},
    {205, 789, "User aborted."},
    {206, 790, "User skipped."},
    {210, 791, "Invalid Wave file."},
    {211, 792, "Specified chunk not found."},
    {212, 793, "Invalid format for CDDA recording."},
    {220, 794, "Invalid .cda file."},
    {230, 795, "Invalid video file."},
    {231, 796, "Invalid video track."},
    {300, 797, "Track size less than 300 blocks is too small."},
    {301, 798, "Path Table is too big for memory allocation."},
    {303, 799, "Two tracks are not compared."},
    {400, 800, "LBA out of order."},
    {401, 801, "Error in creating tree nodes."},
    {402, 802, "Invalid mode for operation."},
    {404, 803, "Invalid block size."},
    {405, 804, "CD format not supported."},
    {410, 805, "Cannot find the CD drive."},
    {411, 806, "The source format is not supported."},
    {412, 830, "API functions calling out of sequence."},
    {413, 831, "A string is too long to fit into a buffer."},
    {415, 833, "Source and target drives are the same."},
    {418, 507,
     "Failed to start Disc-At-Once or Session-At-Once mode.\nThe target drive may not support this "
     "mode, please use Track-At-Once mode."},
    {419, 844, "The CD layout is incompatible with the target disc type."},
    {600, 807, "Invalid Start Code in MPEG file."},
    {601, 808, "Invalid Stream ID in MPEG file."},
    {700, 809, "Failed to open audio recording device."},
    {1000, 810, "Unknown error."},
    {1001, 811, "Recovered error."},
    {1002, 834, "CD drive is not ready."},
    {1003, 812, "Medium error."},
    {1004, 813, "Hardware error."},
    {1005, 814, "Illegal request."},
    {1006, 815, "Unit attention."},
    {1007, 816, "Blank check."},
    {1008, 817, "Vendor specific error."},
    {1009, 818, "Aborted command."},
    {1010, 819, "Volume overflow error."},
    {1011, 820, "Miscompare error."},
    {1012, 821, "Data buffer underrun error.\nPlease retry with a lower writing speed."},
    {1013, 822, "The CD is incompatible with the current writing."},
    {1014, 823,
     "CD writing error.\nPlease retry with the following options:\n(1) Clean up the disc "
     "surface.\n(2) Use another disc.\n(3) Select a lower writing speed."},
    {1015, 824, "Medium not present."},
    {1016, 825, "CD read error."},
    {1017, 826, "Medium changed."},
    {1018, 827, "Insufficient free space on the target."},
    {1019, 828, "The disc is already full."},
};

// Checks each row from three sides: status to string number, status to text, and string number to
// text. A failure thus tells whether the mapping or the string table is off. The context is
// kContextNone because 1012 reads differently in live audio.
TEST(StatusTextsTest, EveryListedStatusGivesTheTextOfItsString) {
    for (const auto& row : kRows) {
        EXPECT_EQ(StatusStringId(row.status, kContextNone), row.string) << row.status;
        EXPECT_EQ(GetStatusMessage(row.status, kContextNone), row.text) << row.status;
        EXPECT_EQ(LoadString(row.string), row.text) << row.string;
    }
}

// In live audio 1012 gives the same words as status 1013 does in the table above. The write pass
// keeps the ordinary underrun text, so the switch depends on that one context and not on having a
// context at all. Status 201 stands for the statuses that the context leaves alone.
TEST(StatusTextsTest, UnderrunReadsAsIncompatibleOnlyInLiveAudio) {
    EXPECT_EQ(GetStatusMessage(1012, kContextLiveAudio),
              "The CD is incompatible with the current writing.");
    EXPECT_EQ(GetStatusMessage(1012, kContextWritePass),
              "Data buffer underrun error.\nPlease retry with a lower writing speed.");
    // Only 1012 changes with the context.
    EXPECT_EQ(GetStatusMessage(201, kContextLiveAudio), "User cancelled.");
}

TEST(StatusTextsTest, AnUnlistedStatusShowsItsNumberUnsigned) {
    // The largest 32-bit value has the same bits as -1, so a signed conversion on the way to the
    // text would print \"-1\" here.
    EXPECT_EQ(GetStatusMessage(4294967295u, kContextNone), "Error code = 4294967295.");
    EXPECT_EQ(GetStatusMessage(6, kContextNone), "Error code = 6.");
    // String number 0 means that no string is listed; callers must test for it before they load a
    // text.
    EXPECT_EQ(StatusStringId(6, kContextNone), 0u);
}

TEST(StatusTextsTest, ShowStatusMessageIsAPlainBoxCaptionedWithTheProduct) {
    testing::FakeBrislexDesktop desktop;
    // The expected box is registered before the call, since the box is answered by the fake while
    // ShowStatusMessage runs.
    desktop.boxes.expect(MsgIcon::None, "User cancelled.");
    ShowStatusMessage(201, kContextNone);
    auto shown = desktop.boxes.shown();
    // Stops the test if no box came up, because the next lines index the first entry.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, "Karsk Brisling Standard");
    EXPECT_EQ(shown[0].buttons, platform::ports::MsgButtons::Ok);
}

TEST(StatusTextsTest, ReportRecordingResultRoutesEachStatusToItsDialogOrABox) {
    struct Case {
        uint32_t status;
        int context;
        const char* dialog;  // null: a plain box
    };
    // Status 0 opens the result dialog, which is named after the context: 0 with 101 gives
    // \"result 101\". The error dialog is named after the status instead, so 1014 with context 102
    // gives \"error 1014\". It takes 100 and 113, while their neighbours 99 and 114 get a box, and
    // it takes 1003, 1012 and 1014, while 1013 and 1015 next to them do not. A status that moves
    // between dialog and box needs its row changed here.
    const Case cases[] = {
        {0, 101, "result 101"},    {0, 102, "result 102"},    {100, 101, "error 100"},
        {113, 101, "error 113"},   {1003, 101, "error 1003"}, {1012, 101, "error 1012"},
        {1014, 102, "error 1014"}, {99, 101, nullptr},        {114, 101, nullptr},
        {1013, 101, nullptr},      {1015, 101, nullptr},      {201, 0, nullptr},
    };
    for (const auto& c : cases) {
        // A fresh desktop for each case keeps the list of shown dialogs from carrying over into
        // the next comparison.
        testing::FakeBrislexDesktop desktop;
        // The box must carry the same text as the plain lookup, which also covers unlisted
        // statuses: 99 is expected as \"Error code = 99.\"
        if (!c.dialog) desktop.boxes.expect(MsgIcon::None, GetStatusMessage(c.status, c.context));
        ReportRecordingResult(c.status, c.context);
        if (c.dialog) {
            // Comparing the whole list also proves that exactly one dialog was opened.
            EXPECT_EQ(desktop.report.shown, std::vector<std::string>{c.dialog}) << c.status;
        } else {
            EXPECT_TRUE(desktop.report.shown.empty()) << c.status;
        }
    }
}

}  // namespace
}  // namespace brislex
