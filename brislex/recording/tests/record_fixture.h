/*
 * Takes a layout from files on disk through a burn and back again, so that a test can compare what
 * was read with what went in. A test makes the source files, turns them into a layout in `doc`,
 * either through a saved project file or directly, picks the recorder with use() and hands `ports`
 * to a Record routine. Afterwards the drive journal tells what the recorder was asked to do, and
 * the extracted image is compared with the source tree. The scripted prompts are members passed by
 * address, so their answers can still be changed after SetUp, up to the call of the routine.
 */
#pragma once
// The Record routines' fixture: the application over virtual drives with
// scripted Write CD, Overburn and Insert Disc prompts, layouts built from
// files and saved as project files, and the outside tools that read what
// was written (bchunk, isoinfo, xorriso, osirrox, diff).
#include <gtest/gtest.h>

#include <filesystem>

#include "brislex/document/layout_document.h"
#include "brislex/recording/record_routines.h"
#include "brislex/recording/tests/progress_fixture.h"
#include "brislex/recording/tests/scripted_record_ports.h"
#include "disclibs/ferrow/drive_test_control.h"
#include "disclibs/ferrowex/recorder_test_control.h"
#include "disclibs/ferrowex/virtual_recorder.h"
#include "disclibs/quillanex/data_writer.h"

