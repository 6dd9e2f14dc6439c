/*
 * Builds the program's main window and tray menu in Qt and serves AmbrelCore as its view. Widget
 * signals go to the core or its settings, which answer through the getters and setters here. The
 * constructor only builds and connects; Load must follow to fill the boxes, hook the tray and,
 * last, lift the loading guard and start the timer. Until then a changed box must count as
 * filling, not as a user's edit. Closing passes through closeEvent, which hides the window unless
 * endRequested_ is set, and Unload shuts everything down before unloaded_ marks it as done.
 */
#include "traytools/ambrel/ui/form1.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSessionManager>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/text/ascii.h"
#include "traytools/ambrel/constants.h"
#include "traytools/ambrel/protocol.h"
#include "traytools/common/app.h"
#include "traytools/common/desktop.h"
#include "traytools/common/numbers.h"
#include "traytools/common/text.h"
#include "traytools/common/ui/about_box.h"
#include "traytools/common/ui/ansi_input.h"
#include "traytools/common/ui/logo_images.h"
#include "traytools/common/ui/qt_tray.h"
#include "traytools/common/ui/status_label.h"
#include "traytools/common/ui/window_position.h"

namespace traytools::ambrel {
namespace {

// 9300 x 6120 twips at 15 twips to the pixel.
constexpr int WindowWidth = 620;
constexpr int WindowHeight = 408;
// The core gives up waiting after a number of ticks, so a change here would also stretch or
// shorten that time.
constexpr int TickMilliseconds = 1000;
const QColor StripColour(0, 0, 255);
constexpr const char* TrayIcon = ":/ambrel/ambrel_icon.png";
constexpr const char* TrayTip = " Ambrel: Klick links für Menü, rechts für Dialog ... ";

// Turns the core's UTF-8 text into Qt's form with plain newlines. The pairs must go first:
// "a\r\nb" becomes "a\nb", whereas replacing the lone "\r" first would leave an empty line between
// the two.
QString qt(const std::string& s) {
    QString text = QString::fromStdString(s);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QChar('\r'), QChar('\n'));
    return text;
}

std::string str(const QString& s) {
    return s.toStdString();
}

// The date column as wide as its dates, the addresses in the rest.
void sizeColumnsToContent(QTreeWidget* list) {
    QHeaderView* header = list->header();
    // Qt would otherwise hand the spare width to the last column, which is the date, and override
    // its fit to the contents.
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    header->setSectionResizeMode(1, QHeaderView::ResizeToContents);
}

// A calendar keeps the height of all six week rows a month can touch, and
// leaves out the week numbers so that the address lists beside it keep
// their room.
void showWholeMonths(QCalendarWidget* calendar) {
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendar->setMinimumHeight(calendar->sizeHint().height());
}

// Room for an ordinary address (34 characters) beside the date column, and
// for the check box of the delete list: the window widens where the font
// needs it.
constexpr int OrdinaryAddressLength = 34;
// Reads the caption of the second column, so the header labels must be set before this is called.
// The width is a minimum: Load widens the whole window if the pages need more than its usual size.
void reserveAddressRoom(QTreeWidget* list, bool checkBoxes) {
    const QFontMetrics metrics = list->fontMetrics();
    const int margins = 4 * metrics.averageCharWidth();
    int address = metrics.horizontalAdvance(QString(OrdinaryAddressLength, QChar('n'))) + margins;
    // One indicator width for the box itself and one for the space around it.
    if (checkBoxes) address += 2 * list->style()->pixelMetric(QStyle::PM_IndicatorWidth);
    // The caption "Verfallsdatum" is measured in place of a date, being longer than one such as
    // "24.12.27".
    const int date =
        metrics.horizontalAdvance(list->headerItem()->text(1)) + margins + 2 * list->frameWidth();
    list->setMinimumWidth(address + date);
}

// A QLabel guesses by default whether its text is rich text; fixed to plain text it shows a "<" in
// an address or message as it stands.
QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

// The base class finishes its own work on the event first, so the slots that store the text find a
// box that has already lost the focus.
void FocusLineEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    emit focusLost();
}

// Lets digits through and refuses other printable keys with a beep. Backspace and the arrows carry
// no printable text and pass. Pasted text is not checked here; the port rule deals with it when
// the box loses the focus.
void PortLineEdit::keyPressEvent(QKeyEvent* event) {
    const QString text = event->text();
    const bool typing = !text.isEmpty() && text.at(0).isPrint();
    if (typing && !(text.size() == 1 && text.at(0) >= '0' && text.at(0) <= '9')) {
        Beep();
        return;
    }
    FocusLineEdit::keyPressEvent(event);
}

