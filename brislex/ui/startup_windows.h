#pragma once
// The disc information bar at the bottom of the main frame, the splash
// shown at start, the project chooser of the main view (its project
// buttons, the clip of the kind under the pointer and the OEM button) and
// the About box. The numbers, the gauge's drawing plan and the chooser's
// rules live in brislex/document/startup_windows.h.
#include <QDialog>
#include <QImage>
#include <QToolBar>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "brislex/document/startup_windows.h"

class QLabel;
class QMainWindow;
class QMovie;
class QPushButton;
class QTimer;

namespace brislex::ui {

// A size in dialog units as pixels of `font` (a quarter of the average
// character width, an eighth of the line height).
QSize DialogUnits(int width, int height, const QFont& font);

// --- Disc information bar -----------------------------------------------------------------------------

class CDInfoBar : public QToolBar {
  public:
    // A hidden, unmovable toolbar for the frame's bottom edge.
    explicit CDInfoBar(QMainWindow* frame);

    void SetCapacity(int capacity);
    void SetUsed(int used);
    void SetAdded(int added);
    void SetMinutes(bool minutes);
    int Capacity() const { return capacity_; }
    int Used() const { return used_; }
    int Added() const { return added_; }
    bool Minutes() const { return minutes_; }
    // The frame's numbers: shown or hidden, the scale, and used and added
    // when a document exists.
    void Apply(const InfoBarNumbers& numbers);
    // After each size change of the frame.
    void OnFrameSize();
    GaugeGeometry Geometry() const;
    // The gauge drawn into `painter` (the bar's client coordinates).
    void DrawGauge(QPainter& painter) const;

  protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

  private:
    QMainWindow* frame_;
    bool minutes_ = false;
    int capacity_ = 880;
    int used_ = 0;
    int added_ = 0;
};

// --- Splash -----------------------------------------------------------------------------------------------

// The splash's timer (id 1 every 1,000 ms): Qt's, or the tests' own.
class SplashTimer {
  public:
    virtual ~SplashTimer() = default;
    virtual void Start(int id, int milliseconds, std::function<void()> tick) = 0;
    virtual void Kill(int id) = 0;
};

class SplashDialog : public QDialog {
  public:
    // `timer` null: a QTimer of its own.
    SplashDialog(const std::filesystem::path& picture, SplashTimer* timer, QWidget* parent = nullptr);
    ~SplashDialog() override;
    const QImage& Picture() const { return picture_; }
    int Ticks() const { return ticker_.Ticks(); }

  protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

  private:
    void tick();

    std::unique_ptr<SplashTimer> ownTimer_;
    SplashTimer* timer_;
    SplashTicker ticker_;
    QImage picture_;
};

// --- Project chooser ------------------------------------------------------------------------------------

// A one-button toolbar that tells the chooser its clip while the pointer
// moves over it.
class HoverToolBar : public QToolBar {
  public:
    HoverToolBar(int controlId, std::function<void(int clip, bool autoplay)> hover, QWidget* parent);
    int ControlId() const { return id_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;

  private:
    void hovered();

    int id_;
    std::function<void(int, bool)> hover_;
};

class ProjectChooser : public QWidget {
  public:
    explicit ProjectChooser(QWidget* parent);

    // The program's folder (its drive table names the OEM page and
    // picture), the folder of the clips, where the project buttons'
    // commands go and how a web page opens. Loads the OEM picture and the
    // resting clip.
    void Configure(const std::filesystem::path& programDirectory, const std::filesystem::path& clipFolder,
                   std::function<void(uint32_t)> command, std::function<void(const std::string&)> openWebPage);

    // Message 1025: the clip of a hover toolbar.
    void OnHoverClip(int clip, bool autoplay);
    int CurrentClip() const { return clips_.Current(); }
    QMovie* Movie() const { return movie_; }
    QLabel* Animation() const { return animation_; }
    QPushButton* OemButton() const { return oem_; }
    HoverToolBar* ButtonAt(int placeholder) const;
    QWidget* Placeholder(int id) const;
    QLabel* Caption(int placeholder) const;
    // The height fit and the centring in the parent.
    void Fit();

  protected:
    void mouseMoveEvent(QMouseEvent* e) override;

  private:
    void openOemPage();

    std::filesystem::path programDirectory_, clipFolder_;
    std::function<void(uint32_t)> command_;
    std::function<void(const std::string&)> openWebPage_;
    ChooserClips clips_;
    QLabel* animation_ = nullptr;
    QMovie* movie_ = nullptr;
    QPushButton* oem_ = nullptr;
    std::vector<std::pair<int, QWidget*>> placeholders_;
    std::vector<std::pair<int, QLabel*>> captions_;
    std::vector<HoverToolBar*> buttons_;
};

// --- About box --------------------------------------------------------------------------------------------

class AboutBox : public QDialog {
  public:
    AboutBox(const std::string& skuNumber, QWidget* parent);
    // The title, the version and the SKU line.
    std::vector<QLabel*> Texts() const { return texts_; }

  private:
    std::vector<QLabel*> texts_;
};

}  // namespace brislex::ui
