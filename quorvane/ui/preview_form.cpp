/*
 * Shows one email in a modal window: header fields on top, the body with clickable spans below,
 * and a status bar with a busy indicator. The form holds the widgets, while core_ keeps the email,
 * the session and the raw or normal display flag. Init must run before the window is shown; the
 * first show event then makes sure a session exists, fills the fields, draws the body and queues
 * the core's activation. Closing the dialog stops the timer and closes the core before the modal
 * loop ends.
 */
#include "quorvane/ui/preview_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>

#include "platform/shell/shell.h"
#include "quorvane/core/heuristics.h"
#include "quorvane/core/log.h"
#include "quorvane/ui/classic_form.h"
#include "quorvane/ui/highlighted_memo.h"
#include "quorvane/ui/warning_form.h"

namespace quorvane {

namespace {

constexpr int kProgressWidth = 80;
constexpr int kProgressMaximum = 100;
// The bar needs 20 steps to cross its range, which at one step per 40 ms takes about 0.8 seconds
// each way.
constexpr int kProgressStep = 5;
constexpr int kBusyIntervalMs = 40;
constexpr int kBodyFontPixels = 13;
constexpr int kPreviewWidth = 640, kPreviewHeight = 480;

// A steady clock does not jump when the system time is changed, so differences between two ticks
// stay meaningful. The value is only good for such differences, not as a time of day.
uint64_t tickCount() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

// TDateTime counts days from 30 December 1899.
QString shortDateTime(TDateTime date) {
    // Zero stands for no date and gives an empty field. Otherwise whole days and the fraction are
    // turned into milliseconds together: 2.5 becomes 216,000,000, or two and a half days after the
    // epoch.
    if (date == 0) return {};
    const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0));
    const QDateTime when = epoch.addMSecs(static_cast<qint64>(date * 86400000.0));
    return QLocale().toString(when, QLocale::ShortFormat);
}

// Looks like a label, since its background takes the window colour, yet its text can be selected
// and copied. ClickFocus keeps it out of the Tab order.
QLineEdit* headerField(QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setFrame(false);
    edit->setReadOnly(true);
    edit->setFocusPolicy(Qt::ClickFocus);
    QPalette flat = edit->palette();
    flat.setColor(QPalette::Base, flat.color(QPalette::Window));
    edit->setPalette(flat);
    return edit;
}

}  // namespace

TPreviewForm::TPreviewForm(QWidget* parent) : QDialog(parent), core_(*this, tickCount) {
    setWindowTitle("<email subject>");
    resize(kPreviewWidth, kPreviewHeight);
    auto* fields = new QGridLayout;
    // Holds the addresses of the member pointers, so the loop below can create each edit and store
    // it in its member. Both arrays must keep the same order.
    QLineEdit** edits[] = {&FromEdit, &DateEdit, &ToEdit, &SubjectEdit};
    const char* captions[] = {"From:", "Date:", "To:", "Subject:"};
    for (int i = 0; i < 4; ++i) {
        auto* label = new QLabel(captions[i], this);
        QFont bold = label->font();
        bold.setBold(true);
        label->setFont(bold);
        *edits[i] = headerField(this);
        fields->addWidget(label, i, 0);
        fields->addWidget(*edits[i], i, 1);
    }
    DisplayRawCheckBox = new QCheckBox("Display full header and message source", this);
    fields->addWidget(DisplayRawCheckBox, 0, 2, Qt::AlignRight | Qt::AlignTop);
    fields->setColumnStretch(1, 1);

    BodyMemo = new THighlightedMemo(this);
    BodyMemo->setReadOnly(true);
    BodyMemo->SetCaretVisible(false);
    BodyMemo->SetTabAmount(0);
    // A permanent scroll bar keeps the text area's width from changing when the body outgrows the
    // window.
    BodyMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont bodyFont = BodyMemo->font();
    bodyFont.setPixelSize(kBodyFontPixels);
    BodyMemo->setFont(bodyFont);
    // The body renderer writes to the memo only through its span list and this callback, so the
    // memo must exist first.
    body_ = std::make_unique<TPreviewBody>(
        BodyMemo->Spans(), [this](std::string_view text) { return BodyMemo->SetText(text); });
    BodyMemo->Spans().OnColorSpanClick = [this](tColorSpan& span, const std::string& text) {
        SpanClick(span, text);
    };
    BodyMemo->Spans().OnSpanMouseover = [this](tColorSpan& span, const std::string& text,
                                               bool entered) { SpanMouseover(span, text, entered); };

    StatusBar = new QStatusBar(this);
    StatusBar->setSizeGripEnabled(false);
    ProgressBar = new QProgressBar(StatusBar);
    ProgressBar->setFixedWidth(kProgressWidth);
    ProgressBar->setRange(0, kProgressMaximum);
    ProgressBar->setValue(0);
    ProgressBar->setTextVisible(false);
    StatusLabel = new QLabel(StatusBar);
    StatusBar->addWidget(ProgressBar);
    StatusBar->addWidget(StatusLabel, 1);

    DoingSomethingTimer = new QTimer(this);
    DoingSomethingTimer->setInterval(kBusyIntervalMs);
    connect(DoingSomethingTimer, &QTimer::timeout, this, [this] { DoingSomethingTimerTimer(); });
    connect(DisplayRawCheckBox, &QCheckBox::toggled, this, [this] { DisplayRawCheckBoxClick(); });
    // The filter closes the window on Escape from these widgets before they can handle the key;
    // for the two edits it also watches for clicks.
    for (QLineEdit* edit : {FromEdit, ToEdit}) edit->installEventFilter(this);
    BodyMemo->installEventFilter(this);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addWidget(BodyMemo, 1);
    layout->addWidget(StatusBar);
}

