/*
 * Builds the property sheets for audio tracks, video items and custom tracks and runs them
 * modally. A shared base page owns the name, number and source fields, and each kind of item
 * derives its General page from it. Load carries the node's texts into the widgets, Validate
 * guards the number, and Apply writes the edits to the caller's values; the custom track page also
 * writes to its node. An audio sheet may add a CD Text page, whose strings are converted on the
 * way in and again on the way out.
 */
#include "brislex/ui/track_sheets.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <map>

#include "brislex/document/string_table.h"
#include "brislex/document/ui_ports.h"
#include "platform/text/cp1252.h"

namespace brislex::ui {

namespace {

// fromStdString reads UTF-8, so Windows-1252 text has to be converted before it comes here.
QString toQt(const std::string& s) {
    return QString::fromStdString(s);
}
// The object name is the plain decimal id, such as "1040". The widget is returned with its own
// type, so creation and naming fit in one expression.
template <class W>
W* withControlId(W* w, int id) {
    w->setObjectName(QString::number(id));
    return w;
}

// A text the page shows but the user does not edit: selectable, and a long
// one scrolls inside its field instead of widening the sheet.
QLineEdit* shownText(int id, QWidget* parent) {
    auto* e = withControlId(new QLineEdit(parent), id);
    e->setReadOnly(true);
    e->setFrame(false);
    return e;
}
// Shows `text` from its start.
void showText(QLineEdit* e, const std::string& text) {
    // setText leaves the cursor at the end, and a text longer than the field would then show its
    // tail; moving the cursor to 0 brings the beginning into view.
    e->setText(toQt(text));
    e->setCursorPosition(0);
}
// Room for the longest format text of the audio page.
constexpr int kTrackSheetWidth = 480;

// The General page of every list item: name 1040, number 1041 (1 to 99,
// checked when the page is left), source 1038, in a grid whose later rows
// the sheets add.
class ItemNumberPage : public SheetPage {
  public:
    // Creates the three common fields but places none of them. A derived constructor calls addRow
    // in the order it wants the rows and then finish.
    ItemNumberPage(uint32_t context, ItemSheetValues& values) : SheetPage("General", context), values_(values) {
        grid_ = new QGridLayout(this);
        name_ = withControlId(new QLineEdit(this), 1040);
        number_ = withControlId(new QLineEdit(this), 1041);
        // Five characters allow more than the range does, so a number such as 100 can be typed and
        // is then refused by Validate with a message.
        number_->setMaxLength(5);
        number_->setMaximumWidth(60);
        source_ = shownText(1038, this);
        // Column 1 holds the captions and column 2 the values, which take any extra width. Column
        // 0 is left for a picture.
        grid_->setColumnStretch(2, 1);
    }
    bool Validate() override {
        bool ok = false;
        const qlonglong n = number_->text().trimmed().toLongLong(&ok);
        // Text that is not a number, an empty field included, is passed on as -1. That lies below
        // the range, so it gets the same message as 0 or 100.
        if (auto message = RangeMessage(ok ? n : -1, kLowestItemNumber, kHighestItemNumber)) {
            ShowMessage(*message);
            // With the whole entry selected, the next key typed replaces it.
            number_->setFocus();
            number_->selectAll();
            return false;
        }
        return true;
    }
    void Apply() override {
        values_.name = name_->text().toStdString();
        // Trimmed just as in Validate, so " 7 " gives 7. toUInt yields 0 for text that is no
        // number, so this relies on Validate having passed first.
        values_.number = number_->text().trimmed().toUInt();
    }

