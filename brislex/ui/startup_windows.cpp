/*
 * Puts the gauge bar of the main frame, the timed splash, the project chooser and the About box on
 * screen as Qt widgets, while the numbers, tick rules and clip choices come from the document
 * layer. Frame numbers enter the bar through Apply, stay in its fields and become a drawing plan
 * at each paint. Pointer moves over the chooser's buttons travel through the hover toolbars'
 * callback to OnHoverClip, and moves over its background go there with the resting clip. The
 * chooser's constructor lays out the widgets; Configure has to follow before the buttons have a
 * command to run or a clip can be found.
 */
#include "brislex/ui/startup_windows.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QLabel>
#include <QMainWindow>
#include <QMouseEvent>
#include <QMovie>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <map>

#include "brislex/document/main_frame.h"
#include "brislex/document/main_view.h"
#include "brislex/document/view_helpers.h"

namespace brislex::ui {

namespace {

// Takes the colour as 0xRRGGBB with red in the high byte, so 0xFF8000 gives red 255, green 128,
// blue 0. Bits above the low 24 are masked away.
QColor ColourOf(uint32_t rgb) {
    return QColor(int(rgb >> 16 & 0xFF), int(rgb >> 8 & 0xFF), int(rgb & 0xFF));
}

// A picture file read as a bitmap file (CDibFile checks it) and decoded.
QImage LoadBitmapFile(const std::filesystem::path& path) {
    // An empty path or a file that fails the check gives a null image. Callers test isNull() and
    // keep their plain look, so a missing picture is not an error.
    if (path.empty() || !CDibFile(path).IsValid()) return {};
    return QImage(QString::fromStdString(path.string()));
}

// Our own pictures of the project buttons, by bitmap number.
QImage ProjectPicture(int resource) {
    static const std::map<int, std::pair<QColor, const char*>> kinds = {
        {140, {QColor(200, 60, 60), "Copy"}},    {141, {QColor(40, 110, 220), "Data"}},
        {142, {QColor(230, 150, 20), "Audio"}},  {143, {QColor(150, 60, 190), "Video"}},
        {144, {QColor(30, 160, 120), "Mixed"}},  {145, {QColor(210, 80, 160), "Extra"}},
        {239, {QColor(20, 140, 170), "Sess."}},
    };
    // The 36 x 36 size matches the icon size the chooser sets on its toolbars, so the picture is
    // shown without scaling.
    QImage image(36, 36, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const auto it = kinds.find(resource);
    // A number that is not in the table still gets a disc, in grey, so a new button row has a
    // picture from the start.
    const QColor colour = it == kinds.end() ? QColor(120, 120, 120) : it->second.first;
    p.setPen(QPen(colour.darker(140), 1.5));
    p.setBrush(QColor(215, 220, 230));
    p.drawEllipse(QRectF(2, 2, 32, 32));
    p.setBrush(colour);
    // Qt counts pie angles in sixteenths of a degree, anticlockwise from three o'clock. Starting
    // at 90 and spanning -120 therefore colours the third of the disc from twelve o'clock
    // clockwise to four o'clock.
    p.drawPie(QRectF(2, 2, 32, 32), 90 * 16, -120 * 16);
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(14, 14, 8, 8));
    return image;
}

// The chooser's template in dialog units: where each placeholder and its
// caption go.
struct PlaceholderSpot {
    int id;
    const char* caption;
    int x, y;
};
// Each row yields a hidden placeholder and a caption that are later looked up by id, so the order
// of rows is free but the ids must be unique. Positions are dialog units: with an average
// character width of 6 and a line height of 13, the spot (60, 76) lands at pixel (90, 123).
constexpr PlaceholderSpot kSpots[] = {
    {1001, "CD Copy", 12, 14},  {1002, "Data CD", 60, 14},    {1003, "Audio CD", 108, 14},
    {1005, "Mixed Mode", 12, 76}, {1006, "CD Extra", 60, 76}, {1608, "Session\nExplorer", 108, 76},
    {1004, "Video CD", 12, 136},  {1007, "Custom CD", 60, 136}, {1008, "Live Audio", 108, 136},
};

// Drives the splash from one QTimer. With a single timer there is nothing to tell apart, so both
// methods ignore the id.
class QtSplashTimer : public SplashTimer {
  public:
    void Start(int, int milliseconds, std::function<void()> tick) override {
        timer_.setInterval(milliseconds);
        // Drops the callback of an earlier Start. Without this, a second Start would leave both
        // callbacks connected and each timeout would run the two of them.
        QObject::disconnect(&timer_, nullptr, nullptr, nullptr);
        QObject::connect(&timer_, &QTimer::timeout, std::move(tick));
        timer_.start();
    }
    void Kill(int) override { timer_.stop(); }

