#pragma once
// Lines of a burn's session log that the audio and the data writers share.
#include <cstdint>
#include <string>

#include "disclibs/ferrow/drive_list.h"

namespace brindle {

// Writes `text` to the session log `log` as it is (UTF-8).
void LogText(int log, const std::string& text);
// Writes `text` to the session log in the log's ANSI code page.
void LogAnsi(int log, const std::string& text);
const char* YesNo(int v);

// The write-method line of a recorder's block ("Write Method: ...\r\n").
const char* WriteMethodLine(int method);

struct RecorderLogSettings {
    int test = 0;
    int speed = 0;
    int writeMethod = 0;
    int closeDisc = 0;
    uint32_t freeBlocks = 0;
    std::string imageFile;
};

// The recorder's block of the log. For the image-file recorder: its name and
// the image file, and false. For a drive: its name and letter, firmware,
// medium, free blocks, test, speed, write method and whether the disc is
// closed, and true.
bool LogRecorder(int log, CDriveEx* recorder, const DRIVE_INFO& info,
                 const RecorderLogSettings& settings);

}  // namespace brindle
