// Data layouts written by the data-disc writer onto the virtual recorder,
// the image-file recorder and into ISO files, read back by tools no one
// here wrote: cd-info reads a session's CUE, bchunk cuts the data track out
// of its BIN, isoinfo, xorriso and osirrox read the file system, diff
// compares what they extract with the sources.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "disclibs/quillanex/data_writer.h"
#include "disclibs/quillanex/tests/writer_fixture.h"

namespace quillanex::testing {
namespace {

using platform::testing::FindProgram;
using platform::testing::ReadFile;
using platform::testing::RunProgram;
using platform::testing::WriteFile;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Burns data layouts and hands the result to outside tools. A test writes its sources, calls init,
// builds a Layout from the folder and burns it; sessionImage then cuts the written track out of
// the virtual disc and expectSameFiles extracts and compares it. The recorder's own view of the
// disc comes from discState.
class DataWriterTools : public WriterFixture {
  protected:
    void SetUp() override {
        for (const char* tool : {"cd-info", "bchunk", "isoinfo", "xorriso", "osirrox", "mkfs.fat", "diff"})
            if (FindProgram(tool).empty()) GTEST_SKIP() << tool << " is not installed";
        WriterFixture::SetUp();
    }
    std::string run(const std::vector<std::string>& argv) {
        std::string out;
        EXPECT_EQ(RunProgram(argv, &out), 0) << argv[0] << ": " << out;
        return out;
    }
    // The data track of session `n` of the virtual disc as a plain image
    // of its blocks, cut out of the session's BIN by bchunk.
    fs::path sessionImage(int n) {
        // Each session has its own BIN and CUE: n = 2 reads session-2.bin and session-2.cue and
        // yields s2-01.iso, the 01 being added by bchunk. A later call with the same n writes to
        // the same name.
        const fs::path disc = dir_ / "disc";
        const std::string base = (dir_ / ("s" + std::to_string(n) + "-")).string();
        run({"bchunk", (disc / ("session-" + std::to_string(n) + ".bin")).string(),
             (disc / ("session-" + std::to_string(n) + ".cue")).string(), base});
        return base + "01.iso";
    }
    // Extracts the file system at `image` and compares it with `sources`.
    void expectSameFiles(const fs::path& image, const fs::path& sources,
                         const std::vector<std::string>& load = {}) {
        // The folder is named after the image, so images with different names can be extracted in
        // one test without mixing their files.
        const fs::path out = dir_ / ("out-" + image.filename().string());
        std::vector<std::string> argv = {"osirrox", "-indev", image.string()};
        // The extra arguments stand ahead of -extract because they choose the session whose tree
        // is extracted.
        argv.insert(argv.end(), load.begin(), load.end());
        argv.insert(argv.end(), {"-extract", "/", out.string()});
        run(argv);
        std::string diff;
        // diff -r exits with 0 only if both trees agree, so a file missing from the image fails
        // the test just as an extra or altered one does.
        EXPECT_EQ(RunProgram({"diff", "-r", sources.string(), out.string()}, &diff), 0) << diff;
    }
    // Asks the recorder rather than the written files. The tests expect 1 for a disc nothing was
    // written to, 2 for an appendable one and 3 for a complete one.
    uint16_t discState() {
        uint16_t state = 0;
        int rewritable = 0;
        EXPECT_EQ(recorder()->GetDiscStatus(&state, &rewritable), 0u);
        return state;
    }
};

TEST_F(DataWriterTools, TrackAtOnceAndDiscAtOnceReadBack) {
    WriteSources(dir_ / "src");
    ASSERT_EQ(init(), 0u);
    struct Case {
        int method, closeDisc;
        uint16_t state;  // 2 appendable, 3 complete
    };
    for (const Case c : {Case{0, 0, 2}, Case{3, 1, 3}, Case{4, 0, 2}}) {
        SCOPED_TRACE("method " + std::to_string(c.method));
        // A new blank for each method: the last burn may have completed the disc, and the checks
        // below read session 1.
        ASSERT_EQ(virtual_->InsertBlank(ferrowex::Medium::CdR, 359849), 0u);
        Layout layout(dir_ / "src");
        Burn b;
        b.method = c.method;
        b.closeDisc = c.closeDisc;
        ASSERT_EQ(burn(virtualIndex_, layout, b), 0u);
        EXPECT_EQ(discState(), c.state);

        const std::string info = run({"cd-info", "--no-device-info", "--no-cddb", "--iso9660", "--cue-file",
                                      (dir_ / "disc" / "session-1.cue").string()});
        EXPECT_TRUE(Contains(info, "DATA_DISC")) << info;

        const fs::path image = sessionImage(1);
        const std::string d = run({"isoinfo", "-d", "-i", image.string()});
        EXPECT_TRUE(Contains(d, "Volume id: DATA_DISC")) << d;
        EXPECT_TRUE(Contains(d, "System id: LINUX")) << d;
        EXPECT_TRUE(Contains(d, "Publisher id: Publisher Name")) << d;
        EXPECT_TRUE(Contains(d, "Joliet with UCS level 3 found")) << d;
        const std::string l = run({"isoinfo", "-l", "-i", image.string()});
        // The plain ISO 9660 tree has upper-case names, with ;1 after files but not after the
        // folder DEEPER. The blanks put around each name keep it from matching inside a longer
        // one.
        for (const char* name : {"EXACT.BIN;1", "OVER.BIN;1", "EMPTY.TXT;1", "DEEPER", "BIG.DAT;1"})
            EXPECT_TRUE(Contains(l, std::string("  ") + name + " ")) << name << "\n" << l;
        // With -J isoinfo lists the Joliet tree instead, where the long names and their lower case
        // must have survived.
        const std::string j = run({"isoinfo", "-J", "-l", "-i", image.string()});
        for (const char* name : {"A rather long file name for Joliet.txt;1", "Sub Folder", "big.dat;1"})
            EXPECT_TRUE(Contains(j, std::string("  ") + name + " ")) << name << "\n" << j;
        expectSameFiles(image, dir_ / "src");
    }
}

TEST_F(DataWriterTools, ModeTwoSessionReadsBack) {
    WriteSources(dir_ / "src");
    ASSERT_EQ(init(), 0u);
    // Here cd-info alone is the judge: it must find the volume label through the Mode 2 sectors
    // and report the track as XA. File contents are not compared.
    for (int method : {0, 3}) {
        SCOPED_TRACE(method);
        ASSERT_EQ(virtual_->InsertBlank(ferrowex::Medium::CdR, 359849), 0u);
        Layout layout(dir_ / "src");
        Burn b;
        b.mode = 2;
        b.method = method;
        ASSERT_EQ(burn(virtualIndex_, layout, b), 0u);
        const std::string info = run({"cd-info", "--no-device-info", "--no-cddb", "--iso9660", "--cue-file",
                                      (dir_ / "disc" / "session-1.cue").string()});
        EXPECT_TRUE(Contains(info, "DATA_DISC")) << info;
        EXPECT_TRUE(Contains(info, "XA")) << info;
    }
}

// Extents of the files in a plain image, as xorriso reports them.
std::map<std::string, uint32_t> Extents(const std::string& report) {
    std::map<std::string, uint32_t> out;
    size_t pos = 0;
    while ((pos = report.find("File data lba:", pos)) != std::string::npos) {
        const size_t end = report.find('\n', pos);
        const std::string line = report.substr(pos, end - pos);
        // Goes on from the line's end. If the last line has no newline, end is npos: substr takes
        // the rest and the next find stops the loop.
        pos = end;
        // "File data lba: <xt> , <lba> , <blocks> , <bytes> , '<path>'"
        const size_t comma = line.find(',');
        const size_t quote = line.find('\'');
        out[line.substr(quote + 1, line.rfind('\'') - quote - 1)] = uint32_t(std::stoul(line.substr(comma + 1)));
    }
    return out;
}

TEST_F(DataWriterTools, ASecondSessionContinuesTheDisc) {
    WriteSources(dir_ / "src");
    ASSERT_EQ(init(), 0u);
    {
        Layout first(dir_ / "src");
        ASSERT_EQ(burn(virtualIndex_, first, {}), 0u);
    }
    const fs::path one = sessionImage(1);
    const auto extents =
        Extents(run({"xorriso", "-indev", one.string(), "-find", "/", "-type", "f", "-exec", "report_lba"}));

    // The second layout: the first session's files written with their
    // extents, a changed source, a new file.
    Layout second(dir_ / "src");
    // Marks the files as already on the disc. Folders are passed over, since the report was
    // limited to files. Empty files are marked too but get no address, having no data to point at.
    for (platform::archive::CObject* o : second.order) {
        auto* n = static_cast<CFileNode*>(o);
        if (n->IsDirNode()) continue;
        CString path;
        n->GetFullPathNameA(path, 0);
        // The node's path has backslashes while xorriso reports slashes; without the change the
        // lookup below would find nothing for it.
        std::replace(path.begin(), path.end(), '\\', '/');
        n->SetWrittenInCD(1);
        if (n->GetFileSize64() == 0) continue;
        ASSERT_TRUE(extents.count(path)) << path;
        n->SetLBA(extents.at(path));
    }
    const std::string original = ReadFile(dir_ / "src" / "exact.bin");
    // Changed only after the extents were taken and set. The node still points at session one's
    // blocks, so the new content must not reach the disc, and the old one is what the test reads
    // back at the end.
    WriteFile(dir_ / "src" / "exact.bin", std::string(2048, 'X'));
    WriteFile(dir_ / "new" / "new.txt", "new in session two");
    WIN32_FIND_DATAA e;
    ASSERT_TRUE(platform::findfile::FillFindData((dir_ / "new" / "new.txt").c_str(), &e));
    // The new file has to go into both the tree and the order list, as the burn is given the whole
    // Layout. It is not marked as written, so its data belong to this session.
    auto* added = new CFileNodeEx(&e, 0, (dir_ / "new" / "new.txt").c_str(), second.root.get(), 2, 0);
    ASSERT_EQ(second.root->AddChild(added), 0u);
    second.order.AddTail(added);

    // Has to be taken between the two burns: it describes the disc as the first session left it,
    // and discValue is the block where the second one is to start.
    Burn b = discArgs();
    EXPECT_EQ(b.discByte, 2);
    EXPECT_GT(b.discValue, 0u);
    b.closeDisc = 1;
    b.method = 4;  // session at once: the cue sheet's addresses start there
    ASSERT_EQ(burn(virtualIndex_, second, b), 0u);
    EXPECT_EQ(discState(), 3);

    // Both sessions at their addresses in one sparse image.
    const fs::path two = sessionImage(2);
    const fs::path whole = dir_ / "whole.iso";
    // The second session's file system holds addresses counted from the start of the disc, some of
    // them pointing into session one. It can be read only with both sessions at their true places.
    fs::copy_file(one, whole);
    {
        // Opened with in and out together, because out alone would empty the copied first session.
        // Seeking past the end and writing there leaves a gap that reads as zeros. A start at
        // block 11,400 would be byte 23,347,200.
        std::fstream out(whole, std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(std::streamoff(b.discValue) * 2048);
        const std::string data = ReadFile(two);
        out.write(data.data(), std::streamsize(data.size()));
    }
    const std::string start = std::to_string(b.discValue);
    const std::string l = run({"isoinfo", "-l", "-i", whole.string(), "-T", start});
    EXPECT_TRUE(Contains(l, "  NEW.TXT;1 ")) << l;
    EXPECT_TRUE(Contains(l, "  EXACT.BIN;1 ")) << l;
    EXPECT_TRUE(Contains(l, "  BIG.DAT;1 ")) << l;
    const fs::path out = dir_ / "extracted";
    run({"osirrox", "-indev", whole.string(), "-load", "sbsector", start, "-extract", "/", out.string()});
    // The text read before the source was overwritten: the second session must lead to session
    // one's data and not to the file as it is now.
    EXPECT_EQ(ReadFile(out / "exact.bin"), original);
    EXPECT_EQ(ReadFile(out / "new.txt"), "new in session two");
    EXPECT_EQ(ReadFile(out / "Sub Folder" / "deeper" / "big.dat"),
              ReadFile(dir_ / "src" / "Sub Folder" / "deeper" / "big.dat"));
}

TEST_F(DataWriterTools, ImageFileRecorderWritesTheDataTrack) {
    WriteSources(dir_ / "src");
    ASSERT_EQ(init(), 0u);
    Layout layout(dir_ / "src");
    Burn b;
    b.method = 3;
    b.closeDisc = 1;
    b.discValue = 4711;  // the image always starts at 0
    b.imageFile = (dir_ / "MyDataCD.qzd").string();
    ASSERT_EQ(burn(imageIndex_, layout, b), 0u);
    const fs::path track = dir_ / "track1.iso";
    // The cut track is read below with no start offset, which works only if its addresses count
    // from 0 in spite of the discValue given above.
    run({"python3", IMAGE_TOC_SCRIPT, "cut", b.imageFile, "1", track.string()});
    const std::string d = run({"isoinfo", "-d", "-i", track.string()});
    EXPECT_TRUE(Contains(d, "Volume id: DATA_DISC")) << d;
    const std::string found = run({"xorriso", "-indev", track.string(), "-find", "/", "-exec", "lsdl"});
    EXPECT_TRUE(Contains(found, "'/Sub Folder/deeper/big.dat'")) << found;
    EXPECT_TRUE(Contains(found, "'/A rather long file name for Joliet.txt'")) << found;
    expectSameFiles(track, dir_ / "src");
}

TEST_F(DataWriterTools, IsoFileReadsBackAndBoots) {
    WriteSources(dir_ / "src");
    ASSERT_EQ(init(), 0u);
    Layout layout(dir_ / "src");
    const fs::path iso = dir_ / "layout.iso";
    ASSERT_EQ(CDWriter_DataCDImageFileCreateProcess(iso.c_str(), 0, layout.root.get(), &layout.order,
                                                    (dir_ / "tmp").c_str(), &StatusLog::Proc, nullptr, 0, ""),
              0u);
    const std::string d = run({"isoinfo", "-d", "-i", iso.string()});
    EXPECT_TRUE(Contains(d, "Volume id: DATA_DISC")) << d;
    // The volume size counts 2,048-byte blocks and must equal the length of the whole file, so the
    // image is neither cut short nor followed by blocks the volume does not count.
    EXPECT_TRUE(Contains(d, "Volume size is: " + std::to_string(fs::file_size(iso) / 2048))) << d;
    const std::string l = run({"isoinfo", "-l", "-i", iso.string()});
    EXPECT_TRUE(Contains(l, "  OVER.BIN;1 ")) << l;
    const std::string found = run({"xorriso", "-indev", iso.string(), "-find", "/", "-exec", "lsdl"});
    // A size of 2,049 bytes is one more than a block. The directory must give that exact length
    // and not the 4,096 bytes the file takes up.
    EXPECT_TRUE(Contains(found, " 2049 ")) << found;
    expectSameFiles(iso, dir_ / "src");
    // A reference to the live log, not a copy. The run begins with code 2 and ends with code 4,
    // whose two values must both have reached the image's full block count.
    const auto& calls = StatusLog::instance().calls;
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front().code, 2);
    EXPECT_EQ(calls.back().code, 4);
    EXPECT_EQ(calls.back().value1, calls.back().value2);
    EXPECT_EQ(calls.back().value2, fs::file_size(iso) / 2048);

    const fs::path floppy = dir_ / "floppy.img";
    run({"mkfs.fat", "-C", floppy.string(), "1440"});
    const fs::path boot = dir_ / "boot.iso";
    // Writes the same layout a second time, so the first run must have left its tree and order
    // list usable. There is no status procedure this time, and the boot image is the floppy file.
    ASSERT_EQ(CDWriter_DataCDImageFileCreateProcess(boot.c_str(), 0, layout.root.get(), &layout.order,
                                                    (dir_ / "tmp").c_str(), nullptr, nullptr, 2,
                                                    floppy.c_str()),
              0u);
    // xorriso has to see a bootable BIOS entry that emulates a 1.44 MB floppy.
    const std::string report = run({"xorriso", "-indev", boot.string(), "-report_el_torito", "plain"});
    EXPECT_TRUE(Contains(report, "BIOS  y  fd1.4")) << report;
    // The boot data must not show up as files: an extra name in the extracted tree would make diff
    // fail.
    expectSameFiles(boot, dir_ / "src");
}

TEST_F(DataWriterTools, AStoppedIsoFileLeavesTheOlderFile) {
    WriteSources(dir_ / "src");
    ASSERT_EQ(init(), 0u);
    Layout layout(dir_ / "src");
    // The image gets a folder of its own so that the entries in it can be counted after each stop.
    fs::create_directories(dir_ / "images");
    const fs::path iso = dir_ / "images" / "layout.iso";
    WriteFile(iso, "an older image");
    // Stops at two different points of the code 4 reports, with a new log each time so that the
    // calls are counted afresh.
    for (int call : {1, 2}) {
        StatusLog::instance() = StatusLog{};
        StatusLog::instance().stopAtCode = 4;
        StatusLog::instance().stopAtCall = call;
        EXPECT_EQ(CDWriter_DataCDImageFileCreateProcess(iso.c_str(), 0, layout.root.get(), &layout.order,
                                                        "", &StatusLog::Proc, nullptr, 0, ""),
                  201u);
        EXPECT_EQ(ReadFile(iso), "an older image");
        // One entry means the older image alone: an unfinished file left beside it would make two.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "images"), fs::directory_iterator()), 1);
    }
}

// The insert-disc procedure of the next test.
struct Swap {
    fs::path tmp, originals;
    int calls = 0;
    size_t copies = 0;
    bool writtenBefore = false;
    uint32_t answer = 0;
};
// Global because the insert-disc procedure takes no argument; a test fills it in before its burn
// and reads it afterwards.
Swap gSwap;
// Called by the writer in the middle of a burn. It records what has been done up to then, takes
// the sources away and returns the answer set by the test. Whatever is read after this has to come
// from the copies.
uint32_t InsertTarget() {
    ++gSwap.calls;
    // Counts the entries one level down, so the copies are expected inside folders below tmp and
    // not in tmp itself.
    for (const auto& folder : fs::directory_iterator(gSwap.tmp))
        gSwap.copies += size_t(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()));
    // Finds CreateCD only while the journal is switched on, which the test does before its burn.
    for (const auto& e : ferrow::DriveTestControl::instance().journal())
        if (e.operation == "CreateCD") gSwap.writtenBefore = true;
    // The source disc leaves the drive.
    fs::remove_all(gSwap.originals);
    return gSwap.answer;
}

TEST_F(DataWriterTools, SourcesOnTheRecorderAreCopiedBeforeTheTargetDiscIsAsked) {
    startDrives("media");
    WriteSources(dir_ / "media" / "src");
    // InsertTarget deletes the sources, so this second copy serves to restore them for the next
    // pass and as the measure for the final comparison.
    fs::copy(dir_ / "media" / "src", dir_ / "reference", fs::copy_options::recursive);
    ASSERT_EQ(init(), 0u);
    // The refusal comes first on purpose: it must leave the disc empty, so that the second pass
    // can write to the same blank. The other way round, the check for an empty disc would fail.
    for (uint32_t answer : {201u, 0u}) {
        SCOPED_TRACE(answer);
        if (!fs::exists(dir_ / "media" / "src"))
            fs::copy(dir_ / "reference", dir_ / "media" / "src", fs::copy_options::recursive);
        gSwap = Swap{dir_ / "tmp", dir_ / "media" / "src", 0, 0, false, answer};
        StatusLog::instance() = StatusLog{};
        ferrow::DriveTestControl::instance().reset();
        ferrow::DriveTestControl::instance().setJournal(true);
        Layout layout(dir_ / "media" / "src");
        Burn b;
        b.method = 3;
        b.insertDisc = &InsertTarget;
        b.freeBlocks = 0;  // the source disc's: asked again once the target is in
        // The procedure's answer becomes the burn's result: 201 ends it, 0 lets it go on and
        // succeed.
        EXPECT_EQ(burn(virtualIndex_, layout, b), answer);
        EXPECT_EQ(gSwap.calls, 1);
        EXPECT_EQ(gSwap.copies, 4u);  // every file with data
        EXPECT_FALSE(gSwap.writtenBefore);
        EXPECT_TRUE(fs::is_empty(dir_ / "tmp")) << "the copies are removed";
        const auto codes = StatusLog::instance().codes();
        EXPECT_NE(std::find(codes.begin(), codes.end(), 21), codes.end());
        if (answer) {
            const auto calls = writingCalls();
            EXPECT_EQ(std::count(calls.begin(), calls.end(), "CreateCD"), 0);
            EXPECT_EQ(discState(), 1);
        }
    }
    expectSameFiles(sessionImage(1), dir_ / "reference");
}

TEST_F(DataWriterTools, AfterTheSwapTheTargetDiscIsWrittenWhereItContinues) {
    startDrives("media");
    fs::create_directories(dir_ / "first");
    WriteFile(dir_ / "first" / "first.txt", "the first session");
    WriteSources(dir_ / "media" / "src");
    fs::copy(dir_ / "media" / "src", dir_ / "reference", fs::copy_options::recursive);
    ASSERT_EQ(init(), 0u);
    {
        Layout first(dir_ / "first");
        ASSERT_EQ(burn(virtualIndex_, first, {}), 0u);  // the target disc: appendable
    }
    gSwap = Swap{dir_ / "tmp", dir_ / "media" / "src", 0, 0, false, 0};
    Layout layout(dir_ / "media" / "src");
    // Left at the defaults instead of using discArgs, as these values belong to the disc in the
    // drive before the swap. The writer has to ask the target disc where to continue and how much
    // room it has.
    Burn b;  // what the disc query said of the disc in the drive: empty
    b.method = 4;
    b.insertDisc = &InsertTarget;
    b.freeBlocks = 0;
    ASSERT_EQ(burn(virtualIndex_, layout, b), 0u);
    DISC_SESSION_TRACK_INFO info;
    int changed = 0;
    ASSERT_EQ(recorder()->GetDiscSessionTrackInfo(&info, nullptr, nullptr, changed, 1), 0u);
    ASSERT_EQ(info.SessionCount(), 2);
    // Sessions are counted from 0 here, so 1 is the second one. Its start has to lie well beyond
    // the first session, which shows that the address came from the target disc.
    const uint32_t start = info.SessionStart(1);
    EXPECT_GT(start, 11400u);

    const fs::path whole = dir_ / "whole.iso";
    // Again both sessions are put at their own addresses, as the second one's directory counts
    // from the start of the disc.
    fs::copy_file(sessionImage(1), whole);
    {
        std::fstream out(whole, std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(std::streamoff(start) * 2048);
        const std::string data = ReadFile(sessionImage(2));
        out.write(data.data(), std::streamsize(data.size()));
    }
    // The reference has no first.txt, so the second session must show the new sources alone; a
    // file carried over from the first one would count as a difference.
    expectSameFiles(whole, dir_ / "reference", {"-load", "sbsector", std::to_string(start)});
}

}  // namespace
}  // namespace quillanex::testing
