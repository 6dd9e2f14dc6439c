// The judged-message list: what listeners are told, how marks follow the
// sender, ownership, and the seen-message file across runs.
#include "quorvane/core/heuristic_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "platform/testing/testing.h"
#include "quorvane/core/tests/judging_fixture.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using testing_support::JudgingTest;
using TEmailPtr = THeuristicEmailList::TEmailPtr;

class HeuristicListTest : public JudgingTest {
  protected:
    void TearDown() override {
        // DebugMode outlives the test object, so it is switched off here, or later tests would
        // find list changes in their logs.
        DebugMode = false;
        JudgingTest::TearDown();
    }

  public:
    // A judged message as the controller makes one; the ID is built from
    // the number, the UIDL and the account.
    TEmailPtr Make(const std::string& uidl, const std::string& from, int msgNum = 1,
                   const std::string& subject = "hello") {
        // The same UIDL and number give the same ID on each call, and the merge tests rely on this
        // to build a second message that the list takes for the first.
        auto m = std::make_shared<THeuristicEmail>();
        m->SetUIDL(uidl);
        std::vector<std::string> lines{"Subject: " + subject};
        // An empty sender leaves out the whole From line, which gives a message without a sender
        // and not one with an empty address.
        if (!from.empty()) lines.push_back("From: " + from);
        lines.push_back("Received: from relay.example (relay.example [192.0.2.5]) by mx.example");
        lines.push_back("");
        lines.push_back("body");
        m->SetMessage(account, msgNum, 100, lines);
        m->SetAccountPrefs(accountFolder);
        return m;
    }
};

// --- notifications ------------------------------------------------------------------

struct Seen {
    // A copy of what the list reports during one call. The list resets these values after
    // notifying, so they cannot be read once the change is over.
    THeuristicEmailList::TPendingChange kind;
    int index;
    bool withEmail;
    bool operator==(const Seen&) const = default;
};

// Test failures print the recorded sequence through this operator, with the kind as its number.
std::ostream& operator<<(std::ostream& os, const Seen& s) {
    return os << "{" << int(s.kind) << ", " << s.index << ", " << s.withEmail << "}";
}

