// Loads arbitrary bytes as the audio track list record of a layout file.
// A load either throws CArchiveException (the nodes read so far stay in the
// list and are freed) or gives a list that stores, loads back completely and
// stores again to the same bytes. The loaded nodes then go through the list
// queries and the CD-Text builder, whose packs must carry valid CRCs.
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "sonwick/sonwick.h"

using platform::archive::CArchive;
using platform::archive::CArchiveException;

namespace {

struct OwnedList : CAudioNodeList {
    ~OwnedList() override { RemoveFreeAll(); }
};

bool load(const uint8_t* data, size_t size, CAudioNodeList& list, size_t& consumed) {
    CArchive in(std::span<const uint8_t>(data, size));
    try {
        list.Serialize(in);
    } catch (const CArchiveException&) {
        return false;
    }
    consumed = size - in.Remaining();
    return true;
}

std::vector<uint8_t> store(CAudioNodeList& list) {
    CArchive out;
    list.Serialize(out);
    return out.Bytes();
}

// The packs of the 6-bit CD-Text data: four 6-bit bytes give three bytes.
void checkCdText(CAudioNodeList& list) {
    uint32_t bytes = 0, result = 99;
    uint8_t* data = CreateCDTextData(9, &list, "Disc", "", "", "", "", bytes, &result);
    if (!data) {
        FUZZ_CHECK(result == cdwr::StringTooLong || result == cdwr::NoMemory, "CD-Text result");
        return;
    }
    FUZZ_CHECK(result == 0 && bytes > 0 && bytes % 24 == 0, "CD-Text length");
    std::vector<uint8_t> packs;
    for (uint32_t i = 0; i < bytes; i += 4) {
        FUZZ_CHECK((data[i] | data[i + 1] | data[i + 2] | data[i + 3]) < 0x40, "6-bit byte");
        const uint32_t v = uint32_t(data[i]) << 18 | uint32_t(data[i + 1]) << 12 |
                           uint32_t(data[i + 2]) << 6 | data[i + 3];
        packs.insert(packs.end(), {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
    }
    FreeCDTextData(data, bytes);
    const size_t count = packs.size() / 18;
    FUZZ_CHECK(count >= 4 && count <= 256, "CD-Text pack count");
    for (size_t p = 0; p < count; ++p) {
        const uint8_t* pack = &packs[p * 18];
        const uint16_t crc = uint16_t(GetCRCCode(pack, 16) ^ 0xFFFF);  // byte-swapped, inverted
        FUZZ_CHECK(pack[16] == (crc & 0xFF) && pack[17] == (crc >> 8), "CD-Text pack CRC");
        FUZZ_CHECK(pack[2] == p, "CD-Text sequence number");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    OwnedList list;
    size_t consumed = 0;
    if (!load(data, size, list, consumed)) return 0;
    FUZZ_CHECK(list.GetCount() <= consumed / 2, "more nodes than bytes");
    for (CAudioNode* n : list.Nodes())
        FUZZ_CHECK(n->m_tempWavePath.empty(), "temporary path loaded");
    const std::vector<uint8_t> first = store(list);

    OwnedList again;
    FUZZ_CHECK(load(first.data(), first.size(), again, consumed), "stored list refused");
    FUZZ_CHECK(consumed == first.size(), "stored list not read to its end");
    FUZZ_CHECK(again.GetCount() == list.GetCount(), "node count changed");
    FUZZ_CHECK(store(again) == first, "list changed on a second round trip");

    // The queries walk loaded lists, null entries included.
    (void)list.GetTotalSectors();
    (void)list.GetLargestCDTrackSectors(1);
    FUZZ_CHECK(list.HasTrackInCD() >= list.TheFirstTrackInCD(), "first track in CD");
    FUZZ_CHECK(size_t(list.GetCDTrackCount()) <= list.Nodes().size(), "CD track count");
    checkCdText(list);
    return 0;
}
