// The skinned frame and controls: gradient bands and painting, window shape, drag
// zones, caption buttons, swallowed keys, skin button states and link clicks.

#include "ProgramKind.h"
#include "skin/CustDialog.h"
#include "skin/GradientProgressCtrl.h"
#include "skin/SkinBtn.h"
#include "skin/SkinResources.h"
#include "skin/StaticLink.h"

#include <QApplication>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

using namespace qmbackup;

namespace {

// No test sets these colours on a bar, so painted pixels match only while the control's built-in
// gradient and background hold the same values. A changed default there has to be changed here
// too.
const QColor kStart(201, 208, 228);
const QColor kEnd(128, 146, 196);
const QColor kBackground(230, 230, 250);

// Grabs the widget without needing it on screen and converts to 32-bit RGB, where alpha reads as
// opaque. Raw pixel values can then be compared with QColor::rgb() and between two renders,
// whatever format the grab came in.
QImage Render(QWidget* widget)
{
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

// Qt Test runs the private slots in the order declared. A slot with a _data twin runs once per row
// of that twin, and its QFETCH names and types must match the columns added there. The class has
// no data members, so no state passes from one test to the next.
class SkinTest : public QObject
{
    Q_OBJECT

private slots:
    void bandLayout_data();
    void bandLayout();
    void bandColours();
    void progressAtBoundsShowsButtonFace_data();
    void progressAtBoundsShowsButtonFace();
    void progressAtUpperBoundIsFull();
    void progressAtHalf();

    void shapeFromCornerPixels_data();
    void shapeFromCornerPixels();
    void frameShapeCutsItsCorners();
    void frameTilesPieces();

    void dragZones_data();
    void dragZones();
    void pressOnInnerSurfaceDrags();
    void captionButtonsFollowWidth_data();
    void captionButtonsFollowWidth();
    void enterAndEscapeDoNotEndDialog_data();
    void enterAndEscapeDoNotEndDialog();
    void closeButtonEndsDialog();

    void skinButtonStates();
    void disabledSkinButtonIgnoresHover();
    void linkNotifiesParentThroughQueue_data();
    void linkNotifiesParentThroughQueue();

    void dialogUnits_data();
    void dialogUnits();
};

// Bands are laid from the left until one ends to the right of x, and that band is kept. At 146 px
// and x = 73, band 36 covers [72, 74), so 37 bands come back. At 73 px and x = 10, band 9 ends
// exactly at 10, which is not past it, so an eleventh follows.
void SkinTest::bandLayout_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("lastRight");
    // 73 bands from the red difference 201 - 128; 146 px make bands of 2 px.
    QTest::newRow("146 px, x in the middle") << 146 << 73 << 37 << 74;
    QTest::newRow("146 px, x at the start") << 146 << 0 << 1 << 2;
    QTest::newRow("146 px, x near the end") << 146 << 145 << 73 << 146;
    QTest::newRow("73 px, one pixel each") << 73 << 10 << 11 << 11;
    // 372 / 73 is about 5.096 px. Band 28 ends at int(147.78) = 147, short of 148, so band 29 is
    // added and ends at int(152.88) = 152.
    QTest::newRow("372 px, fractional width") << 372 << 148 << 30 << 152;
}

void SkinTest::bandLayout()
{
    QFETCH(int, width);
    QFETCH(int, x);
    QFETCH(int, count);
    QFETCH(int, lastRight);
    const auto bands = CGradientProgressCtrl::Bands(width, x, kStart, kEnd);
    QCOMPARE(bands.size(), count);
    QCOMPARE(bands.last().right, lastRight);
    const double bandWidth = double(width) / 73;
    for (int i = 0; i < bands.size(); ++i) {
        // Both edges are cut from the unrounded product, not summed from rounded widths, so a
        // band's right edge is the next one's left edge and rounding errors don't add up. At 372
        // px the bands start [0, 5), [5, 10), while [50, 56) is 6 px wide.
        QCOMPARE(bands.at(i).left, int(i * bandWidth));
        QCOMPARE(bands.at(i).right, int((i + 1) * bandWidth));
    }
    if (width == 146)
        for (const auto& band : bands)
            QCOMPARE(band.right - band.left, 2);
}

// Green at band 10 is 208 - 62 * 10 / 73 = 199.5, cut to 199. The last index is 72, not 73, so the
// gradient stops just short of the end colour: red gets to 201 - 72 = 129, not 128.
void SkinTest::bandColours()
{
    const auto bands = CGradientProgressCtrl::Bands(146, 145, kStart, kEnd);
    QCOMPARE(bands.size(), 73);
    QCOMPARE(bands.first().colour, kStart);
    // Channel = start + i * d / n, cut to an integer: band 10 is (191, 199, 223).
    QCOMPARE(bands.at(10).colour, QColor(191, 199, 223));
    QCOMPARE(bands.last().colour, QColor(129, 146, 196));
}

// Both rows expect an empty bar. A position of 120 lies outside 0 to 100 and must not be clamped
// to a full one; 100 itself is the full case and has its own test.
void SkinTest::progressAtBoundsShowsButtonFace_data()
{
    QTest::addColumn<int>("position");
    QTest::newRow("lower bound") << 0;
    QTest::newRow("beyond") << 120;
}

void SkinTest::progressAtBoundsShowsButtonFace()
{
    QFETCH(int, position);
    CGradientProgressCtrl bar;
    bar.resize(146, 20);
    bar.SetRange(0, 100);
    bar.SetPos(position);
    const QImage image = Render(&bar);
    const QRgb face = bar.palette().color(QPalette::Button).rgb();
    // The whole area is compared, so a caption or border in another colour would fail as well.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            QCOMPARE(image.pixel(x, y), face);
}

void SkinTest::progressAtUpperBoundIsFull()
{
    // A finished run: the gradient reaches the right edge, no face is left.
    CGradientProgressCtrl bar;
    bar.resize(146, 20);
    bar.SetRange(0, 100);
    bar.SetPos(100);
    const QImage image = Render(&bar);
    const QRgb face = bar.palette().color(QPalette::Button).rgb();
    // Row 1 is close to the top edge, clear of a caption centred in the 20 px height, so the
    // samples hit the gradient alone.
    QCOMPARE(image.pixelColor(0, 1), kStart);
    for (int x = 0; x < image.width(); ++x)
        QVERIFY2(image.pixel(x, 1) != face, qPrintable(QString::number(x)));
}

// No range is set, so the test relies on a new bar's default range putting 50 in the middle: 146 *
// 50 / 100 = 73.
void SkinTest::progressAtHalf()
{
    CGradientProgressCtrl bar;
    bar.resize(146, 20);
    bar.SetPos(50);
    const QImage withText = Render(&bar);
    // x = 73; the band [72, 74) passes it and is the last; the background follows.
    QCOMPARE(withText.pixelColor(0, 1), kStart);
    QCOMPARE(withText.pixelColor(72, 1), CGradientProgressCtrl::Bands(146, 73, kStart, kEnd).last().colour);
    QCOMPARE(withText.pixelColor(74, 1), kBackground);
    QCOMPARE(withText.pixelColor(145, 19), kBackground);

    // The two renders differ only in the percent setting, so the pixels that changed belong to the
    // caption, whether gradient or background lies beneath it.
    bar.ShowPercent(false);
    const QImage withoutText = Render(&bar);
    QVERIFY(withText != withoutText);
    // The text is "50%" in the text colour, centred: the difference lies in the middle.
    int changed = 0, textColoured = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 146; ++x)
            if (withText.pixel(x, y) != withoutText.pixel(x, y)) {
                ++changed;
                QVERIFY2(x > 40 && x < 106, qPrintable(QStringLiteral("text pixel at %1").arg(x)));
                const QColor c = withText.pixelColor(x, y);
                // Glyph edges blend with what lies beneath, so each channel may be up to 39 away
                // from the text colour. The low thresholds below leave room for different fonts.
                if (qAbs(c.red() - 57) < 40 && qAbs(c.green() - 90) < 40 && qAbs(c.blue() - 35) < 40)
                    ++textColoured;
            }
    QVERIFY(changed > 10);
    QVERIFY(textColoured > 3);
}

