#pragma once
// An application object over fakes of its windows, a settings store and a
// program folder in a private temporary folder, and the drive list built
// from a drive configuration there (virtual readers over image files and
// virtual recorders; the image-file recorder is always listed).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "brislex/document/app.h"
#include "brislex/document/system_utils.h"
#include "brislex/document/testing/app_fakes.h"
#include "brislex/document/testing/fakes.h"
#include "brislex/document/testing/layout_fakes.h"
#include "disclibs/ferrow/drive_list.h"
#include "platform/testing/testing.h"

namespace brislex::testing {

class AppFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        list().ResetForTesting();
        list().SetConfigurationPath(dir_ / "drives.ini");
        std::filesystem::create_directories(dataDir());
        std::filesystem::create_directories(resourceDir());
        // The pictures the program ships.
        for (const char* picture : {"sunrise.bmp", "daytime.bmp", "sunset.bmp", "nightime.bmp"})
            platform::testing::WriteFile(resourceDir() / picture, "BM");
        env_.set("XDG_CONFIG_HOME", (dir_ / "config").c_str());
        env_.set("XDG_DATA_HOME", (dir_ / "share").c_str());
        env_.set("SETTINGS_STORE_MACHINE", (dir_ / "no-machine.sqlite").c_str());
        SetSuperVideo(false);
    }
    void TearDown() override {
        if (app_) {
            if (started_) app_->ExitInstance();
            app_.reset();
        }
        started_ = false;
        list().ResetForTesting();
    }
    static ferrow::DriveList& list() { return ferrow::DriveList::instance(); }
    std::filesystem::path dataDir() const { return dir_ / "data"; }
    std::filesystem::path resourceDir() const { return dir_ / "res"; }
    std::filesystem::path settingsFile() const { return dir_ / "config" / "user.sqlite"; }

    // A BIN/CUE image of one audio track.
    std::filesystem::path image(const std::string& name, uint32_t blocks = 300) {
        std::ofstream bin(dir_ / (name + ".bin"), std::ios::binary);
        bin << std::string(size_t(blocks) * 2352, '\0');
        const std::filesystem::path cue = dir_ / (name + ".cue");
        std::ofstream(cue) << "FILE \"" << name
                           << ".bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
        return cue;
    }
    // Drive configuration: `readers` virtual readers over images and
    // `recorders` virtual recorders.
    void configureDrives(int readers, int recorders) {
        std::string ini;
        for (int i = 0; i < readers; ++i)
            ini += "[Reader" + std::to_string(i) + "]\nKind=ImageReader\nName=Image Reader " +
                   std::to_string(i) + "\nHolds=" + image("disc" + std::to_string(i)).string() +
                   "\n";
        for (int i = 0; i < recorders; ++i)
            ini += "[Burner" + std::to_string(i) + "]\nKind=VirtualRecorder\nName=Virtual Writer " +
                   std::to_string(i) + "\nDriveClass=1\nHolds=burner" + std::to_string(i) + "\n";
        platform::testing::WriteFile(dir_ / "drives.ini", ini);
    }
    // Stores a value of the settings key before start-up.
    void storeSetting(std::string_view name, const platform::registry::Value& value) {
        auto store = platform::registry::Store::open(settingsFile(),
                                                     platform::registry::Store::Mode::ReadWrite);
        ASSERT_TRUE(store);
        ASSERT_TRUE(store->write(kSettingsKey, name, value));
    }

    // `otherSettings` in place of the fixture's store.
    CBrislexApp& makeApp(SettingsStorePort* otherSettings = nullptr) {
        AppPorts ports;
        ports.host = &host;
        ports.forms = &forms;
        ports.viewWindow = &window;
        ports.writers = &writers;
        ports.settings = otherSettings ? otherSettings : &settings;
        ports.memory = &memory;
        ports.save = &save;
        ports.replace = &replace;
        ports.dataFolder = dataDir();
        ports.resourceFolder = resourceDir();
        app_ = std::make_unique<CBrislexApp>(ports);
        return *app_;
    }
    // Start-up with these arguments; the application is shut down at the
    // end of the test when it started.
    bool start(const std::vector<std::string>& arguments = {}) {
        if (!app_) makeApp();
        started_ = app_->InitInstance(arguments);
        return started_;
    }
    CBrislexApp& app() { return *app_; }
    // Adds a file to the root of the layout.
    static void addFile(CBrislexDoc& doc, const std::string& name) {
        WIN32_FIND_DATAA data{};
        data.dwFileAttributes = FILE_ATTRIBUTE_ARCHIVE;
        std::snprintf(data.cFileName, sizeof data.cFileName, "%s", name.c_str());
        ASSERT_NE(doc.AddFileNode(&data, ("/nowhere/" + name).c_str(), &doc.m_root, 0), nullptr);
    }

    platform::testing::TempDir dir_{"brislex-app"};
    platform::testing::ScopedEnvironment env_;
    FakeBrislexDesktop desktop;
    Journal journal;
    FakeAppHost host{journal};
    JournalingWriters writers{journal};
    JournalingSettings settings{journal, settingsFile()};
    FakeLockedMemory memory{journal};
    FakeFormFactory forms{journal};
    FakeViewWindow window{journal};
    FakeSaveQuestion save;
    ScriptedReplace replace;

  private:
    std::unique_ptr<CBrislexApp> app_;
    bool started_ = false;
};

}  // namespace brislex::testing
