/*
 * Keeps the state behind two file dialogs, one choosing the output of an audio conversion and one
 * adding files and folders, while an installed host draws them. DoModal hands the dialog object to
 * the host and returns its result; OnInitDialog takes the view, later events update the object,
 * and the view is forgotten when the host returns. The convert dialog reads its starting choices
 * from a table with one row per source type and writes changes back as they happen, so the next
 * dialog for that type starts from them. The add dialog gathers paths, which AddFileDialogChooser
 * passes on only after OK.
 */
#include "brislex/views/file_dialogs.h"

#include <algorithm>

#include "brislex/document/log.h"
#include "brislex/document/string_table.h"
#include "brislex/recording/session_explorer.h"

namespace brislex {

namespace {

// Returns a reference to the pointer itself, so that InstallFileDialogHost can assign through it.
// It stays null until a host is installed.
FileDialogHost*& installedFileDialogHost() {
    static FileDialogHost* host = nullptr;
    return host;
}

// The process-wide format table: rows for source types 0 to 7.
std::array<ConvertFormatRow, 8>& formatTable() {
    // The lambda runs once, on the first call; later calls return the same rows with whatever the
    // dialogs have stored in them.
    static std::array<ConvertFormatRow, 8> table = [] {
        std::array<ConvertFormatRow, 8> rows{};
        for (size_t i = 0; i < rows.size(); ++i) {
            rows[i].sourceType = uint8_t(i);
            rows[i].outputFormat = i == kFormatWave ? kFormatMp3 : kFormatWave;
            rows[i].modeIndex = 0;
            rows[i].bitRateIndex = 4;
        }
        return rows;
    }();
    return table;
}

// Points into the static table, so writes through it outlast the dialog. Source types from 8 up
// have no row and give null, which callers must check.
ConvertFormatRow* rowOf(uint8_t sourceType) {
    return sourceType < formatTable().size() ? &formatTable()[sourceType] : nullptr;
}

// The entries of the file-type list by source type (the caller's filter
// lists the formats other than the source's own).
std::vector<uint8_t> entriesOf(uint8_t sourceType) {
    // The position in each list is the entry number the dialog works with, so the order must match
    // the caller's filter. Types without a case get an empty list, and thus no valid entry.
    switch (sourceType) {
        case 1:
        case 6: return {kFormatWave, kFormatMp3, kFormatWma};
        case 2: return {kFormatMp3, kFormatWma};
        case 5: return {kFormatWave, kFormatWma};
        case 7: return {kFormatWave, kFormatMp3};
        default: return {};
    }
}

bool filterHas(const std::string& filter, const char* pattern) {
    return filter.find(pattern) != std::string::npos;
}

// The bit rate at `index` of the output format's table (0 for wave or an
// index beyond the table).
int bitRateAt(uint8_t format, int index) {
    if (format == kFormatMp3 && index >= 0 && size_t(index) < kMp3BitRates.size()) return kMp3BitRates[size_t(index)];
    if (format == kFormatWma && index >= 0 && size_t(index) < kWmaBitRates.size()) return kWmaBitRates[size_t(index)];
    return 0;
}

}  // namespace

// Splits "label|pattern|label|pattern||" at the bars and pairs the parts: "A|*.a|B|*.b||" gives
// (A, *.a) and (B, *.b). An empty label ends the list, and a last label without a pattern is
// dropped.
std::vector<std::pair<std::string, std::string>> FilterEntries(const std::string& filter) {
    std::vector<std::pair<std::string, std::string>> entries;
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t bar = filter.find('|'); bar != std::string::npos; bar = filter.find('|', start)) {
        parts.push_back(filter.substr(start, bar - start));
        start = bar + 1;
    }
    // Text after the last bar counts as a part too, so a filter without closing bars keeps its
    // final pattern.
    if (start < filter.size()) parts.push_back(filter.substr(start));
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].empty()) break;
        entries.emplace_back(parts[i], parts[i + 1]);
    }
    return entries;
}

FileDialogHost* CurrentFileDialogHost() {
    return installedFileDialogHost();
}

void InstallFileDialogHost(FileDialogHost* host) {
    installedFileDialogHost() = host;
}

// --- CCustomFileDialog ------------------------------------------------------------------------