  private:
    QTimer timer_;
};

}  // namespace

// Integer division rounds down: 330 x 222 units with an average character width of 6 and a line
// height of 13 give 495 x 360 pixels. The metrics are raised to at least 1 so that a font
// reporting zero does not collapse every size to nothing.
QSize DialogUnits(int width, int height, const QFont& font) {
    const QFontMetrics fm(font);
    const int baseX = std::max(1, fm.averageCharWidth());
    const int baseY = std::max(1, fm.height());
    return QSize(width * baseX / 4, height * baseY / 8);
}

// --- Disc information bar -----------------------------------------------------------------------------

CDInfoBar::CDInfoBar(QMainWindow* frame) : QToolBar(frame), frame_(frame) {
    setObjectName("cdInfoBar");
    setMovable(false);
    setFloatable(false);
    setAllowedAreas(Qt::BottomToolBarArea);
    setIconSize(QSize(30, 30));
    // Hides the bar's entry in the frame's toolbar menu, so that its visibility follows Apply and
    // not a choice of the user.
    toggleViewAction()->setVisible(false);
    // One button of 30 x 30 pictures gives the bar its height; it is never
    // drawn or pressed.
    QAction* a = addAction(QString());
    a->setData(uint(kInfoBarCommand));
    a->setStatusTip(tr("CD layout space information"));
    if (QWidget* button = widgetForAction(a)) {
        button->setAttribute(Qt::WA_TransparentForMouseEvents);
        button->setFixedSize(1, 38);
    }
    hide();
    // The gauge depends on the frame's width as well as the bar's own, so the bar watches the
    // frame for resizes in eventFilter.
    if (frame_) frame_->installEventFilter(this);
}

// Schedules a paint, whereas SetUsed and SetAdded paint at once when the bar is visible. Changes
// to the capacity are thus merged with other pending paints.
void CDInfoBar::SetCapacity(int capacity) {
    capacity_ = capacity;
    update();
}

void CDInfoBar::SetUsed(int used) {
    used_ = used;
    if (isVisible()) repaint();
}

void CDInfoBar::SetAdded(int added) {
    added_ = added;
    if (isVisible()) repaint();
}

// Stores the unit without asking for a paint; the caller has to cause one. Apply does so by
// setting the capacity right after the unit.
void CDInfoBar::SetMinutes(bool minutes) {
    minutes_ = minutes;
}

// Without a scale the bar is hidden and its old numbers stay as they are. Otherwise visibility and
// unit are set first, because SetUsed and SetAdded paint immediately and must already find the new
// state. With no document, used and added keep their previous values.
void CDInfoBar::Apply(const InfoBarNumbers& n) {
    if (!n.setScale) {
        if (isVisible()) hide();
        return;
    }
    setVisible(n.visible);
    minutes_ = n.minutes;
    SetCapacity(n.capacity);
    if (n.haveDocument) {
        SetUsed(n.used);
        SetAdded(n.added);
    }
}

void CDInfoBar::OnFrameSize() {
    if (isVisible()) repaint();
}

// Computed afresh at each call from the current sizes and fields, so there is no cached plan to
// invalidate. A bar without a frame uses its own width in place of the frame's.
GaugeGeometry CDInfoBar::Geometry() const {
    const int frameWidth = frame_ ? frame_->width() : width();
    return GaugeGeometryFor({0, 0, width(), height()}, frameWidth, capacity_, used_, added_, minutes_);
}

void CDInfoBar::DrawGauge(QPainter& p) const {
    const GaugeGeometry g = Geometry();
    const auto qrect = [](const BarRect& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); };
    // The device context's pen and brush: black on white.
    p.setPen(Qt::black);
    p.setBrush(Qt::white);
    // drawRect with a one-pixel pen covers one pixel more than the given width and height. Edges
    // at left 10 and right 110 give a width of 99 and an outline on pixels 10 to 109, inside the
    // exclusive right edge.
    p.drawRect(QRect(g.gauge.left, g.gauge.top, g.gauge.right - g.gauge.left - 1, g.gauge.bottom - g.gauge.top - 1));
    // The fills go over the white box and under the tick lines and labels drawn below, so the
    // scale stays readable on a full gauge. Either fill may be absent from the plan.
    if (g.usedFill) p.fillRect(qrect(*g.usedFill), ColourOf(kInfoBarUsedColour));
    if (g.addedFill) p.fillRect(qrect(*g.addedFill), ColourOf(kInfoBarAddedColour));
    // The application font for the stock variable-pitch font; the menu
    // colour behind the text.
    p.setFont(QApplication::font());
    p.setBackgroundMode(Qt::OpaqueMode);
    p.setBackground(palette().color(QPalette::Window));
    const QFontMetrics fm(p.font());
    for (const GaugeTick& t : g.ticks) {
        p.drawLine(t.x, t.top, t.x, t.bottom);
        if (t.label.empty()) continue;
        const QString text = QString::fromStdString(t.label);
        const int w = fm.horizontalAdvance(text);
        // A centred label starts half its width left of the tick: a tick at 200 with a text 31
        // wide starts at 185. Other labels start at the tick itself.
        const int x = t.centred ? t.x - w / 2 : t.x;
        p.drawText(QRect(x, t.labelY, w, fm.height()), Qt::AlignLeft | Qt::AlignTop, text);
    }
    // Drawn last and right-aligned to the gauge's edge. Its opaque background covers whatever tick
    // label reaches under it.
    const QString capacity = QString::fromStdString(g.capacityLabel);
    const int w = fm.horizontalAdvance(capacity);
    p.drawText(QRect(g.gauge.right - w, g.capacityLabelY, w, fm.height()), Qt::AlignRight | Qt::AlignTop, capacity);
    p.setBackgroundMode(Qt::TransparentMode);
}

