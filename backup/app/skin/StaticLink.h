#pragma once

#include <QColor>
#include <QLabel>

namespace qmbackup {

// A coloured text link. A left click first notifies the parent (LinkClicked, delivered
// through the event queue, as a posted message would be) and then tries to open the
// link's target: the target text when set, else the link's own text. An opened target
// turns the link to the visited colour; one that cannot be opened sounds the default beep.
class CStaticLink : public QLabel
{
    Q_OBJECT
public:
    static const QColor kNormal;  // RGB(57,90,35)
    static const QColor kHover;   // RGB(255,102,0)
    static const QColor kVisited; // RGB(128,0,128)

    explicit CStaticLink(QWidget* parent = nullptr);

    void SetTarget(const QString& target) { m_strTarget = target; }
    QString Target() const { return m_strTarget; }
    QColor CurrentColor() const { return m_crColor; }

    // Opens a URL with a scheme, or an existing file or folder, with the desktop's
    // handler; anything else cannot be opened.
    static bool Navigate(const QString& target);

signals:
    void LinkClicked(qmbackup::CStaticLink* link);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void SetColor(const QColor& colour);

    QString m_strTarget;
    QColor m_crColor;
};

} // namespace qmbackup
