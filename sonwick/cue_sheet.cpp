/*
 * Builds the cue sheet of an audio disc in one of two binary layouts. chooseForm picks the layout
 * from the drive's type and chipset, or reports that it is not built. PrepareAudioCDCueSheet then
 * walks the nodes with a running address that starts at startAddress and grows by the pauses and
 * track lengths. Pauses set through SetAudioCDPauseLength count only if that call comes first, as
 * they decide both the sheet's size and its addresses. The caller releases the sheet with
 * FreeAudioCDCueSheet.
 */
#include <algorithm>
#include <initializer_list>

#include "platform/bytes/byte_order.h"
#include "sonwick/internal.h"

namespace {

enum class CueForm { One, Two, NotBuilt };

// Drive types and chipset ids from the recorder's description that select
// the form.
constexpr std::initializer_list<uint16_t> kChipsetTypes = {1, 2, 10};  // form by chipset
constexpr std::initializer_list<uint16_t> kFormTwoChipsets = {51, 52, 53};
constexpr std::initializer_list<uint16_t> kFormTwoTypes = {101, 102};
constexpr std::initializer_list<uint16_t> kNotBuiltTypes = {100, 103, 104, 105};

// Form 1: 8-byte entries of the cue-sheet form of the MMC command set.
constexpr size_t kEntryBytes = 8;
constexpr size_t kControlAdr = 0;  // control/ADR byte
constexpr size_t kTrackNumber = 1;
constexpr size_t kIndex = 2;
constexpr size_t kDataForm = 3;
constexpr size_t kAddressMsf = 5;  // minutes, seconds, frames
constexpr uint8_t kAdrPosition = 0x01;
constexpr uint8_t kLeadOutTrack = 0xAA;
constexpr uint8_t kPauseIndex = 0;
constexpr uint8_t kStartIndex = 1;
constexpr uint8_t kRawDataForm = 0x00;
constexpr uint8_t kAudioDataForm = 0x01;
constexpr uint8_t kCdTextDataForm = 0x41;  // lead-in with CD-Text

// Form 2: one entry per node, with its length as its first field.
constexpr size_t kLengthField = 0;  // 16-bit big-endian
constexpr size_t kFirstAddress = 12;
constexpr size_t kSecondAddress = 16;
constexpr size_t kThirdAddress = 20;
constexpr uint8_t kEntryWithPauseBytes = 24;
constexpr uint8_t kEntryWithoutPauseBytes = 20;

bool isOneOf(uint16_t value, std::initializer_list<uint16_t> set) {
    return std::find(set.begin(), set.end(), value) != set.end();
}

// The chipset matters only for the types in kChipsetTypes: type 1 with chipset 52 gives form two,
// with chipset 50 form one. A type in none of the lists falls through to form one.
CueForm chooseForm(const DRIVE_INFO& info) {
    const uint16_t type = info.DriveType();
    const uint16_t chipset = info.ChipsetId();
    if (isOneOf(type, kChipsetTypes))
        return isOneOf(chipset, kFormTwoChipsets) ? CueForm::Two : CueForm::One;
    if (isOneOf(type, kFormTwoTypes)) return CueForm::Two;
    if (isOneOf(type, kNotBuiltTypes)) return CueForm::NotBuilt;
    return CueForm::One;
}

void putMsf(uint8_t* p, uint32_t address) {
    const platform::bytes::Msf msf = platform::bytes::FramesToMsf(address);
    p[0] = msf.minute;
    p[1] = msf.second;
    p[2] = msf.frame;
}

}  // namespace

// Pauses are in sectors, since the cue sheet adds them to sector addresses. Entries are cast
// without a check, so the list must hold CAudioNode objects only.
void SetAudioCDPauseLength(CAudioNodeList* list, uint16_t first, uint16_t others) {
    if (!list) return;
    bool isFirst = true;
    for (CObject* o : *list) {
        if (!o) break;  // a null entry ends the walk
        static_cast<CAudioNode*>(o)->SetPauseLength(isFirst ? first : others);
        isFirst = false;
    }
}

void FreeAudioCDCueSheet(char* sheet, uint32_t sheetBytes) {
    sonwick::FreeLocked(sheet, sheetBytes);
}

