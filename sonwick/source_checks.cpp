/*
 * Decides whether a path names audio usable for a CD, and of which kind, and plays waves and disc
 * tracks through the media control port. Both header checks go through a RiffReader; for a disc
 * track the record is first built in memory from the disc's table, so that it is parsed just like
 * a real file. Sonwick_ValidateAudioFile combines an extension test with a check of the contents.
 * Checks return 0 or a cdwr code, while playback returns codes of the port. A successful play
 * leaves the device id in the object, and the same object must be used to stop it.
 */
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>

#include "disclibs/corvel/mpeg_source.h"
#include "disclibs/osgood/wma_player.h"
#include "platform/audio/riff.h"
#include "platform/bytes/byte_order.h"
#include "sonwick/internal.h"

using platform::audio::RiffReader;

namespace {

CObject* createWaveFile() {
    return new CWaveFile;
}
CObject* createCdaFile() {
    return new CCdaFile;
}

using platform::bytes::AppendLe16;
using platform::bytes::AppendLe32;
using platform::bytes::GetLe16;
using platform::bytes::GetLe32;

std::string lower(std::string s) {
    // The cast matters: std::tolower is undefined for negative values, which a plain char can have
    // for bytes above 127.
    for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Only the path is lowered, so ext must be given in lower case: "A.WAV" matches ".wav". A null
// path counts as empty and matches none of the extensions used here.
bool hasExtension(const char* path, const char* ext) {
    const std::string p = lower(path ? path : "");
    const size_t n = std::strlen(ext);
    return p.size() >= n && p.compare(p.size() - n, n, ext) == 0;
}

// Opens the wave file and reads its first 16 "fmt " bytes: 0, 9, 210, 211.
int readWaveFormat(RiffReader& riff, const char* path, pcmwaveformat_tag* format) {
    // The reader belongs to the caller and stays open on success, so GetWaveInfo can go on to look
    // for the "data" chunk.
    if (!path || !riff.open(path)) return cdwr::OpenFailed;
    if (riff.formType() != "WAVE") return cdwr::InvalidWave;
    auto fmt = riff.findChunk("fmt ");
    // Longer "fmt " chunks, such as the 18 or 40 byte forms, pass, and their extra bytes are
    // ignored. The read below catches a chunk that declares enough but is cut off.
    if (!fmt || fmt->declared < 16) return cdwr::ChunkNotFound;
    uint8_t b[16];
    if (riff.read(fmt->offset, b, 16) != 16) return cdwr::ChunkNotFound;
    format->wFormatTag = GetLe16(b);
    format->nChannels = GetLe16(b + 2);
    format->nSamplesPerSec = GetLe32(b + 4);
    format->nAvgBytesPerSec = GetLe32(b + 8);
    format->nBlockAlign = GetLe16(b + 12);
    format->wBitsPerSample = GetLe16(b + 14);
    return 0;
}

// The ".cda" record checks on an open reader: 0, 220, 211.
int checkCda(RiffReader& riff, cdaformat_tag* info) {
    if (riff.formType() != "CDDA") return cdwr::InvalidCda;
    auto fmt = riff.findChunk("fmt ");
    if (!fmt || fmt->declared < 24) return cdwr::ChunkNotFound;
    uint8_t b[24];
    if (riff.read(fmt->offset, b, 24) != 24) return cdwr::ChunkNotFound;
    // With a null info the record is only checked, which is all ValidateCdaFormat needs.
    if (info) {
        info->version = GetLe16(b);
        info->trackNumber = GetLe16(b + 2);
        info->discSerial = GetLe32(b + 4);
        info->startSector = GetLe32(b + 8);
        info->lengthSectors = GetLe32(b + 12);
        // The file holds frame, second, minute; the record minute first.
        info->startFrame = b[16];
        info->startSecond = b[17];
        info->startMinute = b[18];
        // b[19] is the zero that putMsf writes after each group of three, so the length starts at
        // 20.
        info->lengthFrame = b[20];
        info->lengthSecond = b[21];
        info->lengthMinute = b[22];
    }
    return 0;
}

// True means only that bytes were obtained; whether they form a track record is for checkCda to
// judge.
bool openCda(RiffReader& riff, const char* path) {
    auto record = Sonwick_ReadCdaRecord(path);
    if (!record) return false;
    riff.openBytes(std::move(*record));
    return true;
}

// "X:\TrackNN.cda" or "X:/TrackNN.cda": the drive letter and track number.
bool parseCdaTrackPath(const std::string& path, char& letter, int& track) {
    const std::string p = lower(path);
    // The shortest match is 13 characters: 3 for "x:\", 5 for "track", one digit and 4 for ".cda".
    // Checking the size first also keeps the indexing below in range.
    if (p.size() < 3 + 5 + 1 + 4 || !std::isalpha(static_cast<unsigned char>(p[0])) ||
        p[1] != ':' || (p[2] != '\\' && p[2] != '/'))
        return false;
    const std::string name = p.substr(3);
    if (name.rfind("track", 0) != 0 || name.size() < 10 ||
        name.compare(name.size() - 4, 4, ".cda") != 0)
        return false;
    // The 9 characters taken off are "track" and ".cda": "track07.cda" has 11, which leaves "07"
    // and track 7. The limit of two digits below keeps std::stoi from overflowing.
    const std::string digits = name.substr(5, name.size() - 9);
    if (digits.empty() || digits.size() > 2 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return std::isdigit(c); }))
        return false;
    letter = char(std::toupper(static_cast<unsigned char>(path[0])));
    track = std::stoi(digits);
    return true;
}

