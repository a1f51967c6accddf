#include "SkinBtn.h"

#include "SkinResources.h"

#include <QEnterEvent>
#include <QFontMetrics>
#include <QPainter>

namespace qmbackup {

CSkinBtn::CSkinBtn(QWidget* parent) : QAbstractButton(parent), m_font(ArialPixelFont(14))
{
    setCursor(SkinHandCursor());
    setFocusPolicy(Qt::TabFocus);
}

void CSkinBtn::SetBitmaps(int normal, int hover, int pressed, int disabled)
{
    const int ids[4] = {normal, hover, pressed, disabled};
    for (int i = 0; i < 4; ++i)
        m_images[i] = KeyedSkinBitmap(ids[i]);
    resize(m_images[Normal].size());
    update();
}

void CSkinBtn::SetCaptionColor(const QColor& colour)
{
    m_crText = colour;
    update();
}

void CSkinBtn::SetCaptionStyle(const QRect& area, const QFont& font, const QColor& shadow)
{
    m_captionArea = area;
    m_font = font;
    m_crShadow = shadow;
    update();
}

QFont CSkinBtn::FittedCaptionFont() const
{
    QFont font = m_font;
    // A caption that touches the edge of its picture reads as cut off: keep some room.
    const int area = CaptionArea().width();
    const int width = area - 2 * qMax(4, area / 12);
    while (QFontMetrics(font).horizontalAdvance(text()) > width) {
        if (font.pixelSize() > 0 && font.pixelSize() > 9)
            font.setPixelSize(font.pixelSize() - 1);
        else if (font.pixelSize() <= 0 && font.pointSize() > 7)
            font.setPointSize(font.pointSize() - 1);
        else
            break;
    }
    return font;
}

CSkinBtn::State CSkinBtn::CurrentState() const
{
    if (!isEnabled())
        return Disabled;
    if (isDown())
        return Pressed;
    return m_bHover ? Hover : Normal;
}

QSize CSkinBtn::sizeHint() const
{
    return m_images[Normal].isNull() ? QSize(73, 27) : m_images[Normal].size();
}

void CSkinBtn::paintEvent(QPaintEvent*)
{
    // The widget's backing store already composes the parent's picture, the state
    // image and the caption off screen and shows them in one step, so the button needs
    // neither a saved copy of the background nor a memory surface of its own.
    QPainter painter(this);
    const State state = CurrentState();
    painter.drawPixmap(0, 0, m_images[state]);
    if (text().isEmpty())
        return;
    painter.setFont(FittedCaptionFont());
    // A caption inside the picture moves with it when pressed.
    const QRect area = CaptionArea().translated(0, !m_captionArea.isNull() && state == Pressed ? 1 : 0);
    if (m_crShadow.isValid()) {
        painter.setPen(m_crShadow);
        painter.drawText(area.translated(1, 1), Qt::AlignCenter | Qt::TextSingleLine, text());
    }
    painter.setPen(state == Disabled ? QColor(128, 128, 128) : m_crText);
    painter.drawText(area, Qt::AlignCenter | Qt::TextSingleLine, text());
}

void CSkinBtn::enterEvent(QEnterEvent* event)
{
    if (isEnabled()) {
        m_bHover = true;
        update();
    }
    QAbstractButton::enterEvent(event);
}

void CSkinBtn::leaveEvent(QEvent* event)
{
    if (m_bHover) {
        m_bHover = false;
        update();
    }
    QAbstractButton::leaveEvent(event);
}

void CSkinBtn::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange && !isEnabled())
        m_bHover = false;
    QAbstractButton::changeEvent(event);
}

} // namespace qmbackup
