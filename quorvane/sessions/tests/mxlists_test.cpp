/*
 * Tests the lists of mail hosts and the cache that keeps such lists per domain. The list tests
 * build hosts by hand and check sort order, comparison and what a copy carries between a plain
 * list and a result list. The cache tests share a fixture whose clock stands still until a test
 * advances it, so expiry is checked to the second without waiting. Lists go in through Add and
 * come back from Find as base class pointers, which a test casts down when it needs the result
 * fields.
 */
#include "quorvane/sessions/mxlists.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/ports/ports.h"
#include "quorvane/core/utils.h"

using namespace quorvane;
using namespace std::chrono_literals;

namespace {

// Names long enough to live on the heap, so a host that is never destroyed
// shows up as a leak under the address sanitizer.
TMXHost Host(const std::string& name, uint16_t preference, const std::string& address = "") {
    TMXHost h;
    h.HostName = name + ".mail-exchangers-of-a-rather-long-domain.example";
    h.Preference = preference;
    h.Address = address;
    return h;
}

// Cuts each host name at its first dot, which takes off the suffix that Host adds, so lists can be
// compared as short labels.
std::vector<std::string> Names(const TMXList& list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.Count(); ++i) out.push_back(list.Host(i).HostName.substr(0, list.Host(i).HostName.find('.')));
    return out;
}

}  // namespace

TEST(MXList, SortsByPreferenceThenHostsWithAnAddressKeepingReplyOrderOtherwise) {
    struct Case {
        std::vector<TMXHost> hosts;
        std::vector<std::string> order;
    } cases[] = {
        // The second host has no address: the other preference-10 host goes first.
        {{Host("a", 20, "192.0.2.1"), Host("b", 10), Host("c", 10, "192.0.2.3")}, {"c", "b", "a"}},
        {{Host("a", 5), Host("b", 5), Host("c", 5), Host("d", 5)}, {"a", "b", "c", "d"}},
        {{Host("a", 5, "192.0.2.1"), Host("b", 5, "192.0.2.2"), Host("c", 1), Host("d", 5, "192.0.2.4")},
         {"c", "a", "b", "d"}},
        {{Host("a", 65535), Host("b", 0)}, {"b", "a"}},
    };
    for (const auto& c : cases) {
        TMXList list;
        int changes = 0;
        list.OnChange = [&](TRecordList&) { ++changes; };
        for (const auto& h : c.hosts) list.AddHost(h);
        // Filling the list may have raised the counter. From here on only a notification from
        // SortHosts would show, and sorting must send none.
        changes = 0;
        list.SortHosts();
        EXPECT_EQ(Names(list), c.order);
        EXPECT_EQ(changes, 0);
    }
}

TEST(MXList, EqualityIgnoresCaseAndCopiesCarryResultsOnlyBetweenResultLists) {
    TMXList a, b;
    TMXHost upper = Host("MX", 10, "192.0.2.1");
    upper.Domain = "Example.COM";
    TMXHost lower = Host("mx", 10, "192.0.2.1");
    lower.Domain = "example.com";
    a.AddHost(upper);
    b.AddHost(lower);
    EXPECT_TRUE(a.Equals(b));
    // Host(0) refers to the stored host itself, so this write changes the list and the next
    // comparison must see 11 against 10.
    b.Host(0).Preference = 11;
    EXPECT_FALSE(a.Equals(b));

    TMXResultsList results;
    results.AddHost(Host("x", 1));
    results.ErrorText = "no reply";
    results.FallBack = true;
    EXPECT_FALSE(results.Equals(a));  // another class

    TMXResultsList copy;
    copy.CopyFrom(results);
    EXPECT_EQ(Names(copy), std::vector<std::string>{"x"});
    EXPECT_EQ(copy.ErrorText, "no reply");
    EXPECT_TRUE(copy.FallBack);
    copy.CopyFrom(a);  // a plain list brings hosts only
    EXPECT_EQ(Names(copy), std::vector<std::string>{"MX"});
    EXPECT_EQ(copy.ErrorText, "no reply");

    TMXList plain;
    plain.CopyFrom(results);
    EXPECT_EQ(Names(plain), std::vector<std::string>{"x"});
    // Records leave the list whole: deleting, clearing and the list's end
    // each destroy their hosts (the sanitizer run sees a leak otherwise).
    plain.AddHost(Host("y", 2));
    plain.Delete(0);
    EXPECT_EQ(Names(plain), std::vector<std::string>{"y"});
    plain.Clear();
    EXPECT_EQ(plain.Count(), 0);
}

