/*
 * Tests the reader on images made by buildRiff and then altered, and the writer by reading its
 * output back with both the reader and the soxi tool. Each test works in its own temporary
 * directory, where the presence or absence of files shows whether the writer kept its promise
 * about the target. Damage is covered by false sizes, random changes and huge sparse files; for
 * the last, the process's own read counter shows that the walk stays bounded.
 */
#include "platform/audio/riff.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/testing/testing.h"

using namespace platform::audio;
namespace fs = std::filesystem;

namespace {

using platform::testing::TempDir;

void writeFile(const fs::path& p, const std::vector<uint8_t>& data) {
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a reader opens it. An existing file is replaced.
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

// Returns what the command prints on standard output without trailing newlines and spaces; empty
// when it cannot be started.
std::string run(const std::string& cmd) {
    std::string out;
    FILE* f = popen(cmd.c_str(), "r");
    if (!f) return out;
    char buf[256];
    while (fgets(buf, sizeof buf, f)) out += buf;
    pclose(f);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

}  // namespace

TEST(Riff, WalksChunksWithPaddingAndFindsThem) {
    TempDir dir;
    const auto file = dir.path() / "a.wav";
    writeFile(file, buildRiff("WAVE", {{"LIST", {1, 2, 3}},
                                       {"fmt ", std::vector<uint8_t>(16, 7)},
                                       {"data", {9, 9, 9, 9}}}));
    RiffReader r;
    ASSERT_TRUE(r.open(file));
    EXPECT_EQ(r.formType(), "WAVE");
    ASSERT_EQ(r.chunks().size(), 3u);
    // chunks() has already walked to the end, so the searches from here on are answered from the
    // collected list.
    auto fmt = r.findChunk("fmt ");
    ASSERT_TRUE(fmt);
    EXPECT_EQ(fmt->offset, 12u + 8 + 4 + 8);  // the odd LIST chunk is padded
    EXPECT_EQ(fmt->size, 16u);
    auto data = r.findChunk("data");
    ASSERT_TRUE(data);
    uint8_t b[8] = {};
    // Eight bytes are asked for, but "data" is the last chunk and the file ends after its four.
    EXPECT_EQ(r.read(data->offset, b, 8), 4u);
    EXPECT_EQ(b[3], 9);
    EXPECT_FALSE(r.findChunk("cue "));
}

TEST(Riff, SizesBeyondTheFileAreCutToWhatRemains) {
    TempDir dir;
    auto bytes = buildRiff("WAVE", {{"fmt ", std::vector<uint8_t>(16, 0)}, {"data", {1, 2, 3, 4}}});
    // The data chunk claims 4 GB; a following chunk header would lie beyond it.
    bytes[bytes.size() - 8] = 0xFF;
    // With four data bytes at the very end, the chunk's size field occupies the places 8 to 5 from
    // the end.
    bytes[bytes.size() - 7] = 0xFF;
    bytes[bytes.size() - 6] = 0xFF;
    bytes[bytes.size() - 5] = 0xFF;
    const auto file = dir.path() / "big.wav";
    writeFile(file, bytes);
    RiffReader r;
    ASSERT_TRUE(r.open(file));
    auto data = r.findChunk("data");
    ASSERT_TRUE(data);
    EXPECT_EQ(data->declared, 0xFFFFFFFFu);
    EXPECT_EQ(data->size, 4u);

    // Not RIFF at all, and a header cut short.
    writeFile(file, {'R', 'I', 'F', 'X', 0, 0, 0, 0, 'W', 'A', 'V', 'E'});
    // The same reader is opened again, which drops the earlier form and chunks. A file that is not
    // RIFF still opens; only the empty form type tells.
    ASSERT_TRUE(r.open(file));
    EXPECT_EQ(r.formType(), "");
    writeFile(file, {'R', 'I', 'F', 'F', 4, 0});
    ASSERT_TRUE(r.open(file));
    EXPECT_EQ(r.formType(), "");
    EXPECT_FALSE(r.open(dir.path() / "missing.wav"));
    EXPECT_FALSE(r.open(dir.path()));
}

TEST(Riff, WrittenWaveIsReadBySox) {
    TempDir dir;
    const auto file = dir.path() / "out.wav";
    WaveWriter w;
    ASSERT_TRUE(w.create(file, PcmWaveFormat{}));
    // The default format has 4 bytes per sample frame and 44100 frames a second, so 4410 frames
    // make the tenth, the count soxi -s must print.
    std::vector<uint8_t> samples(4 * 4410, 0);  // 0.1 s of CD audio
    ASSERT_TRUE(w.write(samples.data(), samples.size()));
    EXPECT_FALSE(fs::exists(file));  // not before it is finished
    ASSERT_TRUE(w.finish());
    EXPECT_EQ(run("soxi -r '" + file.string() + "'"), "44100");
    EXPECT_EQ(run("soxi -c '" + file.string() + "'"), "2");
    EXPECT_EQ(run("soxi -s '" + file.string() + "'"), "4410");
    EXPECT_EQ(fs::directory_iterator(dir.path())->path(), file);  // no temporary left

    RiffReader r;
    ASSERT_TRUE(r.open(file));
    auto fmt = r.findChunk("fmt ");
    ASSERT_TRUE(fmt);
    uint8_t f[16];
    ASSERT_EQ(r.read(fmt->offset, f, 16), 16u);
    EXPECT_EQ(PcmWaveFormat::fromBytes(f).samplesPerSec, 44100u);
    EXPECT_EQ(r.findChunk("data")->size, samples.size());
}

TEST(Riff, AbandonedWriterLeavesNothing) {
    TempDir dir;
    {
        // No finish() is called: leaving the inner scope destroys the writer, which has to remove
        // its temporary file before the directory is checked.
        WaveWriter w;
        ASSERT_TRUE(w.create(dir.path() / "x.wav", PcmWaveFormat{}));
        ASSERT_TRUE(w.write("ab", 2));
    }
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(Riff, RandomlyDamagedFilesStayWithinTheirBytes) {
    TempDir dir;
    const auto good = buildRiff("WAVE", {{"fmt ", std::vector<uint8_t>(16, 1)},
                                         {"LIST", {1, 2, 3}},
                                         {"data", std::vector<uint8_t>(64, 2)}});
    // A xorshift generator with a fixed nonzero seed repeats the same damage in each run, so a
    // failing round can be reproduced. A zero state would stay zero.
    uint64_t state = 88172645463325252ull;
    auto next = [&] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    const auto file = dir.path() / "w.wav";
    for (int round = 0; round < 500; ++round) {
        auto bad = good;
        for (int i = 0; i < 3; ++i) bad[next() % bad.size()] = uint8_t(next());
        // The new length runs from 0 to the full 120 bytes inclusive, so empty files and uncut
        // ones both occur.
        bad.resize(next() % (bad.size() + 1));
        writeFile(file, bad);
        RiffReader r;
        ASSERT_TRUE(r.open(file));
        for (const auto& c : r.chunks()) {
            EXPECT_LE(c.offset + c.size, bad.size());
            std::vector<uint8_t> buf(c.size);
            // The sizes the walk reports must be readable in full, not just lie within the file.
            // An empty chunk reads 0 bytes.
            EXPECT_EQ(r.read(c.offset, buf.data(), buf.size()), c.size);
        }
    }
}

namespace {

// Bytes this process has read through system calls so far.
uint64_t bytesReadByProcess() {
    // On Linux, rchar counts the bytes returned by read and pread for the whole process, cached or
    // not. Callers therefore compare two readings and leave room for other reads.
    std::ifstream io("/proc/self/io");
    std::string key;
    uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return 0;
}

// A sparse file: a RIFF header, then zeros (each 8 of them an empty chunk
// with a zero id), then `tail` at the very end.
void writeSparseForm(const fs::path& p, uint64_t size, const std::vector<uint8_t>& head,
                     const std::vector<uint8_t>& tail) {
    writeFile(p, head);
    fs::resize_file(p, size);
    // Opening with in and out together keeps the contents; out alone would truncate the file just
    // extended.
    std::fstream f(p, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(std::streamoff(size - tail.size()));
    f.write(reinterpret_cast<const char*>(tail.data()), std::streamsize(tail.size()));
}

}  // namespace

TEST(Riff, FormsOfCountlessEmptyChunksAreWalkedWithinBounds) {
    TempDir dir;
    constexpr uint64_t kSize = 1ull << 30;  // 134 million empty chunks
    const std::vector<uint8_t> form = {'R', 'I', 'F', 'F', 0xF4, 0xFF, 0xFF, 0x3F,
                                       'W', 'A', 'V', 'E'};
    const auto fmt = buildRiff("WAVE", {{"fmt ", std::vector<uint8_t>(16, 1)}});
    // Dropping the 12-byte form header leaves the bare chunk, 8 + 16 bytes, to be placed at the
    // end of the file.
    const std::vector<uint8_t> fmtChunk(fmt.begin() + 12, fmt.end());

    // The chunk asked for lies beyond the cap: the form is damaged.
    const auto hostile = dir.path() / "hostile.wav";
    writeSparseForm(hostile, kSize, form, fmtChunk);
    const uint64_t before = bytesReadByProcess();
    RiffReader r;
    ASSERT_TRUE(r.open(hostile));
    EXPECT_FALSE(r.findChunk("fmt "));
    // The first search has ended the walk at the cap, so this one only looks through the collected
    // chunks.
    EXPECT_FALSE(r.findChunk("data"));
    EXPECT_TRUE(r.damaged());
    EXPECT_EQ(r.chunks().size(), RiffReader::kMaxChunks);
    // 1024 empty chunks take 8192 bytes of headers, two blocks besides the form header; the limit
    // is far above that and far below the file's size.
    EXPECT_LT(bytesReadByProcess() - before, 256u * 1024);

    // A good form followed by a sparse tail: the search stops at what it
    // asks for and reads nothing of the tail.
    const auto good = dir.path() / "good.wav";
    writeSparseForm(good, kSize,
                    buildRiff("WAVE", {{"fmt ", std::vector<uint8_t>(16, 1)}, {"data", {1, 2}}}),
                    {});
    const uint64_t before2 = bytesReadByProcess();
    RiffReader g;
    ASSERT_TRUE(g.open(good));
    // The "fmt " header lies at 12 and the "data" header at 36, so one block read serves both
    // searches.
    ASSERT_TRUE(g.findChunk("fmt "));
    ASSERT_TRUE(g.findChunk("data"));
    EXPECT_EQ(g.findChunk("data")->size, 2u);
    EXPECT_FALSE(g.damaged());
    EXPECT_LT(bytesReadByProcess() - before2, 64u * 1024);
}
