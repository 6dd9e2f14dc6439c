/*
 * Turns each section into a sub-key of the base key and hands every read and write on to the
 * shared store, so a profile keeps no values of its own; reads fall back to the caller's default.
 */
#include "platform/profile/profile.h"

namespace platform::profile {
using platform::registry::Value;

Profile::Profile(std::shared_ptr<platform::registry::Store> store, std::string baseKey)
    : store_(std::move(store)), baseKey_(std::move(baseKey)) {}

std::string Profile::sectionKey(std::string_view section) const {
    // Base "Software\\Maker\\Program" and section "AutoMount" give
    // "Software\\Maker\\Program\\AutoMount".
    return baseKey_ + "\\" + std::string(section);
}

uint32_t Profile::GetProfileInt(std::string_view section, std::string_view entry,
                                uint32_t defaultValue) const {
    const auto value = store_->read(sectionKey(section), entry);
    // A missing value and one of another kind both end as an empty optional, hence the default; a
    // stored 0 is a number and comes back as 0.
    const auto number = value ? value->asDWord() : std::nullopt;
    return number ? *number : defaultValue;
}

std::string Profile::GetProfileString(std::string_view section, std::string_view entry,
                                      std::string_view defaultValue) const {
    const auto value = store_->read(sectionKey(section), entry);
    const auto text = value ? value->asString() : std::nullopt;
    // An empty stored text still counts as present and wins over the default.
    return text ? *text : std::string(defaultValue);
}

bool Profile::WriteProfileInt(std::string_view section, std::string_view entry, uint32_t value) {
    return store_->write(sectionKey(section), entry, Value::dword(value));
}

bool Profile::WriteProfileString(std::string_view section, std::string_view entry,
                                 std::string_view value) {
    return store_->write(sectionKey(section), entry, Value::string(value));
}

std::vector<std::string> Profile::valueNames(std::string_view section) const {
    return store_->valueNames(sectionKey(section));
}

}  // namespace platform::profile
