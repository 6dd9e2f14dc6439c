// Media control over a sound output: wave files and tracks of audio discs,
// each played on a thread of its own.
#include <algorithm>
#include <cctype>
#include <map>
#include <thread>

#include "disclibs/ferrow/drive_list.h"
#include "platform/audio/wave_player.h"
#include "sonwick/audio_sources.h"
#include "sonwick/internal.h"

namespace {
constexpr uint32_t kMciSector = 2352;
constexpr uint32_t kCdSectorsPerPiece = 8;         // about a tenth of a second
// run() sizes its single buffer by this value for both kinds of device. It must therefore stay at
// least kCdSectorsPerPiece * kMciSector, here 8 * 2352 = 18816 bytes, or a disc read would overrun
// the buffer.
constexpr uint32_t kWavePieceBytes = 8 * kMciSector;  // the same for CD-quality waves
constexpr uint16_t kPcmTag = 1;
constexpr uint16_t kPlayableBits = 16;

}  // namespace

namespace sonwick {

namespace {

std::mutex gDeviceMutex;
std::string gDevice = "default";

// ALSA on the device currently set.
class DeviceAlsaOutput : public platform::audio::SoundOutput {
  public:
    std::unique_ptr<platform::audio::PlaybackStream> open(const platform::audio::PcmWaveFormat& f,
                                                          std::string& why) override {
        // The device name is looked up at each open, so a new setting applies from the next stream
        // on, and a stream already playing stays where it is.
        return platform::audio::AlsaSoundOutput(SoundDeviceName()).open(f, why);
    }
};

}  // namespace

std::string SoundDeviceName() {
    // The lock covers the copy into the return value, so a caller gets a whole string even while
    // Sonwick_SetSoundDevice replaces it.
    std::lock_guard lock(gDeviceMutex);
    return gDevice;
}

MciPort& DefaultMci() {
    static DeviceAlsaOutput output;
    // SoundMci keeps a reference to the output, so the output is declared first: statics are
    // destroyed in reverse order, and it outlives the devices that mci still has to halt.
    static SoundMci mci(output);
    return mci;
}

std::string MciErrorText(uint32_t code) {
    switch (code) {
        case 0:
            return "The specified command was carried out.";
        case MciPort::ErrInvalidDeviceId:
            return "Invalid device ID.";
        case MciPort::ErrHardware:
            return "The device reported an error while playing.";
        case MciPort::ErrFileNotFound:
            return "Cannot find the specified file. Make sure the path and filename are correct.";
        case MciPort::ErrDeviceNotReady:
            return "The device is not ready.";
        case MciPort::ErrInvalidFile:
            return "The specified file cannot be played on the specified device.";
        case MciPort::ErrDeviceNotInstalled:
            return "No audio playback device is available.";
        default:
            return "";
    }
}

}  // namespace sonwick

void Sonwick_SetSoundDevice(const char* name) {
    std::lock_guard lock(sonwick::gDeviceMutex);
    sonwick::gDevice = name && *name ? name : "default";
}

// --- one open device --------------------------------------------------------------

namespace {

// Position and format belong to the device rather than to a playback, which is why Stop followed
// by Play carries on instead of starting over. While the thread runs, it alone uses wave and
// played; other threads touch only the two atomics until halt() has joined it.
struct Device {
    uint16_t type = 0;
    platform::audio::PcmWaveFormat format;
    std::unique_ptr<platform::audio::PlaybackStream> stream;  // opened, not yet playing
    // A wave file: its samples, read on.
    sonwick::WaveSource wave;
    // A disc track: the drive, the track's sectors and how far it played.
    CDrive* drive = nullptr;
    bool enumerated = false;  // the drive list was opened for this device
    uint32_t start = 0;
    uint32_t sectors = 0;
    uint32_t played = 0;

    std::thread thread;
    std::atomic<bool> stop{false};
    std::atomic<bool> ended{false};  // the thread has finished

