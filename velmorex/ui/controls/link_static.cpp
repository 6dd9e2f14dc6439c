/*
 * Turns a label into a link that opens its target through xdg-open. A left release inside the
 * label runs OpenTarget, which folds the ways the process can end into one number: above 32 marks
 * the link visited, anything else beeps and looks its message up in the table. over_ and visited_
 * decide the colour, and applyColour has to follow a change of either to bring it into the
 * palette. Attach comes after text, font and alignment are set, because it fits the control to
 * them.
 */
#include "velmorex/ui/controls/link_static.h"

#include <QApplication>
#include <QMouseEvent>

#include "platform/shell/shell.h"
#include "velmorex/ui/controls/system_colours.h"

namespace velmorex::controls {
namespace {

// xdg-open's exit statuses.
constexpr int kXdgSyntaxError = 1;
constexpr int kXdgFileNotFound = 2;
constexpr int kXdgNoHandler = 3;
constexpr int kXdgActionFailed = 4;

struct ResultMessage {
    int result;
    const char* text;
};
// The results 1 and -1 of OpenTarget have no row, so ResultText gives them the Unknown Error line
// with the number.
constexpr ResultMessage kResultMessages[] = {
    {0, "The operating system is out\nof memory or resources."},
    {2, "The specified file was not found."},
    {3, "The specified path was not found."},
    {5, "The operating system denied\naccess to the specified file."},
    {8, "There was not enough memory to complete the operation."},
    {11, "The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image)."},
    {26, "A sharing violation occurred. "},
    {27, "The filename association is\nincomplete or invalid."},
    {28, "The DDE transaction could not\nbe completed because the request timed out."},
    {29, "The DDE transaction failed."},
    {30, "The DDE transaction could not\nbe completed because other DDE transactions\nwere being processed."},
    {31, "There is no application associated\nwith the given filename extension."},
    {32, "The specified dynamic-link library was not found."},
};

}  // namespace

CLinkStatic::CLinkStatic(platform::ports::MessageBoxPort& boxes, const QString& text, QWidget* parent)
    : QLabel(text, parent), boxes_(boxes) {
    hoverColour = SystemColour(SysColour::Highlight);
    beep = [] { QApplication::beep(); };
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setCursor(Qt::PointingHandCursor);
    setTextFormat(Qt::PlainText);
    applyColour();
}

void CLinkStatic::Attach() {
    // Target and text stand in for each other before fitToText measures; the underlined font is
    // also set by then.
    if (target_.isEmpty()) target_ = text();
    if (text().isEmpty()) setText(target_);
    QFont f = font();
    f.setUnderline(underline_);
    setFont(f);
    attached_ = true;
    fitToText();
    setToolTip(target_);
}

void CLinkStatic::SetTarget(const QString& target) {
    target_ = target;
    if (!attached_) return;
    fitToText();
    setToolTip(target_);
}

void CLinkStatic::MarkVisited(bool visited) {
    visited_ = visited;
    applyColour();
}

QColor CLinkStatic::TextColour() const {
    // Hover wins over visited, so a visited link still lights up.
    if (over_) return hoverColour;
    return visited_ ? visitedColour : linkColour;
}

void CLinkStatic::applyColour() {
    QPalette p = palette();
    p.setColor(QPalette::WindowText, TextColour());
    setPalette(p);
    update();
}

void CLinkStatic::fitToText() {
    const QSize size = fontMetrics().size(Qt::TextSingleLine, text());
    const QRect old = geometry();
    int x = old.left(), y = old.top();
    // The side the text is aligned to stays in place as the control shrinks: right-aligned at left
    // 10 and 200 wide, a text of 80 moves to x = 130 and still ends at 210.
    if (alignment() & Qt::AlignVCenter) y = old.top() + (old.height() - size.height()) / 2;
    if (alignment() & Qt::AlignHCenter)
        x = old.left() + (old.width() - size.width()) / 2;
    else if (alignment() & Qt::AlignRight)
        x = old.left() + old.width() - size.width();
    setGeometry(x, y, size.width(), size.height());
}

void CLinkStatic::enterEvent(QEnterEvent* event) {
    over_ = true;
    applyColour();
    QLabel::enterEvent(event);
}

void CLinkStatic::leaveEvent(QEvent* event) {
    over_ = false;
    applyColour();
    QLabel::leaveEvent(event);
}

void CLinkStatic::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    // A press dragged off the label and released outside opens nothing. Opening can hold the
    // caller up for as long as kOpenWait.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) onClicked();
}

void CLinkStatic::onClicked() {
    const int result = OpenTarget(target_);
    if (result > 32) {
        MarkVisited(true);
        return;
    }
    // An empty function would throw when called, so clearing beep is a way to silence it.
    if (beep) beep();
    platform::ports::MessageBoxRequest box;
    box.text = ("Unable to open hyperlink:\n\n" + ResultText(result)).toStdString();
    box.caption = "Velmora";
    box.icon = platform::ports::MsgIcon::Warning;
    (void)boxes_.show(box);
}

int CLinkStatic::OpenTarget(const QString& target) {
    using State = platform::shell::BoundedRun::State;
    const auto run = platform::shell::runBounded("xdg-open", {target.toStdString()}, kOpenWait);
    switch (run.state) {
        case State::StillRunning:
            return kOpened;
        case State::NotStarted:
            // A missing xdg-open reads to the user like a missing handler: both show the text of
            // row 31.
            return kNoAssociation;
        case State::Signalled:
            return -1;
        case State::Exited:
            break;
    }
    switch (run.exitCode) {
        case 0:
            return kOpened;
        case kXdgSyntaxError:
            return 1;
        case kXdgFileNotFound:
            return kFileNotFound;
        case kXdgNoHandler:
            return kNoAssociation;
        case kXdgActionFailed:
            return kIncompleteAssociation;
        default:
            return -1;
    }
}

QString CLinkStatic::ResultText(int result) {
    for (const ResultMessage& m : kResultMessages)
        if (m.result == result) return QString::fromUtf8(m.text);
    return QStringLiteral("Unknown Error (%1) occurred.").arg(result);
}

}  // namespace velmorex::controls
