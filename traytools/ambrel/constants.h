#pragma once
// The address service Ambrel talks to and the fixed texts it agrees on with
// it. Every value that names the service lives here.
#include <array>

namespace traytools::ambrel {

// Where requests go (scheme, host and port) unless the setting
// "ServiceUrl" names another place.
inline constexpr const char* DefaultServiceUrl = "https://api.ambrel-dienst.example";
// The service's two address domains, in this order; the first also names
// its web site ("www." + domain).
inline constexpr std::array<const char*, 2> ServiceDomains = {"ambrel-mail.example",
                                                              "ambrel-post.example"};
inline constexpr const char* ServiceSupportAddress = "support@ambrel-mail.example";
// Opens the query of every request.
inline constexpr const char* RequestMarker = "q7fx-k2m9a4w";
// Opens every reply.
inline constexpr const char* ResponseMarker = "r5d8wz-6p0cn";
// Shown in the syntax message of a wrong main address.
inline constexpr const char* ExampleMailAddress = "max.mustermann@example.org";
// The main address of a fresh installation.
inline constexpr const char* DefaultMainAddress = "meine.adresse@example.com";
// The two example main addresses of the information label.
inline constexpr const char* ExampleMainAddresses = "max.mustermann@example.org, erika@example.net";

}  // namespace traytools::ambrel
