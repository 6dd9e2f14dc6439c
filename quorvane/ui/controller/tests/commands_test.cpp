// The controller's commands besides the mail roads, with every window they
// open faked: the action list, marking, the lists, the dialogs, the mail
// program, importing a message and the small commands.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <optional>

#include "quorvane/core/blacklist.h"
#include "quorvane/core/heuristic_list.h"
#include "quorvane/ui/controller/tests/command_fakes.h"

using namespace quorvane;
using namespace controller_fakes;
using platform::ports::MsgButtons;
using platform::ports::MsgIcon;
using platform::ports::MsgResult;

namespace {

class Commands : public CommandFixture {
  protected:
    // The boxes shown since the last call.
    std::vector<platform::ports::MessageBoxRequest> TakeBoxes() {
        // The copy is taken before the clearing, so a table test can call this before and after a
        // row and see just that row's boxes.
        auto shown = boxes.shown();
        boxes.clear();
        return shown;
    }
};

// --- the action list ------------------------------------------------------------------------

TEST_F(Commands, TheActionListIsTheTableInItsOrderWithCaptionsAndKeys) {
    Start();
    const auto actions = form->Actions();
    // The loop indexes both tables with the same i, so unequal sizes must stop the test here.
    ASSERT_EQ(actions.size(), std::size(kControllerActions));
    for (size_t i = 0; i < actions.size(); ++i) {
        SCOPED_TRACE(kControllerActions[i].Name);
        EXPECT_EQ(actions[i]->Name(), kControllerActions[i].Name);
        EXPECT_STREQ(actions[i]->Caption(), kControllerActions[i].Caption);
        // Every action runs something while enabled.
        EXPECT_TRUE(actions[i]->OnExecute);
    }
    // In a caption a single ampersand marks the access key and a double one shows as one
    // ampersand, so this reads "Blacklist & friends list" with B as the key.
    EXPECT_STREQ(form->OptionsBlacklistAction.Caption(), "&Blacklist && friends list");
    EXPECT_STREQ(form->OptionsBlacklistAction.Category(), "Settings");
    EXPECT_STREQ(form->OptionsBlacklistAction.ShortCut(), "Ctrl+B");
    EXPECT_STREQ(form->CheckDefaultAccountsAction.Hint(), "Check default mail accounts");
    // The spaces around the word belong to the caption and are compared too.
    EXPECT_STREQ(form->CancelAllRBLLookupsAction.Caption(), " Cancel  ");
    EXPECT_STREQ(form->ShowErrorDigestAction.ShortCut(), "Ctrl+E");
    EXPECT_STREQ(form->ErrorsDigestOptionsAction.ShortCut(), "Ctrl+E");

    ASSERT_EQ(std::size(kTrayMenu), 6u);
    EXPECT_STREQ(kTrayMenu[0].Action, "RestoreAction");
    EXPECT_TRUE(kTrayMenu[0].Default);
    // An entry with no action name is skipped by the loop below. The other names are plain strings
    // that FindAction has to resolve at run time, so a misspelt one is caught here and not by the
    // compiler.
    EXPECT_EQ(kTrayMenu[1].Action, nullptr);
    EXPECT_STREQ(kTrayMenu[3].Action, "CheckDefaultAccountsAction");
    EXPECT_STREQ(kTrayMenu[3].Caption, "Check mail");
    EXPECT_STREQ(kTrayMenu[5].Action, "ExitAction");
    for (const auto& entry : kTrayMenu)
        if (entry.Action) {
            EXPECT_NE(form->FindAction(entry.Action), nullptr) << entry.Action;
        }
}

TEST_F(Commands, StartUpChecksExtendedLoggingAndHidesTheDebugMenuOutsideDebugMode) {
    for (const bool debug : {false, true}) {
        SCOPED_TRACE(debug);
        // On the second turn the controller of the first one still exists. It has to go, and the
        // program log has to be finalized, before Start runs again.
        if (form) {
            form.reset();
            FinalizeProgramLog();
        }
        TPrefs stored;
        stored.SetOrAddPref("DebugMode", debug);
        stored.SetOrAddPref("extended logging", debug);
        // The settings have to be in the registry before Start, because the controller takes them
        // from there as it starts.
        ASSERT_TRUE(stored.SaveToRegistry(user.get(), kPrefsKey, false));
        Start();
        EXPECT_EQ(form->ExtendedLoggingAction.Checked(), debug);
        // The logging check mark is right straight after Start, while the debug menu is looked at
        // only once the posted start-up work has run.
        host.RunPosted();
        EXPECT_EQ(form->DebugAction.Visible(), debug);
    }
}

// --- marking ----------------------------------------------------------------------------------

enum class Road { UserVerbose, UserSilent, MarkOne, MarkTwo, MarkAll };

// One way to mark a message and what must come of it. In UserMarks 0 means that the user has not
// touched the action, 1 that it was set and 2 that it was cleared.
struct MarkRow {
    const char* name;
    Road road;
    TMessageAction action;
    bool set;
    const char* from;  // "": none
    uint16_t state;
    const char* bounceProblem;
    // The reply to queue, given only in rows that expect a question.
    std::optional<MsgResult> answer;
    uint8_t wantMark;  // UserMarks[action] of every message afterwards
    const char* wantText;  // "": no box
    const char* wantCaption;
    MsgIcon wantIcon;
    // Counts redraws and not messages: a command that marks two messages must still give 1.
    int wantRedraws;
};

// A message with msOnServer but not msCanBounce brings the warning about the SMTP server on the
// verbose road.
constexpr uint16_t kCan = msOnServer | msCanBounce;
constexpr const char* kNoFromBlack =
    "You cannot add the sender of this email to your blacklist as it does not contain a valid "
    "From: address. If you would still like to mark further messages from this source, you "
    "should be able to accomplish this with a filter.";
constexpr const char* kMultipleBounce =
    "You have already sent a bounce message for this email, are you sure you want to send more "
    "than one?";
constexpr const char* kFailedBounce =
    "Quorvane has already tried to bounce this email and could not (probably a forged return "
    "address), are you sure you want to try bouncing again?";
constexpr const char* kResubmit =
    "You have already reported this email as spam, do you want to submit it again?";
// "home mail" is the account name that Listed makes from the key "home".
constexpr const char* kNoSmtp =
    "You cannot bounce messages from this account (home mail) as you have not specified a SMTP "
    "server.";

TEST_F(Commands, MarkingFollowsTheRoadTheStateAndTheAnswer) {
    StartWithWindow();
    const MsgIcon none = MsgIcon::None;
    // The silent road shows no box for an absent From address, an earlier bounce or report, or a
    // lacking SMTP server, though without a From address the mark is still not set. After a failed
    // bounce it asks all the same. A command on one selected message speaks up about an absent
    // From address or a bounce problem; on two it passes over messages without a From address in
    // silence.
    const MarkRow rows[] = {
        {"user marks delete", Road::UserVerbose, maDelete, true, "ann@a.test", kCan, "", {}, 1, "",
         "", none, 0},
        {"user clears delete", Road::UserVerbose, maDelete, false, "ann@a.test", kCan, "", {}, 2,
         "", "", none, 0},
        {"no From for the blacklist, verbose", Road::UserVerbose, maBlacklist, true, "", kCan, "",
         {}, 0, kNoFromBlack, "Quorvane", none, 0},
        {"no From for the friends list, silent", Road::UserSilent, maFriendsList, true, "", kCan,
         "", {}, 0, "", "", none, 0},
        {"bounce problem, verbose", Road::UserVerbose, maBounce, true, "ann@a.test", kCan, "Forged",
         {}, 0, "You cannot bounce this email:\r\nForged", "Quorvane", none, 0},
        {"bounced before, No", Road::UserVerbose, maBounce, true, "ann@a.test", kCan | msBounced,
         "", MsgResult::No, 0, kMultipleBounce, "Multiple bounce warning", MsgIcon::Error, 0},
        {"bounced before, Yes", Road::UserVerbose, maBounce, true, "ann@a.test", kCan | msBounced,
         "", MsgResult::Yes, 1, kMultipleBounce, "Multiple bounce warning", MsgIcon::Error, 0},
        {"bounced before, silent", Road::UserSilent, maBounce, true, "ann@a.test", kCan | msBounced,
         "", {}, 1, "", "", none, 0},
        {"bounce failed asks even when silent", Road::UserSilent, maBounce, true, "ann@a.test",
         kCan | msBounceFailed, "", MsgResult::No, 0, kFailedBounce, "Failed bounce warning",
         MsgIcon::Error, 0},
        {"no SMTP server, verbose", Road::UserVerbose, maBounce, true, "ann@a.test", msOnServer, "",
         {}, 0, kNoSmtp, "Warning", MsgIcon::Warning, 0},
        {"no SMTP server, silent", Road::UserSilent, maBounce, true, "ann@a.test", msOnServer, "",
         {}, 1, "", "", none, 0},
        {"reported before, No", Road::UserVerbose, maReport, true, "ann@a.test", kCan | msReported,
         "", MsgResult::No, 0, kResubmit, "Multiple submit warning", MsgIcon::Error, 0},
        {"reported before, silent", Road::UserSilent, maReport, true, "ann@a.test",
         kCan | msReported, "", {}, 1, "", "", none, 0},
        {"mark one without From", Road::MarkOne, maBlacklist, true, "", kCan, "", {}, 0,
         kNoFromBlack, "Quorvane", none, 0},
        {"mark two without From", Road::MarkTwo, maBlacklist, true, "", kCan, "", {}, 0, "", "",
         none, 0},
        {"mark one bounced: no warning", Road::MarkOne, maBounce, true, "ann@a.test",
         kCan | msBounced, "", {}, 1, "", "", none, 1},
        {"mark two for deletion", Road::MarkTwo, maDelete, true, "ann@a.test", kCan, "", {}, 1, "",
         "", none, 1},
        {"mark one with a bounce problem", Road::MarkOne, maBounce, true, "ann@a.test", kCan,
         "Forged", {}, 0, "You cannot bounce this email:\r\nForged", "Quorvane", none, 0},
        {"mark all for deletion", Road::MarkAll, maDelete, true, "ann@a.test", kCan, "", {}, 1, "",
         "", none, 1},
        {"mark all for bouncing without SMTP server", Road::MarkAll, maBounce, true, "ann@a.test",
         msOnServer, "", {}, 1, "", "", none, 1},
        {"mark all for bouncing skips bounce problems", Road::MarkAll, maBounce, true, "ann@a.test",
         kCan, "Forged", {}, 0, "", "", none, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The rows share one controller, so the lists and the selection are emptied. Otherwise a
        // mark-all row would also reach the messages of earlier rows.
        form->MessageList().Clear();
        window.MessageList().Clear();
        window.selected.clear();
        std::vector<std::shared_ptr<THeuristicEmail>> messages;
        // Two messages bring out the behaviour for several at once, and show that a command which
        // marks both is redrawn once.
        const int count = row.road == Road::MarkTwo || row.road == Road::MarkAll ? 2 : 1;
        for (int i = 0; i < count; ++i) {
            auto m = Listed("home", std::string(row.name) + std::to_string(i), row.from, row.state);
            m->BounceProblem = row.bounceProblem;
            // Starting from zero makes a wanted mark of 0 mean that the road left the message
            // alone.
            m->UserMarks = {};
            messages.push_back(m);
            window.selected.push_back(m);
        }
        // Drops the redraws and boxes so far, so that the checks below see only what the road
        // itself causes.
        MarkRedraws();
        TakeBoxes();
        if (row.answer) boxes.queueAnswer(*row.answer);
        switch (row.road) {
            case Road::UserVerbose:
            case Road::UserSilent:
                // Fires the window's own event for the first message. The last two arguments say
                // whether the controller may speak up and whether the mark is set or cleared.
                window.FireUserMarkedEmail(*messages[0], row.action, nullptr,
                                           row.road == Road::UserVerbose, row.set);
                break;
            case Road::MarkOne:
            case Road::MarkTwo:
                // The last name serves any action not tested for before it, so a further action on
                // these roads needs a branch of its own.
                ASSERT_TRUE(form->FindAction(row.action == maDelete      ? "MarkForDeleteAction"
                                             : row.action == maBounce    ? "MarkForBounceAction"
                                             : row.action == maBlacklist ? "MarkForBlacklistAction"
                                             : row.action == maFriendsList
                                                 ? "MarkForWhitelistAction"
                                                 : "MarkForReportAction")
                                ->Execute());
                break;
            case Road::MarkAll:
                // The choice is between deleting and bouncing only: a row with any other action
                // would run the command for bouncing.
                ASSERT_TRUE((row.action == maDelete ? form->MarkAllForDeleteAction
                                                    : form->MarkAllForBounceAction)
                                .Execute());
                break;
        }
        for (const auto& m : messages) EXPECT_EQ(m->UserMarks[row.action], row.wantMark);
        const auto shown = TakeBoxes();
        if (*row.wantText) {
            // Must end the test on failure, since shown[0] is read next.
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0].text, row.wantText);
            EXPECT_EQ(shown[0].caption, row.wantCaption);
            EXPECT_EQ(shown[0].icon, row.wantIcon);
            // The default button is pinned only for boxes that ask; one that merely tells
            // something offers no choice.
            if (shown[0].buttons == MsgButtons::YesNo) {
                EXPECT_EQ(shown[0].defaultButton, 1);
            }
        } else {
            // The streamed text is evaluated only when the expectation fails, and then shown has a
            // first element.
            EXPECT_TRUE(shown.empty()) << shown[0].text;
        }
        // The user roads start in the window itself and expect no redraw from the controller. A
        // command expects one if it changed a mark and none if it changed nothing.
        EXPECT_EQ(MarkRedraws(), row.wantRedraws);
    }
}

