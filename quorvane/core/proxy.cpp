#include "quorvane/core/proxy.h"

#include <cstdlib>
#include <vector>

#include "quorvane/core/utils.h"

namespace quorvane {

namespace {

// A port from 1 to 65535 written as decimal digits only.
bool readPort(std::string_view s, int& port) {
    if (s.empty() || s.size() > 5) return false;
    int v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v < 1 || v > 65535) return false;
    port = v;
    return true;
}

std::vector<std::string_view> words(std::string_view list) {
    std::vector<std::string_view> out;
    size_t pos = 0;
    while (pos <= list.size()) {
        size_t blank = list.find(' ', pos);
        if (blank == std::string_view::npos) blank = list.size();
        if (blank > pos) out.push_back(list.substr(pos, blank - pos));
        pos = blank + 1;
    }
    return out;
}

TEnvironmentLookup systemEnvironment() {
    return [](const char* name) -> const char* { return std::getenv(name); };
}

const char* lookupEither(const TEnvironmentLookup& getenv, const std::string& lower) {
    const char* v = getenv(lower.c_str());
    if (v && *v) return v;
    std::string upper = lower;
    for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    v = getenv(upper.c_str());
    return v && *v ? v : nullptr;
}

// "scheme://user:password@host:port/path" -> "host:port" (empty when unusable).
std::string proxyWord(std::string_view value) {
    int defaultPort = 1080;
    size_t scheme = value.find("://");
    if (scheme != std::string_view::npos) {
        std::string s = LowerAscii(value.substr(0, scheme));
        if (s == "http") defaultPort = 80;
        if (s == "https") defaultPort = 443;
        value.remove_prefix(scheme + 3);
    }
    size_t slash = value.find('/');
    if (slash != std::string_view::npos) value = value.substr(0, slash);
    size_t at = value.rfind('@');
    if (at != std::string_view::npos) value.remove_prefix(at + 1);
    if (value.empty() || value.find_first_of(" =\t") != std::string_view::npos) return "";
    if (value.find(':') == std::string_view::npos) {
        return std::string(value) + ":" + std::to_string(defaultPort);
    }
    return std::string(value);
}

}  // namespace

void ParseProxyList(std::string_view list, TProxyInfoArray& proxies) {
    for (auto& p : proxies) p = TProxyInfo{};
    if (list.empty()) return;
    std::vector<std::string_view> named;
    bool allSet = false;
    for (std::string_view w : words(list)) {
        size_t colon = w.find(':');
        if (colon == std::string_view::npos) continue;
        if (w.find('=') != std::string_view::npos) {
            named.push_back(w);
            continue;
        }
        // The first usable word without "=" serves every protocol.
        int port = 0;
        if (!allSet && readPort(w.substr(colon + 1), port)) {
            for (auto& p : proxies) p = TProxyInfo{std::string(w.substr(0, colon)), port};
            allSet = true;
        }
    }
    for (size_t i = 0; i < proxies.size(); ++i) {
        for (std::string_view w : named) {
            size_t eq = w.find('=');
            if (!SameTextAscii(w.substr(0, eq), ProxyProtocolNames[i])) continue;
            std::string_view value = w.substr(eq + 1);
            size_t colon = value.find(':');
            int port = 0;
            if (colon != std::string_view::npos && readPort(value.substr(colon + 1), port)) {
                proxies[i] = TProxyInfo{std::string(value.substr(0, colon)), port};
            }
            break;  // only the first word of that name counts
        }
    }
}

std::string ProxyListFromEnvironment(const TEnvironmentLookup& getenv) {
    std::string list;
    auto append = [&](const std::string& word) {
        if (word.empty()) return;
        if (!list.empty()) list += ' ';
        list += word;
    };
    if (const char* all = lookupEither(getenv, "all_proxy")) append(proxyWord(all));
    for (const char* protocol : {"http", "https", "ftp"}) {
        if (const char* v = lookupEither(getenv, std::string(protocol) + "_proxy")) {
            std::string word = proxyWord(v);
            if (!word.empty()) append(std::string(protocol) + "=" + word);
        }
    }
    return list;
}

bool GetSystemProxySettings(TProxyInfoArray& proxies, std::string& bypass, uint8_t& accessType,
                            const TEnvironmentLookup& getenv) {
    const TEnvironmentLookup env = getenv ? getenv : systemEnvironment();
    const std::string list = ProxyListFromEnvironment(env);
    const char* noProxy = lookupEither(env, "no_proxy");
    bypass = noProxy ? noProxy : "";
    ParseProxyList(list, proxies);
    accessType = list.empty() ? kProxyAccessDirect : kProxyAccessNamed;
    return true;
}

bool SystemUsesProxy(const TProxyInfoArray& proxies, uint8_t accessType) {
    return accessType == kProxyAccessNamed && proxies[0].Port >= 1 && proxies[0].Port <= 65535 &&
           !proxies[0].Host.empty();
}

TProxyDefaults SystemProxyDefaults(const TEnvironmentLookup& getenv) {
    TProxyInfoArray proxies;
    std::string bypass;
    uint8_t access = kProxyAccessDirect;
    TProxyDefaults d;
    if (!GetSystemProxySettings(proxies, bypass, access, getenv)) return d;
    d.Host = proxies[0].Host;
    d.Port = proxies[0].Port;
    d.Use = SystemUsesProxy(proxies, access);
    return d;
}

std::optional<TStartupProxyInfo> StartupProxyInfo(const TEnvironmentLookup& getenv) {
    TProxyInfoArray proxies;
    std::string bypass;
    uint8_t access = kProxyAccessDirect;
    if (!GetSystemProxySettings(proxies, bypass, access, getenv)) return std::nullopt;
    TStartupProxyInfo info;
    switch (access) {
        case kProxyAccessNamed:
            info.Kind = TStartupProxyInfo::Access::System;
            break;
        case kProxyAccessPreconfigured:
            info.Kind = TStartupProxyInfo::Access::Preconfigured;
            break;
        default:
            info.Kind = TStartupProxyInfo::Access::Direct;
            break;
    }
    info.Host = proxies[0].Host;
    info.Port = proxies[0].Port;
    return info;
}

}  // namespace quorvane