// Key-coloured pixels are cut only inside the 6 x 6 squares at the four corners. In a 60 x 40
// picture these take x 0 to 5 and 54 to 59, y 0 to 5 and 34 to 39. So (5, 5) and (2, 37) go, while
// (6, 0) and (0, 6) stay although they are magenta.
void SkinTest::shapeFromCornerPixels_data()
{
    QTest::addColumn<QPoint>("magenta");
    QTest::addColumn<bool>("inShape");
    QTest::newRow("top-left corner") << QPoint(0, 0) << false;
    QTest::newRow("inner edge of the top-left square") << QPoint(5, 5) << false;
    QTest::newRow("top-right corner") << QPoint(59, 0) << false;
    QTest::newRow("bottom-left square") << QPoint(2, 37) << false;
    QTest::newRow("bottom-right corner") << QPoint(59, 39) << false;
    QTest::newRow("just right of the square") << QPoint(6, 0) << true;
    QTest::newRow("just below the square") << QPoint(0, 6) << true;
    QTest::newRow("middle of the picture") << QPoint(30, 20) << true;
    QTest::newRow("top edge between the corners") << QPoint(30, 0) << true;
}

void SkinTest::shapeFromCornerPixels()
{
    QFETCH(QPoint, magenta);
    QFETCH(bool, inShape);
    QImage picture(60, 40, QImage::Format_RGB32);
    picture.fill(QColor(10, 20, 30));
    picture.setPixel(magenta, kSkinKeyColour);
    const QRegion shape = CCustDialog::ShapeFromPicture(picture);
    QCOMPARE(shape.contains(magenta), inShape);
    // Every other pixel stays.
    QCOMPARE(QRegion(picture.rect()).subtracted(shape).boundingRect().size().width(), inShape ? 0 : 1);
}

