// Opens a mutated small FAT image, walks and reads it, then writes a copy:
// nothing may crash or loop, and a volume the check walk finds sound stays
// sound after the writes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "velmorex/driver/fat/volume.h"

using namespace velmorex::fat;

namespace {

void Walk(Volume& v, const std::string& path, int depth) {
    std::vector<NodeInfo> entries;
    // A mutated image can hold a directory that contains itself. The depth limit ends such a
    // cycle: depths 0 to 8 are listed, anything deeper is not.
    if (depth > 8 || v.list(path, entries) != 0) return;
    for (const NodeInfo& e : entries) {
        const std::string child = path + "/" + e.name;
        if (e.directory) {
            Walk(v, child, depth + 1);
            continue;
        }
        Handle h = 0;
        if (v.open(child, false, h) != 0) continue;
        char buffer[4096];
        uint64_t offset = 0;
        // At most 64 reads of 4096 bytes, 262144 in all, so a file with a huge size or a looping
        // cluster chain still ends.
        for (int i = 0; i < 64; ++i) {
            const ssize_t n = v.read(h, offset, buffer, sizeof buffer);
            if (n <= 0) break;
            offset += static_cast<uint64_t>(n);
        }
        v.release(h);
    }
}

bool Sound(const CheckReport& r) {
    return r.problems.empty() && r.clustersBeyondSize == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kSectorBytes || size > 512 * kSectorBytes) return 0;
    // A trailing partial sector is cut off, so the device holds whole sectors only.
    std::vector<uint8_t> image(data, data + size - size % kSectorBytes);
    {
        // The read-only pass has its own scope, so its volume and device are gone before the
        // writable ones are made.
        MemoryDevice device(image);
        VolumeOptions options;
        options.writable = false;
        auto v = Volume::Open(device, options);
        if (!v) return 0;
        Walk(*v, "", 0);
        v->label();
        v->space();
    }
    MemoryDevice device(image);
    VolumeOptions options;
    options.cacheSectors = 64;
    auto v = Volume::Open(device, options);
    if (!v) return 0;
    // The verdict must come before the first write, because only a volume that was sound at the
    // start is held to be sound at the end.
    const bool sound = Sound(v->check());
    Handle h = 0;
    if (v->create("/new file with a long name.txt", h) == 0) {
        const std::string text(3000, 'x');
        // Starting at 100 leaves a gap at the front of the new file. A full write ends at byte
        // 3100, and the truncation then cuts inside the written data.
        v->write(h, 100, text.data(), text.size());
        v->truncate(h, 1500);
        v->release(h);
    }
    // The results are ignored from here on: a full or damaged volume may refuse any of these
    // calls, and only the final state counts.
    v->makeDirectory("/folder");
    v->rename("/new file with a long name.txt", "/folder/moved");
    v->setLabel("FUZZ");
    std::vector<NodeInfo> root;
    if (v->list("/", root) == 0 && !root.empty() && !root.front().directory)
        v->unlink("/" + root.front().name);
    // The volume is closed before the same device is opened again, so the second check looks at
    // the finished writes.
    v->close();
    if (!sound) return 0;
    VolumeOptions readOnly;
    readOnly.writable = false;
    auto again = Volume::Open(device, readOnly);
    FUZZ_CHECK(again != nullptr, "a volume we wrote no longer opens");
    const CheckReport after = again->check();
    FUZZ_CHECK(Sound(after), after.problems.empty() ? "clusters beyond a size"
                                                    : after.problems.front().c_str());
    return 0;
}
