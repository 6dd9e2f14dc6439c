#pragma once
// CAboutDlg: the About box. The product's title with its version, the maker's
// product page and the two mail contacts as links (the addresses are
// build-time settings, velmorex/engine/product.h), and an OK button that
// paints what lies behind it.
#include <QDialog>
#include <QString>

#include "platform/ports/ports.h"

class QLabel;

namespace velmorex::controls {
class CBackdropButton;
class CLinkStatic;
}  // namespace velmorex::controls

namespace velmorex::ui {

class CAboutDlg : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kTemplate = 139;
    static constexpr int kHomeLink = 1123;
    static constexpr int kDeveloperLink = 1124;
    static constexpr int kSalesLink = 1125;
    static constexpr int kTitle = 1126;
    static constexpr int kIcon = 207;
    static constexpr int kOkIcon = 151;

    explicit CAboutDlg(platform::ports::MessageBoxPort& boxes, QWidget* parent = nullptr);

    // The maker's product page with the About box's query.
    static QString HomeTarget();
    static QString TitleText();

    controls::CLinkStatic& link(int id) const;
    controls::CBackdropButton& okButton() const { return *ok_; }

  private:
    void OnInitDialog();

    controls::CLinkStatic *home_, *developer_, *sales_;
    controls::CBackdropButton* ok_;
    QLabel* title_;
};

}  // namespace velmorex::ui
