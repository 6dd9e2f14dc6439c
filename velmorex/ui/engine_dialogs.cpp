/*
 * Builds the Qt dialogs that ask for a container, its password and its mount settings, and wraps
 * them for the mount and dismount commands. MountDialogs makes a new dialog on the stack for each
 * request and turns anything but acceptance into an empty optional. The dialogs share one
 * MountDialogContext by reference, so it has to outlive them. Constructors only lay out controls;
 * exec() loads the current values into them, and accept() copies the values out before the window
 * closes. Where a dialog has SetContainer, it must be called before exec(), because the path is
 * read there.
 */
#include "velmorex/ui/engine_dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "velmorex/ui/controller/mount_dialogs.h"
#include "velmorex/ui/controls/icon_button.h"
#include "velmorex/ui/controls/resources.h"
#include "velmorex/ui/file_dialog.h"
#include "velmorex/ui/password_edit.h"
#include "velmorex/ui/ui_text.h"
#include "velmorex/ui/virtual_keyboard.h"

namespace velmorex::ui {

namespace {

using platform::ports::MessageBoxRequest;
using platform::ports::MsgButtons;
using platform::ports::MsgIcon;

constexpr int kIconPassword = 195;
constexpr int kIconDismount = 203;
constexpr int kIconOptions = 207;
constexpr int kIconAutoMount = 216;
constexpr int kIconKeyboard = 226;
constexpr int kFileLabel = 1131;
constexpr int kFolderLabel = 1130;
constexpr int kItemPath = Qt::UserRole;

// The label starts without a parent; Qt gives it one when the grid holding it joins the dialog's
// layout, and the dialog then deletes it.
QLabel* IconLabel(int id) {
    auto* icon = new QLabel;
    icon->setPixmap(controls::ResourcePixmap(id));
    icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    return icon;
}

// A path label: elided in the middle, never widening the window.
QLabel* PathLabel(int id) {
    auto* label = Numbered(new QLabel, id);
    // With the default automatic format, a file name that looks like markup, such as
    // "<b>x</b>.vx", would be rendered instead of shown as it is.
    label->setTextFormat(Qt::PlainText);
    label->setMinimumWidth(1);
    // Ignored takes the text's own width out of the layout's reckoning, so a long path cannot
    // force the dialog wider.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

// The rows "Container:" and "Location:" of a grid from `row` on.
void AddPathRows(QGridLayout* grid, int row, QLabel*& file, QLabel*& folder) {
    // Both labels go back through the reference parameters into the caller's members. Two rows are
    // used, and column 0 stays free for the icon; the dialogs here start at row 0, so their own
    // controls begin at row 2.
    file = PathLabel(kFileLabel);
    folder = PathLabel(kFolderLabel);
    grid->addWidget(new QLabel("Container:"), row, 1);
    grid->addWidget(file, row, 2);
    grid->addWidget(new QLabel("Location:"), row + 1, 1);
    grid->addWidget(folder, row + 1, 2);
}

// `capitals` affects only the text put on the labels; the caller's path keeps its real case for
// later use as a key.
void ShowPath(QLabel* file, QLabel* folder, const std::string& path, bool capitals) {
    const auto split = SplitPathLabelsOf(capitals ? ShownInCapitals(path) : path);
    file->setText(Q(split.fileName));
    folder->setText(Q(split.folder));
}

// Push buttons in a QDialog are auto-default unless told otherwise, so Enter could press whichever
// one has the focus. With that off, Enter goes to the button the dialog marks with setDefault.
QPushButton* Button(const QString& text, int id) {
    auto* button = Numbered(new QPushButton(text), id);
    button->setAutoDefault(false);
    return button;
}

}  // namespace

// A set `openFile` replaces the whole dialog, so `places` and `parent` are not used then.
// Otherwise `places` is called afresh for each run. An empty result means that nothing was chosen,
// and callers leave their state as it was.
std::optional<std::string> RunFileDialog(MountDialogContext& context,
                                         const FileDialogRequest& request, QWidget* parent) {
    if (context.openFile) return context.openFile(request);
    CFileDialogEx dialog(request, parent);
    if (context.places) dialog.SetPlaces(context.places());
    if (dialog.DoModal() != IDOK) return std::nullopt;
    return dialog.GetPathName().toStdString();
}

// --- CMountOptionsDlg ----------------------------------------------------------

CMountOptionsDlg::CMountOptionsDlg(MountDialogContext& context, QWidget* parent)
    : QDialog(parent), context_(context) {
    setWindowTitle("Mount options");
    auto* grid = new QGridLayout;
    grid->addWidget(IconLabel(kIconOptions), 0, 0, 4, 1);
    AddPathRows(grid, 0, file_, folderLabel_);
    autoMount_ = Numbered(new QCheckBox("Mount this container automatically when Velmora starts at log-in"),
                          kAutoMount);
    remember_ = Numbered(new QCheckBox("Remember password for this drive (unsafe)"), kRemember);
    grid->addWidget(autoMount_, 2, 1, 1, 2);
    grid->addWidget(remember_, 3, 1, 1, 2);
    auto* note = new QLabel(
        "IMPORTANT: password dialog will not be shown for this container in future if you "
        "choose this option ");
    note->setWordWrap(true);
    grid->addWidget(note, 4, 1, 1, 2);
    grid->setColumnStretch(2, 1);

    auto* group = new QGroupBox("Assign Drive Letter");
    auto* groupLayout = new QGridLayout(group);
    // Both radio buttons end up as children of the same group box, so Qt keeps them exclusive:
    // checking one clears the other. That is why accept() needs to read only the "Fixed:" button.
    automatic_ = Numbered(new QRadioButton("Automatically (first free letter D:, E:, F:, etc)"),
                          kAutomatically);
    fixed_ = Numbered(new QRadioButton("Fixed:"), kFixed);
    drives_ = Numbered(new QComboBox, kDriveList);
    groupLayout->addWidget(automatic_, 0, 0, 1, 3);
    groupLayout->addWidget(fixed_, 1, 0);
    groupLayout->addWidget(drives_, 1, 1);
    groupLayout->setColumnStretch(2, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    // The button box creates these two itself, so they get their numbers by hand: 1 and 2, as OK
    // and Cancel have in the other dialogs.
    buttons->button(QDialogButtonBox::Ok)->setObjectName("1");
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("2");
    connect(buttons, &QDialogButtonBox::accepted, this, &CMountOptionsDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CMountOptionsDlg::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(group);
    layout->addWidget(buttons);
}

// The two parts are later joined without a separator, so the folder must end in "/": "/data/" and
// "x.vx" give "/data/x.vx", while "/data" would give "/datax.vx" and so address the settings of
// another path.
void CMountOptionsDlg::SetContainer(const std::string& folder, const std::string& fileName) {
    folder_ = folder;
    fileName_ = fileName;
}

// Settings and free letters are read anew on each run. The stored drive is also kept in a member,
// since the list may not contain it and accept() still has to pass it on.
int CMountOptionsDlg::exec() {
    const std::string path = folder_ + fileName_;
    file_->setText(Q(fileName_));
    folderLabel_->setText(Q(folder_));
    const MountOptions options = ReadMountOptions(context_.settings, path);
    storedDrive_ = options.storedDrive;
    autoMount_->setChecked(options.autoMount);
    remember_->setChecked(options.remember);
    (options.fixed ? fixed_ : automatic_)->setChecked(true);
    drives_->clear();
    for (const auto& drive : FreeDriveLetters(context_.client, context_.drives))
        drives_->addItem(Q(drive));
    drives_->setCurrentIndex(drives_->count() > 0 ? 0 : -1);
    // findText gives -1 when the stored letter is not among the free ones. With F stored and only
    // D and E listed, the box is left without a selection instead of suggesting D, and accept()
    // then sends no selected letter.
    if (options.fixed) drives_->setCurrentIndex(drives_->findText(Q(options.storedDrive)));
    return QDialog::exec();
}

// The settings are written before the dialog closes, so a caller that sees Accepted can read them
// again at once. It closes as accepted whatever the write returns.
void CMountOptionsDlg::accept() {
    MountOptions options;
    options.autoMount = autoMount_->isChecked();
    options.remember = remember_->isChecked();
    options.fixed = fixed_->isChecked();
    options.storedDrive = storedDrive_;
    // Stays empty when the list has no selection, which keeps "no letter chosen" apart from a
    // chosen text; the stored drive travels separately in `options`.
    std::optional<std::string> selected;
    if (drives_->currentIndex() >= 0) selected = drives_->currentText().toStdString();
    (void)WriteMountOptions(context_.settings, folder_ + fileName_, options,
                            selected);  // logged by the store
    QDialog::accept();
}

// --- CPasswordDlg --------------------------------------------------------------

CPasswordDlg::CPasswordDlg(MountDialogContext& context, QWidget* parent)
    : QDialog(parent), context_(context) {
    setWindowTitle("Enter password");
    auto* grid = new QGridLayout;
    grid->addWidget(IconLabel(kIconPassword), 0, 0, 3, 1);
    AddPathRows(grid, 0, file_, folderLabel_);
    edit_ = Numbered(new QLineEdit, kPassword);
    edit_->setEchoMode(QLineEdit::Password);
    LimitPasswordEdit(edit_);
    grid->addWidget(new QLabel("Password:"), 2, 1);
    grid->addWidget(edit_, 2, 2);
    show_ = Numbered(new QCheckBox("Show Password"), kShowPassword);
    grid->addWidget(show_, 3, 2);
    grid->setColumnStretch(2, 1);
    grid->setColumnMinimumWidth(2, 260);

    keyboard_ = Numbered(new controls::CIconButton, kKeyboard);
    keyboard_->setFixedSize(44, 44);
    // This button is not made by Button(), so it has to give up auto-default here to leave Enter
    // to OK.
    keyboard_->setAutoDefault(false);
    keyboard_->SetIcon(kIconKeyboard, controls::CIconButton::kIconAbove);
    keyboard_->SetTooltipText("Virtual keyboard");
    keyboard_->SetFlat(0);
    grid->addWidget(keyboard_, 2, 3, 2, 1, Qt::AlignTop);

    auto* ok = Button("OK", 1);
    ok->setDefault(true);
    auto* cancel = Button("Cancel", 2);
    auto* properties = Button("Properties...", kProperties);
    auto* column = new QVBoxLayout;
    column->addWidget(ok);
    column->addWidget(cancel);
    column->addWidget(properties);
    column->addStretch();

    auto* layout = new QHBoxLayout(this);
    layout->addLayout(grid, 1);
    layout->addLayout(column);

    connect(ok, &QPushButton::clicked, this, &CPasswordDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CPasswordDlg::reject);
    connect(properties, &QPushButton::clicked, this, &CPasswordDlg::propertiesClicked);
    // `clicked` is sent for the user's clicks but not for setChecked(), so exec() and
    // keyboardClicked() can set the box without running this, and they call applyShowPassword()
    // themselves.
    connect(show_, &QCheckBox::clicked, this, [this] {
        readControls();
        applyShowPassword();
    });
    connect(keyboard_, &QPushButton::clicked, this, &CPasswordDlg::keyboardClicked);
}

void CPasswordDlg::SetContainer(const std::string& folder, const std::string& fileName) {
    folder_ = folder;
    fileName_ = fileName;
}

// The controls are loaded from the members, so running the same object again would show the text
// and the box as they were last read.
int CPasswordDlg::exec() {
    file_->setText(Q(fileName_));
    folderLabel_->setText(Q(folder_));
    edit_->setText(password_);
    show_->setChecked(showPassword_);
    applyShowPassword();
    edit_->setFocus();
    return QDialog::exec();
}

// The members, not the controls, are what GetPassword() and the virtual keyboard are given, so
// this has to run before either uses them.
void CPasswordDlg::readControls() {
    password_ = edit_->text();
    showPassword_ = show_->isChecked();
}

// Goes by the member, not the check box, so `showPassword_` must be up to date before the call.
void CPasswordDlg::applyShowPassword() {
    edit_->setEchoMode(showPassword_ ? QLineEdit::Normal : QLineEdit::Password);
    edit_->update();
}

void CPasswordDlg::accept() {
    readControls();
    QDialog::accept();
}

// Cancel and Escape both come through here. The text is still read into the member, but
// MountDialogs::PasswordDialog does not hand it on after a rejection.
void CPasswordDlg::reject() {
    readControls();
    QDialog::reject();
}

// Reading the controls first lets the keyboard start from what has already been typed. If it is
// cancelled, the early return leaves the field and the box untouched.
void CPasswordDlg::keyboardClicked() {
    readControls();
    CVirtualKeyboardDlg keyboard(this);
    keyboard.SetText(password_);
    keyboard.SetShowPassword(showPassword_);
    if (keyboard.exec() != QDialog::Accepted) return;
    password_ = keyboard.GetText();
    showPassword_ = keyboard.GetShowPassword();
    edit_->setText(password_);
    show_->setChecked(showPassword_);
    applyShowPassword();
}

// The options dialog saves on its own OK, so those settings stay even if the password prompt is
// cancelled afterwards. Its result is not needed, since nothing shown here depends on it.
void CPasswordDlg::propertiesClicked() {
    CMountOptionsDlg options(context_, this);
    options.SetContainer(folder_, fileName_);
    options.exec();
}

// --- CDismountDlg --------------------------------------------------------------

CDismountDlg::CDismountDlg(MountDialogContext& context, QWidget* parent)
    : QDialog(parent), context_(context) {
    setWindowTitle("Choose a container to be dismounted");
    auto* grid = new QGridLayout;
    grid->addWidget(IconLabel(kIconDismount), 0, 0, 3, 1);
    AddPathRows(grid, 0, file_, folderLabel_);
    list_ = Numbered(new QComboBox, kList);
    // The width follows the 40 characters set below rather than the longest entry, so a long path
    // does not stretch the dialog.
    list_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    list_->setMinimumContentsLength(40);
    grid->addWidget(new QLabel("Drive:"), 2, 1);
    grid->addWidget(list_, 2, 2);
    grid->setColumnStretch(2, 1);

    auto* ok = Button("OK", 1);
    ok->setDefault(true);
    auto* cancel = Button("Cancel", 2);
    auto* column = new QVBoxLayout;
    column->addWidget(ok);
    column->addWidget(cancel);
    column->addStretch();
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(grid, 1);
    layout->addLayout(column);

    connect(ok, &QPushButton::clicked, this, &CDismountDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CDismountDlg::reject);
    connect(list_, &QComboBox::currentIndexChanged, this, &CDismountDlg::selectionChanged);
}

// The mounted list is updated first, so the choice reflects the present state. With nothing
// mounted, the dialog never opens and the result is 0, the same value as QDialog::Rejected, so
// DismountDialog() needs no separate case for it.
int CDismountDlg::exec() {
    context_.client.UpdateMountedList();
    std::vector<std::pair<std::string, std::string>> entries;  // shown, real
    for (const auto& entry : DismountEntries(context_.client))
        entries.emplace_back(ShownInCapitals(entry), entry);
    // Sorting pairs compares the shown text first: real names "b" and "C" appear as B, C, whereas
    // sorting by the real text would put "C" before "b". The real text only settles ties.
    std::sort(entries.begin(), entries.end());  // the list is sorted
    // Clearing the list and adding the first item both change the current index, which would run
    // selectionChanged() on a half-filled list.
    list_->blockSignals(true);
    list_->clear();
    for (const auto& [shown, real] : entries) list_->addItem(Q(shown), Q(real));
    list_->blockSignals(false);
    if (list_->count() == 0) {
        MessageBoxRequest box{
            "Your computer does not has any mounted encrypted Velmora's Container", "Velmora",
            MsgButtons::Ok, MsgIcon::Information};
        box.owner = platform::ports::MsgOwner::MainWindow;
        context_.boxes.show(box);
        return 0;
    }
    list_->setCurrentIndex(0);
    // The first item became current while signals were blocked, so setCurrentIndex(0) changes
    // nothing and sends no signal. Without this call the labels would stay unfilled.
    selectionChanged();
    return QDialog::exec();
}

void CDismountDlg::selectionChanged() {
    ShowPath(file_, folderLabel_, DismountEntryPath(list_->currentData().toString().toStdString()),
             true);
}

// Takes the item data rather than the visible text, because the capitals cannot be turned back
// into the real spelling.
void CDismountDlg::accept() {
    chosen_ = list_->currentData().toString().toStdString();
    QDialog::accept();
}

// --- CAutoMountDlg -------------------------------------------------------------

CAutoMountDlg::CAutoMountDlg(MountDialogContext& context, QWidget* parent)
    : QDialog(parent), context_(context) {
    setWindowTitle("Containers to be mounted automatically at log-in");
    auto* grid = new QGridLayout;
    grid->addWidget(IconLabel(kIconAutoMount), 0, 0, 3, 1);
    AddPathRows(grid, 0, file_, folderLabel_);
    list_ = Numbered(new QComboBox, kList);
    list_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    list_->setMinimumContentsLength(40);
    grid->addWidget(new QLabel("Drive:"), 2, 1);
    grid->addWidget(list_, 2, 2);
    grid->setColumnStretch(2, 1);

    // There is no OK or Cancel here because nothing waits to be confirmed; the user leaves by
    // closing the window or with Escape.
    auto* add = Button("Add to list...", kAdd);
    auto* remove = Button("Remove from list", kRemove);
    auto* properties = Button("Properties...", kProperties);
    auto* column = new QVBoxLayout;
    column->addWidget(add);
    column->addWidget(remove);
    column->addWidget(properties);
    column->addStretch();
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(grid, 1);
    layout->addLayout(column);

    connect(add, &QPushButton::clicked, this, &CAutoMountDlg::addClicked);
    connect(remove, &QPushButton::clicked, this, &CAutoMountDlg::removeClicked);
    connect(properties, &QPushButton::clicked, this, &CAutoMountDlg::propertiesClicked);
    connect(list_, &QComboBox::currentIndexChanged, this, &CAutoMountDlg::fillLabels);
}

int CAutoMountDlg::exec() {
    fillList();
    return QDialog::exec();
}

// Rebuilds the list from the settings and selects the first entry, or none if it is empty. Signals
// are held back meanwhile, so the labels are filled once, at the end.
void CAutoMountDlg::fillList() {
    list_->blockSignals(true);
    list_->clear();
    for (const auto& path : AutoMountList(context_.settings))
        list_->addItem(Q(ShownInCapitals(path)), Q(path));
    list_->setCurrentIndex(list_->count() > 0 ? 0 : -1);
    list_->blockSignals(false);
    fillLabels();
}

void CAutoMountDlg::fillLabels() {
    if (list_->currentIndex() < 0) {
        file_->clear();
        folderLabel_->clear();
        return;
    }
    ShowPath(file_, folderLabel_, selectedPath(), true);
}

// Returns an empty string when nothing is selected; the callers check the index first and never
// pass that on as a path.
std::string CAutoMountDlg::selectedPath() const {
    return list_->currentIndex() < 0 ? std::string()
                                     : list_->currentData().toString().toStdString();
}

void CAutoMountDlg::addClicked() {
    FileDialogRequest request;
    request.open = true;
    request.flags = OFN_EXPLORER;
    request.filters = {{"Velmora Containers (*.vx)", "*.vx"}, {"All Files (*.*)", "*.*"}};
    request.title = "Add a Velmora Container";
    const auto path = RunFileDialog(context_, request, this);
    if (!path) return;
    list_->addItem(Q(ShownInCapitals(*path)), Q(*path));
    (void)context_.settings.setAutoMount(*path, 1);  // a refused write is logged by the store
    // The new item is the last one: with two entries before, it gets index 2. The index change
    // fills the labels through the signal. In an empty list, addItem() has already made it current
    // and sent that signal.
    list_->setCurrentIndex(list_->count() - 1);
}

void CAutoMountDlg::removeClicked() {
    if (list_->currentIndex() < 0) return;
    // The path is copied before anything changes, because both the setting and the search for the
    // item need it, and removal moves the selection.
    const std::string path = selectedPath();
    (void)context_.settings.setAutoMount(path, 0);  // a refused write is logged by the store
    list_->blockSignals(true);
    // Searches by item data, the real path, since two paths differing only in case look the same
    // in capitals.
    list_->removeItem(list_->findData(Q(path)));
    list_->setCurrentIndex(list_->count() > 0 ? 0 : -1);
    list_->blockSignals(false);
    fillLabels();
}

void CAutoMountDlg::propertiesClicked() {
    if (list_->currentIndex() < 0) return;
    // The split must be exactly reversible: CMountOptionsDlg joins folder and file name again to
    // find the settings of this same path.
    const auto split = SplitPathLabelsOf(selectedPath());
    CMountOptionsDlg options(context_, this);
    options.SetContainer(split.folder, split.fileName);
    // OK may have cleared the automatic mount option, in which case the entry has to disappear, so
    // the list is read again. This also moves the selection back to the first entry.
    if (options.exec() == QDialog::Accepted) fillList();
}

// --- MountDialogs --------------------------------------------------------------

MountDialogs::MountDialogs(MountDialogContext& context, QWidget* parent,
                           std::function<void()> refresh,
                           std::function<void(const std::filesystem::path&)> openFolder)
    : context_(context),
      parent_(parent),
      refresh_(std::move(refresh)),
      openFolder_(std::move(openFolder)) {}

std::optional<std::string> MountDialogs::OpenFileDialog(const FileDialogRequest& request) {
    return RunFileDialog(context_, request, parent_);
}

// The parameters come as file name, then folder, but SetContainer() takes them the other way
// round; both are strings, so the compiler would not notice a swap. An empty optional means
// cancelled, while OK on an empty field returns an empty string.
std::optional<std::string> MountDialogs::PasswordDialog(const std::string& fileName,
                                                        const std::string& folder) {
    CPasswordDlg dialog(context_, parent_);
    dialog.SetContainer(folder, fileName);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.GetPassword();
}

// An empty optional covers both a cancelled choice and the case where nothing was mounted, which
// the user has by then been told.
std::optional<std::string> MountDialogs::DismountDialog() {
    CDismountDlg dialog(context_, parent_);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.GetChosen();
}

// The callback may be left unset; calling an empty std::function would throw, hence the test here
// and in OpenFolder().
void MountDialogs::Refresh() {
    if (refresh_) refresh_();
}

void MountDialogs::OpenFolder(const std::filesystem::path& folder) {
    if (openFolder_) openFolder_(folder);
}

}  // namespace velmorex::ui
