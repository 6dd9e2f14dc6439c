#pragma once
// TEllipsisLabel: a one-line label that shortens a caption that does not fit
// with an ellipsis (at its end, or in its middle for a path) and reports
// when that starts or stops. TLinkLabel: an ellipsis label that looks like a
// web link and opens its URL (through the program's URL opener) when
// clicked.
#include <QColor>
#include <QFont>
#include <QWidget>
#include <functional>
#include <string>

namespace quorvane {

enum class TEllipsisType { etNone, etEndEllipsis, etPathEllipsis };

class TEllipsisLabel : public QWidget {
  public:
    explicit TEllipsisLabel(QWidget* parent = nullptr);

    QString Caption() const { return caption_; }
    void SetCaption(const QString& caption);
    TEllipsisType Ellipsis() const { return ellipsis_; }
    void SetEllipsis(TEllipsisType type);
    // The text colour (the label's font colour).
    QColor FontColor() const { return fontColor_; }
    void SetFontColor(const QColor& color);

    // True while the caption's full width exceeds the label's width.
    bool CaptionTruncated() const { return truncated_; }
    std::function<void()> OnCaptionTruncatedChange;
    std::function<void()> OnClick;
    std::function<void()> OnDblClick;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    // A click: the click event (TLinkLabel adds opening its URL).
    virtual void Click();
    void UpdateTruncation();

  private:
    QString caption_;
    TEllipsisType ellipsis_ = TEllipsisType::etNone;
    QColor fontColor_;
    bool truncated_ = false;
};

// A font with its colour, as a label shows it.
struct TLabelFont {
    QFont Font;
    QColor Color;
};

class TLinkLabel : public TEllipsisLabel {
  public:
    explicit TLinkLabel(QWidget* parent = nullptr);

    // Opened on a click when not empty.
    std::string URL;
    // The look while the mouse is over the label.
    TLabelFont MouseOverFont;
    // The look it has otherwise (kept while the mouse is over it).
    const TLabelFont& NormalFont() const { return normalFont_; }

  protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void Click() override;

  private:
    void ShowFont(const TLabelFont& look);

    TLabelFont normalFont_;
    bool swapping_ = false;
};

}  // namespace quorvane
