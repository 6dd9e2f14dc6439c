/*
 * Shows two customised Qt file dialogs for controller objects that make the decisions. A host
 * method builds the window on the stack, hands it to the controller's OnInitDialog as its view,
 * blocks in exec() and turns the outcome into IDOK or IDCANCEL. While the window is up, its
 * signals go to the controller, which can change the added controls through view methods such as
 * ShowOptions or EnableOpen. Both windows need Qt's own dialog, because they place controls in its
 * grid layout and AddFileWindow finds parts of it by object name.
 */
#include "brislex/ui/file_dialogs.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTimer>

#include "brislex/document/main_frame.h"
#include "brislex/document/string_table.h"
#include "brislex/ui/menus.h"
#include "brislex/ui/program.h"

namespace brislex::ui {

namespace {

void fileDialogHelp(uint32_t context) {
    if (HelpPort* help = CurrentHelpPort()) help->ShowHelp(HelpPort::Mode::Popup, context);
}

// F1 on a file dialog: the pop-up help of context 1.
bool isHelpKey(QEvent* e) {
    return e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_F1;
}

// An empty filter must give an empty list: splitting an empty string would yield one empty entry,
// which would count as a filter.
QStringList nameFiltersOf(const std::string& filter) {
    const QString joined = QtFilterOf(filter);
    return joined.isEmpty() ? QStringList{} : joined.split(";;");
}

// No dot in the result, as Qt's default suffix expects. An unlisted format gives an empty suffix,
// so nothing is appended to a typed name.
const char* extensionOf(uint8_t format) {
    switch (format) {
        case kFormatWave: return "wav";
        case kFormatMp3: return "mp3";
        case kFormatWma: return "wma";
        default: return "";
    }
}

// Rows count from 0, so rowCount() is the first free one: in a grid of 4 rows the widget lands in
// row 4, across the full width. Under a layout that isn't a grid it is left unplaced.
void addBelow(QFileDialog& dialog, QWidget* widget) {
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
        grid->addWidget(widget, grid->rowCount(), 0, 1, grid->columnCount());
}

}  // namespace

// --- The Convert dialog -----------------------------------------------------------------------------

ConvertFileWindow::ConvertFileWindow(CCustomFileDialog& dialog, QWidget* parent)
    : QFileDialog(parent), dialog_(dialog) {
    setObjectName("convertFileDialog");
    setOption(QFileDialog::DontUseNativeDialog);
    setAcceptMode(dialog.IsOpenDialog() ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    setFileMode(dialog.IsOpenDialog() ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    setOption(QFileDialog::DontConfirmOverwrite, !(dialog.Flags() & OFN_OVERWRITEPROMPT));
    if (!dialog.Title().empty()) setWindowTitle(QString::fromStdString(dialog.Title()));
    const QStringList filters = nameFiltersOf(dialog.Filter());
    setNameFilters(filters);
    // FilterIndex() counts from 1: 2 selects filters[1]. With 0 or a number past the list, Qt's
    // own choice stands.
    if (dialog.FilterIndex() >= 1 && dialog.FilterIndex() <= filters.size())
        selectNameFilter(filters[dialog.FilterIndex() - 1]);
    setDefaultSuffix(QString::fromStdString(dialog.DefaultExtension()));
    if (!dialog.FileName().empty()) selectFile(QString::fromStdString(dialog.FileName()));

    group_ = new QGroupBox(QString::fromStdString(LoadString(IDS_MP3_OPTIONS)), this);
    group_->setObjectName("optionsGroup");
    auto* row = new QHBoxLayout(group_);
    auto* rateLabel = new QLabel(tr("Bit rate (kBits/sec):"), group_);
    bitRates_ = new QComboBox(group_);
    bitRates_->setObjectName("bitRateList");
    bitRates_->setMinimumWidth(70);
    rateLabel->setBuddy(bitRates_);
    auto* modeLabel = new QLabel(tr("Mode:"), group_);
    modes_ = new QComboBox(group_);
    modes_->setObjectName("modeList");
    modes_->setMinimumWidth(130);
    modeLabel->setBuddy(modes_);
    row->addWidget(rateLabel);
    row->addWidget(bitRates_);
    row->addSpacing(16);
    row->addWidget(modeLabel);
    row->addWidget(modes_);
    row->addStretch();
    addBelow(*this, group_);

    // The entry passed on counts from 0, unlike FilterIndex(). The controller is told first,
    // because the suffix is then read from the output format it holds: with kFormatMp3, a name
    // typed without an extension gets "mp3".
    connect(this, &QFileDialog::filterSelected, this, [this](const QString& filter) {
        dialog_.OnTypeChange(int(nameFilters().indexOf(filter)));
        setDefaultSuffix(extensionOf(dialog_.GetOutputFormat()));
    });
    connect(bitRates_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!filling_) dialog_.OnBitRateChange(index);
    });
    connect(modes_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!filling_) dialog_.OnModeChange(index);
    });
}

