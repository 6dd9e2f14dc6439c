/*
 * Keeps the program's texts in one constant table and hands them out by number, with or without
 * values filled in. LoadString and HasString share one binary search, which depends on the strict
 * order that the build checks. Texts carry one of two placeholder styles, and the caller must
 * choose the matching function: FormatString for %1 to %9, FormatPrintfChecked for %s and %d.
 * Failures do not reach the caller as errors: an unknown number or a bad printf format is logged
 * and gives an empty text. The table never changes at run time, so no call has to come before
 * another.
 */
#include "brislex/document/string_table.h"

#include <algorithm>
#include <iterator>

#include "brislex/document/log.h"

namespace brislex {
namespace {

// One row of the table. A new row goes at the place its number demands, not at the end, or the
// build stops at the check below the table.
struct Entry {
    // The number callers pass. Other tables refer to it as well, such as the status rows in
    // status_texts.cpp, so renumbering a row here means changing those references too.
    uint32_t id;
    // A literal that ends at its first zero byte, so a text cannot contain one. The placeholder
    // style is part of the contract with the callers: changing "%s bytes" to "%1 bytes" would also
    // require every caller of that number to move to the other formatting function.
    const char* text;
};

// Sorted by number.
constexpr Entry kStrings[] = {
    {129, "Version 3.2.7"},
    {131, "Karsk Brisling Standard\n\nBrisling\nCD Layout Files (*.brl)\n.brl\nBrisling.Document\nBrisling File"},
    {134, "The copy function is not supported in the current configuration."},
    {135, "Checking Source CD"},
    {136, "Size"},
    {137, "Name"},
    {138, "Type"},
    {139, "Modified"},
    {140, "Select a folder"},
    {141, "Unable to launch Internet browser\nYou may not have an Internet browser installed."},
    {144, "modified on %s"},
    {148, "Cannot add file \"%1\": cannot add the CD layout file itself."},
    {149, "Failed to create node for the new item. "},
    {150, "This folder already contains a file named %s."},
    {151, "Track Properties"},
    {152, "Unable to play the file: unknown format."},
    {153, "Would you like to cancel this operation?"},
    {154, "New folder"},
    {161, "No Volume Label"},
    {162, "Cannot add file \"%1\", which exceeds the maximum file name length of 128 characters."},
    {163, "File \"%1\" exceeds the maximum file name length of 64 characters in Joliet format. You cannot add this file."},
    {164, "File \"%1\" exceeds the maximum file name length of 64 characters in Joliet format. You will not be able to make Joliet format if this file is added.\nWould you like to add this file anyway?"},
    {165, "Insufficient memory to continue."},
    {166, "Confirm Track Delete"},
    {167,
     "The maximum number of files and folders (2,147,483,647) in a CD layout has been reached!  "
     "Unable to add any more files or folders.\n"},
    {168, "The maximum number of levels (8) in directory hierarchy has been reached.  Unable to add directory %1."},
    {170, "Properties"},
    {171, "Loading session..."},
    {178, "The target recorder is a CD-R drive. It can only record to a CD-R disc.\nPlease insert a CD-R disc."},
    {179, "Are you sure you want to delete \"%1\"?"},
    {180, "Cannot create folder \"%1\".  The specified name already exists."},
    {181, "NA"},
    {182, "Invalid CD layout."},
    {189, "No disc inserted!"},
    {190, "Drive not ready!"},
    {191, "Track"},
    {192, "Length"},
    {197, "&Track"},
    {198, "&Edit"},
    {199, "Data CD Properties"},
    {200, "Please insert a blank CD-R or CD-RW disc into the CD-Recorder."},
    {201, "Please insert a recordable CD-R or CD-RW disc into the CD-Recorder."},
    {202, "Disc #%1 was recorded successfully.\nPlease insert the next blank CD-R or CD-RW disc into the CD-Recorder."},
    {203, "Disc #%1 was recorded successfully.\nPlease insert the next recordable CD-R or CD-RW disc into the CD-Recorder."},
    {204, "Cannot find folder %1 in the folder tree.\nUnable to add folder %2 into the folder tree."},
    {208, "Would you like to add the data session already written on the target CD to make an incremental "
     "multisession CD?\nRecommendation: Yes."},
    {211, "The Audio Track Layout is empty.  Please add MP3 files (.mp3), audio track files (.cda), or Wave "
     "files (.wav) that you want to record into the layout."},
    {212, "The Data Track Layout is empty.  Please add files which you want to record to CD into the layout."},
    {213, "Please insert a recordable CD-R disc into the CD-Recorder."},
    {214, "Please insert a recordable CD-RW disc into the CD-Recorder."},
    {215, "Session"},
    {216, "Mode"},
    {217, "Status"},
    {218, "Address"},
    {219, "Yes"},
    {220, "No"},
    {222, "ISO Files (*.iso)|*.iso|RAW Files (*.raw)|*.raw|All Files (*.*)|*.*||"},
    {223, "Failed to open file \"%1\"."},
    {224, "File IO error."},
    {225, "Would you like to delete the output file \"%1\"?"},
    {226, "Closing session..."},
    {228, "The Video Track Layout is empty.  Please add MPEG-1 files (.mpg) which you want to record to CD "
          "into the layout."},
    {230, "Processing \"%1\"..."},
    {231, "Writing TOC (Table Of Contents)..."},
    {232, "Preparing data..."},
    {233, "Writing data..."},
    {234, "Exceed maximum number (99) of tracks. Cannot add any more tracks."},
    {235, "Cannot create file (or folder) %1."},
    {236, "Video CD Properties"},
    {237, "Audio CD Properties"},
    {238, "Options"},
    {239, "Source"},
    {240, "CD-DA"},
    {241, "Wave"},
    {242, "MP3"},
    {243, "Raw"},
    {247, "All Files (*.*)|*.*||"},
    {249, "Reading track in progress"},
    {250, "Extracting CDDA to Wave"},
    {251, "Log Files (*.txt; *.log)|*.txt;*.log|All Files (*.*)|*.*||"},
    {252, "Please enter a name for the folder."},
    {253, "Invalid folder name: %1"},
    {254, "Already written in CD"},
    {255, "%s bytes"},
    {256, "%s Files, %s Folders"},
    {257, "The source file \"%1\" is not found.\nWould you like to delete it from the CD layout?"},
    {258, "Read permission is denied for file %1.\nWould you like to remove it from the current CD layout?"},
    {262, "Cannot rename %1: The specified filename already exists."},
    {263, "Invalid ISO 9660 Level 1 compliant directory name:"},
    {264, "Invalid ISO 9660 Level 1 compliant filename:"},
    {265, "Session is closed successfully."},
    {266, "Two tracks are compared."},
    {267, "Two tracks are not compared."},
    {269, "Copying track %1..."},
    {270, "NOTEPAD.EXE"},
    {271, "Failed to launch the NotePad program: error code = %1."},
    {272, "Reading track %1 of %2..."},
    {273, "Cannot write the source file %1 which is from the selected target CD Recorder .\nWould you like to "
     "remove it from the current CD layout?"},
    {274, "Please insert a music CD into the CD Drive."},
    {275, "Testing Audio Extraction speed..."},
    {276, "Joliet"},
    {277, "MS-DOS"},
    {278, "ISO 9660"},
    {279, "No supported CD-RW drive detected."},
    {280, "Erase operation was completed."},
    {281, "Erase operation failed."},
    {282, "The disc is not CD-RW.  It can not be erased."},
    {283, "WARNING:  All data on the CD will be lost after erase!!!  Are you sure that you want to continue?"},
    {287, "Total: %1 MB (%2)"},
    {288, "Written: %1 MB (%2)"},
    {289, "Tested: %1 MB (%2)"},
    {290, "%1 of %2"},
    {291, "No supported CD-R or CD-RW drive detected."},
    {292, "Romeo"},
    {293, "Unable to detect disc type. The drive may be busy."},
    {294, "Rock Ridge"},
    {295, "UDF"},
    {296, "Audio Extraction accuracy %1% at %2x speed."},
    {297,
     "The source data may not fit on the target disc.  If you wish to continue, the program will copy as much "
     "data as possible (overburn) onto the target disc.  However, the result disc may be unreadable or the drive "
     "may lock up.\nWould you like to continue at your own risk?"},
    {298, "Please insert a bootable floppy diskette into Drive %1."},
    {307, "Unable to launch the PacketWriter program."},
    {313, "The Track Layout is empty.  Please add CD image files (e.g. ISO image file .iso) which you want "
          "to record to CD into the layout."},
    {314, "Custom CD Properties"},
    {315, "Bitmap Files (*.bmp)|*.bmp|All Files (*.*)|*.*||"},
    {316,
     "Karsk Brisling was not installed properly, or it was altered.\nPlease re-install the software "
     "or contact technical support."},
    {319, "Windows' Media Player was not found!\nPlease install the player and try again."},
    {323, "Unable to launch the Safeholm program."},
    {327, "CD-I"},
    {328, "CD-ROM XA"},
    {329, "Blank"},
    {330, "Recordable"},
    {331, "Unrecordable"},
    {332, "Complete"},
    {333, "Invisible"},
    {334, "Reserved"},
    {335, "Partly written"},
    {336, "Incomplete"},
    {337, "Damaged"},
    {338, "Mode 1"},
    {339, "Mode 2"},
    {340, "Audio"},
    {341, "Unknown"},
    {344,
     "The session in CD is incompatible with the current writing.  Please insert another "
     "recordable or blank disc."},
    {345, "Cannot add session: the first track of the session is not a data track."},
    {346, "Unable to load existing session on the CD"},
    {347, "Advanced >>"},
    {348, "<< Advanced"},
    {349, "In CD"},
    {350, "CD-ROM"},
    {351, "CD comparison error: at least %1 different block(s) found."},
    {352, "CD comparison passed."},
    {353, "No data track found. CD comparison was skipped."},
    {355, "Mode 2 Form 1"},
    {356, "Mode 2 Form 2"},
    {357, "Mode 2 Form 1 or 2"},
    {359, "Verifying..."},
    {360, "Reading CD file system..."},
    {361, "The CD was recorded successfully at %1x!"},
    {362, "The test was passed at %1x!"},
    {363, "The physical CD image file was created successfully!"},
    {364, "General"},
    {365, "Read"},
    {366, "Write"},
    {367, "Audio Extraction"},
    {368, "The target disc is CD-RW. CD-RW disc may not be played back in home or car stereo.\n\nDo you still "
     "want to continue?"},
    {369, "Initializing..."},
    {370, "File IO error!"},
    {371, "Converting MP3 to Wave..."},
    {372, "Reading data to cache..."},
    {375, "Morning"},
    {376, "Day Time"},
    {377, "Evening"},
    {378, "Night Time"},
    {380, "Please insert a source CD into the source CD drive."},
    {381,
     "The CD Player or Media Player program is running.  It will interfere with the CD recording "
     "process.\nPlease close it and try again."},
    {384, "Karsk CD Image Files (*.qzd)|*.qzd|All Files (*.*)|*.*||"},
    {385, "Invalid Karsk CD Image file."},
    {386, "%1 KB/sec. ( %2x )"},
    {387, "Conversion speed:  %1 KB/sec. ( %2x )"},
    {388, "The source speed is not fast enough for CD recording at any speed."},
    {389, "CD Extra Properties"},
    {390, "Please insert the recordable CD-R or CD-RW disc, with a session already added into the current CD layout, into the CD-Recorder.  If you already recorded the current multisession CD layout once and want to add a new session, you need to re-start from an empty CD layout."},
    {391, "%d second(s)"},
    {393, "Mode 1 is used in the Data Track layout, but the target CD is Mode 2.  Please change to Mode 2 in the "
     "Data Track layout under the menu File->CD Layout Properties->Data Format, or insert another "
     "recordable disc."},
    {394, "Mode 2 is used in the Data Track layout, but the target CD is Mode 1.  Please change to Mode 1 in the "
     "Data Track layout under the menu File->CD Layout Properties->Data Format, or insert another "
     "recordable disc."},
    {395, "Would you like to save the CD image file?"},
    {396, "Step 1 - Choose the source and target drives.\nChoose the source drive from the Source List.\nInsert the CD to be copied.\nChoose the target drive from the Target List.\nInsert a blank CD-R or CD-RW media in the target drive.\n\nClick on the Help button in below for more information."},
    {397, "Step 2 - Start CD recording."},
    {398, "Step 1 - Creating a Data CD Layout.\nSelect the file(s) and folder(s) that you wish to add to the CD in the Windows Explorer Pane.\nDrag and drop the selected item(s) to the Data Track Layout Pane.\nChoose the target drive from the Target Drive List.\n\nClick on the Help button in below for more information."},
    {399, "Step 2 - Start CD recording."},
    {400, "Step 1 - Creating an Audio CD Layout.\nSelect the audio track(s), Wave or MP3 file(s) that you wish to add to the CD in the Windows Explorer Pane.\nDrag and drop the selected item(s) to the Audio Track Layout Pane.\nChoose the target drive from the Target Drive List.\n\nClick on the Help button in below for more information."},
    {401, "Step 2 - Start CD recording."},
    {402, "Invalid mode for operation."},
    {403, "Step 2 - Creating an Audio CD Layout.\nSelect the audio track(s), Wave or MP3 file(s) that you wish to add to the CD in the Windows Explorer Pane.\nDrag and drop the selected item(s) to the Audio Track Layout Pane.\nChoose the target drive from the Target Drive List.\n\nClick on the Help button in below for more information."},
    {404, "Step 3 - Start CD recording."},
    {405, "Step 1 - Creating an Audio CD Layout.\nSelect the audio track(s), Wave or MP3 file(s) that you wish to add to the CD in the Windows Explorer Pane.\nDrag and drop the selected item(s) to the Audio Track Layout Pane.\n\nClick on the Help button in below for more information."},
    {406, "Step 2 - Creating a Data CD Layout.\nSelect the file(s) and folder(s) that you wish to add to the CD in the Windows Explorer Pane.\nDrag and drop the selected item(s) to the Data Track Layout Pane.\nChoose the target drive from the Target Drive List.\n\nClick on the Help button in below for more information."},
    {407, "Step 3 - Start CD recording."},
    {408, "Step 1 - Creating a Video CD Layout.\nSelect the video clip(s) that you wish to add to the CD in the Windows Explorer Pane.\nDrag and drop the selected item(s) to the Video Track Layout Pane.\nChoose the target drive from the Target Drive List.\n\nClick on the Help button in below for more information."},
    {409, "Step 2 - Start CD recording."},
    {410, "Step 1 - Creating a Custom CD Layout.\nSelect the CD track image file(s) that you wish to add to the CD in the Windows Explorer Pane.\nDrag and drop the selected file(s) to the Custom CD Track Layout.\nChoose the target drive from the Target Drive List.\n\nClick on the Help button in below for more information."},
    {411, "Step 2 - Start CD recording."},
    {412, "Step 1 - Selecting the audio source and target drive.\nChoose the audio source from the Input Source List.\nChoose the target drive from the Target Drive List.\n\nClick on the Help button in below for more information."},
    {413, "Step 2 - Start CD recording."},
    {414, "track"},
    {415, "tracks"},
    {416, "MB used"},
    {417, "MB free"},
    {418, "Checking the source speed..."},
    {419, "Media error, incompatible media inserted!"},
    {421, "Disc / Tracks"},
    {422, "Title"},
    {423, "Performer"},
    {424, "Songwriter"},
    {425, "Composer"},
    {426, "Arranger"},
    {427, "Disc"},
    {428, "The Disc CD Text information is incomplete."},
    {429, "The CD Text information on Track %1 is incomplete."},
    {433, "CD Image Writer does not support creating a multisession CD image file from the CD layout. "},
    {436, "The source of track %1 is not found in the current location (CD). So it is impossible to write in "
     "Disc-At-Once or Session-At-Once mode.\nWould you like to write in Track-At-Once mode instead?"},
    {437, "The target CD Recorder must enable \"buffer underrun protection\" feature when writing at 20x or higher speed.\nWoudl you like to continue with \"buffer underrun protection\" enable?"},
    {439, "Please insert the source CD of track '%1' into drive %2."},
    {447, "Elapsed time: %1"},
    {448, "There is no CD Text information found."},
    {456, "Please put the target CD back in the drive and close the tray."},
    {457, "The CD in the drive is not the source of the track."},
    {458, "Insufficient space for temporary files!!!\nPlease clean up temporary directory or use Options under "
     "Tool menu to choose another drive for temporary directory, then try again."},
    {459, "Advanced"},
    {460, "My Computer"},
    {461, "Invalid MPEG file format."},
    {462, "The track '%1' has been skipped.\nDo you want to continue with the rest?"},
    {464, "DVD"},
    {466, "RW"},
    {467, "Wave Files (*.wav)|*.wav|"},
    {468, "MP3 Files (*.mp3)|*.mp3|"},
    {469, "WMA Files (*.wma)|*.wma|"},
    {470, "Converting WMA to MP3 ..."},
    {471, "Converting MP3 to WMA ..."},
    {472, "Converting WMA to WAVE ..."},
    {473, "Converting Audo CD track to WMA..."},
    {474, "Failed to create WMA encoder"},
    {475, "Converting WAVE to WMA"},
    {478, "Converting Audio CD track to MP3..."},
    {479, "Converting WAVE to MP3 ..."},
    {507,
     "Failed to start Disc-At-Once or Session-At-Once mode.\nThe target drive may not support this "
     "mode, please use Track-At-Once mode."},
    {568, "Session %1"},
    {580, "Internal error: no CD layout is open."},
    {600, "CD Copy"},
    {601, "Audio CD"},
    {603, "Video CD"},
    {605, "Mixed-Mode"},
    {606, "CD Extra"},
    {635, "Item Properties"},
    {636, "playtrks.m3u"},
    {638, "Unable to start the audio player."},
    {677, "Please select specific folder(s) and/or file(s) to copy."},
    {678, "The session(s) with its(their) content will be copied.  Would you like to continue?"},
    {679, "The provided folder doesn't exist.  Do you want to create it?"},
    {700, "1x (150 KB/sec)"},
    {701, "2x (300 KB/sec)"},
    {702, "4x (600 KB/sec)"},
    {703, "6x (900 KB/sec)"},
    {704, "8x (1200 KB/sec)"},
    {705, "10x (1500 KB/sec)"},
    {706, "12x (1800 KB/sec)"},
    {708, "16x (2400 KB/sec)"},
    {709, "20x (3000 KB/sec)"},
    {710, "24x (3600 KB/sec)"},
    {711, "28x (4200 KB/sec)"},
    {712, "32x (4800 KB/sec)"},
    {713, "36x (5400 KB/sec)"},
    {714, "40x (6000 KB/sec)"},
    {715, "48x (7200 KB/sec)"},
    {716, "1x (1350 KB/sec)"},
    {717, "2x (2700 KB/sec)"},
    {719, "50x (7500 KB/sec)"},
    {720, "52x (7800 KB/sec)"},
    {750,
     "Insufficient free space in the hard disk in which \"Directory for Program Cache Buffer\" is "
     "set. Please choose Options under Tools menu to select another hard disk with enough free "
     "space for \"Program Cache Buffer\". "},
    {751, "The operation completed successfully."},
    {752, "The file already exists."},
    {753, "There is a duplicate copy."},
    {754, "The session was not opened."},
    {756, "Exceed the maximum directory level of ISO 9660."},
    {757, "Failed to open file."},
    {758, "Failed to read file."},
    {759, "Failed to write file."},
    {760, "Invalid PVD."},
    {761, "The directory cannot be found."},
    {762, "Failed to open a device."},
    {763, "Device IO error."},
    {765, "Time out."},
    {766, "The file does not exist."},
    {767, "Failed to lock memory."},
    {768, "Array index is out of bound."},
    {769, "Invalid pointer."},
    {770, "Internal error while preparing TOC."},
    {771, "SRB being processed."},
    {772, "SRB aborted."},
    {773, "Unable to abort SRB."},
    {774, "Service Request Block (ASPI command) completed with error."},
    {775, "ASPI time out."},
    {776, "Invalid ASPI command."},
    {777, "Invalid host adapter number."},
    {778, "Device not installed."},
    {779, "Invalid parameter set in SRB."},
    {780, "ASPI for windows failed init."},
    {781,
     "No resources available to execute command.\nPlease close the other applications (e.g. CD "
     "Player) and try again."},
    {782, "Buffer size too big to handle!"},
    {783, "ASPI for windows failed."},
    {784, "Invalid parameter for an API function."},
    {785, "User cancelled."},
    {786, "Compression error."},
    {787, "Decompression error."},
    {788, "Two files are not the same."},
    {789, "User aborted."},
    {790, "User skipped."},
    {791, "Invalid Wave file."},
    {792, "Specified chunk not found."},
    {793, "Invalid format for CDDA recording."},
    {794, "Invalid .cda file."},
    {795, "Invalid video file."},
    {796, "Invalid video track."},
    {797, "Track size less than 300 blocks is too small."},
    {798, "Path Table is too big for memory allocation."},
    {799, "Two tracks are not compared."},
    {800, "LBA out of order."},
    {801, "Error in creating tree nodes."},
    {802, "Invalid mode for operation."},
    {803, "Invalid block size."},
    {804, "CD format not supported."},
    {805, "Cannot find the CD drive."},
    {806, "The source format is not supported."},
    {807, "Invalid Start Code in MPEG file."},
    {808, "Invalid Stream ID in MPEG file."},
    {809, "Failed to open audio recording device."},
    {810, "Unknown error."},
    {811, "Recovered error."},
    {812, "Medium error."},
    {813, "Hardware error."},
    {814, "Illegal request."},
    {815, "Unit attention."},
    {816, "Blank check."},
    {817, "Vendor specific error."},
    {818, "Aborted command."},
    {819, "Volume overflow error."},
    {820, "Miscompare error."},
    {821, "Data buffer underrun error.\nPlease retry with a lower writing speed."},
    {822, "The CD is incompatible with the current writing."},
    {823,
     "CD writing error.\nPlease retry with the following options:\n(1) Clean up the disc "
     "surface.\n(2) Use another disc.\n(3) Select a lower writing speed."},
    {824, "Medium not present."},
    {825, "CD read error."},
    {826, "Medium changed."},
    {827, "Insufficient free space on the target."},
    {828, "The disc is already full."},
    {829, "Error code = %1."},
    {830, "API functions calling out of sequence."},
    {831, "A string is too long to fit into a buffer."},
    {833, "Source and target drives are the same."},
    {834, "CD drive is not ready."},
    {840, "Can't open %s file"},
    {841, "has bad start code."},
    {842, "has bad pack header."},
    {843, "Unknown error."},
    {844, "The CD layout is incompatible with the target disc type."},
    {845, "It seems that the target media doesn't support %1x writing speed. %2x writing speed will be used.\nWould you like to continue?"},
    {32837, "ROCK RIDGE"},
    {32838, "CD-ROM XA"},
    {57347, "Karsk Brisling Standard"},
};

// The look-up below halves the table: the numbers must rise strictly.
constexpr bool RisesStrictly() {
    // Starts at 1 because each row is compared with the one before it. Comparing neighbours is
    // enough, since a strict order carries over from pair to pair. A row 130 placed between 129
    // and 131 passes, while the same row placed after 131 fails on the pair 131 and 130.
    for (size_t i = 1; i < std::size(kStrings); ++i)
        if (kStrings[i - 1].id >= kStrings[i].id) return false;
    // Reached only when no pair failed, which also proves that no number occurs twice, because
    // equal neighbours are refused along with falling ones.
    return true;
}
// Evaluated while compiling, so a misplaced row stops the build. Without it the search could miss
// a text that is present, and of two rows with the same number it would find only the first.
static_assert(RisesStrictly(), "string table entries out of order or repeated");

// Returns the row with exactly this number, or null. The row lives in the constant table, so the
// pointer stays valid for the whole run and the caller must not free it.
const Entry* find(uint32_t id) {
    // Finds the first row whose number is not below `id`. The comparison takes the row first and
    // the number second, the order in which std::lower_bound passes them.
    auto it = std::lower_bound(std::begin(kStrings), std::end(kStrings), id,
                               [](const Entry& e, uint32_t v) { return e.id < v; });
    // The search gives a position even for a number that is absent: 130 lands on the row of 131,
    // and 60000 lands past the last row. The end test therefore has to come first, since that
    // position must not be read, and the equality test then rejects the neighbour.
    return it != std::end(kStrings) && it->id == id ? &*it : nullptr;
}

}  // namespace

// Returns a copy the caller owns and may change. An unknown number gives an empty text and a log
// line, so a caller that expects gaps should ask HasString first.
std::string LoadString(uint32_t id) {
    // The std::string is built here from the literal; placeholders are still in it, so number 269
    // comes back as "Copying track %1..." until one of the formatting functions fills it.
    if (const Entry* e = find(id)) return e->text;
    // The message is put together from literals and not from the table, so reporting a missing
    // number never needs a second look-up. The number is the only clue to the caller that asked
    // for it.
    LogLine("no string " + std::to_string(id) + " in the string table");
    // An empty text lets the caller go on. FormatString then has no placeholders to fill and
    // returns an empty text too, so its arguments do not show up anywhere.
    return {};
}

// Asks the same search as LoadString but writes nothing to the log, which makes it the way to
// probe for a number that may not exist.
bool HasString(uint32_t id) {
    return find(id) != nullptr;
}

// Replaces %1 to %9 by the arguments in one pass from left to right. Placeholders are numbered, so
// a text may use them in another order or more than once. There is no escape for a percent sign:
// "%%1" gives a percent sign followed by the first argument. Printf placeholders such as %s are
// not recognised and stay in the text as they are.
std::string FormatText(std::string_view text, std::initializer_list<std::string_view> args) {
    std::string out;
    // Only a starting size that saves early reallocations; the string still grows when the
    // arguments are longer than their placeholders.
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // A zero byte stands in for the character after the last one. That keeps the read inside
        // the text, and a percent sign at the very end fails the digit test and is copied.
        char next = i + 1 < text.size() ? text[i + 1] : '\0';
        // Only one digit is looked at, so "%10" means the first argument followed by a 0, and "%0"
        // is ordinary text. In "accuracy %1% at %2x speed." with 98 and 8, the second percent sign
        // is followed by a space and is kept, giving "accuracy 98% at 8x speed."
        if (text[i] == '%' && next >= '1' && next <= '9') {
            // Turns the digit into an index from 0: '1' gives 0 and '9' gives 8.
            size_t n = static_cast<size_t>(next - '1');
            // A placeholder without an argument disappears: "%1 of %2" with only "3" gives "3 of
            // ". The inserted argument is not scanned again, so a file name that contains %2
            // appears unchanged. std::initializer_list has no index operator, hence the step from
            // begin().
            if (n < args.size()) out += *(args.begin() + n);
            // Skips the digit, also when the argument was missing; otherwise the loop would copy
            // it into the result as plain text.
            ++i;
        } else {
            // Copying byte by byte leaves UTF-8 intact, because the bytes of its multi-byte
            // characters never equal a percent sign or a digit.
            out += text[i];
        }
    }
    return out;
}

