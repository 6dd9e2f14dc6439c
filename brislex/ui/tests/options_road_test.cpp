// Tools > Options from the main window, in process and offscreen: the
// sheet opens over the window, OK stores the shown pages in the settings
// store, and the main view shows the newly chosen background picture.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <memory>

#include "brislex/document/app.h"
#include "brislex/document/testing/fakes.h"
#include "brislex/ui/main_view_page.h"
#include "brislex/ui/program.h"
#include "brislex/ui/property_sheets.h"
#include "brislex/ui/tests/program_harness.h"
#include "brislex/ui/tests/sheet_testing.h"
#include "disclibs/ferrow/drive_list.h"
#include "platform/registry/registry.h"
#include "platform/testing/testing.h"

namespace brislex::ui {
namespace {

namespace fs = std::filesystem;
using platform::testing::WriteFile;

// Works the sheet through its real widgets, then reads the result back through a separate
// read-only handle on the settings store. SetUp fixes the environment and the drive list before
// the program is made, and the test calls Start itself once the picture exists. The sheet blocks
// inside RunCommand, so the steps that operate it are queued beforehand. TearDown ends the program
// before it resets the drive list, which is a shared instance and not part of the fixture.
class OptionsRoad : public ::testing::Test {
  protected:
    void SetUp() override {
        testing_support::KeepSettingsIn(env, dir.path());
        ferrow::DriveList::instance().ResetForTesting();
        ferrow::DriveList::instance().SetConfigurationPath(dir.path() / "drives.ini");
        WriteFile(dir.path() / "drives.ini", "");
        BrislexProgram::Options options;
        options.chooser = &chooser;
        testing_support::CreateProgram(qt, host, program, dir.path(), options);
    }
    void TearDown() override {
        testing_support::DestroyProgram(qt, host, program);
        ferrow::DriveList::instance().ResetForTesting();
    }

    // Members are destroyed in reverse order, so the folder declared here outlives the host and
    // the program that use paths inside it.
    platform::testing::TempDir dir{"brislex-options"};
    platform::testing::ScopedEnvironment env;
    std::unique_ptr<QApplication> qt;
    std::unique_ptr<platform::qtui::QtProgramHost> host;
    testing::FakeFileChooser chooser;
    std::unique_ptr<BrislexProgram> program;
};

TEST_F(OptionsRoad, OkStoresTheOptionsAndTheMainViewShowsTheNewPicture) {
    const fs::path picture = dir.path() / "harbour.bmp";
    WriteFile(picture, testing_support::TinyBitmap('\x20'));
    ASSERT_TRUE(program->Start({}));
    BrislexMainWindow& window = program->Window();
    ASSERT_NE(window.ChooserPage(), nullptr);
    // Without this, the last check could pass with the sheet having changed nothing.
    ASSERT_NE(window.ChooserPage()->BackgroundPath(), picture.string());

    bool sheetSeen = false;
    // Runs in the sheet's own event loop. Another modal widget is closed instead of being left up,
    // so a wrong dialog fails at sheetSeen and does not block the test.
    QTimer::singleShot(0, [&] {
        auto* sheet = dynamic_cast<OptionsSheet*>(QApplication::activeModalWidget());
        if (!sheet) {
            if (QWidget* other = QApplication::activeModalWidget()) other->close();
            return;
        }
        sheetSeen = true;
        testing_support::SaveShot(*sheet, "options");
        EXPECT_EQ(sheet->parentWidget(), &window);
        (void)sheet->ShowPage(5);
        // The slider holds a position, not a size: 4 is read back below as 1024 KB.
        sheet->findChild<QSlider*>("1184")->setValue(4);
        (void)sheet->ShowPage(6);
        auto* times = sheet->findChild<QComboBox*>("1233");
        for (int i = 0; i < times->count(); ++i) {
            times->setCurrentIndex(i);
            // The answer has to be queued before the click that asks for it.
            chooser.fileAnswers.push_back(picture);
            QTest::mouseClick(sheet->Page(6)->findChild<QPushButton*>("1031"), Qt::LeftButton);
        }
        sheet->accept();
    });
    window.RunCommand(ID_TOOLS_OPTIONS);
    ASSERT_TRUE(sheetSeen);
    EXPECT_EQ(chooser.fileRequests.size(), 4u);

    // KeepSettingsIn pointed XDG_CONFIG_HOME at "config" in this folder, which is why the store is
    // found there.
    auto store = platform::registry::Store::open(dir.path() / "config" / "settings-store" / "user.sqlite",
                                                 platform::registry::Store::Mode::ReadOnly);
    ASSERT_TRUE(store);
    const auto size = store->read(kSettingsKey, "SmallFileSizeKB");
    ASSERT_TRUE(size.has_value());
    EXPECT_EQ(size->asDWord(), 1024u);
    for (const char* name : {"MorningBitmap", "DayTimeBitmap", "EveningBitmap", "NightTimeBitmap"}) {
        const auto stored = store->read(kSettingsKey, name);
        ASSERT_TRUE(stored.has_value()) << name;
        EXPECT_EQ(stored->asString(), picture.string()) << name;
    }
    // Whatever the hour, the main view now shows the chosen picture.
    EXPECT_EQ(window.ChooserPage()->BackgroundPath(), picture.string());
}

}  // namespace
}  // namespace brislex::ui
