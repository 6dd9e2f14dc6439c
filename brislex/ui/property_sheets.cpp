/*
 * Builds the tabbed sheets for the options, the layout's properties and one item's properties on a
 * shared PropertySheet. The sheet loads a page when it is first shown, asks it to validate before
 * it is left, and on OK validates the loaded pages and then applies them. Option pages edit a
 * copy, OptionsSheetValues, which reaches the settings after a successful OK; layout and item
 * pages write to the document or node itself. Control object names are dialog control numbers, and
 * each page maps its controls to help topics that F1 and the help cursor look up.
 */
#include "brislex/ui/property_sheets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <QValidator>

#include "brislex/document/main_frame.h"
#include "brislex/document/string_table.h"
#include "brislex/document/ui_ports.h"
#include "brislex/ui/menus.h"

namespace brislex::ui {

namespace {

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}
std::string ss(const QString& s) {
    return s.toStdString();
}
QString qString(uint32_t id) {
    return qs(LoadString(id));
}
// Stores the control number as the object name, so 1322 is found as "1322", and returns the widget
// with its own type so that creation and naming fit in one expression.
template <class W>
W* named(W* w, int id) {
    w->setObjectName(QString::number(id));
    return w;
}

// Accepts only what fits a record text of `longest` Windows-1252 bytes.
class RecordTextValidator : public QValidator {
  public:
    RecordTextValidator(size_t longest, QObject* parent) : QValidator(parent), longest_(longest) {}
    // There is no Intermediate answer: text that does not fit is Invalid, which makes the line
    // edit refuse the keystroke or paste. Qt does not run validators on setText, so loaded text is
    // shown even when it is too long.
    State validate(QString& input, int&) const override {
        return FitsRecordText(ss(input), longest_) ? Acceptable : Invalid;
    }

  private:
    size_t longest_;
};

QLineEdit* recordEdit(int id, size_t longest, QWidget* parent) {
    auto* e = named(new QLineEdit(parent), id);
    // A line edit does not own its validator, so the edit is made its parent and they go together.
    e->setValidator(new RecordTextValidator(longest, e));
    return e;
}

QPushButton* browseButton(int id, QWidget* parent) {
    auto* b = named(new QPushButton("...", parent), id);
    b->setFixedWidth(32);
    return b;
}

// The wrapped caption of a check box: a click on it clicks the box.
class CheckCaption : public QLabel {
  public:
    // QCheckBox cannot wrap its text, so the caption is a label of its own. The buddy link makes
    // the & shortcut in the text reach the box.
    CheckCaption(const QString& text, QCheckBox* box, QWidget* parent) : QLabel(text, parent), box_(box) {
        setWordWrap(true);
        setBuddy(box);
    }

  protected:
    void mouseReleaseEvent(QMouseEvent* e) override {
        QLabel::mouseReleaseEvent(e);
        // click() toggles the box and emits clicked, so the handlers that listen for a real click
        // run too.
        if (box_->isEnabled()) box_->click();
    }

  private:
    QCheckBox* box_;
};

bool checked(const QCheckBox* box) {
    return box->isChecked();
}

}  // namespace

// --- The frame ----------------------------------------------------------------------------------------------------

SheetPage::SheetPage(const QString& title, uint32_t helpContext) : title_(title), helpContext_(helpContext) {}

// Climbs from the control to the page and takes the first widget with a topic, so a part inside a
// compound control, such as a spin box's line edit, finds its owner's. Null, or a control outside
// the page, ends at 0.
uint32_t SheetPage::HelpOf(const QWidget* control) const {
    for (const QWidget* w = control; w && w != this; w = w->parentWidget()) {
        const auto it = help_.find(w);
        if (it != help_.end()) return it->second;
    }
    return 0;
}

// pageChanged is connected before a page exists; AddPage holds back the signal of the first tab.
// The Help button shows the topic of the current page, not of a control.
PropertySheet::PropertySheet(const std::string& caption, QWidget* parent) : QDialog(parent) {
    setWindowTitle(qs(caption));
    setWindowFlag(Qt::WindowContextHelpButtonHint, true);
    setMinimumWidth(420);
    tabs_ = new QTabWidget(this);
    tabs_->setUsesScrollButtons(false);  // every tab shows; the sheet widens to them
    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, this);
    connect(buttons_, &QDialogButtonBox::accepted, this, &PropertySheet::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &PropertySheet::reject);
    connect(buttons_, &QDialogButtonBox::helpRequested, this, [this] {
        if (HelpPort* help = CurrentHelpPort(); help && current_ >= 0)
            help->ShowHelp(HelpPort::Mode::Context, pages_[size_t(current_)]->HelpContext());
    });
    connect(tabs_, &QTabWidget::currentChanged, this, &PropertySheet::pageChanged);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_);
    layout->addWidget(buttons_);
}

// The page must have its controls by now: the event filter goes on the children found here, not on
// later ones. The first addTab makes QTabWidget emit currentChanged, so switching_ mutes it and
// the first page is opened by hand once its filters are in place. Its Load therefore runs before
// this call returns.
void PropertySheet::AddPage(SheetPage* page) {
    pages_.push_back(page);
    switching_ = true;
    tabs_->addTab(page, page->Title());
    switching_ = false;
    for (QWidget* w : page->findChildren<QWidget*>()) w->installEventFilter(this);
    if (pages_.size() == 1) pageChanged(0);
}

// QTabWidget has already switched when this runs, so current_ still names the page being left. If
// that page fails Validate, the tabs are turned back: moving from 4 to 5 with a bad page 4 sets
// the tab to 4 again, and switching_ keeps that step from validating twice.
void PropertySheet::pageChanged(int index) {
    if (switching_ || index < 0) return;
    if (current_ >= 0 && current_ != index && !pages_[size_t(current_)]->Validate()) {
        switching_ = true;
        tabs_->setCurrentIndex(current_);
        switching_ = false;
        return;
    }
    current_ = index;
    SheetPage* page = pages_[size_t(index)];
    // Loading once keeps what the user typed when they come back to the page.
    if (!page->loaded) {
        page->Load();
        page->loaded = true;
    }
}

