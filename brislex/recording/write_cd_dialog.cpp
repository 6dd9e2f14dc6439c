/*
 * Decides what the user may choose before a disc is written, and turns the choice into values for
 * the Record routines. RunWriteCd fills a fresh dialog object from the request, lets the runner
 * show it, and copies the results back only after IDOK. Initialisation reads the drive and disc
 * first, because the speed list, the write methods and the CD Text box all depend on them. Clicks
 * then change the members, and three update methods redraw the controls from those members. Start
 * settles the closing flags and may ask questions that keep the dialog open.
 */
#include "brislex/recording/write_cd_dialog.h"

#include <array>

#include "brislex/document/app.h"
#include "brislex/document/layout_checks.h"
#include "brislex/document/layout_document.h"
#include "brislex/document/string_table.h"

namespace brislex {

namespace {

using platform::ports::MsgButtons;
using platform::ports::MsgIcon;
using platform::ports::MsgResult;

// Each group is walked whole on a change, because the code itself clears the other radios or
// markers when it sets one.
constexpr std::array<int, 3> kTestRadios{IDC_WCD_TEST, IDC_WCD_TEST_WRITE, IDC_WCD_WRITE};
constexpr std::array<int, 3> kClosingRadios{IDC_WCD_CLOSE_SESSION, IDC_WCD_LEAVE_OPEN, IDC_WCD_CLOSE_DISC};
constexpr std::array<int, 5> kMarkers{IDC_WCD_MARK_CLOSE_SESSION, IDC_WCD_MARK_LEAVE_OPEN, IDC_WCD_MARK_CLOSE_DISC,
                                      IDC_WCD_MARK_SAO, IDC_WCD_MARK_DAO};

constexpr std::pair<int, uint32_t> kHelpContexts[] = {
    {IDC_WCD_TEST, 107100},         {IDC_WCD_TEST_WRITE, 107110}, {IDC_WCD_WRITE, 107120},
    {IDC_WCD_SMART, 107151},        {IDC_WCD_TAO, 107160},        {IDC_WCD_CLOSE_SESSION, 107161},
    {IDC_WCD_LEAVE_OPEN, 107162},   {IDC_WCD_CLOSE_DISC, 107163}, {IDC_WCD_SAO, 107170},
    {IDC_WCD_DAO, 107180},          {IDC_WCD_ADVANCED, 107520},   {IDC_WCD_COPIES_SPIN, 107140},
    {IDC_WCD_SPEED, 107130},        {IDC_WCD_CDTEXT, 107145},
};

// The Session-At-Once kind of a layout.
int SessionAtOnceKind(const CBrislexDoc* layout) {
    // No layout counts as kind 1, like the layouts that are neither audio nor video.
    if (!layout) return 1;
    if (layout->m_layoutType == kLayoutAudio) return 0;
    if (layout->m_layoutType == kLayoutVideo) return 2;
    return 1;
}

}  // namespace

CDlgWriteCD::CDlgWriteCD(CBrislexApp& app, CBrislexDoc* layout) : app_(app), layout_(layout) {}

uint32_t CDlgWriteCD::HelpContextOf(int control) {
    for (const auto& [id, context] : kHelpContexts)
        if (id == control) return context;
    return 0;
}

// While this holds, the dialog neither probes nor sets speeds on the recorder. It reads the
// application's flag, not m_copyFromRecorderDrive, which comes with the request.
bool CDlgWriteCD::sameDrive() const {
    return app_.m_sourceOnRecorder != 0;
}

// The steps depend on their order: the disc information read in step 3 decides steps 6, 11 and 12,
// and the method set in step 6 is read by the updates in step 10. Both references are kept as
// pointers, so they must outlive the later calls to this object.
void CDlgWriteCD::OnInitDialog(DialogView& view, WriteCdControls& controls) {
    view_ = &view;
    controls_ = &controls;
    CDriveEx* recorder = app_.m_currentWriter;
    // 1: buffer-underrun links that cannot be tested.
    if (app_.m_settings.BurnProof && recorder && recorder->IsJustLinkSupported() &&
        !recorder->IsJustLinkTestModeSupported()) {
        // Set before the radios are drawn, so that Write is the one checked when the two test
        // choices are disabled.
        m_testMode = 3;
        view.setEnabled(IDC_WCD_TEST, false);
        view.setEnabled(IDC_WCD_TEST_WRITE, false);
    }
    // 2: the test mode.
    const int testRadio = m_testMode == 1 ? IDC_WCD_TEST : m_testMode == 3 ? IDC_WCD_WRITE : IDC_WCD_TEST_WRITE;
    // A mode other than 1 or 3 is drawn as Test and Write.
    for (int id : kTestRadios) view.setCheck(id, id == testRadio ? 1 : 0);
    // 3: the drive and its disc. The disc information is read afresh, so
    // that the track count the method rules look at is the disc's now.
    DRIVE_INFO info;
    int rewritable = 0;
    if (recorder) {
        (void)recorder->GetDriveInfo(&info);
        uint16_t status = 0;
        if (recorder->GetDiscStatus(&status, &rewritable) != 0) rewritable = 0;
        // Read into a local, so that a failed read leaves the application's earlier disc
        // information untouched.
        DISC_SESSION_TRACK_INFO fresh;
        int changed = 0;
        if (recorder->GetDiscSessionTrackInfo(&fresh, nullptr, nullptr, changed, 1) == 0)
            app_.m_recorderDiscInfo = fresh;
        // 4.
        if (!sameDrive()) {
            int first = 0, current = 0;
            (void)recorder->GetWriteSpeed(&first, &current);
        }
    }
    // 5: the speed mask.
    const bool copyLayout = layout_ && layout_->m_layoutType == kLayoutCDCopy;
    uint32_t mask = info.CdrSpeedMask();
    // The rewritable state is ignored for a CD copy whose source is on the recorder: the CD-R mask
    // then stands.
    if (!(sameDrive() && copyLayout) && rewritable) {
        if (!info.WritesCdRw()) {
            (void)ShowMessageId(IDS_CDR_ONLY_RECORDER);
            // Ends initialisation early: the speeds, copies and method controls are not filled in.
            view.endDialog(IDCANCEL);
            return;
        }
        mask = info.CdrwSpeedMask();
        int lowest = 0, highest = 0;
        // Bits 0 to 4 stand for 1x, 2x, 4x, 6x and 8x. A disc below 4x leaves just 2x, one below
        // 8x keeps up to 6x, and one that starts at 4x loses 1x and 2x. Example: mask 0x16 (2x,
        // 4x, 8x) with a range of 4 to 10 becomes 0x14 (4x, 8x).
        if (mask > 3 && recorder && recorder->GetCLVRecSpeed(&lowest, &highest) == 0) {
            if (highest < 4)
                mask = 2;
            else if (highest < 8)
                mask &= 0xF;
            else if (lowest == 4)
                mask &= 0xFFFC;
        }
    }
    // 6: a DVD.
    const bool dvd = app_.m_recorderDiscInfo.DiscType() == kDiscTypeDvd;
    if (dvd) {
        // Replaces whatever the CD steps above worked out. The method is preset too: Disc-At-Once
        // for a copy, Session-At-Once for other layouts.
        mask = info.DvdSpeedMask();
        if (copyLayout) {
            m_writeMethod = kDiscAtOnce;
            m_closeDisc = 1;
        } else {
            m_writeMethod = kSessionAtOnce;
            m_closeDisc = 0;
        }
        view.setEnabled(IDC_WCD_TAO, false);
    }
    // 7: the speeds, a second pass without the probe's verdict when the
    // first offered nothing.
    controls.clearSpeeds();
    int selected = -1;
    // The first pass lists a speed only if the drive reports exactly that speed after being set to
    // it: asked for 52 and answering 48, it loses the 52 entry. The second pass runs only if the
    // list is still empty and takes every speed in the mask. Probing changes the drive's speed, so
    // OnOK sets the chosen one again.
    for (int pass = 0; pass < 2 && controls.speedCount() == 0; ++pass) {
        for (const WriteSpeedEntry& e : kWriteSpeeds) {
            if (!(mask & (1u << e.bit))) continue;
            if (!sameDrive() && recorder) {
                (void)recorder->SetWriteSpeed(int(e.speed));
                int first = 0, current = 0;
                (void)recorder->GetWriteSpeed(&first, &current);
                if (pass == 0 && uint32_t(current) != e.speed) continue;
            }
            controls.addSpeed(LoadString(dvd && e.dvdText ? e.dvdText : e.text), e.speed);
            if (int(e.speed) == m_speed) selected = controls.speedCount() - 1;
        }
    }
    // The table runs from fastest to slowest, so index 0 is the fastest speed offered. It is taken
    // for the default 255 and for a requested speed that is not listed: 40 with 16, 8 and 4 on
    // offer selects 16. An empty list keeps -1.
    if ((m_speed == 255 || selected < 0) && controls.speedCount() > 0) selected = 0;
    controls.selectSpeed(selected);
    // 8: copies.
    controls.setCopiesRange(1, 1000);
    controls.setCopies(1);
    // 9: the Write Method group starts hidden.
    fullHeight_ = controls.windowHeight();
    m_advancedShown = 0;
    // fullHeight_ has to be taken before this cut, as it is the height that the Advanced button
    // restores.
    cutWindow();
    view.setText(IDC_WCD_ADVANCED, LoadString(IDS_ADVANCED_SHOW));
    // 10: smart decision.
    m_smartDecision = 1;
    updateMethodControls();
    updateMarkers();
    updateCdTextBox();
    // 11: Session-At-Once.
    if (!info.SessionAtOnce() || !recorder ||
        !recorder->SessionAtOnceValid(&app_.m_recorderDiscInfo, SessionAtOnceKind(layout_)))
        view.setEnabled(IDC_WCD_SAO, false);
    // 12: Disc-At-Once.
    const bool copyOfSessions = copyLayout && m_sourceSessions > 1;
    // When the copy is read from the recorder's own drive, tracks found on the disc in it do not
    // rule out Disc-At-Once.
    const bool discHasTracks = !m_copyFromRecorderDrive && app_.m_recorderDiscInfo.TrackCount() != 0;
    if (!info.DiscAtOnce() || (layout_ && layout_->m_layoutType == kLayoutCDExtra) || copyOfSessions ||
        discHasTracks)
        view.setEnabled(IDC_WCD_DAO, false);
}

void CDlgWriteCD::cutWindow() {
    controls_->setWindowHeight(controls_->controlBottom(IDC_WCD_ADVANCED) + 40);
}

// Redraws the method and closing radios from the members. It never enables the Session-At-Once,
// Disc-At-Once or Track-At-Once radios, so those that OnInitDialog disabled stay disabled.
void CDlgWriteCD::updateMethodControls() {
    DialogView& v = *view_;
    // With these choices the closing is not the user's to pick, so its radios are cleared and
    // disabled.
    const bool preset = m_smartDecision || m_writeMethod == kDiscAtOnce || m_writeMethod == kSessionAtOnce;
    v.setCheck(IDC_WCD_SMART, m_smartDecision ? 1 : 0);
    v.setCheck(IDC_WCD_SAO, !m_smartDecision && m_writeMethod == kSessionAtOnce ? 1 : 0);
    v.setCheck(IDC_WCD_DAO, !m_smartDecision && m_writeMethod == kDiscAtOnce ? 1 : 0);
    if (preset) {
        v.setCheck(IDC_WCD_TAO, 0);
        for (int id : kClosingRadios) {
            v.setCheck(id, 0);
            v.setEnabled(id, false);
        }
        return;
    }
    v.setCheck(IDC_WCD_TAO, 1);
    for (int id : kClosingRadios) v.setEnabled(id, true);
    if (layout_) {
        const uint8_t t = layout_->m_layoutType;
        v.setEnabled(IDC_WCD_LEAVE_OPEN, t == kLayoutAudio || t == kLayoutLiveAudio || t == kLayoutCustom);
    }
    // Closing the disc outranks leaving the session open if both flags are set.
    const int on = m_closeDisc ? IDC_WCD_CLOSE_DISC : m_leaveSessionOpen ? IDC_WCD_LEAVE_OPEN : IDC_WCD_CLOSE_SESSION;
    for (int id : kClosingRadios) v.setCheck(id, id == on ? 1 : 0);
}

// Under smart decision, puts an icon beside the method the layout would select; otherwise hides
// all the markers. The leave-open marker is never the one shown.
void CDlgWriteCD::updateMarkers() {
    DialogView& v = *view_;
    if (!m_smartDecision || !layout_) {
        for (int id : kMarkers) v.setVisible(id, false);
        return;
    }
    // Local copies, because SelectWriteMethod writes its answer through the pointers and the
    // members must keep the user's own choice.
    uint8_t method = m_writeMethod;
    int close = m_closeDisc;
    layout_->SelectWriteMethod(&method, &close);
    int shown = 0;
    if (method == kDiscAtOnce)
        shown = IDC_WCD_MARK_DAO;
    else if (method == kSessionAtOnce)
        shown = IDC_WCD_MARK_SAO;
    else if (method == kTrackAtOnce && close == 0)
        shown = IDC_WCD_MARK_CLOSE_SESSION;
    else if (method == kTrackAtOnce && close == 1)
        shown = IDC_WCD_MARK_CLOSE_DISC;
    // A method and closing pair outside the four cases leaves the markers as they were.
    if (!shown) return;
    for (int id : kMarkers) {
        if (id == shown) v.setIcon(id, IDI_WCD_MARK);
        v.setVisible(id, id == shown);
    }
}

// Judges the box by the method that would really be used, which under smart decision is the
// layout's pick. It is hidden if the recorder, the layout or a disc with tracks rules CD Text out,
// visible but disabled if only the method does, and enabled otherwise, with its check mark left
// alone.
void CDlgWriteCD::updateCdTextBox() {
    DialogView& v = *view_;
    CDriveEx* recorder = app_.m_currentWriter;
    if (!recorder || !recorder->CDTextSupport()) {
        v.setEnabled(IDC_WCD_CDTEXT, false);
        v.setVisible(IDC_WCD_CDTEXT, false);
        return;
    }
    uint8_t method = m_writeMethod;
    if (m_smartDecision && layout_) {
        int close = m_closeDisc;
        layout_->SelectWriteMethod(&method, &close);
    }
    const bool cdTextLayout =
        layout_ && (layout_->m_layoutType == kLayoutAudio || layout_->m_layoutType == kLayoutCDExtra);
    if (!cdTextLayout || app_.m_recorderDiscInfo.TrackCount() != 0) {
        v.setCheck(IDC_WCD_CDTEXT, 0);
        v.setEnabled(IDC_WCD_CDTEXT, false);
        v.setVisible(IDC_WCD_CDTEXT, false);
    } else if (method != kDiscAtOnce && method != kSessionAtOnce) {
        v.setCheck(IDC_WCD_CDTEXT, 0);
        v.setEnabled(IDC_WCD_CDTEXT, false);
        v.setVisible(IDC_WCD_CDTEXT, true);
    } else {
        v.setEnabled(IDC_WCD_CDTEXT, true);
        v.setVisible(IDC_WCD_CDTEXT, true);
    }
}

void CDlgWriteCD::OnCommand(int control) {
    if (!view_) return;
    DialogView& v = *view_;
    auto testMode = [&](int mode, int radio) {
        m_testMode = mode;
        for (int id : kTestRadios) v.setCheck(id, id == radio ? 1 : 0);
    };
    // The closing radios are enabled only in Track-At-Once with smart decision off. The click that
    // led there already updated the markers and the CD Text box, so only the radios need
    // redrawing.
    auto closing = [&](int close, int leaveOpen) {
        m_smartDecision = 0;
        m_writeMethod = kTrackAtOnce;
        m_closeDisc = close;
        m_leaveSessionOpen = leaveOpen;
        updateMethodControls();
    };
    // Members change before the updates that read them. With smart on, `chosen` is ignored and the
    // last method is kept for the updates and the result.
    auto method = [&](int smart, uint8_t chosen) {
        m_smartDecision = smart;
        if (!smart) m_writeMethod = chosen;
        updateMethodControls();
        updateMarkers();
        updateCdTextBox();
    };
    switch (control) {
        case IDC_WCD_TEST: testMode(1, control); break;
        case IDC_WCD_TEST_WRITE: testMode(2, control); break;
        case IDC_WCD_WRITE: testMode(3, control); break;
        case IDC_WCD_SMART: method(1, m_writeMethod); break;
        case IDC_WCD_TAO: method(0, kTrackAtOnce); break;
        case IDC_WCD_CLOSE_SESSION: closing(0, 0); break;
        case IDC_WCD_LEAVE_OPEN: closing(0, 1); break;
        case IDC_WCD_CLOSE_DISC: closing(1, 0); break;
        case IDC_WCD_SAO: method(0, kSessionAtOnce); break;
        case IDC_WCD_DAO: method(0, kDiscAtOnce); break;
        case IDC_WCD_CDTEXT:
            m_writeCdText = v.check(IDC_WCD_CDTEXT);
            // An incomplete CD Text takes back both the check mark and the member, so the two stay
            // equal.
            if (layout_ && !layout_->CheckCDTextComplete()) {
                v.setCheck(IDC_WCD_CDTEXT, 0);
                m_writeCdText = 0;
            }
            break;
        case IDC_WCD_ADVANCED:
            m_advancedShown = !m_advancedShown;
            if (m_advancedShown) {
                controls_->setWindowHeight(fullHeight_);
                v.setText(IDC_WCD_ADVANCED, LoadString(IDS_ADVANCED_HIDE));
            } else {
                cutWindow();
                v.setText(IDC_WCD_ADVANCED, LoadString(IDS_ADVANCED_SHOW));
            }
            break;
        default: break;
    }
}

// Members are stored before the questions, so an answer other than Yes leaves the dialog open with
// them already changed. With no speed selected, m_speed keeps its incoming value.
void CDlgWriteCD::OnOK() {
    if (!view_) return;
    DialogView& v = *view_;
    // 1.
    if (const int index = controls_->selectedSpeed(); index >= 0) m_speed = int(controls_->speedAt(index));
    m_copies = controls_->copies();
    m_writeCdText = v.check(IDC_WCD_CDTEXT);
    // 2.
    if (m_smartDecision) {
        // The closing flags follow the method here, whatever was clicked earlier; only
        // Track-At-Once keeps the user's closing choice.
        m_closeDisc = 0;
        m_leaveSessionOpen = 0;
    } else if (m_writeMethod == kDiscAtOnce) {
        m_closeDisc = 1;
        m_leaveSessionOpen = 0;
    } else if (m_writeMethod == kSessionAtOnce) {
        m_closeDisc = 0;
        m_leaveSessionOpen = 0;
    }
    CDriveEx* recorder = app_.m_currentWriter;
    // 3: buffer-underrun protection at 20x and above.
    if (!app_.m_settings.BurnProof && m_speed >= 20 && recorder && recorder->IsLiteOnMediaTekChipsetDrive()) {
        // On such a drive, 20x and above goes ahead only with the protection on. Yes changes the
        // application's setting, not just this dialog's.
        if (ShowMessageId(IDS_UNDERRUN_AT_20X, MsgButtons::YesNo) != MsgResult::Yes) return;
        app_.m_settings.BurnProof = 1;
    }
    // 4: a speed the disc does not take.
    if (recorder && !sameDrive() && recorder->m_DriveInfo.DriveType() != DRIVE_INFO::kImageFileRecorder) {
        int first = 0, current = 0;
        // The speed is set and read back. If 16 was chosen and the drive reports 12, the question
        // names both, and Yes continues with m_speed still 16. A failed call or a reported 0 asks
        // nothing.
        if (recorder->SetWriteSpeed(m_speed) == 0 && recorder->GetWriteSpeed(&first, &current) == 0 &&
            current != m_speed && current != 0) {
            const std::string text =
                FormatString(IDS_SPEED_NOT_SUPPORTED, {std::to_string(m_speed), std::to_string(current)});
            if (ShowMessage(text, MsgButtons::YesNo, MsgIcon::Question) != MsgResult::Yes) return;
        }
    }
    v.endDialog(IDOK);
}

void CDlgWriteCD::OnCancel() {
    if (view_) view_->endDialog(IDCANCEL);
}

// --- The Record routines' prompt ---------------------------------------------------

WriteCdChoice WriteCdPrompt::RunWriteCd(const WriteCdRequest& request) {
    // A new object for each prompt, so no choice carries over from an earlier one except through
    // the request.
    CDlgWriteCD dialog(app_, app_.Document());
    dialog.m_speed = int(request.speed);
    dialog.m_copies = int(request.copies);
    dialog.m_testMode = int(request.writeMode);
    dialog.m_copyFromRecorderDrive = request.sameDrive ? 1 : 0;
    WriteCdChoice choice;
    // Without a runner the prompt counts as cancelled.
    choice.result = run_ ? run_(dialog) : IDCANCEL;
    // On any other result the remaining fields keep their defaults, so callers must look at
    // `result` first.
    if (choice.result != IDOK) return choice;
    choice.speed = uint32_t(dialog.m_speed);
    choice.copies = uint32_t(dialog.m_copies);
    choice.writeMode = uint32_t(dialog.m_testMode);
    choice.closeDisc = uint32_t(dialog.m_closeDisc);
    choice.leaveSessionOpen = uint32_t(dialog.m_leaveSessionOpen);
    choice.writeCdText = uint32_t(dialog.m_writeCdText);
    choice.smartDecision = dialog.m_smartDecision != 0;
    choice.writeMethod = dialog.m_writeMethod;
    return choice;
}

}  // namespace brislex
