/*
 * Drives the container wizard through its real widgets, offscreen, and then looks at the disk to
 * see what came of it. A test hands OnModal a callback before the wizard is opened; the callback
 * runs while the wizard is modal, fills in the pages and ends by pressing Cancel or Close, without
 * which exec() would not return. Message boxes go to a recorder whose answers must be queued
 * before the step that asks. The two creation tests go through RunNewContainerCommand, so they
 * also cover the mount callback and the state shared with the rest of the program.
 */
#include "velmorex/ui/create_container.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <regex>

#include "platform/testing/testing.h"
#include "platform/threads/qt_ui_invoker.h"
#include "velmorex/engine/tests/test_util.h"
#include "velmorex/ui/tests/ui_test_support.h"
#include "velmorex/ui/tests/wizard_driving.h"

namespace velmorex::ui {
namespace {

namespace fs = std::filesystem;
using platform::ports::MsgResult;
using test::Control;
using test::OnModal;
using test::Active;
using test::Enabled;
using test::FillPages;
using test::FinishAndWait;
using test::Press;
using test::Type;

class CreateContainer : public ::testing::Test {
  protected:
    void SetUp() override {
        app_ = test::OffscreenApp();
        invoker_ = std::make_unique<platform::threads::QtUiInvoker>();
    }
    void TearDown() override {
        // The invoker is shut down and released while the application still exists, since it works
        // through Qt's event loop. The temporary folder is a plain member and outlives both.
        invoker_->shutdown();
        invoker_.reset();
        app_.reset();
    }
    std::unique_ptr<QApplication> app_;
    std::unique_ptr<platform::threads::QtUiInvoker> invoker_;
    platform::ports::RecordingMessageBoxes boxes_;
    platform::testing::TempDir dir_{"create-container"};
};

// Counts the Show events of a widget.
struct ShowCounter : QObject {
    int shows = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show) ++shows;
        // Returning false lets the event go on to the widget, so counting does not change how the
        // bar behaves.
        return false;
    }
};

