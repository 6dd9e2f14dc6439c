// The engine over temporary trees with fake transfers, boxes and sounds.
#include "traytools/tarnwick/engine.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "platform/inifile/inifile.h"
#include "traytools/common/settings.h"
#include "traytools/common/text.h"
#include "traytools/tarnwick/tests/fakes.h"

using namespace traytools::tarnwick;
using namespace traytools::tarnwick::testing;
namespace fs = std::filesystem;
using platform::ports::MsgIcon;
using platform::ports::MsgResult;
using platform::testing::ReadFile;
using platform::testing::WriteFile;
using Switch = MirrorView::Switch;
using Strings = std::vector<std::string>;

namespace {

// The ports, paths and helpers such as configure, file and pass come from EngineFixture. This
// class adds lookups in the protocol, whose lines are compared as whole texts without their date
// and time.
class EngineTest : public ::testing::Test, public EngineFixture {
  protected:
    bool hasLine(const std::string& line) const {
        const auto lines = protocolLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    // Counts repeats, for the tests where a message may appear once per event and not once per
    // pass.
    int countLines(const std::string& line) const {
        const auto lines = protocolLines();
        return static_cast<int>(std::count(lines.begin(), lines.end(), line));
    }
    // The settings keep the watched folder with its closing slash, which the path object lacks.
    std::string site_() const { return site.string() + "/"; }
};

}  // namespace

// --- Timer ----------------------------------------------------------------------

TEST_F(EngineTest, TicksRunPassesAtTheIntervalAndWrap) {
    // The watch has to be on before ticks lead to passes, and the file is made after that, so it
    // is a change and not part of the baseline.
    configure();
    watchOn();
    ASSERT_TRUE(view.timerOn);
    file("a.htm", "1");
    engine->tick();
    engine->tick();
    EXPECT_TRUE(ftp.calls.empty());
    engine->tick();  // "sofort": every 3 s
    EXPECT_EQ(ftp.calls.size(), 1u);

    engine->setIntervalIndex(4);  // 1 Minute
    file("a.htm", "2", 2000);
    // The three ticks above left the counter at 3, and changing the interval does not reset it: 3
    // + 56 gives 59, one short of the 60 that is due.
    for (int i = 0; i < 56; ++i) engine->tick();
    EXPECT_EQ(ftp.calls.size(), 1u);
    engine->tick();  // counter 60
    EXPECT_EQ(ftp.calls.size(), 2u);

    // The wrap at 25,920,000 also triggers: walk the counter close to it
    // with the longest interval, then one more tick gives 0.
    engine->setIntervalIndex(18);
    while (engine->secondCounter() != MirrorEngine::CounterWrap - 1) engine->tick();
    // Changed after the long walk, so no pass on the way can pick it up. The counter stands one
    // below the wrap, and the 0 it turns to counts as a multiple of the interval.
    file("a.htm", "3", 3000);
    const size_t before = ftp.calls.size();
    engine->tick();
    EXPECT_EQ(engine->secondCounter(), 0u);
    EXPECT_EQ(ftp.calls.size(), before + 1);
}

TEST_F(EngineTest, ATickDuringAPassDoesNotStartAnother) {
    configure();
    watchOn();
    for (int i = 0; i < 5; ++i) file("f" + std::to_string(i) + ".htm", "x");
    int nested = 0;
    // The hook runs before each transfer. Three ticks make the three-second interval come due
    // during each of the five uploads, so without the guard a second pass would start over the
    // same files.
    ftp.before = [&] {
        // Ticks arrive while a transfer blocks the loop's yields.
        for (int i = 0; i < 3; ++i) engine->tick();
        ++nested;
    };
    pass();
    EXPECT_EQ(nested, 5);
    EXPECT_EQ(ftp.calls.size(), 5u);  // each file once
}

// --- Passes -------------------------------------------------------------------

TEST_F(EngineTest, BaselineThenOnlyChangesAreUploadedBeforeDeletions) {
    configure();
    // Files present when the watch goes on form the baseline: they are taken as known and not
    // sent.
    for (int i = 0; i < 50; ++i) file("f" + std::to_string(i) + ".htm", "x");
    file("img/Logo.GIF", "gif");
    file("notes.doc", "not a listed type");
    watchOn();
    EXPECT_TRUE(hasLine("Tarnwick aktiviert."));
    pass();
    EXPECT_TRUE(ftp.calls.empty());

    // A scan keeps paths and whole-second times, not contents, so a rewrite within the same second
    // would go unnoticed. The extra number sets the file's time clearly apart from the baseline.
    file("f7.htm", "changed", 5000);
    fs::remove(site / "f3.htm");
    file("new.htm", "new");
    pass();
    // The fake notes an upload as remote folder, name, transfer type and content, and a deletion
    // with the first two of these.
    Strings expected = {"put /www|f7.htm|ascii|changed", "put /www|new.htm|ascii|new",
                        "del /www|f3.htm"};
    auto sorted = ftp.calls;  // uploads in scan order, then the deletion
    ASSERT_EQ(sorted.size(), 3u);
    EXPECT_EQ(sorted[2], expected[2]);
    // The two uploads follow the directory listing, whose order is not fixed, so these two alone
    // are sorted. The deletion must already stand last.
    std::sort(sorted.begin(), sorted.begin() + 2);
    EXPECT_EQ(sorted, expected);
    EXPECT_TRUE(view.status().starts_with("Löschen von ftp://ftp.example.org/www/f3.htm OK ["));
    EXPECT_TRUE(hasLine("Lösche Datei ftp://ftp.example.org/www/f3.htm (Mode: Ascii/Aktiv)"));
    EXPECT_TRUE(hasLine("Starte Upload von " + site_() +
                        "new.htm nach ftp://ftp.example.org/www/new.htm (Mode: Ascii/Aktiv)"));
    EXPECT_EQ(countLines("[OK]"), 3);
    EXPECT_EQ(ftp.lastServer, "ftp.example.org");

    ftp.calls.clear();
    engine->setNameCase(2);
    engine->setOption(MirrorEngine::Option::Passive, true);
    file("img/Logo.GIF", "gif2", 6000);
    pass();
    // A file directly in the watched folder goes to the remote folder as typed, /www; one from a
    // subfolder gets a path with a closing slash, /www/img/. Name case 2 turns Logo.GIF into
    // logo.gif, and the ending matches the binary list in either case.
    EXPECT_EQ(ftp.calls, Strings{"put /www/img/|logo.gif|binary|gif2"});
    EXPECT_TRUE(ftp.lastPassive);
    // Nothing has changed since, so a second pass over the same tree must send nothing.
    pass();
    EXPECT_EQ(ftp.calls.size(), 1u);
    // The tray showed busy during the transfer, then active.
    EXPECT_NE(std::find(view.states.begin(), view.states.end(), 1), view.states.end());
    EXPECT_EQ(view.state, 2);
    EXPECT_EQ(view.tip, engine->caption() + " - aktiv");
}

// A No settles the deletion: no FTP call is made, status and protocol name the refusal, and the
// next pass must not find the same file missing again.
TEST_F(EngineTest, RefusedDeletionIsNotAskedAgain) {
    configure();
    file("a.htm", "a");
    engine->setOption(MirrorEngine::Option::ConfirmDelete, true);
    watchOn();
    fs::remove(site / "a.htm");
    // Boxes are scripted before the pass that shows them. The question names the address on the
    // server, not the local file, since that is what would be lost.
    desktop.boxes.expect(
        MsgIcon::Question,
        "Soll die Datei ftp://ftp.example.org/www/a.htm\r\nwirklich gelöscht werden?",
        MsgResult::No);
    pass();
    desktop.boxes.verifyAllShown();
    EXPECT_EQ(desktop.boxes.shown().back().defaultButton, 1);
    EXPECT_TRUE(ftp.calls.empty());
    EXPECT_EQ(view.status(),
              "Abbruch durch Anwender: ftp://ftp.example.org/www/a.htm wurde nicht gelöscht.");
    EXPECT_TRUE(
        hasLine("[Abbruch durch Anwender: ftp://ftp.example.org/www/a.htm wurde nicht gelöscht.]"));
    pass();  // no further question (the script would fail the test)
}

TEST_F(EngineTest, FtpErrorStopsTheWatchAndKeepsTheKnownList) {
    configure();
    file("a.htm", "a");
    watchOn();
    // A copy of the list from the moment of switching on, to compare with after the failed pass.
    const ScanList baseline = engine->knownList();
    file("b.htm", "b");
    file("c.htm", "c");
    // failNext counts the transfers that are going to fail. With 1 the first upload fails, and the
    // second file must not be tried at all.
    ftp.failNext = 1;
    desktop.boxes.expect(
        MsgIcon::Error,
        "Bei der letzten FTP-Aktion kam es zu folgendem Problem:\r\n\r\n" + ftp.failText);
    // Hidden here so that the check below proves that the error brings the window back.
    view.visible = false;
    engine->setOption(MirrorEngine::Option::PlaySounds, true);
    pass();
    desktop.boxes.verifyAllShown();
    EXPECT_EQ(ftp.calls.size(), 1u);  // the pass ended at once
    EXPECT_TRUE(view.visible);
    EXPECT_FALSE(engine->settings().watchOn);
    EXPECT_FALSE(view.switches[Switch::Watch]);
    EXPECT_FALSE(view.timerOn);
    // A pass that broke off must not move the known list forward, or its unsent files would count
    // as done.
    EXPECT_EQ(engine->knownList().paths, baseline.paths);
    EXPECT_TRUE(view.status().starts_with("ABBRUCH WEGEN FTP-FEHLER - WATCHDOG DEAKTIVIERT ["));
    EXPECT_TRUE(hasLine("[FEHLER: FtpPutFile error code: 12003 Message: x 550 No.]"));
    EXPECT_TRUE(hasLine("Tarnwick wieder DE-aktiviert."));
    // The failed upload plays the same two sounds as a successful one, and the error sound follows
    // them.
    EXPECT_EQ(sound.played, (Strings{"hit.WAV", "upl.WAV", "err.WAV"}));

    // Switching on again takes a new baseline, but the failed file and the
    // one queued behind it stay pending and go with the next pass.
    ASSERT_EQ(engine->pendingChanges().size(), 2u);
    ftp.calls.clear();
    watchOn();
    pass();
    EXPECT_EQ(ftp.calls, (Strings{"put /www|b.htm|ascii|b", "put /www|c.htm|ascii|c"}));
    EXPECT_TRUE(engine->pendingChanges().empty());
    ftp.calls.clear();
    // One more pass shows that changes sent from the pending list are not sent again as fresh
    // ones.
    pass();
    EXPECT_TRUE(ftp.calls.empty());
}

// The deletion never gets its turn because the upload ahead of it fails. The baseline taken at the
// next switch-on no longer contains gone.htm, so no comparison of lists could find it missing; the
// pending list alone still knows of it.
TEST_F(EngineTest, DeletionsQueuedBehindAFailureSurviveTheNewBaseline) {
    configure();
    file("a.htm", "a");
    file("gone.htm", "gone");
    watchOn();
    file("a.htm", "changed", 2000);
    fs::remove(site / "gone.htm");
    ftp.failNext = 1;
    desktop.boxes.expect(
        MsgIcon::Error,
        "Bei der letzten FTP-Aktion kam es zu folgendem Problem:\r\n\r\n" + ftp.failText);
    pass();
    EXPECT_FALSE(engine->settings().watchOn);
    ftp.calls.clear();
    watchOn();
    pass();
    EXPECT_EQ(ftp.calls, (Strings{"put /www|a.htm|ascii|changed", "del /www|gone.htm"}));
    EXPECT_TRUE(engine->pendingChanges().empty());
}

TEST_F(EngineTest, ChangesLeftUndoneSurviveAnExitAndACrash) {
    // Saves have no effect before StartUp, and the later engines need the settings that this one
    // writes to the default definition.
    engine->StartUp({});
    configure();
    file("a.htm", "a");
    file("gone.htm", "gone");
    watchOn();
    file("a.htm", "changed", 2000);
    file("b.htm", "b");
    fs::remove(site / "gone.htm");
    const std::string pendingFile = PendingFileOf(DefaultDefinitionFile());
    std::string duringFirstTransfer;
    ftp.before = [&] {
        // Keeps the pending file as it stood at the first transfer; later calls leave the copy
        // alone.
        if (duringFirstTransfer.empty()) duringFirstTransfer = ReadFile(pendingFile);
    };
    ftp.failNext = 1;
    desktop.boxes.expect(
        MsgIcon::Error,
        "Bei der letzten FTP-Aktion kam es zu folgendem Problem:\r\n\r\n" + ftp.failText);
    pass();
    ftp.before = nullptr;
    EXPECT_EQ(ftp.calls.size(), 1u);
    // The whole pass was kept before its first transfer.
    EXPECT_EQ(ParsePendingText(duringFirstTransfer).size(), 3u);
    engine->ShutDown();

    // Written in sorted order, in which the deletion comes first, because the calls are sorted
    // before they are compared.
    const Strings expected = {"del /www|gone.htm", "put /www|a.htm|ascii|changed",
                              "put /www|b.htm|ascii|b"};
    // Started again after an exit, or after a crash during that transfer:
    // the new baseline swallows none of the three.
    for (const bool crashed : {false, true}) {
        SCOPED_TRACE(crashed ? "after a crash" : "after an exit");
        // The first round has used up the pending file. Putting back the copy taken during the
        // first transfer gives the state that a crash at that moment would leave.
        if (crashed) WriteFile(pendingFile, duringFirstTransfer);
        FakeView view2;
        engine = std::make_unique<MirrorEngine>(EnginePorts{view2, ftp, sound, loop, clock, fs});
        engine->StartUp({});
        // The one that failed counts as well as the two that were never tried.
        EXPECT_EQ(engine->pendingChanges().size(), 3u);
        ftp.calls.clear();
        watchOn();
        pass();
        Strings calls = ftp.calls;
        std::sort(calls.begin(), calls.end());
        EXPECT_EQ(calls, expected);
        EXPECT_TRUE(engine->pendingChanges().empty());
        // With nothing left to do the file is removed, not kept empty.
        EXPECT_FALSE(fs::exists(pendingFile));
        engine->ShutDown();
        // The engine refers to view2, which ends with this round, so it has to go first.
        engine.reset();
    }
}

TEST_F(EngineTest, IgnoredErrorsLetThePassGoOnAndRetryTheFailedFile) {
    configure();
    engine->setOption(MirrorEngine::Option::IgnoreErrors, true);
    watchOn();
    file("b.htm", "b");
    file("c.htm", "c");
    ftp.failNext = 1;
    pass();
    // Both files are tried in the same pass although the first one fails, and neither a box nor a
    // switch-off follows.
    EXPECT_EQ(ftp.calls.size(), 2u);
    EXPECT_TRUE(engine->settings().watchOn);
    EXPECT_TRUE(desktop.boxes.shown().empty());
    EXPECT_EQ(countLines("[FEHLER: FtpPutFile error code: 12003 Message: x 550 No.]"), 1);
    ASSERT_EQ(ftp.calls.size(), 2u);
    // Which file comes first depends on the directory listing, so the failed call is noted here
    // and not written out.
    const std::string failedCall = ftp.calls[0];
    pass();
    // The failed one is tried again, unchanged; once sent it rests.
    ASSERT_EQ(ftp.calls.size(), 3u);
    EXPECT_EQ(ftp.calls[2], failedCall);
    pass();
    EXPECT_EQ(ftp.calls.size(), 3u);
}

TEST_F(EngineTest, RefusedChangesAreRetriedAtAPaceThatSlowsDown) {
    configure();
    // Without this option the first refusal would switch the watch off and there would be no
    // retries to count.
    engine->setOption(MirrorEngine::Option::IgnoreErrors, true);
    file("old.htm", "old");
    watchOn();
    file("refused.htm", "r");
    fs::remove(site / "old.htm");
    ftp.failNext = 1'000'000;  // "550" to everything
    // An hour of passes every three seconds ("sofort").
    const auto count = [&](const std::string& prefix) {
        // Matches by the start of the call and leaves out the content, so the same counter also
        // works after the file has changed.
        return std::count_if(ftp.calls.begin(), ftp.calls.end(),
                             [&](const std::string& c) { return c.starts_with(prefix); });
    };
    for (int i = 0; i < 1200; ++i) {
        pass();
        clock.advance(std::chrono::seconds(3));
    }
    // At once, at the next pass, then 1, 2, 4, 8 and 16 minutes after the
    // try before (the next pause, 32 minutes, ends after the hour).
    EXPECT_EQ(count("put /www|refused.htm"), 7);
    EXPECT_EQ(count("del /www|old.htm"), 7);
    EXPECT_EQ(engine->pendingChanges().size(), 2u);

    // A change of the file is tried at once; a failure that may pass (no
    // server reply) is tried at every pass.
    ftp.calls.clear();
    // The new time makes this a fresh change, so the long pause earned by the old content no
    // longer holds it back.
    file("refused.htm", "changed", 3000);
    ftp.failText = "InternetConnect error code: 12029 Message: x";
    for (int i = 0; i < 5; ++i) {
        pass();
        clock.advance(std::chrono::seconds(3));
    }
    EXPECT_EQ(count("put /www|refused.htm"), 5);
    ftp.failNext = 0;
    // The deletion is still in its pause: the clock stands at 3615 seconds and its next try is due
    // at 3783. The passes therefore have to go on, with another hour as the limit should the list
    // not empty.
    for (int i = 0; i < 1200 && !engine->pendingChanges().empty(); ++i) {
        pass();
        clock.advance(std::chrono::seconds(3));
    }
    EXPECT_TRUE(engine->pendingChanges().empty());
}

TEST_F(EngineTest, FileGoneBeforeItsUploadIsSkippedAndNeverDeleted) {
    configure();
    watchOn();
    file("a.htm", "a");
    file("b.htm", "b");
    // Whichever comes first removes the other before its turn.
    ftp.before = [&] {
        fs::remove(site / "a.htm");
        fs::remove(site / "b.htm");
        ftp.before = nullptr;
    };
    pass();
    // The second file is looked at again just before its turn, and no call is made for it once it
    // is gone.
    ASSERT_EQ(ftp.calls.size(), 1u);
    EXPECT_TRUE(hasLine("[Übersprungen: Datei nicht mehr vorhanden]"));
    bool skipped = false;
    // Later messages may replace this one in the status line, so all texts shown so far are
    // searched.
    for (const auto& s : view.statuses)
        skipped |= s.find(" übersprungen: Datei nicht mehr vorhanden [") != std::string::npos;
    EXPECT_TRUE(skipped);
    ftp.calls.clear();
    pass();
    // Only the one that was sent is deleted.
    ASSERT_EQ(ftp.calls.size(), 1u);
    // The listing decides which of the two was sent, so the name is left open.
    EXPECT_TRUE(ftp.calls[0].starts_with("del /www|"));
}

// --- The guard over the watched folder --------------------------------------

TEST_F(EngineTest, UnreachableFolderSkipsPassesAndDeletesNothing) {
    configure();
    file("a.htm", "a");
    file("sub/b.htm", "b");
    watchOn();
    // Has to stay the same through each outage below; an empty scan taken as real would delete
    // every file on the server.
    const ScanList baseline = engine->knownList();
    const std::string missingLine =
        "[FEHLER: Lokales Verzeichnis " + site_() + " nicht erreichbar]";
    const std::string backLine = "Lokales Verzeichnis " + site_() + " wieder erreichbar.";

    // Renamed away, replaced by a file, unlistable: each skips its passes.
    const std::vector<std::function<void()>> breakIt = {
        [&] { fs::rename(site, dir / "elsewhere"); },
        [&] {
            fs::rename(site, dir / "elsewhere");
            // The path still exists but names a regular file, which must count as unreachable just
            // like a missing folder.
            WriteFile(site, "a file");
        },
        [&] { fs.unlistable.insert(site_()); },
    };
    const std::vector<std::function<void()>> mendIt = {
        [&] { fs::rename(dir / "elsewhere", site); },
        [&] {
            fs::remove(site);
            fs::rename(dir / "elsewhere", site);
        },
        [&] { fs.unlistable.clear(); },
    };
    for (size_t i = 0; i < breakIt.size(); ++i) {
        breakIt[i]();
        pass();
        // A second pass in the same outage, to show that the protocol line is not written again.
        pass();
        EXPECT_TRUE(ftp.calls.empty()) << i;
        EXPECT_EQ(engine->knownList().paths, baseline.paths) << i;
        EXPECT_TRUE(view.status().starts_with(
            "Lokales Verzeichnis nicht erreichbar - Durchgang übersprungen ["))
            << i;
        // One line per outage: round i adds one, though two passes ran, so the total is i + 1.
        EXPECT_EQ(countLines(missingLine), static_cast<int>(i) + 1) << i;
        mendIt[i]();
        // After mending, nothing may be sent: the known list survived the outage, so the old files
        // are neither new nor deleted.
        pass();
        pass();
        EXPECT_TRUE(ftp.calls.empty()) << i;
        EXPECT_EQ(countLines(backLine), static_cast<int>(i) + 1) << i;
    }

    // An unlistable subfolder keeps its files on the server.
    fs.unlistable.insert(site_() + "sub/");
    // The scan goes on without sub/, so sub/b.htm is missing from its result. It must not be taken
    // as deleted, because its folder was not listed.
    pass();
    EXPECT_TRUE(ftp.calls.empty());
    fs.unlistable.clear();
    // Once the folder can be listed again its file must still be known, or it would be uploaded as
    // new.
    pass();
    EXPECT_TRUE(ftp.calls.empty());
}

TEST_F(EngineTest, UnmountedFolderCountsAsUnreachable) {
    configure();
    file("a.htm", "a");
    // The fake file system reports this device number for the folder, in place of the one the
    // temporary tree really lies on.
    fs.devices[site.string()] = 4242;  // mounted at the baseline
    watchOn();
    // The folder now has the device of its parent, as an empty mount point would. It still exists
    // and can be listed, so the device number is the one sign that the drive is gone.
    fs.devices[site.string()] = *fs.device(dir.path().string());  // the drive is gone
    pass();
    EXPECT_TRUE(ftp.calls.empty());
    EXPECT_EQ(countLines("[FEHLER: Lokales Verzeichnis " + site_() + " nicht erreichbar]"), 1);
    fs.devices[site.string()] = 4242;
    // A real deletion after the drive is back is found and carried out, which shows that the known
    // list was kept meanwhile.
    fs::remove(site / "a.htm");
    pass();
    EXPECT_EQ(ftp.calls, Strings{"del /www|a.htm"});
}

// --- Changes while a pass runs ---------------------------------------------

TEST_F(EngineTest, ChangesDuringAPassFollowIt) {
    configure();
    for (int i = 0; i < 250; ++i) file("f" + std::to_string(i) + ".htm", "x");
    watchOn();
    // 250 changed files and the new one in the subfolder make the 251 transfers expected below.
    for (int i = 0; i < 250; ++i) file("f" + std::to_string(i) + ".htm", "y", 9000);
    file("sub/s.htm", "s");

    // Mid-pass: the no-subfolders box, the watch switch and a definition
    // load, all in one yield.
    const std::string def = (dir / "other.Tarnw").string();
    WriteFile(def, "[Common]\nWatch=0\nNoSubDir=1\n");
    int calls = 0;
    loop.hook = [&] {
        // The hook runs at each yield; it acts once, at the second, when the pass is already under
        // way.
        if (++calls != 2) return;
        engine->noSubfoldersChanged(true);
        engine->watchSwitchChanged(false);
        // Changes asked for during a pass are put off until it ends, so the settings still show
        // the old state here.
        EXPECT_TRUE(engine->settings().watchOn);  // not yet
        engine->setDefinitionFile(def);
        engine->LoadSaveFtpDefinitions(1);
    };
    pass();
    loop.hook = nullptr;
    // The subfolder's file is among them, although the subfolders were switched off in the middle
    // of the pass.
    EXPECT_EQ(ftp.calls.size(), 251u);  // the pass finished on its own lists
    EXPECT_TRUE(engine->settings().noSubfolders);
    EXPECT_FALSE(engine->settings().watchOn);
    // The loaded definition has no FTP key, so the boxes fall back to their defaults.
    EXPECT_EQ(engine->settings().server(), DefaultBox(BoxServer));
    const auto lines = protocolLines();
    EXPECT_EQ(lines.back(), "Tarnwick wieder DE-aktiviert.");
    // The switch and the loaded Watch=0 both ask for the same thing, but the watch goes off once
    // and leaves one line.
    EXPECT_EQ(countLines("Tarnwick wieder DE-aktiviert."), 1);
}

TEST_F(EngineTest, StopRequestEndsThePassAtItsNextYield) {
    configure();
    watchOn();
    for (int i = 0; i < 300; ++i) file("f" + std::to_string(i) + ".htm", "x");
    const ScanList baseline = engine->knownList();
    bool exited = false;
    ftp.before = [&] {
        // Asks for the stop from within a transfer, once three calls are on record.
        if (ftp.calls.size() == 3) {
            engine->requestStop();
            engine->whenIdle([&] { exited = true; });
            // The exit has to wait: the engine is still inside the pass that called this hook.
            EXPECT_FALSE(exited);
        }
    };
    pass();
    EXPECT_TRUE(exited);
    // The stop takes effect at the next yield, not at once, so some transfers may still follow and
    // the exact number is left open.
    EXPECT_LT(ftp.calls.size(), 300u);
    EXPECT_EQ(engine->knownList().paths, baseline.paths);
    // What the stopped pass had not finished stays pending.
    EXPECT_EQ(engine->pendingChanges().size() + ftp.calls.size(), 300u);
}

TEST_F(EngineTest, FolderChoiceWaitsTakesABaselineAndCancelKeepsAll) {
    configure();
    watchOn();
    const fs::path other = dir / "other";
    // There before the folder is chosen, so it belongs to the new baseline and must not be
    // uploaded.
    WriteFile(other / "old.htm", "old");
    file("a.htm", "a");
    bool browsed = false;
    ftp.before = [&] {
        engine->ChooseWatchedFolder([&] {
            browsed = true;
            // Returned without a closing slash; the setting gets one, as the prefix test on local
            // paths relies on it.
            return other.string();
        });
        EXPECT_FALSE(browsed);  // waits for the pass
        ftp.before = nullptr;
    };
    pass();
    EXPECT_TRUE(browsed);
    EXPECT_EQ(engine->settings().localFolder(), other.string() + "/");
    EXPECT_EQ(view.boxes[BoxLocalFolder], other.string() + "/");
    EXPECT_TRUE(engine->settings().watchOn);
    // One line from switching on at the start and one after the change of folder, with a single
    // switch-off between them.
    EXPECT_EQ(countLines("Tarnwick aktiviert."), 2);
    EXPECT_EQ(countLines("Tarnwick wieder DE-aktiviert."), 1);
    ftp.calls.clear();
    pass();
    EXPECT_TRUE(ftp.calls.empty());  // old.htm was there before

    // An empty answer means Cancel and leaves folder and watch as they are.
    engine->ChooseWatchedFolder([] { return std::string(); });
    EXPECT_EQ(engine->settings().localFolder(), other.string() + "/");
    EXPECT_TRUE(engine->settings().watchOn);
}

// --- Switches ----------------------------------------------------------------

TEST_F(EngineTest, WatchSwitchWithIncompleteSettingsIsRefused) {
    engine->setBox(BoxServer, "host");
    engine->setBox(BoxLocalFolder, (dir / "missing/").string());
    engine->StartUp({});
    desktop.boxes.expect(
        MsgIcon::Information,
        "Vor einer Aktivierung müssen Sie zunächst \r(a) Angaben über den "
        "FTP-Server machen und \r(b) das zu überwachende lokale Verzeichnis festlegen.");
    // Noted just before the attempt, so that the check below counts the focus set by the refusal
    // and nothing earlier.
    const int focus = view.focusCount;
    // Entered again because StartUp takes its settings from the default definition.
    engine->setBox(BoxLocalFolder, (dir / "missing/").string());
    watchOn();
    desktop.boxes.verifyAllShown();
    EXPECT_FALSE(engine->settings().watchOn);
    // The view's switch must go back as well, or it would show a watch that is not running.
    EXPECT_FALSE(view.switches[Switch::Watch]);
    EXPECT_FALSE(view.timerOn);
    EXPECT_EQ(view.focusCount, focus + 1);
    EXPECT_EQ(view.state, 3);
}

TEST_F(EngineTest, SoundsAroundTransfersAndOneLineWhenTheyCannotPlay) {
    configure();
    engine->setOption(MirrorEngine::Option::PlaySounds, true);
    file("a.htm", "a");
    watchOn();
    file("b.htm", "b");
    fs::remove(site / "a.htm");
    pass();
    // The upload comes first, then the deletion; each has the hit sound followed by its own.
    EXPECT_EQ(sound.played, (Strings{"hit.WAV", "upl.WAV", "hit.WAV", "del.WAV"}));
    EXPECT_EQ(sound.played.size(), 4u);

    sound.working = false;
    file("c.htm", "c");
    file("d.htm", "d");
    pass();
    // Two calls from the first pass and two from this one.
    EXPECT_EQ(ftp.calls.size(), 4u);  // the mirror goes on
    // Two transfers needed sounds that could not be played, but the failure is written once.
    EXPECT_EQ(countLines("[Sounds können nicht abgespielt werden: kein Gerät]"), 1);
    EXPECT_TRUE(desktop.boxes.shown().empty());
}

// --- Protocol file -------------------------------------------------------------

TEST_F(EngineTest, ProtocolLinesAndDeletion) {
    clock.setUtcOffset(60);
    // The clock is fixed so that the whole line, date included, can be compared byte by byte.
    clock.set(std::chrono::system_clock::time_point(std::chrono::seconds(1700000000)));
    engine->protocol().WriteProtocolLine("Zeile ä");
    const auto path = engine->protocol().path();
    EXPECT_EQ(path, traytools::AppDataFolder() / "Tarnwick-Protokoll.txt");
    // 2023-11-14 22:13:20 UTC, one hour east; Windows-1252 with CR LF.
    EXPECT_EQ(ReadFile(path), "14.11.2023 23:13:20 Zeile \xE4\r\n");

    desktop.boxes.expect(MsgIcon::Question, "Soll die Protokolldatei wirklich gelöscht werden?",
                         MsgResult::No);
    engine->protocol().DeleteProtocolFile();
    EXPECT_TRUE(fs::exists(path));
    desktop.boxes.expect(MsgIcon::Question, "Soll die Protokolldatei wirklich gelöscht werden?",
                         MsgResult::Yes);
    engine->protocol().DeleteProtocolFile();
    EXPECT_FALSE(engine->protocol().exists());
    engine->protocol().WriteProtocolLine("wieder");
    // The deleted file is made anew by the next line and holds nothing from before.
    EXPECT_EQ(protocolLines(), Strings{"wieder"});
    desktop.boxes.verifyAllShown();
}

// --- Definitions -----------------------------------------------------------------

TEST_F(EngineTest, HandMadeDefinitionLoadsAsWritten) {
    const std::string def = (dir / "hand.Tarnw").string();
    // Seven fields in the order of the boxes, parted by tabs. The eighth, the binary types, is
    // absent and must come from the defaults.
    const std::string ftpField =
        traytools::ScrambleText("srv\t/web\tme\tpw\t" + site_() + "\t.htm\t\\tmp", true);
    // Section and key names differ in letter case from what the program writes. 25 lies beyond the
    // 19 interval rows and 7 beyond the three name cases, so both fall back to 0; x is no number
    // and counts as 0; of 2 and 3 the lowest bit is 0 and 1.
    WriteFile(def, "; mine\r\n[common]\r\nftp=" + ftpField +
                       "\r\nIntervall=25\r\nULCASE=7\r\nWatch=3\r\nSound=x\r\nconfdel=1\r\n"
                       "Passiv=2\r\nUnknown=kept\r\n");
    engine->setDefinitionFile(def);
    engine->LoadSaveFtpDefinitions(1);
    const auto& s = engine->settings();
    EXPECT_EQ(s.server(), "srv");
    EXPECT_EQ(s.localFolder(), site_());
    EXPECT_EQ(s.excludedPatterns(), "\\tmp");
    EXPECT_EQ(s.binaryTypes(), DefaultBox(BoxBinaryTypes));  // a missing field
    EXPECT_EQ(s.intervalIndex, 0);
    EXPECT_EQ(s.nameCase, NameCase::Keep);
    EXPECT_TRUE(s.confirmDelete);
    EXPECT_FALSE(s.playSounds);
    EXPECT_FALSE(s.passive);  // only the lowest bit counts
    EXPECT_TRUE(s.watchOn);   // 3: switched on, with a baseline
    EXPECT_TRUE(view.timerOn);
    EXPECT_TRUE(hasLine("Tarnwick aktiviert."));
    EXPECT_EQ(view.boxes[BoxRemoteFolder], "/web");
    EXPECT_EQ(view.intervalRow, 0);
    EXPECT_EQ(view.caption, "hand - [Tarnwick]");
    EXPECT_FALSE(view.switches[Switch::Autostart]);

    // Saving keeps the comment and the unknown key.
    engine->StartUp({def});
    engine->LoadSaveFtpDefinitions(0);
    const std::string text = ReadFile(def);
    // The first 18 characters are the comment line with 8 and the section line with 10, line ends
    // included; the section keeps its own spelling.
    EXPECT_EQ(text.substr(0, 18), "; mine\r\n[common]\r\n");
    EXPECT_NE(text.find("Unknown=kept\r\n"), std::string::npos);
}

TEST_F(EngineTest, SaveAndLoadGiveBackTheSettings) {
    engine->StartUp({});
    configure();
    // The blanks around the text are not part of the setting and must be gone after loading.
    engine->setBox(BoxTextTypes, "  .htm  ");
    engine->setIntervalIndex(7);
    engine->setNameCase(1);
    engine->setOption(MirrorEngine::Option::PlaySounds, true);
    engine->setOption(MirrorEngine::Option::IgnoreErrors, true);
    engine->noSubfoldersChanged(true);
    const std::string def = (dir / "job.Tarnw").string();
    engine->setDefinitionFile(def);
    engine->LoadSaveFtpDefinitions(0);

    struct stat st {};
    ASSERT_EQ(::stat(def.c_str(), &st), 0);
    // The file holds the logon data, so nobody but its owner may read it.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    platform::inifile::IniFile ini(def);
    // Names and order of the keys in a newly made file; a change here changes the file format.
    EXPECT_EQ(ini.keyNames("Common"),
              (Strings{"V", "FTP", "Intervall", "ULcase", "ConfDel", "Sound", "Passiv", "Watch",
                       "NoSubDir", "IgnoreErrors"}));
    EXPECT_EQ(ini.read("Common", "V"), "2.1a");
    EXPECT_EQ(ini.read("Common", "FTP").find("secret"), std::string::npos);
    EXPECT_EQ(ini.read("Common", "Intervall"), "7");

    // A fresh engine on the same ports, so what it shows can come from the file and not from the
    // first engine's memory.
    MirrorEngine second(EnginePorts{view, ftp, sound, loop, clock, fs});
    second.setDefinitionFile(def);
    second.LoadSaveFtpDefinitions(1);
    const auto& s = second.settings();
    EXPECT_EQ(s.boxes[BoxTextTypes], ".htm");
    EXPECT_EQ(s.password(), "secret");
    EXPECT_EQ(s.localFolder(), site_());
    EXPECT_EQ(s.intervalIndex, 7);
    EXPECT_EQ(s.nameCase, NameCase::Upper);
    EXPECT_TRUE(s.playSounds);
    EXPECT_TRUE(s.ignoreErrors);
    EXPECT_TRUE(s.noSubfolders);
    EXPECT_FALSE(s.confirmDelete);
    EXPECT_FALSE(s.watchOn);

    // Defaults: every box, the rest from the file, autostart untouched.
    second.autostartChanged(true);
    // Mode 0 saves and 1 loads; 2 sets the boxes to their defaults and still takes the rest from
    // the file, which is why interval 7 stays.
    second.LoadSaveFtpDefinitions(2);
    EXPECT_EQ(second.settings().server(), DefaultBox(BoxServer));
    EXPECT_EQ(second.settings().password(), "kLemb4ut");
    EXPECT_EQ(second.settings().intervalIndex, 7);
    EXPECT_TRUE(second.autostartTicked());
}

TEST_F(EngineTest, SavesWaitForStartUpAndFailuresLeaveOneLine) {
    const std::string def = (dir / "early.Tarnw").string();
    engine->setDefinitionFile(def);
    // Before StartUp a save writes no file but still brings the caption up to date.
    engine->LoadSaveFtpDefinitions(0);
    EXPECT_FALSE(fs::exists(def));
    EXPECT_EQ(view.caption, "early - [Tarnwick]");

    engine->StartUp({});
    // The folder gone/ does not exist, so the file cannot be made. The failure goes to the
    // protocol and shows no box.
    const std::string gone = (dir / "gone" / "x.Tarnw").string();
    engine->setDefinitionFile(gone);
    engine->LoadSaveFtpDefinitions(0);
    EXPECT_FALSE(fs::exists(gone));
    EXPECT_EQ(
        countLines("[FEHLER: Einstellungen konnten nicht in " + gone + " gespeichert werden]"), 1);
    EXPECT_TRUE(desktop.boxes.shown().empty());
}

TEST_F(EngineTest, AutostartEntryPerDefinition) {
    engine->StartUp({});
    const std::string def = (dir / "with blank.Tarnw").string();
    engine->setDefinitionFile(def);
    engine->autostartChanged(true);
    // The entry's name is derived from the path of the definition, so several definitions can each
    // have their own.
    const fs::path entry =
        dir / "config" / "autostart" / (traytools::AutostartEntryId(def) + ".desktop");
    ASSERT_TRUE(fs::exists(entry));
    // The blank in the name must not cut the path in the entry's command.
    EXPECT_NE(ReadFile(entry).find("with blank.Tarnw"), std::string::npos);
    EXPECT_TRUE(traytools::AutostartEntryExists(def));
    engine->LoadSaveFtpDefinitions(0);
    engine->autostartChanged(false);
    EXPECT_FALSE(fs::exists(entry));

    // A load reads the box from the entry.
    ASSERT_TRUE(traytools::SetAutostartEntry(def, {"tarnwick", def}));
    engine->LoadSaveFtpDefinitions(1);
    EXPECT_TRUE(engine->autostartTicked());
    EXPECT_TRUE(view.switches[Switch::Autostart]);
}

namespace {
// Hands out the prepared answers in order and records each request. When none is left it answers
// with an empty name, which the engine takes as Cancel.
class FakeDialog : public FileDialogPort {
  public:
    std::string askFileName(const FileDialogRequest& r) override {
        asked.push_back(r);
        if (answers.empty()) return "";
        auto a = answers.front();
        answers.erase(answers.begin());
        return a;
    }
    std::vector<FileDialogRequest> asked;
    Strings answers;
};
}  // namespace

TEST_F(EngineTest, DialogLoopRefusesOtherEndings) {
    engine->StartUp({});
    configure();
    FakeDialog dialog;
    // The first name has a foreign ending: it is refused with a box and the dialog opens again,
    // which makes two requests in one call.
    dialog.answers = {(dir / "job.txt").string(), (dir / "job.Tarnw").string()};
    desktop.boxes.expect(MsgIcon::Information,
                         "Es sind nur Tarnwick-Dateien mit der Endung .Tarnw zugelassen.");
    EXPECT_TRUE(engine->SaveLoadFtpDefsViaDialog(0, true, dialog));
    desktop.boxes.verifyAllShown();
    ASSERT_EQ(dialog.asked.size(), 2u);
    EXPECT_TRUE(dialog.asked[0].save);
    EXPECT_EQ(dialog.asked[0].title, "Tarnwick: FTP-Einstellungen speichern");
    // With true as second argument the suggestion is the server's name; the call with false
    // further down suggests the current definition's name.
    EXPECT_EQ(dialog.asked[0].suggestedName, "ftp.example.org.Tarnw");
    EXPECT_EQ(dialog.asked[0].filter, "Tarnwick-Dateien (*.Tarnw)");
    EXPECT_EQ(dialog.asked[0].defaultSuffix, "Tarnw");
    EXPECT_EQ(dialog.asked[0].initialFolder, traytools::AppDataFolder().string());
    EXPECT_EQ(engine->definitionFile(), (dir / "job.Tarnw").string());
    EXPECT_TRUE(fs::exists(dir / "job.Tarnw"));
    EXPECT_EQ(view.caption, "job - [Tarnwick]");

    dialog.asked.clear();
    EXPECT_FALSE(engine->SaveLoadFtpDefsViaDialog(1, false, dialog));  // Cancel
    ASSERT_EQ(dialog.asked.size(), 1u);
    EXPECT_FALSE(dialog.asked[0].save);
    EXPECT_EQ(dialog.asked[0].title, "Tarnwick: FTP-Einstellungen laden");
    // Cancel keeps the current definition file.
    EXPECT_EQ(engine->definitionFile(), (dir / "job.Tarnw").string());

    dialog.answers = {""};
    EXPECT_FALSE(engine->SaveLoadFtpDefsViaDialog(0, false, dialog));
    EXPECT_EQ(dialog.asked.back().suggestedName, "job.Tarnw");
}

// --- Start and exit --------------------------------------------------------------

TEST_F(EngineTest, StartAndExitWithTheDefaultDefinition) {
    // False means that the window stays visible: the default settings are not complete enough to
    // watch with.
    EXPECT_FALSE(engine->StartUp({}));
    EXPECT_EQ(view.calls, Strings{"show"});
    EXPECT_EQ(view.caption, "Tarnwick - [Tarnwick]");
    engine->ShutDown();
    EXPECT_EQ(protocolLines(), (Strings{"Tarnwick gestartet und verwendet Einstellungen aus " +
                                            DefaultDefinitionFile() + ".",
                                        "Tarnwick beendet."}));
    // The file is there after start and exit, although the test itself never asked for a save.
    EXPECT_TRUE(fs::exists(DefaultDefinitionFile()));
}

TEST_F(EngineTest, NamedCompleteDefinitionStartsHiddenAndWatching) {
    engine->StartUp({});
    configure();
    // Saved with the watch on, so the next start finds a complete definition that is to run at
    // once.
    watchOn();
    const std::string def = (dir / "site.Tarnw").string();
    engine->setDefinitionFile(def);
    engine->LoadSaveFtpDefinitions(0);

    FakeView view2;
    MirrorEngine second(EnginePorts{view2, ftp, sound, loop, clock, fs});
    EXPECT_TRUE(second.StartUp({def}));
    // The window is shown first and then hidden, in this order.
    EXPECT_EQ(view2.calls, (Strings{"show", "hide"}));
    EXPECT_TRUE(second.settings().watchOn);
    EXPECT_TRUE(view2.timerOn);
    EXPECT_EQ(view2.tip, "site - [Tarnwick] - aktiv");

    FakeView view3;
    MirrorEngine third(EnginePorts{view3, ftp, sound, loop, clock, fs});
    EXPECT_FALSE(third.StartUp({"/AUTOSTART"}));  // the defaults name no existing folder
    EXPECT_EQ(view3.calls, Strings{"show"});
    EXPECT_TRUE(third.autostartTicked());
    // A start with the switch alone leaves an entry under the path of the default definition, and
    // the box is ticked to match.
    EXPECT_TRUE(traytools::AutostartEntryExists(DefaultDefinitionFile()));
}

TEST_F(EngineTest, DamagedDefinitionIsReportedShownAsReadAndNeverWrittenAtExit) {
    const std::string def = (dir / "job.Tarnw").string();
    engine->StartUp({});
    configure();
    engine->setDefinitionFile(def);
    engine->LoadSaveFtpDefinitions(0);
    const std::string good = ReadFile(def);
    // Moves past the four characters of the key, so both positions enclose the value alone.
    const size_t ftpAt = good.find("FTP=") + 4;
    const size_t ftpEnd = good.find("\r\n", ftpAt);
    std::string utf16;
    // Each character followed by a zero byte gives UTF-16 with the low byte first, matching the
    // mark put in front below.
    for (char c : good) utf16 += std::string{c, '\0'};
    // In the first case one digit is missing 40 characters before the end of the FTP value, and
    // the server ahead of it can still be read. The second ends 30 characters behind that value,
    // which is whole while later keys are missing. The last two give nothing usable, so the
    // default server shows.
    struct Case {
        const char* name;
        std::string bytes;
        const char* reason;
        std::string server;  // what box 0 shows
    } cases[] = {
        {"one hex digit cut", good.substr(0, ftpEnd - 40) + good.substr(ftpEnd - 39),
         "FTP-Angaben beschädigt", "ftp.example.org"},
        {"cut in the middle", good.substr(0, ftpEnd + 30), "unvollständig, der Schlüssel ",
         "ftp.example.org"},
        {"UTF-16 with an ASCII section", "\xFF\xFE" + utf16 + "[Common]\r\nWatch=0\r\n",
         "keine Textdatei, vielleicht UTF-16", DefaultBox(BoxServer)},
        {"over 1 MiB", good + ";" + std::string(1 << 20, 'x') + "\r\n", "größer als 1 MiB",
         DefaultBox(BoxServer)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(def, c.bytes);
        platform::ports::RecordingMessageBoxes boxes;
        // The recorder belongs to this round, so the shared port is put back before the round
        // ends.
        traytools::SetMessageBoxPort(&boxes);
        engine = std::make_unique<MirrorEngine>(EnginePorts{view, ftp, sound, loop, clock, fs});
        engine->StartUp({def});
        ASSERT_EQ(boxes.shown().size(), 1u);
        const std::string text = boxes.shown()[0].text;
        EXPECT_NE(text.find(def), std::string::npos) << text;
        EXPECT_NE(text.find(c.reason), std::string::npos) << text;
        EXPECT_EQ(view.boxes[BoxServer], c.server);
        EXPECT_FALSE(engine->definitionDamage().empty());
        // Gives the engine an edit worth saving, so that the exit proves it holds back from a
        // damaged file and not merely from an unchanged one.
        engine->setBox(BoxUser, "edited");
        engine->ShutDown();
        traytools::SetMessageBoxPort(&desktop.boxes);
        EXPECT_TRUE(ReadFile(def) == c.bytes);  // not one byte changed
    }

    // Saved by the user under its own name: the damaged file is kept beside.
    FakeDialog dialog;
    // The disk still holds the last case and the engine its edit; choosing the same name is the
    // user's explicit wish to replace the file.
    dialog.answers = {def};
    EXPECT_TRUE(engine->SaveLoadFtpDefsViaDialog(0, false, dialog));
    EXPECT_TRUE(ReadFile(DamagedDefinitionName(def)) == cases[3].bytes);
    // A successful save ends the damaged state, so later exits may write again.
    EXPECT_TRUE(engine->definitionDamage().empty());
    platform::inifile::IniFile saved(def);
    EXPECT_TRUE(saved.loadResult().ok());
    EXPECT_EQ(DefinitionDamage(def), "");
    EXPECT_EQ(DefinitionFields(saved.read("Common", "FTP"))[BoxUser], "edited");
}

TEST(DefinitionFields, DamagedValueGivesTheFieldsBeforeTheDamage) {
    platform::ports::FakeRandom random(7);  // the junk after the cut depends on the key
    const std::string value = traytools::ScrambleText("host\t/www\tuser\tpass\t", true, random);
    // The text ends with a tab, so a fifth, empty field follows the password.
    EXPECT_EQ(DefinitionFields(value), (Strings{"host", "/www", "user", "pass", ""}));
    // A digit cut inside "user": host and /www come back, nothing after.
    const std::string cut = value.substr(0, 4 * 11 + 2) + value.substr(4 * 11 + 3);
    EXPECT_EQ(DefinitionFields(cut), (Strings{"host", "/www"}));
}

TEST_F(EngineTest, NewThenCancelPutsBackTheDefinition) {
    const std::string def = (dir / "job.Tarnw").string();
    engine->StartUp({});
    configure();
    engine->setBox(BoxServer, "ftp.example.org");
    engine->setIntervalIndex(4);
    engine->setOption(MirrorEngine::Option::IgnoreErrors, true);
    engine->setDefinitionFile(def);
    engine->LoadSaveFtpDefinitions(0);
    file("a.htm", "a");
    watchOn();
    // A copy, so nothing that NewDefinition does to the engine can change what is compared.
    const MirrorSettings before = engine->settings();
    const auto known = engine->knownList().paths;
    FakeDialog dialog;  // answers Cancel
    engine->NewDefinition(dialog);
    ASSERT_EQ(dialog.asked.size(), 1u);
    // A name the dialog's own check lets through.
    EXPECT_EQ(dialog.asked[0].suggestedName, DefaultBox(BoxServer) + ".Tarnw");
    for (int i = 0; i < BoxCount; ++i) {
        EXPECT_EQ(engine->settings().boxes[i], before.boxes[i]) << i;
        // Engine and view are checked apart, since putting back one without the other would show
        // wrong boxes.
        EXPECT_EQ(view.boxes[i], before.boxes[i]) << i;
    }
    EXPECT_EQ(view.intervalRow, 4);
    EXPECT_TRUE(view.switches[Switch::IgnoreErrors]);
    EXPECT_TRUE(engine->settings().watchOn);
    // The known list comes back unchanged. A new baseline here would swallow changes made since
    // the last pass.
    EXPECT_EQ(engine->knownList().paths, known);
    ftp.calls.clear();
    // The exit saves, so the file read below shows whether the restored settings or the defaults
    // were in force.
    engine->ShutDown();
    platform::inifile::IniFile file(def);
    EXPECT_EQ(DefinitionFields(file.read("Common", "FTP"))[BoxServer], "ftp.example.org");
    EXPECT_EQ(file.read("Common", "Intervall"), "4");
}

TEST_F(EngineTest, DefaultPatternsMirrorAFolderBelowTmp) {
    configure();
    // The path to the watched folder itself contains /tmp, which is one of the default patterns.
    // Only the part from the folder's closing slash on may be compared, or nothing here would be
    // mirrored.
    const fs::path watched = dir / "tmp" / "site";
    WriteFile(watched / "index.htm", "i");
    engine->setBox(BoxLocalFolder, watched.string() + "/");
    engine->setBox(BoxExcluded, DefaultBox(BoxExcluded));  // "\temp \tmp \backups"
    watchOn();
    WriteFile(watched / "index.htm", "changed");
    // Both versions are written within moments and could share the same second; the set time makes
    // the change certain to be seen.
    SetModified(watched / "index.htm", 1600009999);
    // Below the watched folder this reads /tmp/scratch.htm, so here the pattern does match and the
    // file stays out.
    WriteFile(watched / "tmp" / "scratch.htm", "s");  // excluded below the watched folder
    pass();
    EXPECT_EQ(ftp.calls, Strings{"put /www|index.htm|ascii|changed"});
}

TEST_F(EngineTest, ALongServerReplyIsCutInTheBoxButWholeInTheProtocol) {
    configure();
    watchOn();
    file("a.htm", "a");
    const std::string reply = "550 " + std::string(15000, 'x');
    ftp.failText = "FtpPutFile error code: 12003 Message: x\r\n" + reply;
    ftp.failNext = 1;
    // Records whatever is shown, so the cut text can be examined in parts after the pass.
    platform::ports::RecordingMessageBoxes boxes;
    traytools::SetMessageBoxPort(&boxes);
    pass();
    traytools::SetMessageBoxPort(&desktop.boxes);
    ASSERT_EQ(boxes.shown().size(), 1u);
    const std::string text = boxes.shown()[0].text;
    // The kept part is plain ASCII with one byte a character; the ellipsis takes several bytes, so
    // its length is added in bytes.
    EXPECT_EQ(text.size(), traytools::MaxBoxTextCharacters + std::string("…").size());
    EXPECT_TRUE(text.ends_with("xxx…"));
    // The line break before the server's reply turns into a blank, so the entry stays on one line,
    // and nothing of the 15000 characters is cut.
    EXPECT_TRUE(hasLine("[FEHLER: FtpPutFile error code: 12003 Message: x " + reply + "]"));
}
