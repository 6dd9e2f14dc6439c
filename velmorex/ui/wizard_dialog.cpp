/*
 * Puts Qt windows around a page navigator: the dialog's buttons call nav_, and the dialog
 * implements the window operations for creating, showing and destroying pages and for enabling
 * buttons. Pages are child widgets of one placeholder frame, and a page's controls are built when
 * its window is created. exec() starts the navigator before the event loop and takes the pages
 * down after it. Buttons are found by their numeric id, stored as the object name.
 */
#include "velmorex/ui/wizard_dialog.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "velmorex/ui/controls/system_colours.h"

namespace velmorex::ui {

namespace {
constexpr int kTitleFontPixels = 16;
}

// --- CWizardPage ---------------------------------------------------------------

CWizardPage::CWizardPage(QWidget* parent) : QWidget(parent) {
    // An explicit hide keeps the page hidden when its parent is shown, until ShowPageWindow shows
    // it.
    hide();
}

void CWizardPage::OnInitDialog() {
    titleFont_ = controls::ControlFont(kTitleFontPixels, QFont::Bold);
    QPalette palette = this->palette();
    for (auto role : {QPalette::Window, QPalette::Base, QPalette::Button})
        palette.setColor(role, Qt::white);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(role, Qt::black);
    setPalette(palette);
    setAutoFillBackground(true);
}

CWizardDialog* CWizardPage::wizard() const {
    // Null while the page has no parent, since window() is then the page itself.
    return dynamic_cast<CWizardDialog*>(window());
}

void CWizardPage::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
            event->accept();  // a page never ends on Enter or Escape
            return;
        default:
            QWidget::keyPressEvent(event);
    }
}

// --- CWizardDialog -------------------------------------------------------------

CWizardDialog::CWizardDialog(QWidget* parent) : QDialog(parent) {
    placeholder_ = new QFrame;
    placeholder_->setFrameShape(QFrame::Box);
    placeholder_->setFrameShadow(QFrame::Sunken);
    placeholderLayout_ = new QVBoxLayout(placeholder_);
    placeholderLayout_->setContentsMargins(2, 2, 2, 2);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    const struct {
        int id;
        const char* text;
    } kButtons[] = {{ID_WIZBACK, "< Back"},
                    {ID_WIZNEXT, "Next >"},
                    {kWizardCancel, "Cancel"},
                    {ID_WIZFINISH, "Finish"}};
    for (const auto& b : kButtons) {
        auto* button = new QPushButton(b.text);
        button->setObjectName(QString::number(b.id));
        // Keeps Enter in the dialog from pressing one of these buttons through auto-default.
        button->setAutoDefault(false);
        buttons->addWidget(button);
        // Copied because the lambda outlives kButtons, which ends with the constructor.
        const int id = b.id;
        connect(button, &QPushButton::clicked, this, [this, id] {
            switch (id) {
                case ID_WIZBACK:
                    nav_.Back();
                    break;
                case ID_WIZNEXT:
                    nav_.Next();
                    break;
                case ID_WIZFINISH:
                    OnFinish();
                    break;
                default:
                    reject();
            }
        });
    }
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(placeholder_, 1);
    layout->addLayout(buttons);
}

CWizardDialog::~CWizardDialog() {
    DestroyPages();
}

void CWizardDialog::DestroyPages() {
    // Both exec() and the destructor come here, so the flag keeps the navigator from being
    // destroyed twice.
    if (destroyed_) return;
    destroyed_ = true;
    nav_.Destroy();
}

void CWizardDialog::SetPlaceholderID(int id) {
    placeholder_->setObjectName(QString::number(id));
}

QPushButton* CWizardDialog::button(int id) const {
    // Only direct children are searched, so a control inside a page may carry the same number
    // without being taken for a wizard button.
    return findChild<QPushButton*>(QString::number(id), Qt::FindDirectChildrenOnly);
}

int CWizardDialog::exec() {
    OnInitDialog();
    const int result = QDialog::exec();
    DestroyPages();
    return result;
}

void CWizardDialog::OnInitDialog() {
    nav_.Start();
}

void CWizardDialog::OnFinish() {
    // On success exec() returns ID_WIZFINISH; if Finish() gives false the dialog stays open.
    if (nav_.Finish()) done(ID_WIZFINISH);
}

void CWizardDialog::reject() {
    // The close box and Escape act as Cancel, and not while it is disabled.
    if (QPushButton* cancel = button(kWizardCancel); cancel && !cancel->isEnabled()) return;
    if (nav_.Cancel()) QDialog::reject();
}

bool CWizardDialog::CreatePageWindow(WizardPage& page) {
    auto* widget = dynamic_cast<CWizardPage*>(&page);
    if (!widget) return false;
    widget->setParent(placeholder_);
    // Disabled as well as hidden until ShowPageWindow enables it.
    widget->setEnabled(false);
    widget->hide();
    widget->OnInitDialog();
    placeholderLayout_->addWidget(widget);
    return true;
}

void CWizardDialog::ShowPageWindow(WizardPage& page, bool shown) {
    auto* widget = dynamic_cast<CWizardPage*>(&page);
    if (!widget) return;
    if (!shown) {
        widget->hide();
        return;
    }
    widget->setEnabled(true);
    widget->show();
    widget->update();
    widget->activateWindow();
    widget->setFocus();
    // Focus moves on to the first widget in the chain only if it lies inside the page; a page
    // without controls keeps the focus itself.
    if (QWidget* first = widget->nextInFocusChain(); first && widget->isAncestorOf(first))
        first->setFocus();
}

void CWizardDialog::DestroyPageWindow(WizardPage& page) {
    auto* widget = dynamic_cast<CWizardPage*>(&page);
    if (!widget) return;
    placeholderLayout_->removeWidget(widget);
    widget->hide();
    // The controls go with the window; the page keeps its values.
    qDeleteAll(widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
    // A widget accepts no second layout, so the old one must go before the controls can be laid
    // out again.
    delete widget->layout();
    // Unparented, the page object is not deleted along with the placeholder; this function leaves
    // its deletion to others.
    widget->setParent(nullptr);
}

void CWizardDialog::EnableButton(int id, bool enabled) {
    if (QPushButton* b = button(id)) b->setEnabled(enabled);
}

}  // namespace velmorex::ui