TEST_F(Commands, MarkAllForBouncingSkipsBounceProblemsAndUnmarkClearsOnlyWhatIsSuggested) {
    StartWithWindow();
    auto plain = Listed("home", "plain", "ann@a.test", kCan);
    auto forged = Listed("home", "forged", "ann@a.test", kCan);
    // The bounce problem is what sets this message apart from `plain`, so it explains why marking
    // all passes it over.
    forged->BounceProblem = "Forged";
    ASSERT_TRUE(form->MarkAllForBounceAction.Execute());
    EXPECT_EQ(plain->UserMarks[maBounce], 1);
    EXPECT_EQ(forged->UserMarks[maBounce], 0);
    EXPECT_EQ(MarkRedraws(), 1);

    // Gives `plain` a delete mark of 1, so that deleting is suggested for it and unmarking turns
    // the 1 into 2. The next line makes sure that `forged` has no such suggestion; its mark must
    // therefore stay 0 and not become 2.
    plain->SetUserMark(maDelete);
    ASSERT_FALSE(forged->UpdateSuggestedActions() & ActionBit(maDelete));
    ASSERT_TRUE(form->UnMarkAllForDeleteAction.Execute());
    EXPECT_EQ(plain->UserMarks[maDelete], 2);   // cleared by the user
    EXPECT_EQ(forged->UserMarks[maDelete], 0);  // untouched
    EXPECT_EQ(MarkRedraws(), 1);
    ASSERT_TRUE(form->UnMarkAllForBounceAction.Execute());
    // The first command of this test had set this mark to 1, so unmarking finds something to
    // clear.
    EXPECT_EQ(plain->UserMarks[maBounce], 2);
    EXPECT_EQ(MarkRedraws(), 1);
}

