/*
 * Brings files and folders from disk into the layout and implements the dialogs that go with it:
 * progress with cancel, the delete and replace questions and the ISO name. A candidate is checked
 * against the layout file and the name limits, looked up on disk and given to the document's
 * AddFileNode; what came of it is read from the document's Chain before the next add. CFolderAdder
 * does this level by level, a folder's files before its subfolders, under one shared progress
 * window. Its result 2 stops all levels, while 1 ends just the current folder.
 */
#include "brislex/views/adding.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "brislex/document/dates.h"
#include "brislex/document/log.h"
#include "brislex/document/name_utils.h"
#include "brislex/document/string_table.h"
#include "brislex/document/view_helpers.h"
#include "brislex/views/data_panes.h"
#include "platform/findfile/findfile.h"
#include "platform/text/utf16.h"

namespace brislex {

using platform::ports::MsgButtons;
using platform::ports::MsgIcon;
using platform::ports::MsgResult;

// Counts UTF-16 units, not bytes: an accented letter of two UTF-8 bytes counts 1, a character
// outside the basic plane counts 2. Text that cannot be converted is measured in bytes.
size_t NameLength(const std::string& name) {
    std::u16string units;
    if (!platform::text::Utf8ToUtf16(name, units)) return name.size();
    return units.size();
}

// --- "Adding files..." -------------------------------------------------------------------

void CDlgAddingFiles::onCancel() {
    // The window stays; the running loop sees the flag at its next check.
    if (ShowMessageId(IDS_CANCEL_OPERATION, MsgButtons::YesNo, MsgIcon::Question) == MsgResult::Yes)
        cancelled_ = true;
}

void CDlgAddingFiles::PumpMessages() {
    // The adding loop runs on the thread that handles events, so a click on Cancel can get through
    // only when the loop calls this.
    if (UiHost* ui = CurrentPorts().ui) ui->runPendingEvents();
}

void CDlgAddingFiles::ShowPath(const std::string& path) {
    if (DialogView* v = view()) v->setText(kProgressItemText, path);
}

AddingFilesWindow::AddingFilesWindow() {
    if (DialogHost* host = CurrentPorts().dialogs) created_ = host->createModeless(dialog_);
}

AddingFilesWindow::~AddingFilesWindow() {
    // Destroys only a dialog that the constructor managed to create; without a host the object
    // works with no window at all.
    if (created_)
        if (DialogHost* host = CurrentPorts().dialogs) host->destroy(dialog_);
}

// --- Delete confirmations ----------------------------------------------------------------

void CDlgConfirmDelete::onInitDialog(DialogView& view) {
    // An empty caption leaves the dialog's own title in place.
    if (!caption_.empty()) view.setCaption(caption_);
    view.setText(IDC_QUESTION, question_);
}

void CDlgConfirmDelete::onCommand(int control, int) {
    // The answers double as control numbers, so the pressed button's number is itself the dialog's
    // result. Other controls do not close it.
    if (control == int(kAnswerYes) || control == int(kAnswerYesToAll) || control == int(kAnswerNo))
        if (DialogView* v = view()) v->endDialog(control);
}

int ConfirmDelete(bool folder, const std::string& name, const std::string& caption) {
    CDlgConfirmDelete dialog(folder ? IDD_CONFIRM_FOLDER_DELETE : IDD_CONFIRM_FILE_DELETE,
                             FormatString(IDS_CONFIRM_DELETE, {name}), caption);
    return RunModal(dialog);
}

// --- Replace ------------------------------------------------------------------------------

namespace {

std::string sizeText(const CFileNode& node) {
    return FormatPrintf(LoadString(255), InsertThousandsSeparators(std::to_string(node.GetFileSize())));
}
std::string dateText(const CFileNode& node) {
    return FormatPrintf(LoadString(144), FormatFileDateTimeLong(node.GetLastWriteTime()));
}

}  // namespace

void CDlgConfirmReplace::onInitDialog(DialogView& view) {
    // Either node may be missing; the fields that belong to it are then left untouched.
    if (existing_) {
        view.setText(1169, FormatPrintf(LoadString(150), existing_->GetFileName()));
        view.setText(1171, sizeText(*existing_));
        view.setText(1172, dateText(*existing_));
    }
    if (replacement_) {
        view.setText(1174, sizeText(*replacement_));
        view.setText(1175, dateText(*replacement_));
    }
}

void CDlgConfirmReplace::onCommand(int control, int) {
    if (control == int(kAnswerYes) || control == int(kAnswerYesToAll) || control == int(kAnswerNo))
        if (DialogView* v = view()) v->endDialog(control);
}

uint32_t DialogReplacePrompt::ConfirmReplace(const CFileNode& existing, const CFileNode& replacement) {
    CDlgConfirmReplace dialog(&existing, &replacement);
    const int result = RunModal(dialog);
    // Closing the dialog gives the general IDCANCEL, which callers expect as kAnswerCancel. The
    // other results already are answer values.
    return result == IDCANCEL ? kAnswerCancel : uint32_t(result);
}

// --- ISO name -------------------------------------------------------------------------------

void CDlgIsoFileName::onInitDialog(DialogView& view) {
    view.setText(1021, request_.prompt);
    view.setText(1019, request_.invalidName);
    view.setText(IDC_QUESTION, request_.message);
    // accepted_ is the text to fall back on. It is set before the edit field, so it is ready if
    // filling the field already reports an update.
    accepted_ = request_.proposal.substr(0, kMaxText);
    view.setText(kEdit, accepted_);
}

void CDlgIsoFileName::onCommand(int control, int notification) {
    DialogView* v = view();
    if (!v) return;
    // Runs at each change of the edit field. Text that passes the check becomes the new fallback;
    // otherwise the field returns to the last accepted text with a beep. After "ABC", a refused
    // fourth character brings "ABC" back.
    if (control == kEdit && notification == kEditUpdate) {
        const std::string text = v->text(kEdit);
        if (IsShortFileNameString(text)) {
            accepted_ = text;
        } else {
            v->setText(kEdit, accepted_);
            if (UiHost* ui = CurrentPorts().ui) ui->beep();
        }
    } else if (control == int(kAnswerIsoYesToAll)) {
        // Yes to all closes at once with accepted_ as it stands; the field is not read again.
        v->endDialog(int(kAnswerIsoYesToAll));
    }
}

void CDlgIsoFileName::onOk() {
    if (DialogView* v = view()) {
        const std::string text = v->text(kEdit).substr(0, kMaxText);
        // The field is read once more and cut to kMaxText. Text that fails the check leaves the
        // earlier accepted name in force, and the dialog closes either way.
        if (IsShortFileNameString(text)) accepted_ = text;
        v->endDialog(IDOK);
    }
}

IsoNamePort::Answer DialogIsoNamePrompt::AskIsoName(const Request& request) {
    CDlgIsoFileName dialog(request);
    Answer answer;
    answer.result = uint32_t(RunModal(dialog));
    // The name is filled in whatever the result, so the caller has to look at the result first.
    answer.name = dialog.Name();
    return answer;
}

// --- Admission ------------------------------------------------------------------------------

Admission AdmitPath(CBrislexDoc& doc, const std::filesystem::path& path, WIN32_FIND_DATAA& data,
                    CDlgAddingFiles* progress) {
    const std::string layoutFile = doc.GetPathName().string();
    // The layout must not contain its own file. A document without a path has nothing to compare
    // and skips this test.
    if (!layoutFile.empty() && StringUpperCmp(layoutFile.c_str(), path.c_str()) == 0) {
        ShowMessage(FormatString(IDS_LAYOUT_FILE_ITSELF, {layoutFile}));
        return Admission::Skip;
    }
    data = WIN32_FIND_DATAA{};
    // A path that cannot be looked up is skipped without a message, and the progress window does
    // not show it.
    if (!platform::findfile::FillFindData(path.c_str(), &data)) return Admission::Skip;
    if (progress) progress->ShowPath(path.string());
    return Admission::Add;
}

Admission AdmitName(CBrislexDoc& doc, const std::string& name) {
    const size_t length = NameLength(name);
    if (length > kMaxNameLength) {
        ShowMessage(FormatString(IDS_NAME_OVER_128, {name}));
        return Admission::Skip;
    }
    // Names up to the Joliet limit pass in any format, and in Romeo so do longer ones up to the
    // upper limit. With limits of 64 and 128, as the messages name them, 60 units pass, 130 are
    // refused, and 100 lead to a question unless the format is Romeo.
    if (length <= kMaxJolietNameLength || doc.FileNameFormat == quillan::kFormatRomeo) return Admission::Add;
    // A locked Joliet layout cannot switch its format, so the choice is to leave out this name or
    // to stop the batch.
    if (doc.FileNameFormat == quillan::kFormatJoliet && doc.m_jolietLocked) {
        const MsgResult r = ShowMessage(FormatString(IDS_NAME_OVER_64_LOCKED, {name}), MsgButtons::OkCancel,
                                        MsgIcon::Warning);
        return r == MsgResult::Ok ? Admission::Skip : Admission::StopBatch;
    }
    const MsgResult r = ShowMessage(FormatString(IDS_NAME_OVER_64, {name}), MsgButtons::YesNoCancel,
                                    MsgIcon::Question);
    // Yes switches the whole document to Romeo, so later names of the batch in this range pass
    // without a question. No skips one name, and Cancel ends the batch.
    if (r == MsgResult::Yes) {
        doc.m_switchedToRomeo = 1;
        doc.FileNameFormat = quillan::kFormatRomeo;
        return Admission::Add;
    }
    return r == MsgResult::No ? Admission::Skip : Admission::StopBatch;
}

// Reads how the last AddFileNode call went, so it must run before another add overwrites the chain
// state. The order of the tests counts: a Cancel answer outranks the result, and a refusal is
// reported before the missing node would be.
AddOutcome AddOutcomeOf(CBrislexDoc& doc, CFileNode* node, bool folder, const std::string& path) {
    const LayoutChainState& chain = doc.Chain();
    if (chain.LastAnswer == kAnswerCancel) return AddOutcome::StopBatch;
    // For a file, a namesake finishes the matter. A folder goes on, because its contents can still
    // be added to the node that holds the name.
    if (chain.LastAddResult == quillan::kNamesake && !folder) return AddOutcome::Done;
    if (chain.LastAddResult == quillan::kRefused) {
        // A file the node library cannot carry (4 GiB or more, a name it
        // refuses): the user learns that it is not in the layout.
        ShowMessage(FormatString(IDS_CANNOT_CREATE, {path}), MsgButtons::Ok, MsgIcon::Warning);
        return AddOutcome::Done;
    }
    if (chain.LastAddResult == quillan::kCannotAdd) return AddOutcome::StopBatch;
    if (!node) {
        ShowMessageId(IDS_NO_NODE);
        return AddOutcome::Failed;
    }
    if (!folder) return AddOutcome::Done;
    // A folder whose name a file of the target holds: the document has
    // said 235; its contents are not added.
    if (!node->IsDirNode()) return AddOutcome::Done;
    return AddOutcome::Folder;
}

// --- The folder worker ----------------------------------------------------------------------

namespace {

struct Entry {
    std::filesystem::path path;
    bool folder = false;
};

// The folder's entries sorted by name; symbolic links to folders are left
// out, links to files are files.
std::vector<Entry> listFolder(const std::filesystem::path& folder) {
    std::vector<Entry> out;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec), end;
    // The error code variants do not throw. A failure ends the loop, and the entries read so far
    // are still sorted and returned.
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code e;
        const bool link = it->is_symlink(e);
        const bool dir = it->is_directory(e);
        // is_directory follows links, so both flags together mean a link to a folder. Following
        // one that points to a parent could recurse without end.
        if (link && dir) continue;
        out.push_back({it->path(), dir && !link});
    }
    if (ec) LogLine("adding: cannot list " + folder.string() + ": " + ec.message());
    // The disk gives no fixed order, so sorting makes it repeatable. Bytes are compared, which
    // puts "B" before "a".
    std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) {
        return a.path.filename().string() < b.path.filename().string();
    });
    return out;
}

}  // namespace

