#pragma once
// CLinkStatic: a static text made into a web link. Its text is underlined and
// drawn in the link colour, the visited colour once opened, and the hover
// colour while the pointer is over it; the pointer is a hand over it and the
// tool tip shows the target. A click opens the target with the desktop's
// handler (xdg-open); a failure beeps and names the reason in a message box.
#include <QColor>
#include <QLabel>
#include <chrono>
#include <functional>
#include <string>

#include "platform/ports/ports.h"

namespace velmorex::controls {

class CLinkStatic : public QLabel {
    Q_OBJECT
  public:
    // Results of OpenTarget: above 32 is success, the others name the
    // reason as the text table has it.
    static constexpr int kOpened = 33;
    static constexpr int kFileNotFound = 2;
    static constexpr int kIncompleteAssociation = 27;
    static constexpr int kNoAssociation = 31;
    // How long a click waits for the handler's answer; a handler still
    // running then has taken the target over.
    static constexpr std::chrono::milliseconds kOpenWait{2000};

    CLinkStatic(platform::ports::MessageBoxPort& boxes, const QString& text, QWidget* parent = nullptr);

    // What the dialog does when it takes the static over, once its place and
    // alignment are set: an empty target takes the text and an empty text
    // the target, the font gets the underline, the control is fitted to its
    // text and the tool tip set to the target.
    void Attach();
    // Stores the target; once attached, fits the control to its text again
    // and sets the tool tip to the target.
    void SetTarget(const QString& target);
    void MarkVisited(bool visited = true);
    // Opens `target` with xdg-open (one argument, no shell): kOpened when it
    // succeeded or is still at work after kOpenWait, else the failure's
    // result (2 not found, 31 no handler or no xdg-open, 27 the action
    // failed, 1 a syntax error, -1 any other end).
    static int OpenTarget(const QString& target);
    // The message text of a failed result, without its lead line.
    static QString ResultText(int result);

    QString Target() const { return target_; }
    bool IsVisited() const { return visited_; }
    bool IsOver() const { return over_; }
    // The colour the text is drawn in now.
    QColor TextColour() const;

    QColor linkColour{0, 0, 238};
    QColor visitedColour{85, 26, 139};
    QColor hoverColour;
    // Sounds the warning beep (tests count it).
    std::function<void()> beep;

  protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    void fitToText();
    void applyColour();
    void onClicked();

    platform::ports::MessageBoxPort& boxes_;
    QString target_;
    bool attached_ = false;
    bool over_ = false;
    bool visited_ = false;
    bool underline_ = true;
};

}  // namespace velmorex::controls
