#pragma once
// A program's profile: named sections of integer and string values under
// one key of a settings store (a section is a sub-key). Reads take a default
// that stands for a missing value or one of another kind; writes create the
// section. Value names compare without regard to (ASCII) case, keep their
// first spelling, may contain "/" and "\" (they are not key paths), and
// enumerate in the order in which they were first written.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/registry.h"

namespace platform::profile {

class Profile {
  public:
    // `baseKey` such as "Software\\Maker\\Program".
    Profile(std::shared_ptr<platform::registry::Store> store, std::string baseKey);

    // Integers are 32-bit numbers; a value stored as anything else reads as
    // `defaultValue`.
    [[nodiscard]] uint32_t GetProfileInt(std::string_view section, std::string_view entry,
                                         uint32_t defaultValue) const;
    [[nodiscard]] std::string GetProfileString(std::string_view section, std::string_view entry,
                                               std::string_view defaultValue = {}) const;
    // False when the store refused the write.
    bool WriteProfileInt(std::string_view section, std::string_view entry, uint32_t value);
    bool WriteProfileString(std::string_view section, std::string_view entry,
                            std::string_view value);
    // The value names of a section, in the order they were first written.
    [[nodiscard]] std::vector<std::string> valueNames(std::string_view section) const;

    platform::registry::Store& store() const { return *store_; }
    const std::string& baseKey() const { return baseKey_; }

  private:
    std::string sectionKey(std::string_view section) const;

    std::shared_ptr<platform::registry::Store> store_;
    std::string baseKey_;
};

}  // namespace platform::profile
