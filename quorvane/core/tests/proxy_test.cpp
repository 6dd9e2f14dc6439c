#include "quorvane/core/proxy.h"

#include <gtest/gtest.h>

#include <map>

using namespace quorvane;

namespace {

std::string show(const TProxyInfoArray& p) {
    std::string out;
    for (const auto& e : p) {
        if (!out.empty()) out += " | ";
        out += e.Host + ":" + std::to_string(e.Port);
    }
    return out;
}

TEST(ProxyList, ParseTable) {
    struct Case {
        const char* list;
        const char* entries;  // http | https | ftp | gopher | socks
    };
    const Case cases[] = {
        {"", ":0 | :0 | :0 | :0 | :0"},
        {"proxy:8080", "proxy:8080 | proxy:8080 | proxy:8080 | proxy:8080 | proxy:8080"},
        {"http=a:80 ftp=b:21", "a:80 | :0 | b:21 | :0 | :0"},
        {"a:80 http=b:81", "b:81 | a:80 | a:80 | a:80 | a:80"},
        {"http=a:0", ":0 | :0 | :0 | :0 | :0"},
        {"http=a:70000", ":0 | :0 | :0 | :0 | :0"},
        {"c:1 http=a:70000", "c:1 | c:1 | c:1 | c:1 | c:1"},
        {"noport http=a", ":0 | :0 | :0 | :0 | :0"},
        {"x:abc y:99", "y:99 | y:99 | y:99 | y:99 | y:99"},  // the first usable one
        {"HTTP=a:1 http=b:2 SOCKS=s:1080", "a:1 | :0 | :0 | :0 | s:1080"},
        {"  gopher=g:70   https=h:443 ", ":0 | h:443 | :0 | g:70 | :0"},
        {"http=host:8080:9", ":0 | :0 | :0 | :0 | :0"},
    };
    for (const auto& c : cases) {
        TProxyInfoArray p;
        p[1] = TProxyInfo{"stale", 1};
        ParseProxyList(c.list, p);
        EXPECT_EQ(show(p), c.entries) << c.list;
    }
}

TEST(ProxyList, FromTheEnvironment) {
    struct Case {
        std::map<std::string, std::string> env;
        const char* list;
    };
    const Case cases[] = {
        {{}, ""},
        {{{"http_proxy", "http://proxy.local:3128/"}}, "http=proxy.local:3128"},
        {{{"HTTP_PROXY", "proxy.local:3128"}}, "http=proxy.local:3128"},
        {{{"http_proxy", "small:1"}, {"HTTP_PROXY", "capital:2"}}, "http=small:1"},
        {{{"https_proxy", "https://user:secret@p.example:8443"}}, "https=p.example:8443"},
        {{{"http_proxy", "http://p.example"}}, "http=p.example:80"},
        {{{"https_proxy", "https://p.example"}}, "https=p.example:443"},
        {{{"ftp_proxy", "p.example"}}, "ftp=p.example:1080"},
        {{{"all_proxy", "socks5://s.example:1080"}, {"http_proxy", "h:1"}},
         "s.example:1080 http=h:1"},
        {{{"http_proxy", ""}}, ""},
        {{{"http_proxy", "bad value"}}, ""},
    };
    for (const auto& c : cases) {
        auto env = [&](const char* name) -> const char* {
            auto it = c.env.find(name);
            return it == c.env.end() ? nullptr : it->second.c_str();
        };
        EXPECT_EQ(ProxyListFromEnvironment(env), c.list);
    }
}

TEST(SystemProxy, SettingsAndDefaults) {
    std::map<std::string, std::string> vars = {{"all_proxy", "a.example:8000"},
                                               {"http_proxy", "http://h.example:3128"},
                                               {"no_proxy", "localhost,.corp"}};
    auto env = [&](const char* name) -> const char* {
        auto it = vars.find(name);
        return it == vars.end() ? nullptr : it->second.c_str();
    };
    TProxyInfoArray p;
    std::string bypass;
    uint8_t access = 7;
    ASSERT_TRUE(GetSystemProxySettings(p, bypass, access, env));
    EXPECT_EQ(show(p),
              "h.example:3128 | a.example:8000 | a.example:8000 | a.example:8000 | "
              "a.example:8000");
    EXPECT_EQ(bypass, "localhost,.corp");
    EXPECT_EQ(access, kProxyAccessNamed);
    EXPECT_TRUE(SystemUsesProxy(p, access));
    TProxyDefaults d = SystemProxyDefaults(env);
    EXPECT_EQ(d.Host, "h.example");
    EXPECT_EQ(d.Port, 3128);
    EXPECT_TRUE(d.Use);
    auto line = StartupProxyInfo(env);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->Kind, TStartupProxyInfo::Access::System);
    EXPECT_EQ(line->Host, "h.example");

    vars.clear();
    ASSERT_TRUE(GetSystemProxySettings(p, bypass, access, env));
    EXPECT_EQ(access, kProxyAccessDirect);
    EXPECT_EQ(bypass, "");
    EXPECT_FALSE(SystemUsesProxy(p, access));
    d = SystemProxyDefaults(env);
    EXPECT_EQ(d.Host, "");
    EXPECT_EQ(d.Port, 0);
    EXPECT_FALSE(d.Use);
    EXPECT_EQ(StartupProxyInfo(env)->Kind, TStartupProxyInfo::Access::Direct);

    // Only an "ftp" proxy: named access, but nothing for "http", so not in use.
    vars = {{"ftp_proxy", "f.example:21"}};
    ASSERT_TRUE(GetSystemProxySettings(p, bypass, access, env));
    EXPECT_EQ(access, kProxyAccessNamed);
    EXPECT_FALSE(SystemUsesProxy(p, access));
}

}  // namespace