// The base class is not called, so the toolbar's own decoration does not appear around the gauge.
void CDInfoBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    DrawGauge(p);
}

// Swallows left presses so that they reach neither the toolbar's handling nor the frame behind it.
// Other buttons keep the normal behaviour.
void CDInfoBar::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) {
        e->accept();
        return;
    }
    QToolBar::mousePressEvent(e);
}

// Looks at the frame's resize without consuming it, since the frame still has to lay itself out.
bool CDInfoBar::eventFilter(QObject* watched, QEvent* e) {
    if (watched == frame_ && e->type() == QEvent::Resize) OnFrameSize();
    return QToolBar::eventFilter(watched, e);
}

// --- Splash -----------------------------------------------------------------------------------------------

SplashDialog::SplashDialog(const std::filesystem::path& picture, SplashTimer* timer, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), timer_(timer) {
    setObjectName("splash");
    setModal(true);
    if (!timer_) {
        ownTimer_ = std::make_unique<QtSplashTimer>();
        timer_ = ownTimer_.get();
    }
    // The size from dialog units serves when no picture could be loaded; otherwise the window
    // takes the picture's exact size, which paintEvent relies on by drawing unscaled at the
    // corner.
    resize(DialogUnits(330, 222, font()));
    picture_ = LoadBitmapFile(picture);
    if (!picture_.isNull()) resize(picture_.size());
    if (QScreen* screen = QApplication::primaryScreen()) move(screen->geometry().topLeft());
    timer_->Start(kSplashTimerId, kSplashTickMs, [this] { tick(); });
}

SplashDialog::~SplashDialog() {
    // A click closes the dialog without stopping the timer, so it is stopped here at the latest;
    // the callback holds a pointer to this dialog. A timer passed in by the caller must therefore
    // outlive the dialog.
    timer_->Kill(kSplashTimerId);
}

void SplashDialog::tick() {
    // The ticker decides when enough ticks have passed. The timer is then stopped before accept(),
    // so no further tick arrives while the dialog closes. A click ends with the same accepted
    // result.
    if (!ticker_.OnTick()) return;
    timer_->Kill(kSplashTimerId);
    accept();
}

void SplashDialog::paintEvent(QPaintEvent*) {
    if (picture_.isNull()) return;
    QPainter p(this);
    p.drawImage(0, 0, picture_);
}

void SplashDialog::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) {
        accept();
        return;
    }
    QDialog::mouseReleaseEvent(e);
}

// --- Project chooser ------------------------------------------------------------------------------------

HoverToolBar::HoverToolBar(int controlId, std::function<void(int, bool)> hover, QWidget* parent)
    : QToolBar(parent), id_(controlId), hover_(std::move(hover)) {
    setObjectName(QString("projectButton%1").arg(controlId));
    setMovable(false);
    setFloatable(false);
    setMouseTracking(true);
    setStyleSheet("QToolBar { border: 0px; background: transparent; }");
}

// Does nothing for a control that has no clip or when no callback was given. The clip is reported
// on each move, so the receiver has to cope with repeats.
void HoverToolBar::hovered() {
    if (const std::optional<int> clip = HoverClipFor(id_); clip && hover_) hover_(*clip, false);
}

