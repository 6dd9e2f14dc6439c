#pragma once
// Taking content off a disc onto the hard disk.
//
// CDlgCopyingFiles: copies files and folders of a recorded data session,
// as the session explorer shows them, block by block through the drive's
// own reads, with progress and cancel (a modeless dialog; the progress
// update after each chunk is the only place where events are handled).
//
// CDlgTrackExtraction: asks whether CD audio tracks should first be
// extracted to wave files, and into which folder.
//
// Names come from the disc and are outside input: a node whose name is
// empty, "." or "..", or holds '/', NUL or a control character is refused
// (result 12, nothing written), a folder or file already at a target path
// as a symbolic link is never followed (12), and nothing is written outside
// the chosen folder.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "brislex/document/string_table.h"
#include "brislex/document/ui_ports.h"
#include "disclibs/ferrow/drive.h"
#include "disclibs/quillan/quillan.h"
#include "platform/ports/ports.h"

namespace brislex {

// Strings of the two dialogs.
inline constexpr uint32_t IDS_OUT_OF_MEMORY_TEXT = 165;
inline constexpr uint32_t IDS_DELETE_OUTPUT_FILE = 225;
inline constexpr uint32_t IDS_CREATE_MISSING_FOLDER = 679;
inline constexpr const char* kFailCreateDirectoryText = "Fail to create directory";

// Results of a copy.
namespace CopyResult {
inline constexpr uint32_t Ok = 0;
inline constexpr uint32_t OutOfMemory = 1;
inline constexpr uint32_t FileError = 12;
inline constexpr uint32_t Cancelled = 201;
inline constexpr uint32_t ReadError = 1016;
}  // namespace CopyResult

// True when a name from a disc can stand as one file name in a folder.
[[nodiscard]] bool IsSafeDiscName(std::string_view name);

// The Copying files dialog: the copy machinery behind it.
class CDlgCopyingFiles : public DialogController {
  public:
    static constexpr int IDD = 32542;
    static constexpr int kTargetText = 1121;
    static constexpr int kTotalText = 1061;
    static constexpr int kCopiedText = 1060;
    static constexpr int kProgressBar = 1101;
    static constexpr int kPercentText = 1102;
    static constexpr int kTargetShownLength = 44;
    static constexpr uint32_t kBlock = 2048;
    static constexpr uint32_t kChunkBlocks = 27;
    static constexpr size_t kBufferBytes = 27 * 2352;  // 63,504
    static constexpr uint32_t kShortChunk = 3;          // chunks below this may lose their run-out
    static constexpr uint32_t kRetryDrop = 2;           // blocks fewer on the retry of a last chunk
    static constexpr std::chrono::milliseconds kRetryWait{5000};

    static constexpr uint32_t kRunOutBlocks = 2;        // unreadable blocks after a track-at-once track

    // Reads through `drive` (the application's current drive); `disc`, its
    // disc information, tells where tracks end (null: nowhere, so no read
    // error is forgiven); waits on `sleeper` (null: the system's). All must
    // outlive the dialog.
    //
    // A failed chunk of fewer than three blocks is forgiven (its blocks stay
    // zero, the file keeps its full length) only when it holds the file's
    // last blocks and reaches the run-out of its track; anywhere else it is
    // a read error (1016).
    CDlgCopyingFiles(CDrive* drive, const DISC_SESSION_TRACK_INFO* disc,
                     platform::ports::Sleeper* sleeper = nullptr);

    int dialogId() const override { return IDD; }
    void onInitDialog(DialogView& view) override;
    // Asks 153; Yes sets the cancel flag and ends the dialog.
    void onCancel() override;

    // Copies each node of m_selection into m_targetFolder (nothing when
    // either is empty); stops at 201. The last node's result.
    uint32_t CopySelection();
    // Copies `node` into `folder`: a folder with its children (in list
    // order, on past every result but 201), a file with CopyFile.
    uint32_t CopyNode(CFileNode* node, const std::string& folder);
    // Copies one file node to `path`: 0, 201, 1016, 12 or 1; asks 225
    // (delete the output file?) after any other result than 0.
    uint32_t CopyFile(CFileNode* node, const std::string& path);
    // Shows the percentage and handles pending events; 201 once cancelled.
    uint32_t UpdateProgress(uint64_t done, uint64_t total);

    std::string m_targetFolder;
    std::vector<CFileNode*> m_selection;  // not owned
    bool m_cancel = false;
    int m_percent = -1;

  private:
    enum class Opened { Ok, Refused, Failed };
    uint32_t copyBlocks(CFileNode* node, int fd, std::vector<uint8_t>& buffer);
    void offerDelete(const std::string& path);

    bool inRunOut(uint32_t end) const;

    CDrive* drive_;
    const DISC_SESSION_TRACK_INFO* disc_;
    platform::ports::Sleeper* sleeper_;
    // The folder a selection is copied into: no target may leave it.
    std::string root_;
};

// The Audio Track Extraction dialog.
class CDlgTrackExtraction : public DialogController {
  public:
    static constexpr int IDD = 32569;
    static constexpr int kYes = 1262;
    static constexpr int kNo = 1263;
    static constexpr int kFolderEdit = 1264;
    static constexpr int kDontAsk = 1268;
    static constexpr int kBrowse = 1259;

    // What the owner (the Explorer file list) keeps between drops.
    struct Owner {
        bool extract = false;
        std::string folder;
        bool ask = true;
    };

    explicit CDlgTrackExtraction(const Owner* owner = nullptr) : owner_(owner) {}
    int dialogId() const override { return IDD; }
    void onInitDialog(DialogView& view) override;
    void onCommand(int control, int notification) override;
    void onOk() override;
    void OnChoice();
    void OnBrowse();

    int m_choice = -1;  // 0 extract, 1 do not
    std::string m_folder;
    int m_dontAsk = 0;

  private:
    void readControls();
    const Owner* owner_;
};

}  // namespace brislex
