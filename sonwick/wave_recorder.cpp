// The wave recorder: sound input written live as one track of a disc, or
// into a wave file on the image-file recorder.
#include <algorithm>
#include <cstring>

#include "platform/audio/riff.h"
#include "platform/audio/wave_input.h"
#include "sonwick/internal.h"

namespace {

constexpr uint32_t kRecorderSector = 2352;
constexpr uint32_t kTrackPregap = 150;
// The most sectors whose bytes a RIFF file holds below 4 GiB (its header
// counts 36 bytes besides the samples).
constexpr uint32_t kRiffSectors = (0xFFFFFFFFu - 36u) / kRecorderSector;

// The input serves one recorder: the one most recently constructed. The
// lock keeps a recorder from going away while a buffer reaches it.
std::mutex gCurrentMutex;
CWaveRecorder* gCurrent = nullptr;

using platform::audio::WaveInput;

platform::audio::PcmWaveFormat pcmFormat(const tWAVEFORMATEX& f) {
    platform::audio::PcmWaveFormat p;
    p.formatTag = f.wFormatTag;
    p.channels = f.nChannels;
    p.samplesPerSec = f.nSamplesPerSec;
    p.avgBytesPerSec = f.nAvgBytesPerSec;
    p.blockAlign = f.nBlockAlign;
    p.bitsPerSample = f.wBitsPerSample;
    return p;
}

}  // namespace

const char* CUserException::what() const noexcept {
    return "the command was ended after a message";
}

CWaveRecorder::CWaveRecorder() {
    std::lock_guard lock(gCurrentMutex);
    gCurrent = this;
}

CWaveRecorder::~CWaveRecorder() {
    // A recording still running is stopped first, so that the input no
    // longer fills the buffers freed below.
    if (m_capturing || m_writing) (void)StopRecord();
    freeBuffers();
    std::lock_guard lock(gCurrentMutex);
    if (gCurrent == this) gCurrent = nullptr;
}

void CWaveRecorder::SetWaveFileName(const char* path) {
    m_waveFileName = path ? path : "";
}

void CWaveRecorder::sendStatus(uint16_t code, uint32_t value1, uint32_t value2) {
    if (m_status) m_status(code, nullptr, value1, value2);
}

void CWaveRecorder::reportEnd() {
    if (!m_ended.exchange(true)) sendStatus(cdwr::StatusRecordEnded, 0, 0);
}

void CWaveRecorder::freeBuffers() {
    sonwick::FreeLocked(m_captureMemory, m_captureBytes);
    m_captureMemory = nullptr;
    m_captureBytes = 0;
    for (auto& h : m_headers) h = WaveHeader{};
}

uint32_t CWaveRecorder::StartRecord(CDriveEx* recorder, CDWriterStatusProc status,
                                    CDWriterNotifyProc notify, void* context,
                                    tWAVEFORMATEX* format) {
    m_status = status;
    m_notify = notify;
    m_recorder = recorder;
    if (!recorder) return cdwr::NoRecorder;
    m_waveFormat = format ? *format : tWAVEFORMATEX{};

    DRIVE_INFO info;
    recorder->GetDriveInfo(&info);
    m_imageTarget = info.DriveType() == DRIVE_INFO::kImageFileRecorder;
    m_writtenSectors = 0;
    if (m_imageTarget) {
        auto disc = std::make_unique<DISC_SESSION_TRACK_INFO>();
        int changed = 0;
        if (uint32_t r = recorder->GetDiscSessionTrackInfo(disc.get(), nullptr, nullptr, changed, 1))
            return r;
        m_capacity = std::min(disc->FreeBlocks(), kRiffSectors);
        m_waveFile = std::make_unique<platform::audio::WaveWriter>();
        if (m_waveFileName.empty() || !m_waveFile->create(m_waveFileName, pcmFormat(m_waveFormat))) {
            m_waveFile.reset();
            sonwick::ShowMessage("Open wave file failed", platform::ports::MsgButtons::Ok,
                                 platform::ports::MsgIcon::Error);
            throw CUserException();
        }
        m_writing = true;
    } else if (uint32_t r = openDisc(context)) {
        return r;
    }

    freeBuffers();
    m_captureBytes = kBuffers * kBufferBytes;
    m_captureMemory = static_cast<uint8_t*>(sonwick::AllocLocked(m_captureBytes));
    if (!m_captureMemory) {
        m_captureBytes = 0;
        abandonTarget();
        return cdwr::NoMemory;
    }
    for (int i = 0; i < kBuffers; ++i)
        m_headers[i] = {m_captureMemory + size_t(i) * kBufferBytes, kBufferBytes, 0};

    m_startSent = false;
    if (uint32_t r = openInput()) {
        abandonTarget();
        return r;
    }
    m_capturing = true;
    sendStatus(cdwr::StatusRecordStarted, m_writtenSectors, m_capacity);
    openStartGate();
    return 0;
}

// A disc: one open track-at-once track of 2,352-byte sectors after a
// 150-sector pre-gap, the disc's free blocks as capacity.
uint32_t CWaveRecorder::openDisc(void* context) {
    auto disc = std::make_unique<DISC_SESSION_TRACK_INFO>();
    int changed = 0;
    if (uint32_t r = m_recorder->GetDiscSessionTrackInfo(disc.get(), nullptr, nullptr, changed, 1))
        return r;
    m_capacity = disc->FreeBlocks();
    if (uint32_t r = m_recorder->CreateCD(0, 1, 0, 1, m_capacity, 0, 1, m_status, m_notify, context,
                                          nullptr, 0, 1))
        return r;
    m_writing = true;
    uint32_t r = m_recorder->CreateSession(0, 0, kRecorderSector, 0, 0, 0, 0, 0, nullptr, nullptr,
                                           nullptr, 0, nullptr, 0, nullptr, 0, 0);
    if (r == 0)
        r = m_recorder->CreateTrack(0, 0, kRecorderSector, 0, 0, 0, 0, kTrackPregap, nullptr,
                                    nullptr, nullptr);
    if (r == 0) r = m_recorder->StartWriteCD();
    if (r != 0) abandonTarget();
    return r;
}

