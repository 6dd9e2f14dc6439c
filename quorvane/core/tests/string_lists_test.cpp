/*
 * Drives a string list that keeps entries in list order and finds them through an index keyed by a
 * hash of the text. Edits go in through calls such as Add, Put, Move and Delete, and the tests
 * then read back the order, the stored index numbers, the hash nodes and the change notifications,
 * since an edit has to keep these in step. Sorted mode adds a second lookup, Find, that ignores
 * case, while IndexOf on the same list stays exact. The last tests cover a related list that pairs
 * a value with its text. The tests build their own lists, so they share no state and can run in
 * any order.
 */
#include "quorvane/core/string_lists.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace quorvane;
using ::testing::ElementsAre;

namespace {

std::vector<std::string> lines(const TFastStringList& l) {
    std::vector<std::string> out;
    for (int i = 0; i < l.Count(); ++i) out.push_back(l.Get(i));
    return out;
}

// Checks that the number stored in an entry equals its position, which inserts, deletes and sorts
// have to renumber. The lookup is compared with <= because equal texts resolve to the first of
// them: in "a", "b", "a" the entry at 2 is found at 0.
void expectIndexesConsistent(const TFastStringList& l) {
    for (int i = 0; i < l.Count(); ++i) {
        EXPECT_EQ(l.GetInfo(i)->Index, i);
        EXPECT_EQ(l.IndexOf(l.Get(i)) <= i, true);
    }
}

// An entry class with a field of its own, as the blacklist uses.
struct TaggedInfo : TFastStringListInfo {
    int Tag = 0;
    // The base fields are copied first, then Tag, but only when the source really is a TaggedInfo.
    // A plain base source leaves Tag as it was.
    void Assign(const TFastStringListInfo& source) override {
        TFastStringListInfo::Assign(source);
        if (auto* t = dynamic_cast<const TaggedInfo*>(&source)) Tag = t->Tag;
    }
};

struct TaggedList : TFastStringList {
    // The list gets its entry objects from this factory, so overriding it is enough to give the
    // entries a Tag.
    std::unique_ptr<TFastStringListInfo> NewInfo() const override {
        return std::make_unique<TaggedInfo>();
    }
    // The cast is unchecked. It holds only because NewInfo above makes the entries of this list
    // TaggedInfo objects.
    TaggedInfo* tagged(int i) const { return static_cast<TaggedInfo*>(GetInfo(i)); }
};

TEST(FastStringList, HashIsTimes33PlusByte) {
    EXPECT_EQ(FastStringHash(""), 0u);
    EXPECT_EQ(FastStringHash("a"), 97u);
    EXPECT_EQ(FastStringHash("ab"), 97u * 33 + 98);
    EXPECT_EQ(FastStringHash("\xff"), 255u);  // bytes are unsigned
    // wraps modulo 2^32
    EXPECT_EQ(FastStringHash(std::string(20, 'z')), [] {
        // The unsigned type matters, because its overflow wraps by definition. With 'z' = 122 the
        // sum first passes 2^32 at the sixth character, so twenty characters wrap many times.
        uint32_t h = 0;
        for (int i = 0; i < 20; ++i) h = h * 33u + 'z';
        return h;
    }());
}

TEST(FastStringList, IndexOfIsExactButSortedFindIgnoresCase) {
    TFastStringList l;
    l.Add("zebra");
    l.Add("spam");
    l.Add("apple");
    EXPECT_EQ(l.IndexOf("Spam"), -1);
    EXPECT_EQ(l.IndexOf("spam"), 1);
    int index = -1;
    EXPECT_THROW(
        {
            try {
                l.Find("spam", index);
            } catch (const EStringListError& e) {
                EXPECT_STREQ(e.what(), "Find() called on unsorted TFastStringList");
                // Rethrown after the message check so that EXPECT_THROW around the block still
                // sees the exception type.
                throw;
            }
        },
        EStringListError);
    // Switching the mode on sorts the entries already present and renumbers them. "spam" stays at
    // 1 only because it is the middle one in both orders.
    l.SetSorted(true);
    EXPECT_THAT(lines(l), ElementsAre("apple", "spam", "zebra"));
    EXPECT_TRUE(l.Find("Spam", index));
    EXPECT_EQ(index, 1);
    EXPECT_EQ(l.IndexOf("Spam"), -1);
    // On a miss Find still sets index: "banana" belongs between "apple" at 0 and "spam" at 1, so
    // it gives 1.
    EXPECT_FALSE(l.Find("banana", index));
    EXPECT_EQ(index, 1);  // insertion point
    expectIndexesConsistent(l);
}

TEST(FastStringList, IndexOfWalksOneChainNotTheList) {
    TFastStringList l;
    for (int i = 0; i < 5000; ++i) l.Add("user" + std::to_string(i) + "@example.com");
    EXPECT_EQ(l.IndexOf("user4999@example.com"), 4999);
    // The probe count belongs to the latest IndexOf. A limit of 2 leaves room for one colliding
    // neighbour, whereas a walk through the list would need about 5000 steps.
    EXPECT_LE(l.LastIndexOfProbes(), 2u);
    EXPECT_EQ(l.IndexOf("nobody@example.com"), -1);
    EXPECT_LE(l.LastIndexOfProbes(), 2u);
    // Texts with the same hash share a node, so more than 4990 nodes for 5000 different texts
    // means that at most nine were lost to collisions.
    EXPECT_GT(l.HashNodeCount(), 4990u);
}

TEST(FastStringList, CollidingHashesStayReachable) {
    // Both hash to 2243: 65 * 33 + 98 and 66 * 33 + 65. The rest of the test rests on this, hence
    // ASSERT.
    ASSERT_EQ(FastStringHash("Ab"), FastStringHash("BA"));
    TFastStringList l;
    l.Add("Ab");
    l.Add("x");
    l.Add("BA");
    EXPECT_EQ(l.HashNodeCount(), 2u);
    EXPECT_EQ(l.IndexOf("Ab"), 0);
    EXPECT_EQ(l.IndexOf("BA"), 2);
    // The shared node has to survive for "BA", whose index also drops from 2 to 1.
    l.Delete(0);
    EXPECT_EQ(l.IndexOf("Ab"), -1);
    EXPECT_EQ(l.IndexOf("BA"), 1);
    l.Delete(1);
    EXPECT_EQ(l.HashNodeCount(), 1u);  // the node goes with its last entry
}

TEST(FastStringList, UnsortedDuplicatesIndexOfGivesTheFirst) {
    TFastStringList l;
    l.Add("a");
    l.Add("b");
    l.Add("a");
    EXPECT_EQ(l.IndexOf("a"), 0);
    l.Delete(0);
    EXPECT_EQ(l.IndexOf("a"), 1);
}

TEST(FastStringList, SortedAddFollowsDuplicateMode) {
    TFastStringList l;
    l.SetSorted(true);
    l.Add("b");
    l.Add("a");
    // The return value is the index of the entry already there, "b" at 1, so a caller can't tell
    // from it alone whether anything was inserted.
    EXPECT_EQ(l.Add("B"), 1);  // dupIgnore: equal without case, not inserted
    EXPECT_EQ(l.Count(), 2);
    l.SetDuplicates(dupError);
    try {
        l.Add("b");
        FAIL();
    } catch (const EStringListError& e) {
        EXPECT_STREQ(e.what(), "String list does not allow duplicates");
    }
    EXPECT_EQ(l.Count(), 2);
    l.SetDuplicates(dupAccept);
    l.Add("c");
    EXPECT_EQ(l.Add("B"), 1);  // inserted before the equal entry
    EXPECT_THAT(lines(l), ElementsAre("a", "B", "b", "c"));
    int index = -1;
    ASSERT_TRUE(l.Find("b", index));
    EXPECT_EQ(index, 1);  // the first equal entry
    // Changing the mode leaves the equal pair "B", "b" in the list, and Find still has to land on
    // the first of the two.
    l.SetDuplicates(dupIgnore);
    ASSERT_TRUE(l.Find("b", index));
    EXPECT_EQ(index, 1);
    expectIndexesConsistent(l);
}

TEST(FastStringList, SortedListRefusesPositionalEdits) {
    TFastStringList l;
    l.Add("b");
    l.Add("a");
    l.SetSorted(true);
    // These three name a position or replace a text in place, which could break the sort order.
    // The refusal must also leave the content as it was, checked after the loop.
    for (auto op : std::vector<std::function<void()>>{
             [&] { l.Insert(0, "c"); }, [&] { l.Put(0, "c"); }, [&] { l.Move(0, 1); }}) {
        try {
            op();
            ADD_FAILURE();
        } catch (const EStringListError& e) {
            EXPECT_STREQ(e.what(), "Operation not allowed on sorted string list");
        }
    }
    EXPECT_THAT(lines(l), ElementsAre("a", "b"));
    // Exchange is not refused, so afterwards the list is still in sorted mode while "b" stands
    // before "a".
    l.Exchange(0, 1);  // allowed
    EXPECT_THAT(lines(l), ElementsAre("b", "a"));
    expectIndexesConsistent(l);
}

TEST(FastStringList, IndexErrorsNameTheBadIndex) {
    TFastStringList l;
    l.Add("a");
    struct Case {
        std::function<void()> op;
        const char* message;
    };
    // The operations share one list holding a single entry, so a failed call must change nothing
    // or later cases would see other bounds. With two indexes the message names the one out of
    // range: Exchange(0, 3) reports 3.
    std::vector<Case> cases = {
        {[&] { l.Get(1); }, "List index out of bounds (1)"},
        {[&] { l.GetObject(-1); }, "List index out of bounds (-1)"},
        {[&] { l.Delete(5); }, "List index out of bounds (5)"},
        {[&] { l.Insert(2, "x"); }, "List index out of bounds (2)"},
        {[&] { l.Exchange(0, 3); }, "List index out of bounds (3)"},
        {[&] { l.Move(7, 0); }, "List index out of bounds (7)"},
        {[&] { l.GetInfo(1); }, "List index out of bounds (1)"},
    };
    for (auto& c : cases) {
        try {
            c.op();
            ADD_FAILURE() << c.message;
        } catch (const EStringListError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    l.Insert(1, "b");  // Count itself is a valid insertion point
    EXPECT_THAT(lines(l), ElementsAre("a", "b"));
}

TEST(FastStringList, PutAndMoveKeepObjectAndEntryFields) {
    TaggedList l;
    int objA = 0, objB = 0;
    l.AddObject("old", &objA);
    l.AddObject("other", &objB);
    l.tagged(0)->Tag = 42;
    l.tagged(1)->Tag = 7;

    // Put works as a delete and an insert, so the object and the entry's own fields have to be
    // carried over, while the hash must be made anew from the new text.
    l.Put(0, "new");
    EXPECT_EQ(l.IndexOf("new"), 0);
    EXPECT_EQ(l.IndexOf("old"), -1);
    EXPECT_EQ(l.GetObject(0), &objA);
    EXPECT_EQ(l.tagged(0)->Tag, 42);
    EXPECT_EQ(l.tagged(0)->Hash, FastStringHash("new"));

    l.Add("third");
    // The target index counts after the removal: taking "new" out leaves two entries, and 2 then
    // puts it at the end.
    l.Move(0, 2);
    EXPECT_THAT(lines(l), ElementsAre("other", "third", "new"));
    EXPECT_EQ(l.GetObject(2), &objA);
    EXPECT_EQ(l.tagged(2)->Tag, 42);
    EXPECT_EQ(l.tagged(0)->Tag, 7);
    EXPECT_EQ(l.IndexOf("new"), 2);
    expectIndexesConsistent(l);

    TaggedInfo copy;
    // Only TaggedInfo knows Tag, so its arrival in the copy depends on the virtual Assign.
    l.CopyInfoTo(2, copy);
    EXPECT_EQ(copy.Text, "new");
    EXPECT_EQ(copy.Tag, 42);
}

TEST(FastStringList, SetTextStrSplitsAtCrLfOnly) {
    TFastStringList l;
    l.SetTextStr("one\r\n\r\ntwo\r\n");
    EXPECT_THAT(lines(l), ElementsAre("one", "", "two"));
    l.SetTextStr("a\nb\rc");
    EXPECT_THAT(lines(l), ElementsAre("a\nb\rc"));
    l.SetTextStr("");
    EXPECT_EQ(l.Count(), 0);
    // Reading back ends the last line with CR LF too, so text without a final break comes back two
    // bytes longer. On input a final break adds no empty line.
    l.SetTextStr("x\r\ny");
    EXPECT_EQ(l.GetTextStr(), "x\r\ny\r\n");
}

TEST(FastStringList, DeleteRenumbersAndClearResets) {
    TFastStringList l;
    for (auto s : {"a", "b", "c"}) l.Add(s);
    l.Delete(0);
    EXPECT_EQ(l.GetInfo(0)->Index, 0);
    EXPECT_EQ(l.GetInfo(1)->Index, 1);
    EXPECT_EQ(l.IndexOf("c"), 1);
    for (int i = 0; i < 25; ++i) l.Add("n" + std::to_string(i));
    EXPECT_GE(l.Capacity(), 27);
    l.Clear();
    EXPECT_EQ(l.Count(), 0);
    // Clear goes back to a capacity of 10 rather than 0, although the list had grown to hold 27
    // entries.
    EXPECT_EQ(l.Capacity(), 10);
    EXPECT_EQ(l.HashNodeCount(), 0u);
    EXPECT_EQ(l.IndexOf("b"), -1);
}

TEST(FastStringList, ChangeNotificationOncePerOperationOrBracket) {
    TFastStringList l;
    int changes = 0;
    l.OnChange = [&](TFastStringList&) { ++changes; };
    l.Add("a");
    EXPECT_EQ(changes, 1);
    l.Put(0, "b");  // delete + insert inside one bracket
    EXPECT_EQ(changes, 2);
    l.SetTextStr("x\r\ny\r\nz");
    EXPECT_EQ(changes, 3);
    // Inside the bracket the two edits are only noted, and EndUpdate reports them as one change.
    l.BeginUpdate();
    l.Add("1");
    l.Delete(0);
    EXPECT_EQ(changes, 3);
    l.EndUpdate();
    EXPECT_EQ(changes, 4);
}

TEST(FastStringList, CustomSortIsIgnoredInSortedMode) {
    TFastStringList l;
    for (auto s : {"b", "c", "a"}) l.Add(s);
    // Swapping the arguments of compare turns the order round; only the sign of the result counts.
    auto reverse = [](const std::string& a, const std::string& b) { return b.compare(a); };
    l.CustomSort(reverse);
    EXPECT_THAT(lines(l), ElementsAre("c", "b", "a"));
    l.SetSorted(true);
    l.CustomSort(reverse);
    EXPECT_THAT(lines(l), ElementsAre("a", "b", "c"));
    expectIndexesConsistent(l);
}

TEST(FastStringList, SortedOrderFoldsWindows1252Letters) {
    // In Windows-1252 0xE9 and 0xC9 are the small and capital e with acute, so folding only ASCII
    // letters would make these differ.
    EXPECT_EQ(CompareTextAnsi("\xe9t\xe9", "\xc9T\xc9"), 0);
    EXPECT_LT(CompareTextAnsi("abc", "ABD"), 0);
    EXPECT_GT(CompareTextAnsi("abc", "AB"), 0);
}

TEST(StringStringList, SortsPairsByValueIgnoringCase) {
    TStringStringList l;
    l.InsertPair(0, "second", "b");
    l.InsertPair(1, "first", "A");
    l.InsertPair(2, "third", "c");
    l.InsertPair(0, "zero", "B");
    l.Sort();
    std::vector<std::string> names;
    for (int i = 0; i < l.Count(); ++i) names.push_back(l.Get(i) + "=" + l.GetValue(i));
    // "b" and "B" are equal without case, so their order between the ends is left open and only
    // the first and last pairs are checked.
    EXPECT_EQ(names.front(), "first=A");
    EXPECT_EQ(names.back(), "third=c");
    EXPECT_EQ(l.Count(), 4);
}

TEST(StringStringList, InfoIsMadeOnDemandAndCarriesTheObject) {
    TStringStringList l;
    l.Add("name");
    EXPECT_EQ(l.GetValue(0), "");
    int obj = 0;
    l.PutObject(0, &obj);
    l.SetValue(0, "v");
    l.Insert(0, "before");
    EXPECT_EQ(l.GetObject(1), &obj);
    EXPECT_EQ(l.GetValue(1), "v");
    // Here IndexOf ignores case, unlike in TFastStringList. The object and value moved to 1
    // together with their name.
    EXPECT_EQ(l.IndexOf("NAME"), 1);
    try {
        l.GetInfo(2);
        FAIL();
    } catch (const EStringListError& e) {
        EXPECT_STREQ(e.what(), "List index out of bounds (2)");
    }
}

}  // namespace