TEST_F(HeuristicListTest, ListenersSeeEachChangeAsThePendingKindDescribesIt) {
    using L = THeuristicEmailList;
    // Each action receives the fixture as a HeuristicListTest reference. That is why Make is
    // public there: the class that the test macro derives may not reach a protected member through
    // a reference to its base.
    struct Case {
        const char* name;
        // Runs on a list that already holds one message with ID of Make("u0", ...).
        std::function<void(L&, HeuristicListTest&)> run;
        std::vector<Seen> expected;
    } cases[] = {
        {"a new message: single add, then many",
         [](L& l, HeuristicListTest& t) {
             // Outside a batch a change is told twice, first with its kind, index and message,
             // then as pcMany with index -1 and no message.
             TEmailPtr m = t.Make("u1", "a@example.com");
             EXPECT_EQ(l.AddOrMerge(m, true), 1);
         },
         {{L::pcSingleAdd, 1, true}, {L::pcMany, -1, false}}},
        {"a listed ID merged in place: many only",
         [](L& l, HeuristicListTest& t) {
             // With true, the listed object stays and takes over the new content. The pointer that
             // was passed in is redirected to it, so callers must go on with that pointer and not
             // with the message they built.
             TEmailPtr listed = l.GetEmail(0);
             TEmailPtr m = t.Make("u0", "a@example.com", 1, "fresh subject");
             EXPECT_EQ(l.AddOrMerge(m, true), 0);
             EXPECT_EQ(m, listed);
             EXPECT_EQ(l.GetEmail(0), listed);
             EXPECT_EQ(listed->Subject, "fresh subject");
         },
         {{L::pcMany, -1, false}}},
        {"a listed ID replaced: add, remove of the old one, many",
         [](L& l, HeuristicListTest& t) {
             // With false, the new message goes in at index 0 and pushes the old one to 1, from
             // where it is removed. That explains the indexes 0 and 1 in the two single notices,
             // while the count stays at 1.
             TEmailPtr old = l.GetEmail(0);
             TEmailPtr m = t.Make("u0", "a@example.com");
             EXPECT_EQ(l.AddOrMerge(m, false), 0);
             EXPECT_EQ(l.Count(), 1);
             EXPECT_EQ(l.GetEmail(0), m);
             EXPECT_NE(m, old);
         },
         {{L::pcSingleAdd, 0, true}, {L::pcSingleRemove, 1, true}, {L::pcMany, -1, false}}},
        {"two changes in a batch: one many",
         [](L& l, HeuristicListTest& t) {
             // The batch ends with the scope, after both changes, so listeners hear once and
             // without details.
             L::ChangeBatch batch(l);
             l.Add(t.Make("u1", "a@example.com"));
             l.Delete(0);
         },
         {{L::pcMany, -1, false}}},
        {"one change in a batch is still many",
         [](L& l, HeuristicListTest& t) {
             L::ChangeBatch batch(l);
             l.Add(t.Make("u1", "a@example.com"));
         },
         {{L::pcMany, -1, false}}},
        {"an empty batch: many",
         [](L& l, HeuristicListTest&) {
             // Batches nest by depth: the inner end is silent, the outer one notifies even though
             // nothing changed, and the surplus end is ignored.
             l.BeginChange();
             l.BeginChange();
             l.EndChange();
             l.EndChange();
             l.EndChange();  // unbalanced: nothing
         },
         {{L::pcMany, -1, false}}},
        {"insert and remove",
         [](L& l, HeuristicListTest& t) {
             TEmailPtr m = t.Make("u1", "a@example.com");
             l.Insert(0, m);
             // Remove returns the index at which the message was found. The second call finds
             // nothing, returns -1 and sends no notice, so just two changes are expected.
             EXPECT_EQ(l.Remove(m.get()), 0);
             EXPECT_EQ(l.Remove(m.get()), -1);
         },
         {{L::pcSingleAdd, 0, true}, {L::pcSingleRemove, 0, true}}},
        {"an update told by the owner",
         [](L& l, HeuristicListTest&) { l.NotifyChange(L::ckUpdate, 0, l.GetEmail(0)); },
         {{L::pcSingleUpdate, 0, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        THeuristicEmailList list(true, "MainList");
        // Added before the listener is attached, so this first message does not appear in the
        // recorded sequence.
        list.Add(Make("u0", "a@example.com"));
        std::vector<Seen> seen;
        list.AddChangeListener([&](THeuristicEmailList& sender) {
            EXPECT_EQ(&sender, &list);
            EXPECT_TRUE(sender.Notifying());
            // A message is present for the single kinds and absent for pcMany, so a listener must
            // look at the kind before it uses the pointer.
            EXPECT_EQ(sender.LastChangeEmail() != nullptr, sender.LastChangeKind() != L::pcMany);
            seen.push_back({sender.LastChangeKind(), sender.LastChangeIndex(),
                            sender.LastChangeEmail() != nullptr});
        });
        c.run(list, *this);
        EXPECT_EQ(seen, c.expected);
        // After the action the list has to be back at rest: not notifying, no kind, index -1.
        EXPECT_FALSE(list.Notifying());
        EXPECT_EQ(list.LastChangeKind(), L::pcNone);
        EXPECT_EQ(list.LastChangeIndex(), -1);
    }
}

// Listeners run in the order in which they were added, and a later one does not replace an earlier
// one.
TEST_F(HeuristicListTest, EveryListenerIsCalledInOrder) {
    THeuristicEmailList list(false);
    std::string order;
    list.AddChangeListener([&](THeuristicEmailList&) { order += "a"; });
    list.AddChangeListener([&](THeuristicEmailList&) { order += "b"; });
    list.Add(Make("u1", "x@example.com"));
    EXPECT_EQ(order, "ab");
}

TEST_F(HeuristicListTest, DebugModeLogsEveryChange) {
    DebugMode = true;
    THeuristicEmailList named(true, "MainList");
    THeuristicEmailList longName(false, "Abst selection");
    THeuristicEmailList shortName(false, "sel");
    THeuristicEmailList unnamed(false);
    TEmailPtr m = Make("u1", "Ann <ann@example.com>", 1, "Hi there");
    named.Add(m);
    {
        // Inside the batch the depth in the log is 1. Each line shows the pending kind as it was
        // before that change, so the update says "none" and the next line says "single update".
        THeuristicEmailList::ChangeBatch batch(named);
        named.NotifyChange(THeuristicEmailList::ckUpdate, 0, nullptr);
        named.NotifyChange(THeuristicEmailList::ckOther, 0, m);
    }
    longName.Add(m);
    shortName.Add(m);
    // Added twice to compare the two tags: a list without a name still needs one that stays the
    // same from change to change.
    unnamed.Add(m);
    unnamed.Add(m);
    const std::vector<std::string> lines = NewLogLines();
    // One line for the first add, two for the changes in the batch, one bare tag after them, and
    // one for each of the four remaining adds.
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0],
              "[List MainList] Adding email in index 0, changes made: none (change depth 0), "
              "email: u1 - \"Hi there\" from \"Ann <ann@example.com>\"");
    EXPECT_EQ(lines[1],
              "[List MainList] Updating email in index 0, changes made: none (change depth 1), "
              "email is nil.");
    EXPECT_EQ(lines[2],
              "[List MainList] <Other> email in index 0, changes made: single update (change "
              "depth 1), email: u1 - \"Hi there\" from \"Ann <ann@example.com>\"");
    EXPECT_EQ(lines[3], "[List MainList] ");
    // Names are cut after nine characters and padded on the left to eight, so "sel" gets five
    // blanks in front.
    EXPECT_EQ(lines[4].substr(0, 17), "[List Abst sele] ");
    EXPECT_EQ(lines[5].substr(0, 16), "[List      sel] ");
    // An unnamed list: eight hexadecimal digits, the same for each change.
    ASSERT_GE(lines[6].size(), 17u);
    EXPECT_EQ(lines[6].substr(0, 6), "[List ");
    // The tag starts at position 6, so eight hex digits put the first other character at 14.
    EXPECT_EQ(lines[6].find_first_not_of("0123456789ABCDEF", 6), 14u);
    EXPECT_EQ(lines[6].substr(14, 2), "] ");
    EXPECT_EQ(lines[6].substr(0, 16), lines[7].substr(0, 16));
}

// Reading outside the list gives null, a message box and a log line, whereas Delete and Insert
// throw. A caller of GetEmail therefore has to test for null.
TEST_F(HeuristicListTest, GetEmailOutsideTheListReportsH239) {
    THeuristicEmailList list(true);
    list.Add(Make("u1", "x@example.com"));
    EXPECT_NE(list.GetEmail(0), nullptr);
    EXPECT_EQ(list.GetEmail(1), nullptr);
    EXPECT_EQ(list.GetEmail(-1), nullptr);
    // The valid call at index 0 must show nothing, so two boxes come from the two bad indexes.
    ASSERT_EQ(boxes.shown().size(), 2u);
    EXPECT_NE(boxes.shown()[0].text.find("Cryptic error message H239"), std::string::npos);
    const auto lines = NewLogLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Index: 1  Count: 1  @Object: nil"),
              lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Index: -1  Count: 1  @Object: nil"),
              lines.end());
    EXPECT_THROW(list.Delete(1), std::out_of_range);
    // With one entry, inserting at 1 would append, so 2 is the first index out of range.
    EXPECT_THROW(list.Insert(2, Make("u2", "x@example.com")), std::out_of_range);
}

