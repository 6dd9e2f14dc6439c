// The session directory reader over ISO images made by genisoimage (in a
// virtual reader, or placed as sessions of a disc in memory), compared with
// what isoinfo lists of the same images: names, sizes, extents and folders.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "brislex/document/log.h"
#include "brislex/document/testing/fakes.h"
#include "brislex/recording/session_reader.h"
#include "brislex/recording/testing/memory_disc.h"
#include "disclibs/ferrow/image_reader.h"
#include "disclibs/ferrowex/tests/virtual_fixture.h"
#include "disclibs/quillanex/data_writer.h"
#include "disclibs/quillanex/tests/writer_fixture.h"
#include "platform/testing/testing.h"

namespace brislex::testing {
namespace {

namespace fs = std::filesystem;
using platform::testing::FindProgram;
using platform::testing::ReadFile;
using platform::testing::RunProgram;
using platform::testing::WriteFile;

// What one side says of one path. A file has to agree in size and extent, while two folders agree
// by both being folders, whatever numbers they carry; a folder against a file never agrees.
struct Listed {
    bool folder = false;
    uint32_t size = 0;
    uint32_t extent = 0;
    bool operator==(const Listed& o) const {
        // A folder's extent and size differ between the trees.
        return folder == o.folder && (folder || (size == o.size && extent == o.extent));
    }
};
std::ostream& operator<<(std::ostream& out, const Listed& l) {
    return out << (l.folder ? "folder" : "file") << " " << l.size << " @" << l.extent;
}
using Listing = std::map<std::string, Listed>;

// isoinfo -l output as paths ("/SUB/FILE.TXT", identifiers cut at their
// last ';', "NAME." without its empty extension) with what each entry says.
Listing ParseIsoinfo(const std::string& text) {
    Listing out;
    // The captured folder ends with its slash ("/" or "/SUB/"), so the path of an entry is plain
    // concatenation, and the folder stays in force until the next header line.
    static const std::regex header("^Directory listing of (.*)$");
    // Group 1 is the type letter, 2 the size, 3 the extent, 4 the name. The eleven characters
    // between size and bracket are the date, and the blank isoinfo puts after a name stays outside
    // the group. "-r-xr-xr-x 1 0 0 10 Feb 29 2024 [ 30 00]  B.TXT;1 " gives 10, 30 and "B.TXT;1".
    static const std::regex entry(R"(^([d-])\S*\s+\d+\s+\d+\s+\d+\s+(\d+) .{11} \[\s*(\d+) \d+\]  (.*) $)");
    std::istringstream in(text);
    std::string line, folder;
    std::smatch m;
    while (std::getline(in, line)) {
        if (std::regex_match(line, m, header)) {
            folder = m[1];
            continue;
        }
        if (!std::regex_match(line, m, entry)) continue;
        std::string name = m[4];
        if (name == "." || name == "..") continue;
        // "NOEXT.;1" is cut to "NOEXT." and then to "NOEXT". The dot goes only where a version was
        // cut off, so a name without ';' keeps a final dot, and the size test keeps a name that is
        // nothing but a dot.
        if (size_t semicolon = name.rfind(';'); semicolon != std::string::npos) {
            name.resize(semicolon);
            if (name.size() > 1 && name.back() == '.') name.pop_back();  // no extension
        }
        // The groups point into `line`, so they are read here, before the next getline replaces
        // it; only `name`, a copy, may be cut. A path listed twice keeps its last entry.
        out[folder + name] = {m[1] == "d", uint32_t(std::stoul(m[2])), uint32_t(std::stoul(m[3]))};
    }
    return out;
}

// The tree as paths of its names, and of its ISO names (the short name
// where one was kept).
void ListTree(const CFileNode* folder, const std::string& path, const std::string& isoPath, Listing& names,
              Listing& isoNames) {
    for (auto* o : *folder->GetChildListPtr()) {
        auto* n = static_cast<const CFileNode*>(o);
        // An empty short name means that both trees use the same name, so the file name stands in
        // for it.
        const std::string iso = n->GetShortFileName(1).empty() ? n->GetFileName() : n->GetShortFileName(1);
        const Listed l{n->IsDirNode(), n->GetFileSize(), n->GetLBA()};
        names[path + n->GetFileName()] = l;
        isoNames[isoPath + iso] = l;
        // The two paths descend side by side, because a folder's own name can differ too: the same
        // node is "/apple/pear.txt" in one listing and "/APPLE/PEAR.TXT" in the other.
        if (n->IsDirNode()) ListTree(n, path + n->GetFileName() + "/", isoPath + iso + "/", names, isoNames);
    }
}

// isoinfo's listing of an image (its Joliet tree with `joliet`), read at
// block `session` of the disc.
Listing IsoinfoListing(const fs::path& iso, bool joliet, uint32_t session) {
    std::vector<std::string> args = {"isoinfo", "-l", "-i", iso.string()};
    if (joliet) args.push_back("-J");
    // With -N isoinfo takes the image as lying at that block of the disc, which an image made with
    // -C needs, since its extents count from the start of the disc. Session 0 needs no shift, so
    // the option is left out.
    if (session) args.insert(args.end(), {"-N", std::to_string(session)});
    std::string out;
    EXPECT_EQ(RunProgram(args, &out), 0) << out;
    return ParseIsoinfo(out);
}

// The paths where two listings differ.
std::string Difference(const Listing& ours, const Listing& theirs) {
    std::ostringstream out;
    for (const auto& [path, l] : ours)
        if (!theirs.count(path) || !(theirs.at(path) == l)) out << "ours: " << path << " " << l << "\n";
    for (const auto& [path, l] : theirs)
        if (!ours.count(path) || !(ours.at(path) == l)) out << "isoinfo: " << path << " " << l << "\n";
    return out.str();
}

class SessionReaderTools : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Looked up once for the suite. With both tools missing the second one overwrites the
        // first, so the message names isoinfo.
        for (const char* tool : {"genisoimage", "isoinfo"})
            if (FindProgram(tool).empty()) missing_ = std::string(tool) + " is not installed";
    }
    void SetUp() override {
        if (!missing_.empty()) GTEST_SKIP() << missing_;
        SetLogSink([](const std::string&) {});
        makeSources();
    }
    void TearDown() override { SetLogSink(nullptr); }

