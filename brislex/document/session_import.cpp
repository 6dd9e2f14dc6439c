// Continuing the last session of the disc in the recorder: the offer to
// import it, and the merge of the session's tree into the layout's.
#include <vector>

#include "brislex/document/app.h"
#include "brislex/document/layout_checks.h"
#include "brislex/document/layout_document.h"
#include "brislex/document/string_table.h"

namespace brislex {

using platform::ports::MsgButtons;
using platform::ports::MsgIcon;
using platform::ports::MsgResult;

// The offer to import runs from cheap refusals to the question itself, so the user is asked only
// when a writer is selected, the layout is a plain data layout not yet merged, and the disc has
// both a session and free blocks.
void CBrislexDoc::ImportPreviousSession() {
    if (!app_ || !app_->m_currentWriter) return;
    if (app_->m_currentWriter->m_DriveInfo.DriveType() == DRIVE_INFO::kImageFileRecorder) return;
    if (m_layoutType != kLayoutData || m_bootable || m_sessionImported || m_doNotOfferImport) return;
    const DISC_SESSION_TRACK_INFO& info = app_->m_recorderDiscInfo;
    if (info.SessionCount() == 0 || info.FreeBlocks() == 0) return;
    if (ShowMessageId(IDS_IMPORT_SESSION, MsgButtons::YesNo, MsgIcon::Question) != MsgResult::Yes) {
        // A refusal is remembered in the document, so the guard above ends later calls before the
        // question is shown again.
        m_doNotOfferImport = 1;
        return;
    }
    LoadingSessionPort* port = app_->m_checkPorts.loadingSession;
    // A null port and any result other than IDOK both end at the message below; the tree is
    // refreshed only after IDOK.
    if (port && port->RunLoadingSession(*this, info) == IDOK) {
        if (LayoutView* tree = GetDirView()) tree->OnViewCommand(ID_REFRESH_TREE);
        return;
    }
    ShowMessageId(IDS_CANNOT_LOAD_SESSION);
}

// Merges at the root, then marks the session as imported whatever the status, so
// ImportPreviousSession does not offer it again.
uint32_t CBrislexDoc::MergePreviousSession(CFileNode* sessionRoot, int* answers) {
    const uint32_t status = MergeSessionFolder(&m_root, sessionRoot, 1, answers);
    m_sessionImported = 1;
    if (app_) {
        m_importedDiscId = uint32_t(app_->m_recorderDiscId);
        m_previousSessionsSize = app_->m_recorderDiscInfo.UsedBlocks();
        // The layout size includes the blocks already used on the disc, which is why
        // MergeSessionFolder adds no sectors for items that are written in CD.
        m_layoutSize += m_previousSessionsSize;
    }
    return status;
}

// Moves the children of `source` into `destination` and uses `source` up: unless it is a root, it
// is detached and deleted at the end. The result is that of the last child handled, or kAdded for
// an empty folder.
uint32_t CBrislexDoc::MergeSessionFolder(CFileNode* destination, CFileNode* source, int flags,
                                         int* answers) {
    WaitCursor wait(CurrentPorts().ui);
    int ownAnswers[2] = {0, 0};
    if (!answers) answers = ownAnswers;
    answers[0] = 0;
    uint32_t result = quillan::kAdded;
    std::vector<CFileNode*> children;
    // The pointers are copied first because DeleteChild below changes the list being walked.
    for (auto* object : *source->GetChildListPtr()) children.push_back(static_cast<CFileNode*>(object));
    for (size_t i = 0; i < children.size(); ++i) {
        CFileNode* child = children[i];
        CFileNode* namesake = destination->FindChildNode(child->GetFileName());
        if (namesake && namesake->IsDirNode() && child->IsDirNode()) {
            // The nested call deletes `child`, so it must not be touched afterwards.
            result = MergeSessionFolder(namesake, child, flags, answers);
            continue;
        }
        (void)source->DeleteChild(child);
        CFileNode* existing = nullptr;
        result = destination->AddChild(child, &existing);
        if (result == quillan::kAdded) {
            if (!child->IsWrittenInCD()) addSectors(uint32_t(CountedSectors(child)));
            if (child->IsDirNode() && !namesake)
                RenumberFolders(child);
            else
                child->SetNodeNum(++m_nodeCounter);
            continue;
        }
        if (result != quillan::kNamesake) {
            delete child;
            continue;
        }
        if (!existing) {
            delete child;
            break;
        }
        bool cancelled = false;
        if (existing->IsDirNode() != child->IsDirNode()) {
            ShowMessage(FormatString(IDS_CANNOT_CREATE, {child->GetFileName()}));
        } else {
            uint32_t answer = uint32_t(answers[1]);
            if (answer != kAnswerYesToAll) {
                answer = ports_.replace ? ports_.replace->ConfirmReplace(*existing, *child) : kAnswerCancel;
                // The answer is shared through the recursion, so Yes to All given in one folder
                // also silences the question in the folders after it.
                answers[1] = int(answer);
            }
            if (answer == kAnswerYes || answer == kAnswerYesToAll) existing->ReplaceContent(child);
            cancelled = answer == kAnswerCancel;
        }
        delete child;
        if (cancelled) {
            // After a cancel the remaining children are detached and deleted; those already merged
            // stay in the layout.
            for (size_t rest = i + 1; rest < children.size(); ++rest) {
                (void)source->DeleteChild(children[rest]);
                delete children[rest];
            }
            break;
        }
    }
    if (!source->IsRootDirNode()) {
        if (CFileNode* parent = source->GetParent()) (void)parent->DeleteChild(source);
        delete source;
    }
    return result;
}

}  // namespace brislex
