// Test tool: writes the decrypted volume of a container (its sectors after
// the header) to an image file, read with the container engine alone.
// Usage: vx_decrypt_container CONTAINER IMAGE; the password is the first
// line of standard input.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "velmorex/engine/container_file.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: vx_decrypt_container CONTAINER IMAGE < password\n");
        return 2;
    }
    std::string password;
    std::getline(std::cin, password);
    velmorex::ContainerVolume container;
    const auto r = container.open(argv[1], password);
    if (r != velmorex::ContainerVolume::OpenResult::Ok) {
        std::fprintf(stderr, "vx_decrypt_container: open result %d\n", static_cast<int>(r));
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    std::vector<uint8_t> sector(velmorex::kSectorSize);
    for (uint32_t n = 1; n <= container.sectorCount(); ++n) {
        if (!container.readSector(n, sector.data())) {
            std::fprintf(stderr, "vx_decrypt_container: sector %u unreadable\n", n);
            return 1;
        }
        out.write(reinterpret_cast<const char*>(sector.data()),
                  static_cast<std::streamsize>(sector.size()));
    }
    out.close();
    return out ? 0 : 1;
}
