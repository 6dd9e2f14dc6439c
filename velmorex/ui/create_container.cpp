/*
 * Leads the user through five pages that gather the settings of an encrypted container, then
 * starts its creation. The pages work on one shared set of values: they fill their widgets from it
 * when built and write back in UpdateData(), and those with text that can be unacceptable switch
 * Next as it changes. OnFinish() collects from the pages built so far and hands the settings to
 * the creator, which reports to the last page. The command function at the end runs the wizard and
 * mounts the result once the wizard is gone.
 */
#include "velmorex/ui/create_container.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <limits>

#include "velmorex/ui/controls/resources.h"
#include "velmorex/ui/controls/system_colours.h"
#include "velmorex/ui/file_dialog.h"
#include "velmorex/ui/password_edit.h"
#include "velmorex/ui/ui_text.h"

namespace velmorex::ui {

namespace {

constexpr int kPictureOuter = 231;   // first and last page
constexpr int kPictureMiddle = 232;  // the pages between
constexpr int kPictureScale = 3;
constexpr int kFreeSpaceFontPixels = 14;
constexpr int kPageWidth = 540;
constexpr int kPageHeight = 330;

// Returned without a parent; adding it to a layout installed on the page makes the page its owner.
QLabel* Wrapped(const QString& text) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    return label;
}

// The page's frame: the picture on the left, the title on top, and the
// column the page fills.
QVBoxLayout* PageFrame(CWizardPage* page, int picture, const QString& title) {
    page->setMinimumSize(kPageWidth, kPageHeight);
    auto* outer = new QHBoxLayout(page);
    auto* image = new QLabel;
    const QPixmap pixmap = controls::ResourcePixmap(picture);
    // scaled() does not smooth by default, so each pixel of the picture becomes a plain 3 by 3
    // block.
    image->setPixmap(pixmap.scaled(pixmap.size() * kPictureScale));
    image->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    outer->addWidget(image);
    auto* column = new QVBoxLayout;
    auto* titleLabel = Numbered(new QLabel(title), kPageTitle);
    titleLabel->setFont(page->titleFont());
    titleLabel->setWordWrap(true);
    column->addWidget(titleLabel);
    column->addSpacing(12);
    outer->addLayout(column, 1);
    return column;
}

// groupId is what checkedId() gives back and so what the shared values store, while objectId just
// identifies the widget.
QRadioButton* Radio(QButtonGroup* group, const QString& text, int objectId, int groupId) {
    auto* radio = Numbered(new QRadioButton(text), objectId);
    group->addButton(radio, groupId);
    return radio;
}

}  // namespace

// --- CLocationPage -------------------------------------------------------------

void CLocationPage::OnInitDialog() {
    CWizardPage::OnInitDialog();
    auto* column =
        PageFrame(this, kPictureOuter, "Welcome to the Create Velmora's Container Wizard");
    column->addWidget(
        Wrapped("This wizard will help you create, encrypt, and mount encrypted container."));
    column->addSpacing(12);
    column->addWidget(new QLabel("Pick container location:"));
    auto* row = new QHBoxLayout;
    edit_ = Numbered(new QLineEdit(Q(values_.location)), kLocation);
    auto* browseButton = Numbered(new QPushButton("&Browse..."), kBrowse);
    // Push buttons in a QDialog are auto-default, so Enter in the line edit could otherwise open
    // the picker.
    browseButton->setAutoDefault(false);
    row->addWidget(edit_, 1);
    row->addWidget(browseButton);
    column->addLayout(row);
    column->addStretch();
    column->addWidget(new QLabel("To contniue, press Next"));
    connect(edit_, &QLineEdit::textChanged, this, [this] { check(); });
    connect(browseButton, &QPushButton::clicked, this, [this] {
        QString path;
        // A browse callback, when set, replaces the built-in picker entirely.
        if (browse) {
            path = browse();
        } else {
            QFileDialog dialog(nullptr, "Save");
            dialog.setAcceptMode(QFileDialog::AcceptOpen);
            dialog.setLabelText(QFileDialog::Accept, "Save");
            dialog.setDirectory(PickerStartFolder());
            // AnyFile accepts a name that does not exist yet, as a new container needs.
            dialog.setFileMode(QFileDialog::AnyFile);
            dialog.setOption(QFileDialog::DontUseNativeDialog);
            dialog.setOption(QFileDialog::DontConfirmOverwrite);
            dialog.setNameFilters(CFileDialogEx::NameFilters(
                {{"Velmora's containers (*.vx)", "*.vx"}, {"All Files (*.*)", "*.*"}}));
            // Completes a name typed without a suffix: data becomes data.vx.
            dialog.setDefaultSuffix("vx");
            if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
                path = dialog.selectedFiles().front();
            RememberPickedFile(path);
        }
        // A cancelled picker leaves the path empty, and the text already in the edit stays.
        if (path.isEmpty()) return;
        edit_->setText(path);
        UpdateData();
        // setText() emits textChanged only when the text differs, so this call covers picking the
        // same path again.
        check();
    });
    if (owner()) owner()->EnableNext(false);
}