// setCurrentIndex calls pageChanged before it returns, so current_ tells at once whether the page
// was let in; it does not match when the present page refused to be left.
bool PropertySheet::ShowPage(int index) {
    tabs_->setCurrentIndex(index);
    return current_ == index;
}

// Validates before applying anything, so a refused sheet leaves no page half applied. The current
// page goes first, because ShowPage has to leave it to show another one that fails. Pages never
// opened are skipped: their controls were not loaded, and applying them would write values the
// user never saw.
void PropertySheet::accept() {
    if (current_ >= 0 && !pages_[size_t(current_)]->Validate()) return;
    for (size_t i = 0; i < pages_.size(); ++i)
        if (pages_[i]->loaded && int(i) != current_ && !pages_[i]->Validate()) {
            (void)ShowPage(int(i));
            return;
        }
    for (SheetPage* page : pages_)
        if (page->loaded) page->Apply();
    QDialog::accept();
}

// Centres the sheet on its owner. An owner window at 100,100 of 800 by 600 has its centre at
// 499,399; a sheet of 420 by 300 has 209,149 and so moves to 290,250.
void PropertySheet::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (QWidget* owner = parentWidget()) move(owner->geometry().center() - rect().center());
}

// True means that the control has a topic, even when no help port is installed to show it; false
// lets event() fall back to the page's topic.
bool PropertySheet::popupHelpFor(QWidget* w) {
    if (current_ < 0) return false;
    const uint32_t id = pages_[size_t(current_)]->HelpOf(w);
    if (!id) return false;
    if (HelpPort* help = CurrentHelpPort()) help->ShowHelp(HelpPort::Mode::Popup, id);
    return true;
}

// Sees the events of the page's controls before they do, so F1 in a text field asks for that
// field's topic. F1 is used up here even when the control has no topic.
bool PropertySheet::eventFilter(QObject* watched, QEvent* e) {
    auto* w = qobject_cast<QWidget*>(watched);
    if (w && e->type() == QEvent::WhatsThis) {
        (void)popupHelpFor(w);
        return true;  // the request is always handled
    }
    if (w && e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_F1) {
        (void)popupHelpFor(w);
        return true;
    }
    return QDialog::eventFilter(watched, e);
}

// Handles F1 that reaches the sheet itself, as from the OK button or the tab bar, which carry no
// filter. With no topic for the focused widget the current page's help is shown.
bool PropertySheet::event(QEvent* e) {
    if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_F1) {
        if (!popupHelpFor(focusWidget()) && current_ >= 0)
            if (HelpPort* help = CurrentHelpPort())
                help->ShowHelp(HelpPort::Mode::Context, pages_[size_t(current_)]->HelpContext());
        return true;
    }
    return QDialog::event(e);
}

// --- Options pages ------------------------------------------------------------------------------------------------

namespace {

class GeneralPage : public SheetPage {
  public:
    // The page edits v_.general, which OptionsPageOf has filled just before Load, so the
    // constructor must not read it. Both paths are read-only texts and change through the browse
    // buttons.
    explicit GeneralPage(OptionsSheetValues& v) : SheetPage("General", 106100), v_(v) {
        auto* layout = new QVBoxLayout(this);
        auto* cache = new QGroupBox("Directory for Program Cache Buffer", this);
        auto* cl = new QGridLayout(cache);
        useTemp_ = named(new QCheckBox("&Use System TEMP directory", cache), 1322);
        tempDir_ = named(new QLineEdit(cache), 1323);
        tempDir_->setReadOnly(true);
        folder_ = browseButton(1031, cache);
        cl->addWidget(useTemp_, 0, 0, 1, 2);
        cl->addWidget(tempDir_, 1, 0);
        cl->addWidget(folder_, 1, 1);
        auto* log = new QGroupBox("Log File", this);
        auto* ll = new QGridLayout(log);
        useLog_ = named(new QCheckBox("&Report to log file", log), 1166);
        logFile_ = named(new QLineEdit(log), 1180);
        logFile_->setReadOnly(true);
        logButton_ = browseButton(1032, log);
        ll->addWidget(useLog_, 0, 0, 1, 2);
        ll->addWidget(logFile_, 1, 0);
        ll->addWidget(logButton_, 1, 1);
        auto* net = new QGroupBox("Network and Removable Disks Support", this);
        auto* nl = new QVBoxLayout(net);
        copy_ = named(new QCheckBox("&Copy files to the Program Cache Buffer Directory, then write them to CD Recorder", net),
                      1326);
        nl->addWidget(copy_);
        layout->addWidget(cache);
        layout->addWidget(log);
        layout->addWidget(net);
        layout->addStretch();
        AddHelp(useTemp_, 106111);
        AddHelp(tempDir_, 106112);
        AddHelp(folder_, 106113);
        AddHelp(useLog_, 106121);
        AddHelp(logFile_, 106122);
        AddHelp(logButton_, 106123);
        AddHelp(copy_, 106031);
        // clicked comes from the user and not from setChecked, so Load can set the boxes one by
        // one without take() writing back boxes that are not loaded yet.
        connect(useTemp_, &QCheckBox::clicked, this, [this] { take(); });
        connect(useLog_, &QCheckBox::clicked, this, [this] { take(); });
        // The chosen folder goes straight into v_, so Apply need not read the text field. The
        // settings keep the old folder until the sheet is accepted.
        connect(folder_, &QPushButton::clicked, this, [this] {
            FileChooser* chooser = CurrentPorts().chooser;
            if (!chooser) return;
            if (auto dir = chooser->chooseFolder("Select a folder")) {
                v_.general->TempDir = dir->string();
                tempDir_->setText(qs(v_.general->TempDir));
            }
        });
        connect(logButton_, &QPushButton::clicked, this, [this] {
            FileChooser* chooser = CurrentPorts().chooser;
            if (!chooser) return;
            FileChoice choice;
            choice.filterString = IDS_OPTIONS_LOG_FILTER;
            choice.fileName = v_.general->LogFileName;
            if (auto file = chooser->chooseFile(choice)) {
                v_.general->LogFileName = file->string();
                logFile_->setText(qs(v_.general->LogFileName));
            }
        });
    }
    void Load() override {
        const OptionsGeneral& g = *v_.general;
        useTemp_->setChecked(g.UseSystemTemp);
        tempDir_->setText(qs(g.TempDir));
        useLog_->setChecked(g.UseLogFile);
        logFile_->setText(qs(g.LogFileName));
        copy_->setChecked(g.CopyFromRemovable);
        enable();
    }
    void Apply() override { take(); }

