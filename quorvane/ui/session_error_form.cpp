/*
 * Puts a TErrorsDigest on screen and passes the user's actions back to it. The buttons, Escape and
 * the title-bar close do not decide anything here: each calls the digest, which works on the
 * window through ISessionErrorWindow. The grid is only a copy of digest_.Rows(), rebuilt whole by
 * RowsChanged, and its current row is the one kept expanded. The options dialog is separate and
 * works straight on the preference tree, reading it when shown and writing it on OK.
 * QtDigestWindows packs both into factories that the digest can call.
 */
#include "quorvane/ui/session_error_form.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "quorvane/core/pref_keys.h"
#include "quorvane/core/prefs.h"
#include "quorvane/ui/classic_form.h"

namespace quorvane {

namespace {

// Ties the header labels to the cells array in RowsChanged; a new column needs all three changed.
constexpr int kColumns = 3;
constexpr int kWidth = 620, kHeight = 320;
// Indexed by TDigestRow::ImageIndex, so the order of the files matters.
const char* const kImages[] = {":/quorvane/digest_sending.png", ":/quorvane/digest_receiving.png",
                               ":/quorvane/digest_service.png"};

}  // namespace

// The digest is held by reference and must outlive the window. No parent reaches QDialog, so no Qt
// parent deletes the window.
TSessionErrorForm::TSessionErrorForm(TErrorsDigest& digest, std::function<QWidget*()> mainWindow,
                                     std::function<void()> optionsAction)
    : digest_(digest), mainWindow_(std::move(mainWindow)) {
    setWindowTitle("Session encountered errors");
    setFixedSize(kWidth, kHeight);
    ErrorListGrid = new QTableWidget(0, kColumns, this);
    ErrorListGrid->setHorizontalHeaderLabels({"Account", "Session details", "Error"});
    ErrorListGrid->setWordWrap(true);
    ErrorListGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    ErrorListGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    ErrorListGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ErrorListGrid->setAlternatingRowColors(true);
    // Rows alternate between the tooltip and the window background. The text colour is shared by
    // both bands.
    QPalette banded = ErrorListGrid->palette();
    banded.setColor(QPalette::Base, banded.color(QPalette::ToolTipBase));
    banded.setColor(QPalette::AlternateBase, banded.color(QPalette::Window));
    banded.setColor(QPalette::Text, banded.color(QPalette::ToolTipText));
    ErrorListGrid->setPalette(banded);
    ErrorListGrid->verticalHeader()->hide();
    // Lowered first, so that a style's larger minimum cannot keep rows above kDefaultRowHeight.
    ErrorListGrid->verticalHeader()->setMinimumSectionSize(1);
    ErrorListGrid->verticalHeader()->setDefaultSectionSize(kDefaultRowHeight);
    ErrorListGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    ErrorListGrid->horizontalHeader()->setFixedHeight(kHeaderHeight);
    ErrorListGrid->setIconSize(QSize(16, 16));
    // Fires for mouse, keyboard and setCurrentCell alike. The row is -1 when no cell is current,
    // and then every row falls back to the default height.
    connect(ErrorListGrid, &QTableWidget::currentCellChanged, this,
            [this](int row, int, int, int) { ErrorListGridSelectCell(row); });

    OKButton = new QPushButton("OK", this);
    OKButton->setDefault(true);
    OKButton->setToolTip("Clear and close the dialog");
    HideButton = new QPushButton("Hide", this);
    HideButton->setToolTip("Close the dialog but preserve the errors listed");
    OptionsButton = new QPushButton("Options...", this);
    connect(OKButton, &QPushButton::clicked, this, [this] { digest_.OKButtonClick(); });
    connect(HideButton, &QPushButton::clicked, this, [this] { digest_.HideButtonClick(); });
    connect(OptionsButton, &QPushButton::clicked, this,
            [run = std::move(optionsAction)] {
                // An empty optionsAction leaves the button without effect.
                if (run) run();
            });

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(OptionsButton);
    buttons->addStretch(1);
    buttons->addWidget(OKButton);
    buttons->addWidget(HideButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(ErrorListGrid, 1);
    layout->addLayout(buttons);
}

void TSessionErrorForm::ShowWindow() {
    // The main window is looked up at each showing. If there is none, or it is hidden, the
    // position stays as it was. With a centre of (500, 400), the 620 by 320 window gets its top
    // left at (191, 241).
    if (QWidget* main = mainWindow_ ? mainWindow_() : nullptr; main && main->isVisible()) {
        QRect frame = geometry();
        frame.moveCenter(main->geometry().center());
        move(frame.topLeft());
    }
    show();
    // show() does nothing for a window already visible, so these two bring it to the front.
    raise();
    activateWindow();
}

// hide() and not close(), because close() would run closeEvent and count as "OK".
void TSessionErrorForm::CloseWindow() { hide(); }

// Rebuilds every cell; setItem deletes the item it replaces, so repeated calls do not pile up
// items.
void TSessionErrorForm::RowsChanged() {
    const auto& rows = digest_.Rows();
    ErrorListGrid->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const TDigestRow& row = rows[r];
        const std::string* cells[kColumns] = {&row.Account, &row.Details, &row.Error};
        for (int c = 0; c < kColumns; ++c) {
            auto* item = new QTableWidgetItem(ShownText(*cells[c]));
            item->setTextAlignment(Qt::AlignLeft | Qt::AlignTop);
            if (c == 0 && row.ImageIndex >= 0 && row.ImageIndex < int(std::size(kImages)))
                item->setIcon(QIcon(kImages[row.ImageIndex]));
            ErrorListGrid->setItem(r, c, item);
        }
        ErrorListGrid->setRowHeight(r, kDefaultRowHeight);
    }
    // The loop has just flattened all rows, so the current one is expanded again. With no current
    // row, -1, there is nothing to do.
    if (const int current = ErrorListGrid->currentRow(); current >= 0)
        ErrorListGridSelectCell(current);
}

void TSessionErrorForm::SetCaption(const std::string& caption) {
    setWindowTitle(QString::fromStdString(caption));
    OptionsButton->setText("Options...");
}

void TSessionErrorForm::ExpandFirstRow() {
    if (ErrorListGrid->rowCount() == 0) return;
    ErrorListGrid->scrollToTop();
    ErrorListGrid->setFocus();
    ErrorListGrid->setCurrentCell(0, 0);
    ErrorListGrid->selectRow(0);
    // Called directly as well, because currentCellChanged stays silent when cell (0, 0) was
    // already current.
    ErrorListGridSelectCell(0);
}

// Fits the given row to its text but never below the default: contents of 48 stay 48, contents of
// 15 become 21. A row of -1 matches none, so all get 21.
void TSessionErrorForm::ErrorListGridSelectCell(int row) {
    for (int r = 0; r < ErrorListGrid->rowCount(); ++r) {
        if (r == row) ErrorListGrid->resizeRowToContents(r);
        if (r != row || ErrorListGrid->rowHeight(r) < kDefaultRowHeight)
            ErrorListGrid->setRowHeight(r, kDefaultRowHeight);
    }
}

void TSessionErrorForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    digest_.FormShow();
    // Waits for the next turn of the event loop, after this show event has been handled. With this
    // window as context, the call is dropped if the window is destroyed first.
    QTimer::singleShot(0, this, [this] { digest_.AfterShow(); });
}

