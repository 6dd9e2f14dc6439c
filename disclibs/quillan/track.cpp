// Custom-track nodes: image files classified by their first bytes.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <vector>

#include "disclibs/quillan/quillan.h"

using platform::archive::CArchive;
using platform::archive::CArchiveException;

namespace {

constexpr uint8_t kSync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
constexpr size_t kRaw = 2352;

// Closes the descriptor when the scope ends, so the caller needs no close of its own; the negative
// value of a failed open is left alone.
struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// Folds A to Z in the last four characters, so ".ISO" and ".Iso" match as well; a path of fewer
// than four characters never does.
bool endsWithIso(const std::string& path) {
    if (path.size() < 4) return false;
    std::string tail = path.substr(path.size() - 4);
    for (char& c : tail) c = static_cast<char>((c >= 'A' && c <= 'Z') ? c + 32 : c);
    return tail == ".iso";
}

// The mode of a raw image: 1, 3, 4 or 5 from its sectors, or 0 when it
// does not start with the sync pattern.
uint16_t rawMode(int fd, uint64_t size) {
    std::array<uint8_t, 24> head{};
    if (size < kRaw || ::pread(fd, head.data(), head.size(), 0) != ssize_t(head.size())) return 0;
    if (std::memcmp(head.data(), kSync, sizeof kSync) != 0) return 0;
    if (head[15] == 1) return quillan::kTrackMode1;
    if (head[15] != 2) return 0;
    // Mode 2: every whole sector's sub-mode form bit decides.
    bool form1 = false, form2 = false;
    const uint64_t sectors = size / kRaw;
    constexpr size_t kChunkSectors = 64;
    std::vector<uint8_t> chunk(kChunkSectors * kRaw);
    // Goes through the image 64 sectors at a time and stops once both forms have turned up, since
    // nothing later could change the answer. A short read ends the scan with what was found so
    // far.
    for (uint64_t first = 0; first < sectors && !(form1 && form2); first += kChunkSectors) {
        const size_t n = size_t(std::min<uint64_t>(kChunkSectors, sectors - first));
        const ssize_t got = ::pread(fd, chunk.data(), n * kRaw, off_t(first * kRaw));
        if (got < ssize_t(n * kRaw)) break;
        for (size_t i = 0; i < n; ++i) ((chunk[i * kRaw + 18] & 0x20) ? form2 : form1) = true;
    }
    if (form1 && form2) return quillan::kTrackMode2Mixed;
    return form2 ? quillan::kTrackMode2Form2 : quillan::kTrackMode2Form1;
}

}  // namespace

CTrackNode::CTrackNode(const WIN32_FIND_DATAA* entry, uint32_t start, const char* path)
    : CFileNode(entry, start, path, nullptr, 0, 0) {
    classify();
}

// Sector contents win over names. Failing that, an .iso ending or a non-zero size divisible by
// 2048 gives Mode 1, and the rest is audio: 4,704,000 bytes is no multiple of 2048, so it becomes
// 2,000 audio sectors.
void CTrackNode::classify() {
    uint16_t mode = 0;
    if (!m_sourcePath.empty()) {
        Fd f{::open(m_sourcePath.c_str(), O_RDONLY | O_CLOEXEC)};
        if (f.fd >= 0) mode = rawMode(f.fd, m_size);
    }
    if (mode != 0) {
        m_trackMode = mode;
        m_blockSize = kRaw;
    } else if (endsWithIso(m_sourcePath) || endsWithIso(m_fileName) ||
               (m_size > 0 && m_size % 2048 == 0)) {
        m_trackMode = quillan::kTrackMode1;
        m_blockSize = 2048;
    } else {
        m_trackMode = quillan::kTrackAudio;
        m_blockSize = kRaw;
    }
    m_pregap = 150;
    // Rounded up so that a partial last block counts: 5,000 bytes in blocks of 2048 give 3.
    m_sectors = uint32_t((m_size + m_blockSize - 1) / m_blockSize);
}

// Classified again because the refresh can change size and content; if it fails, the earlier mode
// and block size stay.
bool CTrackNode::UpdateFileInfo() {
    if (!CFileNode::UpdateFileInfo()) return false;
    classify();
    return true;
}

void CTrackNode::Serialize(CArchive& ar) {
    CFileNode::Serialize(ar);
    if (ar.IsStoring()) {
        ar << m_trackMode << m_blockSize << m_pregap;
        return;
    }
    ar >> m_trackMode >> m_blockSize >> m_pregap;
    // classify stores 2352 or 2048, so a zero cannot come from a node it has set up.
    if (m_blockSize == 0) throw CArchiveException(CArchiveException::generic, "track without block size");
}
