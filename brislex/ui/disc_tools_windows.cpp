#include "brislex/ui/disc_tools_windows.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "brislex/document/string_table.h"
#include "brislex/recording/compare_tools.h"
#include "brislex/recording/disc_info.h"
#include "brislex/recording/erase_disc.h"
#include "brislex/ui/qt_dialogs.h"
#include "platform/text/cp1252.h"

namespace brislex::ui {

namespace {

// The framework's help ids of dialogs: the resource number above this base.
constexpr uint32_t kDialogHelpBase = 0x20000;
constexpr int kDiscInfoList = 1141;
constexpr int kCdTextList = 1304;
constexpr int kCdTextColumnWidth = 80;

using Rows = std::vector<std::vector<std::string>>;

QString utf8Text(const std::string& text) {
    return QString::fromUtf8(text.data(), int(text.size()));
}

// Image 3 of the small system image list: a drive that records.
QIcon recorderIcon() {
    return QApplication::style()->standardIcon(QStyle::SP_DriveCDIcon);
}

QToolButton* ejectToolButton(QWidget* parent) {
    auto* eject = new QToolButton(parent);
    eject->setIcon(QApplication::style()->standardIcon(QStyle::SP_ArrowUp));
    eject->setToolTip(QObject::tr("Eject"));
    return eject;
}

QLabel* textLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QPushButton* dialogButton(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setAutoDefault(false);
    return button;
}

// A list view of full rows with the columns' titles (string numbers) and
// widths.
QTreeWidget* rowList(QWidget* parent, const std::vector<std::pair<uint32_t, int>>& columns) {
    auto* list = new QTreeWidget(parent);
    list->setRootIsDecorated(false);
    list->setItemsExpandable(false);
    list->setUniformRowHeights(true);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    QStringList headers;
    for (const auto& [text, width] : columns) headers << utf8Text(LoadString(text));
    list->setHeaderLabels(headers);
    list->header()->setStretchLastSection(false);
    for (int i = 0; i < int(columns.size()); ++i) list->setColumnWidth(i, columns[size_t(i)].second);
    return list;
}

// Shows `rows` in `list` when they differ from those it shows; `convert`
// makes each cell's text.
void showRows(QTreeWidget* list, Rows& shown, const Rows& rows, QString (*convert)(const std::string&)) {
    if (rows == shown) return;
    const QSignalBlocker block(list);
    list->clear();
    for (const std::vector<std::string>& row : rows) {
        auto* item = new QTreeWidgetItem(list);
        for (int c = 0; c < int(row.size()); ++c) item->setText(c, convert(row[size_t(c)]));
    }
    shown = rows;
    // The columns keep their widths unless a text needs more room.
    for (int c = 0; c < list->columnCount(); ++c) {
        const int before = list->columnWidth(c);
        list->resizeColumnToContents(c);
        if (list->columnWidth(c) < before) list->setColumnWidth(c, before);
    }
}

QString fromCp1252(const std::string& bytes) {
    return utf8Text(platform::text::cp1252ToUtf8(bytes));
}

// A drive box of the controller's items with its selection.
QComboBox* driveBox(const std::vector<std::string>& items, int selected, QWidget* parent) {
    auto* box = new QComboBox(parent);
    for (const std::string& item : items) box->addItem(recorderIcon(), utf8Text(item));
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(24);
    box->setCurrentIndex(selected);
    return box;
}

// --- Disc Info & Tools (244) ------------------------------------------------------------------

class DiscInfoWindow : public ControlDialog {
  public:
    DiscInfoWindow(CDlgDiscInfo& info, QWidget* parent, bool modal)
        : ControlDialog(244, "Disc Info & Tools", info, parent, modal), info_(info) {
        setHelpContext(DialogHelpContext(244));
        auto* outer = new QVBoxLayout(this);
        // The controls sit on one page, which is disabled while Close
        // Session and Compare Track run (the windows they open stay alive).
        content_ = new QWidget(this);
        outer->addWidget(content_);
        auto* layout = new QVBoxLayout(content_);
        layout->setContentsMargins(0, 0, 0, 0);

        auto* drive = new QHBoxLayout;
        box_ = driveBox(info.RecorderItems(), info.SelectedIndex(), content_);
        drive->addWidget(addControl(kDiscInfoRecorderBox, box_), 1);
        drive->addWidget(addControl(kDiscInfoEject, ejectToolButton(content_)));
        layout->addLayout(drive);
        connect(box_, qOverload<int>(&QComboBox::activated), this,
                [this](int index) { forward([this, index] { info_.SelectRecorder(index); }); });

        auto* facts = new QGridLayout;
        const std::pair<int, const char*> texts[] = {{kDiscInfoType, "Disc type:"},
                                                      {kDiscInfoStatus, "Disc status:"},
                                                      {kDiscInfoRewritable, "Re-writable:"},
                                                      {kDiscInfoUsed, "Used space:"},
                                                      {kDiscInfoFree, "Free space:"}};
        int row = 0;
        for (const auto& [id, caption] : texts) {
            facts->addWidget(new QLabel(tr(caption), content_), row, 0);
            facts->addWidget(addControl(id, textLabel({}, content_)), row, 1);
            ++row;
        }
        facts->setColumnStretch(1, 1);
        layout->addLayout(facts);

        list_ = rowList(content_, {{215, 50}, {191, 50}, {216, 50}, {217, 60}, {218, 70}, {192, 120}});
        list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
        list_->setMinimumSize(420, 150);
        layout->addWidget(addControl(kDiscInfoList, list_), 1);
        connect(list_, &QTreeWidget::itemSelectionChanged, this, [this] { selectionChanged(); });

        auto* buttons = new QGridLayout;
        const std::pair<int, const char*> tools[] = {{kDiscInfoRefresh, "&Refresh"},
                                                     {kDiscInfoRecover, "Re&cover"},
                                                     {kDiscInfoCloseSession, "Close &Session"},
                                                     {kDiscInfoCompareTrack, "Com&pare Track"},
                                                     {kDiscInfoErase, "&Erase"},
                                                     {kDiscInfoReadTrack, "Read &Track"},
                                                     {kDiscInfoCDText, "CD Te&xt"},
                                                     {IDCANCEL, "Close"}};
        int place = 0;
        for (const auto& [id, caption] : tools) {
            QPushButton* button = dialogButton(tr(caption), content_);
            const bool disabling = id == kDiscInfoCloseSession || id == kDiscInfoCompareTrack;
            addControl(id, button, !disabling);
            if (disabling) connect(button, &QPushButton::clicked, this, [this, id] { runDisabled(id); });
            buttons->addWidget(button, place / 4, place % 4);
            ++place;
        }
        layout->addLayout(buttons);
        resize(560, 440);
    }

