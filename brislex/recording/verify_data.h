#pragma once
// The verification of recorded data (the modeless dialog 32558, "Verifying
// recorded data in progress...") without its window: the session just
// written is read back with the verification variant of the session
// directory reader, every new file of the layout is compared byte by byte
// with the disc, and the differences go to the report "VerifyCD.txt" in the
// working temporary folder, which the desktop opens when there are any.
//
// Report (CRLF lines, created anew; a file error shows 370):
//   "\r\n==== BEGIN OF VERIFICATION ====\r\n"
//   "\r\nResult: (only differences, if any, are listed)\r\n\r\n"
//   one line per difference, in tree order:
//     "Source: <source>; Target: <letter>:<path on disc> ==> " and
//       "Different sizes.", "Different contents.", "Error in reading target
//       file; Unable to verified." or "Unable to open source file for
//       verifying.";
//     "Source: <source> ==> Not recorded in CD."
//   "\r\n\r\n==== END OF VERIFICATION ====\r\n"
// A session that is missing or cannot be read is a difference: every new
// file of the layout is then reported as not recorded.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "brislex/document/ui_ports.h"
#include "brislex/recording/session_reader.h"
#include "platform/files/save_file.h"

namespace brislex {

class CBrislexApp;

inline constexpr uint32_t IDS_VERIFY_CANCEL_QUESTION = 153;
inline constexpr uint32_t IDS_VERIFY_NOTEPAD = 270;
inline constexpr uint32_t IDS_VERIFY_VIEWER_FAILED = 271;
inline constexpr uint32_t IDS_VERIFYING = 359;
inline constexpr uint32_t IDS_READING_FILE_SYSTEM = 360;
inline constexpr uint32_t IDS_VERIFY_FILE_IO_ERROR = 370;

class CDlgVerifyData : public DialogController {
  public:
    static constexpr int IDD = 32558;
    // Controls of dialog 32558.
    static constexpr int kStatusLabel = 1033;
    static constexpr int kCurrentItem = 1062;
    static constexpr int kProgress = 1101;
    static constexpr int kPercent = 1102;

    static constexpr size_t kBufferBytes = 65536;
    static constexpr uint32_t kBlock = 2048;
    static constexpr uint32_t kBlocksPerRead = 32;
    static constexpr const char* kReportName = "VerifyCD.txt";
    // Results besides 0 and 201.
    static constexpr uint32_t kDifferentSizes = uint32_t(-2);
    static constexpr uint32_t kReportFailed = 12;

    // The layout and the application whose recorder holds the disc and
    // whose working temporary folder takes the report.
    CDlgVerifyData(CBrislexDoc& layout, CBrislexApp& app);
    ~CDlgVerifyData() override;

    int dialogId() const override { return IDD; }
    void onInitDialog(DialogView&) override { OnInitDialog(); }
    void onCancel() override { OnCancel(); }

    void OnInitDialog();
    // Asks 153; Yes sets the cancel flag.
    void OnCancel();
    // The caller's fresh disc information of the recorder.
    void SetDiscInfo(const DISC_SESSION_TRACK_INFO& info) { m_discInfo = info; }

    // The whole check; its result is not used by the caller (0, 201, or
    // kReportFailed when the report could not be created).
    uint32_t RunVerification();
    // Compares one layout node or folder with the session tree.
    uint32_t CompareNode(CFileNode* node, CDrive* drive);
    // The session node at `path` ("\folder\file"), or null.
    CFileNode* FindNodeByPath(const std::string& path, CFileNode* node);
    // Shows the item and the share done, pumps; 201 after a confirmed Cancel.
    uint32_t UpdateProgress(const std::string& current, uint32_t done, uint32_t total);

    bool NoDifferences() const { return m_noDifferences; }
    std::filesystem::path ReportPath() const;
    CFileNode& SessionRoot() { return m_sessionRoot; }
    // Bytes compared and drive reads made (a measure of the work).
    uint64_t BytesCompared() const { return bytesCompared_; }

  private:
    void report(const std::string& line);
    void difference(const std::string& line);
    uint32_t compareFile(CFileNode* node, CDrive* drive);
    bool allocateBuffers();

    CBrislexDoc& m_doc;
    CBrislexApp& m_app;
    DISC_SESSION_TRACK_INFO m_discInfo;
    CFileNodeEx m_sessionRoot;
    std::unique_ptr<platform::files::SaveFile> m_report;
    bool m_noDifferences = true;
    bool m_cancel = false;
    uint32_t m_percent = 0;
    uint32_t m_range = 100;
    uint32_t m_verified = 0;
    std::vector<uint8_t> m_sourceBuffer, m_discBuffer;
    uint64_t bytesCompared_ = 0;
};

}  // namespace brislex