Form1::Form1(Ports ports, QWidget* parent) : QWidget(parent), ports_(std::move(ports)) {
    // Must come before the pages are built, because buildOptionsPage takes a reference to the
    // core's settings for its connections.
    core_ = std::make_unique<AmbrelCore>(*this, ports_.transfer, ports_.connection, ports_.hint,
                                         ports_.clock, ports_.random);
    setWindowTitle(QStringLiteral("Ambrel"));
    setWindowIcon(QIcon(QString::fromLatin1(TrayIcon)));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 0);
    layout->setSpacing(4);
    tabs_ = new QTabBar(this);
    for (const char* caption : {"Willkommen", "Neu", "Ändern", "Löschen", "Konto", "Optionen"})
        tabs_->addTab(QString::fromUtf8(caption));
    pages_ = new QStackedWidget(this);
    // The pages must be added in the order of the tab captions, since SelectTab uses one number
    // for both. The core counts from 1, so "Konto" is page 5 and "Optionen" page 6.
    pages_->addWidget(buildWelcomePage());
    pages_->addWidget(buildNewPage());
    pages_->addWidget(buildChangePage());
    pages_->addWidget(buildDeletePage());
    pages_->addWidget(buildAccountPage());
    pages_->addWidget(buildOptionsPage());
    layout->addWidget(tabs_);
    layout->addWidget(pages_, 1);

    auto* bottom = new QHBoxLayout;
    image1_ = new ClickableImage(this);
    image2_ = new ClickableImage(this);
    LinkLogoImages(*image1_, *image2_);
    bottom->addWidget(image1_);
    bottom->addWidget(image2_);
    bottom->addStretch(1);
    addButton(ButtonHide, QStringLiteral("&Ausblenden"), this);
    addButton(ButtonInfo, QStringLiteral("&Info"), this);
    addButton(ButtonHelp, QStringLiteral("&Hilfe"), this);
    addButton(ButtonEnd, QStringLiteral("&Ende"), this);
    for (int index : {ButtonHide, ButtonInfo, ButtonHelp, ButtonEnd})
        bottom->addWidget(buttons_[index]);
    layout->addLayout(bottom);
    // A push button emits clicked for the left button only, so the right-button switch has to be
    // caught as a raw event in eventFilter.
    buttons_[ButtonInfo]->installEventFilter(this);

    auto* status = new QStatusBar(this);
    status->setSizeGripEnabled(false);
    status->setFixedHeight(22);
    statusText_ = new StatusLabel(1, status);  // a long reply never widens the window
    progressLabel_ = new QLabel(status);
    progressLabel_->setFixedSize(ProgressStripWidth, 10);
    // SetProgressWidth paints an image one pixel high, and scaling stretches it to the height of
    // the label.
    progressLabel_->setScaledContents(true);
    status->addWidget(statusText_, 1);
    status->addPermanentWidget(progressLabel_);
    layout->addWidget(status);

    // The user's choice of a tab, by mouse, keyboard or wheel (SelectTab's
    // own changes are silent), reaches the core once the tab bar shows it;
    // so does a click on the tab already shown.
    auto tabChosen = [this](int index) {
        // Queued, so the core does not change tabs again from inside the tab bar's own signal. The
        // bar counts from 0 and the core from 1.
        QMetaObject::invokeMethod(
            this, [this, index] { core_->TabClicked(index + 1); }, Qt::QueuedConnection);
    };
    connect(tabs_, &QTabBar::currentChanged, this, tabChosen);
    connect(tabs_, &QTabBar::tabBarClicked, this, [this, tabChosen](int index) {
        // The click is reported before the bar changes its tab. A click on another tab therefore
        // differs from currentIndex here and is left to currentChanged, which keeps it from being
        // reported twice.
        if (index == tabs_->currentIndex()) tabChosen(index);
    });
    // Only created here. Load starts it as its last step, so no tick reaches the core before the
    // settings are loaded.
    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, [this] { core_->Tick(); });
    // When the session ends, the close event must end the program; without the flag closeEvent
    // would refuse it and hide the window in the tray.
    connect(qApp, &QGuiApplication::commitDataRequest, this,
            [this](QSessionManager&) { endRequested_ = true; });
}

Form1::~Form1() {
    // Unload has already unhooked the window after a regular end; this covers a form destroyed
    // without one.
    if (!unloaded_) UnhookTrayWindow();
    // The children go after this object's own part: a box that loses the
    // focus then must not reach it.
    for (QObject* child : findChildren<QObject*>()) disconnect(child, nullptr, this, nullptr);
}

// The index is the button's identity: it is the key in buttons_ and the number ButtonClicked
// receives, so it must be unique across the pages. Placing the button in a layout is left to the
// caller.
QPushButton* Form1::addButton(int index, const QString& caption, QWidget* parent) {
    auto* b = new QPushButton(caption, parent);
    buttons_[index] = b;
    connect(b, &QPushButton::clicked, this, [this, index] { core_->ButtonClicked(index); });
    return b;
}

// Looks the number up with find, so an unknown one gives a null pointer and adds no entry to the
// map.
QPushButton* Form1::button(int index) const {
    auto it = buttons_.find(index);
    return it == buttons_.end() ? nullptr : it->second;
}

QWidget* Form1::buildWelcomePage() {
    // Made without a parent, like the other pages; the stacked widget takes ownership when the
    // constructor adds it.
    auto* page = new QWidget;
    auto* l = new QVBoxLayout(page);
    auto* picture = new QLabel(page);
    picture->setPixmap(QPixmap(QStringLiteral(":/ambrel/welcome.png")));
    picture->setAlignment(Qt::AlignCenter);
    l->addWidget(picture);
    return page;
}