  protected:
    void controllerChanged() override {
        Rows rows;
        for (const DiscInfoRow& r : info_.m_rows)
            rows.push_back({r.session, r.track, r.mode, r.status, r.address, r.length});
        showRows(list_, shown_, rows, &utf8Text);
        // The controller forgets the selection when it shows a disc anew.
        if (info_.m_selection.empty() && !list_->selectedItems().isEmpty()) {
            const QSignalBlocker block(list_);
            list_->clearSelection();
        }
    }

  private:
    void selectionChanged() {
        std::vector<size_t> rows;
        for (int i = 0; i < list_->topLevelItemCount(); ++i)
            if (list_->topLevelItem(i)->isSelected()) rows.push_back(size_t(i));
        forward([this, rows] { info_.OnSelectionChanged(rows); });
    }
    void runDisabled(int id) {
        QPointer<DiscInfoWindow> self(this);
        content_->setEnabled(false);
        forward([this, id] { info_.onCommand(id, 0); });
        if (self) content_->setEnabled(true);
    }

    CDlgDiscInfo& info_;
    QWidget* content_ = nullptr;
    QComboBox* box_ = nullptr;
    QTreeWidget* list_ = nullptr;
    Rows shown_;
};

// --- CD Text (319) ---------------------------------------------------------------------------------

class CdTextWindow : public ControlDialog {
  public:
    CdTextWindow(CDlgCDTextView& view, QWidget* parent, bool modal)
        : ControlDialog(319, "CD Text", view, parent, modal), view_(view) {
        auto* layout = new QVBoxLayout(this);
        std::vector<std::pair<uint32_t, int>> columns;
        for (uint32_t title = 421; title <= 426; ++title) columns.emplace_back(title, kCdTextColumnWidth);
        list_ = rowList(this, columns);
        list_->setSelectionMode(QAbstractItemView::SingleSelection);
        list_->setMinimumSize(6 * kCdTextColumnWidth + 24, 180);
        layout->addWidget(addControl(kCdTextList, list_), 1);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch();
        QPushButton* ok = dialogButton(tr("OK"), this);
        ok->setDefault(true);
        buttons->addWidget(addControl(IDOK, ok));
        layout->addLayout(buttons);
    }

  protected:
    // The texts are the disc's Windows-1252 bytes.
    void controllerChanged() override { showRows(list_, shown_, view_.m_rows, &fromCp1252); }