CCustomFileDialog::CCustomFileDialog(uint8_t sourceType, bool open, uint32_t flags, std::string filter,
                                     std::string defaultExtension, std::string fileName)
    : sourceType_(sourceType),
      open_(open),
      flags_(flags),
      filter_(std::move(filter)),
      defaultExtension_(std::move(defaultExtension)),
      fileName_(std::move(fileName)) {
    // The title is built from the member, since the fileName parameter has already been moved
    // from.
    if ((flags_ & OFN_EXPLORER) && (flags_ & OFN_ENABLETEMPLATE))
        title_ = LoadString(IDS_CONVERT_FILE) + fileName_;
    else if (!(flags_ & OFN_EXPLORER))
        flags_ &= ~(OFN_EXPLORER | OFN_SHOWHELP);
    // The remembered output format decides the extension, replacing the one passed in for wave,
    // MP3 and WMA.
    const ConvertFormatRow row = FormatRow(sourceType_);
    output_ = row.outputFormat;
    switch (output_) {
        case kFormatWave:
            defaultExtension_ = "wav";
            filterIndex_ = 1;
            break;
        case kFormatMp3:
            defaultExtension_ = "mp3";
            filterIndex_ = filterHas(filter_, "*.wav") ? 2 : 1;
            break;
        case kFormatWma:
            defaultExtension_ = "wma";
            // filterIndex_ counts from 1, and WMA comes after whichever of wave and MP3 the filter
            // holds. With "*.wav" but no "*.mp3" this is 1 + 1 + 0 = 2, while EntryOfFormat,
            // counting from 0, gives 1 for source type 5.
            filterIndex_ = 1 + (filterHas(filter_, "*.wav") ? 1 : 0) + (filterHas(filter_, "*.mp3") ? 1 : 0);
            break;
        default: break;
    }
}

int CCustomFileDialog::DoModal() {
    FileDialogHost* host = CurrentFileDialogHost();
    if (!host) {
        LogLine("convert file dialog: no window to show it");
        return IDCANCEL;
    }
    const int result = host->RunConvertDialog(*this);
    // The view is only borrowed while the host runs; with the pointer cleared, show() does nothing
    // afterwards.
    view_ = nullptr;
    return result;
}

uint8_t CCustomFileDialog::FormatOfEntry(uint8_t sourceType, int entry) {
    const std::vector<uint8_t> entries = entriesOf(sourceType);
    return entry >= 0 && size_t(entry) < entries.size() ? entries[size_t(entry)] : kFormatNone;
}

int CCustomFileDialog::EntryOfFormat(uint8_t sourceType, uint8_t format) {
    const std::vector<uint8_t> entries = entriesOf(sourceType);
    const auto it = std::find(entries.begin(), entries.end(), format);
    // A format the source type does not offer gives -1, meaning no entry.
    return it == entries.end() ? -1 : int(it - entries.begin());
}

// Returns a copy, so changing it leaves the table alone. A type without a row gets the table's
// usual defaults: wave, mode 0, bit rate index 4.
ConvertFormatRow CCustomFileDialog::FormatRow(uint8_t sourceType) {
    const ConvertFormatRow* row = rowOf(sourceType);
    return row ? *row : ConvertFormatRow{sourceType, kFormatWave, 0, 4};
}

// Puts back the same values the table is first built with; keep the two in step.
void CCustomFileDialog::ResetFormatTable() {
    for (ConvertFormatRow& row : formatTable()) {
        row.outputFormat = row.sourceType == kFormatWave ? kFormatMp3 : kFormatWave;
        row.modeIndex = 0;
        row.bitRateIndex = 4;
    }
}

void CCustomFileDialog::show() {
    if (view_) view_->ShowOptions(options_);
}

void CCustomFileDialog::OnInitDialog(CustomFileDialogView& view) {
    view_ = &view;
    const ConvertFormatRow row = FormatRow(sourceType_);
    options_ = ConvertOptions{};
    options_.groupTitle = LoadString(IDS_MP3_OPTIONS);
    options_.modes.assign(kChannelModes.begin(), kChannelModes.end());
    // The clamp keeps a stored mode index within the list of modes.
    options_.modeSelection = std::clamp(row.modeIndex, 0, int(kChannelModes.size()) - 1);
    mode_ = options_.modeSelection;
    output_ = row.outputFormat;
    options_.typeEntry = EntryOfFormat(sourceType_, output_);
    const bool options = output_ == kFormatMp3 || output_ == kFormatWma;
    options_.modeEnabled = options_.bitRateEnabled = options;
    // This must run before the stored bit rate is applied, because it refills the list and selects
    // the format's default.
    fillOptions();
    if (!options_.bitRates.empty()) {
        // A row's index beyond the list (it cannot come from the list
        // itself) keeps the format's default.
        if (row.bitRateIndex >= 0 && size_t(row.bitRateIndex) < options_.bitRates.size())
            options_.bitRateSelection = row.bitRateIndex;
        // Recomputed from the final selection, as fillOptions has set the rate of the default one.
        bitRate_ = bitRateAt(output_, options_.bitRateSelection);
    } else {
        bitRate_ = 0;
    }
    show();
}

// Rebuilds the bit rate list for output_ and selects that format's default, dropping any earlier
// selection. Formats without rates end with an empty list, selection -1 and both controls
// disabled. The channel mode selection is left as it was.
void CCustomFileDialog::fillOptions() {
    options_.bitRates.clear();
    options_.bitRateSelection = -1;
    switch (output_) {
        case kFormatMp3:
            for (int rate : kMp3BitRates) options_.bitRates.push_back(std::to_string(rate));
            options_.bitRateSelection = 4;
            bitRate_ = 128;
            options_.groupTitle = LoadString(IDS_MP3_OPTIONS);
            options_.bitRateEnabled = options_.modeEnabled = true;
            break;
        case kFormatWma:
            for (int rate : kWmaBitRates) options_.bitRates.push_back(std::to_string(rate));
            options_.bitRateSelection = 1;
            bitRate_ = 128;
            options_.groupTitle = LoadString(IDS_WMA_OPTIONS);
            // WMA keeps the source's channels.
            options_.modeEnabled = false;
            options_.bitRateEnabled = true;
            break;
        default:
            options_.bitRateEnabled = options_.modeEnabled = false;
            bitRate_ = 0;
            break;
    }
}

