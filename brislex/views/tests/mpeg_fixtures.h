#pragma once
// MPEG files made by ffmpeg for the video tests: two seconds of a test
// picture (and a tone unless silent) in the form an ffmpeg target gives,
// with options of the recipe in front of the target (they win over its
// defaults for the video stream).
#include <filesystem>
#include <string>
#include <vector>

#include "platform/testing/testing.h"

namespace brislex::testing {

struct MpegRecipe {
    std::string name;  // the file is name + ".mpg"
    std::string target;  // pal-vcd, ntsc-vcd, pal-svcd, ntsc-svcd
    std::vector<std::string> options;
    bool silent = false;
    std::vector<std::string> after = {};
};

// Options after the target (which would set them otherwise) in `after`.
// Makes the file in `folder`; false with ffmpeg's output in `log`.
inline bool MakeMpeg(const std::filesystem::path& folder, const MpegRecipe& r, std::string* log) {
    const bool ntsc = r.target.rfind("ntsc", 0) == 0;
    const bool super = r.target.find("svcd") != std::string::npos;
    const std::string size = super ? (ntsc ? "480x480" : "480x576") : (ntsc ? "352x240" : "352x288");
    const std::string rate = ntsc ? "30000/1001" : "25";
    std::vector<std::string> argv{"ffmpeg", "-v", "error", "-y", "-f", "lavfi",
                                  "-i", "testsrc=duration=2:size=" + size + ":rate=" + rate};
    if (!r.silent) argv.insert(argv.end(), {"-f", "lavfi", "-i", "sine=frequency=440:duration=2"});
    argv.insert(argv.end(), r.options.begin(), r.options.end());
    if (r.silent) argv.push_back("-an");
    argv.insert(argv.end(), {"-target", r.target});
    argv.insert(argv.end(), r.after.begin(), r.after.end());
    argv.push_back((folder / (r.name + ".mpg")).string());
    return platform::testing::RunProgram(argv, log) == 0;
}

}  // namespace brislex::testing