// --- the lists --------------------------------------------------------------------------------

struct SenderRow {
    const char* name;
    const char* action;
    const char* from;
    const char* wantEntry;  // "": nothing added
    bool wantFriend;
    // True where the program log must gain the K835 line, which happens for an address with no @
    // to split at.
    bool wantK835;
};

TEST_F(Commands, AddingSendersWritesTheEntryMarksTheMessageAndSavesTheList) {
    StartWithWindow();
    const SenderRow rows[] = {
        {"sender to the blacklist", "AddToBlacklistAction", "user@example.org", "user@example.org",
         false, false},
        {"sender to the friends list", "AddToWhitelistAction", "Pal <pal@example.net>",
         "pal@example.net", true, false},
        {"domain to the blacklist", "AddDomainToBlacklistAction", "user@example.org",
         "*@example.org", false, false},
        {"domain to the friends list", "AddDomainToWhitelistAction", "pal@mail.example.com",
         "*@mail.example.com", true, false},
        {"domain of an address without @", "AddDomainToBlacklistAction", "postmaster",
         "postmaster", false, true},
        {"no From address", "AddToBlacklistAction", "", "", false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Replaces the selection, so each command acts on its own row's message although the
        // earlier ones stay listed.
        window.selected = {Listed("home", row.name, row.from, kCan)};
        // The parser keeps only addresses with "@"; one without comes from
        // elsewhere.
        if (*row.from && !std::strchr(row.from, '@'))
            window.selected[0]->FromUser.Addresses = {row.from};
        // Only lines added after this point are searched, so a K835 line from one row cannot
        // satisfy another. The count below compares whole lines, not parts of them.
        const int before = ProgramLog.Lines().size();
        ASSERT_TRUE(form->FindAction(row.action)->Execute());
        EXPECT_TRUE(BoxTexts().empty()) << BoxTexts()[0];
        const auto& m = *window.selected[0];
        const auto lines = ProgramLog.Lines();
        const bool k835 = std::count(lines.begin() + before, lines.end(), "Cryptic error K835") > 0;
        EXPECT_EQ(k835, row.wantK835);
        if (!*row.wantEntry) {
            // No entry is expected, so the row ends here with the mark still 0 and the file is not
            // read.
            EXPECT_EQ(m.UserMarks[maBlacklist], 0);
            continue;
        }
        EXPECT_EQ(m.UserMarks[row.wantFriend ? maFriendsList : maBlacklist], 1);
        // A new list read from disk proves that the command saved its entry, which the
        // controller's list in memory could not. The file is shared by the rows, so each looks for
        // its own entry.
        TBlacklist stored;
        stored.LoadFromFile(GetDataFolder() / "Blacklist.txt");
        const int at = stored.IndexOfAddress(row.wantEntry);
        ASSERT_GE(at, 0) << row.wantEntry;
        EXPECT_TRUE(stored.GetBlacklistInfo(at)->Enabled);
        EXPECT_EQ(stored.GetBlacklistInfo(at)->Whitelisted, row.wantFriend);
    }
}

TEST_F(Commands, ClearingTheListAsksAndKeepsTheSeenMemory) {
    StartWithWindow();
    // The fixed number lets the same message be listed again further down with the same UIDL.
    auto seen = Listed("home", "seen", "ann@a.test", kCan, 7);
    seen->SetStateFlags(seen->StateFlags | msSeen);
    const std::string id = seen->ID;
    const int cancelsBefore = rbl ? rbl->cancels : 0;

    // The refusal is tried first, while there is still a message whose survival can be checked.
    boxes.queueAnswer(MsgResult::No);
    ASSERT_TRUE(form->ClearMessagesAction.Execute());
    const auto asked = TakeBoxes();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, "Are you sure you want to clear all messages from the message list?");
    EXPECT_EQ(asked[0].caption, "Quorvane");
    EXPECT_EQ(asked[0].icon, MsgIcon::Question);
    EXPECT_EQ(asked[0].buttons, MsgButtons::YesNo);
    EXPECT_EQ(asked[0].defaultButton, 1);
    EXPECT_EQ(form->MessageList().Count(), 1);

    boxes.queueAnswer(MsgResult::Yes);
    ASSERT_TRUE(form->ClearMessagesAction.Execute());
    EXPECT_EQ(form->MessageList().Count(), 0);
    EXPECT_EQ(window.MessageList().Count(), 0);
    ASSERT_NE(rbl, nullptr);
    // Clearing also calls off the lookups, once. The count was taken before the refused attempt,
    // so that one must have cancelled nothing.
    EXPECT_EQ(rbl->cancels, cancelsBefore + 1);

    // Fetched again, the message is still known as seen.
    auto again = Listed("home", "seen", "ann@a.test", kCan, 7);
    // The memory can be tested only if the program takes this for the same message, so a different
    // ID stops the test.
    ASSERT_EQ(again->ID, id);
    // Listed was given flags without msSeen, so the flag must come from what was remembered of the
    // first copy.
    EXPECT_TRUE(again->StateFlags & msSeen);
}

