/*
 * Provides the clickable picture label and the set-up of the two logos that share one place in a
 * window. Linking sets pictures and click targets; arranging then decides which of the two is
 * visible.
 */
#include "traytools/common/ui/logo_images.h"

#include <QMouseEvent>
#include <QPixmap>

#include "traytools/common/app.h"

namespace traytools {

ClickableImage::ClickableImage(QWidget* parent) : QLabel(parent) {
    setCursor(Qt::PointingHandCursor);
}

void ClickableImage::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) emit clicked();
    QLabel::mousePressEvent(event);
}

void LinkLogoImages(ClickableImage& image1, ClickableImage& image2) {
    image1.setPixmap(QPixmap(QStringLiteral(":/traytools/maker_logo.png")));
    image2.setPixmap(QPixmap(QStringLiteral(":/traytools/partner_logo.png")));
    QObject::connect(&image1, &ClickableImage::clicked, &image1, [] { OpenAuthorSite(); });
    QObject::connect(&image2, &ClickableImage::clicked, &image2, [] { OpenPartnerSite(); });
}

void ArrangeLogoImages(ClickableImage& image1, ClickableImage& image2,
                       const platform::ports::Clock& clock) {
    // The overload taking only the clock makes the choice; this one applies it to the widgets.
    if (ArrangeLogoImages(clock) == LogoChoice::Maker) {
        image2.hide();
        image1.show();
        return;
    }
    image1.hide();
    // Copies the geometry image1 has now, so image1 must already be in its final place.
    image2.setGeometry(image1.geometry());
    image2.show();
}

}  // namespace traytools