TEST_F(CreateContainer, PagesCheckWhatIsTypedBeforeNext) {
    CCreateContainerDlg wizard(*invoker_, boxes_);
    // Armed before exec(), because exec() blocks until the wizard ends. The values are compared
    // after that, which also shows that they can be read once the wizard is closed.
    OnModal([&](QWidget* w) {
        EXPECT_EQ(w->windowTitle(), "Create Velmora's Container");
        EXPECT_NE(w->findChild<QWidget*>("1133"), nullptr);
        QWidget* page = Active(wizard);
        EXPECT_EQ(Control<QLabel>(page, kPageTitle)->text(),
                  "Welcome to the Create Velmora's Container Wizard");
        EXPECT_FALSE(Enabled(w, ID_WIZNEXT));
        EXPECT_FALSE(Enabled(w, ID_WIZBACK));
        EXPECT_FALSE(Enabled(w, ID_WIZFINISH));
        const struct {
            const char* text;
            bool next;
        } locations[] = {
            {"/", false}, {"/x", true}, {"x", false}, {"//srv/x", false}, {"/a/b", true}};
        // Next needs an absolute path that names something: "/" has no name, "x" is relative and
        // "//srv/x" begins with two slashes. The order of the rows matters, since the last one
        // leaves "/a/b" in the field for the press below.
        for (const auto& l : locations) {
            Type(page, CLocationPage::kLocation, l.text);
            EXPECT_EQ(Enabled(w, ID_WIZNEXT), l.next) << l.text;
        }
        // Next appends ".vx" and stays; then it moves on.
        Press(w, ID_WIZNEXT);
        EXPECT_EQ(Control<QLineEdit>(page, CLocationPage::kLocation)->text(), "/a/b.vx");
        EXPECT_EQ(Active(wizard), page);
        // The ending is compared with regard to case: ".VX" does not pass as ".vx", so this press
        // stays on the page too. The exact ending typed next goes through at the first press.
        Type(page, CLocationPage::kLocation, (dir_ / "box.VX").c_str());
        Press(w, ID_WIZNEXT);
        EXPECT_EQ(Active(wizard), page);
        Type(page, CLocationPage::kLocation, (dir_ / "box.vx").c_str());
        Press(w, ID_WIZNEXT);

        // The pointer has to be fetched anew after each change of page, or the lookups would still
        // search the page just left.
        page = Active(wizard);
        EXPECT_EQ(Control<QLabel>(page, kPageTitle)->text(), "Step 2.  Set Encryption Options");
        auto* ciphers = Control<QComboBox>(page, CEncryptionPage::kCipher);
        ASSERT_EQ(ciphers->count(), 4);
        EXPECT_EQ(ciphers->currentIndex(), 0);
        EXPECT_EQ(Control<QRadioButton>(page, CEncryptionPage::kHashFirst)->text(), "SHA1");
        EXPECT_EQ(Control<QRadioButton>(page, CEncryptionPage::kHashSecond)->text(), "MD5");
        EXPECT_TRUE(Control<QRadioButton>(page, CEncryptionPage::kHashFirst)->isChecked());
        EXPECT_TRUE(Enabled(w, ID_WIZNEXT));
        Press(w, ID_WIZNEXT);

        page = Active(wizard);
        // Free space differs from machine to machine, so the pattern fixes just the form, digits
        // with two decimals. The text names the folder of the chosen location, not the file.
        EXPECT_TRUE(std::regex_match(
            Control<QLabel>(page, CSizePage::kFreeSpace)->text().toStdString(),
            std::regex("Drive " + dir_.path().string() + " has [0-9]+\\.[0-9]{2} MB available")));
        EXPECT_FALSE(Enabled(w, ID_WIZNEXT));
        // The accepted range runs from 20 KB to 2048 MB. 2048 MB is 2,097,152 KB, so 2097153 KB is
        // one too many. "5abc" counts as its leading 5, while the thirty digits are too large for
        // a 64-bit number and must not wrap round into the range.
        const struct {
            const char* text;
            int unit;
            bool next;
        } sizes[] = {{"19", CSizePage::kKb, false},
                     {"20", CSizePage::kKb, true},
                     {"0", CSizePage::kMb, false},
                     {"", CSizePage::kKb, false},
                     {"5abc", CSizePage::kMb, true},
                     {"2048", CSizePage::kMb, true},
                     {"2049", CSizePage::kMb, false},
                     {"2097153", CSizePage::kKb, false},
                     {"123456789012345678901234567890", CSizePage::kMb, false}};
        for (const auto& s : sizes) {
            // The unit is set before the text, so the state of Next after typing belongs to this
            // pair and not to the unit of the row before.
            Control<QRadioButton>(page, s.unit)->click();
            Type(page, CSizePage::kSize, s.text);
            EXPECT_EQ(Enabled(w, ID_WIZNEXT), s.next) << s.text;
        }
        Type(page, CSizePage::kSize, "64");
        // The last row left MB selected. Switching to KB makes this 64 KB, which the values at the
        // end confirm.
        Control<QRadioButton>(page, CSizePage::kKb)->click();
        Press(w, ID_WIZNEXT);

        page = Active(wizard);
        auto* name = Control<QLineEdit>(page, CNamePasswordPage::kName);
        EXPECT_EQ(name->text(), "Container");
        name->clear();
        // Real key presses are used so that the field's own filtering takes part: the dot is
        // dropped. Of the twelve letters typed further down the last is lost, as a FAT volume
        // label holds eleven characters.
        QTest::keyClicks(name, "my.files");
        EXPECT_EQ(name->text(), "myfiles");
        name->clear();
        QTest::keyClicks(name, "abcdefghijkl");
        EXPECT_EQ(name->text(), "abcdefghijk");
        EXPECT_FALSE(Enabled(w, ID_WIZNEXT));
        Type(page, CNamePasswordPage::kPassword, "Secret");
        // Differs from the password in the case of one letter, which is enough to keep Next off.
        Type(page, CNamePasswordPage::kVerify, "secret");
        EXPECT_FALSE(Enabled(w, ID_WIZNEXT));
        Type(page, CNamePasswordPage::kVerify, "Secret");
        EXPECT_TRUE(Enabled(w, ID_WIZNEXT));
        // One character more than fits: 101 go in and 100 stay. The two password fields now
        // differ, yet Back must still work.
        Type(page, CNamePasswordPage::kPassword, QString(101, 'p'));
        EXPECT_EQ(Control<QLineEdit>(page, CNamePasswordPage::kPassword)->text().size(), 100);
        Press(w, ID_WIZBACK);
        // Back to the size page: its values kept.
        EXPECT_EQ(Control<QLineEdit>(Active(wizard), CSizePage::kSize)->text(), "64");
        // By default Escape rejects a QDialog and Return can press its default button, so both
        // keys are tried from inside a page.
        QTest::keyClick(Control<QLineEdit>(Active(wizard), CSizePage::kSize), Qt::Key_Escape);
        QTest::keyClick(Control<QLineEdit>(Active(wizard), CSizePage::kSize), Qt::Key_Return);
        EXPECT_TRUE(w->isVisible()) << "Enter and Escape in a page never end the wizard";
        Press(w, kWizardCancel);
    });
    EXPECT_EQ(wizard.exec(), QDialog::Rejected);
    EXPECT_EQ(wizard.values().location, (dir_ / "box.vx").string());
    EXPECT_EQ(wizard.values().sizeText, "64");
    EXPECT_EQ(wizard.values().unit, kUnitKb);
    // Four pages were filled in, but nothing may reach the disk before Finish.
    EXPECT_FALSE(fs::exists(dir_ / "box.vx"));
}