    // Reads the next piece; 0 at the end or on a read error.
    uint32_t read(std::vector<uint8_t>& buffer) {
        if (type == MciPort::DeviceWaveAudio) return wave.Read(buffer.data(), kWavePieceBytes);
        if (played >= sectors) return 0;
        // The last piece is shortened to what remains: a track of 20 sectors is read as 8, 8 and
        // 4, the last giving 4 * 2352 = 9408 bytes, and the next call returns 0.
        const uint32_t n = std::min(kCdSectorsPerPiece, sectors - played);
        if (drive->ReadCDDA(start + played, buffer.data(), n, kMciSector, 0, nullptr, -1) != 0)
            return 0;
        // Advanced only after a good read, so a Play after a read error tries the same sectors
        // again.
        played += n;
        return n * kMciSector;
    }

    // Body of the playing thread. It owns the stream, which closes when the function returns, so
    // each later playback needs a new one.
    void run(std::unique_ptr<platform::audio::PlaybackStream> out) {
        std::vector<uint8_t> buffer(kWavePieceBytes);
        std::string why;
        bool ok = true;
        while (ok && !stop) {
            const uint32_t n = read(buffer);
            if (n == 0) break;
            ok = out->write(buffer.data(), n, why);
        }
        // A stop or a failed write discards what is still queued, so halt() need not wait for it
        // to sound. At the end of the data, or after a read error, the queue is played out first.
        if (stop || !ok)
            out->drop();
        else
            out->drain();
        // Set last, after the drain, so Play treats the device as still playing until the final
        // samples are out.
        ended = true;
    }

    void halt() {
        stop = true;
        if (thread.joinable()) thread.join();
        // Cleared after the join; otherwise the next run() would leave its loop before the first
        // piece. Without a thread the whole call changes nothing.
        stop = false;
    }
};

uint32_t openWave(Device& d, const std::string& path) {
    pcmwaveformat_tag f;
    uint32_t bytes = 0;
    const int r = CWaveFile().GetWaveInfo(path.c_str(), &f, bytes);
    if (r == cdwr::OpenFailed) return MciPort::ErrFileNotFound;
    // r is tested first because f is filled only once the header has been read. GetWaveInfo also
    // fails without a "data" chunk, so such a file ends here as invalid too.
    if (r != 0 || f.wFormatTag != kPcmTag || f.wBitsPerSample != kPlayableBits ||
        f.nChannels == 0 || f.nSamplesPerSec == 0)
        return MciPort::ErrInvalidFile;
    if (d.wave.Open(path) != 0) return MciPort::ErrInvalidFile;
    d.format.channels = f.nChannels;
    d.format.samplesPerSec = f.nSamplesPerSec;
    d.format.avgBytesPerSec = f.nAvgBytesPerSec;
    d.format.blockAlign = f.nBlockAlign;
    return 0;
}

uint32_t openTrack(Device& d, const std::string& path) {
    cdaformat_tag info;
    if (CCdaFile().GetCdaInfo(path.c_str(), &info) != 0) return MciPort::ErrFileNotFound;
    // The track record can also come from an ordinary file, but the samples need a drive, so the
    // path must begin with a letter and a colon.
    if (path.size() < 2 || path[1] != ':') return MciPort::ErrDeviceNotReady;
    const char letter = char(std::toupper(static_cast<unsigned char>(path[0])));
    d.drive = CDReader_GetDriveFromDriveLetter(letter);
    if (!d.drive) {
        // No enumeration is open: one for as long as the device is.
        InitCDDrives(0x80);
        // Remembered so that release() closes only an enumeration this device opened. It is set
        // before the second lookup, so a drive that is still not found gets cleaned up as well.
        d.enumerated = true;
        d.drive = CDReader_GetDriveFromDriveLetter(letter);
    }
    if (!d.drive) return MciPort::ErrDeviceNotReady;
    d.start = info.startSector;
    d.sectors = info.lengthSectors;
    d.drive->SetBlockSize(kMciSector, 0);
    return 0;
}

void release(Device& d) {
    // The thread must be joined before the drive list goes, since it reads through d.drive.
    d.halt();
    if (d.enumerated) ReleaseCDDrives();
    d.enumerated = false;
}

}  // namespace

struct SoundMci::Impl {
    explicit Impl(platform::audio::SoundOutput& o) : output(o) {}
    platform::audio::SoundOutput& output;
    std::mutex mutex;
    std::map<uint16_t, std::unique_ptr<Device>> devices;
    uint16_t lastId = 0;

