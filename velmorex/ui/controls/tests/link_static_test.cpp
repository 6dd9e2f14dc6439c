/*
 * Exercises CLinkStatic from its painted colours to the program that opens its target. A stub
 * script named xdg-open is put first on PATH; it logs its arguments and ends with a status the
 * test selects, so no browser is started. The fixture records message boxes and beeps, which is
 * how failures become visible. A click runs the stub, and the test then reads the log, the visited
 * state and the recorders. The stub has to exist before the click, since PATH is changed in its
 * constructor.
 */
#include "velmorex/ui/controls/link_static.h"

#include <QEnterEvent>
#include <QImage>
#include <QMouseEvent>
#include <filesystem>
#include <fstream>

#include "platform/testing/testing.h"
#include "velmorex/ui/controls/tests/qt_app.h"

namespace velmorex::controls {
namespace {

// An xdg-open first on PATH that records its arguments (one per line, each
// call ended by "--") and exits with the status in its "status" file.
class StubXdgOpen {
  public:
    StubXdgOpen() {
        const auto script = dir_ / "xdg-open";
        // The status is read anew on each run, so SetStatus can change the outcome between clicks.
        // Arguments are appended, so the log grows over all calls. For the status "sleep" the
        // shell is replaced by a process that stays alive for five seconds.
        platform::testing::WriteFile(script,
                                     "#!/bin/sh\n"
                                     "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" +
                                         (dir_ / "args").string() +
                                         "'\n"
                                         "echo -- >> '" +
                                         (dir_ / "args").string() +
                                         "'\n"
                                         "s=$(cat '" +
                                         (dir_ / "status").string() +
                                         "')\n"
                                         "[ \"$s\" = sleep ] && exec sleep 5\n"
                                         "exit \"$s\"\n");
        // The script needs the execute permission to be started through PATH.
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        // The script always reads this file, so a default has to exist before the first call.
        SetStatus("0");
        const char* path = std::getenv("PATH");
        // The old search path is kept behind the stub's directory because the script itself needs
        // cat and sleep.
        env_.set("PATH", (dir_.path().string() + ":" + (path ? path : "/usr/bin:/bin")).c_str());
    }
    void SetStatus(const std::string& status) { platform::testing::WriteFile(dir_ / "status", status + "\n"); }
    // Without an argument file there has been no call yet, which reads as an empty log.
    std::string Calls() const {
        return std::filesystem::exists(dir_ / "args") ? platform::testing::ReadFile(dir_ / "args") : "";
    }
    void Remove() { std::filesystem::remove(dir_ / "xdg-open"); }

