// The folder list's sort and search.
#include "velmorex/ui/controller/sorted_string_array.h"

#include <gtest/gtest.h>

namespace velmorex {
namespace {

// Stability shows in the third case: "A" and "a" compare equal without case, so they keep their
// input order. The fourth shows that "/data/sub" precedes "/database", as '/' sorts below 'b'.
TEST(SortedStringArray, SortsWithoutCaseKeepingEqualElementsInOrder) {
    const struct {
        std::vector<std::string> in, out;
    } cases[] = {
        {{}, {}},
        {{"only"}, {"only"}},
        {{"b", "A", "a"}, {"A", "a", "b"}},
        {{"/data", "/database", "/data/sub"}, {"/data", "/data/sub", "/database"}},
        {{"/Data/Sub", "/data", "/DATABASE"}, {"/data", "/Data/Sub", "/DATABASE"}},
    };
    for (const auto& c : cases) {
        CSortedStringArray array(c.in.begin(), c.in.end());
        array.Sort();
        EXPECT_EQ(std::vector<std::string>(array.begin(), array.end()), c.out);
    }
}

// "BETA" and "beta" are equal here, so of positions 1 and 2 the lower is returned. A miss gives
// -1, also in an empty array.
TEST(SortedStringArray, FindIgnoresCase) {
    CSortedStringArray empty;
    EXPECT_EQ(empty.Find("x"), -1);
    CSortedStringArray array{"Alpha", "beta", "BETA"};
    EXPECT_EQ(array.Find("ALPHA"), 0);
    EXPECT_EQ(array.Find("Beta"), 1);
    EXPECT_EQ(array.Find("gamma"), -1);
}

}  // namespace
}  // namespace velmorex