class MXCacheTest : public ::testing::Test {
  protected:
    // Declared before the cache because the cache is built on it and has to see every later
    // advance.
    platform::ports::FakeClock clock{
        std::chrono::system_clock::time_point(std::chrono::hours(24 * 365 * 40))};
    TMXCache cache{clock};

    // Callers pass the pointed-to list to Add and the list dies at the end of that statement, so a
    // later hit needs the cache to hold a copy of its own.
    static std::unique_ptr<TMXResultsList> Found(const std::string& name) {
        auto r = std::make_unique<TMXResultsList>();
        r->AddHost(Host(name, 10, "192.0.2.9"));
        return r;
    }
};

TEST_F(MXCacheTest, AnEntryLivesForItsTimeToLive) {
    cache.Add("example.com", *Found("mx"), 86400);
    // 86399 s and then 1 s reach the lifetime of 86400 s exactly, which is still a hit. One more
    // second makes 86401 and a miss.
    clock.advance(86399s);
    ASSERT_NE(cache.Find("example.com"), nullptr);
    clock.advance(1s);  // exactly at its end it still counts
    ASSERT_NE(cache.Find("example.com"), nullptr);
    clock.advance(1s);
    EXPECT_EQ(cache.Find("example.com"), nullptr);
    EXPECT_EQ(cache.Count(), 0);  // the expired entry went

    cache.Add("forever.example", *Found("mx"), -1);
    clock.advance(std::chrono::hours(24 * 365 * 10));
    EXPECT_NE(cache.Find("forever.example"), nullptr);

    cache.Add("forever.example", *Found("mx"), 0);  // 0 removes
    EXPECT_EQ(cache.Find("forever.example"), nullptr);
    cache.Add("never.example", *Found("mx"), 0);  // and adds nothing
    EXPECT_EQ(cache.Count(), 0);
}

TEST_F(MXCacheTest, AddressesAndCaseVariantsShareOneEntry) {
    cache.Add("someone@Example.COM", *Found("first"), 86400);
    for (const char* key : {"example.com", "EXAMPLE.com", "other@example.com", "a@b@example.com"}) {
        const TMXList* hit = cache.Find(key);
        if (std::string(key) == "a@b@example.com") {
            EXPECT_EQ(hit, nullptr) << key;  // the key is what follows the first "@"
            continue;
        }
        ASSERT_NE(hit, nullptr) << key;
        EXPECT_EQ(Names(*hit), std::vector<std::string>{"first"}) << key;
    }
    // Storing again under another spelling updates the one entry.
    TMXResultsList fallback;
    // This list has no hosts, so a hit with a count of 0 shows that the old hosts were replaced
    // and not added to.
    fallback.FallBack = true;
    cache.Add("EXAMPLE.COM", fallback, 86400);
    EXPECT_EQ(cache.Count(), 1);
    const auto* hit = dynamic_cast<const TMXResultsList*>(cache.Find("example.com"));
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->Count(), 0);
    EXPECT_TRUE(hit->FallBack);  // kept with the hosts
}

TEST_F(MXCacheTest, ManyDomainsStaySortedAndFound) {
    std::vector<std::string> domains;
    // 101 is prime and 7919 is not a multiple of it, so the 60 values of i give 60 different
    // numbers: 1 gives 41, 2 gives 82, 3 gives 22. Mixed "Host" and "host" make the order depend
    // on ignoring case.
    for (int i = 0; i < 60; ++i) domains.push_back((i % 2 ? "Host" : "host") + std::to_string(i * 7919 % 101) + ".example");
    // A fixed seed repeats the same insertion order on each run.
    std::mt19937 shuffle(7);
    std::shuffle(domains.begin(), domains.end(), shuffle);
    for (const auto& d : domains) cache.Add(d, *Found(d), 86400);
    EXPECT_EQ(cache.Count(), 60);
    for (const auto& d : domains) {
        const TMXList* hit = cache.Find(LowerAscii(d));
        ASSERT_NE(hit, nullptr) << d;
        // Found put the domain at the front of the host name, so this comparison catches a search
        // that lands on a neighbouring entry.
        EXPECT_TRUE(SameTextAscii(hit->Host(0).HostName.substr(0, d.size()), d)) << d;
    }
    EXPECT_EQ(cache.Find("host1000.example"), nullptr);
    EXPECT_EQ(cache.Find(""), nullptr);
}