void SkinTest::frameShapeCutsItsCorners()
{
    const QImage frame = CCustDialog::ComposeFrame(QSize(483, 372));
    const QRegion shape = CCustDialog::ShapeFromPicture(frame);
    // The composed frame must carry the key colour in its outermost pixels, or the shape would
    // have nothing to cut there.
    for (const QPoint& corner : {QPoint(0, 0), QPoint(482, 0), QPoint(0, 371), QPoint(482, 371)}) {
        QCOMPARE(frame.pixel(corner), kSkinKeyColour);
        QVERIFY(!shape.contains(corner));
    }
    QVERIFY(shape.contains(QPoint(240, 200)));
    QVERIFY(shape.contains(QPoint(6, 0)));
    // The dialog takes this shape as its mask.
    CCustDialog dialog(QSize(483, 372));
    QCOMPARE(dialog.mask(), shape);
    // No magenta survives anywhere in the shape's corner squares.
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
            if (frame.pixel(x, y) != kSkinKeyColour)
                QVERIFY(shape.contains(QPoint(x, y)));
}

// Corner pieces sit unscaled against the window's edges, while the others repeat. The centre is
// tiled from the window's origin, so (100, 100) reads its pixel (0, 100). The left piece starts
// below the 46 px title, so y = 300 reads row 254. The bottom strip starts at 372 - 41 = 331, so y
// = 371 is its row 40.
void SkinTest::frameTilesPieces()
{
    const QSize size(483, 372);
    const QImage frame = CCustDialog::ComposeFrame(size);
    const QImage title = SkinBitmap(158), topRight = SkinBitmap(160), bottomRight = SkinBitmap(154),
                 centre = SkinBitmap(156), left = SkinBitmap(155), bottom = SkinBitmap(153);
    QCOMPARE(title.size(), QSize(234, 46));
    QCOMPARE(frame.copy(0, 0, 234, 46), title);
    QCOMPARE(frame.copy(483 - 14, 0, 14, 46), topRight);
    QCOMPARE(frame.copy(483 - 15, 372 - 41, 15, 41), bottomRight);
    QCOMPARE(frame.pixel(100, 100), centre.pixel(100 % 50, 100 % 260));
    QCOMPARE(frame.pixel(0, 300), left.pixel(0, (300 - 46) % 260));
    QCOMPARE(frame.pixel(300, 371), bottom.pixel(0, 40));
}

