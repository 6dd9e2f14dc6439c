#pragma once
// The progress procedure the MPEG parser is handed while the video writer,
// the video measurement and the Video CD Record routine check items
// (MpegParseCallback; the Video CD form calls it MpegValidateCallback). It
// drives the "Verifying file format..." window (dialog 16999) through the
// port below, which the window implements: the first report of a parse
// creates the window, done 0 sets the file text and the range, later
// reports the progress; after each report the window's events run, and a
// cancel destroys the window and answers 201, done equal to total
// destroys it. One window exists at a time (program-wide); without a port
// installed the parse runs without one and is never cancelled.
#include <cstdint>
#include <string>

namespace brislex {

class VerifyFileFormatPort {
  public:
    virtual ~VerifyFileFormatPort() = default;
    // Makes the modeless window (no parent); false when it cannot.
    virtual bool Create() = 0;
    virtual void Destroy() = 0;
    // Control 1121, the file being checked.
    virtual void SetFileText(const std::string& text) = 0;
    virtual void SetProgressRange(uint32_t done, uint32_t total) = 0;
    virtual void SetProgress(uint32_t done) = 0;
    // Runs the window's waiting events; its cancel flag.
    virtual bool PumpMessages() = 0;
};

// Installs the window's port (null: none); returns the one before.
VerifyFileFormatPort* InstallVerifyFileFormatPort(VerifyFileFormatPort* port);

// Destroys the window a parse left (one that ended before its last
// report); nothing when none is shown.
void EndMpegParseWindow();

// 0 go on, 201 cancelled.
uint32_t MpegParseCallback(const char* text, uint32_t done, uint32_t total);
inline uint32_t MpegValidateCallback(const char* text, uint32_t done, uint32_t total) {
    return MpegParseCallback(text, done, total);
}

}  // namespace brislex
