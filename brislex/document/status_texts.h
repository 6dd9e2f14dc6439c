#pragma once
// The texts of the 32-bit status codes every layer of Brislex reports with
// (0 success, 201 cancelled by the user, ...), their message box, and the
// report at the end of a recording.
#include <cstdint>
#include <string>

namespace brislex {

// Contexts the callers pass: only 105 changes a text (1012 reads as 1013),
// and the result dialog tells 101 (a write) from 102 (a test).
inline constexpr int kContextNone = 0;
inline constexpr int kContextDiscCopy = 100;
inline constexpr int kContextWritePass = 101;
inline constexpr int kContextTestPass = 102;
inline constexpr int kContextErase = 103;
inline constexpr int kContextDiscTools = 104;
inline constexpr int kContextLiveAudio = 105;

// The string number of a status (with the context rule), or 0 for a status
// the table does not list.
uint32_t StatusStringId(uint32_t status, int context);

// The text of a status; an unlisted one gives "Error code = <status>." with
// the status as an unsigned decimal number.
std::string GetStatusMessage(uint32_t status, int context);

// A message box (OK button, no icon) with GetStatusMessage's text.
void ShowStatusMessage(uint32_t status, int context);

// After a recording, test or image creation: 0 shows the result dialog for
// the context; 100 to 113, 1003 to 1012 and 1014 the record-error dialog for
// the status; anything else ShowStatusMessage.
void ReportRecordingResult(uint32_t status, int context);

}  // namespace brislex