// After a normal run done() has already closed the core, so Close must tolerate a second call.
// This one also covers a form that is destroyed without having been run.
TPreviewForm::~TPreviewForm() { core_.Close(); }

void TPreviewForm::Init(THeuristicEmail& email, const TMailSessionAccountInfo* account,
                        TPrefs& prefs, bool showRaw) {
    // The email and the preferences are kept by address, so both must outlive the form.
    prefs_ = &prefs;
    core_.Init(&email, account, showRaw);
}

void TPreviewForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A window can receive more than one show event; the setup below belongs to the first alone.
    // The flag is set before the session is tried, so a failed attempt is not repeated.
    if (activated_) return;
    activated_ = true;
    if (!core_.Session) {
        // Exceptions must not cross the event loop: report and close.
        try {
            core_.CreateSession();
        } catch (const std::exception& e) {
            ProgramLog.Add(std::string("[    Error    ] ") + e.what());
            ShowWarningMessage(e.what());
            // Rejecting is queued because the dialog is still being shown at this point; it then
            // closes from the event loop.
            QTimer::singleShot(0, this, &QDialog::reject);
            return;
        }
    }
    {
        // Here the box follows the core's flag, the reverse of a user's click, so its toggled
        // signal is held back.
        const QSignalBlocker quiet(DisplayRawCheckBox);
        DisplayRawCheckBox->setChecked(core_.ShowRaw);
    }
    ShowHeaderFields();
    FromEdit->setFocus(Qt::OtherFocusReason);
    QTimer::singleShot(0, FromEdit, [this] { FromEdit->deselect(); });
    DoingSomethingTimer->start();
    // Queued so that the show event completes first, with the header fields and the first
    // rendering already in place.
    QTimer::singleShot(0, this, [this] { (void)core_.Activate(); });
}

// Accepting and rejecting both end here, so the core is closed whichever way the dialog is
// dismissed.
void TPreviewForm::done(int result) {
    DoingSomethingTimer->stop();
    core_.Close();
    QDialog::done(result);
}

bool TPreviewForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        reject();
        return true;
    }
    if (event->type() == QEvent::MouseButtonRelease && (watched == FromEdit || watched == ToEdit)) {
        auto* edit = static_cast<QLineEdit*>(watched);
        // The edit must process the release itself before its selection is examined, so the check
        // waits for the next turn of the event loop. The event is passed on, not consumed.
        QTimer::singleShot(0, edit, [this, edit] { EmailEditClick(edit); });
    }
    return QDialog::eventFilter(watched, event);
}

void TPreviewForm::EmailEditClick(QLineEdit* edit) {
    // A selection made by dragging is left alone; just a plain click picks the address.
    if (edit->hasSelectedText()) return;
    const QString text = edit->text();
    // At least one dot is required after the @. With a display name followed by a bracketed
    // address, the part inside the brackets is selected; without a match the whole text is.
    static const QRegularExpression address(
        QStringLiteral("[_a-zA-Z\\d\\-\\.]+@[_a-zA-Z\\d\\-]+(\\.[_a-zA-Z\\d\\-]+)+"));
    const QRegularExpressionMatch match = address.match(text);
    if (match.hasMatch())
        edit->setSelection(std::max<int>(0, int(match.capturedStart())), int(match.capturedLength()));
    else
        edit->selectAll();
}

void TPreviewForm::SetStatusText(const std::string& text) {
    StatusLabel->setText(QString::fromStdString(text));
}