  private:
    // Members are destroyed in reverse order, so env_ goes before the directory that its PATH
    // names.
    platform::testing::TempDir dir_{"xdg-open-stub"};
    platform::testing::ScopedEnvironment env_;
};

class LinkStatic : public testing::QtControlTest {
  protected:
    // Attach comes last because it fits the widget to its text, starting from the position and
    // text it has by then. The caller owns the link although it also has a Qt parent. A test's
    // local link is destroyed before TearDown deletes the parent, and a deleted child leaves its
    // parent's list, so it is not freed twice.
    std::unique_ptr<CLinkStatic> make(const QString& text) {
        auto link = std::make_unique<CLinkStatic>(boxes_, text, parent_.get());
        // The hook counts instead of sounding. It captures the fixture, which outlives the links a
        // test creates.
        link->beep = [this] { ++beeps_; };
        link->move(10, 10);
        link->Attach();
        return link;
    }
    // Sends press and release at the same point inside the link, which makes one complete click.
    static void click(CLinkStatic& link) {
        const QPoint at(2, 2);
        QMouseEvent press(QEvent::MouseButtonPress, at, link.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, link.mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(&link, &press);
        QApplication::sendEvent(&link, &release);
    }
    static void enter(CLinkStatic& link) {
        QEnterEvent e(QPointF(2, 2), QPointF(2, 2), link.mapToGlobal(QPointF(2, 2)));
        QApplication::sendEvent(&link, &e);
    }
    static void leave(CLinkStatic& link) {
        QEvent e(QEvent::Leave);
        QApplication::sendEvent(&link, &e);
    }
    // Whether the painted text holds this colour.
    static bool paints(CLinkStatic& link, const QColor& colour) {
        // One exact match is enough. Alpha is masked out, and blended pixels at the glyph edges do
        // not count.
        const QImage image = link.grab().toImage();
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if ((image.pixel(x, y) & 0xFFFFFF) == (colour.rgb() & 0xFFFFFF)) return true;
        return false;
    }

    void SetUp() override {
        testing::QtControlTest::SetUp();
        parent_ = std::make_unique<QWidget>();
    }
    void TearDown() override {
        parent_.reset();
        testing::QtControlTest::TearDown();
    }

    std::unique_ptr<QWidget> parent_;
    platform::ports::RecordingMessageBoxes boxes_;
    int beeps_ = 0;
};

TEST_F(LinkStatic, DrawsInTheLinkVisitedAndHoverColoursUnderlined) {
    auto link = make("https://www.example.com/velmora/");
    EXPECT_TRUE(link->font().underline());
    EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(link->TextColour(), QColor(0, 0, 238));
    EXPECT_TRUE(paints(*link, QColor(0, 0, 238)));
    enter(*link);
    EXPECT_EQ(link->TextColour(), QColor::fromRgb(testing::kHighlight));
    EXPECT_TRUE(paints(*link, QColor::fromRgb(testing::kHighlight)));
    leave(*link);
    EXPECT_EQ(link->TextColour(), QColor(0, 0, 238));
    link->MarkVisited(true);
    EXPECT_TRUE(paints(*link, QColor(85, 26, 139)));
    // Leaving must return to the visited colour, not to the unvisited one used before MarkVisited.
    enter(*link);
    leave(*link);
    EXPECT_EQ(link->TextColour(), QColor(85, 26, 139));
}

TEST_F(LinkStatic, IsFittedToItsTextByItsAlignment) {
    const struct {
        Qt::Alignment alignment;
        bool hCentre, right, vCentre;
    } cases[] = {
        {Qt::AlignLeft | Qt::AlignTop, false, false, false},
        {Qt::AlignHCenter | Qt::AlignTop, true, false, false},
        {Qt::AlignRight | Qt::AlignTop, false, true, false},
        {Qt::AlignLeft | Qt::AlignVCenter, false, false, true},
    };
    for (const auto& c : cases) {
        CLinkStatic link(boxes_, "developer@example.com", parent_.get());
        // The box the link is fitted into: 300 wide from x = 20, so its right edge is at 320, and
        // 40 high from y = 30.
        const QRect old(20, 30, 300, 40);
        link.setGeometry(old);
        link.setAlignment(c.alignment);
        link.Attach();
        QFont underlined = link.font();
        // Measured with the font the link has after Attach, which is the one its size must match.
        const QSize size = QFontMetrics(underlined).size(Qt::TextSingleLine, link.text());
        EXPECT_EQ(link.size(), size);
        // A text 100 wide would go to 20 + (300 - 100) / 2 = 120 when centred and to 320 - 100 =
        // 220 at the right. Only the alignment decides which part of the old box is kept.
        const int x = c.hCentre ? 20 + (300 - size.width()) / 2 : c.right ? 320 - size.width() : 20;
        const int y = c.vCentre ? 30 + (40 - size.height()) / 2 : 30;
        EXPECT_EQ(link.pos(), QPoint(x, y)) << int(c.alignment);
    }
}

TEST_F(LinkStatic, OpensItsTargetAsOneArgumentOnEveryClick) {
    StubXdgOpen stub;
    // A mail text without a target opens itself.
    auto mail = make("mailto:developer@example.com");
    EXPECT_EQ(mail->Target(), "mailto:developer@example.com");
    EXPECT_EQ(mail->toolTip(), "mailto:developer@example.com");
    click(*mail);
    EXPECT_EQ(stub.Calls(), "mailto:developer@example.com\n--\n");
    EXPECT_TRUE(mail->IsVisited());

    // A target with spaces and shell signs stays one argument; a second
    // click opens it again. An empty text takes the target.
    auto page = make("www.example.com");
    // Had a shell seen this, the space would split it, & and ; would end commands and $(id) would
    // be run. The log must show the text unchanged on a single line.
    const QString target = "https://www.example.com/a b?x=1&y=$(id);z";
    page->SetTarget(target);
    EXPECT_EQ(page->toolTip(), target);
    CLinkStatic early(boxes_, "", parent_.get());
    // The target is set before Attach while the text is still empty, so Attach has a text to
    // measure.
    early.SetTarget("https://www.example.com/");
    early.Attach();
    EXPECT_EQ(early.text(), "https://www.example.com/");
    click(*page);
    click(*page);
    // The log still holds the mail call, followed by one entry for each of the two page clicks.
    EXPECT_EQ(stub.Calls(), "mailto:developer@example.com\n--\n" + target.toStdString() + "\n--\n" +
                                target.toStdString() + "\n--\n");
    EXPECT_TRUE(page->IsVisited());
    EXPECT_TRUE(boxes_.shown().empty());
    EXPECT_EQ(beeps_, 0);
}

TEST_F(LinkStatic, EachFailureBeepsAndNamesItsReason) {
    StubXdgOpen stub;
    auto link = make("https://www.example.com/velmora/");
    // Each exit status of the stub has its own text; 1 has none and falls back to the message with
    // the number.
    const struct {
        const char* status;
        const char* reason;
    } cases[] = {
        {"1", "Unknown Error (1) occurred."},
        {"2", "The specified file was not found."},
        {"3", "There is no application associated\nwith the given filename extension."},
        {"4", "The filename association is\nincomplete or invalid."},
    };
    for (const auto& c : cases) {
        // The recorders add up over clicks, so they are emptied to count exactly one box and one
        // beep per status.
        boxes_.clear();
        beeps_ = 0;
        stub.SetStatus(c.status);
        click(*link);
        ASSERT_EQ(boxes_.shown().size(), 1u) << c.status;
        EXPECT_EQ(boxes_.shown()[0].text, std::string("Unable to open hyperlink:\n\n") + c.reason);
        EXPECT_EQ(boxes_.shown()[0].icon, platform::ports::MsgIcon::Warning);
        EXPECT_EQ(beeps_, 1) << c.status;
        // A failed open must not mark the link as visited. The same link serves all cases, so an
        // early mark would show in the later ones too.
        EXPECT_FALSE(link->IsVisited());
    }
    // No xdg-open at all.
    boxes_.clear();
    stub.Remove();
    platform::testing::ScopedEnvironment env;
    // Replaces the whole search path. Removing the stub alone could let an xdg-open installed on
    // the machine be found and started.
    env.set("PATH", "/nonexistent");
    click(*link);
    ASSERT_EQ(boxes_.shown().size(), 1u);
    // A program that cannot be started gives the same text as exit status 3.
    EXPECT_EQ(boxes_.shown()[0].text,
              "Unable to open hyperlink:\n\nThere is no application associated\nwith the given filename extension.");
    // The texts that do not arise here stay in the table.
    EXPECT_EQ(CLinkStatic::ResultText(26), "A sharing violation occurred. ");
    EXPECT_EQ(CLinkStatic::ResultText(-1), "Unknown Error (-1) occurred.");
}

TEST_F(LinkStatic, AHandlerStillRunningAfterTheWaitCountsAsOpened) {
    StubXdgOpen stub;
    // The stub now runs for five seconds. The link's wait has to be shorter for this case to be
    // reached; a longer one would just see sleep end with status 0.
    stub.SetStatus("sleep");
    auto link = make("https://www.example.com/velmora/");
    click(*link);
    EXPECT_TRUE(link->IsVisited());
    EXPECT_TRUE(boxes_.shown().empty());
}

}  // namespace
}  // namespace velmorex::controls
