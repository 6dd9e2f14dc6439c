#pragma once
// The system's proxy for the current user: one entry per protocol of a fixed
// list, the bypass list and the kind of access. On this platform the system
// proxy is what the proxy environment variables name.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "quorvane/core/log.h"
#include "quorvane/core/pref_keys.h"

namespace quorvane {

struct TProxyInfo {
    std::string Host;
    int Port = 0;  // 0: none
};

inline constexpr const char* ProxyProtocolNames[5] = {"http", "https", "ftp", "gopher", "socks"};
using TProxyInfoArray = std::array<TProxyInfo, 5>;

// Access types.
inline constexpr uint8_t kProxyAccessDirect = 0;
inline constexpr uint8_t kProxyAccessNamed = 1;
inline constexpr uint8_t kProxyAccessPreconfigured = 2;

// Parses blank-separated words of the forms host:port (all protocols) and
// name=host:port into the five entries.
void ParseProxyList(std::string_view list, TProxyInfoArray& proxies);

// Looks up an environment variable; returns nullptr when it is not set.
using TEnvironmentLookup = std::function<const char*(const char* name)>;

// The proxy list the environment names: "http=", "https=" and "ftp=" words
// from http_proxy, https_proxy and ftp_proxy, a word for all protocols from
// all_proxy (each in small or capital letters, the small one first). Scheme,
// user name, password and path of each value are dropped; a value without a
// port gets 80 for "http://", 443 for "https://", else 1080.
std::string ProxyListFromEnvironment(const TEnvironmentLookup& getenv);

// Fills the outputs from the environment and returns true: Bypass from
// no_proxy, AccessType 1 when any proxy variable names a proxy, else 0.
bool GetSystemProxySettings(TProxyInfoArray& proxies, std::string& bypass, uint8_t& accessType,
                            const TEnvironmentLookup& getenv = {});

// A proxy counts as in use when the access type is 1, the port 1..65535 and
// the host not empty (entry 0, "http").
bool SystemUsesProxy(const TProxyInfoArray& proxies, uint8_t accessType);

// The defaults of the proxy items: the system's "http" proxy.
TProxyDefaults SystemProxyDefaults(const TEnvironmentLookup& getenv = {});

// The proxy line of the start-up block.
std::optional<TStartupProxyInfo> StartupProxyInfo(const TEnvironmentLookup& getenv = {});

}  // namespace quorvane
