/*
 * Keeps a Video CD layout's form in step with its video pane: the constructor registers the form
 * with the document, and recording passes that same document to RecordVideoCD.
 */
#include "brislex/views/video_cd_form.h"

#include "brislex/document/string_table.h"

namespace brislex {

namespace {
constexpr uint32_t IDS_VIDEO_EDIT_POPUP = 198;
}  // namespace

CVideoCDView::CVideoCDView(CBrislexApp& app, CBrislexDoc& doc, ProjectFormPort& port, CVideoTrackView& pane)
    : CProjectForm(app, doc, port, kProjectVideo), pane_(pane) {
    doc_.AddView(ViewClass::VideoForm, this);
}

CVideoCDView::~CVideoCDView() = default;

void CVideoCDView::CreatePanes() {
    OnInitialUpdate();
    pane_.OnInitialUpdate();
    ShowStep1();
}

void CVideoCDView::ShowStep1() {
    OnStep1();
    // Without a main frame there is no menu to swap, and Step 1 has still run by then.
    if (MainFramePort* frame = CurrentPorts().frame)
        (void)frame->replaceMenuPopup(LoadString(IDS_VIDEO_EDIT_POPUP), IDR_VIDEO_TRACK_MENU);
}

RecordOutcome CVideoCDView::Record() {
    return RecordVideoCD(app_, &doc_, recordPorts_);
}

}  // namespace brislex