TEST_F(HeuristicListTest, IndexOfIDIsExactAndFindsTheFirst) {
    THeuristicEmailList list(false);
    TEmailPtr a = Make("Abc", "x@example.com");
    list.Add(a);
    // A list that does not own its messages may hold the same one twice; the search has to return
    // the first position.
    list.Add(a);
    EXPECT_EQ(list.IndexOfID(a->ID), 0);
    std::string upper = a->ID;
    // The cast matters because toupper is undefined for negative char values.
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(list.IndexOfID(upper), -1);
    EXPECT_EQ(list.IndexOfID(""), -1);
}

// --- ownership ----------------------------------------------------------------------

TEST_F(HeuristicListTest, AMessageLetGoByItsOwningListLeavesTheLookupQueue) {
    // The queue of waiting lookups holds plain pointers that keep nothing alive. An owning list
    // must therefore take a message out of the queue when it lets go of it, whichever way that
    // happens.
    THeuristicEmailList owner(true, "MainList");
    THeuristicEmailList view(false, "view");
    TEmailPtr a = Make("u1", "x@example.com");
    TEmailPtr b = Make("u2", "x@example.com", 2);
    TEmailPtr c = Make("u3", "x@example.com", 3);
    for (const TEmailPtr& m : {a, b, c}) {
        owner.Add(m);
        view.Add(m);
        m->RequestRBLLookup();
    }
    ASSERT_NE(rbl, nullptr);
    ASSERT_EQ(rbl->Waiting.size(), 3u);

    // A view letting a message go changes nothing for it.
    view.Remove(a.get());
    // Still three: a list that does not own the message leaves its queue entry alone.
    EXPECT_EQ(rbl->Waiting.size(), 3u);
    EXPECT_EQ(owner.Remove(a.get()), 0);
    // After a has gone, b has moved up to index 0, so this deletes b and leaves c as the one
    // waiting.
    owner.Delete(0);
    EXPECT_EQ(rbl->Waiting, std::vector<THeuristicEmail*>{c.get()});
    // The view still holds b safely.
    EXPECT_EQ(view.GetEmail(0)->ID, b->ID);

    // A merge lets the given message go; the listed one stays queued.
    TEmailPtr again = Make("u3", "x@example.com", 3);
    // The queue holds two messages with the same ID now, because it keeps objects and not IDs.
    again->RequestRBLLookup();
    ASSERT_EQ(rbl->Waiting.size(), 2u);
    // AddOrMerge redirects "again" to c. This second pointer keeps the given message alive, so its
    // leaving the queue is the work of the merge and not of its destruction.
    TEmailPtr given = again;
    owner.AddOrMerge(again, true);
    EXPECT_EQ(again, c);
    EXPECT_EQ(rbl->Waiting, std::vector<THeuristicEmail*>{c.get()});
    given.reset();

    // Clear has to release each message in the same way as Remove and Delete.
    owner.Clear();
    EXPECT_TRUE(rbl->Waiting.empty());
}

