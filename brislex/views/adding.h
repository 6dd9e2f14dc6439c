#pragma once
// Bringing files and folders from disk into a data layout: the admission
// checks every path goes through, the add outcome after the document's
// AddFileNode, the folder worker CFolderAdder, and the small dialogs the
// layout panes and the document use meanwhile: "Adding files..." (180),
// Confirm Folder Delete (181) and Confirm File Delete (174), Confirm File
// Replace (39) and ISO File Name Conformation (109).
//
// Nodes are made only by CBrislexDoc::AddFileNode, which enforces the
// limits, merges folders and asks the replace question; the worker reads
// what it leaves in LastAnswer and LastAddResult. Everything runs on the
// user-interface thread; the progress window's Cancel is seen between
// entries.
#include <cstdint>
#include <filesystem>
#include <string>

#include "brislex/document/layout_checks.h"
#include "brislex/document/layout_document.h"
#include "brislex/document/string_table.h"
#include "brislex/document/ui_ports.h"

namespace brislex {

class CDirView;

// Dialogs and strings.
inline constexpr int IDD_ADDING_FILES = 180;
inline constexpr int IDD_CONFIRM_FOLDER_DELETE = 181;
inline constexpr int IDD_CONFIRM_FILE_DELETE = 174;
inline constexpr int IDD_CONFIRM_REPLACE = 39;
inline constexpr int IDD_ISO_FILE_NAME = 109;
inline constexpr int IDC_ADDING_LINE = 1061;
inline constexpr int IDC_QUESTION = 1298;
inline constexpr uint32_t IDS_IS_A_FOLDER = 147;
inline constexpr uint32_t IDS_LAYOUT_FILE_ITSELF = 148;
inline constexpr uint32_t IDS_NO_NODE = 149;
inline constexpr uint32_t IDS_NAME_OVER_128 = 162;
inline constexpr uint32_t IDS_NAME_OVER_64_LOCKED = 163;
inline constexpr uint32_t IDS_NAME_OVER_64 = 164;
inline constexpr uint32_t IDS_CONFIRM_TRACK_DELETE = 166;
inline constexpr uint32_t IDS_CONFIRM_DELETE = 179;

// Longest names: every format, and Joliet.
inline constexpr size_t kMaxNameLength = 128;
inline constexpr size_t kMaxJolietNameLength = 64;

// A name's length as Joliet counts it: UTF-16 code units (bytes when the
// name is not UTF-8).
size_t NameLength(const std::string& name);

// --- "Adding files..." (180) ----------------------------------------------------------
// Modeless while one batch runs; Cancel asks 153 and, answered Yes, sets
// the flag the loops read.
class CDlgAddingFiles : public DialogController, public LayoutProgress {
  public:
    int dialogId() const override { return IDD_ADDING_FILES; }
    void onInitDialog(DialogView&) override { cancelled_ = false; }
    void onCancel() override;
    // LayoutProgress.
    bool IsCancelled() override { return cancelled_; }
    DialogView* View() override { return view(); }
    bool IsCancelRequested() { return cancelled_; }
    // Runs the window's pending events (the host's pump).
    void PumpMessages();
    // Shows `path` in line 1062.
    void ShowPath(const std::string& path);

  private:
    bool cancelled_ = false;
};

// Creates the window for one batch and destroys it at the end.
class AddingFilesWindow {
  public:
    AddingFilesWindow();
    ~AddingFilesWindow();
    AddingFilesWindow(const AddingFilesWindow&) = delete;
    AddingFilesWindow& operator=(const AddingFilesWindow&) = delete;
    CDlgAddingFiles& dialog() { return dialog_; }

  private:
    CDlgAddingFiles dialog_;
    bool created_ = false;
};

// --- Confirm Folder Delete (181) and Confirm File Delete (174) -----------------------
// Ends with 6 Yes, 107 Yes to All, 7 No or IDCANCEL.
class CDlgConfirmDelete : public DialogController {
  public:
    CDlgConfirmDelete(int dialogId, std::string question, std::string caption = {})
        : id_(dialogId), question_(std::move(question)), caption_(std::move(caption)) {}
    int dialogId() const override { return id_; }
    void onInitDialog(DialogView& view) override;
    void onCommand(int control, int notification) override;