namespace brislex::testing {

namespace fs = std::filesystem;
using platform::testing::FindProgram;
using platform::testing::ReadFile;
using platform::testing::RunProgram;
using platform::testing::WriteFile;

// Insert Disc between copies: a fresh blank goes in for the first `oks`
// prompts, the next is cancelled.
class BlankOnInsert : public InsertDiscPort {
  public:
    // The request is noted before it is answered, so a cancelled prompt is in `asked` too. With
    // `oks` at 1 the first prompt makes the size 1 and inserts a blank; the second makes it 2 and
    // is cancelled.
    int RunInsertDisc(CDrive*, uint32_t kind, uint32_t id) override {
        asked.push_back({kind, id});
        if (asked.size() > oks) return IDCANCEL;
        EXPECT_EQ(ferrowex::VirtualRecorderOf(recorder)->InsertBlank(ferrowex::Medium::CdR, capacity),
                  0u);
        return IDOK;
    }
    // Not owned. It has to be set before a prompt that is answered with OK, since the blank goes
    // into this recorder.
    CDriveEx* recorder = nullptr;
    uint32_t capacity = 359849;
    // A test that wants a cancel lowers this; 0 cancels the first prompt.
    size_t oks = 99;
    std::vector<std::pair<uint32_t, uint32_t>> asked;
};

class RecordRoutines : public ProgressFixture {
  protected:
    void SetUp() override {
        // The tools are looked for before the application starts, so a machine without one of them
        // reports a skip and not a failed burn.
        for (const char* tool : {"bchunk", "isoinfo", "osirrox", "xorriso", "diff", "python3"})
            if (FindProgram(tool).empty()) GTEST_SKIP() << tool << " is not installed";
        ProgressFixture::SetUp();
        burner = recorderNamed("Keeps");
        app().m_settings.BurnProof = 1;
        app().m_settings.UseSystemTemp = 0;
        // The temporary folder and the log lie inside the test's own folder, where a test can find
        // what a routine leaves there.
        app().m_settings.TempDir = (dir_ / "tmp").string();
        app().m_settings.LogFileName = (dir_ / "session.log").string();
        fs::create_directories(dir_ / "tmp");
        // The first copy is written without an insert prompt in these tests, so a blank has to be
        // in the recorder already.
        ASSERT_EQ(ferrowex::VirtualRecorderOf(burner)->InsertBlank(ferrowex::Medium::CdR, 359849),
                  0u);
        // The journal is switched on after the base SetUp, which ends by resetting the control,
        // and after the blank went in.
        ferrow::DriveTestControl::instance().setJournal(true);
        ports.writeCd = &writeCd;
        ports.overburn = &overburn;
        // ports_ has its fake clock and sleeper only once the base SetUp has run.
        ports.progress = ports_;
        // These are the answers of a plain single copy; a test changes the ones it is about. The
        // speed of 8 comes back in the CreateCD arguments, which begin "0, 8".
        writeCd.answer.result = IDOK;
        writeCd.answer.speed = 8;
        writeCd.answer.writeMode = 3;
        writeCd.answer.copies = 1;
        writeCd.answer.closeDisc = 0;
        writeCd.answer.writeMethod = kDiscAtOnce;
        insertDisc.answer = IDOK;
        src = dir_ / "src";
    }
    // The data writer is shut down while the application and its drives still exist, so this comes
    // before the base TearDown.
    void TearDown() override {
        CDWriter_DataCDDeinit();
        ProgressFixture::TearDown();
    }
    // A tool that fails is a non-fatal failure carrying its output; the caller goes on with
    // whatever text there is.
    std::string run(const std::vector<std::string>& argv) {
        std::string out;
        EXPECT_EQ(RunProgram(argv, &out), 0) << argv[0] << ": " << out;
        return out;
    }
    // Nested folders, an empty file, files of 2,048 and 2,049 bytes, names
    // longer than 8.3.
    void makeTree() {
        fs::create_directories(src / "Documents and Notes" / "deeper level");
        fs::create_directories(src / "empty folder");
        WriteFile(src / "empty.txt", "");
        WriteFile(src / "exactly one block.bin", std::string(2048, 'a'));
        WriteFile(src / "Documents and Notes" / "one block and a byte.bin", std::string(2049, 'b'));
        WriteFile(src / "Documents and Notes" / "deeper level" / "a rather long file name.text",
                  "deep\n");
    }
    // Adds the entry itself and then, for a folder, its entries below the new node, so a parent
    // exists before its children. A fatal assertion leaves just the current call; the calls above
    // it go on with the next entry.
    void addTree(CBrislexDoc& layout, CFileNode* parent, const fs::path& path) {
        WIN32_FIND_DATAA data;
        ASSERT_TRUE(platform::findfile::FillFindData(path.c_str(), &data));
        CFileNode* node = layout.AddFileNode(&data, path.c_str(), parent, 0);
        ASSERT_NE(node, nullptr) << path;
        if (fs::is_directory(path))
            for (const auto& e : fs::directory_iterator(path)) addTree(layout, node, e.path());
    }
    // A data layout of the tree, saved as a project file and opened into
    // the document the routine records.
    void savedLayout(const std::string& label) {
        // The layout is built in a document of its own, so what `doc` holds afterwards has come
        // through the project file. The label serves as volume id and as file name.
        CBrislexDoc built;
        built.SetApplication(&app());
        built.InitNewLayout(kLayoutData);
        ASSERT_EQ(built.SetVolumeId(_CDVolumeInfo::kVolumeId, label), 0u);
        for (const auto& e : fs::directory_iterator(src)) addTree(built, &built.m_root, e.path());
        const fs::path project = dir_ / (label + ".brl");
        ASSERT_TRUE(built.OnSaveDocument(project));
        doc.SetApplication(&app());
        ASSERT_TRUE(doc.OnOpenDocument(project));
        // An opened project without files would lead to a refusal rather than a burn, so it is
        // caught here.
        ASSERT_FALSE(doc.m_root.GetChildListPtr()->IsEmpty());
    }
    // The ISO image's listing and extraction match the tree.
    void checkIso(const fs::path& iso, const std::string& label) {
        const std::string d = run({"isoinfo", "-d", "-i", iso.string()});
        EXPECT_NE(d.find("Volume id: " + label), std::string::npos) << d;
        // With -J isoinfo lists the Joliet names, where a name longer than 8.3 stands whole.
        const std::string l = run({"isoinfo", "-l", "-J", "-i", iso.string()});
        EXPECT_NE(l.find("a rather long file name.text"), std::string::npos) << l;
        const std::string f = run({"xorriso", "-indev", iso.string(), "-find", "/"});
        EXPECT_NE(f.find("/Documents and Notes/one block and a byte.bin"), std::string::npos) << f;
        // The label is part of the folder name, so two images checked in one test do not mix their
        // files.
        const fs::path out = dir_ / ("out-" + label);
        run({"osirrox", "-indev", iso.string(), "-extract", "/", out.string()});
        std::string diff;
        // diff -r compares both ways, so a missing file, an extra one and a changed byte all give
        // a non-zero exit.
        EXPECT_EQ(RunProgram({"diff", "-r", src.string(), out.string()}, &diff), 0) << diff;
    }
    // The recorder chosen in the drive list.
    void use(CDriveEx* recorder) {
        // The choice lives in two places, the pointer and the index in the settings, and both have
        // to name the same recorder. A recorder not found in m_writers leaves the index as it was.
        app().m_currentWriter = recorder;
        for (size_t i = 0; i < app().m_writers.size(); ++i)
            if (app().m_writers[i] == recorder) app().m_settings.DefaultCDWriter = uint32_t(i);
    }
    // Entries of other drives, such as the reader, are dropped by comparing ids.
    std::vector<std::string> journalOf(const std::string& operation) {
        std::vector<std::string> out;
        for (const auto& e : ferrow::DriveTestControl::instance().journal(operation))
            if (e.drive == burner->Id()) out.push_back(e.arguments);
        return out;
    }