void CLocationPage::OnSetActive() {
    edit_->setFocus();
}

void CLocationPage::check() {
    if (owner()) owner()->EnableNext(LocationAcceptable(edit_->text().toStdString()));
}

void CLocationPage::UpdateData() {
    values_.location = edit_->text().toStdString();
}

int CLocationPage::OnWizardNext() {
    UpdateData();
    const int result = LocationNext(values_.location);
    // Puts the stored location back into the edit after LocationNext() has run. If the text
    // differs, textChanged runs check() on it again.
    edit_->setText(Q(values_.location));
    return result;
}

// --- CEncryptionPage -----------------------------------------------------------

void CEncryptionPage::OnInitDialog() {
    CWizardPage::OnInitDialog();
    auto* column = PageFrame(this, kPictureMiddle, "Step 2.  Set Encryption Options");
    column->addWidget(new QLabel("Encryption mode:"));
    cipher_ = Numbered(new QComboBox, kCipher);
    for (const auto& entry : kCipherEntries) cipher_->addItem(entry.text);
    // The index is a position in kCipherEntries, so reordering that table changes what a stored
    // index selects.
    cipher_->setCurrentIndex(values_.cipherIndex);
    column->addWidget(cipher_);
    column->addSpacing(12);
    column->addWidget(new QLabel("Hash function:"));
    hash_ = new QButtonGroup(this);
    column->addWidget(Radio(hash_, "SHA1", kHashFirst, kHashIdSha1));
    column->addWidget(Radio(hash_, "MD5", kHashSecond, kHashIdMd5));
    // button() returns null for an unknown id, so hashId must be one of the two ids added above.
    // The unit on the size page follows the same rule.
    hash_->button(values_.hashId)->setChecked(true);
    column->addStretch();
    column->addWidget(new QLabel("To contniue, press Next"));
}

// This page has no check(): the combo box offers fixed entries and an exclusive button group
// cannot be cleared by clicking, so Next needs no switching here.
void CEncryptionPage::UpdateData() {
    values_.cipherIndex = cipher_->currentIndex();
    values_.hashId = hash_->checkedId();
}

// --- CSizePage -----------------------------------------------------------------

void CSizePage::OnInitDialog() {
    CWizardPage::OnInitDialog();
    auto* column = PageFrame(this, kPictureMiddle, "Step 3.  Specify Container Size");
    auto* row = new QHBoxLayout;
    size_ = Numbered(new QLineEdit(Q(values_.sizeText)), kSize);
    unit_ = new QButtonGroup(this);
    row->addWidget(size_, 1);
    row->addWidget(Radio(unit_, "KB", kKb, kUnitKb));
    row->addWidget(Radio(unit_, "MB", kMb, kUnitMb));
    unit_->button(values_.unit)->setChecked(true);
    column->addLayout(row);
    column->addWidget(
        Wrapped("Please enter the size of your new container. Click on KB radio button to specify "
                "Kilobytes or MB for Megabytes. The container size limit is 2GB. The minimum size "
                "is 19 KB."));
    freeSpace_ = Numbered(new QLabel, kFreeSpace);
    freeSpace_->setFont(controls::ControlFont(kFreeSpaceFontPixels, QFont::Bold));
    // The line is made from the location the user chose; plain text keeps Qt from reading
    // characters in it as markup.
    freeSpace_->setTextFormat(Qt::PlainText);
    freeSpace_->setWordWrap(true);
    column->addWidget(freeSpace_);
    column->addStretch();
    column->addWidget(new QLabel("To contniue, press Next"));
    connect(size_, &QLineEdit::textChanged, this, [this] { check(); });
    // The unit matters as much as the number: by the limits stated above, 10 is too small in KB
    // but not in MB, so a click has to check again.
    connect(unit_, &QButtonGroup::idClicked, this, [this] { check(); });
    if (owner()) owner()->EnableNext(false);
}

// The line depends on the first page's location, which can change after this page was built, so it
// is set on activation and not in OnInitDialog().
void CSizePage::OnSetActive() {
    freeSpace_->setText(Q(FreeSpaceLine(values_.location)));
}

