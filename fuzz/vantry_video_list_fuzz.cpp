// Loads arbitrary bytes as the layout file's video item list. A load either
// throws CArchiveException (the items read so far are freed with the list)
// or gives a record that stores, loads back and stores again to the same
// bytes.
#include <cstdint>
#include <span>
#include <vector>

#include "disclibs/vantry/vantry.h"
#include "fuzz/fuzz_check.h"

using platform::archive::CArchive;
using platform::archive::CArchiveException;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CVideoNodeList list;
    CArchive in(std::span<const uint8_t>(data, size));
    try {
        list.Serialize(in);
    } catch (const CArchiveException&) {
        return 0;
    }
    CArchive out;
    list.Serialize(out);
    CVideoNodeList again;
    CArchive back(out.Bytes());
    again.Serialize(back);
    FUZZ_CHECK(back.Remaining() == 0, "a stored list reads back whole");
    CArchive second;
    again.Serialize(second);
    FUZZ_CHECK(second.Bytes() == out.Bytes(), "a stored list stores again to the same bytes");
    return 0;
}
