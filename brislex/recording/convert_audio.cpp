/*
 * Converts one audio source, a disc track, MP3, WMA or wave file, into a target file while a
 * dialog shows the progress. OnInitDialog arms a timer whose first tick runs the whole conversion
 * inside OnTimer and then closes the dialog. runConversion picks a route by source kind; the route
 * opens a Sink for the target kind, and readBlocks, decodeInto or ConvertWave's own loop feeds it
 * chunk by chunk. afterChunk runs the pending events between chunks, which is how OnCancel gets to
 * set cancel_, and closeTarget then keeps or drops the target by that flag and the status.
 */
#include "brislex/recording/convert_audio.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <new>
#include <system_error>
#include <vector>

#include "brislex/document/app.h"
#include "brislex/document/log.h"
#include "brislex/document/name_utils.h"
#include "brislex/document/string_table.h"
#include "disclibs/corvel/mp3_decoder.h"
#include "disclibs/ferrow/drive.h"
#include "disclibs/ferrow/drive_list.h"
#include "disclibs/osgood/wma_encoder.h"
#include "disclibs/osgood/wma_player.h"
#include "disclibs/tamsin/mp3_encoder.h"
#include "platform/audio/riff.h"
#include "platform/files/save_file.h"
#include "sonwick/sonwick.h"

namespace brislex {

namespace {

using platform::ports::MsgButtons;
using platform::ports::MsgIcon;
using platform::ports::MsgResult;
namespace Kind = AudioSourceKind;
namespace St = ConvertStatus;

// String numbers of the dialog.
constexpr uint32_t IDS_INSUFFICIENT_MEMORY = 165;
constexpr uint32_t IDS_FAILED_TO_OPEN_FILE = 223;
constexpr uint32_t IDS_FILE_IO_ERROR = 224;
constexpr uint32_t IDS_DELETE_OUTPUT = 225;
constexpr uint32_t IDS_READING_TRACK = 249;
constexpr uint32_t IDS_EXTRACTING_CDDA = 250;
constexpr uint32_t IDS_MP3_TO_WAVE = 371;
constexpr uint32_t IDS_CONVERSION_SPEED = 387;
constexpr uint32_t IDS_WMA_TO_MP3 = 470;
constexpr uint32_t IDS_MP3_TO_WMA = 471;
constexpr uint32_t IDS_WMA_TO_WAVE = 472;
constexpr uint32_t IDS_CD_TO_WMA = 473;
constexpr uint32_t IDS_NO_WMA_ENCODER = 474;
constexpr uint32_t IDS_WAVE_TO_WMA = 475;
constexpr uint32_t IDS_CD_TO_MP3 = 478;
constexpr uint32_t IDS_WAVE_TO_MP3 = 479;
constexpr const char* kSourceOpenError = "Error in open source file";

constexpr int kTargetShownLength = 44;
constexpr int kHighestReadSpeed = 255;
constexpr std::chrono::milliseconds kSeekSettle{500};
constexpr std::chrono::milliseconds kLastChunkRetryWait{5000};
constexpr std::chrono::milliseconds kCdaRetryWait{100};
constexpr int kCdaRetries = 5;
// Blocks given up at the end of a track when its last chunk does not read.
constexpr uint32_t kRetryDropBlocks = 2;
constexpr double kSingleSpeedKb = 150.0;  // KB/s of 1x
constexpr mode_t kTargetMode = 0644;

// A directory can pass the access check too, so it is ruled out separately.
bool fileOpens(const std::string& path) {
    return ::access(path.c_str(), R_OK) == 0 && !std::filesystem::is_directory(path);
}

// The error code overload keeps a failed removal, such as of a file that is not there, from
// throwing.
void removeTarget(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

}  // namespace

// --- Targets ------------------------------------------------------------------

// A target file being written. Nothing appears under the target's name
// before finish(); discard() leaves no trace of this conversion.
class CDlgConvertAudio::Sink {
  public:
    // Sinks are deleted through this base type, and Mp3Sink relies on that to shut its encoder
    // down.
    virtual ~Sink() = default;
    [[nodiscard]] virtual bool write(const uint8_t* data, size_t size) = 0;
    // Completes the file; `flush` asks the encoder for the rest first.
    [[nodiscard]] virtual bool finish(bool flush) = 0;
    virtual void discard() = 0;
};

namespace {

// Writes PCM data with a wave header. No encoder holds data back, so finish() ignores the flush
// flag.
class WaveSink : public CDlgConvertAudio::Sink {
  public:
    bool create(const std::string& path, const platform::audio::PcmWaveFormat& format) {
        return wave_.create(path, format);
    }
    bool write(const uint8_t* data, size_t size) override { return wave_.write(data, size); }
    bool finish(bool) override { return wave_.finish(); }
    void discard() override { wave_.abandon(); }