// Clearing a combo box, adding its first item and setting its index can each emit
// currentIndexChanged. Without filling_ the controller would take these for choices by the user,
// for instance index 0 as soon as the first mode is added.
void ConvertFileWindow::ShowOptions(const ConvertOptions& options) {
    filling_ = true;
    modes_->clear();
    for (const std::string& m : options.modes) modes_->addItem(QString::fromStdString(m));
    modes_->setCurrentIndex(options.modeSelection);
    modes_->setEnabled(options.modeEnabled);
    bitRates_->clear();
    for (const std::string& r : options.bitRates) bitRates_->addItem(QString::fromStdString(r));
    bitRates_->setCurrentIndex(options.bitRateSelection);
    bitRates_->setEnabled(options.bitRateEnabled);
    group_->setTitle(QString::fromStdString(options.groupTitle));
    const QStringList filters = nameFilters();
    if (options.typeEntry >= 0 && options.typeEntry < filters.size() &&
        selectedNameFilter() != filters[options.typeEntry])
        selectNameFilter(filters[options.typeEntry]);
    filling_ = false;
}

void ConvertFileWindow::contextMenuEvent(QContextMenuEvent*) {
    fileDialogHelp(kFileDialogContextHelp);
}

bool ConvertFileWindow::event(QEvent* e) {
    if (isHelpKey(e)) {
        // Keys that the focused child leaves unhandled climb to the dialog, so the focus tells
        // which control the help is for. Returning true keeps F1 from Qt's own handling.
        QWidget* focus = focusWidget();
        if (focus == bitRates_)
            fileDialogHelp(dialog_.HelpContextOf(IDC_BIT_RATE_LIST));
        else if (focus == modes_)
            fileDialogHelp(dialog_.HelpContextOf(IDC_MODE_LIST));
        else
            fileDialogHelp(kFileDialogF1Help);
        return true;
    }
    return QFileDialog::event(e);
}

// --- "Add folder and file" --------------------------------------------------------------------------

AddFileWindow::AddFileWindow(CDlgAddFile& dialog, QWidget* parent) : QFileDialog(parent), dialog_(dialog) {
    setObjectName("addFileDialog");
    setOption(QFileDialog::DontUseNativeDialog);
    setAcceptMode(QFileDialog::AcceptOpen);
    setFileMode(QFileDialog::ExistingFiles);
    if (!dialog.Title().empty()) setWindowTitle(QString::fromStdString(dialog.Title()));
    setNameFilters(nameFiltersOf(dialog.Filter()));
    if (!dialog.FileName().empty()) selectFile(QString::fromStdString(dialog.FileName()));
    add_ = new QPushButton(tr("&Add"), this);
    add_->setObjectName("addButton");
    // Below Cancel, in the buttons' column.
    auto* grid = qobject_cast<QGridLayout*>(layout());
    auto* box = findChild<QDialogButtonBox*>("buttonBox");
    int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
    // With the button box in column 2 of a four-row grid, Add goes to row 4, column 2, as wide as
    // the box. If a lookup failed, it goes below everything instead.
    if (grid && box && grid->indexOf(box) >= 0) {
        grid->getItemPosition(grid->indexOf(box), &row, &column, &rowSpan, &columnSpan);
        grid->addWidget(add_, grid->rowCount(), column, 1, columnSpan);
    } else {
        addBelow(*this, add_);
    }
    connect(add_, &QPushButton::clicked, this, [this] {
        std::filesystem::path folder = Folder();
        std::vector<std::string> names = SelectedNames();
        // A typed path wins over a single selected row, but not over several. With /music shown,
        // typing sub/song.wav gives the folder /music/sub and the one name song.wav.
        if (const auto typed = TypedPath(); typed && names.size() <= 1) {
            folder = typed->parent_path();
            names = {typed->filename().string()};
        }
        // Nothing chosen: the dialog stays.
        if (names.empty()) return;
        // CollectSelection can refuse and so keep the dialog open. Closing goes straight to
        // QDialog::done, since accept() in this class only enters folders.
        if (dialog_.CollectSelection(folder, names)) QDialog::done(QDialog::Accepted);
    });
    if (auto* view = findChild<QListView*>("listView"))
        connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { selectionChanged(); });
    connect(this, &QFileDialog::directoryEntered, this, [this] { selectionChanged(); });
    connect(this, &QFileDialog::filterSelected, this, [this](const QString& filter) {
        dialog_.OnTypeChange(int(nameFilters().indexOf(filter)));
    });
}

