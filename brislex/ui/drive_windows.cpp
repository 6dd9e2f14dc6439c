/*
 * Builds the drive properties and bootable floppy windows, describes two progress windows as
 * tables, and registers a maker for each of the four dialog numbers. The state lives in the
 * controllers: controllerChanged copies it into the widgets, and a user's action goes back through
 * forward as a call or an assignment on the controller. Three things keep a refresh from being
 * taken for a user's action: signals that Qt emits for user actions alone, the filling_ flag, and
 * signal blockers. RegisterDriveWindows has to run before the host can make one of these windows.
 */
#include "brislex/ui/drive_windows.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <array>
#include <map>
#include <string>
#include <vector>

#include "brislex/document/string_table.h"
#include "brislex/recording/drive_properties.h"
#include "brislex/recording/floppy_image.h"
#include "brislex/ui/disc_tools_windows.h"
#include "brislex/ui/qt_dialogs.h"

namespace brislex::ui {

namespace {

using Props = CDlgDriveProperties;

QString fromUtf8Text(const std::string& text) {
    // The length is passed along, so a zero byte inside the string does not end the text early.
    return QString::fromUtf8(text.data(), int(text.size()));
}

QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // By default QLabel guesses the format; with PlainText a value that holds something like "<b>"
    // is shown as it stands.
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A page's labels and the controls of their values, in the page's order.
struct PageField {
    const char* label;
    int control;
};
struct PageForm {
    uint32_t title;  // string number of the tab
    std::vector<PageField> fields;
};
// The position in this array is the tab number: the same index selects the entry in pages_,
// values_ and the controller's m_pages, so the order here must follow the controller's. The
// entries without fields still supply the title of their tab, while their widgets come from a
// build method of their own. The table is built once, on the first call.
const std::array<PageForm, Props::kTabCount>& pageForms() {
    static const std::array<PageForm, Props::kTabCount> forms = {{
        {364,
         {{"Vendor ID:", Props::kVendor},
          {"Product ID:", Props::kProduct},
          {"Firmware Version:", Props::kFirmware},
          {"Cache Memory:", Props::kCache},
          {"Drive Letter:", Props::kLetter}}},
        {365,
         {{"Max. Speed:", Props::kMaxSpeed},
          {"Audio Extraction:", Props::kAudioRead},
          {"Audio Accurate:", Props::kAudioAccurate},
          {"Read CD-RW (Multi-read):", Props::kReadCdRw},
          {"Method 2 (Multi-read):", Props::kMethod2},
          {"Read UPC && ISRC:", Props::kReadUpcIsrc}}},
        {366,
         {{"CD-R Speed:", Props::kCdrSpeeds},
          {"CD-RW Speed:", Props::kCdrwSpeeds},
          {"CD Text:", Props::kCdText},
          {"Buffer Underrun Error Protection:", Props::kUnderrun},
          {"Disc At Once:", Props::kDao},
          {"Session At Once:", Props::kSao},
          {"Packet Writing:", Props::kPacket},
          {"Write UPC && ISRC:", Props::kWriteUpcIsrc},
          {"Overburn:", Props::kOverburn}}},
        {367, {}},
        {459, {}},
    }};
    return forms;
}

// "&&" of a dialog label is one ampersand on screen.
QString labelText(const char* text) {
    QString t = QString::fromUtf8(text);
    // These labels have no buddy, and without one QLabel draws ampersands literally. "Read UPC &&
    // ISRC:" would show both of them, so it becomes "Read UPC & ISRC:" here.
    t.replace("&&", "&");
    return t;
}

// --- CD Drive Properties (276) -------------------------------------------------------------------

class DrivePropertiesWindow : public ControlDialog {
  public:
    // Creates the widgets without any values; texts, enabled states and the selection arrive later
    // through controllerChanged. That method uses justSpeed_ and the page pointers without a
    // check, so the whole construction has to be done before the first refresh.
    DrivePropertiesWindow(Props& props, QWidget* parent, bool modal)
        : ControlDialog(Props::IDD, "CD Drive Properties", props, parent, modal), props_(props) {
        setHelpContext(DialogHelpContext(Props::IDD));
        auto* layout = new QVBoxLayout(this);
        auto* driveRow = new QHBoxLayout;
        auto* caption = new QLabel(tr("CD &Drive:"), this);
        driveRow->addWidget(caption);
        box_ = new QComboBox(this);
        box_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        box_->setMinimumContentsLength(28);
        caption->setBuddy(box_);
        driveRow->addWidget(addControl(Props::kDriveBox, box_, false), 1);
        auto* eject = new QToolButton(this);
        eject->setIcon(QApplication::style()->standardIcon(QStyle::SP_ArrowUp));
        eject->setToolTip(tr("Eject"));
        driveRow->addWidget(addControl(Props::kEject, eject));
        layout->addLayout(driveRow);
        // QComboBox emits activated for a choice by the user and not for setCurrentIndex, so
        // showDrives can set the index without calling SelectDrive again.
        connect(box_, qOverload<int>(&QComboBox::activated), this,
                [this](int index) { forward([this, index] { props_.SelectDrive(index); }); });

        tabs_ = new QTabWidget(this);
        addControl(Props::kTabs, tabs_, false);
        for (int tab = 0; tab < Props::kTabCount; ++tab) {
            auto* page = new QWidget(tabs_);
            page->setObjectName(QString("page%1").arg(tab));
            pages_[size_t(tab)] = page;
            const PageForm& form = pageForms()[size_t(tab)];
            // Two tabs hold radios or a check box and need their own builders; the others are
            // label and value rows taken from the form.
            if (tab == Props::kAudioExtraction)
                buildAudioExtraction(page);
            else if (tab == Props::kAdvanced)
                buildAdvanced(page);
            else
                buildFields(page, size_t(tab), form);
            tabs_->addTab(page, fromUtf8Text(LoadString(form.title)));
        }
        layout->addWidget(tabs_, 1);
        // Connected after the loop on purpose: the first addTab makes that page current and emits
        // currentChanged, which would reach the controller as a tab choice. Unlike activated, this
        // signal also follows setCurrentIndex, so filling_ has to filter out the refreshes.
        connect(tabs_, &QTabWidget::currentChanged, this, [this](int tab) {
            if (!filling_) forward([this, tab] { props_.SelectTab(tab); });
        });

        auto* buttons = new QHBoxLayout;
        buttons->addStretch();
        auto* ok = new QPushButton(tr("OK"), this);
        ok->setDefault(true);
        buttons->addWidget(addControl(IDOK, ok));
        auto* cancel = new QPushButton(tr("Cancel"), this);
        cancel->setAutoDefault(false);
        buttons->addWidget(addControl(IDCANCEL, cancel));
        layout->addLayout(buttons);
        setMinimumWidth(480);
    }