TEST_F(CreateContainer, CipherListGivesTheCipherIds) {
    for (int index = 0; index < 4; ++index) {
        WizardValues values;
        values.cipherIndex = index;
        // The ids do not rise with the list position: 0 gives 38, 1 gives 40, 2 gives 36 and 3
        // gives 39. Reordering the list without this mapping would create containers with another
        // cipher than the one shown.
        EXPECT_EQ(SettingsOf(values).cipherId, (std::array<int, 4>{38, 40, 36, 39})[size_t(index)]);
    }
}

TEST_F(CreateContainer, FinishCreatesTheContainerAndTheCommandMountsIt) {
    struct Case {
        bool mount;
        int hashButton;
        uint16_t hashId;
    } cases[] = {{true, CEncryptionPage::kHashFirst, 0}, {false, CEncryptionPage::kHashSecond, 1}};
    for (const auto& c : cases) {
        // Each case has its own file, so the second does not run into an overwrite question about
        // the first.
        const fs::path location = dir_ / (c.mount ? "mounted.vx" : "plain.vx");
        ManagerState state;
        std::vector<std::string> mounts;
        bool filterOff = false;
        bool progressSeen = false;
        // The mount callback records the path held in the state at the moment it is called, so the
        // command has to store the location before it asks for the mount.
        RunNewContainerCommand(
            state, *invoker_, boxes_, nullptr, [&] { mounts.push_back(state.g_strMountPath); },
            [&](CCreateContainerDlg& wizard) {
                // The command hands over its wizard before running it, which is the moment to arm
                // the callback for the modal loop.
                OnModal([&](QWidget* w) {
                    // The key filter must be off while the wizard is open. It is looked at again
                    // after the command, when it has to be back on.
                    filterOff = !state.g_bFilterDialogKeys;
                    FillPages(wizard, w, location, 1, c.hashButton, "my box", c.mount);
                    EXPECT_TRUE(Enabled(w, ID_WIZFINISH));
                    EXPECT_FALSE(Enabled(w, ID_WIZNEXT));
                    auto* bar = Control<QProgressBar>(Active(wizard), CReadyPage::kProgress);
                    ShowCounter counter;
                    // The bar appears and disappears within FinishAndWait, so looking at it
                    // afterwards would miss it. The filter is installed first and catches the Show
                    // event itself.
                    bar->installEventFilter(&counter);
                    FinishAndWait(wizard, w);
                    bar->removeEventFilter(&counter);
                    // Exactly one Show, hidden again by now, and a maximum above zero, which tells
                    // that the run set a real range.
                    progressSeen = counter.shows == 1 && !bar->isVisible() && bar->maximum() > 0;
                    EXPECT_TRUE(wizard.creator().succeeded());
                    EXPECT_EQ(Control<QLabel>(Active(wizard), kPageTitle)->text().toStdString(),
                              kCreatedTitle);
                    EXPECT_EQ(wizard.button(kWizardCancel)->text(), "Close");
                    EXPECT_TRUE(Enabled(w, kWizardCancel));
                    EXPECT_FALSE(Enabled(w, ID_WIZFINISH));
                    Press(w, kWizardCancel);
                });
            });
        EXPECT_TRUE(filterOff);
        EXPECT_TRUE(progressSeen);
        EXPECT_TRUE(state.g_bFilterDialogKeys);
        EXPECT_EQ(mounts, c.mount ? std::vector<std::string>{location.string()}
                                  : std::vector<std::string>{});

        ContainerVolume volume;
        // Opened anew from the file, so what counts is what was written. The password has to match
        // the one FillPages types.
        ASSERT_EQ(volume.open(location, "pass word", false), ContainerVolume::OpenResult::Ok);
        // FillPages chose list position 1, which stands for cipher id 40.
        EXPECT_EQ(volume.header().cipherId, 40);
        EXPECT_EQ(volume.header().hashId, c.hashId);
        const fs::path image = dir_ / "image.img";
        // The decrypted copy is a plain FAT image, so ordinary system tools can judge the file
        // system inside the container.
        ASSERT_TRUE(velmorex::test::DecryptToImage(volume, image));
        // With -n fsck.fat changes nothing, and exit code 0 means that it found no errors.
        EXPECT_EQ(std::system(("fsck.fat -n '" + image.string() + "' >/dev/null 2>&1").c_str()), 0);
        const std::string labelFile = (dir_ / "label.txt").string();
        ASSERT_EQ(
            std::system(
                ("fatlabel '" + image.string() + "' > '" + labelFile + "' 2>/dev/null").c_str()),
            0);
        // The line break comes from fatlabel's output. The label itself keeps its small letters
        // and its space.
        EXPECT_EQ(platform::testing::ReadFile(labelFile), "my box\n");
    }
}