  private:
    // The boxes are stored before enable(), because FolderButtonEnabled and LogButtonEnabled are
    // asked of the stored values.
    void take() {
        v_.general->UseSystemTemp = checked(useTemp_);
        v_.general->UseLogFile = checked(useLog_);
        v_.general->CopyFromRemovable = checked(copy_);
        enable();
    }
    void enable() {
        folder_->setEnabled(v_.general->FolderButtonEnabled());
        logButton_->setEnabled(v_.general->LogButtonEnabled());
    }
    OptionsSheetValues& v_;
    QCheckBox *useTemp_, *useLog_, *copy_;
    QLineEdit *tempDir_, *logFile_;
    QPushButton *folder_, *logButton_;
};

class PreferencePage : public SheetPage {
  public:
    explicit PreferencePage(OptionsSheetValues& v) : SheetPage("Preference", 106500), v_(v) {
        auto* layout = new QVBoxLayout(this);
        measure_ = named(new QCheckBox(this), 1280);
        auto* measureText = new CheckCaption(
            "&Measure source read speed vs write speed before writing to CD.  (This option will not apply to a "
            "Burn-Proof or JustLink CD-Recorder when Burn-Proof or JustLink function is ON.)",
            measure_, this);
        auto* row = new QHBoxLayout;
        row->addWidget(measure_, 0, Qt::AlignTop);
        row->addWidget(measureText, 1);
        layout->addLayout(row);
        auto* amount = new QHBoxLayout;
        label_ = named(new QLabel("&Amount of source data to measure:", this), 1282);
        list_ = named(new QComboBox(this), 1281);
        // The list keeps the order of kMeasurePercentages, since the page loads and stores the
        // position in it and not the percentage.
        for (uint32_t p : kMeasurePercentages) list_->addItem(QString::number(p) + "%", p);
        label_->setBuddy(list_);
        amount->addSpacing(24);
        amount->addWidget(label_);
        amount->addWidget(list_);
        amount->addStretch();
        layout->addLayout(amount);
        lower_ = named(new QCheckBox("&Try lower speed if Buffer Under Run error occurs at the selected write speed in "
                                     "Test mode.",
                                     this),
                       1249);
        eject_ = named(new QCheckBox("&Eject disc after writing.", this), 1252);
        verify_ = named(new QCheckBox("&Verify recorded data vs source data after writing.", this), 1262);
        layout->addWidget(lower_);
        layout->addWidget(eject_);
        layout->addWidget(verify_);
        layout->addStretch();
        AddHelp(measure_, 106530);
        AddHelp(label_, 106535);
        AddHelp(list_, 106535);
        AddHelp(lower_, 106510);
        AddHelp(eject_, 106520);
        AddHelp(verify_, 106540);
        connect(measure_, &QCheckBox::clicked, this, [this] { enable(); });
    }
    void Load() override {
        const OptionsPreference& p = *v_.preference;
        measure_->setChecked(p.MeasureSourceSpeed);
        list_->setCurrentIndex(p.percentIndex);
        lower_->setChecked(p.TryLowerSpeed);
        eject_->setChecked(p.EjectDiscAfterBurn);
        verify_->setChecked(p.VerifyDataAfterBurn);
        enable();
    }
    void Apply() override {
        OptionsPreference& p = *v_.preference;
        p.MeasureSourceSpeed = checked(measure_);
        p.percentIndex = list_->currentIndex();
        p.TryLowerSpeed = checked(lower_);
        p.EjectDiscAfterBurn = checked(eject_);
        p.VerifyDataAfterBurn = checked(verify_);
    }

  private:
    void enable() {
        list_->setEnabled(measure_->isChecked());
        label_->setEnabled(measure_->isChecked());
    }
    OptionsSheetValues& v_;
    QCheckBox *measure_, *lower_, *eject_, *verify_;
    QLabel* label_;
    QComboBox* list_;
};

// A page of one check box.
class OneCheckPage : public SheetPage {
  public:
    // value_ refers to a field of the sheet's values, so that field must outlive the page, and
    // Apply writes to it directly.
    OneCheckPage(const QString& title, uint32_t context, int id, const QString& text, uint32_t help,
                 std::optional<uint32_t>& value)
        : SheetPage(title, context), value_(value) {
        auto* layout = new QVBoxLayout(this);
        box_ = named(new QCheckBox(this), id);
        auto* label = new CheckCaption(text, box_, this);
        auto* row = new QHBoxLayout;
        row->addWidget(box_, 0, Qt::AlignTop);
        row->addWidget(label, 1);
        layout->addLayout(row);
        layout->addStretch();
        AddHelp(box_, help);
    }
    // The optional must hold a value here; OptionsPageOf::Load asks for it just before.
    void Load() override { box_->setChecked(*value_); }
    void Apply() override { value_ = checked(box_) ? 1u : 0u; }