    // The value shown for a control of a page (for tests).
    QLabel* value(int tab, int control) const {
        // Gives null for a control that has no value label, which includes the controls of the
        // audio extraction and advanced pages, since buildFields alone fills values_. The tab must
        // be a valid index, from 0 to kTabCount - 1.
        auto it = values_[size_t(tab)].find(control);
        return it == values_[size_t(tab)].end() ? nullptr : it->second;
    }

  protected:
    // Copies the controller's whole state into the widgets, whichever part of it changed. filling_
    // stays set from the first step to the last, so the tab change made here is not forwarded as a
    // SelectTab.
    void controllerChanged() override {
        filling_ = true;
        showDrives();
        tabs_->setCurrentIndex(props_.m_currentTab);
        for (size_t tab = 0; tab < pages_.size(); ++tab) {
            const Props::Page& page = props_.m_pages[tab];
            for (auto& [control, label] : values_[tab]) {
                // A control without a text is cleared instead of skipped. Otherwise, after a
                // change of drive, the value of the former drive would remain beside the new ones.
                auto it = page.texts.find(control);
                label->setText(it == page.texts.end() ? QString() : fromUtf8Text(it->second));
            }
            // Disabling the page greys its children as well. Qt keeps their own enabled flags, so
            // the separate settings of the radios and the check box below still count once the
            // page is enabled again.
            pages_[tab]->setEnabled(page.shown);
        }
        showAudioExtraction();
        justSpeed_->setEnabled(props_.m_justSpeedEnabled);
        for (QLabel* text : justSpeedTexts_) text->setEnabled(props_.m_justSpeedEnabled);
        justSpeed_->setChecked(props_.m_justSpeedChecked);
        filling_ = false;
    }

