#pragma once
// The main view while no project form is shown: the time-of-day picture
// stretched over the four bands around the project chooser (which it never
// paints over), the four corner pictures drawn transparently (the colour of
// each picture's top-left pixel is see-through, as CMaskedBitmap draws),
// and the logo, clickable with the hand cursor while the chooser shows.
#include <QImage>
#include <QWidget>
#include <functional>
#include <string>

namespace brislex::ui {

class ProjectChooser;

// `picture` with every pixel of its top-left pixel's colour transparent.
QImage MaskedImage(const QImage& picture);
// Our own corner pictures by number: 264 the logo, 265, 266 and 267.
QImage CornerPicture(int resource);

class MainViewPage : public QWidget {
  public:
    explicit MainViewPage(QWidget* parent = nullptr);
    // The time-of-day picture (a file); an unreadable file paints nothing.
    void SetBackground(const std::string& path);
    const std::string& BackgroundPath() const { return backgroundPath_; }
    ProjectChooser* Chooser() const { return chooser_; }
    // A click on the logo.
    std::function<void()> onLogoClicked;
    QRect LogoRect() const;

  protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

  private:
    QImage background_;
    std::string backgroundPath_;
    QImage logo_, topLeft_, bottomLeft_, bottomRight_;
    ProjectChooser* chooser_ = nullptr;
};

}  // namespace brislex::ui
