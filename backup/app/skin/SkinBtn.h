#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QPixmap>

namespace qmbackup {

// A push button drawn from four state bitmaps (normal, hover, pressed, disabled) over
// whatever its parent painted beneath it; magenta pixels of the bitmaps stay see-through.
// The caption is drawn centred on top, grey when the button is disabled.
class CSkinBtn : public QAbstractButton
{
    Q_OBJECT
public:
    enum State
    {
        Normal = 0,
        Hover = 1,
        Pressed = 2,
        Disabled = 3
    };

    explicit CSkinBtn(QWidget* parent = nullptr);

    // Loads the four state images from their bitmap resource numbers; the button takes
    // the size of the normal image.
    void SetBitmaps(int normal, int hover, int pressed, int disabled);
    void SetCaptionColor(const QColor& colour);
    QColor CaptionColor() const { return m_crText; }
    // The caption inside `area` instead of the whole button, in `font` made smaller until
    // the text fits, over a shadow one pixel down and right when `shadow` is valid.
    void SetCaptionStyle(const QRect& area, const QFont& font, const QColor& shadow);
    // The font the caption is drawn in: the caption font, shrunk to the area's width.
    QFont FittedCaptionFont() const;
    QRect CaptionArea() const { return m_captionArea.isNull() ? rect() : m_captionArea; }

    State CurrentState() const;
    bool IsHovered() const { return m_bHover; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QPixmap m_images[4];
    bool m_bHover = false;
    QColor m_crText = Qt::black;
    QColor m_crShadow;
    QRect m_captionArea;
    QFont m_font;
};

} // namespace qmbackup
