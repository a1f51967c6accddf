#pragma once

#include <QBasicTimer>
#include <QDialog>
#include <QFont>
#include <QImage>
#include <QPixmap>
#include <QRegion>

namespace qmbackup {

class CSkinBtn;

// Base of the backup program's skinned dialogs: a frameless window painted from the
// nine frame bitmaps, shaped by the magenta pixels of its corners, with its own close
// (10200) and minimise (10201) buttons, dragged by any free point of its surface, and
// deaf to Enter and Escape.
class CCustDialog : public QDialog
{
    Q_OBJECT
public:
    enum Command
    {
        IdClose = 10200,
        IdMinimize = 10201
    };

    // Where a left-button press on the surface lands (border 4 px, corner squares 3 px).
    enum class DragZone
    {
        Inner,       // the window follows the cursor
        Dead,        // edge strips and inner corner squares: no visible effect
        SystemCorner // the outer 4 x 4 corners: the window system moves the window
    };

    // A top-level window (taskbar entry) when `parent` is null, else a dialog over it.
    CCustDialog(const QSize& clientSize, QWidget* parent = nullptr);

    static QString Caption();   // "Qimo数据库一键备份", until SetCaption gives the user's language
    static QFont FrameFont();   // Arial, 15 px
    static QFont CaptionFont(); // bold CJK sans, 17 px, smaller where the title would not fit

    // The title in the band and of the window.
    void SetCaption(const QString& caption);
    // Where the title is drawn: right of the icon, left of the caption buttons.
    QRect CaptionRect() const;

    // The frame picture for a client area of `size`, from the nine bitmaps.
    static QImage ComposeFrame(const QSize& size);
    // The client rectangle without the magenta pixels of the four 6 x 6 corner squares.
    static QRegion ShapeFromPicture(const QImage& picture);
    static DragZone Classify(const QPoint& point, const QSize& size);

    CSkinBtn* CloseButton() const { return m_pBtnClose; }
    CSkinBtn* MinimizeButton() const { return m_pBtnMin; }
    bool IsDragging() const { return m_dragTimer.isActive(); }
    const QImage& FramePicture() const { return m_frame; }

protected:
    // Draws over the frame on every paint, with the frame font and black pen selected.
    virtual void OnPaintExtra(QPainter& painter);
    // Command 10200; the base ends the dialog as cancelled.
    virtual void OnCloseCommand();

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    // Frame picture, window shape and caption buttons for the current size.
    void UpdateFrame();

    CSkinBtn* m_pBtnClose;
    CSkinBtn* m_pBtnMin;
    QImage m_frame;
    QString m_strCaption;
    QBasicTimer m_dragTimer;
    DragZone m_dragZone = DragZone::Dead;
    QPoint m_ptDown;
    bool m_bCentred = false;
};

} // namespace qmbackup
