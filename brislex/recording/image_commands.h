#pragma once
// The Data layout's two image commands without their windows:
//   - "C&reate ISO CD Image File..." (32840): the layout written into an
//     ISO file through the Creating Image window;
//   - "Create CD from ISO CD &Image File..." (32846): an ISO or raw file
//     recorded as the only track of the custom track list, on the Custom
//     CD writer's road (the list is left empty and the data mode as it
//     was).
// Both are enabled only while the main view shows the Data CD form.
#include <cstdint>

#include "brislex/recording/record_routines.h"

namespace brislex {

inline constexpr uint32_t ID_CREATE_ISO_IMAGE = 32840;
inline constexpr uint32_t ID_CREATE_CD_FROM_IMAGE = 32846;
inline constexpr uint32_t IDS_ISO_FILE_FILTER = 222;
inline constexpr uint32_t IDS_IMAGE_CREATED = 363;

bool ImageCommandsEnabled(int projectType);

// OnCreateIsoImage: the status it ended with (0 also for a cancelled
// chooser).
uint32_t CreateIsoImage(CBrislexApp& app, CBrislexDoc& doc);
// OnCreateCDFromImage, reported to the user as the Record routines are.
RecordOutcome CreateCDFromImage(CBrislexApp& app, CBrislexDoc& doc, const RecordPorts& ports = {});

}  // namespace brislex
