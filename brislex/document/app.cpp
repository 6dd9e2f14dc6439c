/*
 * Starts the program, keeps its drive lists and recent files, and shuts it down again, reaching
 * windows, settings, memory and the writing library through ports. The constructor fills in
 * defaults for some missing ports; InitInstance then runs the start in a fixed order and gives up
 * with false at the first step that cannot be done without. The drive lists hold pointers owned by
 * the drive library, and the stored default index picks the current drive from them. ExitInstance
 * saves the state and undoes the start, and the destructor releases whatever is still held.
 */
#include "brislex/document/app.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>

#include "brislex/document/log.h"
#include "brislex/document/string_table.h"
#include "brislex/document/system_utils.h"
#include "disclibs/ferrow/drive_list.h"
#include "disclibs/ferrowex/real_drives.h"
#include "platform/shell/shell.h"
#include "sonwick/sonwick.h"

namespace brislex {
namespace {

class LibraryWriters : public WriterLibraryPort {
  public:
    uint32_t InitA(uint32_t flags) override { return InitWriterLibraryA(flags); }
    uint32_t InitB(uint32_t flags) override { return InitWriterLibraryB(flags); }
    uint32_t ExitA() override { return ExitWriterLibraryA(); }
    uint32_t ExitB() override { return ExitWriterLibraryB(); }
};

// calloc gives the zero-filled block that the port promises. Locking is only an attempt: if it
// fails, the block is still returned and used unlocked.
class SystemLockedMemory : public LockedMemoryPort {
  public:
    void* Allocate(size_t size) override {
        void* block = std::calloc(size, 1);
        // A lock the system refuses (limits) is of no consequence.
        if (block && mlock(block, size) != 0)
            LogLine("write cache: the buffer could not be locked");
        return block;
    }
    void Free(void* block, size_t size) override {
        // freeWriteBuffers passes null for a buffer that was never allocated or is already freed.
        if (!block) return;
        munlock(block, size);
        std::free(block);
    }
};

}  // namespace

// Sonwick's boxes come without a caption: they get the product title and
// go to the program's message boxes.
class CBrislexApp::SonwickBoxes : public platform::ports::MessageBoxPort {
  public:
    platform::ports::MsgResult show(const platform::ports::MessageBoxRequest& request) override {
        // The request is const, so the caption is filled in on a copy; a caption that is already
        // there is kept. With no message-box port the text goes to the log and the caller gets Ok
        // as its answer.
        platform::ports::MessageBoxRequest r = request;
        if (r.caption.empty()) r.caption = LoadString(IDS_PRODUCT_TITLE);
        if (platform::ports::MessageBoxPort* boxes = CurrentPorts().messageBoxes)
            return boxes->show(r);
        LogLine("message box without a window: " + r.text);
        return platform::ports::MsgResult::Ok;
    }
};

uint32_t WmaSupportedBySystem() {
    uint32_t wma = 1;
    if (IsWindows95() || IsWindowsNT()) wma = 0;
    // Must stay after the NT test: a system that answers to both IsWindowsNT and IsWindowsXP is
    // first set to 0 and ends at 1 here. A system that matches none of the tests keeps the initial
    // 1.
    if (IsWindows98() || IsWindowsMe() || IsWindowsXP()) wma = 1;
    return wma;
}

// Works on its own copy of the ports. Where the writers, settings or memory port is null, an
// object owned by the application takes its place, so the other methods use these three without a
// check. The host, the forms and the view window get no substitute and must be supplied; ports
// passed in stay the caller's and must outlive the application.
CBrislexApp::CBrislexApp(const AppPorts& ports) : ports_(ports) {
    if (!ports_.writers) {
        ownWriters_ = std::make_unique<LibraryWriters>();
        ports_.writers = ownWriters_.get();
    }
    if (!ports_.settings) {
        ownSettings_ = std::make_unique<RegistrySettingsStore>();
        ports_.settings = ownSettings_.get();
    }
    if (!ports_.memory) {
        ownMemory_ = std::make_unique<SystemLockedMemory>();
        ports_.memory = ownMemory_.get();
    }
    folders_.data =
        ports_.dataFolder ? *ports_.dataFolder : platform::shell::appDataDir("Brisling");
    folders_.resources =
        ports_.resourceFolder ? *ports_.resourceFolder : platform::shell::programDir();
    folders_.systemTemp = GetSystemTempDir();
}

CBrislexApp::~CBrislexApp() {
    // Sonwick holds a plain pointer to the box object, so it is taken back before the member is
    // destroyed. After ExitInstance the member is already null and this is skipped.
    if (sonwickBoxes_) Sonwick_SetMessageBoxPort(nullptr);
    view_.reset();
    doc_.reset();
    freeWriteBuffers();
}

// --- Start-up ---------------------------------------------------------------------

bool CBrislexApp::InitInstance(const std::vector<std::string>& arguments) {
    AppHost& host = *ports_.host;
    // Steps 1 and 2 (COM, control containment, 3-D controls) have nothing
    // to do here; the application's name is the product title.
    host.LoadResources();  // 3

    // Comes before the drive lists, which read the default drive positions from m_settings.
    if (!LoadSettings()) {  // 4
        ShowMessageId(IDS_NOT_INSTALLED);
        return false;
    }

    host.LoadCursors();  // 5
    loadRecentFiles();
    host.SetRecentFiles(m_recentFiles);

    if (!host.ShowSplash()) return false;  // 6

    sonwickBoxes_ = std::make_unique<SonwickBoxes>();
    Sonwick_SetMessageBoxPort(sonwickBoxes_.get());
    // 7: the results are not examined.
    (void)ports_.writers->InitA(kWriterLibraryFlags);
    (void)ports_.writers->InitB(kWriterLibraryFlags);
    // Set whatever the two calls returned, so ExitInstance makes both matching exit calls.
    writerLibraryStarted_ = true;

    BuildWriterList(m_writers, true);  // 8
    BuildReaderList(m_readers, true);

    host.RegisterDocumentTemplate();  // 9

    // Needs the drive lists to be filled already, and creates the view that the project command
    // below uses.
    if (!openMainWindow(arguments)) return false;  // 10
    // On failure one of the buffers may have been allocated; it stays in its member until
    // freeWriteBuffers runs.
    if (!allocateWriteBuffers()) {                 // 11
        ShowMessageId(IDS_OUT_OF_MEMORY);
        return false;
    }

    // Having no recorder is only reported; the start goes on.
    if (m_writers.empty()) ShowMessageId(IDS_NO_RECORDER);  // 12

    if (const uint32_t command = m_cmdInfo.ProjectCommand())  // 13
        view_->StartProject(command, m_cmdInfo.m_arguments, m_cmdInfo.SuperVideo());

    host.ShowMainWindow();  // 14
    return true;
}

bool CBrislexApp::openMainWindow(const std::vector<std::string>& arguments) {
    m_cmdInfo = CBrislexCommandLineInfo();
    m_cmdInfo.ParseCommandLine(arguments);
    LayoutDocumentPorts docPorts;
    docPorts.clock = ports_.clock;
    docPorts.chain = &m_chain;
    docPorts.defaults = this;
    docPorts.replace = ports_.replace;
    docPorts.sheet = ports_.sheet;
    docPorts.save = ports_.save;
    // The view is created before the document because the document's ports carry a pointer to it;
    // the document is then handed to the view, so that each knows the other before the main window
    // is made.
    view_ = std::make_unique<CBrislexView>(*this, *ports_.forms, *ports_.viewWindow);
    docPorts.mainView = view_.get();
    doc_ = std::make_unique<CBrislexDoc>(docPorts);
    doc_->SetApplication(this);
    view_->SetDocument(doc_.get());
    if (!ports_.host->CreateMainWindow(*doc_, *view_)) return false;
    // The framework's shell command: a new layout, or the file named after
    // "o" (the document reports a file it cannot read).
    if (m_cmdInfo.m_nShellCommand != CBrislexCommandLineInfo::ShellCommand::FileOpen)
        return doc_->OnNewDocument();
    if (!doc_->OnOpenDocument(m_cmdInfo.m_strFileName)) return false;
    // Reached only when the file was opened, so a file that could not be read does not enter the
    // list.
    AddToRecentFileList(m_cmdInfo.m_strFileName);
    return true;
}

bool CBrislexApp::allocateWriteBuffers() {
    m_writeBuffer1 = static_cast<uint8_t*>(ports_.memory->Allocate(kWriteCacheSize));
    m_writeBuffer2 = static_cast<uint8_t*>(ports_.memory->Allocate(kWriteCacheSize));
    // Both buffers are needed; having just one counts as failure.
    return m_writeBuffer1 && m_writeBuffer2;
}

int CBrislexApp::ExitInstance() {
    // The saving comes first, while the lists and the current drives are still in place; both are
    // cleared further down.
    SaveWindowPlacement();
    SaveDefaultDrives();
    ports_.host->FreeCursors();
    // The drive objects belong to the drive library.
    m_writers.clear();
    m_readers.clear();
    // These point at the same library objects as the lists, so they are dropped together with
    // them.
    m_currentWriter = nullptr;
    m_currentReader = nullptr;
    ports_.host->FreeResources();
    freeWriteBuffers();
    // Only what start-up began is ended: a start that stopped before the
    // writing library holds no reference on it.
    if (writerLibraryStarted_) {
        // Cleared before the exit calls, so a second ExitInstance does not end the library twice.
        writerLibraryStarted_ = false;
        (void)ports_.writers->ExitA();
        (void)ports_.writers->ExitB();
    }
    if (sonwickBoxes_) {
        Sonwick_SetMessageBoxPort(nullptr);
        sonwickBoxes_.reset();
    }
    return 0;
}

void CBrislexApp::freeWriteBuffers() {
    ports_.memory->Free(m_writeBuffer1, kWriteCacheSize);
    ports_.memory->Free(m_writeBuffer2, kWriteCacheSize);
    // Nulling the pointers makes a second call harmless: ExitInstance and the destructor both come
    // here. A memory port supplied from outside must therefore accept null in Free.
    m_writeBuffer1 = m_writeBuffer2 = nullptr;
}

// --- Drive lists ------------------------------------------------------------------

namespace {

// Empties the list and fills it with the drives the library lists, each
// with its line of the drive table applied.
template <typename Drive, typename Get, typename Load>
void fillDriveList(std::vector<Drive*>& list, int count, Get get, Load load) {
    list.clear();
    for (int i = 0; i < count; ++i) {
        // A position for which the library returns null is skipped, so a place in the list need
        // not equal the library's index: if 1 of 0 to 2 is missing, drive 2 lands at place 1.
        if (Drive* drive = get(i)) {
            load(drive);
            list.push_back(drive);
        }
    }
}

// A stored index (a 32-bit signed position) that names no position of a
// list of `size` becomes 0; false when it had to be changed.
bool keepIndexInList(uint32_t& stored, size_t size) {
    // Read as signed, so 0xFFFFFFFF is -1 and is rejected like a position past the end. With two
    // drives 1 is kept and 2 becomes 0; with an empty list the result is 0 and false.
    const auto index = static_cast<int32_t>(stored);
    if (index >= 0 && size_t(index) < size) return true;
    stored = 0;
    return false;
}

}  // namespace

// Refills the list on request or when it is empty, then settles the current writer. A stored
// position outside the list drops the current writer, and the first drive takes its place:
// position 3 with two drives gives list[0]. If the position is valid, a writer already chosen
// stays. With no drives, the current writer ends up null.
int CBrislexApp::BuildWriterList(std::vector<CDriveEx*>& list, bool refresh) {
    if (refresh || list.empty())
        fillDriveList(list, GetCDWriterCount(), GetCDWriter,
                      [this](CDrive* d) { LoadWriterDriveInfo(d); });
    if (!keepIndexInList(m_settings.DefaultCDWriter, list.size())) m_currentWriter = nullptr;
    if (!m_currentWriter && !list.empty()) m_currentWriter = list[m_settings.DefaultCDWriter];
    return 0;
}

int CBrislexApp::BuildReaderList(std::vector<CDrive*>& list, bool refresh) {
    if (refresh || list.empty())
        fillDriveList(list, GetCDReaderCount(), GetCDReader,
                      [this](CDrive* d) { LoadReaderDriveInfo(d); });
    // A stored index outside the list selects the first reader, as for
    // recorders.
    (void)keepIndexInList(m_settings.DefaultCDReader, list.size());
    // The index was corrected just above, so it lies inside any list that is not empty. A reader
    // already chosen is kept.
    if (!m_currentReader && !list.empty()) m_currentReader = list[m_settings.DefaultCDReader];
    return 0;
}

// --- Layouts and commands ------------------------------------------------------------

void CBrislexApp::NewLayout(bool keepType) {
    if (!doc_) return;
    // Remembered before OnNewDocument runs, because InitNewLayout needs the type of the old
    // layout.
    const uint8_t previous = doc_->m_layoutType;
    // The document shares m_chain through its ports. Resetting the answer keeps a Cancel from an
    // earlier question from stopping this new layout.
    m_chain.LastAnswer = kAnswerContinue;
    // The framework's new-file processing: the save question, then a new
    // document.
    if (doc_->SaveModified()) (void)doc_->OnNewDocument();
    if (m_chain.LastAnswer != kAnswerCancel && keepType) {
        doc_->InitNewLayout(previous);
        doc_->UpdateAllViews(nullptr);
        if (MainFramePort* frame = CurrentPorts().frame) frame->updateCDInfoBar();
    }
}

void CBrislexApp::OnAppAbout() {
    ports_.host->ShowAboutBox();
}

void CBrislexApp::OnToolsOptions() {
    // The sheet edits the settings directly, so after OK they already apply; a failed save is only
    // logged and the background is reloaded all the same.
    if (!ports_.host->RunOptionsSheet(LoadString(IDS_OPTIONS_CAPTION))) return;
    if (!SaveOptions()) LogLine("options: the settings could not be saved");
    if (view_) view_->ReloadBackground();
}

bool CBrislexApp::OnCommand(uint32_t command) {
    switch (command) {
        case ID_FILE_NEW:
            OnFileNew();
            return true;
        case ID_APP_ABOUT:
            OnAppAbout();
            return true;
        case ID_TOOLS_OPTIONS:
            OnToolsOptions();
            return true;
        default:
            // Tells the caller that the command is not one of the application's.
            return false;
    }
}

// --- Folders ----------------------------------------------------------------------

std::string CBrislexApp::GetTempDirString() const {
    return m_settings.UseSystemTemp ? GetSystemTempDir() : m_settings.TempDir;
}

bool CBrislexApp::GetTempDir(char* buffer, size_t size) const {
    const std::string dir = GetTempDirString();
    // The terminating zero needs a place too: a path of 10 characters fits into 11 bytes but not
    // into 10.
    if (!buffer || dir.size() >= size) return false;
    std::memcpy(buffer, dir.c_str(), dir.size() + 1);
    return true;
}

// --- Recent files -----------------------------------------------------------------

std::string CBrislexApp::recentFileKey() const {
    return std::string(kFrameworkKey) + "\\" + LoadString(IDS_PRODUCT_TITLE) + "\\" +
           std::string(kRecentFileSection);
}

void CBrislexApp::loadRecentFiles() {
    m_recentFiles.clear();
    for (size_t i = 1; i <= kRecentFileCount; ++i) {
        const auto value = ports_.settings->read(recentFileKey(), "File" + std::to_string(i));
        const auto text = value ? value->asString() : std::nullopt;
        // Missing and empty values are skipped and the rest move up: with only File1 and File3
        // set, the list has two entries.
        if (text && !text->empty()) m_recentFiles.push_back(*text);
    }
}

void CBrislexApp::saveRecentFiles() {
    for (size_t i = 0; i < kRecentFileCount; ++i) {
        const std::string name = "File" + std::to_string(i + 1);
        // Unused places are written as empty text, so older entries do not survive a shorter list;
        // loadRecentFiles skips them. With two paths, File3 and File4 become empty.
        const std::string path = i < m_recentFiles.size() ? m_recentFiles[i] : std::string();
        if (!ports_.settings->write(recentFileKey(), name, platform::registry::Value::string(path)))
            LogLine("recent files: " + name + " could not be stored");
    }
}

void CBrislexApp::AddToRecentFileList(const std::string& path) {
    // Removing the path first moves a known file to the front instead of listing it twice. The
    // comparison is exact, so another spelling of the same path is a separate entry. A new path on
    // a full list makes five, and the resize drops the oldest.
    std::erase(m_recentFiles, path);
    m_recentFiles.insert(m_recentFiles.begin(), path);
    if (m_recentFiles.size() > kRecentFileCount) m_recentFiles.resize(kRecentFileCount);
    saveRecentFiles();
    ports_.host->SetRecentFiles(m_recentFiles);
}

}  // namespace brislex