  protected:
    // One captioned row spanning the value columns.
    void addRow(const char* caption, QWidget* field, bool wide = true) {
        auto* label = new QLabel(caption, this);
        // The buddy makes the caption's & shortcut move the focus to the field.
        label->setBuddy(field);
        grid_->addWidget(label, row_, 1);
        // An empty alignment lets the field fill its cell; AlignLeft keeps it at its own width, as
        // suits a number or a short list.
        grid_->addWidget(field, row_, 2, wide ? Qt::Alignment() : Qt::AlignLeft);
        labels_[field] = label;
        ++row_;
    }
    QLabel* labelOf(QWidget* field) const { return labels_.at(field); }
    // Gives the spare height to the row after the last one, which keeps the filled rows together
    // at the top. row_ must already have passed the last row, so this comes after everything has
    // been added.
    void finish() { grid_->setRowStretch(row_, 1); }
    void fillCommon(const std::string& name, const std::string& number, const std::string& source) {
        name_->setText(toQt(name));
        number_->setText(toQt(number));
        showText(source_, source);
    }

    // Refers to the opener's structure, which must outlive the page.
    ItemSheetValues& values_;
    QGridLayout* grid_;
    QLineEdit *name_, *number_, *source_;
    int row_ = 0;

  private:
    std::map<QWidget*, QLabel*> labels_;
};

// Which picture stands for a track type's icon offscreen and on screen.
QPixmap trackPicture(QStyle* style, int icon) {
    // A number other than 151 or 258 gets the volume picture, so a new icon number shows that one
    // until it has a case here.
    const QStyle::StandardPixmap picture = icon == 151   ? QStyle::SP_DriveCDIcon
                                           : icon == 258 ? QStyle::SP_FileIcon
                                                         : QStyle::SP_MediaVolume;
    return style->standardIcon(picture).pixmap(32, 32);
}

// Only the track number can be changed on this page; the title is disabled and the rest is shown
// as read-only text.
class AudioGeneralPage : public ItemNumberPage {
  public:
    AudioGeneralPage(CAudioNode& node, AudioTrackSheetValues& values)
        : ItemNumberPage(134100, values), node_(node) {
        icon_ = withControlId(new QLabel(this), 1044);
        // Column 0, spanning rows 0 and 1, beside the title and the number.
        grid_->addWidget(icon_, 0, 0, 2, 1, Qt::AlignTop);
        auto* format = withControlId(new QGroupBox("Source format", this), 1227);
        auto* fl = new QGridLayout(format);
        type_ = shownText(1186, format);
        format_ = shownText(1187, format);
        fl->addWidget(new QLabel("Type:", format), 0, 0);
        fl->addWidget(type_, 0, 1);
        fl->addWidget(new QLabel("Format:", format), 1, 0);
        fl->addWidget(format_, 1, 1);
        fl->setColumnStretch(1, 1);
        length_ = shownText(1188, this);
        addRow("&Title:", name_);
        addRow("Track &number:", number_, false);
        addRow("Source:", source_);
        addRow("Length:", length_);
        // Placed by hand because the box has no caption and spans both columns. The four addRow
        // calls leave row_ at 4; raising it to 5 makes finish stretch the row below the box and
        // not the box itself.
        grid_->addWidget(format, row_++, 1, 1, 2);
        finish();
        // Apply still reads a disabled field, so the name Load put here goes back into the values
        // unchanged.
        name_->setEnabled(false);
        AddHelp(name_, 134110);
        AddHelp(number_, 134120);
        AddHelp(source_, 134130);
        AddHelp(format, 134150);
    }
    void Load() override {
        const AudioTrackTexts t = AudioTrackPageTexts(node_);
        fillCommon(t.name, t.number, t.source);
        showText(type_, t.type);
        showText(format_, t.format);
        showText(length_, t.length);
        // The number is kept on the label because it cannot be read back from the picture.
        icon_->setProperty("resource", t.icon);
        icon_->setPixmap(trackPicture(style(), t.icon));
        // Shown last, when the fields behind the message are already filled.
        for (const std::string& message : t.messages) ShowMessage(message);
    }