struct StrengthRow {
    // The text as kept in the preferences. One that names no known strength must end up as
    // hsCareful.
    const char* stored;
    THeuristicStrength want;
};

TEST_F(Commands, TheWindowsListEventsJudgeAgain) {
    StartWithWindow();
    for (const StrengthRow& row : {StrengthRow{"Strong", hsStrong}, StrengthRow{"None", hsNone},
                                   StrengthRow{"Careful", hsCareful},
                                   StrengthRow{"Unheard of", hsCareful}}) {
        SCOPED_TRACE(row.stored);
        form->Prefs().SetOrAddPref("Heuristic Strength", row.stored);
        form->Prefs().SetOrAddPref("Display known spam", true);
        // Calling an empty std::function throws, so the handler is checked before it is called.
        ASSERT_TRUE(window.OnBlacklistOptionsChange);
        window.OnBlacklistOptionsChange(window);
        EXPECT_EQ(HeuristicOptions().HeuristicStrength, row.want);
        EXPECT_TRUE(HeuristicOptions().DisplayKnownSpam);
    }

    auto m = Listed("home", "invoice", "ann@a.test", kCan);
    auto filter = std::make_unique<TMessageFilter>();  // no rule: matches every message
    filter->StatusText = "Filtered here";
    filter->Actions = ActionBit(maDelete);
    form->FilterList().Add(std::move(filter));
    // Drops the redraws so far, so that the single one below belongs to the filter event.
    MarkRedraws();
    window.OnFiltersChanged(window);
    // The message was listed before the filter was added, so its new status shows that the event
    // judges what is already in the list.
    EXPECT_TRUE(m->HeuristicFlags & hfFiltered);
    EXPECT_EQ(m->FilterStatusText, "Filtered here");
    EXPECT_EQ(MarkRedraws(), 1);
    // The same event also has to save the filters to disk.
    EXPECT_TRUE(std::filesystem::exists(GetDataFolder() / "filters.txt"));
}

// --- commands that open a window --------------------------------------------------------------

