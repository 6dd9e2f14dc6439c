#pragma once
// A drive list with the image-file recorder and a virtual recorder (letter
// R, its disc in a temporary folder, optionally a folder where its files
// appear), a data layout made from a folder of files, and a status
// procedure that records what it is told.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "disclibs/ferrow/drive_backend.h"
#include "disclibs/ferrow/drive_list.h"
#include "disclibs/ferrow/drive_test_control.h"
#include "disclibs/ferrowex/image_recorder.h"
#include "disclibs/ferrowex/recorder_test_control.h"
#include "disclibs/ferrowex/virtual_recorder.h"
#include "disclibs/quillanex/data_writer.h"
#include "platform/testing/testing.h"
#include "sonwick/sonwick.h"

namespace quillanex::testing {

namespace fs = std::filesystem;

// A layout made from a folder on the disk, as the document adds files: the
// tree, and the ordered list of every node.
struct Layout {
    std::unique_ptr<CFileNodeEx> root;
    CFileNodeList order;

    explicit Layout(const fs::path& folder) : root(std::make_unique<CFileNodeEx>()) {
        root->SetFileName("\\");
        root->SetShortFileName("\\");
        root->SetFileAttributesA(0x91);
        add(root.get(), folder);
    }
    void add(CFileNode* parent, const fs::path& folder) {
        std::vector<fs::path> names;
        for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path());
        std::sort(names.begin(), names.end());
        for (const fs::path& p : names) {
            WIN32_FIND_DATAA e;
            EXPECT_TRUE(platform::findfile::FillFindData(p.c_str(), &e));
            auto* node = new CFileNodeEx(&e, 0, p.c_str(), parent, 2, 0);
            EXPECT_EQ(parent->AddChild(node), 0u) << p;
            order.AddTail(node);
            if (node->IsDirNode()) add(node, p);
        }
    }
    CFileNode* find(const std::string& name) { return root->GetChildListPtr()->FindNode(name, 1); }
};

// Files of every kind that matter: nested folders, an empty file, a file
// of exactly one block and one of a block and a byte, long names.
inline void WriteSources(const fs::path& src) {
    fs::create_directories(src / "Sub Folder" / "deeper");
    platform::testing::WriteFile(src / "empty.txt", "");
    platform::testing::WriteFile(src / "exact.bin", std::string(2048, 'e'));
    platform::testing::WriteFile(src / "over.bin", std::string(2049, 'o'));
    platform::testing::WriteFile(src / "A rather long file name for Joliet.txt", "long");
    std::string big(300000, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 7 % 251);
    platform::testing::WriteFile(src / "Sub Folder" / "deeper" / "big.dat", big);
}

