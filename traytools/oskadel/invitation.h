#pragma once
// The invitation request: five fields, each obscured byte by byte, joined
// by "&" as the query of a GET to the mail-notification service.
#include <cstdint>
#include <string>
#include <string_view>

#include "traytools/oskadel/publisher_settings.h"

namespace traytools::oskadel {

// Each character's Windows-1252 byte XOR `key`, as two hexadecimal digits.
// Not a protection: anyone who knows the key reads the text back.
std::string ObscureText(std::string_view text, uint8_t key = ObscureConstant);

// Sender, password, recipients and message (each trimmed; every "%ip%" of
// the message, in any case, replaced by `ip`) and the identifier, each
// obscured, joined by "&" and lower-cased.
std::string InvitationQuery(const InvitationData& data, const std::string& ip,
                            const std::string& identifier, uint8_t key = ObscureConstant);

// The endpoint with path "/" and the query.
std::string InvitationUrl(const std::string& endpoint, const std::string& query);

// Every "%IP%" in any mix of case replaced by `ip`.
std::string ReplaceIpPlaceholder(std::string_view text, const std::string& ip);

}  // namespace traytools::oskadel