// Writes four bytes in the order checkCda reads them. With 75 frames to the second, 150 sectors
// are 2 seconds and give 0, 2, 0, 0.
void putMsf(std::vector<uint8_t>& v, uint32_t sectors) {
    const platform::bytes::Msf msf = platform::bytes::FramesToMsf(sectors);
    v.push_back(msf.frame);
    v.push_back(msf.second);
    v.push_back(msf.minute);
    v.push_back(0);
}

}  // namespace

const platform::archive::CRuntimeClass CWaveFile::classCWaveFile{"CWaveFile", 1, &createWaveFile};
const platform::archive::CRuntimeClass CCdaFile::classCCdaFile{"CCdaFile", 1, &createCdaFile};

// Returns the raw bytes of a track record without checking them, or nullopt if there are none. A
// path of the drive and track form is answered from the disc alone: if the source, disc or track
// is missing, it is not tried as a file.
std::optional<std::vector<uint8_t>> Sonwick_ReadCdaRecord(const char* path) {
    if (!path) return std::nullopt;
    char letter = 0;
    int track = 0;
    if (parseCdaTrackPath(path, letter, track)) {
        CdaDiscSource* source = sonwick::DiscSource();
        if (!source) return std::nullopt;
        auto disc = source->DiscIn(letter);
        if (!disc) return std::nullopt;
        for (const auto& t : disc->tracks) {
            // Matched by number and not by position, since a disc's first track need not be number
            // 1.
            if (t.number != track) continue;
            std::vector<uint8_t> fmt;
            // The fields must follow the offsets in checkCda: 2 + 2 + 4 + 4 + 4 bytes, then two
            // groups of 4, exactly the 24 it requires.
            AppendLe16(fmt, 1);
            AppendLe16(fmt, t.number);
            AppendLe32(fmt, disc->serial);
            AppendLe32(fmt, t.startSector);
            AppendLe32(fmt, t.sectors);
            putMsf(fmt, t.startSector + 150);  // disc addresses count the 2-second lead
            putMsf(fmt, t.sectors);
            return platform::audio::buildRiff("CDDA", {{"fmt ", fmt}});
        }
        return std::nullopt;
    }
    // Any other path is a file; a track record is small, so only its
    // beginning is read.
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<uint8_t> bytes(4096);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    // A file shorter than the buffer sets eofbit and failbit but not badbit, so it is no error
    // here, and gcount gives its true length.
    if (in.bad()) return std::nullopt;
    bytes.resize(size_t(in.gcount()));
    return bytes;
}

// --- Wave files ---------------------------------------------------------------

CWaveFile::CWaveFile() = default;
CWaveFile::~CWaveFile() = default;

int CWaveFile::ValidateCDDAFormat(const char* path) {
    RiffReader riff;
    pcmwaveformat_tag f;
    if (int r = readWaveFormat(riff, path, &f)) return r;
    // Exactly what CD audio is: PCM, 2 channels, 44,100 Hz, 16 bits.
    const bool cd = f.wFormatTag == 1 && f.nChannels == 2 && f.nSamplesPerSec == 44100 &&
                    f.wBitsPerSample == 16;
    return cd ? 0 : int(cdwr::InvalidForCdda);
}