  private:
    std::optional<uint32_t>& value_;
    QCheckBox* box_;
};

class OverburnPage : public SheetPage {
  public:
    explicit OverburnPage(OptionsSheetValues& v) : SheetPage("Overburn", 106700), v_(v) {
        auto* layout = new QVBoxLayout(this);
        auto* intro = new QLabel(
            "Disc-At-Once overburning writes more data than the disc's stated capacity. Not every recorder and "
            "disc can do it; set the largest size the disc takes.",
            this);
        intro->setWordWrap(true);
        layout->addWidget(intro);
        enable_ = named(new QCheckBox("&Enable Disc-At-Once overburn", this), 1306);
        layout->addWidget(enable_);
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel("Maximum CD size:", this));
        const char* units[] = {"min.", "sec.", "frame"};
        // Control numbers run on from 1307, so minutes, seconds and frames are 1307, 1308 and
        // 1309; their help topics go up in tens from 106720.
        for (int i = 0; i < 3; ++i) {
            edits_[size_t(i)] = named(new QLineEdit(this), 1307 + i);
            edits_[size_t(i)]->setMaximumWidth(60);
            row->addWidget(edits_[size_t(i)]);
            row->addWidget(new QLabel(units[i], this));
        }
        row->addStretch();
        layout->addLayout(row);
        auto* warning = new QLabel(
            "Warning: writing beyond a disc's capacity may fail at the end of the disc and leave it unreadable.", this);
        warning->setWordWrap(true);
        layout->addWidget(warning);
        layout->addStretch();
        AddHelp(enable_, 106710);
        for (int i = 0; i < 3; ++i) AddHelp(edits_[size_t(i)], uint32_t(106720 + 10 * i));
        // A click on the box checks the numbers first; when one is refused, the fields keep the
        // enabled state they had.
        connect(enable_, &QCheckBox::clicked, this, [this] {
            if (Validate()) enable();
        });
    }
    void Load() override {
        const OptionsOverburn& o = *v_.overburn;
        enable_->setChecked(o.OverburnEnable);
        edits_[0]->setText(QString::number(o.OverburnMin));
        edits_[1]->setText(QString::number(o.OverburnSec));
        edits_[2]->setText(QString::number(o.OverburnFrm));
        enable();
    }
    // Checks and stores in one pass, which is why the page has no Apply: the sheet validates a
    // loaded page before it accepts. Numbers are checked even with overburn off. Fields before the
    // refused one are stored already, but the sheet stays open, so they do not reach the settings.
    bool Validate() override {
        OptionsOverburn& o = *v_.overburn;
        o.OverburnEnable = checked(enable_);
        int64_t* fields[] = {&o.OverburnMin, &o.OverburnSec, &o.OverburnFrm};
        for (size_t i = 0; i < 3; ++i) {
            // Text that is not a whole number becomes -1: " 74 " is trimmed to 74, while "7x"
            // gives -1. Both then go through the same range check.
            bool ok = false;
            const qlonglong n = edits_[i]->text().trimmed().toLongLong(&ok);
            *fields[i] = ok ? n : -1;
            if (auto message = RangeMessage(*fields[i], kOverburnLimits[i].lowest, kOverburnLimits[i].highest)) {
                ShowMessage(*message);
                edits_[i]->setFocus();
                edits_[i]->selectAll();
                return false;
            }
        }
        return true;
    }

  private:
    void enable() {
        for (QLineEdit* e : edits_) e->setEnabled(enable_->isChecked());
    }
    OptionsSheetValues& v_;
    QCheckBox* enable_;
    std::array<QLineEdit*, 3> edits_{};
};

class AdvancedPage : public SheetPage {
  public:
    explicit AdvancedPage(OptionsSheetValues& v) : SheetPage("Advanced", 106300), v_(v) {
        auto* layout = new QVBoxLayout(this);
        auto* group = new QGroupBox("Cache small size files", this);
        auto* gl = new QGridLayout(group);
        slider_ = named(new QSlider(Qt::Horizontal, group), 1184);
        // Six stops, one for each label below; the stop is stored, not the size, so 3 stands for
        // the 512 label.
        slider_->setRange(0, 5);
        slider_->setTickInterval(1);
        slider_->setTickPosition(QSlider::TicksBelow);
        slider_->setPageStep(1);
        gl->addWidget(slider_, 0, 0, 1, 6);
        const char* labels[] = {"0 KB", "64", "128", "512", "1024", "All Files"};
        for (int i = 0; i < 6; ++i)
            gl->addWidget(new QLabel(labels[i], group), 1, i, i == 0 ? Qt::AlignLeft : i == 5 ? Qt::AlignRight : Qt::AlignHCenter);
        auto* text = new QLabel("When making a Data CD, any file with its size less than this value will be cached in "
                                "the Directory of Program Cache Buffer before recording to CD Recorder.",
                                group);
        text->setWordWrap(true);
        gl->addWidget(text, 2, 0, 1, 6);
        layout->addWidget(group);
        layout->addStretch();
        AddHelp(slider_, 106320);
    }
    void Load() override { slider_->setValue(*v_.smallFilePosition); }
    void Apply() override { v_.smallFilePosition = slider_->value(); }

  private:
    OptionsSheetValues& v_;
    QSlider* slider_;
};

class PicturesPage : public SheetPage {
  public:
    explicit PicturesPage(OptionsSheetValues& v) : SheetPage("Background Pictures", 106400), v_(v) {
        auto* layout = new QGridLayout(this);
        list_ = named(new QComboBox(this), 1233);
        // The four names have consecutive string numbers from IDS_MORNING, and a name's position
        // is also its index in v_.pictures->paths.
        for (uint32_t i = 0; i < 4; ++i) list_->addItem(qString(IDS_MORNING + i));
        preview_ = named(new QLabel(this), 1234);
        preview_->setFrameShape(QFrame::Box);
        preview_->setScaledContents(true);
        preview_->setMinimumSize(240, 180);
        name_ = named(new QLineEdit(this), 1235);
        name_->setReadOnly(true);
        browse_ = browseButton(1031, this);
        layout->addWidget(list_, 0, 0, 1, 2);
        layout->addWidget(preview_, 1, 0, 1, 2);
        layout->addWidget(name_, 2, 0);
        layout->addWidget(browse_, 2, 1);
        layout->setRowStretch(1, 1);
        AddHelp(preview_, 106410);
        AddHelp(list_, 106420);
        AddHelp(name_, 106430);
        AddHelp(browse_, 106440);
        connect(list_, &QComboBox::currentIndexChanged, this, [this] { showCurrent(); });
        connect(browse_, &QPushButton::clicked, this, [this] { choose(); });
    }
    // The list stands at 0 already after it was filled, so setCurrentIndex may send no signal; the
    // picture is therefore shown by a call.
    void Load() override {
        list_->setCurrentIndex(0);
        showCurrent();
    }

