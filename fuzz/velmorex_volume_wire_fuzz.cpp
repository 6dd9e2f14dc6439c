// Feeds a stream of wire messages to the volume service: each is decoded as
// the records it may carry (whatever decodes must survive a round trip) and
// then handed to a service on a root handle; nothing may crash, and every
// answer keeps the record sizes.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "velmorex/driver/volumed/volume_service.h"
#include "velmorex/engine/driver_requests.h"

using namespace velmorex;

namespace {

constexpr uint32_t kOtherHandle = 0x80000000u;

void CheckRecords(const std::vector<uint8_t>& payload) {
    if (auto request = DecodeMountRequest(payload.data(), payload.size())) {
        const auto again = EncodeMountRequest(*request);
        FUZZ_CHECK(again.has_value(), "a decoded mount request encodes");
        const auto back = DecodeMountRequest(again->data(), again->size());
        FUZZ_CHECK(back && back->path == request->path && back->password == request->password &&
                       back->driveNumber == request->driveNumber,
                   "a mount request survives a round trip");
    }
    if (auto list = DecodeMountedVolumeList(payload.data(), payload.size())) {
        const auto bytes = EncodeMountedVolumeList(*list);
        FUZZ_CHECK(bytes.size() == kMountedVolumeListSize, "a list keeps its size");
    }
    if (auto request = DecodeDismountRequest(payload.data(), payload.size())) {
        FUZZ_CHECK(EncodeDismountRequest(*request) == payload, "a dismount request round-trips");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::filesystem::path drives =
        std::filesystem::temp_directory_path() / ("vx-wire-fuzz-" + std::to_string(::getpid()));
    static volumed::RefusingPresenter presenter;
    volumed::VolumeService service(presenter, drives, nullptr);
    volumed::DeviceHandle root = service.newHandle();
    std::vector<uint8_t> name(kRootDeviceName, kRootDeviceName + sizeof kRootDeviceName - 1);
    FUZZ_CHECK(service.request(root, kWireOpenDevice, name).result == 0, "the root opens");
    volumed::DeviceHandle other = service.newHandle();

    size_t at = 0;
    while (size - at >= kWireHeaderSize) {
        const WireHeader header = DecodeWireHeader(data + at);
        at += kWireHeaderSize;
        if (header.length > kMaxWireMessage) break;  // the connection would end here
        const size_t length = header.length < size - at ? header.length : size - at;
        std::vector<uint8_t> payload(data + at, data + at + length);
        at += length;
        CheckRecords(payload);
        // The top bit of the code sends a message to a second handle that
        // starts unopened instead of the root.
        volumed::DeviceHandle& handle = (header.code & kOtherHandle) ? other : root;
        const uint32_t code = header.code & ~kOtherHandle;
        const volumed::Answer answer = service.request(handle, code, payload);
        if (answer.result == 0 && &handle == &root) {
            if (code == DRV_IOCTL_MOUNT)
                FUZZ_CHECK(answer.data.size() == kMountRequestSize, "mount answers its record");
            if (code == DRV_IOCTL_MOUNT_LIST)
                FUZZ_CHECK(answer.data.size() == kMountedVolumeListSize, "list answers its record");
            if (code == DRV_IOCTL_DISMOUNT)
                FUZZ_CHECK(answer.data.size() == kDismountRequestSize,
                           "dismount answers its record");
        }
    }
    service.closeHandle(other);
    service.closeHandle(root);
    return 0;
}
