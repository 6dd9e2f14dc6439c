// Data-layout images, two ways:
//
// - The image builder alone: 3,000 small files in 30 folders and four
//   16 MB files, already in a layout, built with Joliet into a file, in MB/s
//   of image; anchored by xorriso building an image of the same tree.
// - The whole road from a folder on disk: the layout's nodes made from the
//   folder as the document adds them (short names included), the image
//   planned and written to a file by the image-file writer, for 50,000
//   small files in 500 folders (similar long names, so that short names
//   need their "~n") and for 2,000 files of 1 MB. Interleaved in rounds on
//   the same warm files: "genisoimage -J" and "xorriso -as mkisofs -J -R".
//   Our writer flushes its file to the disk before it renames it; the tools
//   do not. Each road is timed until its program is done, and again after
//   a final fsync of its image (every road then ends with its image on the
//   disk); the medians and both ratios are printed (below 1: ours is
//   faster).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "disclibs/quillanex/data_writer.h"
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

// A folder tree for the whole road: `folders` folders of `perFolder` files
// of `bytes(n)` bytes each.
struct RoadTree {
    platform::testing::TempDir dir{"iso-road-bench"};
    fs::path src = dir / "src";
    RoadTree(int folders, int perFolder, const std::function<size_t(int)>& bytes, const std::string& stem,
             const std::string& extension) {
        int n = 0;
        for (int d = 0; d < folders; ++d) {
            const fs::path folder = src / ("Holiday folder " + std::to_string(d));
            fs::create_directories(folder);
            for (int f = 0; f < perFolder; ++f, ++n) {
                char number[16];
                std::snprintf(number, sizeof number, "%05d", n);
                platform::testing::WriteFile(folder / (stem + number + extension),
                                             std::string(bytes(n), char('a' + n % 26)));
            }
        }
        // Written back before any road runs, so that none pays for it.
        ::sync();
    }
};

RoadTree& smallFiles() {
    static RoadTree t(500, 100, [](int n) { return size_t(1000 + 37 * (n % 100)); }, "holiday photo ", ".jpg");
    return t;
}
RoadTree& largeFiles() {
    static RoadTree t(20, 100, [](int) { return size_t(1) << 20; }, "recording take ", ".wav");
    return t;
}
RoadTree& roadTree(int which) { return which == 0 ? smallFiles() : largeFiles(); }
const char* roadName(int which) { return which == 0 ? "50,000 small files" : "2,000 files of 1 MB"; }

void addFolder(CFileNode* parent, const fs::path& folder, std::vector<CFileNode*>& order) {
    for (const auto& e : fs::directory_iterator(folder)) {
        WIN32_FIND_DATAA data;
        platform::findfile::FillFindData(e.path().c_str(), &data);
        auto* node = new CFileNodeEx(&data, 0, e.path().c_str(), parent, 2, 0);
        if (parent->AddChild(node) != 0) {
            delete node;
            continue;
        }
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

// --- The whole road -----------------------------------------------------------

bool syncFile(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Our road: the layout's nodes made from the folder, the image written by
// the image-file writer (which flushes its file before the rename).
bool oursOnce(RoadTree& t, const fs::path& image) {
    CFileNodeEx root;
    root.SetFileName("\\");
    root.SetFileAttributesA(0x91);
    std::vector<CFileNode*> order;
    addFolder(&root, t.src, order);
    CFileNodeList list;  // the document's ordered node list; points only
    for (CFileNode* n : order) list.AddTail(n);
    const uint32_t r = CDWriter_DataCDImageFileCreateProcess(image.c_str(), quillan::kFormatJoliet, &root, &list,
                                                             "", nullptr, nullptr, 0, nullptr);
    list.RemoveAll();
    return r == 0;
}

struct Times {
    std::vector<double> run, withSync;
};

// Rounds of, interleaved, our road and each tool's; every road is timed
// until its program is done and again once its image is on the disk (an
// fsync of the image after it).
void WholeRoad(benchmark::State& state, int which) {
    RoadTree& t = roadTree(which);
    if (CDWriter_DataCDInit(nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, 0) != 0) {
        state.SkipWithError("writer init failed");
        return;
    }
    const std::vector<std::pair<std::string, std::vector<std::string>>> tools = {
        {"genisoimage", {"genisoimage", "-J"}}, {"xorriso", {"xorriso", "-as", "mkisofs", "-J", "-R"}}};
    std::map<std::string, Times> times;
    bool ok = true;
    for (auto _ : state) {
        const fs::path ours = t.dir / "ours.iso";
        auto start = std::chrono::steady_clock::now();
        ok = oursOnce(t, ours) && ok;
        times["ours"].run.push_back(secondsSince(start));
        ok = syncFile(ours) && ok;
        times["ours"].withSync.push_back(secondsSince(start));
        fs::remove(ours);
        for (const auto& [name, tool] : tools) {
            const fs::path image = t.dir / (name + ".iso");
            std::vector<std::string> argv = tool;
            argv.insert(argv.end(), {"-quiet", "-o", image.string(), t.src.string()});
            start = std::chrono::steady_clock::now();
            std::string out;
            ok = platform::testing::RunProgram(argv, &out, std::chrono::minutes(10)) == 0 && ok;
            times[name].run.push_back(secondsSince(start));
            ok = syncFile(image) && ok;
            times[name].withSync.push_back(secondsSince(start));
            fs::remove(image);
        }
    }
    (void)CDWriter_DataCDDeinit();  // releases what Init took; nothing to report
    if (!ok) state.SkipWithError("a road failed");
    const double ours = median(times["ours"].run), oursSynced = median(times["ours"].withSync);
    std::printf("Whole road, %s, medians of %zu rounds: ours %.0f ms (%.0f ms with a final sync)\n", roadName(which),
                times["ours"].run.size(), ours * 1000, oursSynced * 1000);
    for (const auto& [name, tool] : tools) {
        const double run = median(times[name].run), synced = median(times[name].withSync);
        std::printf("  %s %.0f ms (%.0f ms with a final sync): ours / %s = %.2f with the syncs, %.2f without\n",
                    name.c_str(), run * 1000, synced * 1000, name.c_str(), oursSynced / synced, ours / run);
        state.counters["ours_vs_" + name + "_synced"] = oursSynced / synced;
        state.counters["ours_vs_" + name] = ours / run;
    }
}

BENCHMARK(OurImageBuilder)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(XorrisoAnchor)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(WholeRoad, small, 0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK_CAPTURE(WholeRoad, large, 1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