  private:
    int id_;
    std::string question_, caption_;
};
// Asks string 179 with `name` in dialog 181 (a folder) or 174 (a file).
int ConfirmDelete(bool folder, const std::string& name, const std::string& caption = {});

// --- Confirm File Replace (39) ---------------------------------------------------------
class CDlgConfirmReplace : public DialogController {
  public:
    CDlgConfirmReplace(const CFileNode* existing, const CFileNode* replacement)
        : existing_(existing), replacement_(replacement) {}
    int dialogId() const override { return IDD_CONFIRM_REPLACE; }
    void onInitDialog(DialogView& view) override;
    void onCommand(int control, int notification) override;

  private:
    const CFileNode* existing_;
    const CFileNode* replacement_;
};
// The document's replace prompt answered by dialog 39.
class DialogReplacePrompt : public ReplacePromptPort {
  public:
    uint32_t ConfirmReplace(const CFileNode& existing, const CFileNode& replacement) override;
};

// --- ISO File Name Conformation (109) ---------------------------------------------------
// Every change of the edit box is checked against the 8.3 rule; a refused
// text is replaced by the last accepted one and the host beeps.
class CDlgIsoFileName : public DialogController {
  public:
    static constexpr int kEdit = 1020;
    static constexpr int kEditUpdate = 0x0400;  // EN_UPDATE
    static constexpr size_t kMaxText = 31;
    explicit CDlgIsoFileName(IsoNamePort::Request request) : request_(std::move(request)) {}
    int dialogId() const override { return IDD_ISO_FILE_NAME; }
    void onInitDialog(DialogView& view) override;
    void onCommand(int control, int notification) override;
    void onOk() override;
    const std::string& Name() const { return accepted_; }

  private:
    IsoNamePort::Request request_;
    std::string accepted_;
};
// The checks' ISO name prompt answered by dialog 109.
class DialogIsoNamePrompt : public IsoNamePort {
  public:
    Answer AskIsoName(const Request& request) override;
};

// --- Admission and the folder worker ------------------------------------------------------
enum class Admission { Add, Skip, StopBatch };

// Checks 1 and 2 (the layout file itself: 148; a path not found: skipped
// silently), filling `data`; `progress` shows the path.
Admission AdmitPath(CBrislexDoc& doc, const std::filesystem::path& path, WIN32_FIND_DATAA& data,
                    CDlgAddingFiles* progress);
// Check 4, the name's length: 162 (skipped), 163 (OK skips, Cancel stops),
// 164 (Yes switches the layout to Romeo and adds, No skips, Cancel stops).
Admission AdmitName(CBrislexDoc& doc, const std::string& name);

enum class AddOutcome { Done, Folder, StopBatch, Failed };
// The add outcome after AddFileNode for an entry that was a folder or a
// file: stop the batch, done, a folder whose contents follow, or a failure
// (149 shown).
AddOutcome AddOutcomeOf(CBrislexDoc& doc, CFileNode* node, bool folder, const std::string& path);

// Adds a folder's files, then its sub-folders depth first, each through
// the admission checks, AddFileNode and the add outcome. Folder listings
// are sorted by name (byte order); symbolic links to folders are not
// followed. 1 when handled to the end, 2 when stopped (a Cancel, a
// stopped batch).
class CFolderAdder {
  public:
    CFolderAdder(CBrislexDoc& doc, CDirView* tree, CDlgAddingFiles* progress)
        : doc_(doc), tree_(tree), progress_(progress) {}
    int AddFolder(const std::filesystem::path& folder, CFileNode* node, uintptr_t item);

  private:
    int addFolderContents(const std::filesystem::path& folder, CFileNode* node, uintptr_t item);
    bool cancelled();

    CBrislexDoc& doc_;
    CDirView* tree_;
    CDlgAddingFiles* progress_;
};

}  // namespace brislex
