// Loads arbitrary bytes as the layout file's node records: the data tree
// of the root folder, then the custom track list, from one archive. A load
// either throws CArchiveException (what was read so far is freed with the
// root and the list) or gives records that store, load back and store again
// to the same bytes.
#include <cstdint>
#include <vector>

#include "disclibs/quillan/quillan.h"
#include "fuzz/fuzz_check.h"

using platform::archive::CArchive;
using platform::archive::CArchiveException;

namespace {

struct Records {
    CFileNodeEx root;
    CFileNodeList tracks;
    ~Records() { tracks.RemoveFreeAll(); }
};

bool load(const uint8_t* data, size_t size, Records& r) {
    CArchive in(std::span<const uint8_t>(data, size));
    try {
        r.root.Serialize(in);
        r.tracks.Serialize(in);
    } catch (const CArchiveException&) {
        return false;
    }
    return true;
}

std::vector<uint8_t> store(Records& r) {
    CArchive out;
    r.root.Serialize(out);
    r.tracks.Serialize(out);
    return out.Bytes();
}

void walk(const CFileNode* node, int level) {
    FUZZ_CHECK(level <= quillan::kMaxStoredDepth, "tree deeper than allowed");
    for (platform::archive::CObject* o : *node->GetChildListPtr()) {
        auto* child = static_cast<const CFileNode*>(o);
        FUZZ_CHECK(child && child->GetParent() == node, "child linked wrongly");
        CString path;
        child->GetFullPathNameA(path, level % 6);
        walk(child, level + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Records first;
    if (!load(data, size, first)) return 0;
    walk(&first.root, 0);
    (void)first.root.GetTotalFileSize();
    (void)first.tracks.GetTotalSectors();
    const std::vector<uint8_t> bytes = store(first);
    Records again;
    FUZZ_CHECK(load(bytes.data(), bytes.size(), again), "stored records refused");
    FUZZ_CHECK(store(again) == bytes, "records changed on a second round trip");
    return 0;
}
