/*
 * Builds the URL of the invitation request. InvitationQuery trims the boxes, puts the address into
 * the message, obscures the fields one by one and joins them; InvitationUrl then sets the result
 * behind the endpoint. ReplaceIpPlaceholder also fills the page template for the publishing
 * engine. No state is kept between calls.
 */
#include "traytools/oskadel/invitation.h"

#include "platform/text/ascii.h"
#include "platform/text/cp1252.h"
#include "traytools/common/text.h"

namespace traytools::oskadel {

std::string ObscureText(std::string_view text, uint8_t key) {
    std::string out;
    // Converting first makes a character of two UTF-8 bytes one byte: "ü" is 0xFC and gives two
    // digits, not four. With key 1, "A" (0x41) gives 40.
    for (unsigned char c : platform::text::utf8ToCp1252(text))
        out += HexDigits(static_cast<uint32_t>(c ^ key), 2);
    return out;
}

std::string ReplaceIpPlaceholder(std::string_view text, const std::string& ip) {
    static constexpr std::string_view placeholder = "%IP%";
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        if (i + placeholder.size() <= text.size() &&
            platform::text::EqualsIgnoringAsciiCase(text.substr(i, placeholder.size()),
                                                    placeholder)) {
            // The scan goes on behind the placeholder in `text`, so the inserted address is not
            // searched itself.
            out += ip;
            i += placeholder.size();
        } else {
            out += text[i++];
        }
    }
    return out;
}

std::string InvitationQuery(const InvitationData& data, const std::string& ip,
                            const std::string& identifier, uint8_t key) {
    const auto& f = data.fields;
    const std::string fields[] = {
        platform::text::TrimSpaces(f[InvitationData::Sender]), platform::text::TrimSpaces(f[InvitationData::Password]),
        platform::text::TrimSpaces(f[InvitationData::Recipients]),
        ReplaceIpPlaceholder(platform::text::TrimSpaces(f[InvitationData::Message]), ip), identifier};
    std::string query;
    for (const auto& field : fields) {
        // An empty sender leaves `query` empty at the second field; comparing the addresses still
        // sets the "&", so each field keeps its position.
        if (!query.empty() || &field != &fields[0]) query += "&";
        query += ObscureText(field, key);
    }
    for (char& c : query) c = platform::text::AsciiLower(c);
    return query;
}

std::string InvitationUrl(const std::string& endpoint, const std::string& query) {
    // Trailing slashes are cut from this copy, so the result has one "/" before the "?" however
    // the endpoint ends.
    std::string url = endpoint;
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url + "/?" + query;
}

}  // namespace traytools::oskadel