  private:
    CAudioNode& node_;
    QLabel* icon_;
    QLineEdit *type_, *format_, *length_;
};

// Adds a box of facts about the film below the common rows; they are looked up afresh from the
// node in Load.
class VideoGeneralPage : public ItemNumberPage {
  public:
    VideoGeneralPage(CVideoNode& node, ItemSheetValues& values) : ItemNumberPage(154100, values), node_(node) {
        addRow("&Title:", name_);
        addRow("Item &number:", number_, false);
        addRow("Source:", source_);
        auto* facts = withControlId(new QGroupBox("Video", this), 1228);
        auto* fl = new QGridLayout(facts);
        const char* captions[] = {"Video Format:", "Frame Size:", "Frame Rate:", "Movie Size:", "Length:"};
        for (int i = 0; i < 5; ++i) {
            // Captions, control ids and facts_ share one index: entry 0 is "Video Format:" with id
            // 1200, entry 4 is "Length:" with id 1204. Load fills them by the same index and
            // passes over the hidden entry 3, so a new caption in the middle means renumbering
            // there too.
            facts_[size_t(i)] = shownText(1200 + i, facts);
            auto* label = new QLabel(captions[i], facts);
            fl->addWidget(label, i, 0);
            fl->addWidget(facts_[size_t(i)], i, 1);
            if (i == 3) {  // the movie size is not shown
                label->hide();
                facts_[size_t(i)]->hide();
            }
        }
        fl->setColumnStretch(1, 1);
        grid_->addWidget(facts, row_++, 1, 1, 2);
        finish();
        AddHelp(name_, 154110);
        AddHelp(number_, 154120);
        AddHelp(source_, 154125);
        AddHelp(facts, 154130);
    }
    void Load() override {
        const VideoItemTexts t = VideoItemPageTexts(node_);
        fillCommon(t.name, t.number, t.source);
        showText(facts_[0], t.format);
        showText(facts_[1], t.frameSize);
        showText(facts_[2], t.frameRate);
        showText(facts_[4], t.length);
    }

  private:
    CVideoNode& node_;
    std::array<QLineEdit*, 5> facts_{};
};

// The mode decides which block sizes are offered, and the block size picked decides the length
// shown. Nothing reaches the node before Apply.
class CustomTrackGeneralPage : public ItemNumberPage {
  public:
    CustomTrackGeneralPage(CTrackNode& node, ItemSheetValues& values)
        : ItemNumberPage(184100, values), node_(node) {
        modes_ = withControlId(new QComboBox(this), 1230);
        blocks_ = withControlId(new QComboBox(this), 1231);
        length_ = shownText(1188, this);
        addRow("&Track Name:", name_);
        addRow("Track &number:", number_, false);
        addRow("Source:", source_);
        addRow("&Mode:", modes_, false);
        addRow("&Block Size:", blocks_, false);
        addRow("Length:", length_);
        finish();
        AddHelp(name_, 184110);
        AddHelp(number_, 184120);
        AddHelp(source_, 134130);
        AddHelp(modes_, 184143);
        AddHelp(blocks_, 184147);
        // activated is sent when the user picks an entry, not when code sets the index, so filling
        // the lists in Load does not run these handlers.
        connect(modes_, &QComboBox::activated, this, [this] { fillBlockSizes(); });
        connect(blocks_, &QComboBox::activated, this, [this] {
            length_->setText(toQt(CustomTrackLength(node_.GetFileSize64(), uint16_t(blocks_->currentData().toUInt()))));
        });
    }
    void Load() override {
        fillCommon(node_.GetFileName(), std::to_string(node_.GetNodeNum()), node_.GetSourceFileName());
        const CustomTrackPage p = LoadCustomTrackPage(node_);
        // Emptied first, so that a second Load does not list the modes twice.
        modes_->clear();
        // Each entry carries its mode as data, which fillBlockSizes reads back. The entries keep
        // the order of kTrackModeChoices, because modeIndex counts in that order.
        for (const TrackModeChoice& m : kTrackModeChoices) modes_->addItem(toQt(LoadString(m.text)), m.mode);
        modes_->setCurrentIndex(p.modeIndex);
        // Comes after the mode is set, since the sizes are looked up from the selected mode.
        fillBlockSizes();
        length_->setText(toQt(p.length));
    }
    void Apply() override {
        // The base stores name and number in the values; mode and block size go straight into the
        // node.
        ItemNumberPage::Apply();
        ApplyCustomTrackPage(node_, modes_->currentIndex(),
                             blocks_->currentIndex() < 0 ? 0 : uint16_t(blocks_->currentData().toUInt()));
    }

