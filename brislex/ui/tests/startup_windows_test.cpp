// The information bar, the splash, the project chooser and the About box
// as widgets, offscreen.
#include "brislex/ui/startup_windows.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMouseEvent>
#include <QMovie>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "brislex/document/main_frame.h"
#include "brislex/document/string_table.h"
#include "brislex/ui/main_view_page.h"
#include "platform/testing/testing.h"

namespace brislex::ui {
namespace {

namespace fs = std::filesystem;

// Each test gets its own QApplication and temporary folder. The widgets are locals of the test
// bodies, so they are destroyed before the fixture's members, and `qt` goes before `dir` because
// members die in reverse order of declaration.
class StartupWindows : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        // QApplication refers to argc and argv for as long as it lives, so they are static and
        // outlast every test's application.
        static int argc = 1;
        static char name[] = "brislex_ui_startup_tests";
        static char* argv[] = {name, nullptr};
        qt = std::make_unique<QApplication>(argc, argv);
    }
    // Writes a picture only when BRISLEX_SCREENSHOTS names a folder. The folder has to exist
    // beforehand, since saving does not create it.
    void shot(QWidget& w, const std::string& name) {
        if (const char* folder = std::getenv("BRISLEX_SCREENSHOTS"))
            w.grab().save(QString::fromStdString((fs::path(folder) / (name + ".png")).string()));
    }
    platform::testing::TempDir dir{"brislex-startup"};
    std::unique_ptr<QApplication> qt;
};

// A splash timer without a clock: Start keeps the callback and the test fires it by hand, so no
// test waits for real seconds.
class ManualTimer : public SplashTimer {
  public:
    void Start(int id, int ms, std::function<void()> tick) override {
        started = {id, ms};
        tick_ = std::move(tick);
        running = true;
    }
    // Only the flag is cleared. The splash kills its timer during its last tick, and dropping
    // `tick_` here would destroy the function while it is still running.
    void Kill(int) override { running = false; }
    // Does nothing before Start or after Kill, so an empty function is not called.
    void Tick() {
        if (running) tick_();
    }
    std::pair<int, int> started;
    bool running = false;

  private:
    std::function<void()> tick_;
};

