// Ambrel's core on fake ports: the request URLs, the handling of every
// reply, the runner's rules on the scripted transfer, the protocol log, the
// connection test, the hint and the tray refresh.
#include "traytools/ambrel/ambrel_core.h"

#include <regex>

#include "platform/inet/fake_http_transfer.h"
#include "platform/threads/ui_invoker.h"
#include "traytools/ambrel/protocol.h"
#include "traytools/ambrel/tests/core_fixture.h"
#include "traytools/common/text.h"

using namespace ambrel_testing;
using platform::ports::MsgButtons;
using platform::ports::MsgIcon;
using platform::ports::MsgResult;
using traytools::GetAppSetting;
using traytools::SaveAppSetting;

namespace {

// The closing hint of the error boxes. The expected texts below leave it off and append it where
// the box is expected, so its two leading carriage returns belong to the hint and not to the
// message.
const std::string Check = "\r\rBitte überprüfen Sie Ihre Eingaben ...";

// Here a request is only recorded and its reply is handed in by the test, so the outcome can be
// checked on the line after recording_.reply(). A box must therefore be expected before the reply
// that raises it.
class ReplyTest : public RecordedCore {
  protected:
    // A log-on reply with level, free and active addresses, and what follows.
    static std::string logon(const std::string& level, const std::string& rest) {
        // logon("250", "1.5\nNews") gives the fields 0, x, 250, 7, 3 and "1.5\nNews". The 7 is the
        // number of free addresses and the 3 the number of active ones. What follows is the
        // version on the first line and the news after it, and the news may contain colons of its
        // own.
        return reply("0:x:" + level + ":7:3:" + rest);
    }
};

}  // namespace

// The cases share one core and one view and run in order. The password request has to stay last,
// because it empties the password box and every query that carries a password would change after
// it.
TEST_F(ReplyTest, EachRequestGoesOutAsItsUrl) {
    // The blanks around the address and the password must not reach the URL. Inner characters are
    // escaped byte by byte in Windows-1252: " a&b c%ä " is trimmed and becomes "a%26b%20c%25%E4",
    // with one byte for the ä and not the two of UTF-8.
    view_.mainAddress = " anna@example.org ";
    view_.password = " a&b c%ä ";
    view_.localPart = "ein kauf";
    view_.domain = "ambrel-post.example";
    view_.newCalendar = "24.12.26";
    view_.changeCalendar = "01.03.27";
    view_.selectedChange = "alt@ambrel-mail.example";
    // The move request takes its target from the account state and not from the view, so it has to
    // be set here and not in a field of the window.
    core_->Account().NewMainAddress = "neu@example.net";
    const std::string m = "anna@example.org", pw = "a%26b%20c%25%E4";
    struct Case {
        const char* what;
        std::function<void()> send;
        std::string query;
        RequestKind kind;
    } cases[] = {
        {"auth", [&] { core_->RequestAuth(); }, "auth&" + m + "&" + pw, RequestKind::Auth},
        {"add without date", [&] { core_->RequestAddAddress(); },
         "add&" + m + "&" + pw + "&ein%20kauf&ambrel-post.example&" + m, RequestKind::Add},
        {"add with date",
         [&] {
             view_.expiryTicked = true;
             core_->RequestAddAddress();
             view_.expiryTicked = false;
         },
         "add&" + m + "&" + pw + "&ein%20kauf&ambrel-post.example&" + m + "&24.12.26",
         RequestKind::Add},
        {"change list", [&] { core_->RequestChangeList(); }, "list&" + m + "&" + pw + "&" + m,
         RequestKind::ChangeList},
        {"set date", [&] { core_->RequestSetExpiry(true); },
         "date&" + m + "&" + pw + "&alt&ambrel-mail.example&" + m + "&01.03.27",
         RequestKind::SetExpiry},
        {"clear date", [&] { core_->RequestSetExpiry(false); },
         "date&" + m + "&" + pw + "&alt&ambrel-mail.example&" + m, RequestKind::SetExpiry},
        {"delete list", [&] { core_->RequestDeleteList(); }, "list&" + m + "&" + pw + "&" + m,
         RequestKind::DeleteList},
        {"delete", [&] { core_->RequestDeleteAddress("weg@ambrel-mail.example"); },
         "del&" + m + "&" + pw + "&weg&ambrel-mail.example&" + m, RequestKind::Delete},
        {"tray list", [&] { core_->RequestTrayMenuList(); }, "list&" + m + "&" + pw + "&" + m,
         RequestKind::TrayList},
        {"move", [&] { core_->RequestMoveAccount(); },
         "hearen&" + m + "&" + pw + "&" + m + "&neu@example.net", RequestKind::MoveAccount},
        {"password", [&] { core_->RequestPassword(); }, "reqpw&" + m, RequestKind::RequestPassword},
    };
    for (const auto& c : cases) {
        const size_t before = recording_.requests.size();
        c.send();
        // ASSERT and not EXPECT: without a new request, lastUrl() would give the URL of the case
        // before and the checks below would mislead.
        ASSERT_EQ(recording_.requests.size(), before + 1) << c.what;
        EXPECT_EQ(recording_.lastUrl(), url(c.query)) << c.what;
        EXPECT_EQ(core_->Kind(), c.kind) << c.what;
        EXPECT_EQ(core_->Account().AddressBeingDeleted, c.kind == RequestKind::Delete
                                                            ? "weg@ambrel-mail.example"
                                                            : core_->Account().AddressBeingDeleted);
        // No reply is played in this loop, so the transfer would still count as busy from the
        // request just sent. The flag is cleared by hand for the next case.
        recording_.busy = false;
    }
    // The address comes from the two add requests. It is kept in plain form, with the blank that
    // went out as %20, and the later requests leave it alone.
    EXPECT_EQ(core_->Account().NewAddress, "ein kauf@ambrel-post.example");
    // Requesting a password empties the password box, which stores it.
    EXPECT_EQ(view_.password, "");
    // The password is stored scrambled, and false as the second argument turns it back. The
    // default "x" is there to tell a setting that was not written from one that was stored empty.
    EXPECT_EQ(traytools::ScrambleText(GetAppSetting(keys::Password, "x"), false), "");
}

// The change requests split the selected address at its "@" into local part and domain. Neither an
// empty selection nor "kein-at" can be split, so both end silently, without a request and without
// a box.
TEST_F(ReplyTest, RequestsThatCannotNameAnAddressSendNothing) {
    view_.selectedChange = "";
    core_->RequestSetExpiry(true);
    view_.selectedChange = "kein-at";
    core_->RequestSetExpiry(false);
    EXPECT_TRUE(recording_.requests.empty());

    // A wrong main address never asks for a password.
    view_.mainAddress = "kein at";
    // Unlike the unusable selection above, a wrong main address is reported. The password box must
    // still hold "geheim" afterwards: it is emptied only when the request really goes out.
    desktop_.boxes.expect(MsgIcon::Information,
                          std::string("Problem: Die angegebene Email-Adresse weißt Fehler auf!\r\n"
                                      "\r\nEin Beispiel für korrekte Syntax: ") +
                              ExampleMailAddress + "\r\n\r\nBitte korrigieren.");
    core_->RequestPassword();
    EXPECT_TRUE(recording_.requests.empty());
    EXPECT_EQ(view_.password, "geheim");
}

