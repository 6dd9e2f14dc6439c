// Reads arbitrary bytes as a drive-table line. A line is either refused or
// gives 32 numbers; applied to a record and written again, the line reads
// back to the numbers the record holds, and the record's texts never
// change by reading.
#include <cstdint>
#include <string_view>

#include "brislex/document/app_settings.h"
#include "disclibs/ferrow/drive.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    const auto numbers = brislex::ParseDriveLine(line);
    if (!numbers) return 0;
    DRIVE_INFO info;
    info.setText(DRIVE_INFO::kName, DRIVE_INFO::kNameWidth, "Fuzz");
    info.setText(DRIVE_INFO::kVendorId, DRIVE_INFO::kVendorIdWidth, "VENDOR");
    const DRIVE_INFO before = info;
    brislex::ApplyReaderNumbers(*numbers, info);
    for (size_t i = 0; i < 76; ++i)
        FUZZ_CHECK(info.bytes[i] == before.bytes[i], "bytes before 76 changed");
    const auto again = brislex::ParseDriveLine(brislex::FormatDriveLine(info));
    FUZZ_CHECK(again.has_value(), "a written line does not read back");
    DRIVE_INFO copy = before;
    brislex::ApplyReaderNumbers(*again, copy);
    FUZZ_CHECK(copy.bytes == info.bytes, "a written line reads back to other values");
    DRIVE_INFO writer = before;
    brislex::ApplyWriterNumbers(*numbers, writer);
    for (size_t i = 0; i < DRIVE_INFO::kSize; ++i)
        if (i != 119 && i != 120 && i != 127 && i != 128)
            FUZZ_CHECK(writer.bytes[i] == before.bytes[i],
                       "a recorder took more than its three values");
    return 0;
}