TEST_F(HeuristicListTest, AnOwningListsEndLetsEveryMessageGo) {
    TEmailPtr a = Make("u1", "x@example.com");
    {
        // The inner scope ends the list while a is still held outside, so the destructor has to
        // empty the queue and take its handler off the message.
        THeuristicEmailList owner(true);
        owner.Add(a);
        a->RequestRBLLookup();
        ASSERT_EQ(rbl->Waiting.size(), 1u);
    }
    EXPECT_TRUE(rbl->Waiting.empty());
    // The message outlived its list: its mark handler calls nothing, and a
    // new owner may take it.
    a->SetUserMark(maBlacklist);
    THeuristicEmailList next(true);
    EXPECT_NO_THROW(next.Add(a));
}

// An owning list claims a message through its mark handler, so a second owner would cut the first
// one off from the user's marks. Lists that do not own may share it freely.
TEST_F(HeuristicListTest, AMessageHasOneOwningList) {
    const std::string text = "THeuristic email added to two THeuristicEmailList's";
    THeuristicEmailList first(true), second(true), view(false);
    TEmailPtr a = Make("u1", "x@example.com");
    first.Add(a);
    EXPECT_NO_THROW(view.Add(a));
    // Caught by hand instead of with EXPECT_THROW, so that the text can be compared too.
    try {
        second.Add(a);
        FAIL() << "no exception";
    } catch (const EHeuristicEmailListError& e) {
        EXPECT_EQ(e.what(), text);
    }
    // The refusal comes before the message is stored, so the second list is still empty.
    EXPECT_EQ(second.Count(), 0);
    // With true the same objects would be shared between two owners, which fails just like Add.
    EXPECT_THROW(second.AssignFrom(first, true), EHeuristicEmailListError);

    // Copies may go to another owning list; the copies are new messages.
    second.AssignFrom(first, false);
    ASSERT_EQ(second.Count(), 1);
    EXPECT_NE(second.GetEmail(0), a);
    EXPECT_EQ(second.GetEmail(0)->ID, a->ID);

    // A handler that is not a list's.
    TEmailPtr b = Make("u2", "x@example.com");
    // A foreign handler blocks an owning list, which would otherwise overwrite it. The view
    // accepts the message because it installs no handler.
    b->OnMarkChange = [](THeuristicEmail&, bool, bool, bool) {};
    EXPECT_THROW(first.Add(b), EHeuristicEmailListError);
    EXPECT_NO_THROW(view.Add(b));

    // Once let go, a message may join another owning list.
    first.Remove(a.get());
    EXPECT_NO_THROW(second.Add(a));
}

// --- marks --------------------------------------------------------------------------