// The base method is left out on purpose: QDialog::closeEvent calls reject(), which here means
// "Hide" and would keep the errors.
void TSessionErrorForm::closeEvent(QCloseEvent* event) {
    event->accept();
    digest_.OKButtonClick();
}

// The base reject() is not called, so hiding the window is left to the digest.
void TSessionErrorForm::reject() { digest_.HideButtonClick(); }

// --- the options ------------------------------------------------------------------------

TErrorDigestOptionsForm::TErrorDigestOptionsForm(TPrefs& prefs, QWidget* parent)
    : QDialog(parent), prefs_(prefs) {
    setWindowTitle("Options for the Errors Digest");
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    ShowBounceCheckBox = new QCheckBox("Show bounce failure notifications", this);
    ShowAbortCheckBox = new QCheckBox("Show user aborts", this);
    VerboseCheckBox = new QCheckBox("Show verbose errors", this);
    auto* note = new QLabel("(When extra error information is available)", this);
    note->setIndent(20);
    ShowKivoCheckBox = new QCheckBox("Show Kivo Errors", this);
    // Hidden, yet loaded and saved like the others, so that pressing OK writes back the value that
    // was read.
    ShowKivoCheckBox->setVisible(false);
    OKButton = new QPushButton("OK", this);
    OKButton->setDefault(true);
    CancelButton = new QPushButton("Cancel", this);
    connect(OKButton, &QPushButton::clicked, this, [this] { OKButtonClick(); });
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OKButton);
    buttons->addWidget(CancelButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(ShowBounceCheckBox);
    layout->addWidget(ShowAbortCheckBox);
    layout->addWidget(VerboseCheckBox);
    layout->addWidget(note);
    layout->addWidget(ShowKivoCheckBox);
    layout->addSpacing(8);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// Loading here and not in the constructor means that ticks left by a cancelled showing are
// replaced when the form is shown again.
void TErrorDigestOptionsForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    ShowBounceCheckBox->setChecked(ReadBoolPref(prefs_, pref::ShowBounceFailures));
    ShowAbortCheckBox->setChecked(ReadBoolPref(prefs_, pref::ShowUserAborts));
    VerboseCheckBox->setChecked(ReadBoolPref(prefs_, pref::ShowVerboseErrors));
    ShowKivoCheckBox->setChecked(ReadBoolPref(prefs_, pref::ShowKivoErrors));
}

void TErrorDigestOptionsForm::OKButtonClick() {
    prefs_.SetOrAddPref(pref::ShowBounceFailures.Name, ShowBounceCheckBox->isChecked());
    prefs_.SetOrAddPref(pref::ShowUserAborts.Name, ShowAbortCheckBox->isChecked());
    prefs_.SetOrAddPref(pref::ShowVerboseErrors.Name, VerboseCheckBox->isChecked());
    prefs_.SetOrAddPref(pref::ShowKivoErrors.Name, ShowKivoCheckBox->isChecked());
    accept();
}

// The factories keep a reference to the digest, so it must outlive them. mainWindow is copied and
// asked only when a dialog opens.
TDigestWindows QtDigestWindows(TErrorsDigest& digest, std::function<QWidget*()> mainWindow,
                               std::function<void()> optionsAction) {
    TDigestWindows windows;
    windows.CreateWindow = [&digest, mainWindow, optionsAction]() {
        return std::make_unique<TSessionErrorForm>(digest, mainWindow, optionsAction);
    };
    windows.RunOptionsDialog = [mainWindow](TPrefs& prefs) {
        TErrorDigestOptionsForm form(prefs, mainWindow ? mainWindow() : nullptr);
        return form.exec() == QDialog::Accepted;
    };
    return windows;
}

}  // namespace quorvane
