/*
 * Builds the modal About dialog from the product's texts and captions, then places it by the
 * shared position rule. The constructor does the whole setup, and each button reports its index to
 * one handler that opens an address or closes the dialog. The indexes are also the keys under
 * which callers look buttons up.
 */
#include "traytools/common/ui/about_box.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "traytools/common/app.h"
#include "traytools/common/ui/logo_images.h"

namespace traytools {
namespace {

constexpr int MailButton = 0;
constexpr int UpdateButton = 1;
constexpr int CloseButton = 3;

QString qt(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace

AboutBox::AboutBox(QWidget* owner) : QDialog(owner) {
    setWindowTitle(qt(AboutBoxCaption()));
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    logo_ = new ClickableImage(this);
    logo_->setPixmap(QPixmap(QStringLiteral(":/traytools/maker_logo.png")));
    connect(logo_, &ClickableImage::clicked, this, [] { OpenAuthorSite(); });
    text_ = new QLabel(this);
    text_->setTextFormat(Qt::PlainText);
    // Carriage returns become line feeds, at which the plain-text label breaks its lines.
    text_->setText(qt(AboutBoxText()).replace(QChar('\r'), QChar('\n')));
    top->addWidget(logo_, 0, Qt::AlignTop);
    top->addWidget(text_, 1);
    layout->addLayout(top);

    const AboutButtonCaptions captions = AboutButtons(AboutVariantOf(AppProductName()));
    for (const auto& [index, caption] :
         {std::pair{MailButton, captions.mail}, std::pair{UpdateButton, captions.update},
          std::pair{CloseButton, captions.close}}) {
        auto* b = new QPushButton(qt(caption), this);
        // Push buttons in a dialog are auto-default, so Enter would press the focused one; with
        // that off, Enter goes to the default button set below.
        b->setAutoDefault(false);
        // The init-capture gives each connection its own copy of the index.
        connect(b, &QPushButton::clicked, this, [this, i = index] { buttonClicked(i); });
        layout->addWidget(b);
        buttons_[index] = b;
    }
    buttons_[CloseButton]->setDefault(true);
    // The size must be settled before placing, because the position is computed from the frame's
    // width and height.
    adjustSize();
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize size = screen ? screen->size() : QSize(0, 0);
    placeOn({size.width(), size.height()});
}

void AboutBox::placeOn(ScreenArea screen) {
    const QRect frame = frameGeometry();
    const FormPlacement at =
        AboutBoxPosition({frame.x(), frame.y(), frame.width(), frame.height()}, screen);
    move(at.left, at.top);
}

QPushButton* AboutBox::button(int index) const {
    auto it = buttons_.find(index);
    // Index 2 is unassigned, so it gives null like any other unknown index.
    return it == buttons_.end() ? nullptr : it->second;
}

void AboutBox::buttonClicked(int index) {
    switch (index) {
        case MailButton:
            ShellOpen(SupportMailUrl());
            break;
        case UpdateButton:
            ShellOpen(UpdateSearchUrl());
            break;
        case CloseButton:
            // Ends the exec() in ShowAboutBox; the other buttons leave the box open.
            accept();
            break;
        default:
            break;
    }
}

void ShowAboutBox(QWidget* owner) {
    AboutBox box(owner);
    box.exec();
}

}  // namespace traytools