    // Names that sort differently in the two trees (upper case before lower
    // case in UCS-2, "-" and "_" and blanks), a file without extension, one
    // whose names agree, a long name, and a deep tree.
    void makeSources() {
        const fs::path s = src();
        fs::create_directories(s / "apple");
        fs::create_directories(s / "Banana");
        // The root counts as the first level, which puts l6 on the seventh: within the eight
        // levels of ISO 9660, so genisoimage has no reason to move it elsewhere.
        fs::create_directories(s / "l1/l2/l3/l4/l5/l6");
        WriteFile(s / "a b.txt", "abc");
        WriteFile(s / "a_c.txt", "ac");
        WriteFile(s / "A-d.txt", "adad");
        WriteFile(s / "NOEXT", "n");
        WriteFile(s / "UPPER.TXT", "upper!");
        // Files without data have no blocks of their own, so an extent cannot tell these two
        // apart; their names have to be paired in another way.
        WriteFile(s / "empty.txt", "");
        WriteFile(s / "also empty.txt", "");
        // 78 characters, more than the 64 a Joliet name normally has. With -joliet-long
        // genisoimage keeps the name whole; without it the name is shortened, and isoinfo lists
        // the short form as well.
        WriteFile(s / "A file name that runs well past sixty-four characters, for the Joliet tree.txt", "long");
        WriteFile(s / "apple/pear.txt", "pears");
        WriteFile(s / "Banana/kiwi.txt", "kiwi fruit");
        WriteFile(s / "l1/l2/l3/l4/l5/l6/leaf.txt", std::string(5000, 'l'));
    }
    fs::path src() const { return dir_.path() / "src"; }
    fs::path makeIso(const std::string& name, std::vector<std::string> options) {
        const fs::path iso = dir_.path() / name;
        std::vector<std::string> args = {"genisoimage", "-quiet", "-V", "TOOLS VOLUME"};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), {"-o", iso.string(), src().string()});
        std::string out;
        EXPECT_EQ(RunProgram(args, &out), 0) << out;
        return iso;
    }
    static Listing isoinfo(const fs::path& iso, bool joliet, uint32_t session = 0) {
        return IsoinfoListing(iso, joliet, session);
    }
    // The image in a virtual reader, its only session read.
    uint32_t readImage(const fs::path& iso, CFileNode& root) {
        auto backend = std::make_unique<ferrow::ImageReaderBackend>(iso);
        // The drive takes over the backend, so the plain pointer is kept for Attach, which needs
        // the finished drive. Both are gone on return, so the tree in `root` has to stand on its
        // own.
        ferrow::ImageReaderBackend* reader = backend.get();
        CDrive drive("reader", std::move(backend), DRIVE_INFO{}, false);
        reader->Attach(&drive, {});
        DISC_SESSION_TRACK_INFO info;
        int changed = 0;
        EXPECT_EQ(drive.GetDiscSessionTrackInfo(&info, nullptr, nullptr, changed, 1), 0u);
        CSessionDirectoryReader sessionReader(SessionReaderVariant::Explorer, drive, info);
        return sessionReader.ReadLastSession(&root);
    }
    static void expectSame(const CFileNode& root, const Listing& names, const Listing& isoNames) {
        Listing ours, oursIso;
        ListTree(&root, "/", "/", ours, oursIso);
        EXPECT_EQ(ours, names) << Difference(ours, names);
        EXPECT_EQ(oursIso, isoNames) << Difference(oursIso, isoNames);
    }

    static inline std::string missing_;
    platform::testing::TempDir dir_{"session-reader-tools"};
    FakeBrislexDesktop desktop;
};

