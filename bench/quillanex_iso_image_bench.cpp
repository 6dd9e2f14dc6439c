// Image building rate of the data-layout file system: 3,000 small files in
// 30 folders and four 16 MB files, built with Joliet into a file, in MB/s
// of image. The anchor, timed in the same run on the same warm files:
// xorriso building an image of the same tree with Joliet.
#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <vector>

#include "disclibs/quillanex/iso_image.h"
#include "platform/testing/testing.h"

namespace {

namespace fs = std::filesystem;

struct Tree {
    platform::testing::TempDir dir{"iso-bench"};
    fs::path src = dir / "src";
    Tree() {
        for (int d = 0; d < 30; ++d) {
            const fs::path folder = src / ("Folder number " + std::to_string(d));
            fs::create_directories(folder);
            for (int f = 0; f < 100; ++f)
                platform::testing::WriteFile(folder / ("small file " + std::to_string(f) + ".txt"),
                                             std::string(size_t(1000 + 37 * f), 's'));
        }
        for (int b = 0; b < 4; ++b)
            platform::testing::WriteFile(src / ("large " + std::to_string(b) + ".bin"), std::string(16u << 20, 'L'));
    }
};

Tree& tree() {
    static Tree t;
    return t;
}

void addFolder(CFileNode* parent, const fs::path& folder, std::vector<CFileNode*>& order) {
    for (const auto& e : fs::directory_iterator(folder)) {
        WIN32_FIND_DATAA data;
        platform::findfile::FillFindData(e.path().c_str(), &data);
        auto* node = new CFileNodeEx(&data, 0, e.path().c_str(), parent, 2, 0);
        parent->AddChild(node);
        if (node->IsDirNode())
            addFolder(node, e.path(), order);
        else
            order.push_back(node);
    }
}

void OurImageBuilder(benchmark::State& state) {
    Tree& t = tree();
    CFileNodeEx root;
    root.SetFileName("\\");
    root.SetFileAttributesA(0x91);
    std::vector<CFileNode*> order;
    addFolder(&root, t.src, order);
    std::vector<uint8_t> chunk(32 * 2048);
    uint64_t bytes = 0;
    for (auto _ : state) {
        quillanex::IsoImageInput in;
        in.root = &root;
        in.order = order;
        in.volume.volumeId = "BENCH";
        quillanex::IsoImage iso;
        if (iso.Build(in) != 0) state.SkipWithError("build failed");
        std::ofstream out(t.dir / "ours.iso", std::ios::binary);
        for (uint32_t b = 0; b < iso.TotalBlocks(); b += 32) {
            const uint32_t n = std::min<uint32_t>(32, iso.TotalBlocks() - b);
            iso.ReadBlocks(b, n, chunk.data());
            out.write(reinterpret_cast<const char*>(chunk.data()), std::streamsize(n) * 2048);
        }
        bytes += uint64_t(iso.TotalBlocks()) * 2048;
    }
    state.SetBytesProcessed(int64_t(bytes));
}

void XorrisoAnchor(benchmark::State& state) {
    Tree& t = tree();
    const std::string image = (t.dir / "xorriso.iso").string();
    uint64_t bytes = 0;
    for (auto _ : state) {
        if (platform::testing::RunProgram({"xorriso", "-as", "mkisofs", "-quiet", "-J", "-o", image, t.src.string()}) != 0)
            state.SkipWithError("xorriso failed");
        bytes += fs::file_size(image);
    }
    state.SetBytesProcessed(int64_t(bytes));
}

BENCHMARK(OurImageBuilder)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(XorrisoAnchor)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