// Opens the input, queues the buffers and starts capturing: 0 or 700.
uint32_t CWaveRecorder::openInput() {
    m_ownInput.reset();
    m_waveIn = sonwick::WaveInputPort();
    if (!m_waveIn) {
        m_ownInput = std::make_unique<platform::audio::AlsaWaveInput>(sonwick::SoundDeviceName());
        m_waveIn = m_ownInput.get();
    }
    std::string why;
    const auto callback = [](WaveInput::Message m, uint8_t* buffer, size_t bytes) {
        WaveInDataProc(int(m), buffer, uint32_t(bytes));
    };
    bool ok = m_waveIn->open(pcmFormat(m_waveFormat), callback, why);
    for (int i = 0; ok && i < kBuffers; ++i) {
        ok = m_waveIn->queue(m_headers[i].lpData, m_headers[i].dwBufferLength);
        if (ok) m_headers[i].dwFlags = 1;  // prepared and queued
    }
    ok = ok && m_waveIn->start();
    if (!ok) {
        openStartGate();  // buffers handed back now must not wait for it
        m_waveIn->close();
        for (auto& h : m_headers) h.dwFlags = 0;
        m_waveIn = nullptr;
        m_ownInput.reset();
        return cdwr::WaveInFailed;
    }
    return 0;
}

// A start that failed after the target was opened ends it, so that the
// host's StopRecord has nothing to close.
void CWaveRecorder::abandonTarget() {
    if (!m_writing.exchange(false)) return;
    std::lock_guard lock(m_writeMutex);
    if (m_imageTarget) {
        if (m_waveFile) m_waveFile->abandon();
    } else {
        m_recorder->StopCD();
        m_recorder->CloseCD();
    }
}

void CWaveRecorder::WaveInDataProc(int message, uint8_t* buffer, uint32_t bytesRecorded) {
    std::lock_guard lock(gCurrentMutex);
    CWaveRecorder* r = gCurrent;
    if (!r) return;
    if (message == int(WaveInput::Message::Opened)) {
        r->m_ended = false;
        return;
    }
    // Only the buffers of the current recorder's own capture memory.
    if (!r->m_captureMemory || buffer < r->m_captureMemory ||
        buffer >= r->m_captureMemory + r->m_captureBytes)
        return;
    r->bufferFull(buffer, bytesRecorded);
}

void CWaveRecorder::openStartGate() {
    m_startSent = true;
    m_startSent.notify_all();
}

void CWaveRecorder::bufferFull(uint8_t* buffer, uint32_t bytesRecorded) {
    // The first buffer may be full before StartRecord has sent status 30.
    m_startSent.wait(false);
    const uint32_t bytes = std::min(bytesRecorded, kBufferBytes);
    const auto sectors = uint16_t((bytes + kRecorderSector - 1) / kRecorderSector);
    if (uint64_t(m_writtenSectors) + sectors > m_capacity) {
        reportEnd();  // the buffer is neither written nor queued again
        return;
    }
    if (sectors == 0 || !m_writing) return;
    uint32_t error = 0;
    {
        std::lock_guard lock(m_writeMutex);
        if (!m_writing) return;  // StopRecord closed the target meanwhile
        std::memset(buffer + bytes, 0, size_t(sectors) * kRecorderSector - bytes);
        if (m_imageTarget)
            error = m_waveFile->write(buffer, bytes) ? 0 : cdwr::WaveWriteFailed;
        else
            error = m_recorder->WriteCD(buffer, sectors, kRecorderSector);
    }
    if (error != 0) {
        sendStatus(cdwr::StatusRecordError, error, 0);
        reportEnd();
        return;
    }
    m_writtenSectors += sectors;
    sendStatus(cdwr::StatusRecordProgress, m_writtenSectors, m_capacity);
    if (!m_waveIn->queue(buffer, kBufferBytes)) {
        sendStatus(cdwr::StatusRecordError, cdwr::WaveInFailed, 0);
        reportEnd();
    }
}

uint32_t CWaveRecorder::StopRecord() {
    uint32_t result = 0;
    // Buffers that arrive once the flag is clear are dropped; the lock
    // waits for a write under way.
    if (m_writing.exchange(false)) {
        std::lock_guard lock(m_writeMutex);
        if (m_imageTarget) {
            result = m_waveFile && m_waveFile->finish() ? 0 : cdwr::WaveWriteFailed;
        } else {
            const uint32_t track = m_recorder->CloseTrack();
            const uint32_t session = m_recorder->CloseSession();
            const uint32_t disc = m_recorder->CloseCD();
            result = track ? track : session ? session : disc;
        }
    }
    if (m_capturing.exchange(false)) {
        // The queued buffers come back through the callback and are dropped.
        m_waveIn->reset();
        for (auto& h : m_headers) h.dwFlags = 0;
        m_waveIn->close();
        m_waveIn = nullptr;
        m_ownInput.reset();
        sendStatus(cdwr::StatusRecordStopped, m_writtenSectors, m_capacity);
    }
    return result;
}
