/*
 * Compares the layout's source files with the last session on the disc and writes a text report of
 * the differences. RunVerification reads the session's directory into m_sessionRoot, then
 * CompareNode walks the layout and hands files to compareFile, which looks up the path on the disc
 * and compares size and contents. Differences go through difference(), which clears
 * m_noDifferences, and that flag decides whether the report is opened at the end. Cancelling sets
 * m_cancel, which the walk checks between files and after each compared stretch.
 */
#include "brislex/recording/verify_data.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "brislex/document/app.h"
#include "brislex/document/layout_document.h"
#include "brislex/document/log.h"
#include "brislex/document/string_table.h"
#include "disclibs/quillanex/iso_image.h"
#include "platform/shell/shell.h"

namespace brislex {
namespace {

using platform::ports::MsgButtons;
using platform::ports::MsgIcon;
using platform::ports::MsgResult;

constexpr const char kBegin[] = "\r\n==== BEGIN OF VERIFICATION ====\r\n";
constexpr const char kResult[] = "\r\nResult: (only differences, if any, are listed)\r\n\r\n";
constexpr const char kEnd[] = "\r\n\r\n==== END OF VERIFICATION ====\r\n";
constexpr const char kSizesDiffer[] = "Different sizes.\r\n";
constexpr const char kDifferentContents[] = "Different contents.\r\n";
constexpr const char kTargetUnreadable[] = "Error in reading target file; Unable to verified.\r\n";
constexpr const char kSourceUnreadable[] = "Unable to open source file for verifying.\r\n";
constexpr const char kNotRecorded[] = "Not recorded in CD.\r\n";
constexpr uint32_t kCancelled = 201;

// Unlinks the node before freeing it, so the parent's list keeps no pointer to it. The caller must
// not use the node afterwards.
void removeFromTree(CFileNode* node) {
    if (CFileNode* parent = node->GetParent()) (void)parent->DeleteChild(node);
    delete node;
}

// The node's path as the disc holds it: a Joliet or Romeo tree carries the
// long names with what it cannot hold mapped; other formats their names.
std::string pathOnDisc(const CFileNode& node, int format) {
    std::string text;
    if (format != quillan::kFormatJoliet && format != quillan::kFormatRomeo) {
        node.GetFullPathNameA(text, format);
        return text;
    }
    std::vector<const CFileNode*> chain;
    // Stops at the node without a parent, so the root's own name stays out of the path. The chain
    // runs upwards from the node and is therefore read backwards below.
    for (const CFileNode* p = &node; p->GetParent(); p = p->GetParent()) chain.push_back(p);
    if (chain.empty()) return "\\";
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const CFileNode& n = **it;
        std::string carried = quillanex::CarriedName(n.GetFileName(), format);
        if (carried != n.GetFileName()) {
            // A mapped name may have moved on from a sibling's.
            const CFileNodeList& siblings = *n.GetParent()->GetChildListPtr();
            // The node's position among its siblings picks its name from the list made for the
            // whole folder. Should the list be shorter, the name mapped on its own is kept.
            size_t index = 0;
            for (const auto* o : siblings) {
                if (o == &n) break;
                ++index;
            }
            const std::vector<std::string> names = quillanex::CarriedChildNames(*n.GetParent(), format);
            if (index < names.size()) carried = names[index];
        }
        text += '\\';
        text += carried;
    }
    return text;
}

}  // namespace

CDlgVerifyData::CDlgVerifyData(CBrislexDoc& layout, CBrislexApp& app) : m_doc(layout), m_app(app) {}

CDlgVerifyData::~CDlgVerifyData() = default;

std::filesystem::path CDlgVerifyData::ReportPath() const {
    return std::filesystem::path(m_app.GetTempDirString()) / kReportName;
}

bool CDlgVerifyData::allocateBuffers() {
    try {
        // Buffers that are large enough are kept, so the call in RunVerification costs nothing
        // after a successful one in OnInitDialog and tries again after a failed one.
        if (m_sourceBuffer.size() < kBufferBytes) m_sourceBuffer.assign(kBufferBytes, 0);
        if (m_discBuffer.size() < kBufferBytes) m_discBuffer.assign(kBufferBytes, 0);
        return true;
    } catch (const std::bad_alloc&) {
        LogLine("verification: no memory for its buffers");
        return false;
    }
}

void CDlgVerifyData::OnInitDialog() { (void)allocateBuffers(); }

