/*
 * Fills the closing dialog of a recording from the application's start and end times, current
 * writer and write speed, and shows the error box for a failed one. Both report methods run their
 * dialog modally and drop its result.
 */
#include "brislex/recording/result_dialog.h"

#include "brislex/document/app.h"
#include "brislex/document/status_texts.h"
#include "brislex/document/string_table.h"
#include "brislex/recording/recording_prompts.h"

namespace brislex {


std::string ElapsedText(std::chrono::system_clock::time_point start, std::chrono::system_clock::time_point end) {
    using std::chrono::duration_cast;
    using std::chrono::seconds;
    // Subtracts in the direction that is not negative: a negative count cast to unsigned would
    // become a huge number of hours.
    const auto diff = end >= start ? end - start : start - end;
    const auto total = static_cast<unsigned>(duration_cast<seconds>(diff).count());
    // 3725 seconds give 3725 / 3600 = 1, 62 % 60 = 2 and 3725 % 60 = 5, so 01:02:05. Hours do not
    // wrap at 24.
    return FormatString(447, {FormatPrintf("%02u:%02u:%02u", total / 3600, (total / 60) % 60, total % 60)});
}

void CDlgCongratulations::onInitDialog(DialogView& view) {
    const std::string elapsed = ElapsedText(app_.m_recordStartTime, app_.m_recordEndTime);
    const CDriveEx* recorder = app_.m_currentWriter;
    const bool image = recorder && recorder->m_DriveInfo.DriveType() == DRIVE_INFO::kImageFileRecorder;
    const std::string speed = std::to_string(app_.m_writeSpeed);
    // On the image recorder (or without a recorder) the template's text stays.
    if (recorder && !image) {
        const bool test = kind_ == 102;
        view.setText(IDC_RESULT_TEXT, FormatString(test ? 362 : 361, {speed}) + "\n" + elapsed);
        view.setIcon(IDC_RESULT_ICON, test ? IDI_RESULT_TEST : IDI_RESULT_WRITE);
    }
    view.setVisible(IDC_RESULT_SPARE, false);
    view.setEnabled(IDC_RESULT_SPARE, false);
}

void DialogRecordingReport::showResultDialog(int context) {
    CDlgCongratulations dialog(app_, context);
    (void)RunModal(dialog);
}

void DialogRecordingReport::showRecordErrorDialog(uint32_t status) {
    CDlgRecordError dialog(status, send_);
    (void)RunModal(dialog);
}

}  // namespace brislex