int CWaveFile::GetWaveInfo(const char* path, pcmwaveformat_tag* format, uint32_t& dataBytes) {
    dataBytes = 0;
    RiffReader riff;
    pcmwaveformat_tag f;
    if (int r = readWaveFormat(riff, path, &f)) return r;
    // Filled before the "data" chunk is looked for, so a file without one returns ChunkNotFound
    // with format set and dataBytes 0.
    if (format) *format = f;
    auto data = riff.findChunk("data");
    if (!data) return cdwr::ChunkNotFound;
    dataBytes = data->size;  // what the file holds, never more
    return 0;
}

// Appends to text and leaves it alone on an error. CD-quality PCM gives "44.1 kHz, 16 bit, stereo,
// PCM"; the rate is rounded to one decimal, so 11025 Hz reads "11.0 kHz".
int CWaveFile::GetWaveInfoString(const char* path, CString& text) {
    pcmwaveformat_tag f;
    uint32_t dataBytes = 0;
    const int r = GetWaveInfo(path, &f, dataBytes);
    if (r != 0) return r;
    char buf[64];
    if (f.wBitsPerSample > 0) {
        std::snprintf(buf, sizeof buf, "%.1f kHz, %d bit", f.nSamplesPerSec * 0.001,
                      int(f.wBitsPerSample));
        text += buf;
    }
    text += ", ";
    text += f.nChannels < 2 ? "mono" : "stereo";
    if (f.wFormatTag == 1) text += ", PCM";
    return 0;
}

// --- ".cda" files -------------------------------------------------------------

CCdaFile::CCdaFile() = default;
CCdaFile::~CCdaFile() = default;

int CCdaFile::ValidateCdaFormat(const char* path) {
    // The record of an audio CD exists only while the disc is in the drive:
    // opening is retried for a while, then the check fails.
    RiffReader riff;
    const auto deadline = std::chrono::steady_clock::now() + sonwick::CdaRetryTotal();
    // The first attempt comes before any look at the clock, so even a zero total allows one try.
    // The calling thread sleeps between tries. Only a failed opening is repeated; a record that
    // opens but is malformed fails at once.
    while (!openCda(riff, path)) {
        if (std::chrono::steady_clock::now() >= deadline) return cdwr::OpenFailed;
        std::this_thread::sleep_for(sonwick::CdaRetryInterval());
    }
    return checkCda(riff, nullptr);
}

// Unlike ValidateCdaFormat this tries just once, so it does not wait for a disc. The temporary
// keeps the caller's info unchanged unless the whole record is good.
int CCdaFile::GetCdaInfo(const char* path, cdaformat_tag* info) {
    RiffReader riff;
    if (!openCda(riff, path)) return cdwr::OpenFailed;
    cdaformat_tag tmp;
    const int r = checkCda(riff, &tmp);
    if (r == 0 && info) *info = tmp;
    return r;
}

// --- Classification -----------------------------------------------------------

uint32_t Sonwick_ValidateMP3Format(const char* path) {
    if (!path) return cdwr::OpenFailed;
    {
        // The quick test has its own block so that the file is closed again before CMpegSource is
        // given the path.
        std::ifstream in(path, std::ios::binary);
        if (!in) return cdwr::OpenFailed;
        unsigned char b[2] = {};
        in.read(reinterpret_cast<char*>(b), 2);
        if (in.gcount() == 2) {
            // For the bytes FF FB the word is 0xFFFB, whose upper twelve bits are all set, and
            // (0xFB >> 1) & 3 is 1, the code for layer III. A file that begins with an ID3 tag
            // fails this and is left to the full parser below.
            const unsigned word = platform::bytes::GetBe16(b);
            // A frame sync at the very start, layer III.
            if ((word & 0xFFF0) == 0xFFF0 && ((b[1] >> 1) & 0x3) == 0x1) return 0;
        }
    }
    corvel::CMpegSource source(path, [](const std::string& text) { sonwick::ShowMessage(text); });
    const auto& h = source.Header();
    if (source.HeaderValid() && (h.version == "MPEG1" || h.version == "MPEG2") && h.layer == "3")
        return 0;
    return cdwr::InvalidForCdda;
}