  private:
    platform::audio::WaveWriter wave_;
};

// Writes the bytes as they come, with no header. file_ is null until create(), so create() must
// come before write(), finish() and discard().
class RawSink : public CDlgConvertAudio::Sink {
  public:
    bool create(const std::string& path) {
        file_ = std::make_unique<platform::files::SaveFile>(path, kTargetMode);
        return file_->open();
    }
    bool write(const uint8_t* data, size_t size) override { return file_->write(data, size); }
    bool finish(bool) override { return file_->commit(); }
    void discard() override { file_->discard(); }

  protected:
    std::unique_ptr<platform::files::SaveFile> file_;
};

// MP3 bytes from the encoder job, with room for the largest chunk passed.
class Mp3Sink : public RawSink {
  public:
    // Runs on early returns as well, so a started encoder job is closed even when the target could
    // not be created.
    ~Mp3Sink() override {
        if (started_) {
            tamsin::CleanEncoder();
            tamsin::CloseEncodeJob();
        }
    }
    // Must come before write(), because it sizes the output buffer. largestChunk is the most bytes
    // a later write() may pass: OutputBound turns it into the room the encoded form of one chunk
    // can need.
    bool start(const uint8_t* format, int bitRate, int mode, uint32_t largestChunk) {
        started_ = tamsin::IniEncoder(format, bitRate, mode, nullptr) == 1;
        out_.resize(tamsin::OutputBound(largestChunk));
        return started_;
    }
    bool write(const uint8_t* data, size_t size) override {
        const uint32_t n =
            tamsin::EncodeBuffer(data, out_.data(), uint32_t(out_.size()), uint32_t(size));
        return file_->write(out_.data(), n);
    }
    // With flush set, calls without input draw out what the encoder still holds until it returns 0
    // bytes, and then the file is committed. Without flush the file is committed as it stands,
    // which is how a cancelled conversion is kept.
    bool finish(bool flush) override {
        bool ok = true;
        while (flush && ok) {
            const uint32_t n = tamsin::EncodeBuffer(nullptr, out_.data(), uint32_t(out_.size()), 0);
            if (n == 0) break;
            ok = file_->write(out_.data(), n);
        }
        return ok && file_->commit();
    }

  private:
    bool started_ = false;
    std::vector<uint8_t> out_;
};

// The encoder opens and writes the target itself, so start() takes the path and there is no
// create(). After discard() enc_ is null, and write() and finish() then report failure.
class WmaSink : public CDlgConvertAudio::Sink {
  public:
    bool start(const uint8_t* format, int bitRate, const std::string& path) {
        return enc_->Initialize(format, bitRate, path) == 1;
    }
    bool write(const uint8_t* data, size_t size) override {
        return enc_ && enc_->EncodeAndWriteBuffer(data, uint32_t(size)) == 1;
    }
    bool finish(bool) override { return enc_ && enc_->EndEncode() == 1; }
    // Dropping the encoder drops its unfinished file.
    void discard() override { enc_.reset(); }

