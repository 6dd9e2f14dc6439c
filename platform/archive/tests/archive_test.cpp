/*
 * Checks the archive's byte layout in both directions: values are stored into memory, the bytes
 * are compared with literal tables, and a loading archive over the same bytes must give the values
 * back. A sample record and a list that owns such records stand in for the programs' own types;
 * the list hands its elements to SerializeElements, which works through the record's class. The
 * remaining tests load damaged bytes and check the exception's cause or what the list still holds.
 */
#include "platform/archive/archive.h"

#include <gtest/gtest.h>

#include <memory>

using namespace platform::archive;

namespace {

// A small serialisable class and a list of it, as the programs' own
// records use them.
class CSample : public CObject {
  public:
    static CObject* Create() { return new CSample; }
    static const CRuntimeClass kClass;
    const CRuntimeClass* GetRuntimeClass() const override { return &kClass; }
    // Both branches must handle the fields in the same order, since the bytes carry no field
    // names. With value 7 and an empty name it stores 07 00 00 00 00: the integer and a zero
    // length.
    void Serialize(CArchive& ar) override {
        if (ar.IsStoring()) {
            ar << value;
            ar.WriteString(name);
        } else {
            ar >> value;
            name = ar.ReadString();
        }
    }
    uint32_t value = 0;
    std::string name;
};
const CRuntimeClass CSample::kClass{"CSample", 2, &CSample::Create};

// The base list only holds pointers; this one deletes what it still contains when it goes. An
// element may therefore be in it only once.
class CSampleList : public CObList {
  public:
    static const CRuntimeClass kClass;
    const CRuntimeClass* GetRuntimeClass() const override { return &kClass; }
    void Serialize(CArchive& ar) override { SerializeElements(ar, &CSample::kClass); }
    ~CSampleList() override {
        for (CObject* o : *this) delete o;
    }
};
const CRuntimeClass CSampleList::kClass{"CSampleList", 1, nullptr};

// Building from an iterator range converts each int to a byte, so the tables can mix numbers and
// character constants without casts.
std::vector<uint8_t> bytes(std::initializer_list<int> v) {
    return std::vector<uint8_t>(v.begin(), v.end());
}

std::vector<uint8_t> twoSampleList() {
    CSampleList list;
    auto* a = new CSample;
    a->value = 0x01020304;
    a->name = "ab";
    auto* b = new CSample;
    b->value = 7;
    list.AddTail(a);
    list.AddTail(b);
    CArchive ar;
    list.Serialize(ar);
    return ar.Bytes();
}

}  // namespace

TEST(Archive, StringLengthPrefixesAtTheirBoundaries) {
    struct Case {
        size_t length;
        std::vector<uint8_t> prefix;
    };
    // The rows surround the changes of prefix form. 0xFFFE already takes the 32-bit form, because
    // FF FE FF is the wide string marker. 70000 is 0x00011170, hence 70 11 01 00 after the
    // markers.
    const Case cases[] = {
        {0, bytes({0x00})},
        {254, bytes({0xFE})},
        {255, bytes({0xFF, 0xFF, 0x00})},
        {300, bytes({0xFF, 0x2C, 0x01})},
        {0xFFFD, bytes({0xFF, 0xFD, 0xFF})},
        {0xFFFE, bytes({0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00})},
        {70000, bytes({0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00})},
    };
    for (const auto& c : cases) {
        std::string s(c.length, 'x');
        if (c.length) s[0] = '\xE4';  // bytes pass unchanged
        CArchive out;
        out.WriteString(s);
        // This check is fatal so that the prefix comparison below cannot run past the end of the
        // output.
        ASSERT_EQ(out.Bytes().size(), c.prefix.size() + c.length) << c.length;
        EXPECT_TRUE(std::equal(c.prefix.begin(), c.prefix.end(), out.Bytes().begin())) << c.length;
        CArchive in(out.Bytes());
        EXPECT_EQ(in.ReadString(), s);
        EXPECT_EQ(in.Remaining(), 0u);
    }
}

TEST(Archive, CountsAndIntegersAreLittleEndian) {
    CArchive out;
    // The first count is the largest that takes two bytes; the second equals the marker itself and
    // so takes six, FF FF followed by FF FF 00 00.
    out.WriteCount(0xFFFE);
    out.WriteCount(0xFFFF);
    out << uint16_t{0x1234} << uint32_t{0xA1B2C3D4} << uint64_t{0x0102030405060708ull}
        << int32_t{-2};
    EXPECT_EQ(out.Bytes(), bytes({0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x34,
                                  0x12, 0xD4, 0xC3, 0xB2, 0xA1, 8,    7,    6,    5,
                                  4,    3,    2,    1,    0xFE, 0xFF, 0xFF, 0xFF}));
    CArchive in(out.Bytes());
    EXPECT_EQ(in.ReadCount(), 0xFFFEu);
    EXPECT_EQ(in.ReadCount(), 0xFFFFu);
    uint16_t w;
    uint32_t d;
    uint64_t q;
    int32_t i;
    in >> w >> d >> q >> i;
    EXPECT_EQ(w, 0x1234);
    EXPECT_EQ(d, 0xA1B2C3D4u);
    EXPECT_EQ(q, 0x0102030405060708ull);
    EXPECT_EQ(i, -2);
}

