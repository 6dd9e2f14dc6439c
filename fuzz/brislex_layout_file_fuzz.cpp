// Loads arbitrary bytes as a layout project file. A load either throws
// CArchiveException (the document is then emptied, as an open does) or
// gives a layout that stores, loads back and stores again to the same bytes.
#include <cstdint>
#include <vector>

#include "brislex/document/layout_document.h"
#include "fuzz/fuzz_check.h"

using platform::archive::CArchive;
using platform::archive::CArchiveException;

namespace {

bool load(const uint8_t* data, size_t size, brislex::CBrislexDoc& doc) {
    doc.DeleteContents();
    CArchive in(std::span<const uint8_t>(data, size));
    try {
        doc.Serialize(in);
    } catch (const CArchiveException&) {
        doc.DeleteContents();
        return false;
    }
    return true;
}

std::vector<uint8_t> store(brislex::CBrislexDoc& doc) {
    CArchive out;
    doc.Serialize(out);
    return out.Bytes();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    brislex::CBrislexDoc first;
    if (!load(data, size, first)) {
        FUZZ_CHECK(first.m_layoutType == 0 && first.m_root.GetChildListPtr()->IsEmpty() &&
                       first.m_audioList.IsEmpty() && first.m_videoList.IsEmpty() &&
                       first.m_customList.IsEmpty(),
                   "a refused file left something in the document");
        return 0;
    }
    (void)first.GetTrackCount();
    (void)brislex::CountedSectors(&first.m_root);
    const std::vector<uint8_t> bytes = store(first);
    brislex::CBrislexDoc again;
    FUZZ_CHECK(load(bytes.data(), bytes.size(), again), "stored layout refused");
    FUZZ_CHECK(store(again) == bytes, "layout changed on a second round trip");
    return 0;
}