  private:
    CDlgCDTextView& view_;
    QTreeWidget* list_ = nullptr;
    Rows shown_;
};

// --- Compare track / Compare CDs in progress (32544, 269) ----------------------------------------------

// The progress, the percentage and Cancel below the rows a window adds.
class CompareProgressWindow : public ControlDialog {
  protected:
    CompareProgressWindow(int id, const char* caption, CompareWindow& compare, QWidget* parent, bool modal)
        : ControlDialog(id, caption, compare, parent, modal) {
        layout_ = new QVBoxLayout(this);
        rows_ = new QGridLayout;
        rows_->setColumnStretch(1, 1);
        layout_->addLayout(rows_);
    }
    // A row of a caption and a text.
    QLabel* addRow(int id, const QString& caption) {
        const int row = rows_->rowCount();
        if (!caption.isEmpty()) rows_->addWidget(new QLabel(caption, this), row, 0);
        QLabel* value = textLabel({}, this);
        value->setMinimumWidth(260);
        if (id)
            addControl(id, value, false);
        rows_->addWidget(value, row, caption.isEmpty() ? 0 : 1, 1, caption.isEmpty() ? 2 : 1);
        return value;
    }
    void finishLayout() {
        auto* progress = new QHBoxLayout;
        auto* bar = new QProgressBar(this);
        bar->setTextVisible(false);
        progress->addWidget(addControl(kCompareProgress, bar), 1);
        QLabel* percent = textLabel("0%", this);
        percent->setMinimumWidth(40);
        percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        progress->addWidget(addControl(kComparePercent, percent, false));
        layout_->addLayout(progress);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch();
        buttons->addWidget(addControl(IDCANCEL, dialogButton(tr("Cancel"), this)));
        buttons->addStretch();
        layout_->addLayout(buttons);
        setMinimumWidth(400);
    }

  private:
    QVBoxLayout* layout_ = nullptr;
    QGridLayout* rows_ = nullptr;
};

class CompareTrackWindow : public CompareProgressWindow {
  public:
    CompareTrackWindow(CDlgCompareTrack& compare, QWidget* parent, bool modal)
        : CompareProgressWindow(32544, "Compare track in progress", compare, parent, modal) {
        addRow(kComparePath, {});
        addRow(kCompareCount, {});
        addRow(kCompareDone, tr("Compared:"));
        finishLayout();
    }
};

// The disc's and the track's texts are the controller's members; they are
// shown again whenever the comparison reports progress.
class CompareCdsWindow : public CompareProgressWindow {
  public:
    CompareCdsWindow(CDlgCompareCDs& compare, QWidget* parent, bool modal)
        : CompareProgressWindow(269, "Compare CDs in progress", compare, parent, modal), compare_(compare) {
        type_ = addRow(0, {});
        total_ = addRow(0, {});
        track_ = addRow(0, utf8Text(LoadString(191)) + ":");
        addRow(kCompareDone, tr("Compared:"));
        finishLayout();
    }
    void setText(int control, const std::string& text) override {
        ControlDialog::setText(control, text);
        showDisc();
    }
    void setProgressPos(int control, int position) override {
        ControlDialog::setProgressPos(control, position);
        showDisc();
    }

  protected:
    void controllerChanged() override { showDisc(); }

  private:
    void showDisc() {
        type_->setText(utf8Text(compare_.m_type));
        total_->setText(compare_.m_trackCount.empty() ? QString()
                                                      : utf8Text(compare_.m_trackCount + "    " + compare_.m_total));
        track_->setText(compare_.m_track.empty() ? QString()
                                                 : utf8Text(compare_.m_track + "    " + compare_.m_mode + "    " + compare_.m_size));
    }