TEST_F(Commands, ThePreviewHoldsItsReasonAndJudgesAgainWhenTheMessageGrewWhole) {
    StartWithWindow();
    Account("home").SetOrAddPref("popserver", "pop.home.test");
    auto m = Listed("home", "short", "ann@a.test", kCan);
    window.selected = {m};
    bool checksOff = false;
    // Plays a preview that gets the rest of the message while it is open. The message turning
    // complete is what makes the controller judge it again after the window closes.
    preview.during = [&](THeuristicEmail& shown) {
        // Read from inside the open preview, when both check commands must be off; the checks
        // after Execute show them on again.
        checksOff = !form->CheckDefaultAccountsAction.Enabled() &&
                    !form->CheckDefaultAccountsNoDialupAction.Enabled();
        shown.SetStateFlags(shown.StateFlags | msComplete);
    };
    window.views.clear();
    ASSERT_TRUE(form->ViewCompleteHeaderAction.Execute());
    EXPECT_EQ(preview.shows, 1);
    EXPECT_EQ(preview.raw, std::vector<bool>{true});
    EXPECT_EQ(preview.accountKey, "home");
    EXPECT_TRUE(checksOff);
    EXPECT_TRUE(m->StateFlags & msSeen);
    EXPECT_TRUE(form->CheckDefaultAccountsAction.Enabled());
    EXPECT_TRUE(form->CheckDefaultAccountsNoDialupAction.Enabled());
    host.RunPosted();
    EXPECT_EQ(window.views.size(), 1u);  // the refresh after judging again

    // Nothing new: no refresh.
    preview.during = nullptr;
    window.views.clear();
    // The first preview already left the message complete and seen, so this showing changes
    // nothing that would call for judging it again.
    ASSERT_TRUE(form->PreviewMessageAction.Execute());
    EXPECT_EQ(preview.raw.back(), false);
    host.RunPosted();
    EXPECT_TRUE(window.views.empty());

    window.selected.clear();
    ASSERT_TRUE(form->PreviewMessageAction.Execute());
    // With nothing selected the command still runs but opens no preview, so the count stays at 2.
    EXPECT_EQ(preview.shows, 2);
}

TEST_F(Commands, OptionsTakeTheWorkingTreeOnlyOnOk) {
    StartWithWindow();
    kivo.signatureLibrary = true;
    bool checksOff = false;
    options.during = [&](TPrefs& tree) {
        checksOff = !form->CheckDefaultAccountsAction.Enabled() &&
                    !form->CheckDefaultAccountsNoDialupAction.Enabled();
        // The dialog must be handed a copy. With the live tree, the edit on the next line would
        // take effect even after a cancel.
        EXPECT_NE(&tree, &form->Prefs());
        tree.SetOrAddPref("minutes between check", int32_t(42));
    };
    // Cancelling comes first: the 42 written to the working tree must be dropped, which leaves the
    // 10 that was there.
    options.ok = false;
    ASSERT_TRUE(form->OptionsAction.Execute());
    EXPECT_TRUE(checksOff);
    EXPECT_EQ(form->Prefs().GetPrefInteger("minutes between check", 0), 10);
    EXPECT_TRUE(form->CheckDefaultAccountsAction.Enabled());

    options.ok = true;
    ASSERT_TRUE(form->OptionsBlacklistAction.Execute());
    EXPECT_EQ(form->Prefs().GetPrefInteger("minutes between check", 0), 42);
    // The interval is in milliseconds: 42 minutes make 2,520,000.
    EXPECT_EQ(host.checkMail.Interval(), 42 * 60000);  // applied
    // Read into a new tree from the registry, so the comparison is with the saved value and not
    // the one in memory.
    TPrefs stored;
    stored.LoadFromRegistry(user.get(), kPrefsKey);
    EXPECT_EQ(stored.GetPrefInteger("minutes between check", 0), 42);  // saved
    ASSERT_TRUE(form->OptionsFiltersAction.Execute());
    // The first of these pages is from the cancelled run, since the fake notes the page whatever
    // it answers.
    EXPECT_EQ(options.pages, (std::vector<TOptionsPage>{TOptionsPage::General,
                                                        TOptionsPage::BlacklistAndFriends,
                                                        TOptionsPage::Filters}));
    EXPECT_EQ(options.columnNames,
              "\"Blacklist\", \"Friends list\", \"Status\", \"Subject\", \"From\", \"Size\", "
              "\"Account\", \"Priority\", \"Attachments\", \"To\", \"Sent\"");
    EXPECT_TRUE(options.kivoAvailable);

    // From the tray: the application is restored first.
    options.pages.clear();
    ASSERT_TRUE(form->OptionsMinimizedAction.Execute());
    EXPECT_EQ(host.broughtToFront, 1);
    EXPECT_EQ(options.pages, std::vector<TOptionsPage>{TOptionsPage::General});
}

TEST_F(Commands, TheAccountsDialogHoldsTheTimerAndItsNewAccountIsKnownAfter) {
    StartWithWindow(false);
    bool timerHeld = false;
    accounts.onEdit = [&](TPrefs& folder) {
        // Looks at the timer from inside the open dialog; the check after Execute shows that the
        // hold has been released.
        timerHeld = !form->ControlEnable().IsEnabled(host.checkMail);
        EXPECT_EQ(folder.Name(), "account");
        TPrefs& added = *folder.ForceFolder("new");
        added.SetOrAddPref("popserver", "pop.new.test");
        folder.SetOrAddPref("accounts", "new");
    };
    ASSERT_TRUE(form->AccountsEditAction.Execute());
    EXPECT_TRUE(timerHeld);
    EXPECT_TRUE(form->ControlEnable().IsEnabled(host.checkMail));
    // The test calls no ApplyAccounts of its own, so the command must have taken up the new
    // account when the dialog closed.
    EXPECT_EQ(form->AccountNames(), std::vector<std::string>{"new"});
    EXPECT_EQ(accounts.edits, 2);  // the start-up's, then this one
    EXPECT_NE(form->CreateAccountInfoByName("new"), nullptr);
}

