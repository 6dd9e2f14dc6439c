#pragma once
// The list's selection as files and folders, and the copy and move engine
// that the Copy/Move dialog runs on its worker thread. Every question,
// message and bar update goes through CopyMoveDialogPort, which the Qt
// dialog implements on the user-interface thread.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ports/ports.h"
#include "velmorex/ui/controller/main_dialog.h"
#include "velmorex/ui/controller/shell_namespace.h"
#include "velmorex/ui/controller/shredder.h"
#include "velmorex/ui/controller/sorted_string_array.h"

namespace velmorex {

struct FileRecord {
    std::string sourcePath;
    // Below the destination, joined with "/".
    std::string relativePath;
    uint64_t size = 0;
};
using FileRecordList = std::vector<std::unique_ptr<FileRecord>>;
using FolderList = CSortedStringArray;

// Fills `records` and `folders` from the selected items in list order,
// recursing into folders under their display names. Hidden entries, ".lnk"
// and "::{...}" names, symbolic links and anything neither a file nor a
// folder are skipped. The folder list ends sorted, parents first.
void CollectSelectedFiles(const std::vector<ui::ShellItem>& selected, FileRecordList& records,
                          FolderList& folders, uint64_t& totalSize, uint64_t& fileCount);

enum CopyMoveMode : int { kModeCopy = 0, kModeMove = 1, kModeMoveWipe = 2 };

// Answers of the overwrite question.
enum OverwriteAnswer : int { kOverwriteYes = 1, kOverwriteYesToAll = 2, kOverwriteNo = 3, kOverwriteNoToAll = 4 };

// The dialog as the worker sees it; called on the worker's thread.
class CopyMoveDialogPort : public WipeBarPort {
  public:
    // OK, the mode buttons, "Browse..." and the destination edit.
    virtual void EnableInputs(bool enabled) = 0;
    virtual void SetStatusText(const std::string& text) = 0;  // 1146
    virtual void SetFileBar(int percent) = 0;                 // 1044
    virtual void SetTotalBar(int percent) = 0;                // 1045
    virtual void ShowWipeBar(bool shown) = 0;                 // 1144 and 1145
    // The overwrite question for `targetPath`: an OverwriteAnswer.
    virtual int AskOverwrite(const std::string& targetPath) = 0;
    virtual platform::ports::MsgResult Message(const platform::ports::MessageBoxRequest& request) = 0;
    // The text of a system error, with the caption "Velmora".
    virtual void ShowLastError(int error) = 0;
    // The main dialog's Refresh.
    virtual void Refresh() = 0;
};

// One run of the engine: what was collected, and the state the dialog and
// the worker share.
struct CopyMoveRun {
    std::string destination;
    int mode = kModeCopy;
    FileRecordList records;
    FolderList folders;
    uint64_t totalSize = 0;
    uint64_t fileCount = 0;

    std::atomic<bool> cancelRequested{false};
    std::atomic<bool> running{false};
    std::atomic<bool> stopAfterError{false};
    std::atomic<uint64_t> bytesDone{0};

    const ManagerSettings* shred = nullptr;  // the "Shred" settings
    platform::ports::RandomSource* random = nullptr;
};

// The question before a run: `%d files (%d MB) will be ...`.
std::string CopyMoveQuestion(uint64_t fileCount, uint64_t totalSize, int mode, const std::string& destination);

// The worker's body: true unless the run ended early (cancel, or a stop
// after an error).
bool CopyMoveFiles(CopyMoveRun& run, CopyMoveDialogPort& dialog);

// Copies `source` to `target`, or renames it when the run moves and both
// lie on one file system (`renamed` then set). `createdTarget` tells whether
// a target file was made (and may be incomplete).
bool CopyOneFile(const std::string& source, const std::string& target, CopyMoveRun& run,
                 CopyMoveDialogPort& dialog, bool& renamed, bool& createdTarget);

// Creates the folder and its missing parents; true when it exists.
bool EnsureDirectory(const std::string& path);

// True when `relativePath` stays below its folder: no empty, "." or ".."
// component, not absolute.
bool IsContainedRelativePath(const std::string& relativePath);

}  // namespace velmorex
