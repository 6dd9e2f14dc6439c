/*
 * Deletes or shreds the selected files on a worker thread, and makes the texts and the context
 * menu that go with the file list. Both commands run through RunOperation, which collects the
 * selection, asks the question, works through the files, then removes the folders and refreshes
 * the views. Steps whose result or completion the worker needs go through invoke; progress values
 * are posted, so a slow window does not hold up the work. The size texts, the percentage and the
 * menu are computed from their arguments alone.
 */
#include "velmorex/ui/controller/file_commands.h"

#include <unistd.h>

#include <algorithm>

#include "platform/text/ascii.h"
#include "velmorex/ui/controller/shredder.h"

namespace velmorex {

using platform::ports::MessageBoxRequest;
using platform::ports::MsgButtons;
using platform::ports::MsgIcon;
using platform::ports::MsgOwner;
using platform::ports::MsgResult;

namespace {

constexpr uint64_t kMegabyte = 1048576;
constexpr uint64_t kKilobyte = 1024;
constexpr int kAllBarTop = 99;

// Context-menu icons.
constexpr int kIconCreate = 128;
constexpr int kIconCopy = 149;
constexpr int kIconMail = 179;
constexpr int kIconMount = 195;
constexpr int kIconDelete = 203;
constexpr int kIconSize = 217;

std::string ProgressCaption(const char* verb, const std::string& path, uint64_t n, uint64_t count) {
    return std::string(verb) + " " + path + " (" + std::to_string(n) + " of " + std::to_string(count) + ")";
}

// The progress window as the worker sees it: every call reaches the window
// on the user-interface thread; the bars, the caption and the lines are
// posted, each its own slot, so that only the latest value waits there.
class ProgressPoster {
  public:
    // Each posted lambda keeps `this` and reaches the window through c_, so the poster and its
    // context have to live until the posted calls have run.
    explicit ProgressPoster(FileWorkerContext& c) : c_(c) {}
    void Show() {
        c_.invoker.invoke([this] { c_.progress.Show(); });
    }
    void Hide() {
        c_.invoker.invoke([this] { c_.progress.Hide(); });
    }
    void Caption(std::string text) {
        c_.invoker.post(&slots_[0], [this, text = std::move(text)] { c_.progress.SetCaption(text); });
    }
    void UpperBar(int position) {
        c_.invoker.post(&slots_[1], [this, position] { c_.progress.SetUpperBar(position); });
    }
    void LowerBar(int position) {
        c_.invoker.post(&slots_[2], [this, position] { c_.progress.SetLowerBar(position); });
    }
    void FirstLine(std::string text) {
        c_.invoker.post(&slots_[3], [this, text = std::move(text)] { c_.progress.SetFirstLine(text); });
    }
    void SecondLine(std::string text) {
        c_.invoker.post(&slots_[4], [this, text = std::move(text)] { c_.progress.SetSecondLine(text); });
    }

  private:
    FileWorkerContext& c_;
    // Only the addresses count, as keys for post; the bytes are never read. One element per
    // displayed value keeps a new bar position from displacing a waiting caption.
    char slots_[5] = {};
};

enum class Operation { Delete, Wipe };

// Runs on the worker thread. Results come back through locals captured by reference, which relies
// on invoke returning only after its lambda has run.
void RunOperation(FileWorkerContext& c, Operation operation) {
    // 1: the selection, read where the list lives.
    FileRecordList records;
    FolderList folders;
    uint64_t totalSize = 0, fileCount = 0;
    c.invoker.invoke([&] {
        CollectSelectedFiles(c.views.SelectedItems(), records, folders, totalSize, fileCount);
    });
    // 2, 3: nothing, or the question.
    if (records.empty() && folders.empty()) return;
    // Tested before the question as well, so that no box is opened once the program is going.
    if (c.stop && *c.stop) return;
    const bool wipe = operation == Operation::Wipe;
    const std::string question = std::to_string(fileCount) + (fileCount == 1 ? " file will be " : " files will be ") +
                                 (wipe ? "shredded" : "deleted") + ". Are you sure?";
    // Starts as Cancel, so that nothing is deleted unless the box really answers Ok.
    MsgResult answer = MsgResult::Cancel;
    c.invoker.invoke([&] {
        answer = c.boxes.show(CommandBox(question, MsgButtons::OkCancel, MsgIcon::Question));
    });
    if (answer != MsgResult::Ok) return;
    // 4, 5: every file.
    ProgressPoster progress(c);
    progress.Show();
    uint64_t n = 0;
    for (const auto& record : records) {
        // Leaves the loop and not the function: the window is still hidden, the folders are still
        // tried and the views still refreshed after a stop.
        if (c.stop && *c.stop) break;
        // Counts files begun, not files removed, so a file that fails still moves the caption and
        // the lower bar on.
        ++n;
        progress.Caption(ProgressCaption(wipe ? "Shredding" : "Deleting", record->sourcePath, n, fileCount));
        // The result of either branch is dropped, so one file that cannot be removed does not keep
        // the others from being tried.
        if (wipe) {
            (void)WipeFile(record->sourcePath, c.settings, c.random,
                           [&c](uint32_t pass, uint64_t written, uint64_t size) {
                               ShowWipeProgress(c, pass, written, size);
                           });
        } else {
            (void)::unlink(record->sourcePath.c_str());  // a failure is not reported
        }
        const AllProgress all = AllProgressAfter(n, fileCount);
        progress.LowerBar(all.bar);
        progress.SecondLine("All - " + std::to_string(all.percent) + "%");
    }
    // 6, 7: the folders, inner ones first; one that is not empty stays.
    progress.Hide();
    records.clear();
    // With "a" listed before "a/b", the reverse walk tries "a/b" first. rmdir takes empty
    // directories only, so a file left by a stop or a failed unlink also keeps the folders above
    // it.
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) (void)::rmdir(it->c_str());
    // 8: the views.
    c.invoker.invoke([&c] { c.views.RefreshSelection(); });
}

}  // namespace