// Searches by role, not by text, so it still finds the button after SetOpenText has relabelled it.
// Null when the box or such a button is absent.
QPushButton* AddFileWindow::OpenButton() const {
    auto* box = findChild<QDialogButtonBox*>("buttonBox");
    if (!box) return nullptr;
    for (QAbstractButton* b : box->buttons())
        if (box->buttonRole(b) == QDialogButtonBox::AcceptRole) return qobject_cast<QPushButton*>(b);
    return nullptr;
}

void AddFileWindow::SetOpenText(const std::string& text) {
    setLabelText(QFileDialog::Accept, QString::fromStdString(text));
}

void AddFileWindow::EnableOpen(bool enabled) {
    if (QPushButton* open = OpenButton()) open->setEnabled(enabled);
}

std::vector<std::string> AddFileWindow::SelectedNames() const {
    std::vector<std::string> names;
    auto* view = findChild<QListView*>("listView");
    if (!view || !view->selectionModel()) return names;
    QModelIndexList rows = view->selectionModel()->selectedRows();
    // Selected rows come in no promised order. Sorting gives the order of the view, so rows 5 and
    // 2 come out as 2, 5.
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    for (const QModelIndex& index : rows) names.push_back(index.data(Qt::DisplayRole).toString().toStdString());
    return names;
}

std::filesystem::path AddFileWindow::Folder() const {
    return directory().absolutePath().toStdString();
}

void AddFileWindow::selectionChanged() {
    dialog_.OnSelectionChange(Folder(), SelectedNames());
}

std::optional<std::filesystem::path> AddFileWindow::TypedPath() const {
    auto* edit = findChild<QLineEdit*>("fileNameEdit");
    if (!edit) return std::nullopt;
    const QString text = edit->text().trimmed();
    if (text.isEmpty() || text.startsWith('"')) return std::nullopt;
    std::filesystem::path path = text.toStdString();
    if (path.is_relative()) path = Folder() / path;
    // Resolves dots without touching the disk: in /music/rock, ../pop/ becomes /music/pop/, which
    // has no file name and so drops to /music/pop. Callers can then split off a name; the root is
    // refused below because it has none.
    path = path.lexically_normal();
    if (!path.has_filename()) path = path.parent_path();
    std::error_code ec;
    if (!std::filesystem::exists(path, ec) || path == path.root_path()) return std::nullopt;
    return path;
}

// Doesn't call the base class, so Open and Return leave the dialog running; acceptance comes from
// the Add button. A typed path that names a file ends here with nothing done, and the selected row
// isn't looked at.
void AddFileWindow::accept() {
    if (const auto typed = TypedPath()) {
        std::error_code ec;
        if (std::filesystem::is_directory(*typed, ec)) {
            setDirectory(QString::fromStdString(typed->string()));
            // Text left behind would be resolved against the new folder: sub, typed in /music,
            // would next mean /music/sub/sub.
            if (auto* edit = findChild<QLineEdit*>("fileNameEdit")) edit->clear();
        }
        return;
    }
    const std::vector<std::string> names = SelectedNames();
    if (names.size() != 1) return;
    const std::filesystem::path folder = Folder() / names.front();
    std::error_code ec;
    if (std::filesystem::is_directory(folder, ec)) setDirectory(QString::fromStdString(folder.string()));
}

void AddFileWindow::contextMenuEvent(QContextMenuEvent*) {
    fileDialogHelp(kFileDialogContextHelp);
}

bool AddFileWindow::event(QEvent* e) {
    if (isHelpKey(e)) {
        fileDialogHelp(kFileDialogF1Help);
        return true;
    }
    return QFileDialog::event(e);
}

// --- The host --------------------------------------------------------------------------------------

int QtFileDialogHost::RunConvertDialog(CCustomFileDialog& dialog) {
    ConvertFileWindow window(dialog, owner_ ? owner_() : nullptr);
    dialog.OnInitDialog(window);
    window.setWindowModality(Qt::WindowModal);
    // Queued before exec() blocks, the call fires once the dialog's event loop runs. With the
    // window as its context, it can't fire after the window is gone.
    if (onShown) QTimer::singleShot(0, &window, [this, &window] { onShown(window); });
    // Acceptance without a file counts as cancelled, so front() has an element and IDOK means that
    // the controller was given a path.
    if (window.exec() != QDialog::Accepted || window.selectedFiles().isEmpty()) return IDCANCEL;
    dialog.SetPathName(window.selectedFiles().front().toStdString());
    return IDOK;
}

int QtFileDialogHost::RunAddFileDialog(CDlgAddFile& dialog) {
    AddFileWindow window(dialog, owner_ ? owner_() : nullptr);
    dialog.OnInitDialog(window);
    window.setWindowModality(Qt::WindowModal);
    if (onShown) QTimer::singleShot(0, &window, [this, &window] { onShown(window); });
    // Nothing is copied out here: the Add handler has passed folder and names to CollectSelection
    // before closing the window.
    return window.exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

}  // namespace brislex::ui