TEST_F(HeuristicListTest, TheUsersMarksFollowTheSender) {
    // Senders match by address without regard to case or display name, so the first two messages
    // count as one sender.
    THeuristicEmailList list(true, "MainList");
    TEmailPtr first = Make("u1", "Spammer <Spam@Example.com>", 1);
    TEmailPtr second = Make("u2", "spam@example.com", 2);
    TEmailPtr other = Make("u3", "friend@example.com", 3);
    TEmailPtr noSender = Make("u4", "", 4);
    TEmailPtr noSenderToo = Make("u5", "", 5);
    for (const TEmailPtr& m : {first, second, other, noSender, noSenderToo}) list.Add(m);
    second->SetUserMark(maFriendsList);
    ASSERT_EQ(first->UserMarks[maFriendsList], 1);  // followed the sender

    // The blacklist mark replaces the friends mark on both messages: the old one returns to 0
    // while the new one becomes 1.
    first->SetUserMark(maBlacklist);
    for (const TEmailPtr& m : {first, second}) {
        EXPECT_EQ(m->UserMarks[maBlacklist], 1);
        EXPECT_EQ(m->UserMarks[maFriendsList], 0);
    }
    EXPECT_EQ(other->UserMarks, (std::array<uint8_t, 5>{}));

    // A mark that the user takes back is stored as 2, distinct from 0 for a message that was never
    // touched. This state follows the sender as well.
    second->ClearUserMark(maBlacklist);
    EXPECT_EQ(first->UserMarks[maBlacklist], 2);
    EXPECT_EQ(second->UserMarks[maBlacklist], 2);
    EXPECT_EQ(other->UserMarks[maBlacklist], 0);

    // Two messages without a sender do not count as the same sender, or marking one would mark all
    // of them.
    noSender->SetUserMark(maBlacklist);
    EXPECT_EQ(noSenderToo->UserMarks[maBlacklist], 0);
    EXPECT_EQ(other->UserMarks[maBlacklist], 0);

    try {
        // Calls the handler that the list installed directly, with a combination it must refuse.
        first->OnMarkChange(*first, true, false, true);
        FAIL() << "no exception";
    } catch (const EHeuristicEmailListError& e) {
        EXPECT_STREQ(e.what(), "Whitelist cannot be added to heuristically");
    }
}

TEST_F(HeuristicListTest, AHeuristicBlacklistSuggestionMarksTheSameSender) {
    THeuristicEmailList list(true, "MainList");
    TEmailPtr listed = Make("u1", "spam@example.com", 1);
    // The capital letter and the trailing blank must not keep this from matching the first
    // address.
    TEmailPtr same = Make("u2", "Spam@example.com ", 2);
    TEmailPtr other = Make("u3", "friend@example.com", 3);
    for (const TEmailPtr& m : {listed, same, other}) list.Add(m);

    listed->HeuristicFlags |= hfBlacklisted;  // what CheckBlacklist sets
    listed->UpdateSuggestedActions();
    // The message that caused the suggestion carries BlacklistSuggested, while others from its
    // sender carry SameSenderSuggested. Keeping the two apart lets the second be worked out again
    // from the first.
    EXPECT_TRUE(listed->BlacklistSuggested);
    EXPECT_TRUE(same->SameSenderSuggested);
    EXPECT_FALSE(other->SameSenderSuggested);
    // The result is a set of bits indexed by mark, so a message with no finding of its own still
    // suggests the blacklist because of its sender.
    EXPECT_TRUE(same->UpdateSuggestedActions() & (1u << maBlacklist));

    // Withdrawn: the marks are recomputed from the remaining suggestions.
    listed->HeuristicFlags &= ~hfBlacklisted;
    // With the last suggestion for this sender gone, the mark on the other message has to go too,
    // even though nothing was changed on that message itself.
    listed->UpdateSuggestedActions();
    EXPECT_FALSE(listed->BlacklistSuggested);
    EXPECT_FALSE(same->SameSenderSuggested);
}

TEST_F(HeuristicListTest, UpdateSenderMarksRecomputesFromTheSuggestedSenders) {
    THeuristicEmailList list(false);
    TEmailPtr suggested = Make("u1", "spam@example.com", 1);
    TEmailPtr same = Make("u2", "SPAM@example.com", 2);
    TEmailPtr stale = Make("u3", "friend@example.com", 3);
    TEmailPtr noSender = Make("u4", "", 4);
    TEmailPtr noSenderToo = Make("u5", "", 5);
    for (const TEmailPtr& m : {suggested, same, stale, noSender, noSenderToo}) list.Add(m);
    // The fields are set directly and the list owns nothing, so no handler has run and the three
    // messages are out of step until the call below.
    suggested->BlacklistSuggested = true;
    noSender->BlacklistSuggested = true;
    stale->SameSenderSuggested = true;
    list.UpdateSenderMarks();
    // The message that started the suggestion is marked as well, not just the others from its
    // sender.
    EXPECT_TRUE(suggested->SameSenderSuggested);
    EXPECT_TRUE(same->SameSenderSuggested);
    // The old mark has no suggested sender behind it any more, so the marks are rebuilt and not
    // merely added to.
    EXPECT_FALSE(stale->SameSenderSuggested);
    // Without a sender, a suggestion marks nobody, not even its own message.
    EXPECT_FALSE(noSender->SameSenderSuggested);
    EXPECT_FALSE(noSenderToo->SameSenderSuggested);
}