TEST_F(CreateContainer, RefusedCreationsGiveTheButtonsBackAndMountNothing) {
    struct Case {
        const char* what;
        std::function<fs::path(const fs::path&)> prepare;  // the location
        // Left empty where no question is expected, so nothing is queued for that case.
        std::optional<MsgResult> answer;
        std::vector<std::string> texts;  // after the system text
    };
    // Declared outside the table because the lock must last through the whole run of its case.
    // Closing the descriptor would release the lock.
    int heldFd = -1;
    const Case cases[] = {
        {"no write access",
         [](const fs::path& d) {
             fs::create_directories(d / "ro");
             fs::permissions(d / "ro", fs::perms::owner_read | fs::perms::owner_exec);
             return d / "ro" / "x.vx";
         },
         std::nullopt,
         {"Unable to create: "}},
        {"overwrite refused",
         [](const fs::path& d) {
             platform::testing::WriteFile(d / "old.vx", "old");
             return d / "old.vx";
         },
         MsgResult::No,
         {"File "}},
        {"lock held",
         [&heldFd](const fs::path& d) {
             platform::testing::WriteFile(d / "held.vx", "old");
             // A flock belongs to the open file description, so the wizard's own open of this file
             // conflicts with it even within one process.
             heldFd = ::open((d / "held.vx").c_str(), O_RDONLY);
             EXPECT_EQ(::flock(heldFd, LOCK_EX | LOCK_NB), 0);
             return d / "held.vx";
         },
         MsgResult::Yes,
         {"File ", "", "Unable to create: "}},
    };
    if (::geteuid() == 0) GTEST_LOG_(INFO) << "as root, write access is not refused";
    for (const auto& c : cases) {
        // Root is not bound by permission bits, so the read-only folder would not refuse the file.
        if (std::string(c.what) == "no write access" && ::geteuid() == 0) continue;
        boxes_.clear();
        const fs::path location = c.prepare(dir_.path());
        // A missing file is remembered as an empty text. The comparison after the run therefore
        // covers both rules: old content stays "old", and a file that was not there has not
        // appeared with content.
        const std::string before =
            fs::exists(location) ? platform::testing::ReadFile(location) : "";
        if (c.answer) boxes_.queueAnswer(*c.answer);
        ManagerState state;
        int mounts = 0;
        RunNewContainerCommand(
            state, *invoker_, boxes_, nullptr, [&] { ++mounts; },
            [&](CCreateContainerDlg& wizard) {
                OnModal([&](QWidget* w) {
                    FillPages(wizard, w, location, 0, CEncryptionPage::kHashFirst, "x", true);
                    FinishAndWait(wizard, w);
                    EXPECT_FALSE(wizard.creator().succeeded()) << c.what;
                    EXPECT_TRUE(Enabled(w, ID_WIZBACK)) << c.what;
                    EXPECT_TRUE(Enabled(w, ID_WIZFINISH)) << c.what;
                    EXPECT_TRUE(Enabled(w, kWizardCancel)) << c.what;
                    // After a success this button reads "Close"; here it must have kept its first
                    // text.
                    EXPECT_EQ(wizard.button(kWizardCancel)->text(), "Cancel");
                    Press(w, kWizardCancel);
                });
            });
        EXPECT_EQ(mounts, 0) << c.what;
        EXPECT_EQ(fs::exists(location) ? platform::testing::ReadFile(location) : "", before)
            << c.what;
        const auto shown = boxes_.shown();
        bool unable = false;
        for (const auto& box : shown)
            unable = unable || box.text == "Unable to create: " + location.string();
        // Declining the overwrite is the user's own choice and brings no error box. The other
        // cases must name the location that could not be created.
        EXPECT_EQ(unable, std::string(c.what) != "overwrite refused") << c.what;
        if (std::string(c.what) == "lock held") {
            ASSERT_GE(shown.size(), 2u);
            // The first box is the overwrite question, so the system text is the second. A held
            // lock has to be reported as EBUSY, whatever code the lock call itself gives.
            EXPECT_EQ(shown[1].text, std::strerror(EBUSY));
        }
    }
    if (heldFd >= 0) ::close(heldFd);
}

}  // namespace
}  // namespace velmorex::ui
