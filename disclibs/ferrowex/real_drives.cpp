/*
 * Matches the readers one library lists with the recorders another finds, and installs the
 * resulting sources in the drive list. Discover builds its result afresh on each call: a matched
 * drive keeps the reader's id and gets a backend that both reads and records, and unmatched
 * recorders follow at the end. The init entries register the sources before they take their
 * reference on the list, and each exit entry gives one back, so the calls must balance.
 */
#include "disclibs/ferrowex/real_drives.h"

#include <string_view>

#include "disclibs/ferrowex/image_recorder.h"
#include "disclibs/ferrowex/virtual_recorder.h"

namespace ferrowex {

namespace {

constexpr std::string_view kCdioPrefix = "cdio:";

// Cuts the prefix only at the very start: "cdio:/dev/sr0" gives "/dev/sr0", and an id without it
// is returned whole.
std::string devicePath(const std::string& id) {
    return id.rfind(kCdioPrefix, 0) == 0 ? id.substr(kCdioPrefix.size()) : id;
}

}  // namespace

// Starts from the recorder's record, so whatever is not copied from the reader below stays the
// recorder's.
DRIVE_INFO MergedDriveInfo(const DRIVE_INFO& reader, const DRIVE_INFO& recorder) {
    DRIVE_INFO merged = recorder;
    const auto copyText = [&](size_t offset, size_t width) {
        merged.setText(offset, width, reader.text(offset, width));
    };
    copyText(DRIVE_INFO::kName, DRIVE_INFO::kNameWidth);
    copyText(DRIVE_INFO::kVendorId, DRIVE_INFO::kVendorIdWidth);
    copyText(DRIVE_INFO::kProductId, DRIVE_INFO::kProductIdWidth);
    copyText(DRIVE_INFO::kFirmware, DRIVE_INFO::kFirmwareWidth);
    merged.setU8(DRIVE_INFO::kAudioReadSpeed, reader.AudioReadSpeed());
    return merged;
}

RealDriveSource::RealDriveSource(std::shared_ptr<ferrow::DriveSource> readers,
                                 std::function<std::vector<BurnDevice>()> recorders)
    : readers_(std::move(readers)), recorders_(std::move(recorders)) {}

std::vector<ferrow::FoundDrive> RealDriveSource::Discover() {
    std::vector<ferrow::FoundDrive> drives = readers_->Discover();
    std::vector<BurnDevice> recorders = recorders_();
    // Marks matched recorders, so that none is given to two readers and the rest can be listed
    // alone.
    std::vector<bool> paired(recorders.size(), false);
    for (ferrow::FoundDrive& drive : drives) {
        const auto device = ferrow::DeviceIdentityOf(devicePath(drive.id));
        if (!device) continue;
        for (size_t i = 0; i < recorders.size(); ++i) {
            if (paired[i] || ferrow::DeviceIdentityOf(BurnAddressPath(recorders[i].address)) != device)
                continue;
            paired[i] = true;
            drive.canRecord = true;
            drive.info = MergedDriveInfo(drive.info, recorders[i].info);
            // Both captures are copies made before the assignment replaces drive.makeBackend, so
            // the reader's own factory lives on inside the new one.
            drive.makeBackend = [address = recorders[i].address,
                                 makeReader = drive.makeBackend]() -> std::unique_ptr<DriveBackend> {
                auto recorder = std::make_unique<BurnRecorder>(address);
                if (makeReader) recorder->SetReader(makeReader());
                return recorder;
            };
            break;
        }
    }
    std::vector<BurnDevice> alone;
    for (size_t i = 0; i < recorders.size(); ++i)
        if (!paired[i]) alone.push_back(recorders[i]);
    // The source refers to the local `alone`, so it must not outlive this call.
    for (ferrow::FoundDrive& recorder :
         BurnRecorderSource([&] { return alone; })->Discover())
        drives.push_back(std::move(recorder));
    return drives;
}

void RegisterWriterLibraryDrives(ferrow::DriveList& list) {
    list.SetNamedSource(kImageRecorderId, ImageRecorderSource(), false);
    RegisterVirtualRecorderKind(list);
    if (list.DeviceDiscovery())
        list.SetNamedSource(ferrow::kDeviceSourceName, std::make_shared<RealDriveSource>(), true);
}

}  // namespace ferrowex

namespace {

uint32_t initWriterLibrary() {
    ferrow::DriveList& list = ferrow::DriveList::instance();
    ferrowex::RegisterWriterLibraryDrives(list);
    list.Acquire();
    return 0;
}

}  // namespace

uint32_t InitWriterLibraryA(uint32_t) {
    return initWriterLibrary();
}
uint32_t InitWriterLibraryB(uint32_t) {
    return initWriterLibrary();
}
uint32_t ExitWriterLibraryA() {
    ferrow::DriveList::instance().Release();
    return 0;
}
uint32_t ExitWriterLibraryB() {
    ferrow::DriveList::instance().Release();
    return 0;
}