uint32_t PrepareAudioCDCueSheet(CDriveEx* recorder, CAudioNodeList* list, uint8_t firstTrackNumber,
                                uint32_t startAddress, int cdText, char*& sheet,
                                uint32_t& sheetBytes) {
    DRIVE_INFO info;
    if (recorder) {
        // Every error return leaves sheet and sheetBytes as the caller passed them; they are set
        // only on success.
        if (uint32_t r = recorder->GetDriveInfo(&info)) return r;
    }
    const CueForm form = chooseForm(info);
    if (form == CueForm::NotBuilt) return cdwr::FormNotBuilt;

    // The nodes up to the first null entry.
    std::vector<CAudioNode*> nodes;
    if (list) {
        for (CObject* o : *list) {
            if (!o) break;
            nodes.push_back(static_cast<CAudioNode*>(o));
        }
    }
    const bool raw = info.RawDiscAtOnce();

    if (form == CueForm::One) {
        size_t withPause = 0;
        for (auto* n : nodes)
            if (n->GetPauseLength() > 0) ++withPause;
        // The 2 stands for lead-in and lead-out, so an empty list still gives 16 bytes; two nodes
        // with one pause take 8 * (2 + 2 + 1) = 40. The count must use the same pause test as the
        // writing loop, or that loop would run past the block.
        const size_t bytes = kEntryBytes * (2 + nodes.size() + withPause);
        auto* p = static_cast<uint8_t*>(sonwick::AllocLocked(bytes));
        if (!p) return cdwr::NoMemory;
        uint8_t* e = p;
        // Raw mode overrides cdText. Only the CD-Text lead-in gets an address; otherwise those
        // bytes stay zero from the allocation.
        const uint8_t leadInForm = raw ? kRawDataForm : (cdText ? kCdTextDataForm : kAudioDataForm);
        e[kControlAdr] = kAdrPosition;
        e[kDataForm] = leadInForm;
        if (leadInForm == kCdTextDataForm) putMsf(e + kAddressMsf, startAddress);
        e += kEntryBytes;
        uint32_t address = startAddress;
        uint8_t track = firstTrackNumber ? firstTrackNumber : 1;
        for (auto* n : nodes) {
            const uint8_t control = uint8_t(n->m_control | kAdrPosition);
            // A pause gets its own entry under the same track number, ahead of the start entry.
            // With the address at 1000 and a pause of 150, index 0 lies at 1000 and index 1 at
            // 1150. The first node's pause counts here, unlike in the second form.
            if (n->GetPauseLength() > 0) {
                e[kControlAdr] = control;
                e[kTrackNumber] = track;
                e[kIndex] = kPauseIndex;
                putMsf(e + kAddressMsf, address);
                e += kEntryBytes;
                address += n->GetPauseLength();
            }
            e[kControlAdr] = control;
            e[kTrackNumber] = track;
            e[kIndex] = kStartIndex;
            putMsf(e + kAddressMsf, address);
            e += kEntryBytes;
            address += n->GetSectors();
            ++track;
        }
        e[kControlAdr] = kAdrPosition;
        e[kTrackNumber] = kLeadOutTrack;
        e[kIndex] = kStartIndex;
        e[kDataForm] = raw ? kRawDataForm : kAudioDataForm;
        putMsf(e + kAddressMsf, address);
        sheet = reinterpret_cast<char*>(p);
        sheetBytes = uint32_t(bytes);
        return 0;
    }

    // Second form: one entry per node; the first node's pause is neither
    // written nor counted.
    if (nodes.empty()) {
        sheet = nullptr;
        sheetBytes = 0;
        return 0;
    }
    size_t bytes = 0;
    // Repeats the size choice of the writing loop, so the entries fill the block exactly; the two
    // tests have to change together.
    for (size_t i = 0; i < nodes.size(); ++i)
        bytes += (i > 0 && nodes[i]->GetPauseLength() > 0) ? kEntryWithPauseBytes
                                                           : kEntryWithoutPauseBytes;
    auto* p = static_cast<uint8_t*>(sonwick::AllocLocked(bytes));
    if (!p) return cdwr::NoMemory;
    uint8_t* e = p;
    uint32_t address = startAddress;
    for (size_t i = 0; i < nodes.size(); ++i) {
        // From start 0, a node of 1000 sectors and a second of 2000 with a pause of 150 give a
        // 20-byte entry with 0 and 1000, then a 24-byte one with 1000, 1150 and 3150. An entry's
        // last address is thus the next one's first.
        const uint32_t pause = i > 0 ? nodes[i]->GetPauseLength() : 0;
        const uint32_t length = nodes[i]->GetSectors();
        const uint8_t size = pause > 0 ? kEntryWithPauseBytes : kEntryWithoutPauseBytes;
        platform::bytes::PutBe16(e + kLengthField, size);
        platform::bytes::PutBe32(e + kFirstAddress, address);
        if (pause > 0) {
            platform::bytes::PutBe32(e + kSecondAddress, address + pause);
            platform::bytes::PutBe32(e + kThirdAddress, address + pause + length);
            address += pause + length;
        } else {
            platform::bytes::PutBe32(e + kSecondAddress, address + length);
            address += length;
        }
        e += size;
    }
    sheet = reinterpret_cast<char*>(p);
    sheetBytes = uint32_t(bytes);
    return 0;
}
