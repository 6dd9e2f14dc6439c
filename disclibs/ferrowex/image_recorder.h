#pragma once
// The image-file recorder: a recorder of drive class 10, "CD Image Writer",
// without a letter, whose disc is always blank and whose recordings become
// disc image files (".qzd", disclibs/discimage).
//
// SetCDImageFileName names the image before CreateCD (else CreateCD gives
// 200). The image is written under a temporary name and takes its name at a
// successful CloseCD; StopCD, a failure or a CloseCD out of order leaves no
// partial file and an older image of that name intact. A test write creates
// no file. Pre-gap blocks before a track's data become the track record's
// pre-gap; they are stored (in front of the track's blocks) only when
// given with their content (WriteCDPregap); silence after the data is stored. CD-Text of
// a disc-at-once recording is written beside the image as "<image>.cdt"
// (its 18-byte packs); an older ".cdt" of that name is removed when the new
// image carries none.
//
// Capacity: "Capacity" in the "ImageRecorder" section of the drive
// configuration (ferrow::DriveList::ConfigurationPath), in blocks, default
// 333,000; never more than an image of 2,352-byte blocks can hold in 4 GiB.
// Results besides the core's: 9 the image cannot be created, 12 it cannot
// be written.
#include <filesystem>
#include <memory>
#include <string>

#include "disclibs/ferrow/drive_list.h"
#include "disclibs/ferrowex/recorder_core.h"

class CCDImageFile;

namespace ferrowex {

inline constexpr const char* kImageRecorderId = "image-recorder";
inline constexpr const char* kImageRecorderName = "CD Image Writer";
inline constexpr uint32_t kDefaultImageCapacity = 333000;
// Blocks of 2,352 bytes that fit after the header below 4 GiB.
inline constexpr uint32_t kLargestImageCapacity = (0xFFFFFFFFu - 93774u) / 2352u;

class ImageFileRecorder : public RecorderCore {
  public:
    ImageFileRecorder();
    ~ImageFileRecorder() override;

    uint32_t SetCDImageFileName(const char* path) override;
    uint32_t GetDiscStatus(uint16_t* status, int* rewritable) override;
    uint32_t GetDiscSessionTrackInfo(DISC_SESSION_TRACK_INFO* info, void*, void*, int& discChanged,
                                     int) override;
    uint32_t GetDiscID(uint32_t* id) override;
    uint32_t TestUnitReady(int) override;
    // The image file has no tray: the calls succeed and change nothing.
    uint32_t OpenTray(int) override { return 0; }
    uint32_t CloseTray(int) override { return 0; }
    uint32_t OpenCloseTrayToRefreshDiscTOC() override { return 0; }

  protected:
    uint32_t CapacityBlocks() override;
    uint32_t BeginDisc(bool test) override;
    uint32_t BeginTrack(const Track& track) override;
    uint32_t StoreBlocks(const Track& track, const uint8_t* data, uint32_t count) override;
    uint32_t EndTrack(const Track& track) override;
    uint32_t EndSession(const Session& session) override;
    uint32_t FinishDisc(const std::vector<Session>& sessions, uint16_t tracks,
                        const std::vector<uint8_t>& cdTextPacks) override;
    void AbandonDisc() override;

  private:
    std::filesystem::path path_;
    std::unique_ptr<CCDImageFile> image_;
    std::vector<uint8_t> zeros_;
};

// The recorder's description: class 10, its name, every write speed.
DRIVE_INFO ImageRecorderInfo();
// A drive source that lists the image-file recorder.
std::shared_ptr<ferrow::DriveSource> ImageRecorderSource();
// Lists the image-file recorder in `list` from its next scan on (once,
// however often it is called). Call it before any other source is added so
// that it comes first.
void RegisterImageFileRecorder(ferrow::DriveList& list = ferrow::DriveList::instance());

}  // namespace ferrowex