  private:
    // The block sizes of the selected mode; the track's own selected when
    // offered.
    void fillBlockSizes() {
        const std::vector<uint16_t> sizes = BlockSizesOf(uint16_t(modes_->currentData().toUInt()));
        blocks_->clear();
        for (uint16_t size : sizes) blocks_->addItem(QString::number(size), size);
        // Compared with the node's size, not with the last pick in the list, so returning to the
        // track's own mode selects its stored size again.
        blocks_->setCurrentIndex(BlockSizeIndex(sizes, node_.GetBlockSize()));
    }
    CTrackNode& node_;
    QComboBox *modes_, *blocks_;
    QLineEdit* length_;
};

}  // namespace

CPropSheetAudioProp::CPropSheetAudioProp(uint32_t captionId, CAudioNode& node, CBrislexDoc& doc,
                                         AudioTrackSheetValues& values, QWidget* parent)
    : PropertySheet(LoadString(captionId), parent), values_(values) {
    setMinimumWidth(kTrackSheetWidth);
    AddPage(new AudioGeneralPage(node, values));
    hasCdText_ = AudioSheetHasCdText(doc.m_layoutType);
    // Without the CD Text page there is only page 0, so the jump to page 1 below is left out.
    if (!hasCdText_) return;
    // The page edits this UTF-8 copy through the pointer it is given, so the copy is filled before
    // the page is made. A stored é, the single byte E9, becomes the two bytes C3 A9.
    for (size_t i = 0; i < shownCdText_.size(); ++i) shownCdText_[i] = platform::text::cp1252ToUtf8(values.cdText[i]);
    AddPage(NewCdTextPage(doc, &shownCdText_));
    (void)ShowPage(1);
}

void CPropSheetAudioProp::accept() {
    PropertySheet::accept();
    // The base may keep the sheet open, for example over a bad number, so the result is checked
    // before anything is copied. After a cancel the caller's CD-Text strings stay as they were.
    if (result() != QDialog::Accepted || !hasCdText_) return;
    for (size_t i = 0; i < shownCdText_.size(); ++i) values_.cdText[i] = platform::text::utf8ToCp1252(shownCdText_[i]);
}

CPropSheetVideoProp::CPropSheetVideoProp(uint32_t captionId, CVideoNode& node, ItemSheetValues& values,
                                         QWidget* parent)
    : PropertySheet(LoadString(captionId), parent) {
    AddPage(new VideoGeneralPage(node, values));
}

CPropSheetAdvancedTrack::CPropSheetAdvancedTrack(uint32_t captionId, CTrackNode& node, ItemSheetValues& values,
                                                 QWidget* parent)
    : PropertySheet(LoadString(captionId), parent) {
    AddPage(new CustomTrackGeneralPage(node, values));
}

bool RunAudioTrackSheet(CAudioNode& node, CBrislexDoc& doc, AudioTrackSheetValues& values, QWidget* parent) {
    // The sheet lives only for this call, while exec runs its own event loop; node, doc and values
    // are held by reference until it returns.
    CPropSheetAudioProp sheet(IDS_TRACK_PROPERTIES, node, doc, values, parent);
    return sheet.exec() == QDialog::Accepted;
}

bool RunVideoItemSheet(CVideoNode& node, ItemSheetValues& values, QWidget* parent) {
    CPropSheetVideoProp sheet(IDS_ITEM_PROPERTIES, node, values, parent);
    return sheet.exec() == QDialog::Accepted;
}

bool RunCustomTrackSheet(CTrackNode& node, ItemSheetValues& values, QWidget* parent) {
    CPropSheetAdvancedTrack sheet(IDS_TRACK_PROPERTIES, node, values, parent);
    return sheet.exec() == QDialog::Accepted;
}

}  // namespace brislex::ui
