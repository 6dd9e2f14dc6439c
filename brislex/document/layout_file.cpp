// The layout project file (".brl"): the document's archive. A fixed header
// of layout settings, then the four node collections' own records in one
// archive, so that every record shares one class map.
#include <fstream>
#include <iterator>

#include "brislex/document/layout_document.h"
#include "brislex/document/log.h"
#include "platform/files/save_file.h"

namespace brislex {
namespace {

using platform::archive::CArchive;
using platform::archive::CArchiveException;
using platform::ports::MsgButtons;
using platform::ports::MsgIcon;

// The framework's texts for a file it cannot read or write.
constexpr const char* kFailedToOpen = "Failed to open document.";
constexpr const char* kUnexpectedFormat = "Unexpected file format.";
constexpr const char* kFailedToSave = "Failed to save document.";

template <typename T>
void field(CArchive& ar, T& value) {
    if (ar.IsStoring())
        ar << value;
    else
        ar >> value;
}

void text(CArchive& ar, std::string& value) {
    if (ar.IsStoring())
        ar.WriteString(value);
    else
        value = ar.ReadString();
}

void block(CArchive& ar, uint8_t* data, size_t size) {
    if (ar.IsStoring())
        ar.Write(data, size);
    else
        ar.Read(data, size);
}

}  // namespace

void CBrislexDoc::Serialize(CArchive& ar) {
    std::string magic(kLayoutMagic);
    text(ar, magic);
    // A file of another program or version: nothing more is read, and the
    // layout stays as emptied (type 0), which no form opens.
    if (ar.IsLoading() && magic != kLayoutMagic) return;
    text(ar, m_firstText);
    field(ar, m_layoutType);
    field(ar, m_layoutSize);
    field(ar, m_dataSize);
    field(ar, m_nodeCounter);
    field(ar, m_audioTracksAdded);
    field(ar, m_bootable);
    field(ar, FileNameFormat);
    field(ar, m_jolietLocked);
    field(ar, m_switchedToRomeo);
    field(ar, m_dataMode);
    field(ar, m_secondMode);
    field(ar, m_optionWord1);
    field(ar, m_optionWord2);
    block(ar, m_volume.bytes, _CDVolumeInfo::kSize);
    block(ar, m_block64.data(), m_block64.size());
    text(ar, m_secondText);
    field(ar, m_importedDiscId);
    field(ar, m_sessionImported);
    field(ar, m_previousSessionsSize);
    block(ar, m_album.bytes, _VCDVolumeInfo::kSize);
    for (std::string& s : m_discCdText) text(ar, s);

    m_root.Serialize(ar);
    m_audioList.Serialize(ar);
    m_videoList.Serialize(ar);
    m_customList.Serialize(ar);
    if (ar.IsLoading()) m_root.SetViewItem(0);
}

bool CBrislexDoc::readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        ShowMessage(kFailedToOpen, MsgButtons::Ok, MsgIcon::Warning);
        return false;
    }
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        ShowMessage(kFailedToOpen, MsgButtons::Ok, MsgIcon::Warning);
        return false;
    }
    DeleteContents();
    try {
        CArchive ar{std::span<const uint8_t>(bytes)};
        Serialize(ar);
    } catch (const CArchiveException& e) {
        LogLine(std::string("layout file ") + path.string() + ": " + e.what());
        DeleteContents();
        ShowMessage(kUnexpectedFormat, MsgButtons::Ok, MsgIcon::Warning);
        return false;
    }
    return true;
}

bool CBrislexDoc::OnOpenDocument(const std::filesystem::path& path) {
    if (!readFile(path)) return false;
    SetPathName(path);
    SetModifiedFlag(false);
    if (!ports_.mainView) return true;
    if (ports_.mainView->OpenLayoutForm(m_layoutType)) {
        UpdateAllViews(nullptr);
    } else {
        SetPathName({});  // refused: the title does not name the file
    }
    return true;
}

bool CBrislexDoc::OnSaveDocument(const std::filesystem::path& path) {
    CArchive ar;
    Serialize(ar);
    const std::vector<uint8_t>& bytes = ar.Bytes();
    std::error_code error;
    if (!platform::files::SaveFileContents(
            path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), 0644,
            &error)) {
        LogLine("saving " + path.string() + ": " + error.message());
        ShowMessage(kFailedToSave, MsgButtons::Ok, MsgIcon::Warning);
        return false;
    }
    SetPathName(path);
    SetModifiedFlag(false);
    return true;
}

}  // namespace brislex
