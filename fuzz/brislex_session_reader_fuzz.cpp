// A recorded session's file system as outside input: the image is patched
// together from the input (see make_seeds.py), its blocks from 16 on, and
// read by the session directory reader in its explorer and Loading session
// variants through a drive object over memory.
#include <cstdint>
#include <cstring>
#include <vector>

#include "brislex/document/layout_document.h"
#include "brislex/document/log.h"
#include "brislex/recording/session_reader.h"
#include "brislex/recording/testing/memory_disc.h"
#include "fuzz/fuzz_check.h"

namespace {

constexpr size_t kBlock = 2048;
constexpr size_t kFirst = 16;
constexpr size_t kMaxBlocks = 64;

// Every child's parent is its folder; the number of nodes.
size_t checkTree(const CFileNode* root) {
    size_t nodes = 0;
    std::vector<const CFileNode*> pending{root};
    while (!pending.empty()) {
        const CFileNode* folder = pending.back();
        pending.pop_back();
        ++nodes;
        for (auto* o : *folder->GetChildListPtr()) {
            auto* child = static_cast<const CFileNode*>(o);
            FUZZ_CHECK(child && child->GetParent() == folder, "a child whose parent is not its folder");
            pending.push_back(child);
        }
    }
    return nodes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    static const bool quiet = [] {
        brislex::SetLogSink([](const std::string&) {});
        return true;
    }();
    (void)quiet;
    const size_t blocks = 1 + (data[0] | size_t{data[1]} << 8) % kMaxBlocks;
    std::vector<uint8_t> image((kFirst + blocks) * kBlock, 0);
    const size_t room = blocks * kBlock;
    for (size_t p = 2; p + 5 <= size;) {
        const size_t offset = (data[p] | size_t{data[p + 1]} << 8 | size_t{data[p + 2]} << 16) % room;
        size_t length = data[p + 4];
        p += 5;
        length = std::min({length, size - p, room - offset});
        std::memcpy(image.data() + kFirst * kBlock + offset, data + p, length);
        p += length;
    }
    brislex::testing::MemoryDisc disc(image);
    for (auto variant : {brislex::SessionReaderVariant::Explorer, brislex::SessionReaderVariant::LoadingSession}) {
        brislex::CBrislexDoc doc;
        CFileNodeEx root;
        brislex::CSessionDirectoryReader reader(variant, *disc.drive, disc.info, &doc);
        (void)reader.ReadLastSession(&root);
        FUZZ_CHECK(reader.BlocksRead() <= brislex::CSessionDirectoryReader::kMaxBlocksRead, "read past the budget");
        FUZZ_CHECK(checkTree(&root) <= brislex::CSessionDirectoryReader::kMaxEntries + 1, "more nodes than entries");
    }
    return 0;
}