bool CFolderAdder::cancelled() {
    if (!progress_) return false;
    // Events are handled before the flag is read, so a click waiting in the queue counts at this
    // very check. Without a progress window nothing can be cancelled.
    progress_->PumpMessages();
    return progress_->IsCancelRequested();
}

int CFolderAdder::AddFolder(const std::filesystem::path& folder, CFileNode* node, uintptr_t item) {
    // An existing progress window is reused. Otherwise one is opened for this call, and progress_
    // is cleared again before the window goes out of scope, so no stale pointer remains.
    if (progress_) return addFolderContents(folder, node, item);
    AddingFilesWindow window;
    progress_ = &window.dialog();
    const int result = addFolderContents(folder, node, item);
    progress_ = nullptr;
    return result;
}

int CFolderAdder::addFolderContents(const std::filesystem::path& folder, CFileNode* node, uintptr_t item) {
    // A missing tree or node gives 2 as well, so a caller stops there as it would after a cancel.
    if (!tree_ || !node) return 2;
    if (progress_ && progress_->IsCancelRequested()) return 2;
    const int ended = 1;
    std::vector<std::filesystem::path> folders;
    for (const Entry& entry : listFolder(folder)) {
        if (cancelled()) return 2;
        if (entry.folder) {
            // Subfolders wait until the files of this level are in.
            folders.push_back(entry.path);
            continue;
        }
        const std::string name = entry.path.filename().string();
        WIN32_FIND_DATAA data{};
        const std::string layoutFile = doc_.GetPathName().string();
        if (!layoutFile.empty() && StringUpperCmp(layoutFile.c_str(), entry.path.c_str()) == 0) {
            ShowMessage(FormatString(IDS_LAYOUT_FILE_ITSELF, {layoutFile}));
            continue;
        }
        const Admission admitted = AdmitName(doc_, name);
        if (admitted == Admission::StopBatch) return 2;
        if (admitted == Admission::Skip) continue;
        // The name question may have kept the user busy for a while, so cancel is checked again
        // before the file goes in.
        if (cancelled()) return 2;
        if (!platform::findfile::FillFindData(entry.path.c_str(), &data)) continue;
        if (progress_) progress_->ShowPath(entry.path.string());
        CFileNode* added = doc_.AddFileNode(&data, entry.path.c_str(), node, 2);
        switch (AddOutcomeOf(doc_, added, false, entry.path.string())) {
            case AddOutcome::StopBatch: return 2;
            // Failed ends this folder and leaves out its subfolders, but the level above goes on
            // with its next one, since only 2 is passed up.
            case AddOutcome::Failed: return cancelled() ? 2 : ended;
            default: break;
        }
    }
    bool stopped = false;
    for (const std::filesystem::path& sub : folders) {
        if (progress_ && progress_->IsCancelRequested()) {
            stopped = true;
            break;
        }
        WIN32_FIND_DATAA data{};
        if (!platform::findfile::FillFindData(sub.c_str(), &data)) continue;
        const Admission admitted = AdmitName(doc_, sub.filename().string());
        if (admitted == Admission::StopBatch) return 2;
        if (admitted == Admission::Skip) continue;
        if (cancelled()) return 2;
        if (progress_) progress_->ShowPath(sub.string());
        CFileNode* added = doc_.AddFileNode(&data, sub.c_str(), node, 2);
        // This refers to the document's live state, which the recursive call below changes, so its
        // values must be used before that call.
        const LayoutChainState& chain = doc_.Chain();
        if (chain.LastAnswer == kAnswerCancel || chain.LastAddResult == quillan::kCannotAdd) return 2;
        if (chain.LastAddResult == quillan::kRefused) continue;
        if (!added) {
            ShowMessageId(IDS_NO_NODE);
            return ended;
        }
        if (!added->IsDirNode()) continue;  // a file holds the name (235 shown)
        uintptr_t subItem = 0;
        // The document already holds a folder of this name, so its tree item is reused to avoid
        // showing it twice. If none is found, a new item is inserted like that of a new folder.
        if (chain.LastAddResult == quillan::kNamesake)
            subItem = tree_->FindChildItemByName(item, added->GetFileName());
        if (!subItem) subItem = tree_->InsertFolderItem(item, added, 0);
        // A result of 1 from below, even after a failure there, lets the remaining subfolders
        // continue.
        if (addFolderContents(sub, added, subItem) == 2) return 2;
    }
    // Catches a cancel requested during the last subfolder, which the check at the loop's head no
    // longer sees.
    if (stopped || (progress_ && progress_->IsCancelRequested())) return 2;
    return ended;
}

}  // namespace brislex
