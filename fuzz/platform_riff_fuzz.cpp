// Walks arbitrary bytes as a RIFF file, once from memory and once from a
// file, and checks the chunk list against the bytes: the chunks follow one
// another from offset 12 with their padding, lie inside the file, only the
// last may be cut short, reads return exactly the bytes there, and a form
// rebuilt from complete chunks walks to the same list.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "platform/audio/riff.h"

using platform::audio::RiffChunk;
using platform::audio::RiffReader;

namespace {

bool sameChunks(const std::vector<RiffChunk>& a, const std::vector<RiffChunk>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].id != b[i].id || a[i].offset != b[i].offset || a[i].size != b[i].size ||
            a[i].declared != b[i].declared)
            return false;
    return true;
}

void checkWalk(RiffReader& riff, const uint8_t* data, size_t size) {
    FUZZ_CHECK(riff.fileSize() == size, "file size");
    const bool isRiff = size >= 12 && std::memcmp(data, "RIFF", 4) == 0;
    if (!isRiff) {
        FUZZ_CHECK(riff.formType().empty() && riff.chunks().empty(), "chunks outside a RIFF form");
        return;
    }
    FUZZ_CHECK(riff.formType() == std::string(reinterpret_cast<const char*>(data + 8), 4),
               "form type");
    uint64_t pos = 12;
    const auto& chunks = riff.chunks();
    for (size_t i = 0; i < chunks.size(); ++i) {
        const RiffChunk& c = chunks[i];
        FUZZ_CHECK(c.offset == pos + 8 && c.offset <= size, "chunk offset");
        FUZZ_CHECK(c.id == std::string(reinterpret_cast<const char*>(data + pos), 4), "chunk id");
        uint32_t declared;
        std::memcpy(&declared, data + pos + 4, 4);  // the fuzzer runs little-endian
        FUZZ_CHECK(c.declared == declared, "declared size");
        FUZZ_CHECK(c.size <= c.declared && c.offset + c.size <= size, "chunk beyond the file");
        if (i + 1 < chunks.size())
            FUZZ_CHECK(c.size == c.declared, "a cut chunk is not the last");
        else if (c.size < c.declared)
            FUZZ_CHECK(c.offset + c.size == size, "a cut chunk does not reach the end");
        std::vector<uint8_t> buf(size_t(c.size) + 1);
        FUZZ_CHECK(riff.read(c.offset, buf.data(), c.size) == c.size, "short read of a chunk");
        FUZZ_CHECK(std::memcmp(buf.data(), data + c.offset, c.size) == 0, "chunk bytes");
        pos = c.offset + uint64_t(c.declared) + (c.declared & 1);
        const auto found = riff.findChunk(c.id);
        FUZZ_CHECK(found && found->offset <= c.offset, "findChunk misses the first");
    }
    // The walk ends only where no further header fits (or after a cut chunk).
    // A form of too many chunks is damaged and walked no further.
    FUZZ_CHECK(riff.damaged() == (chunks.size() == RiffReader::kMaxChunks && pos + 8 <= size),
               "chunk cap");
    if (!riff.damaged() && (chunks.empty() || chunks.back().size == chunks.back().declared))
        FUZZ_CHECK(pos + 8 > size, "walk ended early");
    uint8_t byte;
    FUZZ_CHECK(riff.read(size, &byte, 1) == 0, "read past the end");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RiffReader memory;
    memory.openBytes(std::vector<uint8_t>(data, data + size));
    checkWalk(memory, data, size);

    // The file path walks the same way.
    static const int fd = memfd_create("riff_fuzz", 0);
    FUZZ_CHECK(fd >= 0, "memfd_create");
    FUZZ_CHECK(ftruncate(fd, 0) == 0 && pwrite(fd, data, size, 0) == ssize_t(size), "memfd write");
    RiffReader file;
    FUZZ_CHECK(file.open("/proc/self/fd/" + std::to_string(fd)), "open");
    checkWalk(file, data, size);
    FUZZ_CHECK(file.formType() == memory.formType() && sameChunks(file.chunks(), memory.chunks()),
               "file and memory walks differ");
    file.close();

    // Complete chunks rebuilt into a form walk to the same ids and sizes.
    if (memory.formType().empty()) return 0;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> parts;
    for (const auto& c : memory.chunks()) {
        if (c.size != c.declared) break;
        parts.emplace_back(c.id, std::vector<uint8_t>(data + c.offset, data + c.offset + c.size));
    }
    RiffReader rebuilt;
    rebuilt.openBytes(platform::audio::buildRiff(memory.formType(), parts));
    FUZZ_CHECK(rebuilt.formType() == memory.formType() && rebuilt.chunks().size() == parts.size(),
               "rebuilt form");
    for (size_t i = 0; i < parts.size(); ++i) {
        const auto& c = rebuilt.chunks()[i];
        FUZZ_CHECK(
            c.id == parts[i].first && c.size == parts[i].second.size() && c.declared == c.size,
            "rebuilt chunk");
        std::vector<uint8_t> buf(c.size + 1);
        FUZZ_CHECK(rebuilt.read(c.offset, buf.data(), c.size) == c.size &&
                       (c.size == 0 ||
                        std::memcmp(buf.data(), parts[i].second.data(), c.size) == 0),
                   "rebuilt chunk bytes");
    }
    return 0;
}