  private:
    void buildFields(QWidget* page, size_t tab, const PageForm& form) {
        auto* fields = new QFormLayout(page);
        fields->setContentsMargins(8, 8, 8, 8);
        for (const PageField& f : form.fields) {
            QLabel* v = plainLabel({}, page);
            // The object name is the letter c and the control number, so a value label can be
            // looked up with findChild.
            v->setObjectName(QString("c%1").arg(f.control));
            // The map keeps a plain pointer; the label is owned by the page, its Qt parent.
            values_[tab][f.control] = v;
            fields->addRow(plainLabel(labelText(f.label), page), v);
        }
    }

    // Each radio is stored in radios_ together with its choice value. The click handler sends that
    // value to the controller, and showAudioExtraction compares it with m_aeChoice, so a new row
    // in the table needs no further code to be shown and forwarded.
    void buildAudioExtraction(QWidget* page) {
        auto* outer = new QVBoxLayout(page);
        outer->setContentsMargins(8, 8, 8, 8);
        auto* group = new QGroupBox(tr("Speed Control"), page);
        auto* radios = new QVBoxLayout(group);
        struct Choice {
            int control, choice;
            const char* title;
            const char* line;
        };
        const Choice choices[] = {
            {Props::kDefault, Props::kChoiceDefault, "&Default",
             "The current read speed will be used for audio extraction."},
            {Props::kBestQuality, Props::kChoiceBest, "&Best Quality",
             "The program will test and determine the fastest possible speed with the best possible audio "
             "extraction quality."},
            {Props::kFastest, Props::kChoiceFastest, "&Fastest Speed ",
             "The program will set the fastest read speed for audio extraction."},
        };
        for (const Choice& c : choices) {
            auto* radio = new QRadioButton(tr(c.title), group);
            auto* line = plainLabel(tr(c.line), group);
            line->setWordWrap(true);
            line->setContentsMargins(24, 0, 0, 6);
            radios->addWidget(addControl(c.control, radio, false));
            radios->addWidget(line);
            radios_.push_back({radio, c.choice});
            // The choice is copied into the lambda because the table is a local array that is gone
            // by the time of a click. A reference to c would dangle.
            connect(radio, &QRadioButton::clicked, this, [this, choice = c.choice] {
                if (!filling_) forward([this, choice] { props_.ChooseAudioExtraction(choice); });
            });
        }
        outer->addWidget(group);
        outer->addStretch();
    }

    // Sets justSpeed_ and justSpeedTexts_, which controllerChanged enables and disables together.
    void buildAdvanced(QWidget* page) {
        auto* outer = new QVBoxLayout(page);
        outer->setContentsMargins(8, 8, 8, 8);
        justSpeed_ = new QCheckBox(tr("Enable &Just Speed "), page);
        outer->addWidget(addControl(Props::kJustSpeed, justSpeed_, false));
        // The signal clicked carries the state after the click, so the value can be passed on
        // unchanged. setChecked does not emit it.
        connect(justSpeed_, &QCheckBox::clicked, this, [this](bool checked) {
            if (!filling_) forward([this, checked] { props_.SetJustSpeed(checked); });
        });
        const std::pair<int, const char*> texts[] = {
            {Props::kJustSpeedText1,
             "\"Just Speed\" is a function that prevents writing error when high writing speed (16x or higher) is "
             "selected."},
            {Props::kJustSpeedText2,
             "When \"Just Speed\" is ON, the drive decides the most appropriate writing speed according to the result "
             "of medium calibration and writes with the speed."},
        };
        for (const auto& [control, text] : texts) {
            QLabel* label = plainLabel(tr(text), page);
            label->setWordWrap(true);
            justSpeedTexts_.push_back(label);
            outer->addWidget(addControl(control, label, false));
        }
        outer->addStretch();
    }