  private:
    // An empty selection (-1) counts as the first picture. The result is a reference, so choose()
    // writes through it into v_.
    std::string& current() { return v_.pictures->paths[size_t(std::max(0, list_->currentIndex()))]; }
    // Returns early while the paths are not loaded. A file that fails the check leaves the pixmap
    // null, which clears the preview, while its name is still shown.
    void showCurrent() {
        if (!v_.pictures) return;
        name_->setText(qs(PictureFileName(current())));
        QPixmap picture;
        // Naming the format makes Qt read the file as a bitmap whatever its extension says.
        if (CheckPictureFile(current()).valid) (void)picture.load(qs(current()), "BMP");
        preview_->setPixmap(picture);
    }
    // A picture takes the place of the current one only after CheckPictureFile accepts it; a
    // refused file shows its message and changes nothing. The path goes into v_ at once, so the
    // page needs no Apply.
    void choose() {
        FileChooser* chooser = CurrentPorts().chooser;
        if (!chooser) return;
        FileChoice choice;
        choice.defaultExtension = "bmp";
        choice.fileName = current();
        choice.filterString = IDS_BITMAP_FILTER;
        const auto file = chooser->chooseFile(choice);
        if (!file) return;
        const PictureChoice c = CheckPictureFile(file->string());
        if (!c.valid) {
            ShowMessage(c.message);
            return;
        }
        current() = file->string();
        showCurrent();
    }
    OptionsSheetValues& v_;
    QComboBox* list_;
    QLabel* preview_;
    QLineEdit* name_;
    QPushButton* browse_;
};

// Loads the page's values from the settings when the page is first shown.
template <class Page>
class OptionsPageOf : public Page {
  public:
    // Adds loading to a page without the page knowing the settings: the leading arguments stay
    // here and the rest go to the page's constructor. References are kept, so values and settings
    // must outlive the page.
    template <class... A>
    OptionsPageOf(OptionsSheetValues& v, const BrislexSettings& s, OptionsPage which, A&&... a)
        : Page(std::forward<A>(a)...), v_(v), s_(s), which_(which) {}
    // The values must be loaded first, since Page::Load reads them. The sheet calls this once, at
    // the first showing; a page never opened is neither loaded nor applied.
    void Load() override {
        v_.Load(which_, s_);
        Page::Load();
    }

  private:
    OptionsSheetValues& v_;
    const BrislexSettings& s_;
    OptionsPage which_;
};

}  // namespace

// AddPage loads the first page at once, which works because values is a member and so already
// built when this body runs. The order of the calls is the order of the tabs. The pages hold
// references to values and settings.
OptionsSheet::OptionsSheet(const std::string& caption, BrislexSettings& settings, QWidget* parent)
    : PropertySheet(caption, parent), settings_(settings) {
    AddPage(new OptionsPageOf<GeneralPage>(values, settings, OptionsPage::General, values));
    AddPage(new OptionsPageOf<PreferencePage>(values, settings, OptionsPage::Preference, values));
    AddPage(new OptionsPageOf<OneCheckPage>(
        values, settings, OptionsPage::BurnProof, "Buffer Underrun Error Protection", 106200u, 1185,
        "&Enable Buffer Underrun Error Protection feature for CD-R/RW drives with this feature. E.g. Burn-Proof, "
        "JustLink and etc..",
        106210u, values.burnProof));
    AddPage(new OptionsPageOf<OneCheckPage>(values, settings, OptionsPage::CDCopy, "CD Copy", 106600u, 1303,
                                            "&Ignore source CD medium read error", 106610u,
                                            values.cdCopyIgnoreReadError));
    AddPage(new OptionsPageOf<OverburnPage>(values, settings, OptionsPage::Overburn, values));
    AddPage(new OptionsPageOf<AdvancedPage>(values, settings, OptionsPage::Advanced, values));
    AddPage(new OptionsPageOf<PicturesPage>(values, settings, OptionsPage::Pictures, values));
}

// The base accept() returns nothing, so the result tells whether a page refused. A refused sheet
// has no Accepted result and leaves the settings alone.
void OptionsSheet::accept() {
    PropertySheet::accept();
    if (result() == QDialog::Accepted) (void)values.Apply(settings_);
}

// --- Layout properties pages --------------------------------------------------------------------------------------

namespace {

class VolumePage : public SheetPage {
  public:
    // changed_ is the sheet's flag, shared with other pages: a page sets it and does not clear it,
    // so one page without changes cannot hide those of another.
    VolumePage(CBrislexDoc& doc, bool& changed) : SheetPage("Volume", 125300), doc_(doc), changed_(changed) {
        auto* layout = new QFormLayout(this);
        // captions, help and kVolumeFields are read by the same index, so a new field needs an
        // entry in each at the same place.
        const char* captions[] = {"&Volume Name:", "Volume S&et Name:", "&System Name:", "&Publisher Name:",
                                  "&Data Preparer Name:"};
        const uint32_t help[] = {125310, 125320, 125330, 125340, 125350};
        for (size_t i = 0; i < kVolumeFieldCount; ++i) {
            edits_[i] = recordEdit(kVolumeFields[i].control, kVolumeFields[i].slot.longest, this);
            layout->addRow(captions[i], edits_[i]);
            AddHelp(edits_[i], help[i]);
        }
        layout->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    }
    void Load() override {
        const VolumeTexts texts = LoadVolumePage(doc_);
        for (size_t i = 0; i < texts.size(); ++i) edits_[i]->setText(qs(texts[i]));
    }
    void Apply() override {
        VolumeTexts texts;
        for (size_t i = 0; i < texts.size(); ++i) texts[i] = ss(edits_[i]->text());
        if (ApplyVolumePage(doc_, texts)) changed_ = true;
    }