uint32_t Sonwick_ValidateWmaFormat(const char* path) {
    osgood::CWmaPlayer player(nullptr);
    // Every failure, a null path or a player that does not start included, gives the same code as
    // a file that is not WMA.
    if (!path || !player.Init()) return cdwr::InvalidForCdda;
    return player.IsWmaFile(path) ? 0 : cdwr::InvalidForCdda;
}

// A kind is accepted only if extension and contents agree, so an MP3 file named ".wav" is
// rejected. Any failure gives InvalidForCdda and type Raw, not the code of the check that failed,
// and type is written in that case too. A ".cda" path can block for the whole retry time.
uint32_t Sonwick_ValidateAudioFile(const char* path, uint8_t* type) {
    uint8_t t = audiotype::Raw;
    uint32_t result = cdwr::InvalidForCdda;
    if (hasExtension(path, ".cda") && CCdaFile().ValidateCdaFormat(path) == 0) {
        t = audiotype::CdaTrack, result = 0;
    } else if (hasExtension(path, ".wav") && CWaveFile().ValidateCDDAFormat(path) == 0) {
        t = audiotype::Wave, result = 0;
    } else if (hasExtension(path, ".mp3") && Sonwick_ValidateMP3Format(path) == 0) {
        t = audiotype::Mp3, result = 0;
    } else if (hasExtension(path, ".wma") && Sonwick_ValidateWmaFormat(path) == 0) {
        t = audiotype::Wma, result = 0;
    }
    if (type) *type = t;
    return result;
}

// --- Playback -----------------------------------------------------------------

namespace {

std::string truncated(std::string s, size_t max) {
    if (s.size() > max) s.resize(max);
    return s;
}

void showMciError(uint32_t mciError) {
    std::string text = truncated(sonwick::Mci().ErrorText(mciError), 256);
    if (text.empty()) text = "Unknown error.";
    sonwick::ShowMessage(text, platform::ports::MsgButtons::OkCancel,
                         platform::ports::MsgIcon::Warning);
}

// Opens and starts a device, and stores its id in keptId only once it plays; after a failure
// keptId keeps its former value. onError is called for a failed Play, not for a failed Open.
template <typename ShowError>
uint32_t play(uint16_t deviceType, const std::string& path, uint16_t& keptId, ShowError onError) {
    MciPort& mci = sonwick::Mci();
    uint16_t id = 0;
    uint32_t code = mci.Open(deviceType, path, id);
    const bool opened = code == 0;
    if (opened) {
        code = mci.Play(id);
        if (code != 0)
            onError(code);
        else
            keptId = id;
    }
    // Reached on success as well. A failed Play therefore shows two messages, the one from onError
    // first, and a failed Open only this one.
    sonwick::ShowMessage(truncated(mci.ErrorText(code), 128));
    // A device that opened but would not play has its id stored nowhere, so it must be closed
    // here. The code returned is still the one from Play.
    if (opened && code != 0) mci.Close(id);
    return code;
}

// Stop alone would leave the device open, so Close follows whatever Stop returned, and the caller
// gets the result of Stop. SoundMci never hands out id 0, so with it a second call returns
// ErrInvalidDeviceId.
uint32_t stop(uint16_t& keptId) {
    MciPort& mci = sonwick::Mci();
    const uint32_t r = mci.Stop(keptId);
    mci.Close(keptId);
    keptId = 0;
    return r;
}

}  // namespace

uint32_t CWaveFile::PlayWaveFile(CString& path) {
    return play(MciPort::DeviceWaveAudio, path, m_deviceId,
                [&](uint32_t code) { DisplayMciErrorMessage(path, code); });
}

uint32_t CWaveFile::StopWaveFile() {
    return stop(m_deviceId);
}

void CWaveFile::DisplayMciErrorMessage(CString&, uint32_t mciError) {
    showMciError(mciError);
}

// The path needs a drive letter when SoundMci is behind the port, for instance "D:\Track02.cda",
// because openTrack finds the drive by it.
uint32_t CCdaFile::PlayCDAudioFile(CString& path) {
    return play(MciPort::DeviceCdAudio, path, m_deviceId,
                [&](uint32_t code) { DisplayMciErrorMessage(path, code); });
}

uint32_t CCdaFile::StopCDAudioFile() {
    return stop(m_deviceId);
}

void CCdaFile::DisplayMciErrorMessage(CString&, uint32_t mciError) {
    showMciError(mciError);
}
