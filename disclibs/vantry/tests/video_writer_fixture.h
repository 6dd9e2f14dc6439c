#pragma once
// The data writer's drive list (the image-file recorder and a virtual
// recorder) with the video writer: its Init with a known album and
// identifiers, video item lists made from MPEG files, and its burn.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "disclibs/quillanex/tests/writer_fixture.h"
#include "disclibs/vantry/vantry.h"
#include "disclibs/vantry/video_writer.h"

namespace vantry::testing {

namespace fs = std::filesystem;
using quillanex::testing::StatusCall;
using quillanex::testing::StatusLog;

// A video item list as the document builds it: each file checked, then
// added after the one before.
struct Items {
    CVideoNodeList list;
    void add(const fs::path& path) {
        WIN32_FIND_DATAA e;
        ASSERT_TRUE(platform::findfile::FillFindData(path.c_str(), &e)) << path;
        tagVIDEO_FILE_INFO info;
        ASSERT_EQ(Validate_MpegFileFormat(path.c_str(), &info), 0u) << path;
        const auto* previous = list.IsEmpty() ? nullptr : list.NodeAt(list.GetCount() - 1);
        list.AddTail(new CVideoNode(&e, 0, path.c_str(), &info, previous));
    }
    CVideoNode* at(size_t i) { return list.NodeAt(i); }
};

class VideoWriterFixture : public quillanex::testing::WriterFixture {
  protected:
    void TearDown() override {
        CDWriter_VideoCDDeinit();
        (void)CreateVideoObject(kVideoCD);
        WriterFixture::TearDown();
    }
    uint32_t initVideo(const char* log = nullptr) {
        _VCDVolumeInfo album;
        EXPECT_EQ(album.SetAlbum("Summer Holiday"), 0u);
        album.SetVolumeCount(1);
        album.SetVolumeNumber(1);
        album.SetSelection(2);
        _CDVolumeInfo v;
        EXPECT_EQ(v.Set(_CDVolumeInfo::kVolumeId, "VCD"), 0u);
        EXPECT_EQ(v.Set(_CDVolumeInfo::kSystemId, "CD-RTOS CD-BRIDGE"), 0u);
        EXPECT_EQ(v.Set(_CDVolumeInfo::kCreationDate, "20240229123456"), 0u);
        videoBuffers_.assign(2, std::vector<char>(27 * 2352));
        return CDWriter_VideoCDInit(&album, &v, log, log ? "Writer Test 1.0" : nullptr, videoBuffers_[0].data(),
                                    videoBuffers_[1].data(), 27 * 2352);
    }

    struct VideoBurn {
        int test = 0;
        int method = 3;
        int closeDisc = 1;
        uint8_t discByte = 1;
        uint32_t discValue = 0;
        uint32_t freeBlocks = 359849;
        std::string imageFile;
        MpegParseProc parse = nullptr;
    };
    uint32_t burnVideo(int index, Items& items, const VideoBurn& b) {
        const std::string temp = (dir_.path() / "tmp").string();
        return CDWriter_VideoCDBurnProcess(b.test, index, b.method, 8, 0, b.closeDisc, &items.list, temp.c_str(),
                                           b.parse, &StatusLog::Proc, nullptr, 1, b.discByte, b.discValue,
                                           b.freeBlocks, b.imageFile.c_str());
    }
    fs::path disc() const { return dir_.path() / "disc"; }

    std::vector<std::vector<char>> videoBuffers_;
};

}  // namespace vantry::testing