// The inner surface runs from (4, 4) to (95, 75). Its corner squares take x 4 to 6 and 93 to 95, y
// 4 to 6 and 73 to 75, which makes (7, 4) the first inner pixel of the top row. The 4 x 4 squares
// at the window's own corners are the system zones, and the strips between them are dead.
void SkinTest::dragZones_data()
{
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<int>("zone");
    const int inner = int(CCustDialog::DragZone::Inner), dead = int(CCustDialog::DragZone::Dead),
              system = int(CCustDialog::DragZone::SystemCorner);
    // A 100 x 80 window: border 4, inner corner squares 3 x 3.
    QTest::newRow("middle") << QPoint(50, 40) << inner;
    QTest::newRow("first inner pixel past the corner square") << QPoint(7, 4) << inner;
    QTest::newRow("inner corner square") << QPoint(4, 4) << dead;
    QTest::newRow("inner corner square, far side") << QPoint(6, 6) << dead;
    QTest::newRow("inner bottom-right square") << QPoint(95, 75) << dead;
    QTest::newRow("top strip") << QPoint(50, 0) << dead;
    QTest::newRow("left strip") << QPoint(3, 40) << dead;
    QTest::newRow("right strip") << QPoint(96, 40) << dead;
    QTest::newRow("outer top-left") << QPoint(0, 0) << system;
    QTest::newRow("outer top-right") << QPoint(99, 3) << system;
    QTest::newRow("outer bottom-left") << QPoint(3, 76) << system;
    QTest::newRow("outer bottom-right") << QPoint(96, 79) << system;
}

void SkinTest::dragZones()
{
    QFETCH(QPoint, point);
    QFETCH(int, zone);
    QCOMPARE(int(CCustDialog::Classify(point, QSize(100, 80))), zone);
}

void SkinTest::pressOnInnerSurfaceDrags()
{
    CCustDialog dialog(QSize(300, 200));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.move(100, 100);
    QTest::mousePress(&dialog, Qt::LeftButton, {}, QPoint(2, 100)); // edge strip
    QVERIFY(dialog.IsDragging());
    QTest::mouseRelease(&dialog, Qt::LeftButton, {}, QPoint(2, 100));
    QVERIFY(!dialog.IsDragging());
    QCOMPARE(dialog.pos(), QPoint(100, 100));

    QTest::mousePress(&dialog, Qt::LeftButton, {}, QPoint(150, 120));
    QVERIFY(dialog.IsDragging());
    // The cursor itself is moved and no synthetic move event is sent. The offset (30, 20) must
    // carry the window from (100, 100) to (130, 120), and the polling compare gives the event loop
    // time for it.
    QCursor::setPos(dialog.mapToGlobal(QPoint(150, 120)) + QPoint(30, 20));
    QTRY_COMPARE(dialog.pos(), QPoint(130, 120));
    QTest::mouseRelease(&dialog, Qt::LeftButton, {}, QPoint(150, 120));
    QVERIFY(!dialog.IsDragging());
}

void SkinTest::captionButtonsFollowWidth_data()
{
    QTest::addColumn<int>("width");
    QTest::newRow("narrow") << 260;
    QTest::newRow("main window") << 483;
    QTest::newRow("wide") << 800;
}