// Loads a text and fills it in one step: number 272 with "3" and "12" gives "Reading track 3 of
// 12...". The arguments are views that are read only during the call, so a temporary such as the
// std::to_string result in GetStatusMessage lives long enough.
std::string FormatString(uint32_t id, std::initializer_list<std::string_view> args) {
    // FormatText sees the loaded string through a view. The temporary behind it lasts until the
    // end of this statement, and the result is a separate string, so nothing refers to it
    // afterwards.
    return FormatText(LoadString(id), args);
}

// The counterpart for texts with printf placeholders, which take the arguments in the order they
// are given: "%d second(s)" with 5 becomes "5 second(s)". The arguments carry their types, so fmt
// can detect a mismatch with the format at run time, where the C function would have undefined
// behaviour.
std::string FormatPrintfChecked(std::string_view format, fmt::printf_args args) {
    try {
        // The view is passed with its length because it need not end in a zero byte. Only
        // fmt::format_error is caught here; another exception, such as one for lack of memory,
        // passes on to the caller.
        return fmt::vsprintf(fmt::string_view(format.data(), format.size()), args);
    } catch (const fmt::format_error& e) {
        // Logs the format and the reason but not the arguments. The view is copied into a
        // std::string so that it can be joined to the literals with +.
        LogLine("bad format \"" + std::string(format) + "\": " + e.what());
        // The whole text is given up, not just the part that failed, so a caller never shows a
        // half-filled message but must cope with an empty one.
        return {};
    }
}

}  // namespace brislex
