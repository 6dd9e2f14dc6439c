/*
 * Tests the account info classes through a small protocol subclass that adds one field of its own.
 * Most cases start from the filled account that sample() returns and check how cloning, assignment
 * and equality treat the base fields, the session fields and the error list. The others cover the
 * error search from both ends and the lookup of a session class by name before and after it is
 * registered.
 */
#include "quorvane/core/account_info.h"

#include <gtest/gtest.h>

using namespace quorvane;

namespace {

// A protocol subclass as the sessions will add them.
class FakePopAccountInfo : public TMailSessionAccountInfo {
  public:
    std::unique_ptr<TAccountInfo> Create() const override {
        return std::make_unique<FakePopAccountInfo>();
    }
    void Assign(const TAccountInfo& source) override {
        TMailSessionAccountInfo::Assign(source);
        // AuthMode is taken only from a source of this same class; any other source leaves it as
        // it was.
        if (auto* s = dynamic_cast<const FakePopAccountInfo*>(&source)) AuthMode = s->AuthMode;
    }
    const TMailSessionClass* GetSessionClass() const override {
        // Looked up on each call, so the result can change once the name is registered.
        return FindMailSessionClass("FakeSessionPOP3");
    }
    int AuthMode = 0;
};

FakePopAccountInfo sample() {
    FakePopAccountInfo a;
    a.Server = "pop.example.com";
    a.Port = 995;
    a.UserName = "joe";
    a.Password = "secret";
    a.DisplayName = "Work";
    a.AccountKey = "acc1";
    a.Tag = 3;
    a.UsesSSL = true;
    a.AuthMode = 2;
    a.AddError(2100, 0, "connect failed", false, 1, "");
    return a;
}

TEST(AccountInfo, CloneKeepsTheClassAndEveryField) {
    FakePopAccountInfo a = sample();
    std::unique_ptr<TAccountInfo> c = a.Clone();
    auto* pop = dynamic_cast<FakePopAccountInfo*>(c.get());
    ASSERT_NE(pop, nullptr);
    EXPECT_TRUE(pop->Equals(a));
    // Checked apart because this class does not override Equals, so the comparison above does not
    // cover AuthMode.
    EXPECT_EQ(pop->AuthMode, 2);
    ASSERT_EQ(pop->Errors.size(), 1u);
    EXPECT_EQ(pop->Errors[0].Message, "connect failed");
    // The clone is independent.
    pop->AddError(2000, 0, "aborted", true, 0, "");
    EXPECT_EQ(a.Errors.size(), 1u);
    EXPECT_NE(a.CloneAs<FakePopAccountInfo>(), nullptr);
}

TEST(AccountInfo, EqualsIsAsymmetricBetweenTheLevels) {
    FakePopAccountInfo full = sample();
    TAccountInfo plain;
    // The source is the fuller type, so plain receives just what TAccountInfo can hold.
    plain.Assign(full);
    // The object on the left decides how much is compared: full also wants the session fields,
    // which plain lacks, while plain is content with the base ones.
    EXPECT_FALSE(full.Equals(plain));
    EXPECT_TRUE(plain.Equals(full));
}

TEST(AccountInfo, EqualityIgnoresErrorsButNotTheOtherFields) {
    FakePopAccountInfo a = sample(), b = sample();
    // Comes on top of the error from sample(), so the two lists differ in length and content.
    b.AddError(2200, 5, "x", false, 0, "");
    EXPECT_TRUE(a.Equals(b));
    struct Change {
        const char* what;
        std::function<void(FakePopAccountInfo&)> apply;
    };
    // Server and UserName change only in letter case, which shows that both are compared exactly.
    std::vector<Change> changes = {
        {"Server", [](auto& x) { x.Server = "POP.example.com"; }},
        {"Port", [](auto& x) { x.Port = 110; }},
        {"UserName", [](auto& x) { x.UserName = "Joe"; }},
        {"Password", [](auto& x) { x.Password = "other"; }},
        {"DisplayName", [](auto& x) { x.DisplayName = "Home"; }},
        {"AccountKey", [](auto& x) { x.AccountKey = "acc2"; }},
        {"Tag", [](auto& x) { x.Tag = 4; }},
        {"UsesSSL", [](auto& x) { x.UsesSSL = false; }},
    };
    for (auto& c : changes) {
        // A fresh sample for each change keeps the difference to a single field, named in the
        // message on failure.
        FakePopAccountInfo d = sample();
        c.apply(d);
        EXPECT_FALSE(a.Equals(d)) << c.what;
    }
}

TEST(AccountInfo, AssignFromAPlainInfoChangesOnlyTheBaseFields) {
    FakePopAccountInfo a = sample();
    TAccountInfo plain;
    plain.Server = "other";
    plain.Port = 1;
    plain.UserName = "u";
    plain.Password = "p";
    a.Assign(plain);
    EXPECT_EQ(a.Server, "other");
    EXPECT_EQ(a.Port, 1);
    EXPECT_EQ(a.UserName, "u");
    EXPECT_EQ(a.Password, "p");
    EXPECT_EQ(a.DisplayName, "Work");
    EXPECT_EQ(a.AccountKey, "acc1");
    EXPECT_EQ(a.Tag, 3);
    EXPECT_TRUE(a.UsesSSL);
    EXPECT_EQ(a.Errors.size(), 1u);
}

TEST(AccountInfo, FindErrorFromEitherEnd) {
    FakePopAccountInfo a;
    a.AddError(2000, 0, "a", false, 0, "");
    a.AddErrorInfo(MakeMailSessionErrorInfo(2100, 7, "b", true, 3, "msg-1"));
    a.AddError(2000, 0, "c", false, 0, "");
    // Code 2000 is stored at 0 and 2: true searches from the end and finds 2, false from the start
    // and finds 0.
    EXPECT_EQ(a.FindError(2000, true), 2);
    EXPECT_EQ(a.FindError(2000, false), 0);
    EXPECT_EQ(a.FindError(2300, false), -1);
    EXPECT_EQ(a.FindError(2300, true), -1);
    const auto& e = a.Errors[1];
    EXPECT_EQ(e.ExtendedCode, 7);
    EXPECT_TRUE(e.Secondary);
    EXPECT_EQ(e.State, 3);
    EXPECT_EQ(e.Detail, "msg-1");
}

TEST(AccountInfo, SessionClassComesFromTheRegistry) {
    FakePopAccountInfo a;
    // Has to precede the registration below, and relies on no earlier test having registered this
    // name.
    EXPECT_EQ(a.GetSessionClass(), nullptr);
    int made = 0;
    RegisterMailSessionClass({"FakeSessionPOP3", [&](const TMailSessionAccountInfo& acc) {
                                  EXPECT_EQ(acc.AccountKey, "k");
                                  ++made;
                                  // An empty pointer is enough, as the test counts calls through
                                  // made and needs no real session.
                                  return std::shared_ptr<TMailSession>();
                              }});
    const TMailSessionClass* cls = a.GetSessionClass();
    ASSERT_NE(cls, nullptr);
    EXPECT_EQ(cls->Name, "FakeSessionPOP3");
    // Must be set before Create, because the registered function checks the key of the account it
    // is given.
    a.AccountKey = "k";
    cls->Create(a);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(FindMailSessionClass("fakesessionpop3"), nullptr);  // names are exact
}

}  // namespace
