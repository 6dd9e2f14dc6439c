#pragma once
// The product's version and the maker's addresses: the About box, the mail
// texts and the support recipient all read them from here. The addresses are
// build-time settings (CMake cache variables of the same names); the defaults
// lie under a reserved example domain.

#ifndef VELMOREX_MAKER_PAGE
#define VELMOREX_MAKER_PAGE "https://www.example.com/velmora/"
#endif
#ifndef VELMOREX_DEVELOPER_MAIL
#define VELMOREX_DEVELOPER_MAIL "developer@example.com"
#endif
#ifndef VELMOREX_SALES_MAIL
#define VELMOREX_SALES_MAIL "sales@example.com"
#endif
#ifndef VELMOREX_SUPPORT_MAIL
#define VELMOREX_SUPPORT_MAIL "support@example.com"
#endif

namespace velmorex {

// The version the title, the greeting and the About box show.
inline constexpr const char* kProductVersion = "1.4";

// The maker's product page (shown as the link text; the About box appends its
// query to it for the link's target).
inline constexpr const char* kMakerProductPage = VELMOREX_MAKER_PAGE;
// The About box's two mail contacts.
inline constexpr const char* kDeveloperMail = VELMOREX_DEVELOPER_MAIL;
inline constexpr const char* kSalesMail = VELMOREX_SALES_MAIL;
// The recipient of "Bug report..." and "Information request".
inline constexpr const char* kSupportMail = VELMOREX_SUPPORT_MAIL;

}  // namespace velmorex