MessageBoxRequest CommandBox(const std::string& text, MsgButtons buttons, MsgIcon icon) {
    MessageBoxRequest request{text, "Velmora", buttons, icon};
    request.owner = MsgOwner::MainWindow;
    return request;
}

void DeleteSelectedFiles(FileWorkerContext& context) {
    RunOperation(context, Operation::Delete);
}

void WipeSelectedFiles(FileWorkerContext& context) {
    RunOperation(context, Operation::Wipe);
}

void ShowWipeProgress(FileWorkerContext& c, uint32_t pass, uint64_t written, uint64_t fileSize) {
    // Slots of their own: the poster of the running operation is not at hand.
    static const char upperSlot = 0, lineSlot = 0;
    const int position = BarPercent(written, fileSize);
    // A static has the same address in every call, so the position after one buffer replaces the
    // position still waiting from the buffer before. The lambdas hold the context by reference,
    // and it must outlive them.
    c.invoker.post(&upperSlot, [&c, position] { c.progress.SetUpperBar(position); });
    c.invoker.post(&lineSlot, [&c, pass] { c.progress.SetFirstLine("Pass " + std::to_string(pass)); });
}

AllProgress AllProgressAfter(uint64_t n, uint64_t count) {
    AllProgress p;
    // Without files both numbers stay 0, and the division below is not reached.
    if (count == 0) return p;
    // For 3 files the steps are 33, 66 and 100 percent; the last shows "100%" while the bar stops
    // at 99.
    const uint64_t percent = n >= count ? 100 : n * 100 / count;
    p.percent = static_cast<int>(percent);
    p.bar = std::min(p.percent, kAllBarTop);
    return p;
}

// The limits themselves stay in the smaller unit: 1024 gives "1024 bytes", 1536 gives "1 Kb" and
// 1048576 gives "1024 Kb".
std::string SizeText(uint64_t total) {
    if (total > kMegabyte) return std::to_string(total / kMegabyte) + " Mb";
    if (total > kKilobyte) return std::to_string(total / kKilobyte) + " Kb";
    return std::to_string(total) + " bytes";
}

std::string ByteText(uint64_t total) {
    const std::string digits = std::to_string(total);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the digits left are a multiple of three. For 1234567 that is
        // before index 1 (6 left) and index 4 (3 left), giving "1,234,567"; i > 0 keeps 123456
        // from starting with a comma.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

std::string FileSizeMessage(uint64_t fileCount, uint64_t total) {
    return std::to_string(fileCount) + " selected file(s) have summary size " + SizeText(total) +
           " (" + ByteText(total) + " bytes)";
}

// The first test that fits decides, so a path ending in ".vx" gets the container menu even when
// driveRoot is set. The ids are those OnCommand handles, so the chosen entry can be passed on
// unchanged.
TrayMenu BuildFileListContextMenu(const std::string& contextPath, bool driveRoot) {
    TrayMenu menu;
    menu.defaultId = 0;
    menu.sideBarWidth = 0;
    auto text = [&menu](int id, const char* caption, int icon) {
        menu.entries.push_back({TrayMenuEntry::Text, caption, id, icon, false});
    };
    auto separator = [&menu] { menu.entries.push_back({TrayMenuEntry::Separator, "", 0, 0, false}); };
    if (EndsWithNoCase(contextPath, ".vx")) {
        text(ID_CONTEXT_MOUNT, "Mount", kIconMount);
        separator();
        text(ID_CONTEXT_PROPERTIES, "Properties...", 0);
    } else if (driveRoot) {
        text(ID_DISMOUNT, "Dismount", kIconMount);
    } else if (contextPath.empty()) {
        text(ID_NEW_CONTAINER, "Create container...", kIconCreate);
    } else {
        text(ID_COPY_TO, "Copy to...", kIconCopy);
        text(ID_MOVE_TO, "Move to...", kIconCopy);
        text(ID_MOVE_WIPE, "Move to/Wipe...", kIconCopy);
        separator();
        text(ID_SEND_MAIL, "Send via e-mail...", kIconMail);
        separator();
        text(ID_DELETE, "Delete", kIconDelete);
        text(ID_WIPE, "Wipe", kIconDelete);
        separator();
        text(ID_FILE_SIZE, "Get file(s) size...", kIconSize);
    }
    return menu;
}

bool EndsWithNoCase(const std::string& path, const std::string& tail) {
    // The length test comes first because the subtraction below would wrap round for a path
    // shorter than the tail. For "a.VX" and ".vx" the view starts at index 1 and the two match.
    return path.size() >= tail.size() &&
           platform::text::EqualsIgnoringAsciiCase(std::string_view(path).substr(path.size() - tail.size()),
                                                   tail);
}

}  // namespace velmorex