TEST_F(Commands, TheRoadsRunTheAccountsAndMailProgramCommands) {
    // A start with no account opens the accounts dialog.
    Start();
    host.RunPosted();
    EXPECT_EQ(accounts.edits, 1);
    // So does the default check with none.
    ASSERT_TRUE(form->CheckDefaultAccountsAction.Execute());
    EXPECT_EQ(accounts.edits, 2);
    // Processing ends by starting the mail program when asked for.
    form->SetWindow(&window);
    Listed("home", "left over", "ann@a.test", kCan);
    form->Prefs().SetOrAddPref("Launch mail reader after processing", true);
    ASSERT_TRUE(form->ProcessMailAction.Execute());
    // Processing may go on after Execute returns, so the launch is counted only when no side is
    // pending.
    ASSERT_TRUE(Pump([&] { return form->PendingSides() == 0; }));
    EXPECT_EQ(accounts.launches, 1);
}

TEST_F(Commands, TheDigestAboutDebugAndGuideCommandsShowTheirWindows) {
    StartWithWindow();
    // A refused dialog has run but nothing is taken over: one run, none taken. The confirmed run
    // after it brings the second count to 1.
    digest.optionsOk = false;
    ASSERT_TRUE(form->ErrorsDigestOptionsAction.Execute());
    EXPECT_EQ(digest.optionRuns, 1);
    EXPECT_EQ(digest.optionsTaken, 0);
    digest.optionsOk = true;
    ASSERT_TRUE(form->ErrorsDigestOptionsAction.Execute());
    EXPECT_EQ(digest.optionsTaken, 1);
    ASSERT_TRUE(form->ShowErrorDigestAction.Execute());
    EXPECT_EQ(digest.showsAlways, 1);

    ASSERT_TRUE(form->AboutAction.Execute());
    EXPECT_EQ(about.abouts, 1);
    Listed("home", "one", "ann@a.test", kCan);
    ASSERT_TRUE(form->ShowDebugInfoAction.Execute());
    // The table is handed the list with the one message above; -1 here would mean that it never
    // opened.
    EXPECT_EQ(about.debugRows, 1);

    ASSERT_TRUE(form->ProgramHelpAction.Execute());
    EXPECT_EQ(web.opened, std::vector<std::string>{"https://www.quorvane.example/main.php"});

    // The guide was offered at the end of start-up ("Show hint dialog" is
    // true by default); it shows once a run.
    EXPECT_EQ(about.guides, 1);
    EXPECT_TRUE(form->QuickStartShown());
    ASSERT_TRUE(form->ShowHintAction.Execute());
    // The command runs, but the guide has already had its one showing, so the count does not move.
    EXPECT_EQ(about.guides, 1);
}

TEST_F(Commands, TheGuideIsOfferedAfterTheStartUpActionsWhileShowHintDialogIsSet) {
    Start();
    // Changed between Start and the posted work, because it is during the posted work that the
    // guide is offered.
    form->Prefs().SetOrAddPref("Show hint dialog", false);
    host.RunPosted();
    EXPECT_EQ(accounts.edits, 1);  // the accounts dialog of an empty start
    EXPECT_EQ(about.guides, 0);
    EXPECT_FALSE(form->QuickStartShown());
    form->Prefs().SetOrAddPref("Show hint dialog", true);
    ASSERT_TRUE(form->ShowHintAction.Execute());
    // The first call uses up the run's single showing, so this one must add nothing.
    ASSERT_TRUE(form->ShowHintAction.Execute());
    EXPECT_EQ(about.guides, 1);
}

TEST_F(Commands, AStartWithShowHintDialogSetShowsTheGuideAfterTheAccountsDialog) {
    std::vector<std::string> order;
    // The hooks have to be in place before Start, since the start-up itself opens both windows.
    accounts.onEdit = [&](quorvane::TPrefs&) { order.push_back("accounts"); };
    about.onGuide = [&] { order.push_back("guide"); };
    Start();
    host.RunPosted();
    // Gives work that was posted during the first run its turn. Each window must still appear
    // exactly once.
    host.RunPosted();
    EXPECT_EQ(order, (std::vector<std::string>{"accounts", "guide"}));
}

TEST_F(Commands, ACommandWhoseWindowIsMissingOnlyLogs) {
    // Has to come before the start, or the controller would already have been given the fakes.
    installPorts = false;
    StartWithWindow();
    window.selected = {Listed("home", "one", "ann@a.test", kCan)};
    struct Row {
        const char* action;
        const char* line;
    };
    // Each of these commands still counts as executed: it returns true, logs its one line and goes
    // no further.
    for (const Row& row : {Row{"PreviewMessageAction", "No message preview is installed"},
                           Row{"OptionsAction", "No options dialog is installed"},
                           Row{"AboutAction", "No About box is installed"},
                           Row{"ShowDebugInfoAction", "No debug window is installed"},
                           Row{"ShowHintAction", "No quick-start guide is installed"},
                           Row{"TellAFriend", "No tell-a-friend form is installed"},
                           Row{"ImportMessageAction", "No message file choice is installed"}}) {
        SCOPED_TRACE(row.action);
        const int before = ProgramLog.Lines().size();
        ASSERT_TRUE(form->FindAction(row.action)->Execute());
        const auto lines = ProgramLog.Lines();
        // Exactly one new line is allowed. Stopping here on failure also keeps back() from being
        // called on an empty log.
        ASSERT_EQ(int(lines.size()), before + 1);
        EXPECT_NE(lines.back().find(row.line), std::string::npos) << lines.back();
    }
    // A message that no preview could show must not be marked as seen.
    EXPECT_FALSE(window.selected[0]->StateFlags & msSeen);
    EXPECT_TRUE(BoxTexts().empty());
}

// --- the mail program -------------------------------------------------------------------------