    CDlgCompareCDs& compare_;
    QLabel* type_ = nullptr;
    QLabel* total_ = nullptr;
    QLabel* track_ = nullptr;
};

// --- Compare Files in Two Folders (32548) --------------------------------------------------------------

class CompareFoldersWindow : public ControlDialog {
  public:
    CompareFoldersWindow(CDlgCompareFolders& folders, QWidget* parent, bool modal)
        : ControlDialog(32548, "Compare Files in Two Folders", folders, parent, modal) {
        auto* layout = new QVBoxLayout(this);
        auto* grid = new QGridLayout;
        const std::pair<int, int> rows[] = {{CDlgCompareFolders::kFirstEdit, CDlgCompareFolders::kFirstBrowse},
                                            {CDlgCompareFolders::kSecondEdit, CDlgCompareFolders::kSecondBrowse}};
        int row = 0;
        for (const auto& [edit, browse] : rows) {
            auto* line = new QLineEdit(this);
            line->setMinimumWidth(320);
            grid->addWidget(addControl(edit, line, false), row, 0);
            QPushButton* chooser = dialogButton("...", this);
            chooser->setFixedWidth(chooser->fontMetrics().horizontalAdvance("...") + 24);
            grid->addWidget(addControl(browse, chooser), row, 1);
            ++row;
        }
        grid->setColumnStretch(0, 1);
        layout->addLayout(grid);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch();
        QPushButton* ok = dialogButton(tr("OK"), this);
        ok->setDefault(true);
        buttons->addWidget(addControl(IDOK, ok));
        buttons->addWidget(addControl(IDCANCEL, dialogButton(tr("Cancel"), this)));
        layout->addLayout(buttons);
    }
};

// --- Erase CD-RW Disc (239) ---------------------------------------------------------------------------

class EraseWindow : public ControlDialog {
  public:
    EraseWindow(CDlgEraseDisc& erase, QWidget* parent, bool modal)
        : ControlDialog(239, "Erase CD-RW Disc", erase, parent, modal), erase_(erase) {
        setHelpContext(DialogHelpContext(239));
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(textLabel(tr("WARNING:  The data on disc will be lost after erase!!!"), this));

        auto* drive = new QHBoxLayout;
        auto* caption = new QLabel(tr("CD-&RW Drive:"), this);
        drive->addWidget(caption);
        box_ = driveBox(erase.RecorderItems(), erase.SelectedIndex(), this);
        caption->setBuddy(box_);
        drive->addWidget(addControl(kEraseRecorderBox, box_), 1);
        drive->addWidget(addControl(kEraseEject, ejectToolButton(this)));
        layout->addLayout(drive);
        connect(box_, qOverload<int>(&QComboBox::activated), this,
                [this](int index) { forward([this, index] { erase_.SelectRecorder(index); }); });

        auto* type = new QGroupBox(tr("Type of erase"), this);
        auto* radios = new QVBoxLayout(type);
        radios->addWidget(addControl(
            kEraseQuick,
            new QRadioButton(tr("&Quick  (erases TOC only)\n(Erase time takes approximately 2 minutes)"), type)));
        radios->addWidget(addControl(
            kEraseFull,
            new QRadioButton(tr("&Full  (erases all written area)\n(Erase time takes approximately several minutes)"),
                             type)));
        layout->addWidget(type);

        auto* remaining = new QHBoxLayout;
        remaining->addWidget(addControl(kEraseRemainingLabel, textLabel(tr("Remaining:"), this), false));
        remaining->addWidget(addControl(kEraseRemaining, textLabel({}, this), false));
        remaining->addStretch();
        layout->addLayout(remaining);

        auto* progress = new QHBoxLayout;
        auto* bar = new QProgressBar(this);
        bar->setRange(0, 100);
        bar->setTextVisible(false);
        progress->addWidget(addControl(kEraseProgress, bar), 1);
        QLabel* percent = textLabel({}, this);
        percent->setMinimumWidth(40);
        percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        progress->addWidget(addControl(kErasePercent, percent, false));
        layout->addLayout(progress);

        auto* buttons = new QHBoxLayout;
        buttons->addStretch();
        QPushButton* start = dialogButton(tr("&Start"), this);
        start->setDefault(true);
        buttons->addWidget(addControl(kEraseStart, start));
        buttons->addWidget(addControl(kEraseClose, dialogButton(tr("&Close"), this)));
        layout->addLayout(buttons);
        setMinimumWidth(440);
    }

  protected:
    // Escape and the close box are the Close button: off while erasing.
    void reject() override {
        if (isEnabled(kEraseClose)) ControlDialog::reject();
    }

  private:
    CDlgEraseDisc& erase_;
    QComboBox* box_ = nullptr;
};

// Close Session (127): the close-disc choice.
const DialogTemplate kCloseSessionForm = {
    127,
    "Close Session",
    {{CDlgCloseSession::kCloseDisc, ControlTemplate::Kind::Check, "&Close disc also"},
     {IDOK, ControlTemplate::Kind::DefaultButton, "OK"},
     {IDCANCEL, ControlTemplate::Kind::Button, "Cancel"}}};

// A maker of window W for controllers of kind C.
template <class W, class C>
WindowMaker makerOf() {
    return [](DialogController& controller, QWidget* parent, bool modal) -> ControlDialog* {
        auto* typed = dynamic_cast<C*>(&controller);
        return typed ? new W(*typed, parent, modal) : nullptr;
    };
}

}  // namespace

uint32_t DialogHelpContext(int dialogId) {
    return kDialogHelpBase + uint32_t(dialogId);
}

void RegisterDiscToolWindows() {
    RegisterWindow(244, makerOf<DiscInfoWindow, CDlgDiscInfo>());
    RegisterWindow(127, [](DialogController& controller, QWidget* parent, bool modal) -> ControlDialog* {
        return new ControlDialog(kCloseSessionForm, controller, parent, modal);
    });
    RegisterWindow(319, makerOf<CdTextWindow, CDlgCDTextView>());
    RegisterWindow(32544, makerOf<CompareTrackWindow, CDlgCompareTrack>());
    RegisterWindow(269, makerOf<CompareCdsWindow, CDlgCompareCDs>());
    RegisterWindow(32548, makerOf<CompareFoldersWindow, CDlgCompareFolders>());
    RegisterWindow(239, makerOf<EraseWindow, CDlgEraseDisc>());
}

}  // namespace brislex::ui
