#pragma once
// Damages the user's settings store the two ways a disk or a careless copy
// does, for the tests of the programs' recovery.
#include <filesystem>
#include <string>

#include "platform/registry/registry.h"
#include "platform/testing/testing.h"

namespace traytools::testing {

enum class StoreDamage { RandomBytes, CutInHalf };

struct StoreDamageCase {
    const char* name;
    StoreDamage damage;
};
inline constexpr StoreDamageCase StoreDamageCases[] = {
    {"random bytes", StoreDamage::RandomBytes},
    {"cut in half", StoreDamage::CutInHalf},
};

// Damages the existing store file; returns the bytes it then holds.
inline std::string DamageSettingsStore(StoreDamage damage) {
    const std::filesystem::path file = platform::registry::currentUserFile();
    std::string bytes = platform::testing::ReadFile(file);
    if (damage == StoreDamage::CutInHalf) {
        bytes.resize(bytes.size() / 2);
    } else {
        uint32_t x = 2463534242u;
        for (char& c : bytes) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            c = static_cast<char>(x);
        }
    }
    platform::testing::WriteFile(file, bytes);
    return bytes;
}

// The one file the store was set aside as ("" when none).
inline std::filesystem::path SetAsideStore() {
    const std::filesystem::path file = platform::registry::currentUserFile();
    for (const auto& e : std::filesystem::directory_iterator(file.parent_path())) {
        const std::string name = e.path().filename().string();
        if (name.starts_with(file.filename().string() + ".damaged-") && !name.ends_with("-wal") &&
            !name.ends_with("-shm"))
            return e.path();
    }
    return {};
}

}  // namespace traytools::testing
