#include "sonwick/internal.h"

#include "platform/bytes/byte_order.h"

namespace {

enum class CueForm { One, Two, NotBuilt };

CueForm chooseForm(const DRIVE_INFO& info) {
    const uint16_t type = info.DriveType();
    const uint16_t chipset = info.ChipsetId();
    if (type == 1 || type == 2 || type == 10)
        return (chipset == 51 || chipset == 52 || chipset == 53) ? CueForm::Two : CueForm::One;
    if (type == 101 || type == 102) return CueForm::Two;
    if (type == 100 || (type >= 103 && type <= 105)) return CueForm::NotBuilt;
    return CueForm::One;
}

void putMsf(uint8_t* p, uint32_t address) {
    const platform::bytes::Msf msf = platform::bytes::FramesToMsf(address);
    p[0] = msf.minute;
    p[1] = msf.second;
    p[2] = msf.frame;
}

}  // namespace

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
        const size_t bytes = 8 * (2 + nodes.size() + withPause);
        auto* p = static_cast<uint8_t*>(sonwick::AllocLocked(bytes));
        if (!p) return cdwr::NoMemory;
        uint8_t* e = p;
        const uint8_t leadInForm = raw ? 0x00 : (cdText ? 0x41 : 0x01);
        e[0] = 0x01;
        e[3] = leadInForm;
        if (leadInForm == 0x41) putMsf(e + 5, startAddress);
        e += 8;
        uint32_t address = startAddress;
        uint8_t track = firstTrackNumber ? firstTrackNumber : 1;
        for (auto* n : nodes) {
            const uint8_t control = uint8_t(n->m_control | 0x01);
            if (n->GetPauseLength() > 0) {
                e[0] = control;
                e[1] = track;
                e[2] = 0;
                putMsf(e + 5, address);
                e += 8;
                address += n->GetPauseLength();
            }
            e[0] = control;
            e[1] = track;
            e[2] = 1;
            putMsf(e + 5, address);
            e += 8;
            address += n->GetSectors();
            ++track;
        }
        e[0] = 0x01;
        e[1] = 0xAA;
        e[2] = 1;
        e[3] = raw ? 0x00 : 0x01;
        putMsf(e + 5, address);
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
    for (size_t i = 0; i < nodes.size(); ++i)
        bytes += (i > 0 && nodes[i]->GetPauseLength() > 0) ? 24 : 20;
    auto* p = static_cast<uint8_t*>(sonwick::AllocLocked(bytes));
    if (!p) return cdwr::NoMemory;
    uint8_t* e = p;
    uint32_t address = startAddress;
    for (size_t i = 0; i < nodes.size(); ++i) {
        const uint32_t pause = i > 0 ? nodes[i]->GetPauseLength() : 0;
        const uint32_t length = nodes[i]->GetSectors();
        const uint8_t size = pause > 0 ? 24 : 20;
        e[0] = 0;
        e[1] = size;
        platform::bytes::PutBe32(e + 12, address);
        if (pause > 0) {
            platform::bytes::PutBe32(e + 16, address + pause);
            platform::bytes::PutBe32(e + 20, address + pause + length);
            address += pause + length;
        } else {
            platform::bytes::PutBe32(e + 16, address + length);
            address += length;
        }
        e += size;
    }
    sheet = reinterpret_cast<char*>(p);
    sheetBytes = uint32_t(bytes);
    return 0;
}