  private:
    CBrislexDoc& doc_;
    bool& changed_;
    std::array<QLineEdit*, kVolumeFieldCount> edits_{};
};

class FileSystemPageW : public SheetPage {
  public:
    FileSystemPageW(CBrislexDoc& doc, bool& changed) : SheetPage("File System", 125100), doc_(doc), changed_(changed) {
        auto* layout = new QVBoxLayout(this);
        const char* captions[] = {
            "&Joliet: Windows 95 long filenames (up to 64 characters, Unicode character set) and MS-DOS (8+3)",
            "&MS-DOS file names (8+3)", "&ISO 9660 level 1 compliant MS-DOS names (8+3 restricted character set)",
            "&Romeo: Windows 95 long filenames only, up to 128 characters"};
        const uint32_t help[] = {125110, 125120, 125130, 125140};
        // Button i has control number 1078 + i and stands for the value i, so the order of the
        // captions fixes what each value means.
        for (int i = 0; i < 4; ++i) {
            buttons_[size_t(i)] = named(new QRadioButton(captions[i], this), 1078 + i);
            layout->addWidget(buttons_[size_t(i)]);
            AddHelp(buttons_[size_t(i)], help[i]);
            connect(buttons_[size_t(i)], &QRadioButton::clicked, this, [this, i] { value_ = uint8_t(i); });
        }
        layout->addStretch();
    }
    // The loaded value is kept apart from the button shown: without a click, Apply hands back
    // p.value, even where p.checked names another button.
    void Load() override {
        const FileSystemPage p = LoadFileSystemPage(doc_);
        value_ = p.value;
        buttons_[size_t(p.checked)]->setChecked(true);
        for (size_t i = 0; i < 4; ++i) buttons_[i]->setEnabled(p.enabled[i]);
    }
    void Apply() override {
        if (ApplyFileSystemPage(doc_, value_)) changed_ = true;
    }

  private:
    CBrislexDoc& doc_;
    bool& changed_;
    uint8_t value_ = 0;
    std::array<QRadioButton*, 4> buttons_{};
};

class DataFormatPage : public SheetPage {
  public:
    DataFormatPage(CBrislexDoc& doc, bool& changed) : SheetPage("Data Format", 125200), doc_(doc), changed_(changed) {
        auto* layout = new QVBoxLayout(this);
        mode1_ = named(new QRadioButton("Mode &1 (CD-ROM)", this), 1082);
        mode2_ = named(new QRadioButton("Mode &2 (CD-ROM XA)", this), 1083);
        layout->addWidget(mode1_);
        layout->addWidget(mode2_);
        layout->addStretch();
        AddHelp(mode1_, 125210);
        AddHelp(mode2_, 125220);
        connect(mode1_, &QRadioButton::clicked, this, [this] { value_ = 1; });
        connect(mode2_, &QRadioButton::clicked, this, [this] { value_ = 2; });
    }
    void Load() override {
        // Mode 1 is shown for a value other than 2, but value_ keeps what was loaded until a
        // button is clicked.
        value_ = LoadDataFormatPage(doc_);
        (value_ == 2 ? mode2_ : mode1_)->setChecked(true);
    }
    void Apply() override {
        if (ApplyDataFormatPage(doc_, value_)) changed_ = true;
    }

  private:
    CBrislexDoc& doc_;
    bool& changed_;
    uint8_t value_ = 1;
    QRadioButton *mode1_, *mode2_;
};

class DiscFormatPage : public SheetPage {
  public:
    DiscFormatPage(CBrislexDoc& doc, bool& changed) : SheetPage("Disc Format", 185100), doc_(doc), changed_(changed) {
        auto* layout = new QFormLayout(this);
        list_ = named(new QComboBox(this), 1232);
        layout->addRow("&Disc Type:", list_);
        AddHelp(list_, 185110);
    }
    // Entry i shows string kDiscFormatStrings[i], and its position is what is loaded and stored,
    // so reordering the strings changes what a choice means. Clearing first keeps a repeated Load
    // from doubling the list.
    void Load() override {
        list_->clear();
        for (uint32_t id : kDiscFormatStrings) list_->addItem(qString(id));
        list_->setCurrentIndex(LoadDiscFormatPage(doc_));
    }
    void Apply() override {
        if (ApplyDiscFormatPage(doc_, list_->currentIndex())) changed_ = true;
    }

  private:
    CBrislexDoc& doc_;
    bool& changed_;
    QComboBox* list_;
};

class DatePage : public SheetPage {
  public:
    // The doubled & in the title shows as one; a single one would mark a shortcut letter.
    DatePage(CBrislexDoc& doc, bool& changed, const platform::ports::Clock& clock)
        : SheetPage("Date && Time", 125400), doc_(doc), changed_(changed), clock_(clock) {
        auto* layout = new QGridLayout(this);
        const char* captions[] = {"&Creation:", "&Modification:", "&Expiration:", "E&ffective:"};
        // Each number is that of a date field, and the time field beside it has the next one: 1089
        // and 1090 for the creation row.
        const int ids[] = {1089, 1091, 1093, 1095};
        // Date topic first, then time topic. The numbers do not rise evenly (the modification row
        // goes from 125425 to 125420), so they are listed and not computed.
        const uint32_t help[][2] = {{125410, 125415}, {125425, 125420}, {125430, 125435}, {125440, 125445}};
        for (int i = 0; i < 4; ++i) {
            auto* label = new QLabel(captions[i], this);
            dates_[size_t(i)] = named(new QDateEdit(this), ids[i]);
            dates_[size_t(i)]->setDisplayFormat("yyyy-MM-dd");
            dates_[size_t(i)]->setCalendarPopup(true);
            times_[size_t(i)] = named(new QTimeEdit(this), ids[i] + 1);
            times_[size_t(i)]->setDisplayFormat("HH:mm:ss");
            label->setBuddy(dates_[size_t(i)]);
            layout->addWidget(label, i, 0);
            layout->addWidget(dates_[size_t(i)], i, 1);
            layout->addWidget(times_[size_t(i)], i, 2);
            AddHelp(dates_[size_t(i)], help[i][0]);
            AddHelp(times_[size_t(i)], help[i][1]);
        }
        layout->setColumnStretch(3, 1);
        layout->setRowStretch(4, 1);
    }
    void Load() override {
        const auto rows = LoadDatePage(doc_, clock_);
        for (size_t i = 0; i < rows.size(); ++i) {
            dates_[i]->setDate(QDate(rows[i].year, rows[i].month, rows[i].day));
            times_[i]->setTime(QTime(rows[i].hour, rows[i].minute, rows[i].second));
        }
    }
    void Apply() override {
        std::array<SheetDateTime, 4> rows;
        for (size_t i = 0; i < rows.size(); ++i) {
            const QDate d = dates_[i]->date();
            const QTime t = times_[i]->time();
            rows[i] = {d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second()};
        }
        if (ApplyDatePage(doc_, rows)) changed_ = true;
    }