void SkinTest::captionButtonsFollowWidth()
{
    QFETCH(int, width);
    CCustDialog dialog(QSize(width, 200));
    // Both buttons hang from the right edge: the close button leaves 8 px there, and the minimize
    // button ends 7 px before it. At width 483 they start at 458 and 434.
    QCOMPARE(dialog.CloseButton()->geometry(), QRect(width - 25, 5, 17, 17));
    QCOMPARE(dialog.MinimizeButton()->geometry(), QRect(width - 49, 5, 17, 17));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Qimo数据库一键备份"));
    QVERIFY(dialog.windowFlags() & Qt::FramelessWindowHint);
}

void SkinTest::enterAndEscapeDoNotEndDialog_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Escape") << int(Qt::Key_Escape);
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("Enter") << int(Qt::Key_Enter);
}

// QDialog by itself rejects on Escape and clicks a default button on Return or Enter. Each key
// therefore goes to the dialog and then to the focused button, and neither may react.
void SkinTest::enterAndEscapeDoNotEndDialog()
{
    QFETCH(int, key);
    CCustDialog dialog(QSize(300, 200));
    auto* button = new CSkinBtn(&dialog);
    button->SetBitmaps(168, 167, 166, 165);
    button->move(50, 80);
    QSignalSpy clicks(button, &QAbstractButton::clicked);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    button->setFocus();
    QTest::keyClick(&dialog, Qt::Key(key));
    QTest::keyClick(button, Qt::Key(key));
    // Lets a queued close or click take effect before the checks.
    QTest::qWait(20);
    // Visibility is the telling check: Rejected is 0, the same as a dialog's initial result.
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.result(), 0);
    QCOMPARE(clicks.count(), 0);
}

void SkinTest::closeButtonEndsDialog()
{
    CCustDialog dialog(QSize(300, 200));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::mouseClick(dialog.CloseButton(), Qt::LeftButton);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
}

void SkinTest::skinButtonStates()
{
    QWidget parent;
    parent.resize(200, 100);
    auto* button = new CSkinBtn(&parent);
    button->SetBitmaps(168, 167, 166, 165);
    button->setText(QStringLiteral("返回"));
    // No resize was called: SetBitmaps gives the button the size of its picture.
    QCOMPARE(button->size(), QSize(73, 27));
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    QCOMPARE(button->CurrentState(), CSkinBtn::Normal);
    // Enter and leave events are built by hand and sent synchronously, so the real cursor need not
    // move and each state can be checked at once.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(button, &enter);
    QCOMPARE(button->CurrentState(), CSkinBtn::Hover);
    QTest::mousePress(button, Qt::LeftButton);
    QCOMPARE(button->CurrentState(), CSkinBtn::Pressed);
    QTest::mouseRelease(button, Qt::LeftButton);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(button, &leave);
    QCOMPARE(button->CurrentState(), CSkinBtn::Normal);

    // Magenta corners are see-through: the parent's colour shows there.
    QPalette p = parent.palette();
    // Green occurs in neither the key colour nor the picture's top edge. The button sits at (0,
    // 0), so its corner pixel must show green, while (36, 2), halfway along the 73 px width, must
    // not.
    p.setColor(QPalette::Window, QColor(0, 128, 0));
    parent.setPalette(p);
    parent.setAutoFillBackground(true);
    const QImage picture = Render(&parent);
    QCOMPARE(picture.pixelColor(button->pos()), QColor(0, 128, 0));
    QVERIFY(picture.pixelColor(button->pos() + QPoint(36, 2)) != QColor(0, 128, 0));
}

