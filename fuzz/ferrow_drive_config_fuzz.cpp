// Reads arbitrary bytes as a drive configuration file. Every drive read has
// a kind, a letter rule that is one of the three, and a letter A to Z when
// it is fixed; every problem names the file.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "disclibs/ferrow/drive_list.h"
#include "fuzz/fuzz_check.h"
#include "platform/inifile/inifile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::filesystem::path file =
        std::filesystem::temp_directory_path() /
        ("drive-config-fuzz-" + std::to_string(::getpid()) + ".ini");
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    std::vector<std::string> problems;
    for (const ferrow::ConfiguredDrive& d : ferrow::ReadDriveConfiguration(file, &problems)) {
        FUZZ_CHECK(!d.kind.empty(), "a drive without a kind");
        if (d.letterRule == ferrow::LetterRule::Fixed)
            FUZZ_CHECK(d.letter >= 'A' && d.letter <= 'Z', "bad letter");
        FUZZ_CHECK(d.info.bytes[DRIVE_INFO::kNameWidth - 1] == 0, "name not terminated");
    }
    for (const std::string& p : problems)
        FUZZ_CHECK(p.rfind(file.string(), 0) == 0, "problem without the file");
    std::filesystem::remove(file);
    return 0;
}