void CCustomFileDialog::OnTypeChange(int entry) {
    options_.typeEntry = entry;
    ConvertFormatRow* row = rowOf(sourceType_);
    output_ = FormatOfEntry(sourceType_, entry);
    // An entry outside the list gives kFormatNone, which must not overwrite the remembered format.
    if (output_ != kFormatNone && row) row->outputFormat = output_;
    fillOptions();
    if ((output_ == kFormatMp3 || output_ == kFormatWma) && row) {
        // An index means different things in the two rate lists, so the new format's default
        // replaces the old one: going from MP3 to WMA stores 1 instead of, say, 4. Switching to
        // wave leaves the row's rate and mode untouched.
        row->bitRateIndex = options_.bitRateSelection;
        row->modeIndex = options_.modeSelection;
    }
    show();
}

void CCustomFileDialog::OnBitRateChange(int selection) {
    // With wave output the list is empty, so any selection is refused here and the row keeps its
    // index.
    if (selection < 0 || size_t(selection) >= options_.bitRates.size()) return;
    options_.bitRateSelection = selection;
    if (ConvertFormatRow* row = rowOf(sourceType_)) row->bitRateIndex = selection;
    bitRate_ = bitRateAt(output_, selection);
}

void CCustomFileDialog::OnModeChange(int selection) {
    if (selection < 0 || size_t(selection) >= options_.modes.size()) return;
    options_.modeSelection = selection;
    if (ConvertFormatRow* row = rowOf(sourceType_)) row->modeIndex = selection;
    mode_ = selection;
}

uint32_t CCustomFileDialog::HelpContextOf(int control) const {
    return kFileDialogHelpBase + uint32_t(control);
}

// --- CDlgAddFile --------------------------------------------------------------------------------

CDlgAddFile::CDlgAddFile(bool open, uint32_t flags, std::string filter, std::string defaultExtension,
                         std::string fileName)
    : open_(open),
      flags_(flags),
      filter_(std::move(filter)),
      defaultExtension_(std::move(defaultExtension)),
      fileName_(std::move(fileName)) {
    // Cuts the proposed name to the buffer size, counted in bytes.
    if (fileName_.size() > NameBufferSize()) fileName_.resize(NameBufferSize());
    if ((flags_ & OFN_EXPLORER) && (flags_ & OFN_ENABLETEMPLATE))
        title_ = LoadString(IDS_ADD_FOLDER_AND_FILE);
    else if (!(flags_ & OFN_EXPLORER))
        flags_ &= ~(OFN_EXPLORER | OFN_SHOWHELP);
}

int CDlgAddFile::DoModal() {
    FileDialogHost* host = CurrentFileDialogHost();
    if (!host) {
        LogLine("add file dialog: no window to show it");
        return IDCANCEL;
    }
    const int result = host->RunAddFileDialog(*this);
    view_ = nullptr;
    return result;
}

void CDlgAddFile::OnInitDialog(AddFileDialogView& view) {
    view_ = &view;
    view.SetOpenText(LoadString(IDS_OPEN));
    // The button starts disabled and is enabled only by a selection of exactly one folder.
    view.EnableOpen(false);
    // Paths from an earlier run of the same object are dropped before new ones are collected.
    paths_.clear();
}

void CDlgAddFile::OnSelectionChange(const std::filesystem::path& folder, const std::vector<std::string>& names) {
    bool folderOnly = false;
    if (names.size() == 1) {
        std::error_code ec;
        // The error_code form does not throw: a name that is missing or cannot be read counts as
        // no folder.
        folderOnly = std::filesystem::is_directory(folder / names.front(), ec);
    }
    if (view_) view_->EnableOpen(folderOnly);
}

bool CDlgAddFile::CollectSelection(const std::filesystem::path& folder, const std::vector<std::string>& names) {
    // Each path goes in at the front, so the names a, b, c end up as c, b, a, ahead of paths from
    // earlier calls. An absolute name replaces the folder when joined.
    for (const std::string& name : names) paths_.insert(paths_.begin(), folder / name);
    return true;
}

// --- The tree's Add command ---------------------------------------------------------------------

bool AddFileDialogChooser::Available() {
    return CurrentFileDialogHost() != nullptr;
}

std::vector<std::filesystem::path> AddFileDialogChooser::ChoosePaths() {
    CDlgAddFile dialog(false,
                       OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_ENABLETEMPLATE | OFN_ALLOWMULTISELECT |
                           OFN_EXPLORER | OFN_NODEREFERENCELINKS,
                       LoadString(IDS_ALL_FILES_FILTER), "", "");
    // Cancelling and having no host both end here with an empty list, so callers cannot tell them
    // apart without Available().
    if (dialog.DoModal() != IDOK) return {};
    return dialog.Paths();
}

}  // namespace brislex