  private:
    std::unique_ptr<osgood::CWmaEnc> enc_ = std::make_unique<osgood::CWmaEnc>();
};

}  // namespace

// --- The dialog ---------------------------------------------------------------

ConvertAudioEnvironment ApplicationBuffer(CBrislexApp& app) {
    ConvertAudioEnvironment env;
    env.buffer = app.m_writeBuffer1;
    // Without a buffer the size is 0 as well, which makes runConversion report insufficient memory
    // instead of reading into nothing.
    env.bufferSize = app.m_writeBuffer1 ? app.m_bufferSize : 0;
    return env;
}

CDlgConvertAudio::CDlgConvertAudio(std::string sourceName, std::string targetPath, int bitRate,
                                   int channelMode, uint8_t sourceKind, uint8_t targetKind,
                                   ConvertAudioEnvironment environment)
    : m_sourceName(std::move(sourceName)),
      m_targetPath(std::move(targetPath)),
      m_bitRate(bitRate),
      m_channelMode(channelMode),
      m_sourceKind(sourceKind),
      m_targetKind(targetKind),
      env_(environment) {}

CDlgConvertAudio::~CDlgConvertAudio() = default;

// Describes the blocks for a disc source. With a null drive ConvertCDTrack looks the drive up from
// the source name, while a block range fails. A nonzero raw copies the blocks unchanged; 0
// extracts audio into a wave file.
void CDlgConvertAudio::SetSourceTrack(CDrive* drive, uint32_t start, uint32_t count,
                                      uint32_t blockSize, int raw) {
    m_drive = drive;
    m_start = start;
    m_count = count;
    m_blockSize = blockSize;
    m_raw = raw;
}

void CDlgConvertAudio::OnInitDialog(DialogView& view) {
    attach(&view);
    m_percentText = "0%";
    view.setText(kSourceText, m_sourceName);
    view.setText(kTargetText, m_targetPath);
    view.setText(kPercentText, m_percentText);
    view.setProgressRange(kProgressBar, 0, 100);
    buffer_ = env_.buffer;
    // Whole CD blocks that fit the buffer, capped at the limit for one read. A buffer smaller than
    // one block gives 0, which runConversion rejects.
    blocksPerChunk_ = std::min(env_.bufferSize / kCdBlock, kMaxBlocksPerChunk);
    bytesPerChunk_ = blocksPerChunk_ * kCdBlock;
    // The timer lets this method return before the long conversion begins.
    view.setTimer(kTimer, 100);
}

void CDlgConvertAudio::OnTimer(int timer) {
    if (timer != kTimer) return;
    // The timer is stopped first because the conversion runs pending events, and another tick
    // among them would start a second conversion inside the first.
    if (view()) view()->killTimer(kTimer);
    try {
        status_ = runConversion();
    } catch (const std::bad_alloc&) {
        ShowMessageId(IDS_INSUFFICIENT_MEMORY, MsgButtons::Ok, MsgIcon::Error);
        status_ = St::OutOfMemory;
    }
    finishDialog();
}

uint32_t CDlgConvertAudio::runConversion() {
    // Thrown on purpose: OnTimer's handler then shows the same message as for a real allocation
    // failure.
    if (!buffer_ || blocksPerChunk_ == 0) throw std::bad_alloc();
    switch (m_sourceKind) {
        case Kind::BlockRange:
            if (!m_drive) return St::SourceFailed;
            return ExtractTrack(m_drive, m_start, m_count, m_blockSize, m_raw, m_targetPath);
        case Kind::CdaFile:
        case Kind::DiscTrack:
            // MP3 and WMA targets need a bit rate, a wave target does not. With a bit rate of 0
            // nothing is converted and the status is Done.
            if (((m_targetKind == Kind::Mp3 || m_targetKind == Kind::Wma) && m_bitRate) ||
                m_targetKind == Kind::Wave)
                return ConvertCDTrack();
            return St::Done;
        case Kind::Wave:
            return m_bitRate ? ConvertWave() : St::Done;
        case Kind::Mp3:
            return ConvertMp3();
        case Kind::Wma:
            return ConvertWma();
        default:
            return St::SourceFailed;
    }
}

void CDlgConvertAudio::finishDialog() {
    // Covers a cancel that arrived while the route itself still ended with Done. An error status
    // is kept, and IDOK is given just for Done without a cancel.
    if (cancel_ && status_ == St::Done) status_ = St::Cancelled;
    if (status_ != St::Done && status_ != St::Cancelled)
        LogLine("Audio conversion of \"" + m_sourceName + "\" ended with status " +
                std::to_string(status_));
    if (view()) view()->endDialog(!cancel_ && status_ == St::Done ? IDOK : IDCANCEL);
}

// Sets the flag and stops nothing itself. The running loop sees it when afterChunk returns, so the
// chunk in hand is still written.
void CDlgConvertAudio::OnCancel() {
    if (ShowMessageId(IDS_CANCEL_OPERATION, MsgButtons::YesNo, MsgIcon::Question) == MsgResult::Yes)
        cancel_ = true;
}

void CDlgConvertAudio::OnProgress(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (message != WM_PROGRESS || wParam != kProgressParam || !view()) return;
    const int percent = int(lParam);
    view()->setProgressPos(kProgressBar, percent);
    m_percentText = FormatPrintf("%d", percent) + "%";
    view()->setText(kPercentText, m_percentText);
    view()->setText(kSourceText, m_sourceName);
    view()->setText(kTargetText, m_targetPath);
}

std::chrono::steady_clock::time_point CDlgConvertAudio::now() const {
    return env_.clock ? env_.clock->monotonic() : std::chrono::steady_clock::now();
}

void CDlgConvertAudio::sleepFor(std::chrono::milliseconds ms) {
    (env_.sleeper ? *env_.sleeper : platform::ports::SystemSleeper::instance()).sleepFor(ms);
}

// A title of 0 leaves the caption alone, as ExtractTrack needs after setting its own. The clock
// for the speed display starts here, so this must run before the first chunk.
void CDlgConvertAudio::begin(uint32_t title) {
    if (title && view()) view()->setCaption(LoadString(title));
    if (view()) {
        view()->setText(kTargetText, CompactPath(m_targetPath, kTargetShownLength));
        view()->setProgressPos(kProgressBar, 0);
    }
    started_ = now();
}

bool CDlgConvertAudio::afterChunk(int percent, double bytesForSpeed, double bytesPerKb) {
    lastPercent_ = std::clamp(percent, 0, 100);
    OnProgress(WM_PROGRESS, kProgressParam, lastPercent_);
    // The speed is refreshed once in kSpeedInterval chunks and not before a whole second has
    // passed, which also avoids dividing by 0. For example, 3,072,000 bytes in 10 seconds at 1024
    // bytes per KB are 300 KB/s, shown with 300 / 150 = 2.0 as the multiple of single speed.
    if (++chunkCounter_ % kSpeedInterval == 0 && view()) {
        const auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>(now() - started_).count();
        if (seconds >= 1) {
            const double kb = bytesForSpeed / double(seconds) / bytesPerKb;
            view()->setText(kSpeedText,
                            FormatString(IDS_CONVERSION_SPEED,
                                         {InsertThousandsSeparators(std::to_string(uint64_t(kb))),
                                          FormatPrintf("%.1f", kb / kSingleSpeedKb)}));
        }
    }
    // OnCancel can run inside this call, so cancel_ is read after it.
    if (UiHost* ui = CurrentPorts().ui) ui->runPendingEvents();
    return cancel_;
}

void CDlgConvertAudio::ShowTargetOpenFailure() {
    ShowMessage(FormatString(IDS_FAILED_TO_OPEN_FILE, {m_targetPath}), MsgButtons::Ok,
                MsgIcon::Error);
}

uint32_t CDlgConvertAudio::closeTarget(Sink& sink, uint32_t status, bool flushEncoder) {
    // The cancel flag is looked at before the status, because the loops leave with Done after a
    // cancel. The user then chooses: Yes drops the sink before removing the file by name, No
    // completes the file with what was written so far, without asking the encoder for its rest.
    // Either answer returns Cancelled.
    if (cancel_) {
        const bool remove = ShowMessage(FormatString(IDS_DELETE_OUTPUT, {m_targetPath}),
                                        MsgButtons::YesNo, MsgIcon::Question) == MsgResult::Yes;
        if (remove) {
            sink.discard();
            removeTarget(m_targetPath);
        } else if (!sink.finish(false)) {
            ShowMessageId(IDS_FILE_IO_ERROR, MsgButtons::Ok, MsgIcon::Error);
        }
        return St::Cancelled;
    }
    if (status != St::Done) {
        sink.discard();
        return status;
    }
    // A conversion can still fail here, when the last encoded bytes or the completed file cannot
    // be written, so the target is dropped as after a write error.
    if (!sink.finish(flushEncoder)) {
        ShowMessageId(IDS_FILE_IO_ERROR, MsgButtons::Ok, MsgIcon::Error);
        sink.discard();
        return St::FileError;
    }
    return St::Done;
}

// --- Disc tracks ----------------------------------------------------------------

bool CDlgConvertAudio::findCdaTrack(uint32_t& start, uint32_t& count) {
    // Makes up to six attempts with five waits of 100 ms between them, so a record that stays
    // unreadable costs about half a second. A record with 0 sectors also counts as not found.
    for (int attempt = 0; !Sonwick_ReadCdaRecord(m_sourceName.c_str()); ++attempt) {
        if (attempt == kCdaRetries) return false;
        sleepFor(kCdaRetryWait);
    }
    CAudioNode node(nullptr, 0, m_sourceName.c_str(), Kind::CdaFile);
    start = node.m_startSector;
    count = node.m_sectors;
    return count > 0;
}

uint32_t CDlgConvertAudio::ConvertCDTrack() {
    CDrive* drive = m_drive;
    uint32_t start = m_start, count = m_count;
    // A drive given by SetSourceTrack is used with its stored range. Otherwise the first character
    // of the source name is the drive letter; a disc track then starts at 0 with the stored count,
    // and a CDA file supplies both numbers from its record.
    if (!drive) {
        if (m_sourceName.empty()) return St::SourceFailed;
        drive = CDReader_GetDriveFromDriveLetter(
            char(std::toupper(static_cast<unsigned char>(m_sourceName[0]))));
        if (!drive) return St::SourceFailed;
        if (m_sourceKind == Kind::DiscTrack) start = 0;
        if (m_sourceKind == Kind::CdaFile && !findCdaTrack(start, count)) return St::SourceFailed;
    }
    if (m_targetKind == Kind::Wave)
        return ExtractTrack(drive, start, count, kCdBlock, 0, m_targetPath);

    const platform::audio::PcmWaveFormat cd;
    uint8_t format[16];
    cd.toBytes(format);
    std::unique_ptr<Sink> sink;
    if (m_targetKind == Kind::Mp3) {
        begin(IDS_CD_TO_MP3);
        auto mp3 = std::make_unique<Mp3Sink>();
        // The encoder is started before the target is created, so settings it refuses leave the
        // target untouched.
        if (!mp3->start(format, m_bitRate, m_channelMode, bytesPerChunk_)) return St::EncoderFailed;
        if (!mp3->create(m_targetPath)) {
            ShowTargetOpenFailure();
            return St::TargetFailed;
        }
        sink = std::move(mp3);
    } else {
        begin(IDS_CD_TO_WMA);
        auto wma = std::make_unique<WmaSink>();
        if (!wma->start(format, m_bitRate, m_targetPath)) {
            ShowMessage(kSourceOpenError, MsgButtons::Ok, MsgIcon::None);
            return St::TargetFailed;
        }
        sink = std::move(wma);
    }
    // No retry of the last chunk here, which also selects KB of 1,000 bytes for the speed display.
    const uint32_t status = readBlocks(drive, start, count, kCdBlock, false, false, *sink);
    return closeTarget(*sink, status, true);
}

uint32_t CDlgConvertAudio::ExtractTrack(CDrive* drive, uint32_t start, uint32_t count,
                                        uint32_t blockSize, int raw, const std::string& target) {
    // The caption for audio replaces the general one set just before it, and begin(0) then keeps
    // it.
    if (view()) {
        view()->setCaption(LoadString(IDS_READING_TRACK));
        if (!raw) view()->setCaption(LoadString(IDS_EXTRACTING_CDDA));
    }
    begin(0);
    std::unique_ptr<Sink> sink;
    bool created = false;
    if (raw) {
        auto file = std::make_unique<RawSink>();
        created = file->create(target);
        sink = std::move(file);
    } else {
        auto wave = std::make_unique<WaveSink>();
        created = wave->create(target, platform::audio::PcmWaveFormat{});
        sink = std::move(wave);
    }
    if (!created) {
        ShowMessage(FormatString(IDS_FAILED_TO_OPEN_FILE, {target}), MsgButtons::Ok,
                    MsgIcon::Error);
        return St::TargetFailed;
    }
    const uint32_t status = readBlocks(drive, start, count, blockSize, raw != 0, true, *sink);
    return closeTarget(*sink, status, false);
}

// Reads `count` blocks from `start` in chunks into `sink`: the read speed
// for audio, the block size, the seek and its settling wait, then the
// chunks; the read speed goes back to the highest afterwards.
uint32_t CDlgConvertAudio::readBlocks(CDrive* drive, uint32_t start, uint32_t count,
                                      uint32_t blockSize, bool raw, bool retryLast, Sink& sink) {
    // Checked before the read speed is touched, so this early return has nothing to put back.
    if (const uint32_t r = drive->SetBlockSize(blockSize, raw ? 1 : 0)) return r;
    const uint8_t audioSpeed = drive->m_DriveInfo.AudioReadSpeed();
    const bool speedChanged = !raw && audioSpeed != 0;
    if (speedChanged) (void)drive->SetReadSpeed(audioSpeed);  // a drive may refuse; reading goes on
    (void)drive->Seek(start);  // only positions the head; the reads report errors
    sleepFor(kSeekSettle);
    uint32_t status = St::Done;
    // Blocks larger than a CD block lower the count so that a chunk still fits the buffer; smaller
    // ones leave it at blocksPerChunk_. The max keeps a block size of 0 from dividing.
    const uint32_t perChunk = std::min(blocksPerChunk_, bytesPerChunk_ / std::max(blockSize, 1u));
    uint32_t done = 0;
    while (done < count) {
        uint32_t n = std::min(perChunk, count - done);
        // Captures done by reference, so the shortened retry starts at the same block as the
        // failed read.
        auto read = [&](uint32_t blocks) {
            return raw ? drive->Read(start + done, buffer_, blocks, blockSize, nullptr)
                       : drive->ReadCDDA(start + done, buffer_, blocks, blockSize, 0, nullptr);
        };
        if (const uint32_t r = read(n)) {
            status = r;
            // Just the chunk that reaches the end is retried, and it needs three blocks so that
            // one is left after dropping two. With 50 blocks and 20 per chunk, the last chunk
            // takes 10 from block 40; after the wait 8 are read, count becomes 48 and the
            // percentage still reaches 100. If the retry fails too, the first error is returned.
            if (!retryLast || n < 3 || done + n < count) break;
            sleepFor(kLastChunkRetryWait);
            n -= kRetryDropBlocks;
            if (read(n) != 0) break;
            status = St::Done;
            count = done + n;  // the track ends before its last blocks
        }
        if (!sink.write(buffer_, size_t(n) * blockSize)) {
            ShowMessageId(IDS_FILE_IO_ERROR, MsgButtons::Ok, MsgIcon::Error);
            status = St::FileError;
            break;
        }
        done += n;
        // A track read counts KB of 1,024 bytes, an encoded CD track of 1,000.
        if (afterChunk(int(uint64_t(done) * 100 / count), double(done) * blockSize,
                       retryLast ? 1024.0 : 1000.0))
            break;
    }
    // The loop is left by break and not by return, so the speed goes back after errors and a
    // cancel too.
    if (speedChanged) (void)drive->SetReadSpeed(kHighestReadSpeed);
    return status;
}

// --- Decoded sources --------------------------------------------------------------

uint32_t CDlgConvertAudio::decodeInto(Sink& sink,
                                      const std::function<uint32_t(uint8_t*, uint32_t)>& next,
                                      const std::function<uint32_t()>& percent) {
    // Keeps a decoded chunk within the shared buffer and within the kDecodeBytes that ConvertWma
    // announces to the MP3 encoder.
    const uint32_t room = std::min(kDecodeBytes, env_.bufferSize);
    uint64_t decoded = 0;
    for (;;) {
        const uint32_t n = next(buffer_, room);
        // A count of 0 ends the loop as the end of the source.
        if (n == 0) break;
        if (n == 1) continue;  // the WMA decoder had nothing ready this round
        if (!sink.write(buffer_, n)) {
            ShowMessageId(IDS_FILE_IO_ERROR, MsgButtons::Ok, MsgIcon::Error);
            return St::FileError;
        }
        decoded += n;
        if (afterChunk(int(percent()), double(decoded), 1024.0)) break;
    }
    // Also reached after a cancel; closeTarget tells the two apart by cancel_.
    return St::Done;
}

uint32_t CDlgConvertAudio::ConvertMp3() {
    corvel::Mp3Handle mp3 =
        fileOpens(m_sourceName) ? corvel::Mp3Open(m_sourceName.c_str()) : nullptr;
    if (!mp3) {
        ShowMessage(kSourceOpenError);
        return St::SourceFailed;
    }
    // Closes the decoder on each return below. It is declared before the sink, so the sink is
    // destroyed first.
    struct Closer {
        corvel::Mp3Handle h;
        ~Closer() { corvel::Mp3Close(h); }
    } closer{mp3};
    uint8_t format[16];
    // The 16 format bytes describe the decoded sound and go to the WMA encoder or into the wave
    // header, so the target keeps the source's format.
    corvel::MPEG_Args::GetHeaderInfo(mp3, format);
    std::unique_ptr<Sink> sink;
    if (m_targetKind == Kind::Wma) {
        auto wma = std::make_unique<WmaSink>();
        if (!wma->start(format, m_bitRate, m_targetPath)) {
            ShowMessage(kSourceOpenError);
            return St::TargetFailed;
        }
        begin(IDS_MP3_TO_WMA);
        sink = std::move(wma);
    } else {
        begin(IDS_MP3_TO_WAVE);
        auto wave = std::make_unique<WaveSink>();
        if (!wave->create(m_targetPath, platform::audio::PcmWaveFormat::fromBytes(format))) {
            ShowTargetOpenFailure();
            return St::TargetFailed;
        }
        sink = std::move(wave);
    }
    const uint32_t status = decodeInto(
        *sink, [&](uint8_t* b, uint32_t n) { return corvel::GetNextBuffer(mp3, b, n); },
        [&] { return corvel::MPEG_Args::GetPercentPos(mp3); });
    return closeTarget(*sink, status, true);
}

uint32_t CDlgConvertAudio::ConvertWma() {
    if (!fileOpens(m_sourceName)) {
        ShowMessage(kSourceOpenError);
        return St::SourceFailed;
    }
    uint8_t format[16];
    {
        // A separate player checks the file and reads its format; the inner scope destroys it
        // before the decoder opens the same file.
        osgood::CWmaPlayer probe;
        if (!probe.Init() || !probe.IsWmaFile(m_sourceName)) return St::SourceFailed;
        (void)probe.GetTotalDuration();  // the length is not needed to convert
        if (!probe.GetTrackHeaderInfo(format)) return St::SourceFailed;
    }
    osgood::CWmaPlayer decoder;
    if (!decoder.Init() || decoder.OpenWmaFile(m_sourceName) != 1) return St::SourceFailed;
    std::unique_ptr<Sink> sink;
    if (m_targetKind == Kind::Mp3) {
        auto mp3 = std::make_unique<Mp3Sink>();
        if (!mp3->start(format, m_bitRate, m_channelMode, kDecodeBytes)) return St::EncoderFailed;
        if (!mp3->create(m_targetPath)) {
            ShowTargetOpenFailure();
            return St::TargetFailed;
        }
        begin(IDS_WMA_TO_MP3);
        sink = std::move(mp3);
    } else {
        begin(IDS_WMA_TO_WAVE);
        auto wave = std::make_unique<WaveSink>();
        if (!wave->create(m_targetPath, platform::audio::PcmWaveFormat::fromBytes(format))) {
            ShowTargetOpenFailure();
            return St::TargetFailed;
        }
        sink = std::move(wave);
    }
    const uint32_t status = decodeInto(
        *sink, [&](uint8_t* b, uint32_t n) { return decoder.GetNextBuffer(b, n); },
        [&] { return decoder.GetPercentPos(); });
    // The source is closed before closeTarget, which may wait for the user's answer.
    decoder.Close();
    return closeTarget(*sink, status, true);
}

// --- Wave sources ---------------------------------------------------------------

uint32_t CDlgConvertAudio::ConvertWave() {
    platform::audio::RiffReader riff;
    if (!riff.open(m_sourceName)) return St::SourceFailed;
    const auto fmt = riff.findChunk("fmt ");
    const auto data = riff.findChunk("data");
    uint8_t format[16];
    // The order matters: the chunks are tested before their fields are used, and the format is
    // read before its tag is judged. The format chunk needs at least 16 bytes, and a tag other
    // than 1, which stands for plain PCM, ends with NotPcm.
    if (riff.formType() != "WAVE" || !fmt || fmt->size < 16 || !data ||
        riff.read(fmt->offset, format, 16) != 16 ||
        platform::audio::PcmWaveFormat::fromBytes(format).formatTag != 1)
        return St::NotPcm;

    std::unique_ptr<Sink> sink;
    if (m_targetKind == Kind::Mp3) {
        auto mp3 = std::make_unique<Mp3Sink>();
        if (!mp3->start(format, m_bitRate, m_channelMode, kWaveReadBytes)) return St::EncoderFailed;
        if (!mp3->create(m_targetPath)) {
            ShowTargetOpenFailure();
            return St::TargetFailed;
        }
        begin(IDS_WAVE_TO_MP3);
        sink = std::move(mp3);
    } else {
        auto wma = std::make_unique<WmaSink>();
        // The WMA encoder opens the target itself, so a failure here covers both the encoder and
        // the file.
        if (!wma->start(format, m_bitRate, m_targetPath)) {
            ShowMessageId(IDS_NO_WMA_ENCODER, MsgButtons::Ok, MsgIcon::Error);
            return St::EncoderFailed;
        }
        begin(IDS_WAVE_TO_WMA);
        sink = std::move(wma);
    }
    std::vector<uint8_t> chunk(kWaveReadBytes);
    const uint64_t size = data->size;
    const uint64_t divisor = size / 100;
    uint64_t done = 0;
    uint32_t status = St::Done;
    while (done < size) {
        const size_t n = riff.read(data->offset + done, chunk.data(),
                                   size_t(std::min<uint64_t>(kWaveReadBytes, size - done)));
        // When less data can be read than the chunk header declares, the loop ends with Done and
        // the target is completed with what was there.
        if (n == 0) break;
        if (!sink->write(chunk.data(), n)) {
            ShowMessageId(IDS_FILE_IO_ERROR, MsgButtons::Ok, MsgIcon::Error);
            status = St::FileError;
            break;
        }
        done += n;
        // A data chunk under 100 bytes has no hundredth to divide by.
        const int percent = divisor ? int(done / divisor) : (done >= size ? 100 : 0);
        // The speed is worked out from the percentage and not from done: 40 percent of 2,000,000
        // bytes counts as 800,000. The cap is needed because the divisor is rounded down: 1,050
        // bytes give a divisor of 10 and a final percentage of 105.
        const double speedBytes = std::min(percent, 100) * 0.01 * double(size);
        if (afterChunk(percent, speedBytes, 1024.0)) break;
    }
    return closeTarget(*sink, status, true);
}

}  // namespace brislex