void CDlgVerifyData::OnCancel() {
    // Only sets the flag. The file being compared stops at its next progress update, and
    // CompareNode starts no further one.
    if (ShowMessageId(IDS_VERIFY_CANCEL_QUESTION, MsgButtons::YesNo, MsgIcon::Question) == MsgResult::Yes) m_cancel = true;
}

void CDlgVerifyData::report(const std::string& line) {
    // Without an open report the line is dropped. A failed write is logged and the verification
    // goes on.
    if (m_report && !m_report->write(line)) LogLine("verification: the report could not be written");
}

void CDlgVerifyData::difference(const std::string& line) {
    report(line);
    m_noDifferences = false;
}

uint32_t CDlgVerifyData::UpdateProgress(const std::string& current, uint32_t done, uint32_t total) {
    DialogView* v = view();
    if (v) v->setText(kCurrentItem, current);
    if (total != 0) {
        // Widened to 64 bits before multiplying, since done * 100 would overflow 32 bits from
        // 42,949,673 on. The min keeps the result at 100 or less: 50 of 200 gives 25.
        m_percent = uint32_t(uint64_t(std::min(done, total)) * 100 / total);
        if (v) {
            v->setText(kPercent, FormatPrintf("%d%%", int(m_percent)));
            if (m_percent == 0)
                v->setProgressRange(kProgress, 0, int(m_range));
            else
                v->setProgressPos(kProgress, int(m_percent));
        }
        // Lets a click on Cancel be handled during the run, so m_cancel may change here, just
        // before it is returned.
        if (UiHost* ui = CurrentPorts().ui) ui->runPendingEvents();
    }
    return m_cancel ? kCancelled : 0;
}

uint32_t CDlgVerifyData::RunVerification() {
    if (!allocateBuffers()) return SessionRead::OutOfMemory;
    m_report = std::make_unique<platform::files::SaveFile>(ReportPath(), 0644);
    if (!m_report->open()) {
        m_report.reset();
        ShowMessageId(IDS_VERIFY_FILE_IO_ERROR);
        return kReportFailed;
    }
    report(kBegin);
    report(kResult);
    if (DialogView* v = view()) v->setText(kStatusLabel, LoadString(IDS_READING_FILE_SYSTEM));
    m_noDifferences = true;

    // A session that is missing or cannot be read was not recorded: every
    // new file is then reported against the empty tree.
    CDrive* recorder = m_app.m_currentWriter;
    // The starting value makes a missing session or recorder take the same path as a failed read.
    uint32_t read = SessionRead::NotDataSession;
    if (m_discInfo.SessionCount() > 0 && recorder) {
        CSessionDirectoryReader reader(SessionReaderVariant::Verification, *recorder, m_discInfo);
        read = reader.ReadLastSession(&m_sessionRoot);
    }
    if (read == SessionRead::Ok) {
        if (DialogView* v = view()) v->setText(kStatusLabel, LoadString(IDS_VERIFYING));
    } else {
        LogLine("verification: the session could not be read (" + std::to_string(read) + ")");
        // Drops whatever a failed read may have left in the tree.
        m_sessionRoot.DeleteNode();
    }
    const uint32_t result = CompareNode(&m_doc.m_root, recorder);
    (void)UpdateProgress(std::string(), m_doc.m_layoutSize, m_doc.m_layoutSize);
    report(kEnd);
    if (!m_report->commit()) {
        LogLine("verification: the report " + ReportPath().string() + " could not be saved");
        ShowMessageId(IDS_VERIFY_FILE_IO_ERROR);
    }
    m_report.reset();

    if (!m_noDifferences) {
        const std::string path = ReportPath().string();
        DesktopOpener* opener = CurrentPorts().opener;
        // Cleared so that a value found afterwards comes from this attempt. If none was set,
        // ENOENT is shown instead.
        errno = 0;
        const bool opened = opener ? opener->open(path) : platform::shell::openUrl(path);
        if (!opened) {
            const int error = errno ? errno : ENOENT;
            LogLine("verification: the report viewer did not start for " + path);
            ShowMessage(FormatString(IDS_VERIFY_VIEWER_FAILED, {std::to_string(error)}), MsgButtons::Ok,
                        MsgIcon::Error);
        }
    }
    m_sessionRoot.DeleteNode();
    return result;
}

