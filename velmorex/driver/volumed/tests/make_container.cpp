// Test tool: writes a new container with the container engine.
// Usage: vx_make_container PATH SIZE CIPHER HASH NAME; the password is the
// first line of standard input.
#include <cstdio>
#include <iostream>
#include <string>

#include "velmorex/engine/container_creation.h"
#include "velmorex/engine/container_file.h"

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: vx_make_container PATH SIZE CIPHER HASH NAME < password\n");
        return 2;
    }
    std::string password;
    std::getline(std::cin, password);
    velmorex::FormatRecord record;
    record.volumeName = argv[5];
    const int r =
        velmorex::CreateVolumeFile(argv[1], 0, std::stoull(argv[2]), velmorex::kVolumeTypeContainer,
                                   password, static_cast<uint16_t>(std::stoul(argv[3])),
                                   static_cast<uint16_t>(std::stoul(argv[4])), record, {});
    if (r != velmorex::kCreateOk) std::fprintf(stderr, "vx_make_container: result %d\n", r);
    return r;
}
