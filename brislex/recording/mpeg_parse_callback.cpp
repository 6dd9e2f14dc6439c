/*
 * Feeds the parser's done/total reports to one installed window port and turns its cancel flag
 * into the parser's stop code, with the port and a shown flag shared by all calls.
 */
#include "brislex/recording/mpeg_parse_callback.h"

#include "brislex/document/log.h"

namespace brislex {

namespace {

constexpr uint32_t kParseCancelled = 201;
VerifyFileFormatPort* gVerifyPort = nullptr;
// The window of the parse that runs now.
bool gVerifyShown = false;

void destroyVerifyWindow() {
    if (gVerifyShown && gVerifyPort) gVerifyPort->Destroy();
    gVerifyShown = false;
}

}  // namespace

VerifyFileFormatPort* InstallVerifyFileFormatPort(VerifyFileFormatPort* port) {
    VerifyFileFormatPort* before = gVerifyPort;
    // Only the flag is cleared, so a window still open on the old port must be ended with
    // EndMpegParseWindow before the swap.
    gVerifyShown = false;
    gVerifyPort = port;
    return before;
}

void EndMpegParseWindow() {
    destroyVerifyWindow();
}

uint32_t MpegParseCallback(const char* text, uint32_t done, uint32_t total) {
    if (!gVerifyPort) return 0;
    if (!gVerifyShown) {
        if (!gVerifyPort->Create()) {
            LogLine("video: the file format window could not be made");
            // Create is tried again at the next report.
            return 0;
        }
        gVerifyShown = true;
    }
    if (done == 0) {
        gVerifyPort->SetFileText(text ? text : "");
        gVerifyPort->SetProgressRange(0, total);
    } else {
        gVerifyPort->SetProgress(done);
    }
    if (gVerifyPort->PumpMessages()) {
        destroyVerifyWindow();
        return kParseCancelled;
    }
    if (done == total) destroyVerifyWindow();
    return 0;
}

}  // namespace brislex