// --- the seen-message file --------------------------------------------------------------

class SeenEmailTest : public HeuristicListTest {
  protected:
    fs::path File() const { return SeenEmailFile(); }
    void WriteSeen(const std::string& text) { platform::testing::WriteFile(File(), text); }
    std::string ReadSeen() const { return platform::testing::ReadFile(File()); }

    // The last two ways use Insert because it does not look up the remembered lines. The line is
    // then still there for Delete or Remove to act on.
    enum How { Added, AddedAndPreviewed, InsertedThenDeleted, InsertedThenRemoved };
    struct Listed {
        std::string uidl, folder;
        How how = Added;
    };
    // One run of the program: a list reads the file, the messages arrive,
    // the list is saved. Returns which messages came out seen.
    std::vector<bool> Run(const std::vector<Listed>& listed) {
        // A new list for each call stands for a new start of the program, so the file is the one
        // thing carried from run to run.
        THeuristicEmailList list(true, "MainList");
        std::vector<bool> seen;
        int n = 0;
        for (const Listed& l : listed) {
            TEmailPtr m = Make(l.uidl, "x@example.com", ++n);
            // The folder is the part after ";" in the file, and with the UIDL it forms the key
            // that Add looks up.
            m->AccountFolder = l.folder;
            switch (l.how) {
                case Added:
                case AddedAndPreviewed:
                    list.Add(m);
                    break;
                case InsertedThenDeleted:
                    list.Insert(list.Count(), m);
                    list.Delete(list.Count() - 1);
                    break;
                case InsertedThenRemoved:
                    list.Insert(list.Count(), m);
                    list.Remove(m.get());
                    break;
            }
            // Noted before the preview flag is set, so the result shows what came from the file
            // and not what this run did.
            seen.push_back((m->StateFlags & msSeen) != 0);
            if (l.how == AddedAndPreviewed) m->SetStateFlags(m->StateFlags | msSeen);
        }
        // Saved while the list still holds its messages, because the save needs both their seen
        // flags and the accounts they belong to.
        list.SaveSeenEmails();
        return seen;
    }
};