    // The caller must hold the mutex, and the pointer is good only while the entry stays in the
    // map.
    Device* find(uint16_t id) {
        auto it = devices.find(id);
        return it == devices.end() ? nullptr : it->second.get();
    }
};

SoundMci::SoundMci(platform::audio::SoundOutput& output) : impl_(std::make_unique<Impl>(output)) {}

SoundMci::~SoundMci() {
    std::lock_guard lock(impl_->mutex);
    for (auto& [id, d] : impl_->devices) release(*d);
}

uint32_t SoundMci::Open(uint16_t deviceType, const std::string& element, uint16_t& deviceId) {
    deviceId = 0;
    auto d = std::make_unique<Device>();
    d->type = deviceType;
    // Stands for any device type other than the two handled below.
    uint32_t r = MciPort::ErrDeviceNotInstalled;
    if (deviceType == DeviceWaveAudio) r = openWave(*d, element);
    if (deviceType == DeviceCdAudio) r = openTrack(*d, element);
    if (r == 0) {
        std::string why;
        // Opening the output here reports a missing device or an unsupported format at Open rather
        // than at Play. The stream waits in the device for the first Play.
        d->stream = impl_->output.open(d->format, why);
        if (!d->stream) r = why == "no device" ? ErrDeviceNotInstalled : ErrInvalidFile;
    }
    if (r != 0) {
        release(*d);
        return r;
    }
    // Files, drives and output were opened without the lock, so a slow disc does not hold up calls
    // for other devices. Nobody else can reach the new device until it is in the map.
    std::lock_guard lock(impl_->mutex);
    // Ids count upwards and wrap: after 65535 comes 0, which is skipped because it means no
    // device, then 1, unless that one is still open.
    do {
        ++impl_->lastId;
    } while (impl_->lastId == 0 || impl_->devices.count(impl_->lastId));
    deviceId = impl_->lastId;
    impl_->devices[deviceId] = std::move(d);
    return 0;
}

uint32_t SoundMci::Play(uint16_t deviceId) {
    std::lock_guard lock(impl_->mutex);
    Device* d = impl_->find(deviceId);
    if (!d) return ErrInvalidDeviceId;
    if (d->thread.joinable() && !d->ended) return 0;  // playing already
    // The old thread has finished but must still be joined, because assigning to a joinable
    // std::thread terminates the program.
    d->halt();  // played to its end: on from there (nothing is left)
    d->ended = false;
    auto stream = std::move(d->stream);
    // The stream from Open serves the first Play only; every later one opens another here, on the
    // device set by then.
    if (!stream) {
        std::string why;
        stream = impl_->output.open(d->format, why);
        if (!stream) return why == "no device" ? ErrDeviceNotInstalled : ErrHardware;
    }
    // The thread keeps a bare pointer. It stays valid because the map owns the Device through a
    // unique_ptr, and release() joins the thread before the Device is destroyed.
    d->thread = std::thread([d, s = std::move(stream)]() mutable { d->run(std::move(s)); });
    return 0;
}

uint32_t SoundMci::Stop(uint16_t deviceId) {
    std::lock_guard lock(impl_->mutex);
    Device* d = impl_->find(deviceId);
    if (!d) return ErrInvalidDeviceId;
    // Joining under the mutex cannot deadlock, as run() never takes it. The device stays open and
    // keeps its position.
    d->halt();
    return 0;
}

uint32_t SoundMci::Close(uint16_t deviceId) {
    std::unique_ptr<Device> d;
    {
        std::lock_guard lock(impl_->mutex);
        auto it = impl_->devices.find(deviceId);
        if (it == impl_->devices.end()) return ErrInvalidDeviceId;
        // Taken out of the map under the lock, then halted outside it, so waiting for the thread
        // does not block other devices and no other call can find this one meanwhile.
        d = std::move(it->second);
        impl_->devices.erase(it);
    }
    release(*d);
    return 0;
}

std::string SoundMci::ErrorText(uint32_t code) {
    return sonwick::MciErrorText(code);
}