TEST(Archive, ObjectListHasNewClassTagThenClassReference) {
    // count 2; new class (schema 2, "CSample") = index 1, first object = 2;
    // second object refers to class 1 (0x8001) and becomes index 3.
    EXPECT_EQ(twoSampleList(), bytes({0x02, 0x00, 0xFF, 0xFF, 0x02, 0x00, 0x07, 0x00, 'C',  'S',
                                      'a',  'm',  'p',  'l',  'e',  0x04, 0x03, 0x02, 0x01, 0x02,
                                      'a',  'b',  0x01, 0x80, 0x07, 0x00, 0x00, 0x00, 0x00}));
    // Kept in a variable because the loading archive only views the bytes; a temporary would be
    // gone before the list is loaded.
    const auto stored = twoSampleList();
    CArchive in(stored);
    CSampleList list;
    list.Serialize(in);
    ASSERT_EQ(list.GetCount(), 2u);
    auto* a = dynamic_cast<CSample*>(list.GetHead());
    auto* b = dynamic_cast<CSample*>(list.GetTail());
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->value, 0x01020304u);
    EXPECT_EQ(a->name, "ab");
    EXPECT_EQ(b->value, 7u);
    EXPECT_EQ(in.Remaining(), 0u);
}

TEST(Archive, NullAndRepeatedObjectsUseTheirTags) {
    CSample s;
    s.value = 5;
    CArchive out;
    out.WriteObject(nullptr);
    // The null before it takes no index, so this call numbers the class 1 and the object 2; the
    // repeat is then just the two bytes 02 00.
    out.WriteObject(&s);
    out.WriteObject(&s);
    const auto& b = out.Bytes();
    ASSERT_GE(b.size(), 4u);
    EXPECT_EQ(b[0], 0x00);
    EXPECT_EQ(b[1], 0x00);
    EXPECT_EQ(b[b.size() - 2], 0x02);  // reference to object index 2
    EXPECT_EQ(b[b.size() - 1], 0x00);
    CArchive in(b);
    EXPECT_EQ(in.ReadObject(&CSample::kClass), nullptr);
    // Only the first result goes into an owner: the next read returns the same pointer, and a
    // second owner would delete it again.
    std::unique_ptr<CObject> first(in.ReadObject(&CSample::kClass));
    EXPECT_EQ(in.ReadObject(&CSample::kClass), first.get());
}

TEST(Archive, EveryTruncationRaisesEndOfFile) {
    const auto full = twoSampleList();
    // The full image has 29 bytes. A cut at 0 already fails on the count; one at 28 lacks just the
    // length byte of the second, empty name.
    for (size_t n = 0; n < full.size(); ++n) {
        std::vector<uint8_t> cut(full.begin(), full.begin() + n);
        CArchive in(cut);
        CSampleList list;
        try {
            list.Serialize(in);
            ADD_FAILURE() << "no exception at length " << n;
        } catch (const CArchiveException& e) {
            EXPECT_EQ(e.m_cause, CArchiveException::endOfFile) << n;
        }
    }
}

TEST(Archive, GarbledArchivesAreRefused) {
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        CArchiveException::Cause cause;
    };
    // Apart from the count case, each row announces one element. 0x8005 refers to class 5; after
    // the marker 0x7FFF the index takes 32 bits, the top bit again marking a class. The oversized
    // count and string both claim 0x7FFFFFFF.
    const Case cases[] = {
        {"schema 3", bytes({1, 0, 0xFF, 0xFF, 3, 0, 7, 0, 'C', 'S', 'a', 'm', 'p', 'l', 'e'}),
         CArchiveException::badSchema},
        {"other class", bytes({1, 0, 0xFF, 0xFF, 2, 0, 7, 0, 'C', 'O', 't', 'h', 'e', 'r', 's'}),
         CArchiveException::badClass},
        {"class index never defined", bytes({1, 0, 0x05, 0x80}), CArchiveException::badIndex},
        {"class index 0", bytes({1, 0, 0x00, 0x80}), CArchiveException::badIndex},
        {"object reference never defined", bytes({1, 0, 0x09, 0x00}), CArchiveException::badIndex},
        {"big object tag beyond the map", bytes({1, 0, 0xFF, 0x7F, 0x05, 0, 0, 0x80}),
         CArchiveException::badIndex},
        {"count beyond the bytes", bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0}),
         CArchiveException::endOfFile},
        {"string longer than the rest",
         bytes({1,   0,   0xFF, 0xFF, 2, 0, 7,    0,    'C',  'S',  'a',  'm',  'p',
                'l', 'e', 0,    0,    0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}),
         CArchiveException::endOfFile},
        {"wide string marker", bytes({1,   0,   0xFF, 0xFF, 2, 0, 7, 0, 'C',  'S',  'a',
                                      'm', 'p', 'l',  'e',  0, 0, 0, 0, 0xFF, 0xFE, 0xFF}),
         CArchiveException::generic},
    };
    for (const auto& c : cases) {
        CArchive in(c.data);
        CSampleList list;
        try {
            list.Serialize(in);
            ADD_FAILURE() << c.what;
        } catch (const CArchiveException& e) {
            EXPECT_EQ(e.m_cause, c.cause) << c.what;
        }
    }
}

TEST(Archive, ElementReferencedTwiceIsRefused) {
    // The second element refers back to object 2: the list would hold it twice.
    auto data = bytes({2,   0,   0xFF, 0xFF, 2, 0, 7, 0, 'C', 'S',  'a',
                       'm', 'p', 'l',  'e',  0, 0, 0, 0, 0,   0x02, 0x00});
    CArchive in(data);
    CSampleList list;
    // The first element became object 2, after its class took 1, so the tag 02 00 names it again.
    // Accepting it would make the list's destructor delete one object twice.
    EXPECT_THROW(list.Serialize(in), CArchiveException);
    EXPECT_EQ(list.GetCount(), 1u);  // the first is still owned by the list
}