QWidget* Form1::buildNewPage() {
    auto* page = new QGroupBox(QStringLiteral("Neue E-Mail-Adresse einrichten"));
    auto* l = new QVBoxLayout(page);
    auto* sentence = new QHBoxLayout;
    sentence->addWidget(plainLabel(QStringLiteral("Lege die Adresse"), page));
    prefixTB_ = new QLineEdit(page);
    sentence->addWidget(prefixTB_, 1);
    sentence->addWidget(plainLabel(QStringLiteral("@"), page));
    hostList_ = new QComboBox(page);
    sentence->addWidget(hostList_);
    l->addLayout(sentence);
    targetLabel_ = plainLabel(QString(), page);
    l->addWidget(targetLabel_);
    expiry_ = new QCheckBox(QStringLiteral("Mit Verfallsdatum"), page);
    l->addWidget(expiry_);
    calendarFrame_ = new QWidget(page);
    auto* cal = new QHBoxLayout(calendarFrame_);
    cal->setContentsMargins(0, 0, 0, 0);
    myCal_ = new QCalendarWidget(calendarFrame_);
    showWholeMonths(myCal_);
    verfallLabel_ = plainLabel(QString(), calendarFrame_);
    verfallLabel_->setWordWrap(true);
    cal->addWidget(myCal_);
    cal->addWidget(verfallLabel_, 1);
    // Hidden until the check box is ticked; expiryToggled shows it and sets a first date.
    calendarFrame_->hide();
    l->addWidget(calendarFrame_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(addButton(1, QStringLiteral("Vorschlag ändern"), page));
    buttons->addWidget(addButton(2, QStringLiteral("OK, Adresse anlegen"), page));
    l->addLayout(buttons);
    // toggled, not clicked, so that a tick set by the core through SetExpiryTicked shows or hides
    // the calendar as well.
    connect(expiry_, &QCheckBox::toggled, this, [this](bool t) { expiryToggled(t); });
    // The calendar emits clicked only for the user's mouse. Dates set by the code do not pass
    // through calendarPicked, so the places that set them take care of the chosen flag themselves.
    connect(myCal_, &QCalendarWidget::clicked, this,
            [this] { calendarPicked(myCal_, newDayChosen_); });
    return page;
}

QWidget* Form1::buildChangePage() {
    auto* page = new QGroupBox(QStringLiteral("Verfallsdatum ändern"));
    auto* l = new QHBoxLayout(page);
    chgList_ = new QTreeWidget(page);
    chgList_->setHeaderLabels({QStringLiteral("Adresse"), QStringLiteral("Verfallsdatum")});
    chgList_->setRootIsDecorated(false);
    sizeColumnsToContent(chgList_);
    reserveAddressRoom(chgList_, false);
    l->addWidget(chgList_, 1);
    auto* right = new QVBoxLayout;
    myChgCal_ = new QCalendarWidget(page);
    showWholeMonths(myChgCal_);
    right->addWidget(myChgCal_);
    auto* hint = plainLabel(
        QStringLiteral("Wählen Sie eine Adresse und einen Tag und drücken Sie \"Übernehmen\", "
                       "oder entfernen Sie das Datum mit \"Datum löschen\"."),
        page);
    hint->setWordWrap(true);
    right->addWidget(hint);
    right->addWidget(addButton(8, QStringLiteral("Übernehmen"), page));
    right->addWidget(addButton(9, QStringLiteral("Datum löschen"), page));
    l->addLayout(right);
    // Both commands need an address to work on, so they stay disabled until FillAddressList has
    // put at least one row in the list.
    buttons_[8]->setEnabled(false);
    buttons_[9]->setEnabled(false);
    // A click on a row also moves the calendar to that address's date, so the user starts from the
    // present value.
    connect(chgList_, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item) { changeEntryClicked(item); });
    connect(chgList_->header(), &QHeaderView::sectionClicked, this,
            [this](int column) { columnClicked(chgList_, column); });
    connect(myChgCal_, &QCalendarWidget::clicked, this,
            [this] { calendarPicked(myChgCal_, changeDayChosen_); });
    return page;
}

QWidget* Form1::buildDeletePage() {
    auto* page = new QGroupBox(QStringLiteral("E-Mail-Adresse löschen"));
    auto* l = new QHBoxLayout(page);
    delList_ = new QTreeWidget(page);
    delList_->setHeaderLabels({QStringLiteral("Adresse"), QStringLiteral("Verfallsdatum")});
    delList_->setRootIsDecorated(false);
    sizeColumnsToContent(delList_);
    // The extra room for check boxes is asked for here only, because FillAddressList gives boxes
    // to the rows of this list alone.
    reserveAddressRoom(delList_, true);
    l->addWidget(delList_, 1);
    auto* right = new QVBoxLayout;
    auto* hint = plainLabel(QStringLiteral("Markieren Sie alle zu löschenden Adressen mit einem "
                                           "Häkchen und drücken Sie dann die Taste rechts."),
                            page);
    hint->setWordWrap(true);
    right->addWidget(hint);
    right->addWidget(addButton(3, QStringLiteral("Markierte Adressen löschen"), page));
    right->addStretch(1);
    l->addLayout(right);
    connect(delList_->header(), &QHeaderView::sectionClicked, this,
            [this](int column) { columnClicked(delList_, column); });
    return page;
}