// Whether a tool's output holds `part`.
inline bool TextHas(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The start (LSN) of track `n` in cd-info's track list; -1 when missing.
inline int CdInfoTrackLsn(const std::string& info, int n) {
    const std::string key = "\n  " + std::to_string(n) + ": ";
    const size_t at = info.find(key);
    if (at == std::string::npos) return -1;
    return std::stoi(info.substr(at + key.size() + 10, 6));
}

struct StatusCall {
    uint16_t code;
    void* item;
    uint32_t value1, value2;
};

// What the status procedure was told, and how it answers.
struct StatusLog {
    std::vector<StatusCall> calls;
    uint16_t stopAtCode = 0;  // answer 201 to the n-th call with this code
    int stopAtCall = 0;
    int seen = 0;

    static StatusLog& instance() {
        static StatusLog log;
        return log;
    }
    static uint32_t Proc(uint16_t code, void* item, uint32_t value1, uint32_t value2) {
        StatusLog& l = instance();
        l.calls.push_back({code, item, value1, value2});
        if (code == l.stopAtCode && ++l.seen == l.stopAtCall) return 201;
        return 0;
    }
    std::vector<uint16_t> codes() const {
        std::vector<uint16_t> out;
        for (const StatusCall& c : calls) out.push_back(c.code);
        return out;
    }
};

class WriterFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        StatusLog::instance() = StatusLog{};
        auto& list = ferrow::DriveList::instance();
        list.ResetForTesting();
        ferrow::SetLogHandler([](const std::string&) {});
        fs::create_directories(dir_.path() / "tmp");
        startDrives("");
    }
    void TearDown() override {
        audio_.RemoveFreeAll();
        CDWriter_DataCDDeinit();
        ferrow::DriveTestControl::instance().reset();
        ferrowex::RecorderTestControl::instance().reset();
        while (ferrow::DriveList::instance().References() > 0) ferrow::DriveList::instance().Release();
        ferrow::DriveList::instance().ResetForTesting();
        ferrow::SetLogHandler(nullptr);
    }
    // The drive list again; `folder` (relative to the test folder) is where
    // the virtual recorder's files appear; `more` adds drive sections.
    void startDrives(const std::string& folder, const std::string& more = "") {
        auto& list = ferrow::DriveList::instance();
        while (list.References() > 0) list.Release();
        list.ResetForTesting();
        platform::testing::WriteFile(
            dir_.path() / "drives.ini",
            "[Burner]\nKind=VirtualRecorder\nHolds=disc\nLetter=R\nName=Virtual Writer\n"
            "Firmware=1.0\nDriveClass=1\nDiscAtOnce=1\nSessionAtOnce=1\nWritesCdRw=1\n"
            "CdrSpeeds=0x3F\n" +
                (folder.empty() ? std::string() : "Folder=" + folder + "\n") + more);
        list.SetConfigurationPath(dir_.path() / "drives.ini");
        list.SetEnvironment({&clock_, &sleeper_});
        registerKinds(list);
        list.Acquire();
        ASSERT_GE(list.WriterCount(), 2);
        for (int i = 0; i < list.WriterCount(); ++i) {
            if (list.Writer(i)->Id() == ferrowex::kImageRecorderId) imageIndex_ = i;
            if (list.Writer(i)->Id() == "config:Burner") virtualIndex_ = i;
        }
        ASSERT_GE(imageIndex_, 0);
        ASSERT_GE(virtualIndex_, 0);
        virtual_ = ferrowex::VirtualRecorderOf(list.Writer(virtualIndex_));
        ASSERT_NE(virtual_, nullptr);
        ASSERT_EQ(virtual_->InsertBlank(ferrowex::Medium::CdR, 359849), 0u);
    }
    // The drive kinds of the list; a test may put a recorder of its own in.
    virtual void registerKinds(ferrow::DriveList& list) {
        ferrowex::RegisterImageFileRecorder(list);
        ferrowex::RegisterVirtualRecorderKind(list);
    }
    CDriveEx* recorder() { return ferrow::DriveList::instance().Writer(virtualIndex_); }

    uint32_t init(const char* log = nullptr, int copyFromRemovable = 0) {
        _CDVolumeInfo v;
        EXPECT_EQ(v.Set(_CDVolumeInfo::kVolumeId, "DATA_DISC"), 0u);
        EXPECT_EQ(v.Set(_CDVolumeInfo::kSystemId, "LINUX"), 0u);
        EXPECT_EQ(v.Set(_CDVolumeInfo::kPublisherId, "Publisher Name"), 0u);
        EXPECT_EQ(v.Set(_CDVolumeInfo::kCreationDate, "20240229123456"), 0u);
        // Buffers of 31 whole blocks, so that a layout takes several runs.
        buffers_.assign(2, std::vector<char>(27 * 2352));
        return CDWriter_DataCDInit(&v, 65536, copyFromRemovable, log, log ? "Writer Test 1.0" : nullptr,
                                   buffers_[0].data(), buffers_[1].data(), 27 * 2352);
    }

    struct Burn {
        int test = 0;
        int method = 0;
        int format = 0;
        int mode = 1;
        int closeDisc = 0;
        CDWriterInsertDiscProc insertDisc = nullptr;
        int bootKind = 0;
        std::string bootImage;
        uint8_t discByte = 1;
        uint32_t discValue = 0;
        uint32_t freeBlocks = 359849;
        std::string imageFile;
    };
    uint32_t burn(int index, Layout& layout, const Burn& b) {
        const std::string temp = (dir_.path() / "tmp").string();
        return CDWriter_DataCDBurnProcess(b.test, index, b.method, 8, 0, b.format, b.mode, b.closeDisc,
                                          layout.root.get(), &layout.order, temp.c_str(),
                                          &StatusLog::Proc, nullptr, b.insertDisc, b.bootKind,
                                          b.bootImage.c_str(), 1, b.discByte, b.discValue,
                                          b.freeBlocks, b.imageFile.c_str());
    }
    // Mixed-Mode layouts: the data writer's volume, buffers of 27 sectors
    // and the audio list `audio_`.
    uint32_t initMixed(const char* log = nullptr) {
        _CDVolumeInfo v;
        EXPECT_EQ(v.Set(_CDVolumeInfo::kVolumeId, "MIXED_DISC"), 0u);
        buffers_.assign(2, std::vector<char>(27 * 2352));
        return CDWriter_MixedModeCDInit(&v, 0, 0, log, log ? "Writer Test 1.0" : nullptr, buffers_[0].data(),
                                        buffers_[1].data(), 27 * 2352);
    }
    uint32_t burnMixed(int index, Layout& layout, const Burn& b) {
        const std::string temp = (dir_.path() / "tmp").string();
        return CDWriter_MixedModeCDBurnProcess(b.test, index, b.method, 8, 0, b.format, b.mode, b.closeDisc,
                                               layout.root.get(), &layout.order, &audio_, temp.c_str(),
                                               &StatusLog::Proc, nullptr, 1, b.discByte, b.discValue,
                                               b.freeBlocks, b.imageFile.c_str());
    }
    // An audio node of `type` for the file at `path`, at the end of `audio_`.
    void addSong(const fs::path& path, uint8_t type) {
        WIN32_FIND_DATAA entry;
        ASSERT_TRUE(Sonwick_FindFileData(path.c_str(), &entry));
        audio_.AddTail(new CAudioNode(&entry, 0, path.c_str(), type));
    }

    // The disc arguments of the virtual recorder's disc now.
    Burn discArgs() {
        Burn b;
        EXPECT_EQ(recorder()->GetNextWritableAddress(&b.discByte, &b.discValue), 0u);
        EXPECT_EQ(recorder()->GetWritableCapacity(&b.freeBlocks), 0u);
        return b;
    }
    // Operations of the writing calls in the journal, in order.
    static std::vector<std::string> writingCalls() {
        std::vector<std::string> out;
        for (const auto& e : ferrow::DriveTestControl::instance().journal()) {
            static const char* writing[] = {"SetCDImageFileName", "CreateCD", "CreateSession",
                                            "CreateTrack", "WriteCDEmptySectors", "AddCurWrittenBlks",
                                            "WriteCD", "CloseTrack", "CloseSession", "CloseCD", "StopCD"};
            for (const char* w : writing)
                if (e.operation == w && (out.empty() || out.back() != w || e.operation != "WriteCD"))
                    out.push_back(w);
        }
        return out;
    }
    static bool tmpEmpty(const fs::path& tmp) { return fs::is_empty(tmp); }

    platform::testing::TempDir dir_{"data-writer"};
    platform::ports::FakeClock clock_;
    ferrow::FakeSleeper sleeper_{clock_};
    int imageIndex_ = -1;
    int virtualIndex_ = -1;
    ferrowex::VirtualRecorderBackend* virtual_ = nullptr;
    std::vector<std::vector<char>> buffers_;
    CAudioNodeList audio_;
};

}  // namespace quillanex::testing