struct LaunchRow {
    // 0 starts the check timer. 1 warns and turns off launching after processing. 2 changes
    // nothing and says nothing. 3 warns in a box when the user gave the command, but only logs at
    // the end of processing.
    int result;
    bool wantTimer;
    const char* wantWarning;
    bool wantLaunchAfter;
    bool afterProcessing = false;  // started by the end of "Process mail"
    const char* wantLogged = "";
};

TEST_F(Commands, LaunchingTheMailProgramActsOnEachResult) {
    Start();
    Listed("home", "Hello", "ann@example.org");  // the end of processing launches with a list
    // The bytes C2 BB in the warning are the UTF-8 form of the double angle mark between the menu
    // names.
    const LaunchRow rows[] = {
        {0, true, "", true},
        {1, false,
         "Cannot run the email application as none is specified. To choose an email client, go "
         "to Tools \xC2\xBB Options \xC2\xBB Specify.",
         false},
        {2, false, "", true},
        {3, false, "No default email application was found", true},
        {0, true, "", true, true},
        {3, false, "", true, true, "[ Process mail] No default email application was found"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.result);
        // Set again for each row, since result 1 switches it off and would spoil the rows that
        // follow.
        form->Prefs().SetOrAddPref("Launch mail reader after processing", true);
        // Puts the timer in a known state, off and with an interval that cannot be mistaken for
        // the 70000 of a successful launch.
        host.checkMail.SetEnabled(false);
        host.checkMail.SetInterval(600000);
        host.checkMail.Tag = 0;
        boxes.clear();
        accounts.launchResult = row.result;
        if (row.afterProcessing) {
            ASSERT_TRUE(form->LanchEmailClientAction.Enabled());
            // Calls the end of processing directly, so no mail session is needed to get there.
            form->FinishProcessing();  // a list with messages launches it
        } else {
            ASSERT_TRUE(form->LanchEmailClientAction.Execute());
        }
        if (*row.wantLogged) {
            EXPECT_TRUE(Logged(row.wantLogged));
        }
        EXPECT_EQ(host.checkMail.Enabled(), row.wantTimer);
        // A successful launch sets 70 seconds; after any other result the interval set above must
        // still be there.
        EXPECT_EQ(host.checkMail.Interval(), row.wantTimer ? 70000 : 600000);
        EXPECT_EQ(host.checkMail.Tag, row.wantTimer ? 1 : 0);
        if (*row.wantWarning)
            EXPECT_EQ(BoxTexts(), std::vector<std::string>{row.wantWarning});
        else
            EXPECT_TRUE(BoxTexts().empty());
        EXPECT_EQ(form->Prefs().GetPrefBoolean("Launch mail reader after processing", true),
                  row.wantLaunchAfter);
    }
}

// --- importing a message ----------------------------------------------------------------------

TEST_F(Commands, AnImportedMessageIsJudgedLikeAFetchedOneAndIsComplete) {
    StartWithWindow(false);
    files.chosen = tmp / "mail.txt";
    platform::testing::WriteFile(*files.chosen,
                                 "From: Sam <sam@spam.test>\r\nTo: me@home.test\r\n"
                                 "Subject: Imported\r\nMessage-ID: <imp@spam.test>\r\n\r\n"
                                 "Buy now.\r\n");
    // No account: nothing happens after the dialog.
    ASSERT_TRUE(form->ImportMessageAction.Execute());
    // The request shows that the dialog did open, although without an account the chosen file is
    // not imported.
    EXPECT_EQ(files.requests.size(), 1u);
    EXPECT_EQ(form->MessageList().Count(), 0);

    AddHomeAccount();
    // With lookups on, judging the message calls onQueue, which gives the test a view of the
    // controller in the middle of the import.
    form->Prefs().SetOrAddPref("Use MAPS RBL", true);
    std::string registeredAs;
    int totalAtJudging = -1;
    ASSERT_NE(rbl, nullptr);
    rbl->onQueue = [&](THeuristicEmail&) {
        // The import has a status entry under the account's key only while it works. It is gone
        // when Execute returns, so its name and total have to be noted here.
        if (auto* info = form->StatusBarManager().FindInfo("home")) {
            registeredAs = info->AccountName;
            totalAtJudging = info->DownloadTotal;
        }
    };
    ASSERT_TRUE(form->ImportMessageAction.Execute());
    // The last request is the one to look at, as the attempt without an account left one before
    // it.
    const auto& request = files.requests.back();
    EXPECT_EQ(request.Filter, "Text files (*.txt)|*.TXT");
    EXPECT_EQ(request.Title, "Import Email");
    EXPECT_TRUE(request.PathMustExist && request.FileMustExist);

    ASSERT_EQ(form->MessageList().Count(), 1);
    auto m = form->MessageList().GetEmail(0);
    EXPECT_EQ(m->Subject, "Imported");
    EXPECT_EQ(m->AccountFolder, "home");
    // The number may be any of 10,000 values from 1000 up; the test pins the bounds and not the
    // value drawn.
    EXPECT_GE(m->MsgNum, 1000);
    EXPECT_LE(m->MsgNum, 10999);
    EXPECT_TRUE(m->StateFlags & msComplete);
    // No server delivered this message, so it has no UIDL.
    EXPECT_TRUE(m->UIDL.empty());
    EXPECT_EQ(rbl->queued, std::vector<std::string>{"Imported"});  // judged as fetched
    EXPECT_EQ(registeredAs, "File import");
    EXPECT_EQ(totalAtJudging, 1);
    EXPECT_EQ(form->StatusBarManager().FindInfo("home"), nullptr);  // unregistered
    EXPECT_EQ(window.MessageList().Count(), 1);
}

// --- the small commands -----------------------------------------------------------------------