void SkinTest::disabledSkinButtonIgnoresHover()
{
    QWidget parent;
    auto* button = new CSkinBtn(&parent);
    button->SetBitmaps(168, 167, 166, 165);
    button->setText(QStringLiteral("保存"));
    const QImage enabledPicture = Render(button);
    button->setEnabled(false);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    // The event arrives after disabling, so it must neither record a hover nor replace the
    // Disabled state.
    QApplication::sendEvent(button, &enter);
    QVERIFY(!button->IsHovered());
    QCOMPARE(button->CurrentState(), CSkinBtn::Disabled);
    // The disabled picture is the disabled image with a grey caption.
    const QImage disabledPicture = Render(button);
    QVERIFY(disabledPicture != enabledPicture);
    bool greyText = false;
    // Searches columns 20 to 52, the middle of the 73 px button where the caption lies, and stops
    // at the first exact grey.
    for (int y = 0; y < disabledPicture.height() && !greyText; ++y)
        for (int x = 20; x < 53 && !greyText; ++x)
            greyText = disabledPicture.pixelColor(x, y) == QColor(128, 128, 128);
    QVERIFY(greyText);
}

// Keep these rows to things that cannot be opened: the test expects an unvisited link, and a
// working target would be launched during the run.
void SkinTest::linkNotifiesParentThroughQueue_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("target");
    QTest::newRow("all empty: only the notice") << QString() << QString();
    QTest::newRow("text that names no target") << QStringLiteral("高级设置") << QString();
    QTest::newRow("target that names nothing")
        << QStringLiteral("数据库恢复工具") << QStringLiteral("/nonexistent/QMRecovery");
}

void SkinTest::linkNotifiesParentThroughQueue()
{
    QFETCH(QString, text);
    QFETCH(QString, target);
    QWidget parent;
    auto* link = new CStaticLink(&parent);
    link->setText(text);
    link->SetTarget(target);
    link->resize(80, 20);
    parent.show();
    QCOMPARE(link->CurrentColor(), QColor(57, 90, 35));
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(link, &enter);
    QCOMPARE(link->CurrentColor(), QColor(255, 102, 0));
    QCOMPARE(link->palette().color(QPalette::WindowText), QColor(255, 102, 0));
    QVERIFY(!link->font().underline());
    QSignalSpy clicked(link, &CStaticLink::LinkClicked);
    // Only a press is sent, with no release, so the press alone must trigger the notice.
    QTest::mousePress(link, Qt::LeftButton);
    // Posted, not sent: the parent hears of it from the event loop.
    QCOMPARE(clicked.count(), 0);
    QTRY_COMPARE(clicked.count(), 1);
    QCOMPARE(clicked.first().first().value<CStaticLink*>(), link);
    // Nothing could be opened, so the link never turns to the visited colour.
    QVERIFY(link->CurrentColor() != CStaticLink::kVisited);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(link, &leave);
    QCOMPARE(link->CurrentColor(), QColor(57, 90, 35));
}

// Horizontal units scale by 6/4 and vertical ones by 13/8, rounded to the nearest pixel with
// halves going up. A width of 167 gives 250.5, so 251; a height of 229 gives 372.125, so 372; a
// top of 35 gives 56.875, so 57.
void SkinTest::dialogUnits_data()
{
    QTest::addColumn<QRect>("units");
    QTest::addColumn<QRect>("pixels");
    QTest::newRow("main window") << QRect(0, 0, 322, 229) << QRect(0, 0, 483, 372);
    QTest::newRow("settings dialog") << QRect(0, 0, 300, 201) << QRect(0, 0, 450, 327);
    QTest::newRow("progress bar") << QRect(8, 35, 248, 19) << QRect(12, 57, 372, 31);
    QTest::newRow("save folder edit") << QRect(56, 112, 167, 16) << QRect(84, 182, 251, 26);
}

void SkinTest::dialogUnits()
{
    QFETCH(QRect, units);
    QFETCH(QRect, pixels);
    QCOMPARE(DluRect(units.x(), units.y(), units.width(), units.height()), pixels);
}

// Supplies main() with the QApplication that widgets need. The .moc include must follow because
// the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(SkinTest)
#include "SkinTest.moc"