std::string TPreviewForm::StatusText() const { return StatusLabel->text().toStdString(); }

void TPreviewForm::RenderBody() {
    body_->Render(core_, core_.ShowRaw);
    BodyMemo->RepaintSpans();
    // Stamped after drawing, with the same clock the core was given, so the core can compare it
    // with its own ticks.
    core_.LastRender = tickCount();
}

void TPreviewForm::ShowHeaderFields() {
    const THeuristicEmail* email = core_.Email;
    if (!email) return;
    DateEdit->setText(shortDateTime(email->Date));
    SubjectEdit->setText(ShownText(email->Subject));
    setWindowTitle(ShownText(email->Subject));
    FromEdit->setText(ShownText(email->FromUser.RawValue));
    ToEdit->setText(ShownText(email->ToUser.RawValue));
    // setText leaves the cursor at the end, which would scroll a long subject or address list out
    // of view at its start.
    for (QLineEdit* edit : {FromEdit, DateEdit, ToEdit, SubjectEdit}) edit->setCursorPosition(0);
    RenderBody();
}

void TPreviewForm::RetrievalChanged(bool retrieving) {
    if (retrieving) {
        BodyMemo->viewport()->setCursor(Qt::WaitCursor);
    } else {
        BodyMemo->viewport()->unsetCursor();
        // When retrieval ends the keyboard moves to the body, so the message can be scrolled
        // without a click.
        BodyMemo->setFocus();
    }
}

void TPreviewForm::DoingSomethingTimerTimer() {
    // The timer keeps running while the window is open; idle ticks merely hold the bar at its
    // minimum, ready to sweep upwards.
    if (!core_.Retrieving) {
        ProgressBar->setValue(ProgressBar->minimum());
        progressForward_ = true;
        return;
    }
    int value = ProgressBar->value() + (progressForward_ ? kProgressStep : -kProgressStep);
    // Reaching an end clamps the value and turns the direction: 95 goes to 100, and the next tick
    // brings 95 again.
    if (value >= ProgressBar->maximum()) {
        value = ProgressBar->maximum();
        progressForward_ = false;
    } else if (value <= ProgressBar->minimum()) {
        value = ProgressBar->minimum();
        progressForward_ = true;
    }
    ProgressBar->setValue(value);
}

void TPreviewForm::DisplayRawCheckBoxClick() {
    const bool raw = DisplayRawCheckBox->isChecked();
    // Nothing is redrawn when the box already agrees with the core.
    if (raw == core_.ShowRaw) return;
    core_.ShowRaw = raw;
    RenderBody();
}

void TPreviewForm::SpanClick(tColorSpan& span, const std::string& text) {
    if (span.Kind == "ViewSource") {
        // Ticking the box emits toggled, which switches the core to raw display and redraws; a box
        // already ticked emits nothing.
        DisplayRawCheckBox->setChecked(true);
        return;
    }
    if (prefs_) OpenPreviewLink(PreviewSpanTarget(span.Kind, text), *prefs_, *this);
}

void TPreviewForm::SpanMouseover(tColorSpan& span, const std::string& text, bool entered) {
    const std::string target = PreviewSpanTarget(span.Kind, text);
    if (target.empty()) return;
    if (entered) {
        savedStatus_ = StatusText();
        SetStatusText(target);
    } else if (StatusText() == target) {
        // Restored only while the target is still displayed, so a status message that arrived
        // during the hover is not overwritten by the older text.
        SetStatusText(savedStatus_);
    }
}

bool TPreviewForm::ShowLinkWarning(const std::string& target, bool& dontWarnAgain) {
    TWarningForm warning(this);
    warning.SetLink(target);
    const bool ok = warning.exec() == QDialog::Accepted;
    // The tick counts only together with OK; cancelling reports false even if the box was ticked.
    dontWarnAgain = ok && warning.DontWarnCheckBox->isChecked();
    return ok;
}

bool TPreviewForm::OpenLink(const std::string& target) { return platform::shell::openUrl(target); }

void TQtPreviewWindow::ShowPreview(THeuristicEmail& message, const TMailSessionAccountInfo* account,
                                   TPrefs& prefs, bool showRaw) {
    TPreviewForm form(QApplication::activeWindow());
    form.Init(message, account, prefs, showRaw);
    try {
        // Creating the session before exec lets a failure be reported without the preview window
        // appearing. The show event then finds the session and does not create another.
        form.Core().CreateSession();  // raises before Init or without a session class
    } catch (const std::exception& e) {
        ProgramLog.Add(std::string("[    Error    ] ") + e.what());
        ShowWarningMessage(e.what());
        return;
    }
    form.exec();
}

}  // namespace quorvane