// A save writes the listed messages that are seen, then those remembered lines whose account has
// no listed message. With u1 of acc1 listed, "u9;acc1" is dropped, as that account no longer
// offers u9, while "u7;acc2" stays because nothing is known about acc2.
TEST_F(SeenEmailTest, PreviewedMessagesAreRememberedAcrossRuns) {
    struct Case {
        const char* name;
        // No value means that the file does not exist, which differs from a file with no lines.
        std::optional<std::string> before;
        std::vector<Listed> listed;
        std::vector<bool> seen;  // in the first run
        std::string after;       // after each of three runs
    } cases[] = {
        {"no file: nothing is seen, nothing remembered",
         std::nullopt,
         {{"u1", "acc1"}},
         {false},
         ""},
        {"a previewed message is written",
         std::nullopt,
         {{"u1", "acc1", AddedAndPreviewed}, {"u2", "acc1"}},
         {false, false},
         "u1;acc1\r\n"},
        {"a remembered message comes back seen and stays remembered",
         "u1;acc1\r\n",
         {{"u1", "acc1"}, {"u2", "acc1"}},
         {true, false},
         "u1;acc1\r\n"},
        {"keys match without regard to case",
         "U1;ACC1\r\n",
         {{"u1", "acc1"}},
         {true},
         "u1;acc1\r\n"},
        {"an account with no listed message keeps its lines",
         "u7;acc2\nu8;acc2\n",
         {{"u1", "acc1"}},
         {false},
         "u7;acc2\r\nu8;acc2\r\n"},
        {"an account listed without the message drops the line",
         "u9;acc1\r\nu7;acc2\r\n",
         {{"u1", "acc1"}},
         {false},
         "u7;acc2\r\n"},
        {"the account part compares without regard to case",
         "u9;ACC1\r\n",
         {{"u1", "acc1"}},
         {false},
         ""},
        {"a line without \";\" is its own account part",
         "acc1\r\nlonely\r\n",
         {{"u1", "acc1"}},
         {false},
         "lonely\r\n"},
        {"a message without a UIDL", ";acc1\r\n", {{"", "acc1"}}, {true}, ";acc1\r\n"},
        {"seen messages come first, then the remembered lines",
         "u7;acc2\r\n",
         {{"u2", "acc1", AddedAndPreviewed}, {"u1", "acc1", AddedAndPreviewed}},
         {false, false},
         "u2;acc1\r\nu1;acc1\r\nu7;acc2\r\n"},
        {"deleting forgets a remembered line",
         "u1;acc2\r\n",
         {{"u1", "acc2", InsertedThenDeleted}},
         {false},
         ""},
        {"removing keeps it",
         "u1;acc2\r\n",
         {{"u1", "acc2", InsertedThenRemoved}},
         {false},
         "u1;acc2\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The error code overload does not throw, so the first case may start without a file.
        std::error_code ec;
        fs::remove(File(), ec);
        if (c.before) WriteSeen(*c.before);
        EXPECT_EQ(Run(c.listed), c.seen);
        EXPECT_EQ(ReadSeen(), c.after);
        // Repeated runs must not change the file further. The seen results are not compared again,
        // since a message previewed in the first run rightly comes back as seen in the second.
        for (int run = 2; run <= 3; ++run) {
            Run(c.listed);
            EXPECT_EQ(ReadSeen(), c.after) << "run " << run;
        }
    }
    // The file lists the user's mail, so no rights may be granted to the group or to others.
    EXPECT_EQ(fs::status(File()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

// A list that does not own its messages reads the file too. The line it matches is taken out of
// the remembered ones, because from then on the flag on the message carries that fact.
TEST_F(SeenEmailTest, TheWaitingListAlsoClaimsRememberedLines) {
    WriteSeen("u1;acc1\r\n");
    THeuristicEmailList view(false, "RBL mail");
    TEmailPtr m = Make("u1", "x@example.com");
    m->AccountFolder = "acc1";
    view.Add(m);
    EXPECT_TRUE(m->StateFlags & msSeen);
    // No value would mean that the file could not be read. Here it was read, and its one line has
    // been used up.
    ASSERT_TRUE(view.SeenLines());
    EXPECT_TRUE(view.SeenLines()->empty());
}

TEST_F(SeenEmailTest, AnUnreadableFileGivesNoMemory) {
    // Reading a folder as a file fails for root too, which missing rights would not achieve.
    fs::create_directories(File());  // a folder where the file should be
    THeuristicEmailList list(true);
    EXPECT_FALSE(list.SeenLines());
    TEmailPtr m = Make("u1", "x@example.com");
    list.Add(m);
    EXPECT_FALSE(m->StateFlags & msSeen);
    // Loading again must give the same answer, not an empty list that would pass for a file
    // without lines.
    list.LoadSeenEmails();
    EXPECT_FALSE(list.SeenLines());
}

// Runs `save` where the data folder cannot be written: as a user without
// rights when the tests run as root (in a child process), else with the
// folder made read-only. Returns the number of log lines the save wrote.
int SaveWhereTheFolderCannotBeWritten(const fs::path& folder, const std::function<size_t()>& save) {
    ::chmod(folder.c_str(), 0500);
    // The value -1 remains if the child cannot be started or fails, so the caller's comparison
    // fails instead of passing by chance.
    int lines = -1;
    // Root can write in spite of the folder's mode, so in that case the rights have to be given
    // up.
    if (::geteuid() != 0) {
        lines = static_cast<int>(save());
    } else {
        // Done in a child because the change of user cannot be undone and would affect the tests
        // that follow.
        const pid_t child = ::fork();
        if (child == 0) {
            // The group goes first, since it can no longer be changed once the user is not root.
            // The child leaves with _exit so that it does not run the exit handlers of the test
            // program. An exit status holds 8 bits, so the count is capped at 200: 300 would
            // arrive as 44, and 255 is kept for failure.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(255);
            ::_exit(static_cast<int>(std::min<size_t>(save(), 200)));
        }
        int status = 0;
        // The count is taken over only when the child ended normally and had changed its user; a
        // crash leaves the -1.
        if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
            WEXITSTATUS(status) != 255)
            lines = WEXITSTATUS(status);
    }
    ::chmod(folder.c_str(), 0700);
    return lines;
}

TEST_F(SeenEmailTest, AFailedSaveLeavesTheOldFileAndLogsOneLine) {
    WriteSeen("u1;acc1\r\nu7;acc2\r\n");
    THeuristicEmailList list(true);
    TEmailPtr m = Make("u2", "x@example.com");
    m->AccountFolder = "acc1";
    list.Add(m);
    // A save that worked would write "u2;acc1" and "u7;acc2" and drop u1, so the old content below
    // can only remain if nothing was written.
    m->SetStateFlags(m->StateFlags | msSeen);
    const int lines = SaveWhereTheFolderCannotBeWritten(File().parent_path(), [&] {
        // The action may run in the child, so it reports through its return value. Lines logged
        // earlier are left out of the count.
        const size_t before = NewLogLines().size();
        list.SaveSeenEmails();
        const auto after = NewLogLines();
        // A wrong text returns 100, which the caller can tell from a wrong number of lines.
        for (size_t i = before; i < after.size(); ++i)
            if (after[i] !=
                "[    Error    ] Could not save the seen-message file " + File().string())
                return size_t{100};
        return after.size() - before;
    });
    EXPECT_EQ(lines, 1);
    EXPECT_EQ(ReadSeen(), "u1;acc1\r\nu7;acc2\r\n");
    EXPECT_TRUE(boxes.shown().empty());
    // Collects names that start with ".seenEmail": a broken-off save must not leave partial files
    // beside the real one.
    std::vector<std::string> leftovers;
    for (const auto& e : fs::directory_iterator(File().parent_path()))
        if (e.path().filename().string().rfind(".seenEmail", 0) == 0)
            leftovers.push_back(e.path().filename());
    EXPECT_TRUE(leftovers.empty());
}

// --- merging a re-fetched top ---------------------------------------------------------

TEST_F(HeuristicListTest, AMergedRefetchKeepsEachReceivedEntryOnce) {
    // The listed message starts with one Received entry and each fetch brings two. Appending
    // instead of replacing would give three in the first round and more in each later one.
    THeuristicEmailList list(true, "MainList");
    TEmailPtr listed = Make("u1", "x@example.com");
    list.Add(listed);
    for (int check = 0; check < 3; ++check) {
        // The check road: a fresh message takes the listed one's state, is
        // parsed again from the fetched lines and merged back.
        TEmailPtr fresh = Make("u1", "x@example.com");
        // The copied state already includes the old entries, so SetMessage has to clear them
        // before it reads the new lines.
        fresh->Assign(*listed);
        fresh->SetMessage(account, 1, 100,
                          {"Subject: hello", "From: x@example.com",
                           "Received: from relay.example (relay.example [192.0.2.5]) by mx",
                           "Received: from [198.51.100.7] by relay.example", "", "body"});
        list.AddOrMerge(fresh, true);
        // The merge redirects the pointer to the listed message, which stays the same object
        // through all three rounds.
        ASSERT_EQ(fresh, listed);
        EXPECT_EQ(listed->ReceivedFields.Count(), 2);
    }
}

TEST_F(HeuristicListTest, ACopyJudgesLikeItsOriginal) {
    auto original =
        JudgeLines({"Received: from mail.example.org (mail.example.org [192.0.2.10])",
                    "From: Alice <alice@example.org>", "To: bob@example.com",
                    "Cc: The Boss <boss@example.com>", "Subject: Our newsletter",
                    "Content-Type: text/html; charset=us-ascii", "",
                    "<html><body><img src=\"http://images.example.net/a.gif\">", "</body></html>"});
    TMessageFilterList filters;
    auto filter = std::make_unique<TMessageFilter>();
    filter->StatusText = "Copied to the boss";
    // The rule looks at the Cc text, so the copy can match "boss@" only if that field was carried
    // over.
    filter->AddRule(ffCC, foContains, "boss@");
    filters.Add(std::move(filter));

    auto copy = std::make_unique<THeuristicEmail>();
    copy->Assign(*original);
    for (THeuristicEmail* m : {original.get(), copy.get()}) {
        // Forces both messages to be judged anew. Otherwise the copy could just repeat a stored
        // result, and a field lost in copying would go unnoticed.
        m->Computed = false;
        m->ApplyFilters(filters);
    }
    EXPECT_EQ(copy->CarbonCopy, original->CarbonCopy);
    EXPECT_EQ(copy->ContentType, "text/html");
    EXPECT_EQ(copy->HeaderDigest, original->HeaderDigest);
    // Shows that the original has both findings, so the comparisons that follow are not between
    // two messages without any.
    EXPECT_TRUE(original->GetHeuristicFlags() & hfHtml);
    EXPECT_TRUE(original->GetHeuristicFlags() & hfFiltered);
    EXPECT_EQ(copy->GetHeuristicFlags(), original->GetHeuristicFlags());
    EXPECT_EQ(copy->GetStatusText(), original->GetStatusText());
    EXPECT_EQ(copy->SpamProbability(), original->SpamProbability());
    EXPECT_EQ(copy->UpdateSuggestedActions(), original->UpdateSuggestedActions());
}

}  // namespace
}  // namespace quorvane
