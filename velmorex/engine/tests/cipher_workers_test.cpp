#include "velmorex/engine/cipher_workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <thread>
#include <mutex>
#include <vector>

#include "velmorex/engine/container_file.h"
#include "velmorex/engine/tests/test_util.h"

using namespace velmorex;
namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> Pattern(size_t sectors, uint8_t salt) {
    std::vector<uint8_t> data(sectors * kSectorSize);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 131 + salt + i / 977);
    return data;
}

CipherContextPtr Context(uint16_t cipherId) {
    uint8_t keyBlock[kKeyBlockLength];
    for (size_t i = 0; i < sizeof keyBlock; ++i) keyBlock[i] = static_cast<uint8_t>(i * 7 + 3);
    return SectorCipherFromKeyBlock(cipherId, keyBlock);
}

}  // namespace

// Runs spread over helper threads give the bytes of one thread doing the run
// sector by sector; the caller gets every piece once, in order; each piece is
// prepared once before it is enciphered.
TEST(CipherWorkers, SpreadRunsMatchOneThreadAndArriveInOrder) {
    struct Case {
        uint16_t cipherId;
        unsigned helpers;
        uint32_t count;
        uint32_t piece;
        uint32_t first;
    };
    const Case cases[] = {
        {kCipherBlowfish, 3, 1000, 16, 1},  {kCipherBlowfish, 1, 129, 16, 77},
        {kCipherCast, 2, 64, 7, 0xFFFFFFF0}, {kCipherTripleDes, 3, 33, 1, 5},
        {kCipherDes, 0, 50, 8, 9},           {kCipherBlowfish, 4, 1, 16, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "cipher " << c.cipherId << " helpers " << c.helpers
                                        << " count " << c.count << " piece " << c.piece);
        const auto context = Context(c.cipherId);
        ASSERT_TRUE(context);
        const std::vector<uint8_t> plain = Pattern(c.count, static_cast<uint8_t>(c.cipherId));
        std::vector<uint8_t> expected = plain;
        for (uint32_t s = 0; s < c.count; ++s)
            context->EncryptSectors(&expected[size_t{s} * kSectorSize], c.first + s, 1);

        CipherWorkers workers(c.helpers);
        std::vector<uint8_t> data(plain.size(), 0xEE);
        std::vector<std::atomic<int>> prepared(c.count);
        std::vector<uint8_t> received;
        uint32_t nextOffset = 0;
        const bool ok = workers.encrypt(
            *context, data.data(), c.first, c.count, c.piece,
            [&](uint32_t at, uint32_t n) {
                for (uint32_t s = at; s < at + n; ++s) prepared[s].fetch_add(1);
                std::memcpy(&data[size_t{at} * kSectorSize], &plain[size_t{at} * kSectorSize],
                            size_t{n} * kSectorSize);
            },
            [&](uint32_t at, uint32_t n) {
                EXPECT_EQ(at, nextOffset);
                nextOffset = at + n;
                received.insert(received.end(), data.begin() + size_t{at} * kSectorSize,
                                data.begin() + size_t{at + n} * kSectorSize);
                return true;
            });
        EXPECT_TRUE(ok);
        EXPECT_EQ(nextOffset, c.count);
        for (uint32_t s = 0; s < c.count; ++s) EXPECT_EQ(prepared[s].load(), 1) << "sector " << s;
        EXPECT_TRUE(received == expected);
        EXPECT_TRUE(data == expected);

        workers.decrypt(*context, data.data(), c.first, c.count, c.piece);
        EXPECT_TRUE(data == plain);
    }
}

// A caller that fails on a piece (a failed write) is handed nothing after
// it, and the call answers false only once no thread touches the buffer.
TEST(CipherWorkers, AFailedPieceStopsTheRun) {
    const auto context = Context(kCipherBlowfish);
    CipherWorkers workers(3);
    for (int round = 0; round < 20; ++round) {
        auto data = std::make_unique<std::vector<uint8_t>>(Pattern(512, 1));
        int calls = 0;
        const bool ok = workers.encrypt(*context, data->data(), 1, 512, 4, {},
                                        [&](uint32_t, uint32_t) { return ++calls > 1; });
        EXPECT_FALSE(ok);
        EXPECT_EQ(calls, 1);
        data.reset();  // a helper still at work would write into freed memory
    }
    // The workers serve the next run as before.
    std::vector<uint8_t> data = Pattern(64, 2), expected = data;
    context->EncryptSectors(expected.data(), 1, 64);
    EXPECT_TRUE(workers.encrypt(*context, data.data(), 1, 64, 4, {}, {}));
    EXPECT_TRUE(data == expected);
}

// Runs from several threads at once over one set of workers each come out
// as one thread would make them.
TEST(CipherWorkers, CallsFromSeveralThreadsAtOnce) {
    const auto context = Context(kCipherCast);
    CipherWorkers workers(2);
    std::vector<std::thread> callers;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t)
        callers.emplace_back([&, t] {
            for (int round = 0; round < 10; ++round) {
                std::vector<uint8_t> data = Pattern(96, static_cast<uint8_t>(t + round));
                std::vector<uint8_t> expected = data;
                context->EncryptSectors(expected.data(), 10u * t + round, 96);
                workers.encrypt(*context, data.data(), 10u * t + round, 96, 8, {}, {});
                if (data != expected) ++wrong;
            }
        });
    for (auto& c : callers) c.join();
    EXPECT_EQ(wrong.load(), 0);
}

// A long run written and read through the container (threads share the
// cipher) leaves the file as single sectors written one by one would.
TEST(CipherWorkers, ContainerRunsMatchSingleSectors) {
    test::TempDir dir("cipher-workers");
    FormatRecord record;
    record.volumeName = "RUNS";
    ASSERT_EQ(CreateVolumeFile(dir / "runs.vx", 0, 2 << 20, kVolumeTypeContainer, "pw",
                               kCipherBlowfish, 0, record, {}),
              kCreateOk);
    // The same key block in both.
    fs::copy_file(dir / "runs.vx", dir / "single.vx");
    const uint32_t first = 40, count = 1500;
    const std::vector<uint8_t> plain = Pattern(count, 9);
    ContainerVolume runs, single;
    ASSERT_EQ(runs.open(dir / "runs.vx", "pw", true), ContainerVolume::OpenResult::Ok);
    ASSERT_EQ(single.open(dir / "single.vx", "pw", true), ContainerVolume::OpenResult::Ok);
    ASSERT_TRUE(runs.writeSectors(first, count, plain.data()));
    for (uint32_t s = 0; s < count; ++s)
        ASSERT_TRUE(single.writeSector(first + s, &plain[size_t{s} * kSectorSize]));
    std::vector<uint8_t> back(plain.size());
    ASSERT_TRUE(single.readSectors(first, count, back.data()));
    EXPECT_TRUE(back == plain);
    runs.close();
    single.close();
    EXPECT_TRUE(platform::testing::ReadFile(dir / "runs.vx") ==
                platform::testing::ReadFile(dir / "single.vx"));
}