    // Refills the box only when the list of texts differs from the one last shown, then sets the
    // selection in either case. An unchanged list therefore keeps its items during a refresh that
    // concerns something else, such as another tab.
    void showDrives() {
        std::vector<std::string> items;
        for (const Props::ReaderItem& r : props_.m_readers) items.push_back(r.text);
        if (items != shownDrives_) {
            const QSignalBlocker block(box_);
            box_->clear();
            for (const Props::ReaderItem& r : props_.m_readers) box_->addItem(DriveListIcon(r.image), fromUtf8Text(r.text));
            shownDrives_ = items;
        }
        const QSignalBlocker block(box_);
        // This has to follow the refill, because clear drops the current index and the first
        // addItem selects row 0. An m_selected of -1 leaves the box without a selection.
        box_->setCurrentIndex(props_.m_selected);
    }

    void showAudioExtraction() {
        // While auto-exclusive, a checked radio cannot be unchecked by setChecked(false), so a
        // disabled group would keep its last mark. Going from the first choice to the third, the
        // loop unchecks the first radio, leaves the second alone and checks the third; with
        // m_aeEnabled false it ends with none checked.
        for (const auto& [radio, choice] : radios_) {
            radio->setEnabled(props_.m_aeEnabled);
            // Unchecking needs the group's rule off for a moment.
            radio->setAutoExclusive(false);
            radio->setChecked(props_.m_aeEnabled && props_.m_aeChoice == choice);
            radio->setAutoExclusive(true);
        }
    }

    Props& props_;
    QComboBox* box_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    std::array<QWidget*, Props::kTabCount> pages_{};
    // For each tab, the value labels by control number; the map of a tab not built by buildFields
    // stays empty.
    std::array<std::map<int, QLabel*>, Props::kTabCount> values_;
    std::vector<std::pair<QRadioButton*, int>> radios_;
    QCheckBox* justSpeed_ = nullptr;
    std::vector<QLabel*> justSpeedTexts_;
    // The texts now in the box, compared by showDrives to decide on a refill.
    std::vector<std::string> shownDrives_;
    // True while controllerChanged writes to the widgets; the handlers of the tabs, radios and
    // check box then forward nothing.
    bool filling_ = false;
};

// --- Bootable Floppy Diskette (277) -----------------------------------------------------------------

class BootFloppyWindow : public ControlDialog {
  public:
    BootFloppyWindow(CDlgBootFloppy& floppy, QWidget* parent, bool modal)
        : ControlDialog(CDlgBootFloppy::IDD, "Bootable Floppy Diskette", floppy, parent, modal), floppy_(floppy) {
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(plainLabel(tr("Please insert a bootable floppy diskette into"), this));
        auto* row = new QHBoxLayout;
        auto* caption = new QLabel(tr("&Drive:"), this);
        row->addWidget(caption);
        box_ = new QComboBox(this);
        box_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        box_->setMinimumContentsLength(24);
        caption->setBuddy(box_);
        row->addWidget(addControl(CDlgBootFloppy::kDriveBox, box_, false), 1);
        layout->addLayout(row);
        // The choice is written straight into the controller's m_selected, as a row index into
        // m_items. The box must therefore keep the order of that list.
        connect(box_, qOverload<int>(&QComboBox::activated), this,
                [this](int index) { forward([this, index] { floppy_.m_selected = index; }); });
        auto* note = plainLabel(tr("This bootable floppy will be used to make your bootable CD-ROM."), this);
        note->setWordWrap(true);
        layout->addWidget(note);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch();
        auto* ok = new QPushButton(tr("OK"), this);
        ok->setDefault(true);
        buttons->addWidget(addControl(IDOK, ok));
        auto* cancel = new QPushButton(tr("Cancel"), this);
        cancel->setAutoDefault(false);
        buttons->addWidget(addControl(IDCANCEL, cancel));
        layout->addLayout(buttons);
        setMinimumWidth(380);
    }