  private:
    CBrislexDoc& doc_;
    bool& changed_;
    const platform::ports::Clock& clock_;
    std::array<QDateEdit*, 4> dates_{};
    std::array<QTimeEdit*, 4> times_{};
};

class AlbumPageW : public SheetPage {
  public:
    // The page has no changed flag, so an edit here does not show in the sheet's changed.
    explicit AlbumPageW(CBrislexDoc& doc) : SheetPage("Album", 155100), doc_(doc) {
        auto* layout = new QFormLayout(this);
        text_ = recordEdit(1196, kAlbumLongest, this);
        count_ = named(new QSpinBox(this), 1191);
        number_ = named(new QSpinBox(this), 1193);
        // Spin boxes clamp: a loaded 0 is shown as 1 and 300 as 255, and that is what Apply then
        // hands on. The range also fits uint16_t, so the casts lose nothing.
        for (QSpinBox* s : {count_, number_}) s->setRange(1, 255);
        restriction_ = named(new QComboBox(this), 1195);
        restriction_->addItems({"None", "Category 1", "Category 2", "Category 3"});
        layout->addRow("&Album Identification:", text_);
        layout->addRow("&Number of Volumes in Album:", count_);
        layout->addRow("&Sequence Number of the Volume: ", number_);
        layout->addRow("&Viewing Restriction:", restriction_);
        AddHelp(text_, 155110);
        AddHelp(count_, 155120);
        AddHelp(number_, 155130);
        AddHelp(restriction_, 155140);
    }
    void Load() override {
        const AlbumPage a = LoadAlbumPage(doc_);
        text_->setText(qs(a.text));
        count_->setValue(a.volumeCount);
        number_->setValue(a.volumeNumber);
        restriction_->setCurrentIndex(a.restriction);
    }
    void Apply() override {
        ApplyAlbumPage(doc_, {ss(text_->text()), uint16_t(count_->value()), uint16_t(number_->value()),
                              restriction_->currentIndex()});
    }

  private:
    CBrislexDoc& doc_;
    QLineEdit* text_;
    QSpinBox *count_, *number_;
    QComboBox* restriction_;
};

class CdTextPage : public SheetPage {
  public:
    // text may be null; Load and Apply then do nothing and the fields start empty.
    CdTextPage(CBrislexDoc& doc, DiscCdText* text) : SheetPage("CD Text", 135100), doc_(doc), text_(text) {
        auto* layout = new QGridLayout(this);
        const char* captions[] = {"&Title:", "&Performer:", "&Songwriter:", "&Composer:", "&Arranger:"};
        const int buttonIds[] = {1258, 1248, 1259, 1260, 1261};
        const uint32_t help[] = {135110, 135120, 135130, 135140, 135150};
        for (int i = 0; i < 5; ++i) {
            auto* label = new QLabel(captions[i], this);
            edits_[size_t(i)] = recordEdit(1130 + i, kCdTextLongest, this);
            label->setBuddy(edits_[size_t(i)]);
            auto* button = named(new QPushButton("Apply to All Tracks", this), buttonIds[i]);
            layout->addWidget(label, i, 0);
            layout->addWidget(edits_[size_t(i)], i, 1);
            layout->addWidget(button, i, 2);
            AddHelp(edits_[size_t(i)], help[i]);
            // Works on the document at the click, with the text now in that row, and does not wait
            // for OK. i is captured by value, since the loop variable is gone by then.
            connect(button, &QPushButton::clicked, this,
                    [this, i] { ApplyCdTextToAllTracks(doc_, size_t(i), ss(edits_[size_t(i)]->text())); });
        }
        layout->setColumnStretch(1, 1);
        layout->setRowStretch(5, 1);
    }
    void Load() override {
        if (!text_) return;
        // kCdTextRowSlot turns a row on the page into its slot in the disc's texts, so rows can be
        // ordered apart from the slots; Load and Apply must use the same map.
        for (size_t i = 0; i < 5; ++i) edits_[i]->setText(qs((*text_)[kCdTextRowSlot[i]]));
    }
    void Apply() override {
        if (!text_) return;
        for (size_t i = 0; i < 5; ++i) (*text_)[kCdTextRowSlot[i]] = ss(edits_[i]->text());
    }

  private:
    CBrislexDoc& doc_;
    DiscCdText* text_;
    std::array<QLineEdit*, 5> edits_{};
};

}  // namespace

// CdTextPage is local to the unnamed namespace, so code elsewhere makes one here. The page has no
// parent yet; adding it to a tab widget, as AddPage does, gives it an owner.
SheetPage* NewCdTextPage(CBrislexDoc& doc, DiscCdText* text) {
    return new CdTextPage(doc, text);
}