TEST_F(SessionReaderTools, DiscsReadAsIsoinfoListsThem) {
    struct Case {
        const char* what;
        std::vector<std::string> options;
        bool joliet;
    } cases[] = {
        {"primary names only", {}, false},
        {"Joliet names", {"-J", "-joliet-long"}, true},
        {"Joliet names with long ISO names", {"-J", "-joliet-long", "-l"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path iso = makeIso("disc.iso", c.options);
        CFileNodeEx root;
        ASSERT_EQ(readImage(iso, root), 0u);
        EXPECT_EQ(root.GetFileName(), "TOOLS VOLUME");
        const Listing primary = isoinfo(iso, false);
        // Without Joliet there is one tree, so its listing serves for both names. With it, file
        // names come from the Joliet tree and short names from the primary one.
        expectSame(root, c.joliet ? isoinfo(iso, true) : primary, primary);
        if (c.joliet) {
            // The two names of a file: the Joliet name, and the ISO name as
            // the short name only where they differ.
            CFileNode* upper = root.GetChildListPtr()->FindNode("UPPER.TXT", 0);
            ASSERT_NE(upper, nullptr);
            EXPECT_EQ(upper->GetShortFileName(1), "");
            CFileNode* noext = root.GetChildListPtr()->FindNode("NOEXT", 0);
            ASSERT_NE(noext, nullptr);
            EXPECT_EQ(noext->GetShortFileName(1), "");  // "NOEXT.;1" is NOEXT
            CFileNode* blank = root.GetChildListPtr()->FindNode("a b.txt", 0);
            ASSERT_NE(blank, nullptr);
            EXPECT_EQ(blank->GetShortFileName(1), "A_B.TXT");
            // kiwi.txt lies in Banana, not in the root: the second argument 1 makes the search go
            // down into folders.
            EXPECT_NE(root.GetChildListPtr()->FindNode("kiwi.txt", 1), nullptr);
        }
    }
}

TEST_F(SessionReaderTools, OurOwnImagesReadAsIsoinfoListsThem) {
    // Our builder keeps Joliet names to 64 characters.
    fs::remove(src() / "A file name that runs well past sixty-four characters, for the Joliet tree.txt");
    for (int format : {quillan::kFormatJoliet, quillan::kFormatMsDos}) {
        SCOPED_TRACE(format);
        quillanex::testing::Layout layout(src());
        const fs::path iso = dir_.path() / "ours.iso";
        _CDVolumeInfo volume;
        ASSERT_EQ(volume.Set(_CDVolumeInfo::kVolumeId, "OUR VOLUME"), 0u);
        ASSERT_EQ(CDWriter_DataCDInit(&volume, 0, 0, nullptr, nullptr, nullptr, nullptr, 0), 0u);
        const uint32_t made = CDWriter_DataCDImageFileCreateProcess(iso.c_str(), format, layout.root.get(),
                                                                    &layout.order, dir_.path().c_str(),
                                                                    nullptr, nullptr, 0, "");
        (void)CDWriter_DataCDDeinit();
        // Checked only after the writer has been shut down, because a failed ASSERT leaves the
        // test at once.
        ASSERT_EQ(made, 0u);
        CFileNodeEx root;
        ASSERT_EQ(readImage(iso, root), 0u);
        EXPECT_EQ(root.GetFileName(), "OUR VOLUME");
        const Listing primary = isoinfo(iso, false);
        expectSame(root, format == quillan::kFormatJoliet ? isoinfo(iso, true) : primary, primary);
        // Every file of the layout is found under its name with its size.
        for (auto* o : layout.order) {
            auto* n = static_cast<CFileNode*>(o);
            std::string path;
            n->GetFullPathNameA(path, format);
            EXPECT_NE(root.GetChildListPtr()->FindNode(n->GetFormatName(format), 1), nullptr) << path;
        }
    }
}

TEST_F(SessionReaderTools, EscapeBytesPercentSlashAtAreJolietToo) {
    const fs::path iso = makeIso("disc.iso", {"-J", "-joliet-long"});
    std::string bytes = ReadFile(iso);
    bool patched = false;
    for (size_t b = 17; b < 40 && !patched; ++b) {
        char* d = bytes.data() + b * 2048;
        // Type 2 with "CD001" is a supplementary descriptor, and the escape sequence at byte 88
        // makes it Joliet. The third byte names the UCS-2 level: '@', 'C' and 'E' stand for 1, 2
        // and 3.
        if (d[0] == 2 && std::string(d + 1, 5) == "CD001" && d[88] == '%' && d[89] == '/') {
            d[90] = '@';
            patched = true;
        }
    }
    ASSERT_TRUE(patched);
    WriteFile(iso, bytes);
    CFileNodeEx root;
    ASSERT_EQ(readImage(iso, root), 0u);
    expectSame(root, isoinfo(iso, true), isoinfo(iso, false));
}

TEST_F(SessionReaderTools, AFolderWhoseFirstByteIsZeroIsLeftEmpty) {
    const fs::path iso = makeIso("disc.iso", {});
    Listing primary = isoinfo(iso, false);
    const uint32_t apple = primary.at("/APPLE").extent;
    std::string bytes = ReadFile(iso);
    // The first byte of a directory is the length of its first record, so a zero reads as no
    // record there. The extent is widened before the multiplication; at extent 30 the byte changed
    // is 61440.
    bytes[size_t{apple} * 2048] = 0;
    WriteFile(iso, bytes);
    // The listing was taken before the byte was changed. APPLE itself stays in it, because its own
    // entry stands in the root's directory; only what lies inside goes.
    primary.erase("/APPLE/PEAR.TXT");
    CFileNodeEx root;
    ASSERT_EQ(readImage(iso, root), 0u);
    expectSame(root, primary, primary);
}

TEST_F(SessionReaderTools, TwoSessionsReadByIndexAndAsTheLast) {
    // Rock Ridge names let genisoimage merge the earlier session by its
    // real names, so that both trees of the second session agree.
    const fs::path first = makeIso("first.iso", {"-J", "-R"});
    const uint32_t firstBlocks = uint32_t(fs::file_size(first) / 2048);
    // The gap keeps the two sessions apart on the disc: a first image of 400 blocks puts the
    // second session at block 11800.
    const uint32_t start = firstBlocks + 11400;
    WriteFile(src() / "second.txt", "the second session");
    // -C gives the start of the last session and of the new one, -M the image to merge. The
    // extents written are therefore addresses on the whole disc, and old files are referred to
    // where they are.
    const fs::path second =
        makeIso("second.iso", {"-J", "-R", "-joliet-long", "-C", "0," + std::to_string(start), "-M", first.string()});
    std::string disc = ReadFile(first);
    // Zeros fill the gap up to `start`, so that block 0 of the second image lands on the address
    // it was made for. Without them its extents would point at the wrong blocks.
    disc.resize(size_t{start} * 2048, '\0');
    disc += ReadFile(second);
    MemoryDisc memory(std::vector<uint8_t>(disc.begin(), disc.end()), {0, start});

    CFileNodeEx last;
    CSessionDirectoryReader reader(SessionReaderVariant::Verification, *memory.drive, memory.info);
    ASSERT_EQ(reader.ReadLastSession(&last), 0u);
    EXPECT_EQ(last.GetFileName(), "TOOLS VOLUME");
    // isoinfo reads the second image at its place on the disc.
    const Listing secondJoliet = isoinfo(second, true, start);
    ASSERT_EQ(secondJoliet.count("/second.txt"), 1u);
    expectSame(last, secondJoliet, isoinfo(second, false, start));
    // Files of the first session keep their extents there.
    EXPECT_LT(last.GetChildListPtr()->FindNode("UPPER.TXT", 0)->GetLBA(), firstBlocks);
    EXPECT_GT(last.GetChildListPtr()->FindNode("second.txt", 0)->GetLBA(), start);

    // xorriso, loading the session at its start on the whole disc, finds
    // every file with data at the same extent.
    if (!FindProgram("xorriso").empty()) {
        const fs::path whole = dir_.path() / "whole.img";
        WriteFile(whole, disc);
        std::string out;
        ASSERT_EQ(RunProgram({"xorriso", "-indev", whole.string(), "-load", "sbsector", std::to_string(start),
                              "-find", "/", "-type", "f", "-exec", "report_lba"},
                             &out),
                  0)
            << out;
        // The second number is the extent, the fourth the size and the quoted text the path: "File
        // data lba: 0 , 30 , 1 , 10 , '/first.txt'" gives extent 30 and size 10. The block count
        // between them is skipped.
        static const std::regex lba(R"(File data lba:\s*\d+\s*,\s*(\d+)\s*,\s*\d+\s*,\s*(\d+)\s*,\s*'(.*)')");
        Listing theirs, ours, unused;
        for (std::sregex_iterator it(out.begin(), out.end(), lba), end; it != end; ++it)
            theirs[(*it)[3]] = {false, uint32_t(std::stoul((*it)[2])), uint32_t(std::stoul((*it)[1]))};
        ListTree(&last, "/", "/", ours, unused);
        // xorriso was asked for files only, and an empty file has no data whose place could be
        // compared, so folders and empty files leave both sides.
        auto noData = [](const auto& entry) { return entry.second.folder || entry.second.size == 0; };
        std::erase_if(ours, noData);
        std::erase_if(theirs, noData);
        ASSERT_FALSE(theirs.empty()) << out;
        EXPECT_EQ(ours, theirs) << Difference(ours, theirs);
    }

    CFileNodeEx earlier;
    ASSERT_EQ(reader.ReadSessionDirectoryTree(0, &earlier), 0u);
    expectSame(earlier, isoinfo(first, true), isoinfo(first, false));
}

// Two data sessions made by genisoimage (-C, -M) and written through the
// recording calls onto the virtual recorder, read back from the drive.
class SessionsOnTheVirtualRecorder : public ferrowex::testing::VirtualFixture {
  protected:
    void SetUp() override {
        for (const char* tool : {"genisoimage", "isoinfo"})
            if (FindProgram(tool).empty()) GTEST_SKIP() << tool << " is not installed";
        SetLogSink([](const std::string&) {});
        VirtualFixture::SetUp();
    }
    void TearDown() override {
        VirtualFixture::TearDown();
        SetLogSink(nullptr);
    }
    // A session of `image` at the recorder's next writable address.
    void writeSession(const std::string& image) {
        ASSERT_EQ(recorder_->CreateCD(0, 8, 0, 1, 0, 0, 0, &ferrowex::testing::IgnoreStatus, nullptr, nullptr,
                                      nullptr, 0, 1),
                  0u);
        ASSERT_EQ(createSession(1, 0), 0u);
        std::vector<uint8_t> data(image.begin(), image.end());
        // The track gets at least 300 blocks: an image of 200 has 100 blocks of zeros put behind
        // it, a longer one goes out unchanged. The filling does not show in the tree, since the
        // directories do not refer to it.
        data.resize(std::max<size_t>(data.size(), 300 * 2048), 0);
        track(1, 2048, 150, data);
        ASSERT_EQ(recorder_->CloseSession(), 0u);
        ASSERT_EQ(recorder_->CloseCD(), 0u);
    }
    uint32_t nextAddress() {
        uint8_t track = 0;
        uint32_t next = 0;
        EXPECT_EQ(recorder_->GetNextWritableAddress(&track, &next), 0u);
        return next;
    }
    fs::path genisoimage(const std::string& name, std::vector<std::string> options) {
        const fs::path iso = dir_.path() / name;
        // The volume is named like the file, so the name of the root tells which session was read.
        std::vector<std::string> args = {"genisoimage", "-quiet", "-J", "-R", "-V", name};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), {"-o", iso.string(), (dir_.path() / "src").string()});
        std::string out;
        EXPECT_EQ(RunProgram(args, &out), 0) << out;
        return iso;
    }
    FakeBrislexDesktop desktop;
};