void CSizePage::check() {
    // Must come first, because the test below reads the shared values and not the widgets.
    UpdateData();
    if (owner()) owner()->EnableNext(SizeAcceptable(values_.sizeText, values_.unit));
}

void CSizePage::UpdateData() {
    values_.sizeText = size_->text().toStdString();
    values_.unit = unit_->checkedId();
}

// --- CNamePasswordPage ---------------------------------------------------------

void CNamePasswordPage::OnInitDialog() {
    CWizardPage::OnInitDialog();
    auto* column = PageFrame(this, kPictureMiddle, "Step 4.  Choose a container name and password");
    auto* grid = new QGridLayout;
    name_ = Numbered(new QLineEdit(Q(values_.volumeName)), kName);
    password_ = Numbered(new QLineEdit(Q(values_.password)), kPassword);
    verify_ = Numbered(new QLineEdit(Q(values_.password)), kVerify);
    name_->setMaxLength(static_cast<int>(kMaxVolumeNameChars));
    for (QLineEdit* edit : {password_, verify_}) {
        edit->setEchoMode(QLineEdit::Password);
        LimitPasswordEdit(edit);
    }
    grid->addWidget(new QLabel("Name:"), 0, 0);
    grid->addWidget(name_, 0, 1);
    grid->addWidget(new QLabel("Password:"), 1, 0);
    grid->addWidget(password_, 1, 1);
    grid->addWidget(new QLabel("Verify:"), 2, 0);
    grid->addWidget(verify_, 2, 1);
    column->addLayout(grid);
    column->addWidget(Wrapped(
        "It is very important that you choose a password that is easy for you to remember, but "
        "difficult for anyone else to guess. Do not use a dictionary word, even from foreign "
        "dictionary. We recommend to use a phraze or word atleast 8 chars. The max length is 100"));
    column->addStretch();
    column->addWidget(new QLabel("To continiue, press Next"));
    // The name keeps only what a FAT label holds, typed or pasted.
    connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) {
        const QString kept = Q(FilterVolumeName(text.toStdString()));
        if (kept == text) return;
        // setText() puts the cursor at the end, so its place is worked out beforehand by stepping
        // back over the dropped characters. If the star in AB*C is dropped with the cursor at 3,
        // the result is 3 - (4 - 3) = 2, between B and C. Both ends are clamped for cases where
        // more was dropped than stood before the cursor.
        const int cursor = std::max(0, name_->cursorPosition() - int(text.size() - kept.size()));
        // setText() does not emit textEdited, so this correction does not call the handler again.
        name_->setText(kept);
        name_->setCursorPosition(std::min(cursor, int(kept.size())));
    });
    connect(password_, &QLineEdit::textChanged, this, [this] { check(); });
    connect(verify_, &QLineEdit::textChanged, this, [this] { check(); });
    if (owner()) owner()->EnableNext(false);
}

// The second entry is compared straight from its edit and not stored. Both edits call this, so
// changing either one updates Next.
void CNamePasswordPage::check() {
    UpdateData();
    if (owner())
        owner()->EnableNext(PasswordsAcceptable(values_.password, verify_->text().toStdString()));
}

void CNamePasswordPage::UpdateData() {
    // toStdString() gives UTF-8, so a password with non-ASCII characters has more bytes than
    // characters.
    values_.password = password_->text().toStdString();
    values_.volumeName = name_->text().toStdString();
}

// --- CReadyPage ----------------------------------------------------------------

void CReadyPage::OnInitDialog() {
    CWizardPage::OnInitDialog();
    auto* column = PageFrame(this, kPictureOuter,
                             "Now Velmora is ready for creating encrypted Container. Press FINISH "
                             "to create it.");
    // PageFrame() returns just the column, so the title label is looked up by its number.
    // setTitle() uses the pointer without a check.
    title_ = findChild<QLabel*>(QString::number(kPageTitle));
    mount_ = Numbered(new QCheckBox("Mount container as drive after creation"), kMount);
    mount_->setChecked(values_.mountAfterCreation);
    column->addWidget(mount_);
    column->addStretch();
    progress_ = Numbered(new QProgressBar, kProgress);
    progress_->setTextVisible(false);
    progress_->hide();
    auto policy = progress_->sizePolicy();
    // Keeps the bar's place in the layout while it is hidden, so showing it does not shift the
    // page.
    policy.setRetainSizeWhenHidden(true);
    progress_->setSizePolicy(policy);
    column->addWidget(progress_);
}

void CReadyPage::UpdateData() {
    values_.mountAfterCreation = mount_->isChecked();
}