// BarRect's right and bottom lie just outside the area, so width is their plain difference: left
// 10 and right 20 give 10 columns, the last being 19.
QRect QRectOf(const BarRect& r) {
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

TEST_F(StartupWindows, TheBarPaintsItsFillsAndTicks) {
    QMainWindow frame;
    frame.resize(1003, 300);
    auto* bar = new CDInfoBar(&frame);
    frame.addToolBar(Qt::BottomToolBarArea, bar);
    // The frame has not been shown yet, so isVisible would be false in any case; isVisibleTo tells
    // whether the bar itself is hidden.
    EXPECT_FALSE(bar->isVisibleTo(&frame));  // hidden at creation
    EXPECT_FALSE(bar->isMovable());
    EXPECT_EQ(bar->allowedAreas(), Qt::BottomToolBarArea);
    ASSERT_EQ(bar->actions().size(), 1);
    EXPECT_EQ(bar->actions()[0]->data().toUInt(), 32826u);
    EXPECT_EQ(bar->actions()[0]->statusTip(), "CD layout space information");

    // The third value is the capacity, 880. With the fourth true, 100 and 550 are taken as used
    // and added; the last Apply of this test passes false there, and its two zeros are then
    // ignored.
    bar->Apply({true, true, 880, true, 100, 550, false});
    frame.show();
    EXPECT_TRUE(bar->isVisible());
    EXPECT_GE(bar->height(), 38);
    shot(frame, "info_bar");
    QImage image(bar->size(), QImage::Format_RGB32);
    // Grey to begin with, so that the white and black found below must have been painted by
    // DrawGauge.
    image.fill(Qt::lightGray);
    {
        // The inner scope ends the painter before the image's pixels are read.
        QPainter p(&image);
        bar->DrawGauge(p);
    }
    const GaugeGeometry g = bar->Geometry();
    ASSERT_TRUE(g.usedFill && g.addedFill);
    // The gauge ends 3 px short of the frame's width: 1003 gives 1000 here, and 803 gives 800
    // after the resize below.
    EXPECT_EQ(g.gauge.right, 1000);
    EXPECT_EQ(image.pixel(QRectOf(*g.usedFill).center()), qRgb(243, 73, 120));
    EXPECT_EQ(image.pixel(QRectOf(*g.addedFill).center()), qRgb(0, 218, 50));
    // Past the added fill the gauge is white; a long tick is a black column.
    EXPECT_EQ(image.pixel(g.addedFill->right + 5, g.addedFill->top + 2), qRgb(255, 255, 255));
    const GaugeTick& tick = g.ticks[2];
    // `bottom` is exclusive. The check after the loop, 3 px to the right, shows that the black is
    // a narrow column and not a fill.
    for (int y = tick.top; y < tick.bottom; ++y) EXPECT_EQ(image.pixel(tick.x, y), qRgb(0, 0, 0)) << y;
    EXPECT_NE(image.pixel(tick.x + 3, tick.top + 1), qRgb(0, 0, 0));

    // The frame's resize redraws the gauge to the new width.
    frame.resize(803, 300);
    // No event loop pass comes between the resize and this read, so the bar has to follow the
    // frame at once.
    EXPECT_EQ(bar->Geometry().gauge.right, 800);
    // CD Copy and the like hide it; only the capacity changes without a document.
    bar->Apply(InfoBarNumbers{});
    EXPECT_FALSE(bar->isVisible());
    bar->Apply({true, true, 100, false, 0, 0, true});
    EXPECT_EQ(bar->Capacity(), 100);
    // Used and added still hold the numbers of the first Apply, through both the empty one that
    // hid the bar and this one.
    EXPECT_EQ(bar->Used(), 100);
    EXPECT_EQ(bar->Added(), 550);
    // A left press is swallowed.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(10, 10), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // A plain widget ignores a press, which then travels on to its parent. sendEvent delivers at
    // once and leaves the final answer in `press`.
    QApplication::sendEvent(bar, &press);
    EXPECT_TRUE(press.isAccepted());
}

TEST_F(StartupWindows, TheSplashEndsOnItsThirdTickOrAClick) {
    QImage picture(400, 300, QImage::Format_RGB32);
    picture.fill(QColor(200, 100, 30));
    // The picture has to be on disk before the splash is built, because the constructor already
    // takes its size from it.
    ASSERT_TRUE(picture.save(QString::fromStdString((dir.path() / "splash.bmp").string()), "BMP"));
    {
        // Declared before the splash, so the timer outlives the dialog that holds a pointer to it.
        ManualTimer timer;
        SplashDialog splash(dir.path() / "splash.bmp", &timer);
        // The constructor starts the timer, before the splash is opened: id 1, every 1000 ms, so
        // three ticks make about three seconds.
        EXPECT_EQ(timer.started, (std::pair<int, int>{1, 1000}));
        EXPECT_EQ(splash.size(), QSize(400, 300));
        EXPECT_TRUE(splash.windowFlags() & Qt::FramelessWindowHint);
        // open() returns at once, where exec() would block in its own event loop and leave no
        // chance to tick by hand.
        splash.open();
        shot(splash, "splash");
        timer.Tick();
        timer.Tick();
        EXPECT_TRUE(splash.isVisible());
        timer.Tick();
        EXPECT_FALSE(splash.isVisible());
        EXPECT_EQ(splash.result(), QDialog::Accepted);
        EXPECT_FALSE(timer.running);
    }
    {
        ManualTimer timer;
        SplashDialog splash(dir.path() / "missing.bmp", &timer);
        // Without a picture the size falls back to 330 x 222 dialog units. These depend on the
        // font, so the expected size is computed with the splash's own.
        EXPECT_EQ(splash.size(), DialogUnits(330, 222, splash.font()));
        splash.open();
        QTest::mouseClick(&splash, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
        EXPECT_FALSE(splash.isVisible());
        EXPECT_EQ(splash.result(), QDialog::Accepted);
        EXPECT_EQ(splash.Ticks(), 0);
    }
}

// Sends a move with no button held straight to `w`, without moving the real cursor. `at` is in the
// widget's own coordinates.
void MoveOver(QWidget* w, QPoint at) {
    QMouseEvent move(QEvent::MouseMove, QPointF(at), w->mapToGlobal(QPointF(at)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(w, &move);
}

TEST_F(StartupWindows, TheChooserButtonsClipsAndOemPage) {
    MainViewPage page;
    page.resize(1000, 700);
    ProjectChooser* chooser = page.Chooser();
    std::vector<uint32_t> commands;
    std::vector<std::string> opened;
    // Commands and addresses are recorded instead of carried out. The first folder is empty in
    // this test, so there is no drive table to supply an OEM picture or address.
    chooser->Configure(dir.path(), CLIP_FOLDER, [&](uint32_t c) { commands.push_back(c); },
                       [&](const std::string& a) { opened.push_back(a); });
    page.show();
    shot(page, "chooser");
    EXPECT_EQ(chooser->CurrentClip(), 132);
    ASSERT_TRUE(chooser->Movie());
    EXPECT_TRUE(chooser->Movie()->isValid());
    EXPECT_TRUE(chooser->Movie()->fileName().endsWith("132.gif"));

    // The six buttons at their placeholders, 42 x 42, with their commands.
    const std::pair<int, uint32_t> rows[] = {{1001, 32771}, {1002, 32772}, {1003, 32773},
                                             {1005, 32775}, {1006, 32776}, {1608, 32828}};
    for (const auto& [id, command] : rows) {
        HoverToolBar* bar = chooser->ButtonAt(id);
        ASSERT_TRUE(bar) << id;
        EXPECT_FALSE(chooser->Placeholder(id)->isVisible());
        EXPECT_EQ(bar->geometry().topLeft(), chooser->Placeholder(id)->geometry().topLeft());
        // The tool bar makes the button for its action itself, so it is reached through that
        // action.
        auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(bar->actions()[0]));
        ASSERT_TRUE(button);
        EXPECT_EQ(button->size(), QSize(42, 42));
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(commands.back(), command);
        EXPECT_TRUE(chooser->Caption(id)->isVisible());
    }
    // These three placeholders have no button, so ButtonAt returns null for them.
    for (int id : {1004, 1007, 1008}) {
        EXPECT_FALSE(chooser->ButtonAt(id));
        EXPECT_FALSE(chooser->Caption(id)->isVisible());
        EXPECT_FALSE(chooser->Caption(id)->isEnabled());
    }

    // Hovering CD Copy then Data CD, the background, and within one button.
    auto buttonOf = [&](int id) { return chooser->ButtonAt(id)->widgetForAction(chooser->ButtonAt(id)->actions()[0]); };
    // Each button has its own clip, 133 for 1001 and 134 for 1002; leaving them for the background
    // brings back the resting clip 132.
    MoveOver(buttonOf(1001), {5, 5});
    EXPECT_EQ(chooser->CurrentClip(), 133);
    MoveOver(buttonOf(1002), {5, 5});
    EXPECT_EQ(chooser->CurrentClip(), 134);
    // The object itself is kept for comparison, since a second QMovie on the same file would pass
    // a check of the name.
    QMovie* playing = chooser->Movie();
    EXPECT_TRUE(playing->fileName().endsWith("134.gif"));
    EXPECT_EQ(playing->state(), QMovie::Running);
    MoveOver(buttonOf(1002), {20, 20});
    EXPECT_EQ(chooser->Movie(), playing);  // not restarted
    MoveOver(chooser, {2, 2});
    EXPECT_EQ(chooser->CurrentClip(), 132);
    // Message 1025 from the Session Explorer placeholder's clip.
    chooser->OnHoverClip(229, false);
    EXPECT_TRUE(chooser->Movie()->fileName().endsWith("229.gif"));

    // Without the drive table's [WebPage]: the maker's page.
    QTest::mouseClick(chooser->OemButton(), Qt::LeftButton);
    EXPECT_EQ(opened, (std::vector<std::string>{WebPages::kMakerHome}));
    EXPECT_EQ(chooser->OemButton()->text(), "&Go to OEM Web");

    // Centred after the view is resized.
    page.resize(1200, 900);
    EXPECT_EQ(chooser->pos(), QPoint((1200 - chooser->width()) / 2, (900 - chooser->height()) / 2));
}

TEST_F(StartupWindows, TheOemPictureAndAddressComeFromTheDriveTable) {
    QImage picture(64, 20, QImage::Format_RGB32);
    picture.fill(QColor(10, 90, 200));
    ASSERT_TRUE(picture.save(QString::fromStdString((dir.path() / "oem.bmp").string()), "BMP"));
    // The temporary stream closes at the end of this statement, so the table is complete before
    // Configure reads it. The picture is named relative to the same folder.
    std::ofstream(dir.path() / "BRISLEX.INI") << "[WebPage]\nBMP=oem.bmp\nOEM=https://oem.example/brisling\n";
    QWidget parent;
    parent.resize(900, 700);
    ProjectChooser chooser(&parent);
    std::vector<std::string> opened;
    chooser.Configure(dir.path(), CLIP_FOLDER, [](uint32_t) {}, [&](const std::string& a) { opened.push_back(a); });
    EXPECT_FALSE(chooser.OemButton()->icon().isNull());
    // The parent is never shown in this test, so visibility is asked relative to the chooser.
    EXPECT_TRUE(chooser.OemButton()->isVisibleTo(&chooser));
    QTest::mouseClick(chooser.OemButton(), Qt::LeftButton);
    EXPECT_EQ(opened, (std::vector<std::string>{"https://oem.example/brisling"}));

    // The fit: the animation 10 px below the top and ending 400 px below
    // it makes the chooser 410 px high, centred in its parent.
    chooser.Animation()->setGeometry(20, 10, 100, 390);
    chooser.Fit();
    EXPECT_EQ(chooser.height(), 410);
    // With the parent 700 high, the top edge lands at (700 - 410) / 2 = 145.
    EXPECT_EQ(chooser.pos(), QPoint((900 - chooser.width()) / 2, (700 - 410) / 2));
    // Too far down: the height stays.
    chooser.Animation()->setGeometry(20, 200, 100, 390);
    chooser.Fit();
    EXPECT_EQ(chooser.height(), 410);
}

TEST_F(StartupWindows, TheAboutBoxShowsTitleVersionAndSku) {
    // Two SKUs show that the third line follows the constructor's argument, with "SKU-" put in
    // front.
    for (const char* sku : {"123", "888"}) {
        AboutBox box(sku, nullptr);
        ASSERT_EQ(box.Texts().size(), 3u);
        EXPECT_EQ(box.Texts()[0]->text().toStdString(), LoadString(IDS_PRODUCT_TITLE));
        EXPECT_EQ(box.Texts()[1]->text().toStdString(), LoadString(IDS_VERSION));
        EXPECT_EQ(box.Texts()[2]->text().toStdString(), std::string("SKU-") + sku);
        box.show();
        shot(box, std::string("about_") + sku);
    }
}

}  // namespace
}  // namespace brislex::ui