TEST_F(SessionsOnTheVirtualRecorder, EachSessionReadsAsIsoinfoListsIt) {
    insertBlank();
    const fs::path src = dir_.path() / "src";
    fs::create_directories(src / "Docs");
    WriteFile(src / "first.txt", "first");
    WriteFile(src / "Docs" / "Read me.txt", std::string(3000, 'r'));
    // The first image is made without -C and so expects to lie at block 0, which a blank disc has
    // to offer.
    ASSERT_EQ(nextAddress(), 0u);
    const fs::path first = genisoimage("FIRST", {});
    writeSession(ReadFile(first));

    // Added after the first image was made, so only the second session has it; its presence and
    // absence below tell the sessions apart.
    WriteFile(src / "Docs" / "second note.txt", "second");
    // Asked after the first session has been closed, since the second image must be made for
    // exactly this address before it is written there.
    const uint32_t start = nextAddress();
    ASSERT_GT(start, 0u);
    const fs::path second = genisoimage("SECOND", {"-C", "0," + std::to_string(start), "-M", first.string()});
    writeSession(ReadFile(second));

    const DISC_SESSION_TRACK_INFO disc = info();
    ASSERT_EQ(disc.SessionCount(), 2);
    EXPECT_EQ(disc.SessionStart(1), start);
    CSessionDirectoryReader reader(SessionReaderVariant::Explorer, *recorder_, disc);
    CFileNodeEx last, earlier;
    ASSERT_EQ(reader.ReadLastSession(&last), 0u);
    EXPECT_EQ(last.GetFileName(), "SECOND");
    Listing names, isoNames;
    ListTree(&last, "/", "/", names, isoNames);
    const Listing joliet = IsoinfoListing(second, true, start);
    EXPECT_EQ(names, joliet) << Difference(names, joliet);
    ASSERT_EQ(names.count("/Docs/second note.txt"), 1u);
    // The first session's file keeps its extent in the second.
    EXPECT_EQ(names.at("/first.txt").extent, IsoinfoListing(first, true, 0).at("/first.txt").extent);

    ASSERT_EQ(reader.ReadSessionDirectoryTree(0, &earlier), 0u);
    EXPECT_EQ(earlier.GetFileName(), "FIRST");
    Listing earlierNames, unused;
    ListTree(&earlier, "/", "/", earlierNames, unused);
    EXPECT_EQ(earlierNames.count("/Docs/second note.txt"), 0u);
    EXPECT_EQ(earlierNames, IsoinfoListing(first, true, 0));
}

}  // namespace
}  // namespace brislex::testing
