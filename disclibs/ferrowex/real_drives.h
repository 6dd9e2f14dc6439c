#pragma once
// The machine's optical drives as the writing library lists them, and the
// writing library's initialisation.
//
// Every device libcdio lists is a reader (CdioDriveSource: device-node
// order, letters, mount points). A device that libburn also finds (the same
// device number) becomes one drive that reads through libcdio and records
// through libburn, under the reader's id and letter, so that the program
// sees one drive with one letter in both of its lists. Recorders libburn
// finds that libcdio does not list are recorders without a letter. A
// machine without a drive lists nothing.
#include <functional>
#include <memory>
#include <vector>

#include "disclibs/ferrow/cdio_drive.h"
#include "disclibs/ferrow/drive_list.h"
#include "disclibs/ferrowex/burn_recorder.h"

namespace ferrowex {

class RealDriveSource : public ferrow::DriveSource {
  public:
    // By default the system's devices through both libraries.
    explicit RealDriveSource(
        std::shared_ptr<ferrow::DriveSource> readers = std::make_shared<ferrow::CdioDriveSource>(),
        std::function<std::vector<BurnDevice>()> recorders = BurnDevices);
    std::vector<ferrow::FoundDrive> Discover() override;

  private:
    std::shared_ptr<ferrow::DriveSource> readers_;
    std::function<std::vector<BurnDevice>()> recorders_;
};

// A drive of both libraries: the reader's texts and letter, the
// recorder's writing capabilities and speeds.
DRIVE_INFO MergedDriveInfo(const DRIVE_INFO& reader, const DRIVE_INFO& recorder);

// What the writing library adds to `list`, once however often it is
// called: the image-file recorder (first, when nothing was listed before),
// the VirtualRecorder kind of the drive configuration and, while device
// discovery is on, the real drives in place of the reading library's
// device source.
void RegisterWriterLibraryDrives(ferrow::DriveList& list = ferrow::DriveList::instance());

}  // namespace ferrowex

// The writing library's entries: each registers the writing library's
// drives and takes one reference on the drive list (a scan); each exit
// drops one.
uint32_t InitWriterLibraryA(uint32_t flags);
uint32_t InitWriterLibraryB(uint32_t flags);
uint32_t ExitWriterLibraryA();
uint32_t ExitWriterLibraryB();
