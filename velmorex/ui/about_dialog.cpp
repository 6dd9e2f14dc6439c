/*
 * Builds the About box with fixed pixel positions: icon and title on top, three rows of caption
 * and link, and the OK button below. The constructor creates the widgets and then calls
 * OnInitDialog, which fills in the remaining texts and derives the box's size from the widest
 * line. The widgets are children of the dialog, so Qt deletes them with it.
 */
#include "velmorex/ui/about_dialog.h"

#include <QLabel>
#include <algorithm>

#include "velmorex/engine/product.h"
#include "velmorex/ui/controls/backdrop_button.h"
#include "velmorex/ui/controls/link_static.h"
#include "velmorex/ui/controls/resources.h"
#include "velmorex/ui/ui_text.h"

namespace velmorex::ui {
namespace {

constexpr int kMargin = 12;
constexpr int kTextLeft = 60;
constexpr int kLinkLeft = 150;
// Row r starts at kRowTop + r * kRowStep, so the three rows lie at 52, 76 and 100.
constexpr int kRowTop = 52;
constexpr int kRowStep = 24;
constexpr int kMinWidth = 400;
constexpr QSize kOkSize{96, 40};

}  // namespace

CAboutDlg::CAboutDlg(platform::ports::MessageBoxPort& boxes, QWidget* parent) : QDialog(parent) {
    setObjectName(QString::number(kTemplate));
    setWindowTitle("About Velmora");
    setModal(true);

    auto* icon = new QLabel(this);
    icon->setPixmap(controls::ResourcePixmap(kIcon));
    icon->setGeometry(kMargin, kMargin, controls::kIconSize, controls::kIconSize);
    title_ = Numbered(new QLabel(this), kTitle);
    QFont titleFont = title_->font();
    titleFont.setBold(true);
    title_->setFont(titleFont);

    // The statics beside the links; "sales Q&&A: " of the template shows
    // one ampersand.
    const struct {
        int id;
        const char* text;
    } captions[] = {{1037, "Home site: "}, {1039, "developer: "}, {1040, "sales Q&A: "}};
    for (int row = 0; row < 3; ++row) {
        auto* caption = Numbered(new QLabel(QString::fromUtf8(captions[row].text), this), captions[row].id);
        caption->setGeometry(kTextLeft, kRowTop + row * kRowStep, kLinkLeft - kTextLeft, kRowStep);
    }
    auto makeLink = [this, &boxes](int id, const QString& text, int row) {
        auto* link = Numbered(new controls::CLinkStatic(boxes, text, this), id);
        // Uses the same row formula as the captions, which keeps each link level with its caption.
        link->setGeometry(kLinkLeft, kRowTop + row * kRowStep, 1, kRowStep);
        link->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        link->Attach();
        return link;
    };
    // The home link starts empty because its shown text and its target differ; OnInitDialog sets
    // both. The mail links are complete here.
    home_ = makeLink(kHomeLink, QString(), 0);
    developer_ = makeLink(kDeveloperLink, QStringLiteral("mailto:") + kDeveloperMail, 1);
    sales_ = makeLink(kSalesLink, QStringLiteral("mailto:") + kSalesMail, 2);

    ok_ = Numbered(new controls::CBackdropButton("OK", this), 1);
    ok_->setDefault(true);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    // Must stay last: it uses the title, all three links and the OK button.
    OnInitDialog();
}

QString CAboutDlg::HomeTarget() {
    const QString page = QString::fromUtf8(kMakerProductPage);
    // A page address without a query gets "?from=aboutdlg"; one that already contains "?" gets
    // "&from=aboutdlg".
    return page + (page.contains(QLatin1Char('?')) ? "&" : "?") + "from=aboutdlg";
}

QString CAboutDlg::TitleText() { return QStringLiteral("Velmora Professional v") + kProductVersion; }

void CAboutDlg::OnInitDialog() {
    home_->setText(QString::fromUtf8(kMakerProductPage));
    home_->SetTarget(HomeTarget());
    ok_->SetIcons(kOkIcon, 0, controls::kIconSize, controls::kIconSize);
    // The text must be set before sizeHint() is asked for below, or the width would not fit the
    // title.
    title_->setText(TitleText());

    // The box fits its longest line; OK sits at the bottom right.
    title_->setGeometry(kTextLeft, kMargin, title_->sizeHint().width(), controls::kIconSize);
    int right = title_->geometry().right();
    for (QWidget* link : {static_cast<QWidget*>(home_), static_cast<QWidget*>(developer_),
                          static_cast<QWidget*>(sales_)})
        right = std::max(right, link->geometry().right());
    // With a right edge of 350 the minimum of 400 wins; with 450 the box becomes 462 wide.
    const int width = std::max(kMinWidth, right + kMargin);
    // Gives 52 + 72 + 12 = 136, and so a box height of 136 + 40 + 12 = 188.
    const int okTop = kRowTop + 3 * kRowStep + kMargin;
    ok_->setGeometry(width - kMargin - kOkSize.width(), okTop, kOkSize.width(), kOkSize.height());
    setFixedSize(width, okTop + kOkSize.height() + kMargin);
}

controls::CLinkStatic& CAboutDlg::link(int id) const {
    // Any id other than the home and developer ones yields the sales link.
    return id == kHomeLink ? *home_ : id == kDeveloperLink ? *developer_ : *sales_;
}

}  // namespace velmorex::ui