uint32_t CDlgVerifyData::CompareNode(CFileNode* node, CDrive* drive) {
    if (m_cancel) return kCancelled;
    if (node->IsDirNode()) {
        uint32_t result = 0;
        // Walks a copy of the child list, so the loop does not depend on the list itself while
        // files are compared and events are run.
        std::vector<CFileNode*> children;
        for (auto* o : *node->GetChildListPtr()) children.push_back(static_cast<CFileNode*>(o));
        for (CFileNode* child : children) {
            if (m_cancel) break;
            result = CompareNode(child, drive);
        }
        return result;
    }
    if (node->IsWrittenInCD()) return 0;
    return compareFile(node, drive);
}

// A return of 0 does not mean the file matched: missing, unreadable and differing files give 0
// too, and show only in the report and m_noDifferences. Different sizes and cancelling have their
// own codes.
uint32_t CDlgVerifyData::compareFile(CFileNode* node, CDrive* drive) {
    const std::string path = pathOnDisc(*node, m_doc.FileNameFormat);
    const std::string& source = node->GetSourceFileName();
    CFileNode* found = FindNodeByPath(path, &m_sessionRoot);
    if (!found) {
        difference("Source: " + source + " ==> " + kNotRecorded);
        return 0;
    }
    std::string onDisc;
    found->GetFullPathNameA(onDisc, quillan::kFormatJoliet);
    const char letter = drive && drive->DriveLetter() ? drive->DriveLetter() : '?';
    const std::string line = "Source: " + source + "; Target: " + FormatPrintf("%c:%s", letter, onDisc.c_str()) + " ==> ";

    std::ifstream in(source, std::ios::binary);
    std::error_code error;
    const uint64_t length = in ? std::filesystem::file_size(source, error) : 0;
    if (!in || error) {
        difference(line + kSourceUnreadable);
        removeFromTree(found);
        return 0;
    }
    if (length != found->GetFileSize64()) {
        difference(line + kSizesDiffer);
        return kDifferentSizes;
    }
    uint32_t result = 0;
    // Rounds up, so a length of kBlock + 1 counts as two blocks. An empty file gives 0 and matches
    // without a disc read, since the loop ends on its first empty read.
    uint32_t blocksLeft = uint32_t((length + kBlock - 1) / kBlock);
    uint32_t address = found->GetLBA();
    while (true) {
        in.read(reinterpret_cast<char*>(m_sourceBuffer.data()), std::streamsize(kBufferBytes));
        const size_t got = size_t(in.gcount());
        if (in.bad()) {
            difference(line + kSourceUnreadable);
            break;
        }
        if (got == 0) break;
        // Becomes 0 when the source still yields data after all the blocks of its measured length,
        // and the file is then reported, not read past its end on the disc.
        const uint32_t n = std::min(blocksLeft, kBlocksPerRead);
        if (n == 0 || !drive || drive->Read(address, m_discBuffer.data(), n, kBlock, nullptr, kNoLog) != 0) {
            difference(line + kTargetUnreadable);
            break;
        }
        // Compares only the bytes the source gave, so the filling of the last block on the disc
        // does not matter. Source bytes beyond the blocks read count as a difference.
        if (std::memcmp(m_sourceBuffer.data(), m_discBuffer.data(), std::min<size_t>(got, size_t{n} * kBlock)) != 0 ||
            got > size_t{n} * kBlock) {
            difference(line + kDifferentContents);
            break;
        }
        bytesCompared_ += got;
        // Counted in blocks, as the progress is measured against m_layoutSize.
        m_verified += n;
        blocksLeft -= n;
        address += n;
        if (UpdateProgress(node->GetFileName(), m_verified, m_doc.m_layoutSize) == kCancelled) {
            result = kCancelled;
            break;
        }
    }
    // Takes the file out of the session tree, so later searches have fewer nodes to go through.
    removeFromTree(found);
    return result;
}

CFileNode* CDlgVerifyData::FindNodeByPath(const std::string& path, CFileNode* node) {
    if (path.empty() || !node) return nullptr;
    if (node != &m_sessionRoot && path.find(node->GetFileName()) == std::string::npos) return nullptr;
    if (!node->GetChildListPtr()->IsEmpty()) {  // a folder with entries
        for (auto* o : *node->GetChildListPtr())
            if (CFileNode* hit = FindNodeByPath(path, static_cast<CFileNode*>(o))) return hit;
        return nullptr;
    }
    std::string full;
    node->GetFullPathNameA(full, quillan::kFormatJoliet);
    return quillan::SameName(full, path) ? node : nullptr;
}

}  // namespace brislex