bool HoverToolBar::eventFilter(QObject* watched, QEvent* e) {
    // The tool button inside the bar receives the pointer events, not the bar itself; the chooser
    // installs this filter on the button to see them. The events go on to the button, which needs
    // them for its own highlighting.
    if (e->type() == QEvent::MouseMove || e->type() == QEvent::Enter) hovered();
    return QToolBar::eventFilter(watched, e);
}

void HoverToolBar::mouseMoveEvent(QMouseEvent* e) {
    // Handled here: the chooser below would take it for its background.
    hovered();
    e->accept();
}

ProjectChooser::ProjectChooser(QWidget* parent) : QWidget(parent) {
    setObjectName("projectChooser");
    setMouseTracking(true);
    setAutoFillBackground(true);
    const QFont f = font();
    const auto du = [&f](int x, int y) { return DialogUnits(x, y, f); };
    resize(du(250, 166));
    // The nine hidden placeholders and their captions.
    for (const PlaceholderSpot& s : kSpots) {
        auto* frame = new QWidget(this);
        frame->setObjectName(QString("placeholder%1").arg(s.id));
        const QSize at = du(s.x, s.y);
        frame->setGeometry(QRect(QPoint(at.width(), at.height()), du(28, 26)));
        frame->hide();
        placeholders_.push_back({s.id, frame});
        auto* caption = new QLabel(tr(s.caption), this);
        caption->setObjectName(QString("caption%1").arg(s.id));
        caption->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        // Centred under the button.
        const QSize captionSize = du(56, 20);
        caption->setGeometry(QRect(QPoint(at.width() + kChooserButtonSize / 2 - captionSize.width() / 2,
                                          at.height() + kChooserButtonSize + 2),
                                   captionSize));
        captions_.push_back({s.id, caption});
    }
    // Runs after the captions exist, because Caption() finds them by id and its result is used
    // unchecked. Ids listed here must have a row in kSpots, as must the placeholders of the button
    // rows below.
    for (int id : ChooserHiddenCaptions()) {
        Caption(id)->hide();
        Caption(id)->setEnabled(false);
    }
    // The project buttons over their placeholders.
    for (const ChooserButtonRow& row : ChooserButtons()) {
        QWidget* spot = Placeholder(row.placeholder);
        auto* bar = new HoverToolBar(row.placeholder, [this](int clip, bool autoplay) { OnHoverClip(clip, autoplay); },
                                     this);
        bar->setIconSize(QSize(36, 36));
        QAction* a = bar->addAction(QIcon(QPixmap::fromImage(ProjectPicture(row.picture))), tr(row.caption));
        a->setData(uint(row.command));
        // Copied so that the handler owns its value and does not refer to the loop's row. command_
        // is read at the time of the click, so a click before Configure does nothing.
        const uint32_t command = row.command;
        connect(a, &QAction::triggered, this, [this, command] {
            if (command_) command_(command);
        });
        if (QWidget* button = bar->widgetForAction(a)) {
            button->setFixedSize(kChooserButtonSize, kChooserButtonSize);
            button->setMouseTracking(true);
            button->installEventFilter(bar);
        }
        bar->setGeometry(QRect(spot->geometry().topLeft(), QSize(kChooserButtonSize, kChooserButtonSize)));
        bar->show();
        buttons_.push_back(bar);
    }
    animation_ = new QLabel(this);
    animation_->setObjectName("animation1000");
    const QSize at = du(158, 14);
    animation_->setGeometry(QRect(QPoint(at.width(), at.height()), du(82, 110)));
    animation_->setAlignment(Qt::AlignCenter);
    animation_->setMouseTracking(true);
    // Lets pointer moves over the clip fall through to the chooser, which treats them as
    // background and returns to the resting clip.
    animation_->setAttribute(Qt::WA_TransparentForMouseEvents);
    oem_ = new QPushButton(tr("&Go to OEM Web"), this);
    oem_->setObjectName("oemButton1193");
    oem_->setCursor(Qt::PointingHandCursor);
    const QSize oemAt = du(158, 134);
    oem_->setGeometry(QRect(QPoint(oemAt.width(), oemAt.height()), du(82, 20)));
    connect(oem_, &QPushButton::clicked, this, [this] { openOemPage(); });
}

