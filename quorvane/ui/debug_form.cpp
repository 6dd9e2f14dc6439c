/*
 * Shows a modal dialog with a read-only table of the messages above a text of the control states.
 * The constructor builds the widgets and then calls FormShow, which fills them once from the list
 * and the enabler; nothing here refreshes them while the dialog is open. ShowDebugTable creates
 * the form, runs it and returns when it is closed.
 */
#include "quorvane/ui/debug_form.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "quorvane/ui/classic_form.h"
#include "quorvane/ui/controller/control_enable.h"
#include "quorvane/ui/controller/debug_table.h"

namespace quorvane {

namespace {

constexpr int kMemoHeight = 120;
constexpr int kGridPointSize = 8;

}  // namespace

TDebugForm::TDebugForm(THeuristicEmailList& messages, TControlEnable& enabler, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle("Debug");
    messageGrid = new QTableWidget(0, kDebugColumnCount, this);
    // The fixed-width font at the small size the column widths were made for.
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPointSize(kGridPointSize);
    messageGrid->setFont(fixed);
    messageGrid->verticalHeader()->hide();
    // Qt does not let a default row height go below the section minimum, so the minimum is lowered
    // before the height is set.
    messageGrid->verticalHeader()->setMinimumSectionSize(1);
    messageGrid->verticalHeader()->setDefaultSectionSize(kDebugRowHeight);
    messageGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    messageGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    int width = 0;
    for (int c = 0; c < kDebugColumnCount; ++c) {
        messageGrid->setColumnWidth(c, kDebugColumnWidths[c]);
        width += kDebugColumnWidths[c];
    }
    ControlStateMemo = new QPlainTextEdit(this);
    ControlStateMemo->setReadOnly(true);
    ControlStateMemo->setFixedHeight(kMemoHeight);
    OKButton = new QPushButton("OK", this);
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OKButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(messageGrid, 1);
    layout->addWidget(ControlStateMemo);
    layout->addLayout(buttons);
    // Makes room for all columns side by side: their summed widths, the frame on both sides and 20
    // spare pixels. A sum of 600 with a frame of 1 gives 622.
    messageGrid->setMinimumWidth(width + 2 * messageGrid->frameWidth() + 20);
    FormShow(messages, enabler);
}

void TDebugForm::FormShow(THeuristicEmailList& messages, TControlEnable& enabler) {
    ControlStateMemo->setPlainText(QString::fromStdString(enabler.GetStateText()));
    QStringList captions;
    for (const char* caption : kDebugColumnCaptions) captions << caption;
    messageGrid->setHorizontalHeaderLabels(captions);
    const auto rows = DebugTableRows(messages);
    // The rows must exist before the cells are set, as setItem stores nothing outside the table.
    // The table owns the items it is given.
    messageGrid->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r)
        for (int c = 0; c < kDebugColumnCount; ++c)
            messageGrid->setItem(r, c, new QTableWidgetItem(ShownText(rows[r][c])));
}

void TQtDebugWindow::ShowDebugTable(THeuristicEmailList& messages, TControlEnable& enabler) {
    // The form can live on the stack because exec blocks until it is closed. With no active window
    // the parent is null and the dialog stands alone.
    TDebugForm form(messages, enabler, QApplication::activeWindow());
    form.exec();
}

}  // namespace quorvane