// captionId gives both the title and the set of pages. The first page loads inside this loop, so
// doc must be ready to be read. Pages keep references to doc, clock and changed, and the pointer
// cdText, so these must last as long as the sheet.
LayoutPropertiesSheet::LayoutPropertiesSheet(uint32_t captionId, CBrislexDoc& doc, DiscCdText* cdText,
                                             const platform::ports::Clock& clock, QWidget* parent)
    : PropertySheet(LoadString(captionId), parent) {
    for (LayoutPage page : LayoutSheetPages(captionId)) {
        switch (page) {
            case LayoutPage::Volume: AddPage(new VolumePage(doc, changed)); break;
            case LayoutPage::FileSystem: AddPage(new FileSystemPageW(doc, changed)); break;
            case LayoutPage::DateTime: AddPage(new DatePage(doc, changed, clock)); break;
            case LayoutPage::DataFormat: AddPage(new DataFormatPage(doc, changed)); break;
            case LayoutPage::Album: AddPage(new AlbumPageW(doc)); break;
            case LayoutPage::CdText: AddPage(new CdTextPage(doc, cdText)); break;
            case LayoutPage::DiscFormat: AddPage(new DiscFormatPage(doc, changed)); break;
        }
    }
}

// --- Item sheets --------------------------------------------------------------------------------------------------

namespace {

class ItemGeneralPage : public SheetPage {
  public:
    explicit ItemGeneralPage(CFileNode& node) : SheetPage("General", 124000), node_(node) {
        const bool folder = node.IsDirNode();
        auto* layout = new QGridLayout(this);
        icon_ = named(new QLabel(this), 1126);
        layout->addWidget(icon_, 0, 0, 2, 1, Qt::AlignTop);
        int row = 0;
        // Adds one row of caption and value and moves row on, so the order of the calls is the
        // order on screen. A file gets eight rows (0 to 7) and a folder six, and the check boxes
        // go in the row after.
        auto line = [&](const char* caption, int id) {
            auto* value = named(new QLabel(this), id);
            value->setTextInteractionFlags(Qt::TextSelectableByMouse);
            layout->addWidget(new QLabel(caption, this), row, 1);
            layout->addWidget(value, row, 2);
            ++row;
            return value;
        };
        name_ = line("Name:", 1121);
        path_ = line("Path:", 1120);
        size_ = line("Size:", 1123);
        // Labels that a kind of item does not have stay null, and Load tests for that.
        if (folder) contents_ = line("Contains:", 1045);
        else from_ = line("From:", 1038);
        dos_ = line("MS-DOS name:", 1044);
        created_ = line("Created:", 1046);
        if (!folder) {
            modified_ = line("Modified:", 1047);
            accessed_ = line("Accessed:", 1048);
        }
        auto* boxes = new QHBoxLayout;
        const char* captions[] = {"&Read-only", "Hi&dden", "Ar&chive", "&System"};
        const int ids[] = {1040, 1125, 1041, 1042};
        for (size_t i = 0; i < 4; ++i) {
            attributes_[i] = named(new QCheckBox(captions[i], this), ids[i]);
            // Just the hidden box can be changed; the other three are for show, and Apply does not
            // read them.
            attributes_[i]->setEnabled(ids[i] == 1125);
            boxes->addWidget(attributes_[i]);
            AddHelp(attributes_[i], ids[i] == 1125 ? 124500 : 124000);
        }
        boxes->addStretch();
        layout->addLayout(boxes, row, 1, 1, 2);
        layout->setColumnStretch(2, 1);
        layout->setRowStretch(row + 1, 1);
    }
    void Load() override {
        const ItemGeneralTexts t = node_.IsDirNode() ? FolderSheetTexts(node_) : FileSheetTexts(node_);
        name_->setText(qs(t.name));
        path_->setText(qs(t.path));
        size_->setText(qs(t.size));
        if (contents_) contents_->setText(qs(t.contents));
        if (from_) from_->setText(qs(t.from));
        dos_->setText(qs(t.dosName));
        created_->setText(qs(t.created));
        if (modified_) modified_->setText(qs(t.modified));
        if (accessed_) accessed_->setText(qs(t.accessed));
        for (size_t i = 0; i < 4; ++i) attributes_[i]->setChecked(t.attributes[i]);
        icon_->setProperty("resource", t.icon);
        // A folder is decided first; among files, the written-in-CD icon number picks the disc
        // picture and the rest get the file picture.
        const QStyle::StandardPixmap picture = node_.IsDirNode()           ? QStyle::SP_DirIcon
                                               : t.icon == kIconWrittenInCD ? QStyle::SP_DriveCDIcon
                                                                            : QStyle::SP_FileIcon;
        icon_->setPixmap(style()->standardIcon(picture).pixmap(32, 32));
    }
    // Index 1 is the hidden box, by the order of captions in the constructor; moving it there
    // means changing it here.
    void Apply() override { ApplyHiddenBox(node_, attributes_[1]->isChecked()); }

  private:
    CFileNode& node_;
    QLabel* icon_;
    QLabel *name_, *path_, *size_, *dos_, *created_;
    QLabel *contents_ = nullptr, *from_ = nullptr, *modified_ = nullptr, *accessed_ = nullptr;
    std::array<QCheckBox*, 4> attributes_{};
};

}  // namespace

ItemGeneralSheet::ItemGeneralSheet(CFileNode& node, QWidget* parent) : PropertySheet(LoadString(170), parent) {
    AddPage(new ItemGeneralPage(node));
}

// exec() blocks until the sheet closes, so the local sheet lasts long enough. The result is not
// needed: on OK the page itself has written to the node.
void QtItemSheets::ShowFolderSheet(CFileNode& node) {
    ItemGeneralSheet sheet(node, owner_);
    (void)sheet.exec();
}

void QtItemSheets::ShowFileSheet(CFileNode& node) {
    ItemGeneralSheet sheet(node, owner_);
    (void)sheet.exec();
}

}  // namespace brislex::ui
