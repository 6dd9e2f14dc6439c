#include "quorvane/core/record_lists.h"

#include <gtest/gtest.h>

#include <limits>

using namespace quorvane;

namespace {

struct Pair {
    int32_t a;
    uint8_t b;
};

class PairList : public TRecordList {
  public:
    int RecordSize() const override { return sizeof(Pair); }
};

// Another class with 4-byte records, for the class comparison of Equals.
class OtherIntList : public TRecordList {
  public:
    int RecordSize() const override { return 4; }
};

std::vector<int32_t> values(const TRecordList& l) {
    std::vector<int32_t> out;
    for (int i = 0; i < l.Count(); ++i) out.push_back(l.GetInteger(i));
    return out;
}

TEST(RecordList, UpdateBracketsFoldChangesIntoOneNotification) {
    TIntegerList l;
    int fired = 0;
    l.OnChange = [&](TRecordList& sender) {
        EXPECT_EQ(&sender, &l);
        ++fired;
    };
    l.Add(1);
    EXPECT_EQ(fired, 1);

    l.BeginUpdate();
    l.BeginUpdate();
    l.Add(2);
    l.Add(3);
    l.EndUpdate(false);
    EXPECT_EQ(fired, 1);  // inner bracket closed, outer still open
    l.Add(4);
    l.EndUpdate(false);
    EXPECT_EQ(fired, 2);

    l.BeginUpdate();
    l.Add(5);
    l.EndUpdate(true);
    EXPECT_EQ(fired, 2);
    EXPECT_FALSE(l.ChangePending());

    l.EndUpdate(false);  // no bracket open
    EXPECT_EQ(fired, 2);
    EXPECT_EQ(l.UpdateDepth(), 0);

    l.Clear();  // one notification for all deletions
    EXPECT_EQ(fired, 3);
    l.SetCount(4);
    EXPECT_EQ(fired, 4);
}

TEST(RecordList, SetCountGrowsWithZerosAndShrinksFromTheEnd) {
    TIntegerList l;
    l.SetCount(3);
    EXPECT_EQ(values(l), (std::vector<int32_t>{0, 0, 0}));
    l.PutInteger(0, 9);
    l.SetCount(1);
    EXPECT_EQ(values(l), (std::vector<int32_t>{9}));
    try {
        l.SetCount(-2);
        FAIL();
    } catch (const EListError& e) {
        EXPECT_STREQ(e.what(), "List count out of bounds (-2)");
    }
}

TEST(RecordList, SortOrdersBothWaysWithoutNotifying) {
    TIntegerList l;
    for (int32_t v : {2, 3, 1}) l.Add(v);
    int fired = 0;
    l.OnChange = [&](TRecordList&) { ++fired; };
    l.Sort(true);
    EXPECT_EQ(values(l), (std::vector<int32_t>{3, 2, 1}));
    EXPECT_TRUE(l.Descending());
    l.Sort(false);
    EXPECT_EQ(values(l), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(fired, 0);
    TIntegerList empty;
    empty.Sort(true);
    EXPECT_TRUE(empty.Descending());
}

TEST(RecordList, IntegerOrderHoldsAtTheExtremes) {
    TIntegerList l;
    const int32_t lo = std::numeric_limits<int32_t>::min();
    const int32_t hi = std::numeric_limits<int32_t>::max();
    for (int32_t v : {hi, 1, lo, -1, 0}) l.Add(v);
    l.Sort(false);
    EXPECT_EQ(values(l), (std::vector<int32_t>{lo, -1, 0, 1, hi}));
}

TEST(RecordList, BaseComparisonIsUnsignedBytewise) {
    PairList l;
    Pair p{};
    p.a = 0x01;
    l.Add(&p);
    p.a = 0xFF;  // first byte 0xFF sorts after 0x01 as unsigned
    l.Add(&p);
    p.a = 0x80;
    l.Add(&p);
    l.Sort(false);
    EXPECT_EQ(l.At<Pair>(0).a, 0x01);
    EXPECT_EQ(l.At<Pair>(1).a, 0x80);
    EXPECT_EQ(l.At<Pair>(2).a, 0xFF);
}

TEST(RecordList, RecordsAreCopiesInZeroedBlocks) {
    PairList l;
    Pair p;
    std::memset(&p, 0xAB, sizeof p);
    p.a = 5;
    p.b = 6;
    l.Add(&p);
    p.a = 99;  // the list holds its own copy
    EXPECT_EQ(l.At<Pair>(0).a, 5);
    EXPECT_EQ(l.At<Pair>(0).b, 6);
    l.SetCount(2);
    const auto* raw = static_cast<const uint8_t*>(l.Item(1));
    for (size_t i = 0; i < sizeof(Pair); ++i) EXPECT_EQ(raw[i], 0) << i;
    l.Insert(0, &p);
    EXPECT_EQ(l.At<Pair>(0).a, 99);
    EXPECT_EQ(l.Count(), 3);
}

TEST(RecordList, EqualsNeedsSameClassAndRecords) {
    TIntegerList a, b;
    OtherIntList other;
    EXPECT_TRUE(a.Equals(b));  // two empty lists of one class
    a.Add(1);
    b.Add(1);
    int32_t one = 1;
    other.Add(&one);
    EXPECT_TRUE(a.Equals(b));
    EXPECT_FALSE(a.Equals(other));
    b.Add(2);
    EXPECT_FALSE(a.Equals(b));
    a.Add(3);
    EXPECT_FALSE(a.Equals(b));
}

TEST(RecordList, AssignCopiesOrRefusesAnotherRecordSize) {
    TIntegerList a, b;
    for (int32_t v : {4, 5}) a.Add(v);
    b.Add(7);
    int fired = 0;
    b.OnChange = [&](TRecordList&) { ++fired; };
    b.Assign(a);
    EXPECT_EQ(values(b), (std::vector<int32_t>{4, 5}));
    EXPECT_EQ(fired, 1);

    PairList p;
    try {
        p.Assign(a);
        FAIL();
    } catch (const ERuntimeTypeError& e) {
        EXPECT_STREQ(e.what(), "runtime type error");
    }
    EXPECT_EQ(p.Count(), 0);
}

TEST(RecordList, BadIndexesRaiseTheListError) {
    TIntegerList l;
    l.Add(1);
    EXPECT_THROW(l.Delete(1), EListError);
    EXPECT_THROW(l.GetInteger(-1), EListError);
    EXPECT_THROW(l.PutInteger(2, 0), EListError);
    EXPECT_THROW(l.Insert(3, 0), EListError);
    l.Insert(1, 2);  // at Count is allowed
    EXPECT_EQ(values(l), (std::vector<int32_t>{1, 2}));
    try {
        l.Delete(5);
    } catch (const EListError& e) {
        EXPECT_STREQ(e.what(), "List index out of bounds (5)");
    }
}

}  // namespace
