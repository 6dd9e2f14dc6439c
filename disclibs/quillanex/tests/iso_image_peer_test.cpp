/*
 * Builds ISO images from real folders and has independent programs read them back: isoinfo,
 * xorriso, osirrox and 7z, which must be installed along with diff and mkfs.fat. Layout turns a
 * folder into a node tree with an ordered file list, input() wraps it with fixed volume data, and
 * build() plans the image and writes its blocks to a file. The tests then compare listings,
 * extracted files or raw descriptor bytes with the sources. Others check the result codes of Build
 * and WriteBlocks for names, sizes and sources that cannot be carried.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "disclibs/quillanex/iso_image.h"
#include "platform/testing/testing.h"

namespace {

namespace fs = std::filesystem;
using platform::testing::RunProgram;
using quillanex::IsoImage;
using quillanex::IsoImageInput;

// A layout made from a folder on the disk, as the document adds files.
struct Layout {
    // The root holds the tree, while order has plain pointers to its file nodes. The Layout must
    // therefore outlive any input or image made from it.
    std::unique_ptr<CFileNodeEx> root;
    std::vector<CFileNode*> order;

    // Entries are added in name order, or the other way round.
    explicit Layout(const fs::path& folder, bool reversed = false)
        : root(std::make_unique<CFileNodeEx>()), reversed_(reversed) {
        root->SetFileName("\\");
        root->SetShortFileName("\\");
        root->SetFileAttributesA(0x91);
        add(root.get(), folder);
    }
    void add(CFileNode* parent, const fs::path& folder) {
        std::vector<fs::path> names;
        for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path());
        // A directory iterator gives entries in no defined order. Sorting makes generated short
        // names and the file order the same on each run; the reversed form tests that results do
        // not hang on one order.
        std::sort(names.begin(), names.end());
        if (reversed_) std::reverse(names.begin(), names.end());
        for (const fs::path& p : names) {
            WIN32_FIND_DATAA e;
            EXPECT_TRUE(platform::findfile::FillFindData(p.c_str(), &e));
            // Linux has no hidden attribute, so the file's name stands in for it: "hidden.txt"
            // gets the flag that the image must then carry.
            if (p.filename().string().starts_with("hidden")) e.dwFileAttributes |= FILE_ATTRIBUTE_HIDDEN;
            auto* node = new CFileNodeEx(&e, 0, p.c_str(), parent, 2, 0);
            EXPECT_EQ(parent->AddChild(node), 0u) << p;
            // Folders are descended into at once, so order lists the files depth first and has no
            // entry for folders.
            if (node->IsDirNode())
                add(node, p);
            else
                order.push_back(node);
        }
    }
    // The search reaches into subfolders: one test finds "Report for 2024.txt" inside "Folder
    // Name" with it.
    CFileNode* find(const std::string& name) { return root->GetChildListPtr()->FindNode(name, 1); }
    bool reversed_ = false;
    // What the layout checks do before an ISO 9660 recording: every name
    // that is no ISO short name gets a confirmed ISO name.
    void conform(CFileNode* folder = nullptr) {
        if (!folder) folder = root.get();
        for (platform::archive::CObject* o : *folder->GetChildListPtr()) {
            auto* n = static_cast<CFileNode*>(o);
            const std::string name = n->GetShortFileName(0);
            // The tilde is not in the permitted set, so a generated short name such as
            // "A_LONG~1.TXT" is given the ISO name "A_LONG_1.TXT", while "EXACT.BIN" keeps its
            // short name and gets none.
            if (name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_.") != std::string::npos) {
                // Eight characters, a dot, three characters and the terminator make 13.
                char iso[13];
                GenShortFileName(name, iso, sizeof iso, folder, n, 1);
                n->SetISOFileName(iso);
            }
            conform(n);
        }
    }
};

IsoImageInput input(Layout& layout, int format, int mode = 1) {
    IsoImageInput in;
    in.root = layout.root.get();
    in.order = layout.order;
    in.fileNameFormat = format;
    in.dataMode = mode;
    in.volume.volumeId = "TESTVOL";
    in.volume.systemId = "LINUX";
    in.volume.publisherId = "Publisher Name";
    // Fourteen digits down to the second. The descriptor holds sixteen, with hundredths added, so
    // it reads "2024022912345600".
    in.volume.creationDate = "20240229123456";
    // A fixed time keeps two builds of the same layout alike.
    in.clock = [] { return int64_t(1700000000); };
    return in;
}

// Writes the session's blocks into `image` at the session's start.
uint32_t build(const IsoImageInput& in, const fs::path& image) {
    IsoImage iso;
    if (uint32_t r = iso.Build(in)) return r;
    // Opening for both reading and writing keeps the contents of an existing image, which the
    // second session depends on. This mode fails when the file does not exist, and the plain
    // output mode below then creates it.
    std::fstream out(image, std::ios::binary | std::ios::in | std::ios::out);
    if (!out) out.open(image, std::ios::binary | std::ios::out);
    // The start is widened before the multiplication, as a byte position in a large image does not
    // fit 32 bits. Blocks are numbered from the session's start, so block 0 lands at in.start.
    out.seekp(std::streamoff(in.start) * 2048);
    std::vector<uint8_t> chunk(16 * 2048);
    for (uint32_t b = 0; b < iso.TotalBlocks(); b += 16) {
        // The last round takes what is left: 300 blocks are 18 rounds of 16 and one of 12.
        const uint32_t n = std::min<uint32_t>(16, iso.TotalBlocks() - b);
        EXPECT_EQ(iso.ReadBlocks(b, n, chunk.data()), 0u);
        out.write(reinterpret_cast<const char*>(chunk.data()), std::streamsize(n) * 2048);
    }
    return 0;
}

std::string run(const std::vector<std::string>& argv) {
    std::string out;
    // A program that fails is recorded with its output, but the test goes on with whatever was
    // printed.
    EXPECT_EQ(RunProgram(argv, &out), 0) << argv[0] << ": " << out;
    return out;
}

void writeSources(const fs::path& src) {
    fs::create_directories(src / "Sub Folder" / "deeper");
    // The sizes lie around the 2,048-byte block: 0 bytes need no block, 2,048 fill one, 2,049 need
    // two and 5,000 need three. The names add spaces, mixed case and more than eight characters.
    platform::testing::WriteFile(src / "empty.txt", "");
    platform::testing::WriteFile(src / "exact.bin", std::string(2048, 'e'));
    platform::testing::WriteFile(src / "over.bin", std::string(2049, 'o'));
    platform::testing::WriteFile(src / "hidden.txt", "hidden");
    platform::testing::WriteFile(src / "Zebra notes.txt", "z");  // ZEBRAN~1 sorts before the Joliet name's place
    platform::testing::WriteFile(src / "a_long_first_name.txt", "a");
    platform::testing::WriteFile(src / "Sub Folder" / "deeper" / "inner.dat", std::string(5000, 'i'));
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(IsoImage, EachFormatReadsBackWithItsNames) {
    struct Case {
        int format, mode;
        bool joliet;
        std::vector<std::string> primary;  // as isoinfo -l lists them
    };
    // Formats 0 and 5 are expected to have a Joliet tree next to the 8.3 names, 1 the 8.3 names
    // alone, 2 the ISO names, and 3 the long names in the primary tree. Mode 2 changes a marker in
    // the descriptor, not the names.
    const Case cases[] = {
        {0, 1, true, {"A_LONG~1.TXT;1", "ZEBRAN~1.TXT;1", "EXACT.BIN;1", "SUBFOL~1", "INNER.DAT;1"}},
        {0, 2, true, {"A_LONG~1.TXT;1", "OVER.BIN;1"}},
        {1, 1, false, {"A_LONG~1.TXT;1", "EMPTY.TXT;1", "SUBFOL~1", "DEEPER"}},
        {2, 1, false, {"A_LONG_1.TXT;1", "HIDDEN.TXT;1", "SUBFOL_1", "ZEBRAN_1.TXT;1"}},
        {3, 1, false, {"a_long_first_name.txt;1", "Zebra notes.txt;1", "Sub Folder"}},
        {5, 1, true, {"A_LONG~1.TXT;1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("format " + std::to_string(c.format) + " mode " + std::to_string(c.mode));
        platform::testing::TempDir dir;
        writeSources(dir / "src");
        Layout layout(dir / "src");
        // Format 2 refuses names outside the ISO character set, so the generated names with "~"
        // must be replaced first.
        if (c.format == 2) layout.conform();
        const std::string image = (dir / "a.iso").string();
        // Built just for its TotalBlocks(), which build() does not hand out. It takes the same
        // input, so its size is that of the image written next.
        IsoImage probe;
        ASSERT_EQ(probe.Build(input(layout, c.format, c.mode)), 0u);
        ASSERT_EQ(build(input(layout, c.format, c.mode), image), 0u);

        const std::string d = run({"isoinfo", "-d", "-i", image});
        EXPECT_TRUE(contains(d, "Volume id: TESTVOL"));
        EXPECT_TRUE(contains(d, "Publisher id: Publisher Name"));
        EXPECT_TRUE(contains(d, "Volume size is: " + std::to_string(probe.TotalBlocks())));
        EXPECT_EQ(contains(d, "Joliet with UCS level 3 found"), c.joliet);
        const std::string l = run({"isoinfo", "-l", "-i", image});
        // The spaces around the name make it match as a whole; without them a longer name ending
        // in the same characters would pass too.
        for (const std::string& name : c.primary) EXPECT_TRUE(contains(l, "  " + name + " ")) << name << "\n" << l;
        // Flags: hidden (1) on the hidden file only.
        EXPECT_TRUE(contains(l, c.format == 3 ? "01]  hidden.txt;1" : "01]  HIDDEN.TXT;1")) << l;
        if (c.joliet) {
            const std::string j = run({"isoinfo", "-J", "-l", "-i", image});
            for (const char* name : {"a_long_first_name.txt;1", "Zebra notes.txt;1", "Sub Folder", "inner.dat;1"})
                EXPECT_TRUE(contains(j, std::string("  ") + name + " ")) << name << "\n" << j;
        }
        std::ifstream raw(image, std::ios::binary);
        std::string pvd(2048, '\0');
        // The system area takes blocks 0 to 15, so the primary descriptor is block 16. The XA
        // marker is looked for at byte 1024 of it and the creation date at byte 813.
        raw.seekg(16 * 2048);
        raw.read(pvd.data(), 2048);
        EXPECT_EQ(pvd.substr(1024, 8) == "CD-XA001", c.mode == 2);
        EXPECT_EQ(pvd.substr(813, 16), "2024022912345600");

        const std::string listing = run({"xorriso", "-indev", image, "-find", "/", "-exec", "lsdl"});
        // The exact byte sizes must come back, not sizes rounded up to blocks: 2,049 rather than
        // 4,096.
        EXPECT_TRUE(contains(listing, " 2049 ")) << listing;
        EXPECT_TRUE(contains(listing, " 5000 ")) << listing;
        // Just the trees that hold the long names can be compared with the source folder. With 8.3
        // or ISO names the extracted files would be called something else and diff would report
        // them.
        if (c.joliet || c.format == 3) {
            run({"osirrox", "-indev", image, "-extract", "/", (dir / "out").string()});
            EXPECT_EQ(RunProgram({"diff", "-r", (dir / "src").string(), (dir / "out").string()}), 0);
        }
    }
}

TEST(IsoImage, PrimaryNamesAreExactlyTheLayoutsShortAndIsoNames) {
    platform::testing::TempDir dir;
    fs::create_directories(dir / "src" / "Folder Name");
    platform::testing::WriteFile(dir / "src" / "Folder Name" / "Report for 2024.txt", "r");
    platform::testing::WriteFile(dir / "src" / "b.txt", "b");
    Layout layout(dir / "src");
    layout.find("Report for 2024.txt")->SetShortFileName("MYREPORT.TXT");
    layout.find("Report for 2024.txt")->SetISOFileName("ISO_NAME.TXT");
    // The folder is given an ISO name but no short name, so format 0 must show the generated
    // FOLDER~1 and format 2 must show ISO_DIR. b.txt has no ISO name, and format 2 falls back to
    // its short name, B.TXT.
    layout.find("Folder Name")->SetISOFileName("ISO_DIR");
    for (int format : {0, 2}) {
        const std::string image = (dir / ("f" + std::to_string(format) + ".iso")).string();
        ASSERT_EQ(build(input(layout, format), image), 0u);
        const std::string l = run({"isoinfo", "-l", "-i", image});
        if (format == 0) {
            EXPECT_TRUE(contains(l, "Directory listing of /FOLDER~1/")) << l;
            EXPECT_TRUE(contains(l, "  MYREPORT.TXT;1 ")) << l;
            const std::string j = run({"isoinfo", "-J", "-l", "-i", image});
            EXPECT_TRUE(contains(j, "Directory listing of /Folder Name/")) << j;
            EXPECT_TRUE(contains(j, "  Report for 2024.txt;1 ")) << j;
        } else {
            EXPECT_TRUE(contains(l, "Directory listing of /ISO_DIR/")) << l;
            EXPECT_TRUE(contains(l, "  ISO_NAME.TXT;1 ")) << l;
            EXPECT_TRUE(contains(l, "  B.TXT;1 ")) << l;
        }
    }
}

// A new long name beside the short name "F.TXT".
void rename(Layout& l, const std::string& name) {
    CFileNode* n = l.find("f.txt");
    // The short name is set first and stays valid for the primary tree, so a refusal can come from
    // the new long name alone.
    n->SetShortFileName("F.TXT");
    n->SetFileName(name);
}

TEST(IsoImage, NamesAndImagesTheFormatCannotCarryAreRefused) {
    platform::testing::TempDir dir;
    fs::create_directories(dir / "src");
    platform::testing::WriteFile(dir / "src" / "f.txt", "f");
    platform::testing::WriteFile(dir / "boot.img", std::string(1000, 'b'));
    struct Case {
        const char* what;
        int format;
        // Runs on a finished layout and input. The input points to the tree, so a node added or
        // altered here is seen by Build.
        std::function<void(Layout&, IsoImageInput&)> change;
        uint32_t result;
    };
    // The pair of Joliet names fixes the limit at 64 characters. The boot image has 1,000 bytes,
    // which is no floppy size. 4,294,967,296 is one more than the 32-bit length field of a
    // directory record can hold; the size is set on the node, so no such file has to exist.
    const Case cases[] = {
        {"65-character Joliet name", 0, [](Layout& l, IsoImageInput&) { rename(l, std::string(65, 'j')); }, 413},
        {"64-character Joliet name", 0, [](Layout& l, IsoImageInput&) { rename(l, std::string(64, 'j')); }, 0},
        {"lower case under ISO 9660", 2, [](Layout& l, IsoImageInput&) { l.find("f.txt")->SetISOFileName("low.TXT"); }, 413},
        {"colliding short names", 1,
         [](Layout& l, IsoImageInput&) {
             WIN32_FIND_DATAA e;
             std::snprintf(e.cFileName, sizeof e.cFileName, "other.txt");
             auto* n = new CFileNodeEx(&e, 0, "", l.root.get(), 2, 0);
             ASSERT_EQ(l.root->AddChild(n), 0u);
             n->SetShortFileName("F.TXT");  // set past the folder's clash rule
         },
         4},
        {"boot image of another size", 0,
         [&](Layout&, IsoImageInput& in) {
             in.bootKind = 2;
             in.bootImage = (dir / "boot.img").string();
         },
         405},
        {"file of 4 GiB", 0, [](Layout& l, IsoImageInput&) { l.find("f.txt")->SetFileSize(4294967296ull); }, 405},
    };
    for (const Case& c : cases) {
        // A new layout for each case, because the changes alter the tree and must not reach the
        // next one.
        Layout layout(dir / "src");
        IsoImageInput in = input(layout, c.format);
        c.change(layout, in);
        IsoImage iso;
        EXPECT_EQ(iso.Build(in), c.result) << c.what;
    }
}

// Names Linux allows that a Joliet or Romeo tree cannot hold are carried
// with "_" in place of what does not fit (and "~n" when that name is
// taken); the data stays the file's. Names the trees carry as they are
// stay as they are.
TEST(IsoImage, NamesTheTreeCannotHoldAreCarriedWithUnderscores) {
    struct Case {
        const char* name;
        int format;
        const char* carried;
    };
    // One "_" stands for one character, not one byte: the four bytes of the emoji and the three of
    // the euro sign each become a single "_". In "trailing. " the dot is replaced although a space
    // follows it, and the space stays. Format 3 keeps the colon that format 0 replaces.
    const Case cases[] = {
        {"semi;colon.txt", 0, "semi_colon.txt"},
        {"colon:x.txt", 0, "colon_x.txt"},
        {"q?.txt", 0, "q_.txt"},
        {"star*.txt", 0, "star_.txt"},
        {"back\\slash.txt", 0, "back_slash.txt"},
        {"tab\tname.txt", 0, "tab_name.txt"},
        {"trailing.", 0, "trailing_"},
        {"trailing. ", 0, "trailing_ "},
        {"smile \xF0\x9F\x98\x80.txt", 0, "smile _.txt"},
        {"not utf8 \xFF.txt", 0, "not utf8 _.txt"},
        {"Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC.txt", 0, "Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC.txt"},
        {"semi;colon.txt", 3, "semi_colon.txt"},
        {"\xE2\x82\xAC" "uro.txt", 3, "_uro.txt"},
        {"colon:x.txt", 3, "colon:x.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " in format " + std::to_string(c.format));
        // CarriedName maps one name by itself and knows nothing of its neighbours, so a clash
        // shows up only in the built image below.
        EXPECT_EQ(quillanex::CarriedName(c.name, c.format), c.carried);
        EXPECT_EQ(quillanex::CarriedName(c.name, 1), c.name);  // 8.3 formats use their short names
        platform::testing::TempDir dir;
        fs::create_directories(dir / "src");
        platform::testing::WriteFile(dir / "src" / "f.txt", std::string(3000, 'd'));
        // Takes the name that "semi;colon.txt" maps to. The renamed file then has to become
        // "semi_colon~1.txt", while this file keeps its own name.
        platform::testing::WriteFile(dir / "src" / "semi_colon.txt", "taken");
        Layout layout(dir / "src");
        rename(layout, c.name);
        const fs::path image = dir / "n.iso";
        ASSERT_EQ(build(input(layout, c.format), image), 0u);
        // The other file holds "semi_colon.txt": the mapped name moves on.
        const std::string expected =
            std::string(c.carried) == "semi_colon.txt" ? "semi_colon~1.txt" : std::string(c.carried);
        const fs::path out = dir / "out";
        run({"osirrox", "-indev", image.string(), "-extract", "/", out.string()});
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(out)) names.insert(e.path().filename().string());
        if (c.format == 0) {
            EXPECT_TRUE(names.count(expected)) << ::testing::PrintToString(names);
            // The content shows that the mapped name leads to the renamed file and not to the one
            // that holds "taken".
            EXPECT_EQ(platform::testing::ReadFile(out / expected), std::string(3000, 'd'));
        } else {
            // The Romeo names are the primary tree's, in the OEM page.
            const std::string l = run({"isoinfo", "-l", "-i", image.string()});
            EXPECT_NE(l.find(expected + ";1"), std::string::npos) << l;
        }
        EXPECT_TRUE(names.count("semi_colon.txt")) << ::testing::PrintToString(names);
    }
}

TEST(IsoImage, AnEightDotThreeNameAndAGeneratedOneNeverCollideInEitherOrder) {
    for (bool eightDotThreeFirst : {false, true}) {
        platform::testing::TempDir dir;
        fs::create_directories(dir / "src");
        platform::testing::WriteFile(dir / "src" / "Long file name.txt", "long");
        platform::testing::WriteFile(dir / "src" / "longfi~1.txt", "short");
        // Capital letters sort before small ones, so name order puts "Long file name.txt" first.
        // Reversing it adds the file that already has an 8.3 name first, as the loop variable
        // says.
        Layout layout(dir / "src", eightDotThreeFirst);
        for (int format : {0, 1}) {
            SCOPED_TRACE("format " + std::to_string(format) + (eightDotThreeFirst ? ", 8.3 first" : ""));
            const std::string image = (dir / ("c" + std::to_string(format) + ".iso")).string();
            ASSERT_EQ(build(input(layout, format), image), 0u);
            const std::string l = run({"isoinfo", "-l", "-i", image});
            EXPECT_TRUE(contains(l, "  LONGFI~1.TXT;1 ")) << l;
            // The generated name would have been LONGFI~1 as well. It has to give way to the file
            // that is called so, whichever of the two was added first.
            EXPECT_TRUE(contains(l, "  LONGFI~2.TXT;1 ")) << l;
            run({"osirrox", "-indev", image, "-extract", "/", (dir / ("out" + std::to_string(format))).string()});
            // Format 0 is extracted under its long names, in lower case, and format 1 under the
            // 8.3 names in capitals, so the path to read differs.
            const fs::path out = dir / ("out" + std::to_string(format));
            // The 8.3 name keeps its file.
            EXPECT_EQ(platform::testing::ReadFile(out / (format == 0 ? "longfi~1.txt" : "LONGFI~1.TXT")), "short");
        }
    }
}

// One listing per reader: isoinfo (primary or Joliet), xorriso and 7z.
struct Readings {
    std::string isoinfo, joliet, xorriso, sevenZip;
};
Readings readAll(const std::string& image) {
    return {run({"isoinfo", "-l", "-i", image}), run({"isoinfo", "-J", "-l", "-i", image}),
            run({"xorriso", "-indev", image, "-find", "/", "-exec", "lsdl"}), run({"7z", "l", image})};
}

TEST(IsoImage, NamesAndTheRootDateAreWhatEveryReaderTakes) {
    platform::testing::TempDir dir;
    fs::create_directories(dir / "src");
    // With ".txt" added, the names have 62, 63 and 64 characters. The version ";1" takes two more:
    // 62 + 2 just reaches the Joliet limit of 64, and 63 + 2 would pass it.
    const std::string name62(58, 'n'), name63(59, 'm'), name64(60, 'k');
    for (const std::string& n : {name62, name63, name64}) platform::testing::WriteFile(dir / "src" / (n + ".txt"), n);
    platform::testing::WriteFile(dir / "src" / "noext", "no extension");
    Layout layout(dir / "src");
    const std::string image = (dir / "n.iso").string();
    ASSERT_EQ(build(input(layout, 0), image), 0u);
    const Readings r = readAll(image);
    // A file without an extension keeps the separator.
    EXPECT_TRUE(contains(r.isoinfo, "  NOEXT.;1 ")) << r.isoinfo;
    // Joliet: 62 characters with their version; 63 and 64 whole, without.
    EXPECT_TRUE(contains(r.joliet, "  " + name62 + ".txt;1 ")) << r.joliet;
    // The space right behind ".txt" is what proves that no version follows.
    EXPECT_TRUE(contains(r.joliet, "  " + name63 + ".txt ")) << r.joliet;
    EXPECT_TRUE(contains(r.joliet, "  " + name64 + ".txt ")) << r.joliet;
    for (const std::string& n : {name62 + ".txt", name63 + ".txt", name64 + ".txt", std::string("noext")}) {
        EXPECT_TRUE(contains(r.xorriso, "'/" + n + "'")) << n << "\n" << r.xorriso;
        EXPECT_TRUE(contains(r.sevenZip, " " + n + "\n")) << n << "\n" << r.sevenZip;
    }
    run({"osirrox", "-indev", image, "-extract", "/", (dir / "out").string()});
    EXPECT_EQ(RunProgram({"diff", "-r", (dir / "src").string(), (dir / "out").string()}), 0);
    // The root's record (in the descriptors and its "." entries) is dated
    // with the volume's creation time, 2024-02-29 12:34:56.
    std::ifstream raw(image, std::ios::binary);
    std::string block(2048, '\0');
    // Block 16 is the primary descriptor and block 17 the Joliet one. Both hold a root record of
    // their own, and both must carry the date.
    for (uint32_t at : {16u, 17u}) {
        raw.seekg(std::streamoff(at) * 2048);
        raw.read(block.data(), 2048);
        // The root record starts at byte 156 and its date at byte 18 of the record. The year
        // counts from 1900, so 0x7C, or 124, is 2024; 0x1D is the 29th, and 0x0C, 0x22 and 0x38
        // are 12:34:56. The zone byte that follows is not compared.
        EXPECT_EQ(block.substr(156 + 18, 6), std::string("\x7C\x02\x1D\x0C\x22\x38")) << "descriptor " << at;
    }
    EXPECT_TRUE(contains(r.isoinfo, "Feb 29 2024 [")) << r.isoinfo;
    // A record whose date was left at zero would be listed with the year 1900.
    EXPECT_FALSE(contains(r.isoinfo, "1900")) << r.isoinfo;
}

TEST(IsoImage, BlocksWrittenToAFileAreTheBlocksRead) {
    platform::testing::TempDir dir;
    writeSources(dir / "src");
    // 300,003 bytes take 147 blocks, the last with 995 bytes in use. The "end" mark lies in that
    // part, so a lost or misplaced tail shows up.
    platform::testing::WriteFile(dir / "src" / "large.bin", std::string(300000, 'L') + "end");
    Layout layout(dir / "src");
    IsoImage iso;
    ASSERT_EQ(iso.Build(input(layout, 0)), 0u);
    const uint32_t total = iso.TotalBlocks();
    std::string read(size_t(total + 3) * 2048, '\0');  // three blocks past the end: zeros
    ASSERT_EQ(iso.ReadBlocks(0, total + 3, reinterpret_cast<uint8_t*>(read.data())), 0u);
    // A plain file takes the system's copy; one opened for appending
    // refuses it, and the data goes through the buffer.
    for (int flags : {O_WRONLY | O_CREAT | O_TRUNC, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND}) {
        SCOPED_TRACE(flags & O_APPEND ? "appending" : "plain");
        const fs::path out = dir / "written.iso";
        const int fd = ::open(out.c_str(), flags | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        // Steps of seven blocks cut large.bin into many calls, so writing also has to begin and
        // end in the middle of a file. The last step is shortened to stop at total + 3, which
        // takes in the three blocks past the end.
        for (uint32_t at = 0; at < total + 3; at += 7)
            ASSERT_EQ(iso.WriteBlocks(at, std::min<uint32_t>(7, total + 3 - at), fd), 0u) << at;
        ::close(fd);
        // Compared as a plain truth value, so a mismatch does not print two whole images.
        EXPECT_TRUE(platform::testing::ReadFile(out) == read);
    }
    // A source that changed size since the plan is no longer its node.
    platform::testing::WriteFile(dir / "src" / "large.bin", "short");
    const int fd = ::open((dir / "again.iso").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    EXPECT_EQ(iso.WriteBlocks(0, total, fd), quillanex::kShortRead);
    ::close(fd);
}

// Small pieces are gathered before they are written: a write that fails
// for them is still the result when a later source has changed, as it
// comes first in the image.
TEST(IsoImage, AFailedWriteComesBeforeALaterChangedSource) {
    platform::testing::TempDir dir;
    writeSources(dir / "src");
    platform::testing::WriteFile(dir / "src" / "large.bin", std::string(300000, 'L'));
    Layout layout(dir / "src");
    IsoImage iso;
    ASSERT_EQ(iso.Build(input(layout, 0)), 0u);
    // Changed after Build, which had planned 300,000 bytes for it. Both errors are now waiting in
    // the same call, and the order of the blocks decides which one is returned.
    platform::testing::WriteFile(dir / "src" / "large.bin", "short");
    // Linux's /dev/full can be opened like a file but fails each write with "no space left".
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    EXPECT_EQ(iso.WriteBlocks(0, iso.TotalBlocks(), full), quillanex::kWriteFailed);
    ::close(full);
    const int fd = ::open((dir / "again.iso").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    // The same blocks written to a file that accepts them do reach the changed source. This shows
    // that the write failure above hid a short read that was really there.
    EXPECT_EQ(iso.WriteBlocks(0, iso.TotalBlocks(), fd), quillanex::kShortRead);
    ::close(fd);
}

TEST(IsoImage, NineLevelsOnlyOutsideIso9660Names) {
    platform::testing::TempDir dir;
    fs::path p = dir / "src";
    // Builds the path D1/D2/.../D9. The folder names are valid in each format, so the refusal
    // below comes from the depth: ISO 9660 allows eight levels with the root counted.
    for (int i = 1; i <= 9; ++i) p /= "D" + std::to_string(i);
    fs::create_directories(p);
    platform::testing::WriteFile(p / "deep.txt", "deep");
    Layout layout(dir / "src");
    IsoImage iso;
    EXPECT_EQ(iso.Build(input(layout, 2)), 413u);
    const std::string image = (dir / "deep.iso").string();
    ASSERT_EQ(build(input(layout, 1), image), 0u);
    EXPECT_TRUE(contains(run({"isoinfo", "-l", "-i", image}), "/D1/D2/D3/D4/D5/D6/D7/D8/D9/"));
}

TEST(IsoImage, ElToritoFloppyEmulation) {
    platform::testing::TempDir dir;
    writeSources(dir / "src");
    const std::string floppy = (dir / "floppy.img").string();
    // 1,440 blocks of 1,024 bytes make 1,474,560 bytes, a real 1.44 MB floppy. This is the
    // counterpart to the 1,000-byte image that is refused with 405 in an earlier test.
    ASSERT_EQ(RunProgram({"mkfs.fat", "-C", floppy, "1440"}), 0);
    Layout layout(dir / "src");
    IsoImageInput in = input(layout, 0);
    in.bootKind = 2;
    in.bootImage = floppy;
    const std::string image = (dir / "boot.iso").string();
    ASSERT_EQ(build(in, image), 0u);
    const std::string report = run({"xorriso", "-indev", image, "-report_el_torito", "plain"});
    // Bootable, 1.44 MB floppy emulation, the default load segment (0),
    // one virtual sector loaded from the image's block.
    EXPECT_TRUE(contains(report, "BIOS  y  fd1.4  0x0000  0x00      1")) << report;
    const std::string d = run({"isoinfo", "-d", "-i", image});
    EXPECT_TRUE(contains(d, "El Torito")) << d;
    EXPECT_TRUE(contains(d, "Bootoff")) << d;
    // The boot image lies in the image unchanged, listed in no folder.
    run({"osirrox", "-indev", image, "-extract", "/", (dir / "out").string()});
    // An extra file in the extracted tree would make diff fail, so this also proves that the boot
    // image is not listed.
    EXPECT_EQ(RunProgram({"diff", "-r", (dir / "src").string(), (dir / "out").string()}), 0);
}

TEST(IsoImage, ASecondSessionPointsAtTheFilesOfTheFirst) {
    platform::testing::TempDir dir;
    writeSources(dir / "src");
    const std::string image = (dir / "multi.iso").string();
    Layout first(dir / "src");
    // Needed for its block count, from which the second session's start is worked out. The next
    // line but one writes the same layout to the file.
    IsoImage one;
    ASSERT_EQ(one.Build(input(first, 0)), 0u);
    ASSERT_EQ(build(input(first, 0), image), 0u);

    // The second layout: the earlier files, marked written with their
    // extents (as the session reader gives them), and a new file.
    const uint32_t start = one.TotalBlocks() + 11400;  // behind lead-out and lead-in
    Layout second(dir / "src");
    // Extents of the first session, from xorriso.
    const std::string extents =
        run({"xorriso", "-indev", image, "-find", "/", "-type", "f", "-exec", "report_lba"});
    for (CFileNode* n : second.order) {
        CString path;
        n->GetFullPathNameA(path, 0);
        // The node's path uses backslashes while xorriso prints slashes. The quotes around the
        // path in the search keep one path from matching inside a longer one.
        std::replace(path.begin(), path.end(), '\\', '/');
        const size_t at = extents.find("'" + path + "'");
        ASSERT_NE(at, std::string::npos) << path << "\n" << extents;
        // For a match on the first line rfind finds nothing, and adding 1 to npos gives 0, the
        // start of the text.
        const size_t lineStart = extents.rfind('\n', at) + 1;
        // "File data lba:  0 ,   <lba> ,  <blocks> , <bytes> , '<path>'"
        std::string line = extents.substr(lineStart, at - lineStart);
        const size_t comma = line.find(',');
        // The number behind the first comma is the block address. stoul passes over the spaces
        // before it and stops at the next comma.
        n->SetLBA(uint32_t(std::stoul(line.substr(comma + 1))));
        n->SetWrittenInCD(1);
    }
    // A source changed since: the disc keeps the old content.
    platform::testing::WriteFile(dir / "src" / "exact.bin", std::string(2048, 'X'));
    platform::testing::WriteFile(dir / "new.txt", "new in session two");
    WIN32_FIND_DATAA e;
    ASSERT_TRUE(platform::findfile::FillFindData((dir / "new.txt").c_str(), &e));
    auto* added = new CFileNodeEx(&e, 0, (dir / "new.txt").c_str(), second.root.get(), 2, 0);
    ASSERT_EQ(second.root->AddChild(added), 0u);
    // The tree and the ordered list are separate, so a node added by hand has to be entered in
    // both.
    second.order.push_back(added);
    IsoImageInput in = input(second, 0);
    in.start = start;
    IsoImage two;
    ASSERT_EQ(two.Build(in), 0u);
    // Writes into the existing file at block start, leaving the first session's blocks as they
    // were. The second session relies on them for the data of the earlier files.
    ASSERT_EQ(build(in, image), 0u);

    const std::string l = run({"isoinfo", "-l", "-i", image, "-T", std::to_string(start)});
    EXPECT_TRUE(contains(l, "  NEW.TXT;1 ")) << l;
    EXPECT_TRUE(contains(l, "  EXACT.BIN;1 ")) << l;
    const std::string found = run({"xorriso", "-indev", image, "-load", "sbsector", std::to_string(start), "-find",
                                   "/", "-exec", "lsdl"});
    EXPECT_TRUE(contains(found, "'/new.txt'")) << found;
    EXPECT_TRUE(contains(found, "'/Sub Folder/deeper/inner.dat'")) << found;
    const std::string d = run({"isoinfo", "-d", "-i", image, "-T", std::to_string(start)});
    // The volume size counts from block 0 of the disc, not from the session's start, so start is
    // added to the session's own blocks.
    EXPECT_TRUE(contains(d, "Volume size is: " + std::to_string(start + two.TotalBlocks()))) << d;
    run({"osirrox", "-indev", image, "-load", "sbsector", std::to_string(start), "-extract", "/",
         (dir / "out").string()});
    // Three sources of data in one tree: old content left in the first session, a file new in this
    // one, and a file deep in a folder that this session lists again.
    EXPECT_EQ(platform::testing::ReadFile(dir / "out" / "exact.bin"), std::string(2048, 'e'));  // the old content
    EXPECT_EQ(platform::testing::ReadFile(dir / "out" / "new.txt"), "new in session two");
    EXPECT_EQ(platform::testing::ReadFile(dir / "out" / "Sub Folder" / "deeper" / "inner.dat"), std::string(5000, 'i'));
}

// Paths and sizes of the files in an image, as xorriso reports them.
std::set<std::pair<std::string, uint64_t>> xorrisoFiles(const std::string& image) {
    const std::string out = run({"xorriso", "-indev", image, "-find", "/", "-type", "f", "-exec", "report_lba"});
    std::set<std::pair<std::string, uint64_t>> files;
    size_t pos = 0;
    // Each round continues from the end of the line just read. Without that step the search would
    // find the same line again and not end.
    while ((pos = out.find("File data lba:", pos)) != std::string::npos) {
        const size_t end = out.find('\n', pos);
        const std::string line = out.substr(pos, end - pos);
        pos = end;
        // "File data lba: <xt> , <lba> , <blocks> , <bytes> , '<path>'"
        size_t comma = line.find(',');
        comma = line.find(',', comma + 1);
        comma = line.find(',', comma + 1);
        // Three commas lead to the byte count. From "File data lba: 0 , 40 , 3 , 5000 , '/a.bin'"
        // the entry is "/a.bin" with 5,000 bytes. The path comes last on the line, so commas in a
        // name do not disturb the count.
        const uint64_t bytes = std::stoull(line.substr(comma + 1));
        const size_t quote = line.find('\'');
        files.emplace(line.substr(quote + 1, line.rfind('\'') - quote - 1), bytes);
    }
    return files;
}

TEST(IsoImage, RandomTreesListAsTheLayoutHoldsThem) {
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // The generator's sequence is fixed by the C++ standard, and plain remainders are used on
        // it, so a seed that fails gives the same names and sizes again anywhere.
        std::mt19937 random(seed);
        platform::testing::TempDir dir;
        // No letter occurs in both cases among the pieces, so two names cannot differ in case
        // alone. The two umlauts take two bytes each in UTF-8 and bring in names that are not
        // plain ASCII.
        const std::vector<std::string> pieces = {"a", "B", "c", "X", "y", "0", "9", " ", "_", "-", "ä", "Ö", ".", "long"};
        std::vector<fs::path> folders{dir / "src"};
        fs::create_directories(folders[0]);
        for (int i = 0; i < 300; ++i) {
            std::string name;
            const int parts = 1 + int(random() % 8);
            for (int k = 0; k < parts; ++k) name += pieces[random() % pieces.size()];
            // Dots and spaces at either end are wrapped, so ".a" becomes "n.an". A trailing dot
            // would be carried as "_", and the listing would no longer match the layout's name.
            if (name.front() == '.' || name.front() == ' ' || name.back() == '.' || name.back() == ' ') name = "n" + name + "n";
            const fs::path parent = folders[random() % folders.size()];
            // A name already used in that folder is skipped, so the tree can end up with fewer
            // than 300 entries.
            if (fs::exists(parent / name)) continue;
            if (random() % 4 == 0 && folders.size() < 40) {
                fs::create_directory(parent / name);
                folders.push_back(parent / name);
            } else {
                // Sizes run from 0 to 5,999 bytes, which is zero to three blocks, with empty files
                // among the possible ones.
                platform::testing::WriteFile(parent / name, std::string(random() % 6000, 'r'));
            }
        }
        Layout layout(dir / "src");
        for (int format : {0, 1}) {
            const std::string image = (dir / ("r" + std::to_string(format) + ".iso")).string();
            ASSERT_EQ(build(input(layout, format), image), 0u);
            std::set<std::pair<std::string, uint64_t>> expected;
            for (CFileNode* n : layout.order) {
                CString path;
                // The format also selects the kind of path: 0 gives the long names that the Joliet
                // tree shows, 1 the short names of the primary tree.
                n->GetFullPathNameA(path, format);
                std::replace(path.begin(), path.end(), '\\', '/');
                expected.emplace(path, n->GetFileSize64());
            }
            // Comparing whole sets catches files that are missing as well as files that should not
            // be there, and a wrong size counts as both.
            EXPECT_EQ(xorrisoFiles(image), expected) << "format " << format;
        }
    }
}

}  // namespace