void CReadyPage::disableMountBox() {
    mount_->setEnabled(false);
}

void CReadyPage::setProgressVisible(bool visible) {
    progress_->setVisible(visible);
}

void CReadyPage::setProgressRange(uint32_t upper, uint32_t step) {
    // QProgressBar counts in int, so a larger bound is capped: 3000000000 becomes 2147483647. An
    // upper of 0 gives the range 0 to 0, which Qt shows as a busy indicator.
    const int top = static_cast<int>(std::min<uint32_t>(upper, std::numeric_limits<int>::max()));
    progress_->setRange(0, top);
    progress_->setValue(0);
    step_ = step;
}

void CReadyPage::stepProgress() {
    // Added in 64 bits to avoid overflow, then capped, because QProgressBar ignores a value above
    // its maximum. With a maximum of 100 and a step of 30 the bar goes 30, 60, 90, 100.
    const int64_t next = int64_t{progress_->value()} + step_;
    progress_->setValue(static_cast<int>(std::min<int64_t>(next, progress_->maximum())));
}

void CReadyPage::setTitle(const std::string& text) {
    title_->setText(Q(text));
}

void CReadyPage::enableButtons(bool cancel, bool finish, bool back) {
    if (!owner()) return;
    owner()->EnableCancel(cancel);
    owner()->EnableFinish(finish);
    owner()->EnableBack(back);
}

void CReadyPage::setCancelText(const std::string& text) {
    // Does nothing when the page is in no wizard or the wizard has no such button.
    if (CWizardDialog* dialog = wizard())
        if (QPushButton* cancel = dialog->button(kWizardCancel)) cancel->setText(Q(text));
}

// --- CCreateContainerDlg -------------------------------------------------------

CCreateContainerDlg::CCreateContainerDlg(platform::threads::UiInvoker& invoker,
                                         platform::ports::MessageBoxPort& boxes, QWidget* parent)
    : CWizardDialog(parent), creator_(std::make_unique<ContainerCreator>(invoker, ready_, boxes)) {
    setWindowTitle("Create Velmora's Container");
    // Added in the order of the steps, which the numbers in the page titles follow.
    AddPage(&location_, 214);
    AddPage(&encryption_, 215);
    AddPage(&size_, 216);
    AddPage(&namePassword_, 217);
    AddPage(&ready_, 218);
}

CCreateContainerDlg::~CCreateContainerDlg() {
    creator_.reset();  // a running creation is cancelled while the pages still exist
    // The pages are members of this class and are gone before the base destructor runs, so they
    // are dealt with here.
    DestroyPages();
}

void CCreateContainerDlg::OnInitDialog() {
    SetPlaceholderID(kWizardPlaceholder);
    CWizardDialog::OnInitDialog();
    navigator().EnableNext(false);
}

void CCreateContainerDlg::OnFinish() {
    // The creation reports to the last page, whichever page shows.
    navigator().EnableBack(false);
    // Turned off before the creation starts, so a second click cannot start another one.
    navigator().EnableFinish(false);
    navigator().EnableCancel(false);
    // A page that was never built has no widgets to read, so it is skipped and its part of the
    // shared values stays as it was.
    for (int i = 0; i < navigator().GetPageCount(); ++i)
        if (navigator().GetPage(i)->created()) navigator().GetPage(i)->UpdateData();
    ready_.disableMountBox();
    // False means that nothing was started, so the buttons come back and the user can go back, try
    // again or cancel.
    if (!creator_->start(SettingsOf(values_))) ready_.enableButtons(true, true, true);
}

void RunNewContainerCommand(ManagerState& state, platform::threads::UiInvoker& invoker,
                            platform::ports::MessageBoxPort& boxes, QWidget* parent,
                            const std::function<void()>& mount,
                            const std::function<void(CCreateContainerDlg&)>& prepare) {
    // Declared outside the block, so the decision is taken while the wizard's values exist and
    // acted on after the wizard has been destroyed.
    bool mountIt = false;
    {
        CCreateContainerDlg wizard(invoker, boxes, parent);
        // The callback gets the wizard before it is shown.
        if (prepare) prepare(wizard);
        // Stays off for the whole wizard and also during mount(). At the end the flag is set to
        // true, not to the value it had before.
        state.g_bFilterDialogKeys = false;
        wizard.exec();
        mountIt = PrepareMountAfterCreation(state, wizard.creator().succeeded(), wizard.values());
    }
    if (mountIt && mount) mount();
    state.g_bFilterDialogKeys = true;
}

}  // namespace velmorex::ui