QWidget* Form1::buildAccountPage() {
    auto* page = new QWidget;
    auto* l = new QVBoxLayout(page);
    auto* report = new QGroupBox(QStringLiteral("Status und Ambrel-News"), page);
    auto* rl = new QHBoxLayout(report);
    accountReport_ = new QPlainTextEdit(report);
    accountReport_->setReadOnly(true);
    accountReport_->setMaximumHeight(80);
    rl->addWidget(accountReport_, 1);
    auto* rb = new QVBoxLayout;
    rb->addWidget(addButton(6, QStringLiteral("Status und News abfragen"), report));
    rb->addWidget(addButton(7, QStringLiteral("Konto aufladen"), report));
    // "prüfen" has no command; it stays disabled so that no click is lost.
    auto* check = new QPushButton(QStringLiteral("prüfen"), report);
    check->setEnabled(false);
    rb->addWidget(check);
    rb->addStretch(1);
    rl->addLayout(rb);
    l->addWidget(report, 1);
    auto* settings = new QGroupBox(QStringLiteral("Einstellungen"), page);
    auto* sl = new QVBoxLayout(settings);
    auto* row = new QHBoxLayout;
    row->addWidget(plainLabel(QStringLiteral("Haupt-Email-Adresse"), settings));
    mainAddress_ = new QLineEdit(settings);
    row->addWidget(mainAddress_, 1);
    row->addWidget(plainLabel(QStringLiteral("Passwort"), settings));
    password_ = new QLineEdit(settings);
    password_->setEchoMode(QLineEdit::Password);
    RefuseCharactersOutsideAnsi(password_);  // stored scrambled
    row->addWidget(password_);
    sl->addLayout(row);
    mainAddressInfo_ = plainLabel(QString(), settings);
    mainAddressInfo_->setWordWrap(true);
    QFont small = mainAddressInfo_->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    mainAddressInfo_->setFont(small);
    sl->addWidget(mainAddressInfo_);
    auto* sb = new QHBoxLayout;
    sb->addWidget(addButton(4, QStringLiteral("Neues Passwort anfordern"), settings));
    sb->addWidget(
        addButton(10, QStringLiteral("Meine Haupt-Email-Adresse hat sich geändert"), settings));
    sl->addLayout(sb);
    l->addWidget(settings);
    // Stored at each change of the text, not when the focus goes. Load's own filling also ends up
    // here, and it is the settings' loading guard that keeps it from being written back.
    connect(mainAddress_, &QLineEdit::textChanged, this,
            [this](const QString& t) { core_->Settings().MainAddressChanged(str(t)); });
    connect(password_, &QLineEdit::textChanged, this,
            [this](const QString& t) { core_->Settings().PasswordChanged(str(t)); });
    return page;
}

// Unlike the account boxes, these are stored when they lose the focus, so a half-typed proxy name
// or port does not reach the store.
QWidget* Form1::buildOptionsPage() {
    auto* page = new QWidget;
    auto* l = new QGridLayout(page);

    auto* proposals = new QGroupBox(QStringLiteral("Vorgaben für neue Adressen"), page);
    auto* pl = new QGridLayout(proposals);
    prefix_ = new FocusLineEdit(proposals);
    suffix_ = new FocusLineEdit(proposals);
    example_ = new QLineEdit(proposals);
    example_->setReadOnly(true);
    pl->addWidget(plainLabel(QStringLiteral("Prefix"), proposals), 0, 0);
    pl->addWidget(prefix_, 0, 1);
    pl->addWidget(plainLabel(QStringLiteral("Suffix"), proposals), 1, 0);
    pl->addWidget(suffix_, 1, 1);
    pl->addWidget(plainLabel(QStringLiteral("Beispiel"), proposals), 2, 0);
    pl->addWidget(example_, 2, 1);
    l->addWidget(proposals, 0, 0);

    auto* proxyFrame = new QGroupBox(QStringLiteral("Proxy"), page);
    auto* xl = new QVBoxLayout(proxyFrame);
    proxy_ = new QCheckBox(QStringLiteral("Internet-Verbindung über HTTP-&Proxy"), proxyFrame);
    xl->addWidget(proxy_);
    proxyBoxes_ = new QWidget(proxyFrame);
    auto* bl = new QGridLayout(proxyBoxes_);
    bl->setContentsMargins(0, 0, 0, 0);
    proxyName_ = new FocusLineEdit(proxyBoxes_);
    proxyPort_ = new PortLineEdit(proxyBoxes_);
    bl->addWidget(plainLabel(QStringLiteral("Name oder IP"), proxyBoxes_), 0, 0);
    bl->addWidget(proxyName_, 0, 1);
    bl->addWidget(plainLabel(QStringLiteral("HTTP-Port"), proxyBoxes_), 1, 0);
    bl->addWidget(proxyPort_, 1, 1);
    xl->addWidget(proxyBoxes_);
    l->addWidget(proxyFrame, 0, 1);

    loginFrame_ = new QGroupBox(QStringLiteral("Proxy-Anmeldung"), page);
    auto* ll = new QVBoxLayout(loginFrame_);
    login_ = new QCheckBox(QStringLiteral("Mit Anmeldung"), loginFrame_);
    ll->addWidget(login_);
    loginBoxes_ = new QWidget(loginFrame_);
    auto* gl = new QGridLayout(loginBoxes_);
    gl->setContentsMargins(0, 0, 0, 0);
    loginName_ = new FocusLineEdit(loginBoxes_);
    loginPassword_ = new FocusLineEdit(loginBoxes_);
    loginPassword_->setEchoMode(QLineEdit::Password);
    RefuseCharactersOutsideAnsi(loginPassword_);
    gl->addWidget(plainLabel(QStringLiteral("Name"), loginBoxes_), 0, 0);
    gl->addWidget(loginName_, 0, 1);
    gl->addWidget(plainLabel(QStringLiteral("Passwort"), loginBoxes_), 1, 0);
    gl->addWidget(loginPassword_, 1, 1);
    ll->addWidget(loginBoxes_);
    l->addWidget(loginFrame_, 1, 1);

    auto* autostartFrame = new QGroupBox(QStringLiteral("Autostart"), page);
    auto* al = new QVBoxLayout(autostartFrame);
    autostart_ = new QtAutostartCheckBox(QStringLiteral("Programm gleich beim Windows-Start laden"),
                                         autostartFrame);
    al->addWidget(autostart_);
    l->addWidget(autostartFrame, 1, 0);

    // The lambdas keep this reference, so it must stay valid as long as they are connected. It
    // belongs to core_, and the destructor cuts the connections before core_ goes.
    AmbrelSettings& s = core_->Settings();
    // Runs at every change of prefix or suffix, so the example follows the typing although the
    // values are stored only later.
    auto showExample = [this] { example_->setText(qt(core_->MakeAddressProposal(true))); };
    connect(prefix_, &QLineEdit::textChanged, this, showExample);
    connect(suffix_, &QLineEdit::textChanged, this, showExample);
    connect(prefix_, &FocusLineEdit::focusLost, this,
            [this, &s] { s.PrefixLostFocus(str(prefix_->text())); });
    connect(suffix_, &FocusLineEdit::focusLost, this,
            [this, &s] { s.SuffixLostFocus(str(suffix_->text())); });
    connect(proxyName_, &FocusLineEdit::focusLost, this,
            [this, &s] { s.ProxyNameLostFocus(str(proxyName_->text())); });
    // Passes no text, unlike its neighbours: the settings read the box themselves and write the
    // corrected port back, so "70000" turns into "8080" before the user's eyes.
    connect(proxyPort_, &FocusLineEdit::focusLost, this, [&s] { s.ProxyPortLostFocus(); });
    connect(loginName_, &FocusLineEdit::focusLost, this,
            [this, &s] { s.LoginNameLostFocus(str(loginName_->text())); });
    connect(loginPassword_, &FocusLineEdit::focusLost, this,
            [this, &s] { s.LoginPasswordLostFocus(str(loginPassword_->text())); });
    connect(proxy_, &QCheckBox::toggled, this, [this] { proxyToggled(); });
    connect(login_, &QCheckBox::toggled, this, [&s] { s.LoginClicked(); });
    return page;
}