void ProjectChooser::Configure(const std::filesystem::path& programDirectory, const std::filesystem::path& clipFolder,
                               std::function<void(uint32_t)> command,
                               std::function<void(const std::string&)> openWebPage) {
    programDirectory_ = programDirectory;
    clipFolder_ = clipFolder;
    command_ = std::move(command);
    openWebPage_ = std::move(openWebPage);
    // The picture is stretched to the button's size without keeping its proportions and replaces
    // the text. If none loads, the caption set in the constructor remains.
    const QImage oem = LoadBitmapFile(OemPicturePath(programDirectory_));
    if (!oem.isNull()) {
        oem_->setText(QString());
        oem_->setIcon(QIcon(QPixmap::fromImage(oem.scaled(oem_->size()))));
        oem_->setIconSize(oem_->size());
    }
    oem_->show();
    // clipFolder_ must be set by now, because OnHoverClip builds the file path from it.
    OnHoverClip(kChooserRestingClip, false);
    Fit();
}

// Returns null for an id without a button, as Placeholder and Caption do for ids they do not hold.
HoverToolBar* ProjectChooser::ButtonAt(int placeholder) const {
    for (HoverToolBar* b : buttons_)
        if (b->ControlId() == placeholder) return b;
    return nullptr;
}

QWidget* ProjectChooser::Placeholder(int id) const {
    for (const auto& [pid, w] : placeholders_)
        if (pid == id) return w;
    return nullptr;
}

QLabel* ProjectChooser::Caption(int placeholder) const {
    for (const auto& [pid, w] : captions_)
        if (pid == placeholder) return w;
    return nullptr;
}

void ProjectChooser::OnHoverClip(int clip, bool autoplay) {
    // An empty result means no change is due, so the running movie goes on undisturbed instead of
    // restarting with each pointer move.
    const std::optional<ClipSwitch> s = clips_.Switch(clip, autoplay);
    if (!s) return;
    if (movie_) {
        movie_->stop();
        // The label has to let go of the movie before it is deleted.
        animation_->setMovie(nullptr);
        delete movie_;
        movie_ = nullptr;
    }
    // Clips are named by number, so clip 5 is read from 5.gif in the clip folder.
    const std::filesystem::path file = clipFolder_ / (std::to_string(s->clip) + ".gif");
    movie_ = new QMovie(QString::fromStdString(file.string()), QByteArray(), this);
    if (s->autoplay) {
        // Autoplay loops, as the animation control did.
        connect(movie_, &QMovie::finished, movie_, &QMovie::start);
    }
    animation_->setMovie(movie_);
    animation_->update();
    update();
    // A missing or unreadable clip leaves the animation area blank; the switch itself still counts
    // as made.
    if (movie_->isValid()) movie_->start();
}

void ProjectChooser::Fit() {
    QWidget* last = Placeholder(ChooserButtons().back().placeholder);
    const QRect a = animation_->geometry();
    // QRect::bottom() is the last row inside the rectangle, so 1 is added to pass the edge below
    // it: top 20 and height 100 give bottom() 119 and pass 120. An empty result keeps the present
    // height.
    if (const std::optional<int> h = ChooserFitHeight(height(), a.top(), a.bottom() + 1, last ? last->height() : 0))
        resize(width(), *h);
    // Comes after the resize because the centring uses the new height. The parent's size is read
    // once, so Fit has to be called again when the parent changes size.
    if (QWidget* parent = parentWidget()) {
        const ChooserPoint at = CentreIn(parent->width(), parent->height(), width(), height());
        move(at.x, at.y);
    }
}

void ProjectChooser::mouseMoveEvent(QMouseEvent* e) {
    OnHoverClip(kChooserRestingClip, false);
    QWidget::mouseMoveEvent(e);
}

void ProjectChooser::openOemPage() {
    // Worked out at each click from the folder given to Configure; without an opener the click has
    // no effect.
    const std::string address = OemWebAddress(programDirectory_, WebPages::kMakerHome);
    if (openWebPage_) openWebPage_(address);
}

// --- About box --------------------------------------------------------------------------------------------

AboutBox::AboutBox(const std::string& skuNumber, QWidget* parent) : QDialog(parent) {
    setObjectName("aboutBox");
    setMinimumWidth(280);
    const std::vector<std::string> texts = AboutTexts(skuNumber);
    // The first text serves as window title and bold heading, so AboutTexts must return at least
    // one entry. The labels keep the order of the texts.
    setWindowTitle(tr("About %1").arg(QString::fromStdString(texts[0])));
    auto* layout = new QVBoxLayout(this);
    for (const std::string& t : texts) {
        auto* label = new QLabel(QString::fromStdString(t), this);
        layout->addWidget(label);
        texts_.push_back(label);
    }
    QFont bold = texts_[0]->font();
    bold.setBold(true);
    texts_[0]->setFont(bold);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}

}  // namespace brislex::ui
