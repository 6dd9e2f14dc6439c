/*
 * Creates real container files in temporary folders and checks them from outside (length,
 * permissions, leftovers) and from inside, by opening them with a password and reading sectors.
 * The first half calls CreateVolumeFile and ContainerVolume directly; the fsck.fat and mtools
 * programs judge the decrypted volume there. The second half runs ContainerCreator, whose worker
 * thread reports to a fake wizard page and recorded message boxes through a test UI invoker. That
 * invoker has to be pumped by the test's own thread, or the worker's calls to the page do not
 * arrive.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/ports/ports.h"
#include "platform/threads/ui_invoker.h"
#include "platform/bytes/byte_order.h"
#include "velmorex/engine/container_creation.h"
#include "velmorex/engine/container_file.h"
#include "velmorex/engine/tests/test_util.h"

using platform::bytes::PutBe16;

using namespace velmorex;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using velmorex::test::DecryptToImage;
using velmorex::test::TempDir;

namespace {

// Goes through the shell, so commands may carry redirections and variable settings. Gives the exit
// status, or -1 when the shell did not end by itself; a tool that is not installed gives 127 and
// fails the caller's check for 0.
int RunContainerShell(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Single quotes keep spaces and shell characters in a path literal. The path itself must not
// contain a single quote.
std::string Quote(const fs::path& p) {
    return "'" + p.string() + "'";
}

// Hands back the creation code unchecked, so that tests of refusals can use it too. The empty
// progress at the end means that nothing interrupts the writing.
int Create(const fs::path& path, uint64_t size, uint16_t cipherId, uint16_t hashId,
           const std::string& password, const std::string& name = "Container") {
    FormatRecord record;
    record.volumeName = name;
    return CreateVolumeFile(path, 0, size, kVolumeTypeContainer, password, cipherId, hashId, record,
                            {});
}

// Encrypts a plain image back into the container, sector by sector.
bool EncryptFromImage(ContainerVolume& volume, const fs::path& image) {
    std::ifstream in(image, std::ios::binary);
    uint8_t sector[kSectorSize];
    // Volume sectors count from 1 up to and including sectorCount(), so sector 1 takes the first
    // 512 bytes of the image.
    for (uint32_t n = 1; n <= volume.sectorCount(); ++n) {
        // An image shorter than the volume fails here, with the sectors before that point already
        // written; bytes beyond the volume's end are ignored.
        if (!in.read(reinterpret_cast<char*>(sector), kSectorSize)) return false;
        if (!volume.writeSector(n, sector)) return false;
    }
    return true;
}

std::string ReadAll(const fs::path& p) {
    return platform::testing::ReadFile(p);
}

}  // namespace

TEST(ContainerFile, EveryCipherAndHashWritesAVolumeItsPasswordOpens) {
    TempDir dir;
    for (uint16_t cipherId : {kCipherBlowfish, kCipherCast, kCipherTripleDes, kCipherDes}) {
        for (uint16_t hashId : {0, 1}) {
            SCOPED_TRACE(std::to_string(cipherId) + "/" + std::to_string(hashId));
            const fs::path path = dir.path() / "c.vx";
            // 20480 bytes are 40 blocks of 512, of which the volume gets 39 sectors, as checked
            // below.
            ASSERT_EQ(Create(path, 20480, cipherId, hashId, "pw"), kCreateOk);
            EXPECT_EQ(fs::file_size(path), 20480u);
            // The mask drops the set-id and sticky bits; what remains must be read and write for
            // the owner and nothing for anyone else.
            EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
                      fs::perms::owner_read | fs::perms::owner_write);

            ContainerVolume volume;
            ASSERT_EQ(volume.open(path, "pw"), ContainerVolume::OpenResult::Ok);
            EXPECT_EQ(volume.sectorCount(), 39u);
            EXPECT_EQ(volume.header().cipherId, cipherId);
            EXPECT_EQ(volume.header().hashId, hashId);
            uint8_t sector[kSectorSize];
            ASSERT_TRUE(volume.readSector(1, sector));
            // 55 AA ends a FAT boot sector, and the type text stands at offset 54. Finding both
            // shows that sector 1 was decrypted with the right key.
            EXPECT_EQ(sector[510], 0x55);
            EXPECT_EQ(sector[511], 0xAA);
            EXPECT_EQ(std::string(reinterpret_cast<char*>(sector + 54), 8), "FAT12   ");
            ASSERT_TRUE(volume.readSector(2, sector));
            // The start of the first FAT: media byte F8, the rest of the two reserved 12-bit
            // entries, then a zero. The length is given because the literal contains a zero byte.
            EXPECT_EQ(0, std::memcmp(sector, "\xF8\xFF\xFF\x00", 4));
            // Valid numbers are 1 to 39, so 0 and 40 are the nearest ones on either side that must
            // be refused.
            EXPECT_FALSE(volume.readSector(0, sector));
            EXPECT_FALSE(volume.readSector(40, sector));

            // Differs from the right password in the case of one letter only.
            ContainerVolume wrong;
            EXPECT_EQ(wrong.open(path, "pW"), ContainerVolume::OpenResult::WrongPassword);
            fs::remove(path);
        }
    }
}

TEST(ContainerFile, FileLengthFollowsTheRequestedSize) {
    TempDir dir;
    // The size is rounded down to whole 512-byte blocks, and the volume has one sector fewer than
    // the file has blocks: 20000 / 512 gives 39 blocks, so 19968 bytes and 38 sectors.
    struct Case {
        uint64_t size, fileSize;
        uint32_t sectors;
    } cases[] = {{20480, 20480, 39}, {20000, 19968, 38}, {19456, 19456, 37}};
    for (const auto& c : cases) {
        const fs::path path = dir.path() / "size.vx";
        ASSERT_EQ(Create(path, c.size, kCipherDes, 0, "x"), kCreateOk) << c.size;
        EXPECT_EQ(fs::file_size(path), c.fileSize);
        ContainerVolume volume;
        ASSERT_EQ(volume.open(path, "x"), ContainerVolume::OpenResult::Ok);
        EXPECT_EQ(volume.sectorCount(), c.sectors);
    }
}

TEST(ContainerFile, RefusesWhatTheFormatCannotHoldAndLeavesNoFile) {
    TempDir dir;
    const fs::path path = dir.path() / "r.vx";
    // Each row breaks one limit and keeps to the others, so a refusal can be traced to its cause.
    // 18944 bytes are 37 blocks, one below the 38 that the test above still creates; 37 as a
    // cipher id lies between two known ones.
    struct Case {
        const char* what;
        uint64_t size;
        std::string password, name;
        uint16_t cipherId;
    } cases[] = {
        {"over 2 GB", kMaxContainerSize + 1, "pw", "Container", kCipherDes},
        {"too small", 18944, "pw", "Container", kCipherDes},
        {"password over 100 bytes", 20480, std::string(101, 'p'), "Container", kCipherDes},
        {"name over 11", 20480, "pw", "ABCDEFGHIJKL", kCipherDes},
        {"unknown cipher", 20480, "pw", "Container", 37},
    };
    for (const auto& c : cases) {
        // Cleared first, so that the EINVAL below has to come from this call.
        errno = 0;
        EXPECT_EQ(Create(path, c.size, c.cipherId, 0, c.password, c.name), kCreateRefused)
            << c.what;
        EXPECT_EQ(errno, EINVAL) << c.what;
        // A refusal must come before the target is created, or clean up after itself.
        EXPECT_FALSE(fs::exists(path)) << c.what;
    }
    // A password of exactly 100 bytes is fine.
    EXPECT_EQ(Create(path, 20480, kCipherDes, 0, std::string(100, 'p')), kCreateOk);
    ContainerVolume volume;
    EXPECT_EQ(volume.open(path, std::string(100, 'p')), ContainerVolume::OpenResult::Ok);
    // The first 100 characters are the right password, so this would open if a longer one were cut
    // to the limit. The same object is opened again without a close() in between.
    EXPECT_EQ(volume.open(path, std::string(101, 'p')), ContainerVolume::OpenResult::WrongPassword);
}

TEST(ContainerFile, WrongPasswordMatchingTheCheckWordDoesNotOpen) {
    TempDir dir;
    for (uint16_t hashId : {0, 1}) {
        const fs::path path = dir.path() / "collide.vx";
        ASSERT_EQ(Create(path, 20480, kCipherBlowfish, hashId, "right"), kCreateOk);
        // Give the header the check word of a wrong password, as one wrong
        // password in 65,536 has by chance.
        const std::string wrong = "wrong password";
        uint8_t raw[kHeaderSize];
        {
            std::ifstream in(path, std::ios::binary);
            ASSERT_TRUE(in.read(reinterpret_cast<char*>(raw), sizeof raw));
        }
        auto parsed = ParseVolumeHeader(raw, sizeof raw);
        ASSERT_TRUE(parsed);
        uint8_t derived[kDerivedKeyLength];
        // Uses the salt and iteration count of this very file, since opening it with the wrong
        // password derives the key from those.
        DeriveKeyBytes(hashId, reinterpret_cast<const uint8_t*>(wrong.data()), wrong.size(),
                       parsed->salt, parsed->iterations, derived);
        // The check word follows the encrypted key block.
        const uint8_t* block = std::search(raw, raw + sizeof raw, parsed->encryptedKeyBlock,
                                           parsed->encryptedKeyBlock + kKeyBlockLength);
        // The position was found by searching for the key block's bytes, which spares the test a
        // fixed header offset; the end pointer would mean they were not found.
        ASSERT_NE(block, raw + sizeof raw);
        // The header stores the word high byte first, while CheckWordOf reads it low byte first:
        // derived bytes 34 12 make 0x1234 and are stored as 12 34. `block` points to const, so the
        // writable address is rebuilt from its offset in `raw`.
        PutBe16(raw + (block - raw) + kKeyBlockLength, CheckWordOf(derived));
        // Parsing again proves that the patch landed on the check word and not beside it.
        ASSERT_EQ(ParseVolumeHeader(raw, sizeof raw)->checkWord, CheckWordOf(derived));
        {
            // Opening for input as well keeps the rest of the file; output alone would truncate it
            // to the header.
            std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
            ASSERT_TRUE(out.write(reinterpret_cast<const char*>(raw), sizeof raw));
        }
        const auto before = fs::last_write_time(path);
        ContainerVolume volume;
        // The check word now lets the password through, but its derived key turns the key block
        // into other bytes, so the first sector does not decrypt to a FAT boot sector. The volume
        // is opened for writing to show that even then nothing is written.
        EXPECT_EQ(volume.open(path, wrong, true), ContainerVolume::OpenResult::NotFatVolume)
            << hashId;
        uint8_t sector[kSectorSize] = {};
        // After the failed open the object must refuse writes; the unchanged time stamp below
        // confirms that the file was left alone.
        EXPECT_FALSE(volume.writeSector(1, sector));
        EXPECT_EQ(fs::last_write_time(path), before);
        fs::remove(path);
    }
}

TEST(ContainerFile, OpenRejectsWhatIsNotAContainer) {
    TempDir dir;
    ContainerVolume volume;
    EXPECT_EQ(volume.open(dir.path() / "missing.vx", "pw"),
              ContainerVolume::OpenResult::FileNotOpened);
    const fs::path junk = dir.path() / "junk.vx";
    std::ofstream(junk) << std::string(4096, 'j');
    EXPECT_EQ(volume.open(junk, "pw"), ContainerVolume::OpenResult::NotContainer);

    // A good container whose header loses its magic.
    const fs::path path = dir.path() / "c.vx";
    ASSERT_EQ(Create(path, 20480, kCipherCast, 0, "pw"), kCreateOk);
    {
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        // Offset 1 is the second letter of the leading "VX  ", which becomes "VY  " while the rest
        // of the header stays valid.
        f.seekp(1);
        f.put('Y');
    }
    EXPECT_EQ(volume.open(path, "pw"), ContainerVolume::OpenResult::NotContainer);

    // Only regular files open, and a FIFO does not wait for a writer.
    const fs::path fifo = dir.path() / "fifo.vx";
    // A plain open of a FIFO for reading blocks until a writer comes, so a mistake here would show
    // as a hanging test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (auto access : {ContainerVolume::Access::ReadOnly, ContainerVolume::Access::ReadWrite,
                        ContainerVolume::Access::WriteIfAllowed})
        EXPECT_EQ(volume.openFile(fifo, access), ContainerVolume::OpenResult::FileNotOpened);
    // The system lets a directory be opened for reading, so the refusal has to come from a check
    // of the file type.
    EXPECT_EQ(volume.openFile(dir.path(), ContainerVolume::Access::ReadOnly),
              ContainerVolume::OpenResult::FileNotOpened);
}

TEST(ContainerFile, OpenFileTellsTheFileAndHoldsOneExclusiveLock) {
    TempDir dir;
    const fs::path path = dir.path() / "c.vx";
    ASSERT_EQ(Create(path, 20480, kCipherBlowfish, 0, "pw"), kCreateOk);
    const fs::path link = dir.path() / "link.vx";
    // The second volume comes in through a symbolic link, so equal ids show that fileId() names
    // the file itself and not the path used.
    fs::create_symlink(path, link);

    ContainerVolume first, second;
    ASSERT_EQ(first.openFile(path, ContainerVolume::Access::WriteIfAllowed),
              ContainerVolume::OpenResult::Ok);
    ASSERT_EQ(second.openFile(link, ContainerVolume::Access::ReadOnly),
              ContainerVolume::OpenResult::Ok);
    EXPECT_EQ(first.fileId(), second.fileId());
    EXPECT_TRUE(second.readOnly());
    EXPECT_TRUE(first.lockExclusive());
    // Both volumes live in one process and still exclude each other: the lock belongs to the open
    // file, not to the process.
    EXPECT_FALSE(second.lockExclusive());
    EXPECT_EQ(first.unlock("pw"), ContainerVolume::OpenResult::Ok);
    EXPECT_EQ(first.sectorCount(), 39u);
    // A failed unlock closes the file and gives the lock up.
    EXPECT_NE(second.unlock("wrong"), ContainerVolume::OpenResult::Ok);
    // Closing gives up the first volume's lock; without it the last lockExclusive() would fail as
    // it did above.
    first.close();
    ASSERT_EQ(second.openFile(path, ContainerVolume::Access::ReadOnly),
              ContainerVolume::OpenResult::Ok);
    EXPECT_TRUE(second.lockExclusive());
}

// A container held by a mounted volume (its advisory lock) is not replaced:
// the creation fails busy and the file stays as it was; once the lock is
// given up, the same creation replaces it.
TEST(ContainerFile, CreationRefusesATargetWhoseLockIsHeld) {
    TempDir dir;
    const fs::path path = dir.path() / "held.vx";
    ASSERT_EQ(Create(path, 20480, kCipherBlowfish, 0, "old"), kCreateOk);
    const std::string before = platform::testing::ReadFile(path);

    ContainerVolume mounted;
    ASSERT_EQ(mounted.open(path, "old", true), ContainerVolume::OpenResult::Ok);
    ASSERT_TRUE(mounted.lockExclusive());
    errno = 0;
    // Asks for twice the old size, so a replacement would show in the length as well as in the
    // bytes.
    EXPECT_EQ(Create(path, 40960, kCipherBlowfish, 0, "new"), kCreateFileError);
    EXPECT_EQ(errno, EBUSY);
    EXPECT_EQ(platform::testing::ReadFile(path), before);
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename(), "held.vx") << "no temporary file is left";

    mounted.close();
    EXPECT_EQ(Create(path, 40960, kCipherBlowfish, 0, "new"), kCreateOk);
    EXPECT_EQ(fs::file_size(path), 40960u);
}

// The main road: a created container's volume, decrypted, is a FAT file
// system the tools accept; files written into it survive the way back.
TEST(ContainerFile, DecryptedVolumePassesFsckAndCarriesFiles) {
    TempDir dir;
    // The two sizes lie on either side of the change from FAT12 to FAT16, and the rows differ in
    // cipher and hash too.
    struct Case {
        uint64_t size;
        uint16_t cipherId, hashId;
        const char* type;
    } cases[] = {
        {2097152, kCipherBlowfish, 0, "FAT12   "},
        {14 * 1048576, kCipherCast, 1, "FAT16   "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const fs::path path = dir.path() / "main.vx";
        const fs::path image = dir.path() / "plain.img";
        ASSERT_EQ(Create(path, c.size, c.cipherId, c.hashId, "s3cret", "MAINROAD"), kCreateOk);
        {
            ContainerVolume volume;
            ASSERT_EQ(volume.open(path, "s3cret"), ContainerVolume::OpenResult::Ok);
            ASSERT_TRUE(DecryptToImage(volume, image));
        }
        EXPECT_EQ(ReadAll(image).substr(54, 8), c.type);
        // With -n the tool only checks and never repairs, so status 0 means that the volume was
        // sound as created.
        ASSERT_EQ(RunContainerShell("fsck.fat -n " + Quote(image) + " >/dev/null 2>&1"), 0);

        const fs::path payload = dir.path() / "payload.txt";
        std::string content;
        // 28,890 bytes in all, or 57 sectors, so the file spreads over many sectors and cannot
        // pass by one good sector alone. The numbered lines make a swapped or repeated sector
        // visible.
        for (int i = 0; i < 3000; ++i) content += "line " + std::to_string(i) + "\n";
        std::ofstream(payload, std::ios::binary) << content;
        // Turns off the checks mtools makes on the disk geometry; the file system itself is judged
        // by fsck.fat.
        const std::string mtools = "MTOOLS_SKIP_CHECK=1 ";
        ASSERT_EQ(RunContainerShell(mtools + "mcopy -i " + Quote(image) + " " + Quote(payload) +
                                    " ::/PAYLOAD.TXT"),
                  0);
        {
            ContainerVolume volume;
            ASSERT_EQ(volume.open(path, "s3cret", true), ContainerVolume::OpenResult::Ok);
            // Puts the changed image back through writeSector, so the file now exists in the
            // container in encrypted form only.
            ASSERT_TRUE(EncryptFromImage(volume, image));
        }
        // The container holds no plain text of the file.
        EXPECT_EQ(ReadAll(path).find("line 2999"), std::string::npos);

        // Removed so that what follows can only come from the container, not from the image edited
        // above.
        fs::remove(image);
        {
            ContainerVolume volume;
            ASSERT_EQ(volume.open(path, "s3cret"), ContainerVolume::OpenResult::Ok);
            ASSERT_TRUE(DecryptToImage(volume, image));
        }
        EXPECT_EQ(RunContainerShell("fsck.fat -n " + Quote(image) + " >/dev/null 2>&1"), 0);
        const fs::path listing = dir.path() / "listing.txt";
        ASSERT_EQ(RunContainerShell(mtools + "mdir -i " + Quote(image) + " ::/ >" + Quote(listing)),
                  0);
        EXPECT_NE(ReadAll(listing).find("MAINROAD"), std::string::npos);
        // mdir prints name and extension in separate columns, so the search is for the name alone.
        EXPECT_NE(ReadAll(listing).find("PAYLOAD"), std::string::npos);
        const fs::path back = dir.path() / "back.txt";
        ASSERT_EQ(RunContainerShell(mtools + "mcopy -i " + Quote(image) + " ::/PAYLOAD.TXT " +
                                    Quote(back)),
                  0);
        EXPECT_EQ(ReadAll(back), content);
        // mcopy asks before it overwrites an existing file, which would stall the next round.
        fs::remove(back);
        fs::remove(path);
    }
}

// --- Creation on a worker thread ---------------------------------------------

namespace {

// The wizard's last page; records what reaches it and from which thread.
class FakePage : public CreationPage {
  public:
    // The thread that builds the page counts as the UI thread, so a fixture has to be made on the
    // thread that pumps the invoker.
    FakePage() : uiThread_(std::this_thread::get_id()) {}
    void setProgressVisible(bool visible) override {
        check();
        events.push_back(visible ? "show progress" : "hide progress");
        // Keeps the count at the moment of hiding; a step that arrived later would make it differ
        // from `steps`.
        if (!visible) stepsWhenHidden = steps;
    }
    void setProgressRange(uint32_t upper, uint32_t step) override {
        check();
        rangeUpper = upper;
        rangeStep = step;
        // Lets a test act in the middle of a run, on the UI thread and before any step is shown.
        if (onRange) onRange();
    }
    void stepProgress() override {
        check();
        ++steps;
    }
    void setTitle(const std::string& text) override {
        check();
        title = text;
    }
    void enableButtons(bool cancel, bool finish, bool back) override {
        check();
        // One letter per enabled button in the order cancel, finish, back: cancel alone reads
        // "buttons C--".
        events.push_back(std::string("buttons ") + (cancel ? "C" : "-") + (finish ? "F" : "-") +
                         (back ? "B" : "-"));
    }
    void setCancelText(const std::string& text) override {
        check();
        cancelText = text;
    }

    // Steps are left out of this list and only counted, so tests can compare the whole order of
    // events with a short list.
    std::vector<std::string> events;
    uint32_t rangeUpper = 0, rangeStep = 0, steps = 0, stepsWhenHidden = 0;
    std::string title, cancelText;
    std::function<void()> onRange;
    bool offThread = false;

  private:
    void check() {
        // Once set, the flag stays set, so one call from a wrong thread is still seen at the end
        // of the run.
        if (std::this_thread::get_id() != uiThread_) offThread = true;
    }
    std::thread::id uiThread_;
};

// A ContainerCreator refers to these members, so tests declare it after the fixture; it is then
// destroyed first, while the page and the invoker still exist.
struct CreationFixture {
    platform::threads::TestUiInvoker ui;
    FakePage page;
    platform::ports::RecordingMessageBoxes boxes;
    TempDir dir;

    ContainerSettings Settings(const std::string& file, uint64_t size = 1048576) {
        ContainerSettings s;
        s.path = dir.path() / file;
        s.cipherId = kCipherBlowfish;
        s.hashId = 0;
        s.sizeBytes = size;
        s.password = "pw";
        s.volumeName = "Container";
        return s;
    }
    bool RunToEnd(ContainerCreator& creator) {
        // Must be called on the UI thread. Tests check the answer, so a run that gets stuck fails
        // after 60 seconds instead of hanging.
        return creator.waitUntilDone(platform::threads::UiInvoker::Clock::now() + 60s);
    }
    std::vector<std::string> Texts() {
        std::vector<std::string> out;
        for (const auto& b : boxes.shown()) out.push_back(b.caption + ": " + b.text);
        return out;
    }
    size_t FilesInDir() {
        // Counts entries of any name, so a temporary file left beside the target is noticed too.
        return static_cast<size_t>(std::distance(fs::directory_iterator(dir.path()), {}));
    }
};

}  // namespace

TEST(ContainerCreation, WorkerReportsProgressAndSuccessThroughTheUiThread) {
    CreationFixture f;
    ContainerCreator creator(f.ui, f.page, f.boxes);
    const auto settings = f.Settings("new.vx", 1048576);
    ASSERT_TRUE(creator.start(settings));
    // The first run cannot have finished yet: its calls to the page wait until this thread pumps
    // the invoker in RunToEnd.
    EXPECT_FALSE(creator.start(settings));  // one at a time
    ASSERT_TRUE(f.RunToEnd(creator));

    EXPECT_TRUE(creator.succeeded());
    EXPECT_FALSE(f.page.offThread);
    EXPECT_EQ(f.page.rangeUpper, 2002u);  // D of a 1 MB container
    EXPECT_EQ(f.page.rangeStep, 100u);
    // 2002 / 100 is 20 in whole numbers; with one more step that makes 21.
    EXPECT_EQ(f.page.steps, 2002u / 100 + 1);
    // Steps are posted without waiting, but every one is shown before the end.
    EXPECT_EQ(f.page.stepsWhenHidden, f.page.steps);
    // After success only the cancel button stays enabled, and it now reads "Close": there is
    // nothing left to go back to or to finish.
    EXPECT_EQ(f.page.events,
              (std::vector<std::string>{"show progress", "hide progress", "buttons C--"}));
    EXPECT_EQ(f.page.title, kCreatedTitle);
    EXPECT_EQ(f.page.cancelText, "Close");
    EXPECT_TRUE(f.boxes.shown().empty());
    EXPECT_EQ(fs::file_size(settings.path), 1048576u);
    EXPECT_EQ(f.FilesInDir(), 1u);
    ContainerVolume volume;
    EXPECT_EQ(volume.open(settings.path, "pw"), ContainerVolume::OpenResult::Ok);
}

TEST(ContainerCreation, ExistingFileIsReplacedOnlyWhenTheUserAgrees) {
    CreationFixture f;
    const auto settings = f.Settings("old.vx", 20480);
    std::ofstream(settings.path) << "precious";
    {
        ContainerCreator creator(f.ui, f.page, f.boxes);
        // Queued before the start, because the question comes up during the run, with nobody there
        // to answer it.
        f.boxes.queueAnswer(platform::ports::MsgResult::No);
        ASSERT_TRUE(creator.start(settings));
        ASSERT_TRUE(f.RunToEnd(creator));
        EXPECT_FALSE(creator.succeeded());
    }
    ASSERT_EQ(f.boxes.shown().size(), 1u);
    const auto question = f.boxes.shown()[0];
    EXPECT_EQ(question.text, "File " + settings.path.string() +
                                 " is already existing. Do you want to overwrite it?");
    EXPECT_EQ(question.caption, "Please answer...");
    EXPECT_EQ(question.buttons, platform::ports::MsgButtons::YesNo);
    EXPECT_EQ(question.icon, platform::ports::MsgIcon::Question);
    EXPECT_EQ(ReadAll(settings.path), "precious");
    // No "show progress" comes first: the question is settled before the page switches to
    // progress, and a No gives back all three buttons.
    EXPECT_EQ(f.page.events, (std::vector<std::string>{"buttons CFB"}));

    f.boxes.clear();
    f.boxes.queueAnswer(platform::ports::MsgResult::Yes);
    ContainerCreator creator(f.ui, f.page, f.boxes);
    ASSERT_TRUE(creator.start(settings));
    ASSERT_TRUE(f.RunToEnd(creator));
    EXPECT_TRUE(creator.succeeded());
    EXPECT_EQ(fs::file_size(settings.path), 20480u);
    // The file now starts with the container's magic instead of "precious".
    EXPECT_EQ(ReadAll(settings.path).substr(0, 4), "VX  ");
}

// Runs `body` as an unprivileged user when the tests run as root (root
// passes every access test); true when it held.
bool AsUnprivilegedUser(const std::function<bool()>& body) {
    // The body reports through its return value, since a failed expectation inside the forked
    // child would never reach the parent's test results.
    if (::geteuid() != 0) return body();
    const pid_t child = ::fork();
    if (child == 0) {
        // The group has to change first: once the user id is given up, the process may no longer
        // change its group.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        ::_exit(body() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // Status 1 (the body failed), 2 (the change of user failed) and an end by signal all count as
    // failure.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(ContainerCreation, InaccessibleTargetIsRefused) {
    TempDir dir;
    // Opens the folder to everyone, so that the access test of the unprivileged user fails on the
    // file and not on the way to it.
    fs::permissions(dir.path(), fs::perms::all);
    const fs::path path = dir.path() / "locked.vx";
    std::ofstream(path) << "locked";
    fs::permissions(path, fs::perms::none);
    EXPECT_TRUE(AsUnprivilegedUser([&] {
        // Built inside the body, hence after the fork: threads do not carry over to a child
        // process, so the worker has to start there.
        CreationFixture f;
        ContainerCreator creator(f.ui, f.page, f.boxes);
        auto settings = f.Settings("unused.vx", 20480);
        settings.path = path;
        if (!creator.start(settings) || !f.RunToEnd(creator)) return false;
        return f.Texts() ==
                   std::vector<std::string>{"Error: Access Denied. Cannot open this file"} &&
               f.page.events == std::vector<std::string>{"buttons CFB"} && !creator.succeeded();
    }));
    // Without this, an ordinary user running the tests could not read the file back in the next
    // line.
    fs::permissions(path, fs::perms::owner_all);
    EXPECT_EQ(ReadAll(path), "locked");
}

TEST(ContainerCreation, FailureShowsTheSystemErrorAndLeavesNoFile) {
    CreationFixture f;
    // The first row fails because the folder does not exist, the second because the size is 512
    // bytes over the limit. The expected text comes from strerror, so it follows the system's own
    // wording.
    struct Case {
        ContainerSettings settings;
        std::string systemText;
    } cases[] = {
        {f.Settings("no/such/folder/x.vx"), std::strerror(ENOENT)},
        {f.Settings("huge.vx", kMaxContainerSize + 512), std::strerror(EINVAL)},
    };
    for (const auto& c : cases) {
        f.boxes.clear();
        // The rows share one fixture, so boxes and events of the previous round are cleared before
        // the lists are compared in full.
        f.page.events.clear();
        ContainerCreator creator(f.ui, f.page, f.boxes);
        ASSERT_TRUE(creator.start(c.settings));
        ASSERT_TRUE(f.RunToEnd(creator));
        EXPECT_FALSE(creator.succeeded());
        // Two boxes in this order: first the system's reason, then the path that could not be
        // created.
        EXPECT_EQ(f.Texts(), (std::vector<std::string>{
                                 "Velmora: " + c.systemText,
                                 "Error: Unable to create: " + c.settings.path.string()}));
        EXPECT_EQ(f.boxes.shown()[0].icon, platform::ports::MsgIcon::Error);
        EXPECT_EQ(f.page.events,
                  (std::vector<std::string>{"show progress", "hide progress", "buttons CFB"}));
        EXPECT_EQ(f.FilesInDir(), 0u);
    }
}

TEST(ContainerCreation, CancelLeavesNoFileBehind) {
    CreationFixture f;
    ContainerCreator creator(f.ui, f.page, f.boxes);
    const auto settings = f.Settings("big.vx", 64 * 1048576);
    // The worker waits for the page to take the range, so the cancel arrives
    // before the first step; it stops there.
    f.page.onRange = [&] { creator.cancel(); };
    ASSERT_TRUE(creator.start(settings));
    ASSERT_TRUE(f.RunToEnd(creator));
    EXPECT_FALSE(creator.succeeded());
    EXPECT_EQ(f.page.steps, 0u);
    // A cancel is the user's own wish, so unlike a failure it brings up no box.
    EXPECT_TRUE(f.boxes.shown().empty());
    EXPECT_EQ(f.page.events,
              (std::vector<std::string>{"show progress", "hide progress", "buttons CFB"}));
    EXPECT_EQ(f.FilesInDir(), 0u);
}

TEST(ContainerCreation, WritingStopsAtTheStepThatRefusesAndLeavesNoFile) {
    TempDir dir;
    const fs::path path = dir.path() / "stopped.vx";
    FormatRecord record;
    record.volumeName = "Container";
    int steps = 0;
    CreationProgress progress;
    // Answers true twice and false the third time. The count of exactly 3 below shows that the
    // writer does not ask again after a refusal.
    progress.step = [&] { return ++steps < 3; };
    EXPECT_NE(CreateVolumeFile(path, 0, 8 * 1048576, kVolumeTypeContainer, "pw", kCipherBlowfish,
                               0, record, progress),
              kCreateOk);
    EXPECT_EQ(steps, 3);
    // Neither the target nor a temporary file may remain.
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(ContainerCreation, UiShutdownEndsTheWorkerWithoutAFile) {
    CreationFixture f;
    const auto settings = f.Settings("gone.vx", 64 * 1048576);
    // Shuts the invoker down from within a page call, while the worker is still waiting for that
    // call to return.
    f.page.onRange = [&] { f.ui.shutdown(); };
    {
        ContainerCreator creator(f.ui, f.page, f.boxes);
        ASSERT_TRUE(creator.start(settings));
        // Pumps only until the shutdown, not until the creator is done; ending the worker is left
        // to the destructor at the close of this block, before the folder is looked at.
        f.ui.pumpUntil([&] { return f.ui.isShutDown(); },
                       platform::threads::UiInvoker::Clock::now() + 60s);
        // The destructor waits for the worker.
    }
    EXPECT_EQ(f.FilesInDir(), 0u);
    EXPECT_TRUE(f.boxes.shown().empty());
}