// --- Start-up and shutdown ----------------------------------------------------

void Form1::Load(const std::vector<std::string>& arguments) {
    std::string commandLine;
    // Joins the arguments with single blanks, so one argument alone stays as it is and can be
    // compared whole below.
    for (const auto& a : arguments) commandLine += (commandLine.empty() ? "" : " ") + a;

    ArrangeLogoImages(*image1_, *image2_, ports_.clock);
    setWindowTitle(QStringLiteral("Ambrel"));
    mainAddressInfo_->setText(
        qt(std::string("INFO: Ihre Haupt-Email-Adresse ist die Adresse, wohin die von Ambrel "
                       "empfangenen Mails weitergeleitet werden sollen. Das ist z.B. ") +
           ExampleMainAddresses +
           " usw.\r\n\r\nÜberprüfen Sie Ihre Adresse genau, denn sonst kann Ihnen a) das "
           "Passwort nicht zugestellt werden und b) können Sie keine Weiterleitungen Ihrer "
           "aktiven Ambrel-Adressen empfangen!"));
    hostList_->clear();
    for (const char* domain : ServiceDomains) hostList_->addItem(QString::fromUtf8(domain));
    hostList_->setCurrentIndex(0);

    core_->ShowRequestProgress(-1);
    // Comes after the texts and domains are set, because they enter the size hint. A hint of 600
    // still gives 620 pixels, while one of 655 gives 655. The position is restored next, when the
    // size is final.
    setFixedSize(std::max(WindowWidth, minimumSizeHint().width()), WindowHeight);
    RestoreWindowPosition(*this);
    core_->CurrentTab = 1;
    core_->SelectPage(1);
    // Runs with the guard still down: filling the boxes fires their signals, and with the guard
    // lifted a stored proxy tick would make proxyToggled restart the program at each start.
    core_->Settings().LoadSettings();

    std::string upper = platform::text::TrimSpaces(commandLine);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Case and outer blanks do not matter, so " /AutoStart " counts, but a further argument beside
    // it does not. "/phoenix" below must match exactly, as proxyToggled passes it.
    AutostartMode = upper == "/AUTOSTART";
    HookTrayWindow(*this);
    AddTrayIcon(TrayIconNumber, TrayIcon, TrayTip);
    // The tray icon is in place by now; a window hidden without it would leave the user no way to
    // bring it back.
    if (AutostartMode) {
        HideMainWindow();
    } else {
        if (commandLine == "/phoenix") core_->SelectPage(6);
        show();
    }
    // From here on edits are stored and a click on the proxy box restarts the program, so this
    // must come after everything that fills a box.
    core_->Settings().SetLoaded(true);
    timer_->start(TickMilliseconds);
}

// The way out for a deliberate end. Qt delivers the close event to a hidden window as well, so
// this also works from the tray. The core can still refuse in closeEvent.
void Form1::EndProgram() {
    endRequested_ = true;
    close();
}