// Each refusal has its own heading, followed by the text for the code. The two list requests for
// the pages swallow theirs: codes 191 and 190 leave the plain "OK" and no box. The eleven digits
// of 99999999999 do not fit a 32-bit code, and such a reply is handled like code 0, so the add
// counts as done.
TEST_F(ReplyTest, RepliesGiveStatusTextsAndErrorBoxes) {
    struct Case {
        const char* what;
        std::function<void()> send;
        std::string body;
        std::string status;  // the last status text
        std::string error;   // error box text without the closing hint ("" none)
    } cases[] = {
        {"add refused", [&] { core_->RequestAddAddress(); }, reply("105"), "Anwendungsfehler",
         "Fehler beim Anlegen der gewünschten E-Mail-Adresse:\r\r»Diese Adresse ist bereits "
         "belegt.«"},
        {"add refused with 700", [&] { core_->RequestAddAddress(); }, reply("700:x"),
         "Anwendungsfehler",
         "Fehler beim Anlegen der gewünschten E-Mail-Adresse:\r\r»" + ResultCodeText(700, 0) + "«"},
        {"change list refused", [&] { core_->RequestChangeList(); }, reply("191:x"), "OK", ""},
        {"delete list refused", [&] { core_->RequestDeleteList(); }, reply("190"), "OK", ""},
        {"tray list refused", [&] { core_->RequestTrayMenuList(); }, reply("999"),
         "Anwendungsfehler", "Problem beim Auffrischen der Adressliste im Popup-Menü."},
        {"move refused", [&] { core_->RequestMoveAccount(); }, reply("713"), "Anwendungsfehler",
         "Fehler beim Umbenennen der Haupt-Email-Adresse:\r\r»Ihre neue Haupt-Email-Adresse darf "
         "keine Ambrel-Adresse sein.«"},
        {"password requested", [&] { core_->RequestPassword(); }, reply("0"),
         "Passwort wurde angefordert.", ""},
        {"password refused", [&] { core_->RequestPassword(); }, reply("102"), "Anwendungsfehler",
         "Fehler beim Anlegen Ihres Kontos:\r\n\r\n»Die Haupt-Email-Adresse ist offenbar nicht "
         "korrekt.«"},
        {"a code that does not fit", [&] { core_->RequestAddAddress(); }, reply("99999999999"),
         "Neue Adresse angelegt.", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.send();
        // The box has to be announced first, since reply() runs the whole handling before it
        // returns.
        if (!c.error.empty()) desktop_.boxes.expect(MsgIcon::Error, c.error + Check);
        recording_.reply(c.body);
        EXPECT_EQ(view_.lastStatus(), c.status);
        desktop_.boxes.verifyAllShown();
        recording_.busy = false;
    }
    // The refused password request also writes its text to the account report, without the closing
    // hint. The add that runs after it in the table leaves the report as it is.
    EXPECT_EQ(view_.accountReport,
              "Fehler beim Anlegen Ihres Kontos:\r\n\r\n»Die "
              "Haupt-Email-Adresse ist offenbar nicht korrekt.«");
}

// A reply must start with the exact response marker and carry as many fields as its request needs.
// A log-on needs six, so "0:x:100:7:3" is one short; the lists need three, so "0:x" is too short
// although its code says success. An empty body has a text of its own, the others share one.
TEST_F(ReplyTest, MalformedRepliesTakeTheCommunicationBox) {
    const std::string incomplete =
        "Unvollständige Daten auf Anfrage an den Ambrel-Server erhalten.";
    std::string upperMarker = ResponseMarker;
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char may hold.
    for (char& c : upperMarker) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    struct Case {
        const char* what;
        std::function<void()> send;
        std::string body;
        std::string problem;
    } cases[] = {
        {"empty", [&] { core_->RequestAuth(); }, "",
         "Keine Daten auf Anfrage an den Ambrel-Server erhalten."},
        {"marker alone", [&] { core_->RequestAuth(); }, ResponseMarker, incomplete},
        {"marker in other case", [&] { core_->RequestAuth(); }, upperMarker + ":0", incomplete},
        {"request marker", [&] { core_->RequestAuth(); }, std::string(RequestMarker) + ":0",
         incomplete},
        {"short log-on", [&] { core_->RequestAuth(); }, reply("0:x:100:7:3"), incomplete},
        {"list without its field", [&] { core_->RequestChangeList(); }, reply("0:x"), incomplete},
        {"tray list without its field", [&] { core_->RequestTrayMenuList(); }, reply("0"),
         incomplete},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The pages are cleared for each case, so that the comparison below proves that page 6
        // alone was shown by this reply.
        view_.pages.clear();
        c.send();
        desktop_.boxes.expect(MsgIcon::Error, communication(c.problem), MsgResult::Ok);
        recording_.reply(c.body);
        desktop_.boxes.verifyAllShown();
        EXPECT_EQ(view_.lastStatus(), "Kommunikationsfehler");
        // OK leads to the proxy settings.
        EXPECT_EQ(view_.pages, std::vector<int>{6});
        EXPECT_EQ(view_.ended, 0);
        recording_.busy = false;
    }
    // Cancel ends the program.
    core_->RequestAuth();
    // The answer given to the box decides what follows: OK opened page 6 in the loop and left the
    // program running, while Cancel raises ended from 0 to 1.
    desktop_.boxes.expect(MsgIcon::Error, communication(incomplete), MsgResult::Cancel);
    recording_.reply("garbage");
    EXPECT_EQ(view_.ended, 1);
    EXPECT_EQ(desktop_.boxes.shown().back().buttons, MsgButtons::OkCancel);
}

// A successful add puts the address on the clipboard and shows the hint. The address is built from
// the local part and domain at the time of the request, because the reply "0:x" does not name it.
TEST_F(ReplyTest, ANewAddressGoesToTheClipboardAndTheHint) {
    core_->RequestAddAddress();
    recording_.reply(reply("0:x"));
    EXPECT_EQ(view_.lastStatus(), "Neue Adresse angelegt.");
    EXPECT_EQ(desktop_.clipboard.text, "einkauf@ambrel-mail.example");
    EXPECT_EQ(desktop_.clipboard.clears, 1);
    ASSERT_EQ(hint_.shown.size(), 1u);
    EXPECT_EQ(hint_.shown[0],
              "Die Adresse einkauf@ambrel-mail.example wurde erfolgreich beantragt.\r\rIn etwa 60 "
              "Sekunden können Sie über die neue Adresse verfügen.");

    // Switched off, the hint stays away for this version only.
    hint_.tickNeverAgain = true;
    // The hint "zwei" is still shown, and the tick made in it stores the running version 1.5.0.
    // "drei" finds that version stored and stays away, so the count stops at 2. Under 1.6.0 the
    // stored version no longer matches and "vier" appears.
    core_->ShowStartInfo("zwei");
    EXPECT_EQ(GetAppSetting(keys::HintVersion, ""), "1.5.0");
    core_->ShowStartInfo("drei");
    EXPECT_EQ(hint_.shown.size(), 2u);
    traytools::SetAppIdentity("Ambrel", {1, 6, 0});
    core_->ShowStartInfo("vier");
    EXPECT_EQ(hint_.shown.back(), "vier");
}

TEST_F(ReplyTest, ListsAreFilledAndReDatingListsAgain) {
    core_->RequestChangeList();
    // The third field holds one entry per line, address and date separated by a semicolon. An
    // empty date becomes "(kein)", and the line break at the end adds no empty entry.
    recording_.reply(reply("0:2:a@x.de;01.02.25\nb@x.de;\n"));
    EXPECT_EQ(view_.changeList,
              (std::vector<AddressEntry>{{"a@x.de", "01.02.25"}, {"b@x.de", "(kein)"}}));
    EXPECT_EQ(view_.lastStatus(), "Liste erneuert.");
    // The list for the page refreshes the tray menu's cache too, which holds the addresses without
    // their dates.
    EXPECT_EQ(AmbrelSettings::TrayMenuCache(), (std::vector<std::string>{"a@x.de", "b@x.de"}));

    // An empty list field empties the list.
    core_->RequestChangeList();
    // The third field is there but empty, which is a valid empty list. Were the last colon
    // missing, the reply would be incomplete and end in the communication box.
    recording_.reply(reply("0:0:"));
    EXPECT_TRUE(view_.changeList.empty());

    // Re-dating, refused or not, lists again.
    view_.selectedChange = "a@x.de";
    core_->RequestSetExpiry(false);
    desktop_.boxes.expect(MsgIcon::Error,
                          "Fehler beim Ändern des Verfallsdatums:\r\r»Dieser Eintrag existiert "
                          "nicht.«" +
                              Check);
    // The refusal raises the box and still starts a new list request within this call, so the page
    // shows what the service holds. That makes four requests: two lists, the re-dating and the
    // list after it.
    recording_.reply(reply("199"));
    EXPECT_EQ(core_->Kind(), RequestKind::ChangeList);
    EXPECT_EQ(recording_.requests.size(), 4u);
    recording_.reply(reply("0:1:a@x.de;"));
    EXPECT_EQ(view_.changeList, (std::vector<AddressEntry>{{"a@x.de", "(kein)"}}));
}

// Each reply to a deletion starts the next one until no checked address is left, then the delete
// list is requested. Code 108 does not stop the run: the address is remembered in FailedDeletes
// and reported in one box when the list arrives.
TEST_F(ReplyTest, ADeleteRunGoesOnPastAFailureAndReportsItOnce) {
    view_.checkedDeletes = {"a@x.de", "b@x.de", "c@x.de"};
    core_->DeleteNextCheckedAddress();
    EXPECT_EQ(recording_.lastUrl(), url("del&anna@example.org&geheim&a&x.de&anna@example.org"));
    // The status of each reply, then the next deletion.
    recording_.reply(reply("0"));
    // The reply has already started the next request, whose start text is the last status. The
    // text for the reply itself is therefore the last but one.
    EXPECT_EQ(view_.statuses.end()[-2], "Adresse gelöscht.");
    EXPECT_EQ(core_->Account().AddressBeingDeleted, "b@x.de");
    // Code 108 gives the same status text as a success. The failure shows only in the box after
    // the run.
    recording_.reply(reply("108"));  // created moments ago
    EXPECT_EQ(view_.statuses.end()[-2], "Adresse gelöscht.");
    EXPECT_EQ(core_->Account().AddressBeingDeleted, "c@x.de");
    recording_.reply(reply("0"));
    EXPECT_EQ(core_->Kind(), RequestKind::DeleteList);
    desktop_.boxes.expect(MsgIcon::Information,
                          "Die folgenden Adressen konnten noch nicht gelöscht werden,\rda sie "
                          "gerade eben erst angelegt wurden. Bitte warten Sie\rein paar Sekunden "
                          "und versuchen Sie es dann erneut.\r\rb@x.de\r");
    // The box comes with the reply to the list and not with the last deletion. FailedDeletes is
    // emptied then, so the second refresh below runs without a box.
    recording_.reply(reply("0:1:b@x.de;"));
    EXPECT_EQ(view_.deleteList, (std::vector<AddressEntry>{{"b@x.de", "(kein)"}}));
    EXPECT_TRUE(core_->Account().FailedDeletes.empty());
    EXPECT_EQ(recording_.requests.size(), 4u);

    // Refreshed again, nothing more is reported.
    core_->RequestDeleteList();
    recording_.reply(reply("0:1:b@x.de;"));
}

// QuitAfterRefresh decides what a successful tray refresh does once the cache is stored: with 0
// the program goes on, with 1 it ends. The cache keeps the spelling of the address, here the
// capital Z.
TEST_F(ReplyTest, TheTrayRefreshStoresTheCacheAndMayEndTheProgram) {
    for (int quit : {0, 1}) {
        core_->QuitAfterRefresh = quit;
        core_->RequestTrayMenuList();
        recording_.reply(reply("0:1:Z@x.de;\n"));
        EXPECT_EQ(AmbrelSettings::TrayMenuCache(), std::vector<std::string>{"Z@x.de"});
        EXPECT_EQ(view_.ended, quit);
    }
    // An error keeps the program, even after "&Ende".
    core_->RequestTrayMenuList();
    // The loop left ended at 1 and last asked for quitting after the refresh. The count must stay
    // at 1, because a refused refresh shows its box and does not end the program.
    desktop_.boxes.expect(MsgIcon::Error,
                          "Problem beim Auffrischen der Adressliste im Popup-Menü." + Check);
    recording_.reply(reply("191"));
    EXPECT_EQ(view_.ended, 1);
}

// For a move, code 700 is a question with Yes and No and not an error box as it is for an add.
// Code 0 takes over the new address and logs on with it at once.
TEST_F(ReplyTest, MovingTheAccount) {
    // Refused for a test account: the question, Yes opens the upgrade page.
    core_->Account().NewMainAddress = "neu@example.net";
    for (MsgResult answer : {MsgResult::No, MsgResult::Yes}) {
        core_->RequestMoveAccount();
        desktop_.boxes.expect(MsgIcon::Question, ResultCodeText(700, 0), answer);
        recording_.reply(reply("700"));
        EXPECT_EQ(desktop_.boxes.shown().back().buttons, MsgButtons::YesNo);
        EXPECT_EQ(view_.lastStatus(), "OK");  // only the runner's
    }
    // Two rounds ran but one page was opened, so the answer No opens nothing. The upgrade link
    // carries the current main address, since the move was refused.
    EXPECT_EQ(desktop_.opened, std::vector<std::string>{
                                   "https://www.ambrel-mail.example/?upgrade=anna@example.org"});

    // Accepted: the box takes (and stores) the new address, then a log-on.
    core_->RequestMoveAccount();
    const std::string text = "Ihre neue Haupt-Email-Adresse neu@example.net wurde übernommen.";
    desktop_.boxes.expect(MsgIcon::Information, text);
    recording_.reply(reply("0"));
    EXPECT_EQ(view_.mainAddress, "neu@example.net");
    EXPECT_EQ(GetAppSetting(keys::User, ""), "neu@example.net");
    EXPECT_EQ(core_->Kind(), RequestKind::Auth);
    EXPECT_EQ(recording_.lastUrl(), url("auth&neu@example.net&geheim"));
    // The whole status list is searched, because the log-on started by the same reply has already
    // put its own text after this one.
    EXPECT_NE(std::find(view_.statuses.begin(), view_.statuses.end(), text), view_.statuses.end());
}

// A malformed answer brings the correction box and then the input box again, with the rejected
// text as its default so that it can be corrected. The request goes out only with the second
// answer.
TEST_F(ReplyTest, AskingForTheNewMainAddress) {
    desktop_.inputBoxes.queueAnswer("kein at");
    desktop_.inputBoxes.queueAnswer("neu@example.net");
    desktop_.boxes.expect(MsgIcon::Information,
                          std::string("Problem: Die angegebene Email-Adresse weißt Fehler auf!\r\n"
                                      "\r\nEin Beispiel für korrekte Syntax: ") +
                              ExampleMailAddress + "\r\n\r\nBitte korrigieren.");
    core_->AskMoveAccount();
    ASSERT_EQ(desktop_.inputBoxes.asked.size(), 2u);
    EXPECT_EQ(desktop_.inputBoxes.asked[0].title, "Ambrel");
    EXPECT_EQ(desktop_.inputBoxes.asked[1].defaultText, "kein at");
    EXPECT_TRUE(desktop_.inputBoxes.asked[0].prompt.starts_with(
        "Ihre Haupt-Email-Adresse hat sich geändert?\r\rÜber diesen Dialog"));
    EXPECT_EQ(recording_.lastUrl(),
              url("hearen&anna@example.org&geheim&anna@example.org&neu@example.net"));
    // Cancel (an empty answer) sends nothing.
    recording_.busy = false;
    // No answer is queued any more, so the input box returns an empty one. It also replaces the
    // address remembered from the first call, so no old target is left for a later move.
    core_->AskMoveAccount();
    EXPECT_EQ(recording_.requests.size(), 1u);
    EXPECT_EQ(core_->Account().NewMainAddress, "");
}

TEST_F(ReplyTest, ALogOnBuildsTheAccountReport) {
    core_->WantedPage = 5;
    core_->RequestAuth();
    // The first line is the version and the rest is the news. Both kinds of line break in the
    // reply become "\r\n" in the report, and the colon in "zwei:drei" does not split the field.
    recording_.reply(logon("250", "1.5\r\nNeu: Domain %1 da\\lZeile\nzwei:drei"));
    EXPECT_TRUE(core_->Account().LoggedIn);
    EXPECT_EQ(view_.lastStatus(), "OK");
    EXPECT_EQ(view_.pages.back(), 5);
    const std::string report =
        "Ihr aktueller Ambrel-Status:\r\n  Profi-Account mit 3 aktiven und 7 freien Adressen\r\n"
        "\r\nVersionsprüfung:\r\n  Sie benutzen die aktuellste Version von Ambrel\r\n\r\nNews "
        "und Anwender-Infos:\r\nNeu: Domain %1 da\\lZeile\r\nzwei:drei";
    // The stored report keeps "%1" and "\l" as they came. They are replaced only on the way to the
    // view, where "%1" has no value and vanishes and "\l" becomes a single "\n".
    EXPECT_EQ(core_->Account().AccountReportText, report);
    // Shown through the formatter: placeholders vanish, escapes turn into
    // line breaks.
    EXPECT_EQ(view_.accountReport,
              "Ihr aktueller Ambrel-Status:\r\n  Profi-Account mit 3 aktiven und 7 freien "
              "Adressen\r\n\r\nVersionsprüfung:\r\n  Sie benutzen die aktuellste Version von "
              "Ambrel\r\n\r\nNews und Anwender-Infos:\r\nNeu: Domain  da\nZeile\r\nzwei:drei");

    // The version is held against the running 1.5. The third part does not count, so 1.5.9 is no
    // newer. The second part is a whole number: 1.10 is newer although 1.1 as a decimal would not
    // be. A large second part can outweigh the first, so 0.9999 counts as newer. A level without a
    // name is shown as its number, as with 500, and one that is not a number as "Test".
    struct Case {
        const char* level;
        const char* version;
        const char* word;
        bool current;
    } cases[] = {
        {"0", "1.4", "Test", true},       {"100", "1.5.9", "Basic", true},
        {"1000", "1.6", "Magnum", false}, {"500", "2", "500", false},
        {"250", "1.10", "Profi", false},  {"x", "0.9999", "Test", false},
    };
    for (const auto& c : cases) {
        core_->RequestAuth();
        recording_.reply(logon(c.level, c.version));
        const std::string& text = core_->Account().AccountReportText;
        // The first line "Ihr aktueller Ambrel-Status:" has 28 characters and its line break 2, so
        // the account line with its two leading blanks has to start at offset 30.
        EXPECT_EQ(text.find(std::string("  ") + c.word + "-Account mit"), 30u) << c.level;
        EXPECT_EQ(text.find("Sie benutzen die aktuellste Version") != std::string::npos, c.current)
            << c.version;
        if (!c.current) {
            EXPECT_NE(text.find("Es liegt bereits eine neuere Version von Ambrel vor.\r\n  "
                                "Weitere Infos unter WWW.AMBREL-MAIL.EXAMPLE\r\n"),
                      std::string::npos);
        }
    }
}

// A failed log-on leads to page 5, whichever page was wanted, and puts its explanation there. The
// error box is added only if the user wanted another page; someone who asked for page 5 sees the
// reason there anyway. Codes 190 and 191 have texts of their own, another code such as 999 is
// named in a general one.
TEST_F(ReplyTest, AFailedLogOnShowsTheLoginProblemOnPageFive) {
    struct Case {
        int wanted;
        int32_t code;
        std::string report;
    } cases[] = {
        {5, 190, traytools::FormatText(LoginTextUnknownAccount)},
        {2, 191, traytools::FormatText(LoginTextWrongPassword)},
        {3, 999,
         "Fehler 999 bei der Anmeldung. Bitte setzen Sie sich per E-Mail mit "
         "SUPPORT@AMBREL-MAIL.EXAMPLE in Verbindung."},
    };
    for (const auto& c : cases) {
        core_->WantedPage = c.wanted;
        core_->RequestAuth();
        if (c.wanted != 5)
            desktop_.boxes.expect(MsgIcon::Error, "Sie konnten nicht angemeldet werden." + Check);
        recording_.reply(reply(std::to_string(c.code)));
        desktop_.boxes.verifyAllShown();
        EXPECT_FALSE(core_->Account().LoggedIn);
        EXPECT_EQ(core_->Account().LastAuthCode, c.code);
        EXPECT_EQ(view_.lastStatus(), c.wanted == 5 ? "OK" : "Anwendungsfehler");
        EXPECT_EQ(view_.pages.back(), 5);
        EXPECT_EQ(view_.accountReport, c.report);
    }
    // A successful log-on shows the page the user asked for.
    core_->WantedPage = 3;
    // Showing page 3 starts the request for its list, so one log-on reply leads to both the page
    // and the next request.
    core_->RequestAuth();
    recording_.reply(logon("0", "1.0\n"));
    EXPECT_EQ(view_.pages.back(), 3);
    EXPECT_EQ(core_->Kind(), RequestKind::ChangeList);
}

// A result with an error goes to the same box as a malformed reply, with number and text joined as
// "407: Proxy Authentication Required". The core also beeps, cancels the transfer once and no
// longer counts the request as running.
TEST_F(ReplyTest, ATransportFailureReachesTheCommunicationBox) {
    core_->RequestAuth();
    platform::inet::HttpResult failed;
    failed.error = 407;
    failed.errorText = "Proxy Authentication Required";
    desktop_.boxes.expect(MsgIcon::Error, communication("407: Proxy Authentication Required"));
    recording_.end(failed);
    EXPECT_EQ(desktop_.beep.count, 1);
    EXPECT_EQ(recording_.cancels, 1);
    EXPECT_FALSE(core_->RequestRunning());
}

TEST_F(ReplyTest, ProtocolLogLines) {
    // With the offset of 60 minutes the log has to show 23:13:20, one hour after the UTC time.
    clock_.set(std::chrono::system_clock::from_time_t(1700000000));  // 14.11.2023 22:13:20 UTC
    clock_.setUtcOffset(60);
    view_.password = "p&ä";
    // With page 5 wanted, the refused log-ons below raise no error box, so the test need not
    // expect one.
    core_->WantedPage = 5;
    core_->RequestAuth();  // log off: nothing written
    recording_.reply(reply("191"));
    core_->ProtocolLogOn = true;
    core_->RequestAuth();
    recording_.reply(reply("191:x\r\n"));
    core_->LogProtocolLine(LogDirection::Other, "");
    const std::string log =
        platform::testing::ReadFile(traytools::AppDataFolder() / "Application.log");
    // The whole file is compared, which also proves that the first log-on, made with the log off,
    // left no line. The markers and the password are replaced by fixed words, line breaks in the
    // reply are spelled out, and a blank line follows each entry. An empty text still gives an
    // entry.
    EXPECT_EQ(log,
              "14.11.2023 23:13:20\tOUT\thttp://svc.test/?<QSIG>&auth&anna@example.org&<password "
              "not logged>\r\n\r\n"
              "14.11.2023 23:13:20\tIN\t(True) <RSIG>:191:x[cr][lf]\r\n\r\n"
              "14.11.2023 23:13:20\tOTHER\t\r\n\r\n");
}

// Dialling is tried only if there is no connection and the line is a modem. Without a modem the
// program cannot dial, and a missing connection then counts as ensured, without a box. The box
// appears only when dialling was tried and failed.
TEST_F(ReplyTest, TheConnectionTest) {
    struct Case {
        bool connected, modem, dialOk;
        bool ensured;
        int dials;
        bool errorBox;
    } cases[] = {
        {true, false, false, true, 0, false}, {false, false, false, true, 0, false},
        {true, true, false, true, 0, false},  {false, true, true, true, 1, false},
        {false, true, false, false, 1, true},
    };
    for (const auto& c : cases) {
        connection_ = FakeConnection{};
        connection_.connected = c.connected;
        connection_.modem = c.modem;
        connection_.dialSucceeds = c.dialOk;
        core_->DialledByProgram = false;
        if (c.errorBox)
            desktop_.boxes.expect(MsgIcon::Error, "Abbruch, da keine Verbindung ins Internet!");
        EXPECT_EQ(core_->EnsureConnection(), c.ensured);
        EXPECT_EQ(connection_.dials, c.dials);
        // The flag is set by a successful dial alone. OfferHangUp depends on it, so a line that
        // was already up is left to whoever opened it.
        EXPECT_EQ(core_->DialledByProgram, c.dials == 1 && c.dialOk);
        if (c.dials) {
            EXPECT_TRUE(connection_.lastForce);
        }
        desktop_.boxes.verifyAllShown();
    }

    // Hanging up is offered only for a modem line this program dialled.
    const std::string question = "Soll die Internetverbindung jetzt wieder unterbrochen werden?";
    struct Offer {
        bool connected, modem, dialled;
        MsgResult answer;
        bool asked;
        int hangUps;
    } offers[] = {
        {true, true, false, MsgResult::Yes, false, 0},
        {true, false, true, MsgResult::Yes, false, 0},
        {false, true, true, MsgResult::Yes, false, 0},
        {true, true, true, MsgResult::No, true, 0},
        {true, true, true, MsgResult::Yes, true, 1},
    };
    for (const auto& o : offers) {
        connection_ = FakeConnection{};
        connection_.connected = o.connected;
        connection_.modem = o.modem;
        core_->DialledByProgram = o.dialled;
        if (o.asked) desktop_.boxes.expect(MsgIcon::Question, question, o.answer);
        core_->OfferHangUp();
        desktop_.boxes.verifyAllShown();
        EXPECT_EQ(connection_.hangUps, o.hangUps);
        // Hanging up clears the flag, so the question is not asked for the same line again. After
        // No the line stays up and the flag stays set.
        EXPECT_EQ(core_->DialledByProgram, o.dialled && o.hangUps == 0);
    }
}

// The list is requested when the cache is due and a connection exists or no modem would have to
// dial. If nothing is sent, quit ends the program at once. If something is sent, ended stays 0 for
// now, and QuitAfterRefresh leaves the ending to the reply.
TEST_F(ReplyTest, TheTrayRefreshRule) {
    struct Case {
        bool due, connected, modem;
        int quit;
        bool sent, ended;
    } cases[] = {
        {true, true, false, 0, true, false},   {true, false, false, 1, true, false},
        {true, false, true, 0, false, false},  {true, false, true, 1, false, true},
        {false, true, false, 0, false, false}, {false, true, false, 1, false, true},
        {true, true, true, 1, true, false},
    };
    for (const auto& c : cases) {
        recording_.requests.clear();
        recording_.busy = false;
        view_.ended = 0;
        connection_.connected = c.connected;
        connection_.modem = c.modem;
        core_->TrayCacheDue = c.due;
        core_->RefreshTrayList(c.quit);
        EXPECT_EQ(recording_.requests.size(), c.sent ? 1u : 0u);
        EXPECT_EQ(view_.ended, c.ended ? 1 : 0);
        EXPECT_EQ(core_->QuitAfterRefresh, c.quit);
        // The due mark is cleared by sending. Where a modem line is down it stays set, so a later
        // call can try again.
        EXPECT_EQ(core_->TrayCacheDue, c.due && !c.sent);
    }
}

TEST_F(ReplyTest, PagesAndProposals) {
    view_.mainAddress = "abcdefghijklmnopqrstu@vwxy.zab";
    core_->SelectPage(2);
    // The label keeps 23 characters of the address and adds " ...": the 21 letters a to u, the "@"
    // and the "v".
    EXPECT_EQ(view_.targetLabel, "an und leite alle Mails an abcdefghijklmnopqrstu@v ...");
    EXPECT_TRUE(view_.expiryTicked);
    // Entering page 2 fills in a proposal. Without prefix and suffix it has four digits, a dash
    // and four digits, which makes 9 characters with the dash at index 4.
    EXPECT_EQ(view_.localPart.size(), 9u);
    EXPECT_EQ(view_.localPart[4], '-');

    // The number of digits depends on what the user gave: eight in two groups with neither prefix
    // nor suffix, four with one of them, two between both. Dashes join the parts, and the blanks
    // around " shop " are dropped.
    struct Case {
        const char *prefix, *suffix;
        size_t digitsBefore, digitsAfter;
    } cases[] = {{"", "", 4, 4}, {" shop ", "", 0, 4}, {"", "x", 4, 0}, {"a", "b", 2, 0}};
    for (const auto& c : cases) {
        view_.prefix = c.prefix;
        view_.suffix = c.suffix;
        const std::string p = core_->MakeAddressProposal(true);
        const std::string dom = "@ambrel-mail.example";
        ASSERT_EQ(p.substr(p.size() - dom.size()), dom);
        const std::string local = p.substr(0, p.size() - dom.size());
        if (std::string(c.prefix).empty() && std::string(c.suffix).empty())
            EXPECT_TRUE(std::regex_match(local, std::regex("[0-9]{4}-[0-9]{4}"))) << local;
        else if (std::string(c.suffix).empty())
            EXPECT_TRUE(std::regex_match(local, std::regex("shop-[0-9]{4}"))) << local;
        else if (std::string(c.prefix).empty())
            EXPECT_TRUE(std::regex_match(local, std::regex("[0-9]{4}-x"))) << local;
        else
            EXPECT_TRUE(std::regex_match(local, std::regex("a-[0-9]{2}-b"))) << local;
    }

    core_->SelectPage(3);
    EXPECT_EQ(core_->Kind(), RequestKind::ChangeList);
    recording_.busy = false;
    view_.deleteList = {{"x@y.z", "(kein)"}};
    core_->SelectPage(4);
    // The old entries go as soon as the page is entered and not when the reply comes, so no
    // outdated address can be checked meanwhile.
    EXPECT_TRUE(view_.deleteList.empty());
    EXPECT_EQ(core_->Kind(), RequestKind::DeleteList);
    EXPECT_EQ(view_.pages, (std::vector<int>{2, 3, 4}));
}

// A digit comes from 48 + 9 * Rnd, rounded to a character code. The ends "0" and "9" take in a
// range of 1/18 each and the digits between them 1/9, which makes the ends half as frequent.
TEST(RandomDigits, DigitsAtTheEdgesComeHalfAsOften) {
    // A source that gives fixed values of the 24-bit Rnd.
    struct Fixed : platform::ports::RandomSource {
        std::vector<uint32_t> values;
        size_t next = 0;
        // The bound is ignored, so the values set below must already lie under 2^24. They are
        // handed out in order, one for each digit.
        uint32_t below(uint32_t) override { return values[next++ % values.size()]; }
        void fill(void*, size_t) override {}
    } random;
    const uint32_t half = 1u << 23, one = 1u << 24;
    // Rnd 0 gives "0"; just below 1/18 still "0", just above it "1"; just
    // above 17/18 "9", as just below 1; exactly 0.5 gives 52.5, rounded to
    // the even 52: "4".
    random.values = {
        0,       one / 18, one / 18 + 1, static_cast<uint32_t>(uint64_t{17} * one / 18) + 1,
        one - 1, half};
    FakeView view;
    FakeHint hint;
    FakeConnection connection;
    RecordingTransfer transfer;
    platform::ports::FakeClock clock;
    AmbrelCore core(view, transfer, connection, hint, clock, random);
    EXPECT_EQ(core.RandomDigits(6), "001994");
}

namespace {

using namespace std::chrono_literals;

// The core on the scripted transfer control, which runs each request on a
// worker thread and hands its end to this (UI) thread.
class RunnerTest : public CoreOn<platform::inet::FakeHttpTransfer> {
  protected:
    platform::inet::FakeHttpTransfer& transfer() override { return fake_; }
    // Runs UI work until the request count is reached and nothing runs.
    bool settle(size_t requests) {
        // The count is needed beside the two idle conditions, because a reply may start a
        // following request and the core could look idle before it. The result is false if 30
        // seconds pass first, which is why callers assert it.
        return invoker_.pumpUntil(
            [&] {
                return fake_.requests().size() >= requests && !fake_.executing() &&
                       !core_->RequestRunning();
            },
            platform::threads::UiInvoker::Clock::now() + 30s);
    }
    // The invoker must be declared before the transfer, which takes a reference to it. Members are
    // built in this order and destroyed in the reverse one.
    platform::threads::TestUiInvoker invoker_;
    platform::inet::FakeHttpTransfer fake_{invoker_};
};

}  // namespace

// Name, port and login are trimmed before use. The login counts only together with the proxy: in
// the third case it is ticked, but the access is direct and no user or password goes out.
TEST_F(RunnerTest, ProxyAccessAsTheOptionsSay) {
    view_.proxyName = " proxy.lan ";
    view_.proxyPort = " 3128 ";
    view_.loginName = " user ";
    view_.loginPassword = " pw ";
    struct Case {
        bool proxy, login;
        platform::inet::HttpAccess access;
        std::string hostPort, user, password;
    } cases[] = {
        {true, true, platform::inet::HttpAccess::NamedProxy, "proxy.lan:3128", "user", "pw"},
        {true, false, platform::inet::HttpAccess::NamedProxy, "proxy.lan:3128", "", ""},
        {false, true, platform::inet::HttpAccess::Direct, "", "", ""},
    };
    size_t n = 0;
    for (const auto& c : cases) {
        view_.proxy = c.proxy;
        view_.login = c.login;
        fake_.queueReply(200, "OK", reply("0:0:"));
        core_->RequestChangeList();
        // The transfer keeps the requests of earlier cases, so the awaited count grows by one with
        // each round.
        ASSERT_TRUE(settle(++n));
        const auto r = fake_.requests().back();
        EXPECT_EQ(r.access, c.access);
        EXPECT_EQ(r.proxy, c.hostPort);
        EXPECT_EQ(r.proxyUser, c.user);
        EXPECT_EQ(r.proxyPassword, c.password);
        // 120 seconds apply as long as the test stores no RequestTimeout; another test sets it to
        // 1 second.
        EXPECT_EQ(r.transferTimeout, 120s);
    }
}

TEST_F(RunnerTest, ABusyControlRefusesCommandsAndALateReplyIsStillHandled) {
    // The service answers in Windows-1252.
    fake_.queueReply(200, "OK", reply("0:0:sp\xE4t@x.de;"), true);
    core_->RequestChangeList();
    EXPECT_EQ(view_.lastStatus(), "Starte Anfrage ...");
    EXPECT_EQ(view_.progress.back(), 2);
    ASSERT_TRUE(fake_.executing());
    EXPECT_TRUE(core_->RequestBusy());
    EXPECT_EQ(desktop_.beep.count, 1);
    EXPECT_EQ(view_.lastStatus(), "Bitte warten, die letzte Anforderung wird noch bearbeitet...");
    EXPECT_EQ(fake_.requests().size(), 1u);

    // A request survives 29 ticks and is given up at the 30th. Giving up changes only the core's
    // own state: the transfer goes on, and RequestBusy() follows the transfer.
    for (int i = 1; i <= 29; ++i) core_->Tick();
    EXPECT_TRUE(core_->RequestRunning());
    EXPECT_EQ(view_.progress.back(), 29);
    core_->Tick();
    EXPECT_FALSE(core_->RequestRunning());
    EXPECT_EQ(view_.lastStatus(), "Keine Verbindung ...");
    EXPECT_EQ(view_.progress.back(), 0);
    // Given up, the control still executes and still refuses.
    EXPECT_TRUE(core_->RequestBusy());

    fake_.release();
    // settle() would not be enough here, because the core already counts the request as ended. The
    // wait is for the filled list, which proves that the late reply was handled.
    ASSERT_TRUE(invoker_.pumpUntil([&] { return view_.fills == 1; },
                                   platform::threads::UiInvoker::Clock::now() + 30s));
    EXPECT_EQ(view_.changeList, (std::vector<AddressEntry>{{"spät@x.de", "(kein)"}}));
    EXPECT_EQ(view_.lastStatus(), "Liste erneuert.");
}

TEST_F(RunnerTest, ALongReplyIsReadInSteps) {
    std::string body = reply("0:5:");
    // The padding brings the whole body, marker included, to 5000 bytes, so it is read as 2048,
    // 2048 and 904.
    body += std::string(5000 - body.size(), 'a');
    fake_.queueReply(200, "OK", body);
    core_->RequestDeleteList();
    ASSERT_TRUE(settle(1));
    std::vector<std::string> reading;
    for (const auto& s : view_.statuses)
        if (s.rfind("Erhalte Daten", 0) == 0) reading.push_back(s);
    // The last size appears twice: once for the step that reaches 5000 and once more at the end of
    // the reading.
    EXPECT_EQ(reading, (std::vector<std::string>{
                           "Erhalte Daten ... (2048 byte)", "Erhalte Daten ... (4096 byte)",
                           "Erhalte Daten ... (5000 byte)", "Erhalte Daten ... (5000 byte)"}));
    // The second field says 5 but one entry arrives, so that number does not decide how many are
    // listed. An entry without semicolon and line break is still taken as a whole.
    ASSERT_EQ(view_.deleteList.size(), 1u);
    EXPECT_EQ(view_.deleteList[0].address.size(), 5000 - reply("0:5:").size());
}

TEST_F(RunnerTest, ATransferTimeOutReachesTheCommunicationBox) {
    // The setting is read in seconds and replaces the default of 120, as the recorded request
    // shows below.
    SaveAppSetting(keys::RequestTimeout, "1");
    fake_.queueFailure(12002);  // the transfer's time-out
    desktop_.boxes.expect(MsgIcon::Error,
                          communication("12002: " + platform::inet::transferErrorMessage(12002)));
    core_->RequestAuth();
    ASSERT_TRUE(settle(1));
    EXPECT_EQ(fake_.requests().back().transferTimeout, 1s);
    desktop_.boxes.verifyAllShown();
    EXPECT_EQ(view_.pages.back(), 6);
}

TEST_F(RunnerTest, CancellingLeavesNothingExecuting) {
    // The reply is held back so that the request is certain to be executing when it is cancelled.
    fake_.queueReply(200, "OK", reply("0"), true);
    core_->RequestAuth();
    ASSERT_TRUE(fake_.executing());
    core_->CancelRequest();
    EXPECT_FALSE(fake_.executing());
    EXPECT_FALSE(core_->RequestRunning());
    // No end event follows.
    invoker_.pumpFor(50ms);
    // The start text is still the last status, so cancelling reports neither a reply nor a
    // communication error.
    EXPECT_EQ(view_.lastStatus(), "Starte Anfrage ...");
}

// The queued replies answer the two deletions and the list in that order. The following requests
// start from the handling of the replies, with no further call from the test; only the third one
// fills a list.
TEST_F(RunnerTest, RepliesStartTheirFollowingRequests) {
    view_.checkedDeletes = {"a@x.de", "b@x.de"};
    fake_.queueReply(200, "OK", reply("0"));
    fake_.queueReply(200, "OK", reply("0"));
    fake_.queueReply(200, "OK", reply("0:0:"));
    core_->DeleteNextCheckedAddress();
    ASSERT_TRUE(settle(3));
    EXPECT_EQ(core_->Kind(), RequestKind::DeleteList);
    EXPECT_EQ(view_.fills, 1);
}

TEST_F(ReplyTest, TheTrayMenuFromTheCache) {
    using Item = AmbrelCore::TrayMenuItem;
    // The menu's own entries have negative numbers and the addresses count from 1, so the two
    // cannot be confused when an item is chosen. With an empty cache these entries are the whole
    // menu.
    const std::vector<Item> tail = {{"-", -1}, {"&Öffnen", -2}, {"-", -1}, {"&Abbrechen", -3}};
    EXPECT_EQ(AmbrelCore::BuildTrayMenu(), tail);

    AmbrelSettings::StoreTrayMenuList("b@x.de;\nB@x.de;\na@y.de;01.01.30\nA&b@z.de;\n");
    std::vector<Item> expected = {{"a&b@z.de", 1}, {"b@x.de", 2}, {"a@y.de", 3}, {"b@x.de", 4}};
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(AmbrelCore::BuildTrayMenu(), expected);

    // An address goes to the clipboard as it is shown; "&Öffnen" shows the
    // window; the others do nothing.
    view_.visible = false;
    core_->TrayMenuChosen(expected[0]);
    EXPECT_EQ(desktop_.clipboard.text, "a&b@z.de");
    EXPECT_EQ(desktop_.clipboard.clears, 1);
    // Of these entries "&Öffnen" makes the window visible again. The clear count stays at 1, so
    // none of them touches the clipboard.
    for (const Item& own : tail) core_->TrayMenuChosen(own);
    EXPECT_EQ(desktop_.clipboard.clears, 1);
    EXPECT_TRUE(view_.visible);

    core_->TrayRightButton();
    EXPECT_FALSE(view_.visible);
    core_->TrayRightButton();
    EXPECT_TRUE(view_.visible);
}

// Pages 2 to 5 need a connection and a log-on first, pages 1 and 6 show at once. A click that is
// refused, because a request runs or dialling fails, goes back to the current tab, here 1.
TEST_F(ReplyTest, TabClicks) {
    struct Case {
        const char* what;
        int tab;
        bool busy, connected, modem, dialOk;
        int shownTab;  // the tab selected afterwards (0: none selected)
        bool logon;    // a log-on was sent
        std::string status;
    } cases[] = {
        {"busy", 3, true, true, false, false, 1, false,
         "Bitte warten, die letzte Anforderung wird noch bearbeitet..."},
        {"no line, dialling fails", 2, false, false, true, false, 1, false, ""},
        {"service page", 4, false, true, false, false, 0, true, "Starte Anfrage ..."},
        {"welcome", 1, false, false, true, false, 1, false, ""},
        {"options", 6, false, false, true, false, 6, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        view_.pages.clear();
        view_.statuses.clear();
        recording_.requests.clear();
        recording_.busy = c.busy;
        connection_.connected = c.connected;
        connection_.modem = c.modem;
        connection_.dialSucceeds = c.dialOk;
        core_->TrayCacheDue = false;
        core_->CurrentTab = 1;
        const int before = view_.selectionsForgotten;
        if (!c.busy && c.modem && !c.connected && c.tab >= 2 && c.tab <= 5)
            desktop_.boxes.expect(MsgIcon::Error, "Abbruch, da keine Verbindung ins Internet!");
        core_->TabClicked(c.tab);
        desktop_.boxes.verifyAllShown();
        // For a service page no tab is shown yet, because the log-on reply brings it up. Hence the
        // empty list for tab 4.
        EXPECT_EQ(view_.pages, c.shownTab ? std::vector<int>{c.shownTab} : std::vector<int>{});
        EXPECT_EQ(recording_.requests.size(), c.logon ? 1u : 0u);
        // Sending the log-on also marks the tray cache as due, so that it is refreshed when the
        // window is hidden or the program ends.
        EXPECT_EQ(core_->TrayCacheDue, c.logon);
        EXPECT_EQ(view_.selectionsForgotten, c.shownTab == 1 && c.tab != 1 ? before : before + 1)
            << "the list selection is forgotten when a page is entered";
        EXPECT_EQ(view_.lastStatus(), c.status);
        // The wanted page is remembered even when dialling fails. While a request runs it stays
        // untouched, since the running log-on may still need it for its reply.
        if (!c.busy) {
            EXPECT_EQ(core_->WantedPage, c.tab);
        }
    }
    // A service page shows when the log-on reply has come.
    view_.pages.clear();
    recording_.busy = false;
    connection_.connected = true;
    core_->TabClicked(4);
    EXPECT_TRUE(view_.pages.empty());
    recording_.reply(reply("0:x:0:1:2:1.0"));
    EXPECT_EQ(view_.pages, (std::vector<int>{4}));
    EXPECT_EQ(core_->Kind(), RequestKind::DeleteList);
}

TEST_F(ReplyTest, ButtonsAreRefusedWhileARequestRuns) {
    recording_.busy = true;
    // ButtonInfo is left out of the list because it sends nothing and works during a request, as
    // the last check shows. Each of the others beeps once and does nothing more.
    for (int index : {1, 2, 3, 4, 6, 7, 8, 9, 10, ButtonHide, ButtonEnd}) {
        const int beeps = desktop_.beep.count;
        core_->ButtonClicked(index);
        EXPECT_EQ(desktop_.beep.count, beeps + 1) << index;
    }
    EXPECT_TRUE(recording_.requests.empty());
    EXPECT_TRUE(view_.visible);
    EXPECT_EQ(view_.ended, 0);
    EXPECT_TRUE(desktop_.opened.empty());
    core_->ButtonClicked(ButtonInfo);
    EXPECT_EQ(view_.abouts, 1);
}

TEST_F(ReplyTest, ButtonsSendTheirRequests) {
    const std::string add =
        "add&anna@example.org&geheim&einkauf&ambrel-mail.example&anna@example.org";
    const std::string calendarBox = "Bitte geben Sie im Kalender noch den gewünschten Tag an.";
    // The cases build on each other, because the view keeps what prepare() set. "add without a
    // day" needs the tick from the case before it, and "clear the date" uses the address selected
    // two cases earlier. Reordering them changes the expected queries.
    struct Case {
        const char* what;
        std::function<void()> prepare;
        int index;
        std::string query;  // "" when nothing is sent
        bool asksForDay;
    } cases[] = {
        {"add without date", [&] { view_.expiryTicked = false; }, 2, add, false},
        {"add with a date",
         [&] {
             view_.expiryTicked = true;
             view_.newCalendar = "02.03.27";
         },
         2, add + "&02.03.27", false},
        {"add without a day", [&] { view_.newCalendar = ""; }, 2, "", true},
        {"re-date without a day", [&] { view_.selectedChange = "a@x.de"; }, 8, "", true},
        {"re-date", [&] { view_.changeCalendar = "01.01.28"; }, 8,
         "date&anna@example.org&geheim&a&x.de&anna@example.org&01.01.28", false},
        {"clear the date", [] {}, 9, "date&anna@example.org&geheim&a&x.de&anna@example.org", false},
        {"status", [] {}, 6, "auth&anna@example.org&geheim", false},
        {"delete run", [&] { view_.checkedDeletes = {}; }, 3,
         "list&anna@example.org&geheim&anna@example.org", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        recording_.requests.clear();
        recording_.busy = false;
        c.prepare();
        if (c.asksForDay) desktop_.boxes.expect(MsgIcon::Information, calendarBox);
        core_->ButtonClicked(c.index);
        desktop_.boxes.verifyAllShown();
        if (c.query.empty())
            EXPECT_TRUE(recording_.requests.empty());
        else
            EXPECT_EQ(recording_.lastUrl(), url(c.query));
    }
    // "&Ausblenden" hides and refreshes the cache when due; "&Ende" ends
    // at once when nothing is due.
    recording_.requests.clear();
    recording_.busy = false;
    // Hiding sends the tray list and thereby clears the due mark. The reply frees the control, and
    // so the end button finds nothing to refresh and ends the program directly.
    core_->TrayCacheDue = true;
    core_->ButtonClicked(ButtonHide);
    EXPECT_FALSE(view_.visible);
    EXPECT_EQ(core_->Kind(), RequestKind::TrayList);
    recording_.reply(reply("0:0:"));
    core_->ButtonClicked(ButtonEnd);
    EXPECT_EQ(view_.ended, 1);
}

TEST_F(ReplyTest, Closing) {
    // The close box hides (and refreshes the cache when due), never closes.
    core_->TrayCacheDue = true;
    // True means that the window must not close. The refresh started here is left unanswered on
    // purpose: it is the running request that the following checks need.
    EXPECT_TRUE(core_->QueryUnload(true));
    EXPECT_FALSE(view_.visible);
    EXPECT_EQ(recording_.requests.size(), 1u);
    // With a request running it only refuses.
    view_.visible = true;
    EXPECT_TRUE(core_->QueryUnload(true));
    EXPECT_TRUE(view_.visible);

    // Any other close asks while a request runs, No preselected.
    const std::string question =
        "Die Anwendung ist noch aktiv! Wollen Sie wirklich jetzt abbrechen?";
    desktop_.boxes.expect(MsgIcon::Question, question, MsgResult::No);
    EXPECT_TRUE(core_->QueryUnload(false));
    // Buttons count from 0, so 1 is No, and an accidental Enter keeps the program running.
    EXPECT_EQ(desktop_.boxes.shown().back().defaultButton, 1);
    EXPECT_TRUE(recording_.busy);
    desktop_.boxes.expect(MsgIcon::Question, question, MsgResult::Yes);
    // Yes cancels the running request before closing is allowed. The last call then finds nothing
    // running and returns false without asking.
    EXPECT_FALSE(core_->QueryUnload(false));
    EXPECT_EQ(view_.lastStatus(), "Anwendung wird beendet - bitte warten ...");
    EXPECT_FALSE(recording_.busy);
    EXPECT_FALSE(core_->QueryUnload(false));
}
