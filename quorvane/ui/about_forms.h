#pragma once
// The About boxes and the Qt side of the commands' About box port.
//  - TAboutForm: the box the "About" command shows, with the product's web
//    address, the feedback address, the former maker's web address, the
//    data folder, the picture and the extended-logging box.
//  - TAboutProForm: the second box, created at start and never shown.
//  - TQtAboutBox: serves the controller's About box port with a new
//    TAboutForm each time.
// Every link opens through the program's URL opener.
#include <QDialog>

#include "quorvane/ui/controller/command_ports.h"

class QCheckBox;
class QFrame;
class QLabel;
class QPushButton;

namespace quorvane {

class TControllerAction;
class TEllipsisLabel;
class TLinkLabel;
class TPrefs;

class TAboutForm : public QDialog {
  public:
    // `extendedLogging` is the main form's ExtendedLoggingAction.
    TAboutForm(TControllerAction& extendedLogging, QWidget* parent = nullptr);

    // The preference tree (none after creation).
    TPrefs* Prefs = nullptr;

    QLabel* NameLabel;
    TEllipsisLabel* WebsiteLabel;
    TEllipsisLabel* EmailLabel;
    TEllipsisLabel* TellmarkLabel;
    QLabel* DataLocationLabel;
    TEllipsisLabel* DatafileLabel;
    QFrame* ImagePanel;
    QFrame* ImageInnerPanel;
    QLabel* ImageBox;
    QCheckBox* ExtendedLoggingCheckBox;
    QPushButton* OKButton;

    // The handlers (the labels' clicks call them).
    void WebsiteLabelClick(TEllipsisLabel* sender);
    void EmailLabelClick();
    void DatafileLabelClick();
    void ExtendedLoggingCheckBoxClick();

  protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void FormShow();
    void PlacePicture();

    TControllerAction& extendedLogging_;
};

class TAboutProForm : public QDialog {
  public:
    TAboutProForm(TControllerAction& extendedLogging, QWidget* parent = nullptr);

    QLabel* WendlowWebsiteLabel;
    TLinkLabel* WebsiteLinkLabel;
    QLabel* SupportInformationLabel;
    TLinkLabel* SupportLinkLabel;
    QCheckBox* ExtendedLoggingCheckBox;
    TLinkLabel* DataFilesLinkLabel;
    QPushButton* OKButton;

    void DataFilesLinkLabelClick();
    void ExtendedLoggingCheckBoxClick();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void FormShow();

    TControllerAction& extendedLogging_;
};

// Executes the action when the box's state differs from its check mark.
void SyncExtendedLogging(QCheckBox& box, TControllerAction& action);

class TQtAboutBox : public IAboutBox {
  public:
    // The controller's ExtendedLoggingAction, once the controller exists.
    void Bind(TControllerAction* extendedLogging) { extendedLogging_ = extendedLogging; }
    // A new box over the active window, modal; freed when it closes.
    // Nothing before Bind.
    void ShowAbout(TPrefs& prefs) override;

  private:
    TControllerAction* extendedLogging_ = nullptr;
};

}  // namespace quorvane
