/*
 * Paints the start page: a stretched picture around the chooser, then a logo and three corner
 * pictures over it. The constructor generates the four small pictures, makes their mask colour
 * transparent and creates the chooser. Resizing centres the chooser, and painting reads its
 * geometry to leave that area out. LogoRect gives the clickable area that the mouse handlers test.
 */
#include "brislex/ui/main_view_page.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include "brislex/document/main_view.h"
#include "brislex/ui/startup_windows.h"

namespace brislex::ui {

namespace {

constexpr QRgb kMaskColour = qRgb(255, 0, 255);

}  // namespace

QImage MaskedImage(const QImage& picture) {
    if (picture.isNull()) return picture;
    QImage out = picture.convertToFormat(QImage::Format_ARGB32);
    // The alpha byte is left out of the comparison, so 0xFFFF00FF is matched as 0xFF00FF. Matching
    // pixels become 0, which is fully transparent, wherever they lie in the picture.
    const QRgb mask = out.pixel(0, 0) & 0x00FFFFFF;
    for (int y = 0; y < out.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            if ((row[x] & 0x00FFFFFF) == mask) row[x] = 0;
    }
    return out;
}

QImage CornerPicture(int resource) {
    QImage image(resource == 264 ? QSize(120, 48) : QSize(36, 36), QImage::Format_RGB32);
    image.fill(kMaskColour);
    QPainter p(&image);
    // No blending with the mask colour: it would show as a fringe.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::TextAntialiasing, false);
    switch (resource) {
        case 264:
            p.setPen(QColor(20, 60, 140));
            {
                QFont font("Sans", 18, QFont::Bold);
                font.setStyleStrategy(QFont::NoAntialias);
                p.setFont(font);
            }
            p.drawText(image.rect().adjusted(4, 4, -4, -4), Qt::AlignCenter, "Karsk");
            break;
        case 265: p.fillRect(6, 6, 24, 24, QColor(40, 120, 200)); break;
        case 266: p.fillRect(6, 6, 24, 24, QColor(200, 120, 40)); break;
        // 267 and any other number get this picture.
        default: p.fillRect(6, 6, 24, 24, QColor(60, 160, 80)); break;
    }
    return image;
}

MainViewPage::MainViewPage(QWidget* parent) : QWidget(parent) {
    setObjectName("projectChooserPage");
    // Without tracking, moves arrive only while a button is held, and the hand cursor would not
    // follow the pointer.
    setMouseTracking(true);
    logo_ = MaskedImage(CornerPicture(264));
    topLeft_ = MaskedImage(CornerPicture(267));
    bottomLeft_ = MaskedImage(CornerPicture(265));
    bottomRight_ = MaskedImage(CornerPicture(266));
    chooser_ = new ProjectChooser(this);
    // With the 48-pixel logo, a page of minimum height leaves 24 pixels above and 24 below the
    // centred chooser.
    setMinimumSize(chooser_->width(), chooser_->height() + logo_.height());
}

void MainViewPage::SetBackground(const std::string& path) {
    backgroundPath_ = path;
    background_ = QImage(QString::fromStdString(path));
    update();
}

QRect MainViewPage::LogoRect() const {
    // ViewRect's right and bottom lie just outside the area, QRect's corners inside it: right 120
    // becomes 119.
    const ViewRect r = brislex::LogoRect(width(), logo_.width(), logo_.height());
    return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1));
}

void MainViewPage::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    chooser_->move((width() - chooser_->width()) / 2, (height() - chooser_->height()) / 2);
}

void MainViewPage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (!background_.isNull() && width() > 0 && height() > 0) {
        const QRect c = chooser_->geometry();
        // Each band takes its matching part of the picture, so the four join as one image: 2000
        // pixels over a 1000-wide page give sx 2, and a band at x 700, 300 wide, reads from 1400,
        // 600 wide.
        const double sx = double(background_.width()) / width();
        const double sy = double(background_.height()) / height();
        const QRect bands[] = {
            QRect(0, 0, width(), c.top()),                                      // above
            QRect(0, c.top(), c.left(), c.height()),                           // left
            QRect(c.right() + 1, c.top(), width() - c.right() - 1, c.height()),  // right
            QRect(0, c.bottom() + 1, width(), height() - c.bottom() - 1),        // below
        };
        for (const QRect& band : bands) {
            // A page no larger than the chooser gives bands of zero or negative size.
            if (band.isEmpty()) continue;
            const QRectF source(band.x() * sx, band.y() * sy, band.width() * sx, band.height() * sy);
            p.drawImage(QRectF(band), background_, source);
        }
    }
    const int x = std::abs(width() - logo_.width());
    // Drawn after the bands, so the transparent pixels show the background already painted.
    p.drawImage(x, 0, logo_);
    p.drawImage(0, 0, topLeft_);
    p.drawImage(0, height() - bottomLeft_.height(), bottomLeft_);
    p.drawImage(width() - bottomRight_.width(), height() - bottomRight_.height(), bottomRight_);
}

void MainViewPage::mouseMoveEvent(QMouseEvent* e) {
    const bool onLogo = chooser_->isVisible() && LogoRect().contains(e->position().toPoint());
    setCursor(onLogo ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QWidget::mouseMoveEvent(e);
}

void MainViewPage::mousePressEvent(QMouseEvent* e) {
    // Calling an unset std::function throws, hence the last test; the base class gets the press in
    // either case.
    if (e->button() == Qt::LeftButton && chooser_->isVisible() && LogoRect().contains(e->position().toPoint()) &&
        onLogoClicked)
        onLogoClicked();
    QWidget::mousePressEvent(e);
}

}  // namespace brislex::ui