void Form1::closeEvent(QCloseEvent* event) {
    // Once unloaded, a further close event, such as one sent while the application quits, is
    // simply accepted and Unload does not run twice.
    if (unloaded_) {
        event->accept();
        return;
    }
    if (!endRequested_) {
        // The close box: the window goes to the tray.
        event->ignore();
        (void)core_->QueryUnload(true);
        return;
    }
    // Used up before the core is asked: if it refuses the end, the next click on the close box
    // again only hides the window.
    endRequested_ = false;
    // True means that the program must go on running, so the event is refused and nothing has been
    // taken down yet.
    if (core_->QueryUnload(false)) {
        event->ignore();
        return;
    }
    Unload();
    event->accept();
    // Queued, so that this close event is finished before the event loop ends.
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

void Form1::Unload() {
    // First, so that no tick reaches the core once it has been told of the end.
    timer_->stop();
    core_->Unloading();
    DeleteTrayIcon(TrayIconNumber);
    UnhookTrayWindow();
    SaveWindowPosition(*this);
    // Tells closeEvent not to unload again and the destructor not to unhook the tray a second
    // time.
    unloaded_ = true;
}

bool Form1::eventFilter(QObject* watched, QEvent* event) {
    // Ctrl with the right button on "&Info" switches the protocol log.
    if (watched == buttons_[ButtonInfo] && event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::RightButton && (mouse->modifiers() & Qt::ControlModifier)) {
            core_->ProtocolLogOn = !core_->ProtocolLogOn;
            Beep();
            // Swallows this press. Other presses, including a plain left click, go on to the
            // button as usual.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// --- Status bar ----------------------------------------------------------------

void Form1::SetStatusText(const std::string& text) {
    statusText_->setText(qt(text));
}

// Paints a blue bar of the given width from the left on the window's background colour, so the
// rest of the strip does not stand out. Zero or a negative number gives an empty strip.
void Form1::SetProgressWidth(int pixels) {
    progress_ = QImage(ProgressStripWidth, 1, QImage::Format_RGB32);
    progress_.fill(palette().color(QPalette::Window));
    QPainter p(&progress_);
    if (pixels > 0) p.fillRect(0, 0, pixels, 1, StripColour);
    // The painter must let go of the image before it is turned into a pixmap.
    p.end();
    progressLabel_->setPixmap(QPixmap::fromImage(progress_));
}

// --- Pages ---------------------------------------------------------------------

void Form1::SelectTab(int n) {
    {
        // Keeps the change from coming back to the core as TabClicked, as if the user had chosen
        // the tab. The block ends the silence as soon as the index is set.
        const QSignalBlocker block(tabs_);
        tabs_->setCurrentIndex(n - 1);
    }
    // Each visit to the change page starts without a chosen day, so ChangeCalendarText stays empty
    // until the user picks a day or an address.
    if (n == 3) changeDayChosen_ = false;
    pages_->setCurrentIndex(n - 1);
}

void Form1::ShowMainWindow() {
    // showNormal also restores a minimised window, which a plain show would leave minimised; raise
    // and activateWindow then bring it to the front.
    showNormal();
    raise();
    activateWindow();
}

void Form1::HideMainWindow() {
    HideIntoTray(*this, TrayIconNumber);
}

bool Form1::MainWindowVisible() const {
    // Qt calls a minimised window visible, so that state has to be ruled out separately.
    return isVisible() && !isMinimized();
}

void Form1::ShowAbout() {
    ShowAboutBox(this);
}

std::string Form1::MainAddressText() const {
    return str(mainAddress_->text());
}
void Form1::SetMainAddressText(const std::string& text) {
    mainAddress_->setText(QString::fromStdString(text));
}
std::string Form1::PasswordText() const {
    return str(password_->text());
}
void Form1::SetPasswordText(const std::string& text) {
    password_->setText(QString::fromStdString(text));
}
void Form1::SetAccountReport(const std::string& text) {
    accountReport_->setPlainText(qt(text));
}
std::string Form1::NewLocalPartText() const {
    return str(prefixTB_->text());
}
void Form1::SetNewLocalPartText(const std::string& text) {
    prefixTB_->setText(QString::fromStdString(text));
}
std::string Form1::SelectedDomain() const {
    return str(hostList_->currentText());
}
void Form1::SetTargetLabel(const std::string& text) {
    targetLabel_->setText(qt(text));
}
bool Form1::ExpiryTicked() const {
    return expiry_->isChecked();
}
// Qt emits toggled only when the state really changes. Ticking a box that is ticked already
// therefore leaves the chosen date alone.
void Form1::SetExpiryTicked(bool ticked) {
    expiry_->setChecked(ticked);
}
// Gives the day with a two-digit year, 24 December 2027 as "24.12.27", or an empty text if none
// was chosen. Unticking the box does not clear the flag, so whether a date is wanted must be asked
// through ExpiryTicked.
std::string Form1::NewCalendarText() const {
    return newDayChosen_ ? str(myCal_->selectedDate().toString(QStringLiteral("dd.MM.yy"))) : "";
}
std::string Form1::ChangeCalendarText() const {
    return changeDayChosen_ ? str(myChgCal_->selectedDate().toString(QStringLiteral("dd.MM.yy")))
                            : "";
}

QDate Form1::DefaultExpiryDate() const {
    const auto now = ports_.clock.now();
    // Adds the offset to UTC before cutting to whole days, so that the user's own calendar day
    // counts. With an offset of 120 minutes, 23:30 UTC on 14 May is 01:30 on 15 May, and the
    // result is 15 June.
    const auto local = std::chrono::system_clock::to_time_t(now) +
                       static_cast<time_t>(ports_.clock.utcOffsetMinutes(now)) * 60;
    const QDate today = QDate(1970, 1, 1).addDays(local / 86400);
    // One month on, kept within the month (31 January gives the last day
    // of February).
    return today.addMonths(1);
}

void Form1::expiryToggled(bool ticked) {
    calendarFrame_->setVisible(ticked);
    QFont f = expiry_->font();
    f.setBold(ticked);
    expiry_->setFont(f);
    // Unticking only hides the calendar. Each new tick sets the date back to one month from today,
    // whatever was picked before.
    if (!ticked) return;
    myCal_->setSelectedDate(DefaultExpiryDate());
    // setSelectedDate does not emit clicked, so the flag and the label must be brought up to date
    // by hand.
    newDayChosen_ = true;
    UpdateVerfallLabel();
}

// Serves both calendars; chosen is the flag that belongs to the one clicked.
void Form1::calendarPicked(QCalendarWidget* calendar, bool& chosen) {
    QDate d = calendar->selectedDate();
    // Dates travel with two-digit years that are read back as 20yy, so a year before 2000 cannot
    // be expressed. 17 May 1998 becomes 17 May 2000. As 2000 is a leap year, 29 February survives
    // as well.
    if (d.year() < 2000) {
        d = QDate(2000, d.month(), 1).addDays(d.day() - 1);
        calendar->setSelectedDate(d);
    }
    chosen = true;
    if (calendar == myCal_) UpdateVerfallLabel();
}

// Must be called after each change of the date on the new-address page, since the label does not
// follow the calendar by itself. It shows the year in four digits, unlike NewCalendarText.
void Form1::UpdateVerfallLabel() {
    verfallLabel_->setText(qt(FormatText(
        "Aktuelle Einstellung:\\n\\nDie oben genannte Weiterleitung wird zum %1 automatisch "
        "gelöscht.\\n\\n3 Tage vor der Löschung wird Sie das System daran erinnern.",
        {str(myCal_->selectedDate().toString(QStringLiteral("dd.MM.yyyy")))})));
}

// Moves the calendar to the date in the row: "24.12.27" selects 24 December 2027, and "(kein)"
// proposes one month from today. Text that does not split into three parts leaves the calendar
// where it was.
void Form1::changeEntryClicked(QTreeWidgetItem* item) {
    if (!item) return;
    const QString date = item->text(1);
    if (date == QStringLiteral("(kein)")) {
        myChgCal_->setSelectedDate(DefaultExpiryDate());
    } else {
        const QStringList parts = date.split('.');
        if (parts.size() == 3)
            myChgCal_->setSelectedDate(QDate(2000 + static_cast<int>(LeadingNumber(str(parts[2]))),
                                             static_cast<int>(LeadingNumber(str(parts[1]))),
                                             static_cast<int>(LeadingNumber(str(parts[0])))));
    }
    changeDayChosen_ = true;
    // Kept counting from 1, so that 0 can mean no row. FillAddressList uses it to select a row
    // again after the list has been renewed.
    SelectedListIndex = chgList_->indexOfTopLevelItem(item) + 1;
}

// A second click on the same column turns the order round, while another column takes over the
// present direction. Both lists share this state, so the order chosen in one is used when the
// other is next filled.
void Form1::columnClicked(QTreeWidget* list, int column) {
    if (column == lastColumn_)
        sortOrder_ = sortOrder_ == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    else
        lastColumn_ = column;
    list->sortByColumn(lastColumn_, sortOrder_);
}

// --- Lists ---------------------------------------------------------------------

QTreeWidget* Form1::listOf(AddressList list) const {
    return list == AddressList::Change ? chgList_ : delList_;
}

void Form1::ClearAddressList(AddressList list) {
    listOf(list)->clear();
}

void Form1::FillAddressList(AddressList which, const std::vector<AddressEntry>& entries) {
    QTreeWidget* list = listOf(which);
    // With sorting on, each inserted row would be sorted into place at once; switched off, the
    // rows are added first and ordered in one go afterwards.
    list->setSortingEnabled(false);
    list->clear();
    for (const auto& e : entries) {
        auto* item = new QTreeWidgetItem(list, {qt(e.address), qt(e.expiry)});
        // Setting a state is what makes Qt draw a check box at all, so the change list, which gets
        // none, shows plain rows.
        if (which == AddressList::Delete) item->setCheckState(0, Qt::Unchecked);
    }
    list->setSortingEnabled(true);
    list->sortByColumn(lastColumn_, sortOrder_);
    if (which == AddressList::Change) {
        const bool any = list->topLevelItemCount() > 0;
        buttons_[8]->setEnabled(any);
        buttons_[9]->setEnabled(any);
        if (SelectedListIndex > 0 && any) {
            // Selects by position, not by address. With row 5 remembered and only 3 rows left, min
            // gives 3 and the last row, index 2, is chosen. This has to follow the sorting, which
            // settles the positions.
            const int row = std::min(SelectedListIndex, list->topLevelItemCount()) - 1;
            list->setCurrentItem(list->topLevelItem(row));
        }
    }
}

std::string Form1::SelectedChangeEntry() const {
    const QTreeWidgetItem* item = chgList_->currentItem();
    // A row can be current without being selected, so both are asked. The caller gets an empty
    // text when no address is really marked.
    return item && item->isSelected() ? str(item->text(0)) : "";
}

// Hands out one ticked address per call, from the top, and removes its row in the same step.
// Calling it until it returns nothing therefore goes through the ticked rows without giving any of
// them twice.
std::optional<std::string> Form1::TakeFirstCheckedDeleteEntry() {
    for (int i = 0; i < delList_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = delList_->topLevelItem(i);
        if (item->checkState(0) != Qt::Checked) continue;
        // Copied before the row is deleted. takeTopLevelItem passes ownership to the caller, so
        // without the delete below the item would leak.
        std::string address = str(item->text(0));
        delete delList_->takeTopLevelItem(i);
        return address;
    }
    return std::nullopt;
}

// --- Options -------------------------------------------------------------------

std::string Form1::PrefixText() const {
    return str(prefix_->text());
}
// Setting the text refreshes the example through textChanged but stores nothing, because storing
// hangs on the loss of focus.
void Form1::SetPrefixText(const std::string& text) {
    prefix_->setText(QString::fromStdString(text));
}
std::string Form1::SuffixText() const {
    return str(suffix_->text());
}
void Form1::SetSuffixText(const std::string& text) {
    suffix_->setText(QString::fromStdString(text));
}
bool Form1::ProxyTicked() const {
    return proxy_->isChecked();
}
// A real change also runs proxyToggled. Once the settings are loaded that ends and restarts the
// program, so this is harmless only while they are being filled in.
void Form1::SetProxyTicked(bool ticked) {
    proxy_->setChecked(ticked);
}
std::string Form1::ProxyNameText() const {
    return str(proxyName_->text());
}
void Form1::SetProxyNameText(const std::string& text) {
    proxyName_->setText(QString::fromStdString(text));
}
std::string Form1::ProxyPortText() const {
    return str(proxyPort_->text());
}
// Bypasses the key filter of the box, so a stored value outside the range appears unchanged until
// the box loses the focus.
void Form1::SetProxyPortText(const std::string& text) {
    proxyPort_->setText(QString::fromStdString(text));
}
bool Form1::LoginTicked() const {
    return login_->isChecked();
}
// A change made here reaches LoginClicked just like the user's click, so the settings can untick
// the login from code and still have it handled.
void Form1::SetLoginTicked(bool ticked) {
    login_->setChecked(ticked);
}
std::string Form1::LoginNameText() const {
    return str(loginName_->text());
}
void Form1::SetLoginNameText(const std::string& text) {
    loginName_->setText(QString::fromStdString(text));
}
std::string Form1::LoginPasswordText() const {
    return str(loginPassword_->text());
}
void Form1::SetLoginPasswordText(const std::string& text) {
    loginPassword_->setText(QString::fromStdString(text));
}
// Hides the container, and with it the name and port boxes and their labels. The check box stands
// outside it and stays within reach.
void Form1::ShowProxyBoxes(bool visible) {
    proxyBoxes_->setVisible(visible);
}
void Form1::ShowLoginFrame(bool visible) {
    loginFrame_->setVisible(visible);
}
void Form1::ShowLoginBoxes(bool visible) {
    loginBoxes_->setVisible(visible);
}
AutostartCheckBox& Form1::AutostartBox() {
    return *autostart_;
}

void Form1::proxyToggled() {
    // Runs during loading too, because it also decides which boxes are shown. It must precede the
    // launch below, so that the second copy reads the new setting from the store.
    core_->Settings().ProxyClicked();
    // Filling the box at start is no click.
    if (!core_->Settings().Loaded()) return;
    // The transfer control takes its access type at start: a second copy
    // opens on the options page with the new one.
    if (ports_.launcher) ports_.launcher(AppExePath().string(), {"/phoenix"});
    // Ends this copy even when no launcher is set; in that case the new setting waits for the next
    // start by the user.
    EndProgram();
}

// --- Tray ----------------------------------------------------------------------

void Form1::TrayLeftButtonDown(int&) {
    // Opens the menu on the press itself, which is why the double click below has nothing left to
    // do.
    ShowTrayMenu();
}
void Form1::TrayLeftDoubleClick(int&) {}
void Form1::TrayRightButtonDown(int&) {
    core_->TrayRightButton();
}
void Form1::TrayRightButtonUp(int&) {}

// Built afresh at each opening, so the menu shows the entries as they are now and no copy has to
// be kept up to date.
void Form1::ShowTrayMenu() {
    QMenu menu;
    for (const auto& item : AmbrelCore::BuildTrayMenu()) {
        if (item.tag == TrayTagSeparator) {
            menu.addSeparator();
            continue;
        }
        QString caption = QString::fromStdString(item.caption);
        // An address shows its "&" as it is.
        if (item.tag >= 0) caption.replace(QChar('&'), QStringLiteral("&&"));
        QAction* action = menu.addAction(caption);
        // Captures the item by value: the list it comes from is a temporary that is gone when the
        // loop ends, before the menu is even shown.
        connect(action, &QAction::triggered, this, [this, item] { core_->TrayMenuChosen(item); });
        if (item.tag == TrayTagOpen) menu.setDefaultAction(action);
    }
    // A hook, if set, gets the finished menu in place of exec, which would block until the menu is
    // closed. The menu is local, so the hook must not keep a reference to it.
    if (trayMenuHook)
        trayMenuHook(menu);
    else
        menu.exec(QCursor::pos());
}

}  // namespace traytools::ambrel
