/*
 * Picks the writer for a layout type and gathers what that writer is given. A table keyed by
 * layout type holds one record per type and is filled on the first lookup. A record's burn
 * function builds an argument record from the application's settings and the layout, then runs its
 * Call, which passes the values to the writer library. The argument records copy text and numbers
 * but only point at the layout's node lists, so the document must outlive the call. Building the
 * arguments can also change state: the data path may rewrite the layout's data mode, and the
 * mixed-mode path may raise a spin flag on the dialog.
 */
#include "brislex/recording/writer_families.h"

#include <map>
#include <mutex>

#include "brislex/document/app.h"
#include "brislex/document/layout_checks.h"
#include "brislex/document/layout_document.h"
#include "brislex/document/layout_kinds.h"
#include "brislex/recording/mpeg_parse_callback.h"
#include "brislex/recording/source_speed.h"
#include "disclibs/vantry/video_writer.h"

namespace brislex {

namespace {

// A local static exists from the first use on, so a family can be registered even during the
// static initialization of another source file.
std::map<uint8_t, WriterFamily>& familyTable() {
    static std::map<uint8_t, WriterFamily> table;
    return table;
}
// Guards the filling with the built-in families; threads that look up at the same moment wait
// until the fill is complete.
std::once_flag gFamiliesFilled;

// Writers take mutable C strings; these are copies of the argument record's.
struct CText {
    // The copy keeps a writer that changes its text away from the argument record, whose Call is
    // const.
    explicit CText(const std::string& s) : text(s) {}
    // The pointer leads into this object's own string, so the CText must live until the writer
    // returns.
    char* get() { return text.data(); }
    std::string text;
};

// The data mode of a layout written onto a DVD.
constexpr uint8_t kDataModeDvd = 10;
// Seconds the data driver adds to its estimate: one per 1,800 sectors.
constexpr uint32_t kDataSectorsPerExtraSecond = 1800;
constexpr uint16_t kPreparingData = 2;
constexpr uint16_t kPreparingAudio = 3;
constexpr uint16_t kPreparingVideo = 4;

// The argument record is a temporary that lives to the end of the full expression, so the string
// pointers Call passes on hold until the writer returns. The other burn functions rely on the same
// lifetime.
CDWriterResult burnData(CDlgRecordProgress& dialog, bool test, const DiscArgs& disc) {
    return MarshalDataBurn(dialog, test, disc).Call();
}

CDWriterResult burnAudio(CDlgRecordProgress& dialog, bool test, const DiscArgs& disc) {
    return MarshalAudioBurn(dialog, test, disc).Call();
}

CDWriterResult burnMixedMode(CDlgRecordProgress& dialog, bool test, const DiscArgs& disc) {
    // The flag has to be up before the writer starts. It is only raised here: without a track read
    // from a disc, the value already in SpinParams stays as it was.
    if (AudioListReadsFromDisc(dialog.Layout().m_audioList)) dialog.SpinParams().spinSources = 1;
    return MarshalMixedModeBurn(dialog.App(), dialog.Layout(), dialog.TempDir(), test, disc).Call();
}

CDWriterResult burnCDExtra(CDlgRecordProgress& dialog, bool test, const DiscArgs& disc) {
    return MarshalCDExtraBurn(dialog.App(), dialog.Layout(), dialog.TempDir(), test, disc).Call();
}

CDWriterResult burnVideo(CDlgRecordProgress& dialog, bool test, const DiscArgs& disc) {
    return MarshalVideoBurn(dialog.App(), dialog.Layout(), dialog.TempDir(), test, disc).Call();
}

CDWriterResult burnCustom(CDlgRecordProgress& dialog, bool test, const DiscArgs& disc) {
    return MarshalCustomBurn(dialog.App(), dialog.Layout(), dialog.TempDir(), test, disc).Call();
}

// The recording parameters every writer takes first.
template <typename Args>
void fillCommon(Args& a, const CBrislexApp& app, const std::string& tempDir, bool test,
                const DiscArgs& disc) {
    // Serves the mixed-mode, CD Extra, video and custom records, which share field names but no
    // base class. The data and audio builders set these fields themselves, so a new common
    // parameter has to be added there too. The data mode is left to the callers because the video
    // record has none.
    a.test = test ? 1 : 0;
    a.recorderIndex = int(app.m_settings.DefaultCDWriter);
    a.writeMethod = app.m_writeMethod;
    a.writeSpeed = int(app.m_writeSpeed);
    a.burnProof = int(app.m_settings.BurnProof);
    a.closeDisc = int(app.m_closeDisc);
    a.tempDir = tempDir;
    a.status = &BurnStatusCallback;
    a.notify = &BurnNotifyCallback;
    a.disc = disc;
    a.imagePath = app.m_imagePath;
}

}  // namespace

// A second record for a type is assigned in place, so a pointer obtained earlier from
// FindWriterFamily then shows the new values. A record registered for a built-in type before the
// first lookup is itself overwritten when the table fills.
void RegisterWriterFamily(const WriterFamily& family) {
    familyTable()[family.layoutType] = family;
}

void RegisterWriterFamilies() {
    // The initializers below are positional. The preparing code and the remaining base are both
    // 16-bit numbers, so swapping them would still compile.
    std::call_once(gFamiliesFilled, [] {
        // The data family is the one with an addition by sectors: 18,000 sectors give 10 extra
        // seconds.
        RegisterWriterFamily({kLayoutData, "Data CD", kPreparingData, kRemainingBase,
                              kDataSectorsPerExtraSecond, &burnData, &MeasureDataLayout});
        RegisterWriterFamily({kLayoutAudio, "Audio CD", kPreparingAudio, kRemainingBase, 0,
                              &burnAudio, &MeasureAudioLayout});
        RegisterWriterFamily({kLayoutMixedMode, "Mixed-Mode CD", kPreparingData, kRemainingBase, 0,
                              &burnMixedMode, &MeasureMixedModeLayout});
        // CD Extra shows the audio preparing code and has a remaining base of its own.
        RegisterWriterFamily({kLayoutCDExtra, "CD Extra", kPreparingAudio, kRemainingBaseCDExtra,
                              0, &burnCDExtra, &MeasureCDExtraLayout});
        RegisterWriterFamily({kLayoutVideo, "Video CD", kPreparingVideo, kRemainingBase, 0,
                              &burnVideo, &MeasureVideoLayout});
        RegisterWriterFamily({kLayoutCustom, "Custom CD", kPreparingData, kRemainingBase, 0,
                              &burnCustom, &MeasureCustomLayout});
    });
}

const WriterFamily* FindWriterFamily(uint8_t layoutType) {
    RegisterWriterFamilies();
    const auto& table = familyTable();
    auto it = table.find(layoutType);
    // Map nodes do not move when other families are added, so the returned pointer stays valid
    // across later registrations.
    return it == table.end() ? nullptr : &it->second;
}

// --- Data --------------------------------------------------------------------------

DataBurnArgs MarshalDataBurn(CDlgRecordProgress& dialog, bool test, const DiscArgs& disc) {
    return MarshalDataBurn(dialog.App(), dialog.Layout(), dialog.TempDir(), test, disc);
}

DataBurnArgs MarshalDataBurn(CBrislexApp& app, CBrislexDoc& doc, const std::string& tempDir,
                             bool test, const DiscArgs& disc) {
    // This must come before the data mode is copied into the record below. With a DVD in the
    // recorder, a layout in mode 1 is written with mode 10 and still holds 10 afterwards; with
    // another disc type the layout's own mode stands.
    if (app.m_recorderDiscInfo.DiscType() == kDiscTypeDvd) doc.m_dataMode = kDataModeDvd;
    DataBurnArgs a;
    a.test = test ? 1 : 0;
    a.recorderIndex = int(app.m_settings.DefaultCDWriter);
    a.writeMethod = app.m_writeMethod;
    a.writeSpeed = int(app.m_writeSpeed);
    a.burnProof = int(app.m_settings.BurnProof);
    a.fileNameFormat = doc.FileNameFormat;
    a.dataMode = doc.m_dataMode;
    a.closeDisc = int(app.m_closeDisc);
    // The root and the ordered list are the document's own objects, so an edit made between
    // building the record and Call would reach the writer.
    a.root = &doc.m_root;
    a.list = &doc.m_orderedNodes;
    a.tempDir = tempDir;
    a.status = &BurnStatusCallback;
    a.notify = &BurnNotifyCallback;
    // Both conditions must hold, since && binds tighter than the conditional operator. A repeated
    // attempt therefore passes null even with sources on the recorder.
    a.insertDisc = app.m_sourceOnRecorder && disc.firstAttempt ? &InsertDiscCallback : nullptr;
    a.bootKind = doc.m_bootable ? kBootKindFloppy : 0;
    a.bootImage = doc.m_bootImagePath;
    a.disc = disc;
    a.imagePath = app.m_imagePath;
    return a;
}

// Arguments go by position and many neighbours are plain ints, so a slip in the order would
// compile. The same holds for the other Call methods.
CDWriterResult DataBurnArgs::Call() const {
    return CDWriter_DataCDBurnProcess(test, recorderIndex, writeMethod, writeSpeed, burnProof,
                                      fileNameFormat, dataMode, closeDisc, root, list,
                                      tempDir.c_str(), status, notify, insertDisc, bootKind,
                                      bootImage.c_str(), disc.firstAttempt, disc.discByte,
                                      disc.discValue, disc.freeBlocks, imagePath.c_str());
}

// --- Audio ---------------------------------------------------------------------------

std::array<std::string, 5> WriterCdTextOrder(const std::array<std::string, 5>& documentOrder) {
    // title, songwriter, performer, composer, arranger ->
    // title, performer, songwriter, composer, arranger
    return {documentOrder[0], documentOrder[2], documentOrder[1], documentOrder[3],
            documentOrder[4]};
}

bool LayoutHasCdText(const CBrislexDoc& doc) {
    // The disc texts are checked before the tracks, and the search stops at the first text that is
    // not empty. Null tracks are skipped; with no tracks and five empty disc texts the answer is
    // false.
    for (const std::string& text : doc.m_discCdText)
        if (!text.empty()) return true;
    for (const CAudioNode* track : doc.m_audioList.Nodes()) {
        if (!track) continue;
        for (const CString* text : {&track->m_cdTextTitle, &track->m_cdTextPerformer,
                                    &track->m_cdTextSongwriter, &track->m_cdTextComposer,
                                    &track->m_cdTextArranger})
            if (!text->empty()) return true;
    }
    return false;
}

AudioBurnArgs MarshalAudioBurn(CDlgRecordProgress& dialog, bool test, const DiscArgs& disc) {
    return MarshalAudioBurn(dialog.App(), dialog.Layout(), dialog.TempDir(), test, disc);
}

AudioBurnArgs MarshalAudioBurn(CBrislexApp& app, CBrislexDoc& doc, const std::string& tempDir,
                               bool test, const DiscArgs& disc) {
    AudioBurnArgs a;
    a.test = test ? 1 : 0;
    a.recorderIndex = int(app.m_settings.DefaultCDWriter);
    a.writeMethod = app.m_writeMethod;
    a.writeSpeed = int(app.m_writeSpeed);
    a.burnProof = int(app.m_settings.BurnProof);
    // The layout's mode is passed as it stands; the DVD switch of the data builder is not made
    // here.
    a.dataMode = doc.m_dataMode;
    a.closeDisc = int(app.m_closeDisc);
    a.leaveSessionOpen = int(app.m_leaveSessionOpen);
    // The tracks are scanned only if CD-Text was asked for; the result is 1 or 0.
    a.writeCdText = int(app.m_writeCdText && LayoutHasCdText(doc));
    a.cdTextByte = app.m_fixedAudioParameter;
    // The reordering swaps places 1 and 2: title, songwriter, performer becomes title, performer,
    // songwriter. Call passes the places on as they are, so the swap has to happen exactly once; a
    // second one would bring back the document's order.
    a.cdText = WriterCdTextOrder(doc.m_discCdText);
    a.list = &doc.m_audioList;
    a.tempDir = tempDir;
    a.status = &BurnStatusCallback;
    a.notify = &BurnNotifyCallback;
    a.disc = disc;
    a.imagePath = app.m_imagePath;
    return a;
}

CDWriterResult AudioBurnArgs::Call() const {
    // The audio writer is given non-const pointers, hence these copies, which stay in scope until
    // it returns. The names follow the writer's order, so index 1 is the performer.
    CText title(cdText[0]), performer(cdText[1]), songwriter(cdText[2]), composer(cdText[3]),
        arranger(cdText[4]), temp(tempDir), image(imagePath);
    return CDWriter_AudioCDBurnProcess(test, recorderIndex, writeMethod, writeSpeed, burnProof,
                                       dataMode, closeDisc, leaveSessionOpen, writeCdText,
                                       cdTextByte, title.get(), performer.get(), songwriter.get(),
                                       composer.get(), arranger.get(), list, temp.get(), status,
                                       notify, disc.firstAttempt, disc.discByte, disc.discValue,
                                       disc.freeBlocks, image.get());
}

// --- Mixed-Mode ----------------------------------------------------------------------

bool AudioListReadsFromDisc(const CAudioNodeList& list) {
    // The first track of either disc type settles the answer. Null entries are passed over, and an
    // empty list gives false.
    for (const CAudioNode* track : list.Nodes())
        if (track && (track->GetType() == audiotype::CdaTrack ||
                      track->GetType() == audiotype::DiscTrack))
            return true;
    return false;
}

MixedModeBurnArgs MarshalMixedModeBurn(CBrislexApp& app, CBrislexDoc& doc,
                                       const std::string& tempDir, bool test,
                                       const DiscArgs& disc) {
    MixedModeBurnArgs a;
    fillCommon(a, app, tempDir, test, disc);
    a.fileNameFormat = doc.FileNameFormat;
    a.dataMode = doc.m_dataMode;
    a.root = &doc.m_root;
    a.list = &doc.m_orderedNodes;
    a.audio = &doc.m_audioList;
    return a;
}

CDWriterResult MixedModeBurnArgs::Call() const {
    return CDWriter_MixedModeCDBurnProcess(test, recorderIndex, writeMethod, writeSpeed, burnProof,
                                           fileNameFormat, dataMode, closeDisc, root, list, audio,
                                           tempDir.c_str(), status, notify, disc.firstAttempt,
                                           disc.discByte, disc.discValue, disc.freeBlocks,
                                           imagePath.c_str());
}

// --- CD Extra --------------------------------------------------------------------------

CDExtraBurnArgs MarshalCDExtraBurn(CBrislexApp& app, CBrislexDoc& doc, const std::string& tempDir,
                                   bool test, const DiscArgs& disc) {
    CDExtraBurnArgs a;
    fillCommon(a, app, tempDir, test, disc);
    a.fileNameFormat = doc.FileNameFormat;
    a.dataMode = doc.m_dataMode;
    // CD-Text follows the same rule as in the audio builder, but this record has no
    // leaveSessionOpen, so that setting does not reach the CD Extra writer.
    a.writeCdText = int(app.m_writeCdText && LayoutHasCdText(doc));
    a.cdTextByte = app.m_fixedAudioParameter;
    a.cdText = WriterCdTextOrder(doc.m_discCdText);
    a.audio = &doc.m_audioList;
    a.root = &doc.m_root;
    a.list = &doc.m_orderedNodes;
    return a;
}

CDWriterResult CDExtraBurnArgs::Call() const {
    // The audio list comes before root and list here, while the mixed-mode writer takes it after
    // them.
    return CDWriter_CDExtraBurnProcess(test, recorderIndex, writeMethod, writeSpeed, burnProof,
                                       fileNameFormat, dataMode, closeDisc, writeCdText, cdTextByte,
                                       cdText[0].c_str(), cdText[1].c_str(), cdText[2].c_str(),
                                       cdText[3].c_str(), cdText[4].c_str(), audio, root, list,
                                       tempDir.c_str(), status, notify, disc.firstAttempt,
                                       disc.discByte, disc.discValue, disc.freeBlocks,
                                       imagePath.c_str());
}

// --- Video -----------------------------------------------------------------------------

VideoBurnArgs MarshalVideoBurn(CBrislexApp& app, CBrislexDoc& doc, const std::string& tempDir,
                               bool test, const DiscArgs& disc) {
    VideoBurnArgs a;
    fillCommon(a, app, tempDir, test, disc);
    // The video writer gets its items together with the callback that parses them; the layout's
    // data mode and file name format are not passed.
    a.items = &doc.m_videoList;
    a.parse = &MpegParseCallback;
    return a;
}

CDWriterResult VideoBurnArgs::Call() const {
    return CDWriter_VideoCDBurnProcess(test, recorderIndex, writeMethod, writeSpeed, burnProof,
                                       closeDisc, items, tempDir.c_str(), parse, status, notify,
                                       disc.firstAttempt, disc.discByte, disc.discValue,
                                       disc.freeBlocks, imagePath.c_str());
}

// --- Custom ----------------------------------------------------------------------------

CustomBurnArgs MarshalCustomBurn(CBrislexApp& app, CBrislexDoc& doc, const std::string& tempDir,
                                 bool test, const DiscArgs& disc) {
    CustomBurnArgs a;
    fillCommon(a, app, tempDir, test, disc);
    // The custom tracks come from their own list; the file root and the audio list are not part of
    // this call.
    a.dataMode = doc.m_dataMode;
    a.tracks = &doc.m_customList;
    return a;
}

CDWriterResult CustomBurnArgs::Call() const {
    return CDWriter_CustomCDBurnProcess(test, recorderIndex, writeMethod, writeSpeed, burnProof,
                                        dataMode, closeDisc, tracks, tempDir.c_str(), status,
                                        notify, disc.firstAttempt, disc.discByte, disc.discValue,
                                        disc.freeBlocks, imagePath.c_str());
}

}  // namespace brislex
