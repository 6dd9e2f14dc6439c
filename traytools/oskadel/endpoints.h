#pragma once
// The maker's services that Oskadel speaks to and what identifies it to
// them, kept in one place. The addresses are placeholders under reserved
// example domains; the echo address is a setting with this default.
#include <cstdint>

namespace traytools::oskadel {

// The IP echo service: a GET answered with the caller's public IPv4
// address as the whole body. One query parameter of four characters with
// a fixed value of seven.
inline constexpr const char* DefaultEchoUrl = "https://ip.pellago-software.example/?tool=oskadel";
// The mail-notification service of the invitations (path "/").
inline constexpr const char* InvitationEndpoint = "https://notify.pellago-software.example";
// The maker's page about its address service ("Infos anfordern").
inline constexpr const char* AddressServiceInfoPage =
    "https://www.pellago-software.example/ambrel/";
// XORed into every byte of an invitation's fields. It identifies this
// client to the service; it protects nothing.
inline constexpr uint8_t ObscureConstant = 0x5A;
// The two letters that begin the installation identifier.
inline constexpr const char* IdentifierPrefix = "OK";
inline constexpr int IdentifierLength = 24;

}  // namespace traytools::oskadel