  protected:
    void controllerChanged() override {
        std::vector<std::string> items;
        for (const CDlgBootFloppy::Item& i : floppy_.m_items) items.push_back(i.text);
        // Blocks the box's signals until the method returns, which covers both the refill and the
        // setting of the index.
        const QSignalBlocker block(box_);
        if (items != shown_) {
            box_->clear();
            for (const std::string& text : items)
                box_->addItem(QApplication::style()->standardIcon(QStyle::SP_DriveFDIcon), fromUtf8Text(text));
            shown_ = items;
        }
        // Set even when the list is unchanged, and after a refill, which would otherwise leave row
        // 0 selected.
        box_->setCurrentIndex(floppy_.m_selected);
    }

  private:
    CDlgBootFloppy& floppy_;
    QComboBox* box_ = nullptr;
    std::vector<std::string> shown_;
};

// The two progress windows: tables of the host.
const DialogTemplate kCopyFloppyForm = {
    CDlgCopyFloppy::IDD,
    "Copy floppy in progress",
    {{-1, ControlTemplate::Kind::Fixed, "Copying floppy diskette..."},
     {CDlgCopyFloppy::kProgress, ControlTemplate::Kind::Progress, ""},
     {CDlgCopyFloppy::kPercent, ControlTemplate::Kind::Text, "0%"},
     {IDCANCEL, ControlTemplate::Kind::Button, "Cancel"}}};
// The fixed caption carries -1 because the controller does not address it. The other rows are
// bound to the controller's numbers, with the text to show until the first update.
const DialogTemplate kCreateImageForm = {
    CDlgCreateImage::IDD,
    "Creating physical CD image in progress...",
    {{-1, ControlTemplate::Kind::Fixed, "File:"},
     {CDlgCreateImage::kPath, ControlTemplate::Kind::Text, "Please wait..."},
     {CDlgCreateImage::kProgress, ControlTemplate::Kind::Progress, ""},
     {CDlgCreateImage::kPercent, ControlTemplate::Kind::Text, "0%"},
     {IDCANCEL, ControlTemplate::Kind::Button, "Cancel"}}};

// Makes a maker for window class W over controller class C. The cast checks the controller's real
// type, so a dialog number used with some other controller gives null instead of a window over the
// wrong object.
template <class W, class C>
WindowMaker driveMakerOf() {
    return [](DialogController& controller, QWidget* parent, bool modal) -> ControlDialog* {
        auto* typed = dynamic_cast<C*>(&controller);
        return typed ? new W(*typed, parent, modal) : nullptr;
    };
}

// The maker keeps a reference to the form and not a copy, so the form has to outlive it. The two
// tables above are namespace constants and last as long as the program; a local table would not
// do.
WindowMaker tableMakerOf(const DialogTemplate& form) {
    return [&form](DialogController& controller, QWidget* parent, bool modal) -> ControlDialog* {
        return new ControlDialog(form, controller, parent, modal);
    };
}

}  // namespace

// Dialogs with behaviour of their own get a window class, and the progress dialogs share
// ControlDialog with a table. The controller type named here must be the one run under that
// number, or the maker returns null.
void RegisterDriveWindows() {
    RegisterWindow(Props::IDD, driveMakerOf<DrivePropertiesWindow, Props>());
    RegisterWindow(CDlgBootFloppy::IDD, driveMakerOf<BootFloppyWindow, CDlgBootFloppy>());
    RegisterWindow(CDlgCopyFloppy::IDD, tableMakerOf(kCopyFloppyForm));
    RegisterWindow(CDlgCreateImage::IDD, tableMakerOf(kCreateImageForm));
}

}  // namespace brislex::ui