TEST_F(Commands, ExtendedLoggingAndShowingHiddenEmailsToggleTogetherWithTheirCheckMarks) {
    StartWithWindow();
    // A toggle can be judged only from a known state. The two toggles below also leave this
    // program-wide flag off again.
    ASSERT_FALSE(ExtendedLogging.load());
    ASSERT_TRUE(form->ExtendedLoggingAction.Execute());
    EXPECT_TRUE(ExtendedLogging.load());
    EXPECT_TRUE(form->ExtendedLoggingAction.Checked());
    // The default is the opposite of the value wanted, here and after the second toggle, so the
    // item must really be stored.
    EXPECT_TRUE(form->Prefs().GetPrefBoolean("extended logging", false));
    ASSERT_TRUE(form->ExtendedLoggingAction.Execute());
    EXPECT_FALSE(ExtendedLogging.load());
    EXPECT_FALSE(form->ExtendedLoggingAction.Checked());
    EXPECT_FALSE(form->Prefs().GetPrefBoolean("extended logging", true));

    ASSERT_TRUE(form->ToggleAllVisibleAction.Execute());
    EXPECT_TRUE(HeuristicOptions().ShowAllEmails);
    EXPECT_TRUE(form->ToggleAllVisibleAction.Checked());
    ASSERT_TRUE(form->ToggleAllVisibleAction.Execute());
    EXPECT_FALSE(HeuristicOptions().ShowAllEmails);
    EXPECT_FALSE(form->ToggleAllVisibleAction.Checked());

    ASSERT_TRUE(form->RestoreAction.Execute());
    EXPECT_EQ(host.broughtToFront, 1);
    ASSERT_TRUE(form->ExitAction.Execute());
    EXPECT_EQ(host.closesGranted, 1);
}

// A TCP port that takes connections and never says a word.
class SilentServer {
  public:
    SilentServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        // Binds to loopback only. sin_port stays 0, so the system picks a free port, and
        // getsockname below tells which one.
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A failure returns with port_ still 0, which the test checks for. A listening socket has
        // its connections completed by the system without any accept call, so a client gets
        // through and then waits for a greeting that does not come.
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(fd_, 8) != 0)
            return;
        socklen_t length = sizeof a;
        if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length) == 0)
            port_ = ntohs(a.sin_port);
    }
    ~SilentServer() {
        // A descriptor of -1 means that no socket was opened, so there is nothing to close.
        if (fd_ >= 0) ::close(fd_);
    }
    uint16_t port() const { return port_; }

  private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

TEST_F(Commands, CancellingTheLookupsHoldsUntilTheCheckEndsAndStopAbortsIt) {
    StartWithWindow(false);
    // Lives until the end of the test, so the sessions hang on an open port and are not refused.
    SilentServer server;
    ASSERT_NE(server.port(), 0);
    TPrefs& home = Account("home");
    home.SetOrAddPref("popserver", "127.0.0.1");
    home.SetOrAddPref("pop port", int32_t(server.port()));
    home.SetOrAddPref("password", "pw");
    form->Prefs().SetOrAddPref("account\\accounts", "home");
    // Lookups are switched on so that the empty queue further down is owed to the cancelling and
    // not to the setting.
    form->Prefs().SetOrAddPref("Use MAPS RBL", true);
    form->ApplyAccounts();

    // Without a check the command changes nothing.
    ASSERT_TRUE(form->CancelAllRBLLookupsAction.Execute());
    EXPECT_FALSE(form->LookupsCancelled());
    EXPECT_TRUE(form->CancelAllRBLLookupsAction.Enabled());

    ASSERT_TRUE(form->CheckAllAccountsAction.Execute());
    // This session hangs on the silent server, which keeps the check going for all the steps up to
    // Stop.
    ASSERT_EQ(form->IncomingGroup().SessionCount(), 1);
    const int cancels = rbl->cancels;
    ASSERT_TRUE(form->CancelAllRBLLookupsAction.Execute());
    EXPECT_EQ(rbl->cancels, cancels + 1);
    // The flag and the disabled command belong to the running check: both must be back as they
    // were once it has ended.
    EXPECT_TRUE(form->LookupsCancelled());
    EXPECT_FALSE(form->CancelAllRBLLookupsAction.Enabled());

    // A message received later in the same check queues no lookup.
    files.chosen = tmp / "later.txt";
    platform::testing::WriteFile(*files.chosen, "From: a@b.test\r\nSubject: Later\r\n\r\nHi\r\n");
    // An import is judged like a fetched message, so it serves here as mail that arrives during
    // the check.
    ASSERT_TRUE(form->ImportMessageAction.Execute());
    ASSERT_EQ(form->MessageList().Count(), 1);
    EXPECT_TRUE(rbl->queued.empty());

    // An invitation waits on the same silent server; Stop ends both groups.
    home.SetOrAddPref("smtpserver", "127.0.0.1");
    home.SetOrAddPref("smtp port", int32_t(server.port()));
    home.SetOrAddPref("emailaddress", "me@home.test");
    form->SendTellAFriendMail(home, "", "Ann", "Bob", "bob@friends.test");
    // Stop must find this session running, so the test waits until it exists.
    ASSERT_TRUE(Pump([&] { return form->OutgoingRemoteGroup().SessionCount() == 1; }));
    ASSERT_TRUE(form->StopAction.Execute());
    // The sessions may need some time to end after Stop, so the results are read only when both
    // groups are empty.
    ASSERT_TRUE(Pump([&] {
        return form->IncomingGroup().SessionCount() == 0 &&
               form->OutgoingRemoteGroup().SessionCount() == 0;
    }));
    // Both sessions ended aborted (2000), not by a time-out.
    EXPECT_EQ(digest.reports, (std::vector<std::string>{"home:2000", "home:2000"}));
    EXPECT_FALSE(form->LookupsCancelled());
    EXPECT_TRUE(form->CancelAllRBLLookupsAction.Enabled());
}

}  // namespace