    // The tree as a layout, not saved, on the virtual recorder, without
    // verification.
    void scenario() {
        makeTree();
        doc.SetApplication(&app());
        doc.InitNewLayout(kLayoutData);
        for (const auto& e : fs::directory_iterator(src)) addTree(doc, &doc.m_root, e.path());
        use(burner);
        app().m_settings.VerifyDataAfterBurn = 0;
        blanks.recorder = burner;
        // The fixture's insertDisc gives way to `blanks`, so that further copies find a real blank
        // in the virtual recorder.
        app().m_checkPorts.insertDisc = &blanks;
    }
    // The test flag and speed of every disc the recorder began.
    std::vector<std::string> begun() {
        std::vector<std::string> out;
        // The search from position 3 skips the first separator: "0, 8, 3, ..." is cut at position
        // 4 and gives "0, 8". This holds while the first argument has one digit.
        for (const std::string& c : journalOf("CreateCD")) out.push_back(c.substr(0, c.find(", ", 3)));
        return out;
    }

    // An audio layout of two waves with CD-Text, saved and opened again.
    void savedAudioLayout() {
        CBrislexDoc built;
        built.SetApplication(&app());
        built.InitNewLayout(kLayoutAudio);
        for (const char* name : {"first", "second"}) {
            const fs::path wave = dir_ / (std::string(name) + ".wav");
            // 4.2 s at 44,100 Hz are 185,220 samples, which is 315 sectors of 588 samples with
            // nothing left over.
            run({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wave.string(), "synth", "4.2",
                 "sine", "440"});
            WIN32_FIND_DATAA data;
            ASSERT_TRUE(platform::findfile::FillFindData(wave.c_str(), &data));
            CAudioNode* node = built.AddAudioFile(&data, wave.c_str(), 2);
            ASSERT_NE(node, nullptr);
            node->m_cdTextTitle = name;
            node->m_cdTextPerformer = "Band";
        }
        // The document keeps the order title, songwriter, performer, composer, arranger.
        built.m_discCdText = {"Album", "Writer", "Band", "Composer", "Arranger"};
        const fs::path project = dir_ / "audio.brl";
        ASSERT_TRUE(built.OnSaveDocument(project));
        doc.SetApplication(&app());
        ASSERT_TRUE(doc.OnOpenDocument(project));
        ASSERT_EQ(doc.m_audioList.Nodes().size(), 2u);
    }

    CDriveEx* burner = nullptr;
    BlankOnInsert blanks;
    ScriptedWriteCd writeCd;
    CountingOverburn overburn;
    RecordPorts ports;
    fs::path src;
};

}  // namespace brislex::testing
