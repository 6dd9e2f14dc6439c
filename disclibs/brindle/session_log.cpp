/*
 * Builds the lines of the recorder's log block and appends them through a handle from
 * CreateLogFile. The results of the writes are dropped, so a failed write does not stop the
 * caller.
 */
#include "disclibs/brindle/session_log.h"

#include "disclibs/brindle/brindle.h"

namespace brindle {

void LogText(int log, const std::string& text) {
    WriteLogFile(log, text.data(), uint32_t(text.size()));
}

void LogAnsi(int log, const std::string& text) {
    WriteLogFileAnsi(log, text.data(), uint32_t(text.size()));
}

const char* YesNo(int v) {
    return v ? "Yes" : "No";
}

const char* WriteMethodLine(int method) {
    switch (method) {
        case 0: return "Write Method: Track-At-Once\r\n";
        case 1:
        case 2: return "Write Method: Packet-Writing\r\n";
        case 3: return "Write Method: Disc-At-Once\r\n";
        case 4: return "Write Method: Session-At-Once\r\n";
        default: return "Write Method: Unknown\r\n";
    }
}

// The image-file recorder returns before the recorder pointer is used; for a drive the pointer
// must be valid. Name and firmware go through LogAnsi because they are taken as Windows-1252
// bytes, while the other lines are already UTF-8.
bool LogRecorder(int log, CDriveEx* recorder, const DRIVE_INFO& info,
                 const RecorderLogSettings& s) {
    if (info.DriveType() == DRIVE_INFO::kImageFileRecorder) {
        LogAnsi(log, "\r\nCD-Recorder: " + info.Name() + "\r\n");
        if (!s.imageFile.empty()) LogText(log, "CD Image File: " + s.imageFile + "\r\n");
        return false;
    }
    uint16_t discStatus = 0;
    // Starts at 0, so the medium is logged as CD-R unless GetDiscStatus sets it.
    int rewritable = 0;
    recorder->GetDiscStatus(&discStatus, &rewritable);
    const char letter = recorder->DriveLetter();
    // A drive without a letter shows a blank, "( :)", which keeps a zero byte out of the text
    // file.
    LogAnsi(log, "\r\nCD-Recorder: " + info.Name() + " (" + std::string(1, letter ? letter : ' ') +
                     ":)\r\n");
    LogAnsi(log, "Firmware Version: " + info.Firmware() + "\r\n");
    LogText(log, std::string("Disc Media: ") + (rewritable ? "CD-RW" : "CD-R") + "\r\n");
    LogText(log, "Free Disc Blocks: " + std::to_string(s.freeBlocks) + "\r\n");
    LogText(log, std::string("Test: ") + YesNo(s.test) + "\r\n");
    LogText(log, "Write Speed: " + std::to_string(s.speed) + "x\r\n");
    LogText(log, WriteMethodLine(s.writeMethod));
    LogText(log, std::string("Close Disc: ") + YesNo(s.closeDisc) + "\r\n");
    return true;
}

}  // namespace brindle
