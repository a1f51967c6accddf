#pragma once

#include <QCursor>
#include <QFont>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QRect>

namespace qmbackup {

// The colour that marks pixels of a skin bitmap as not part of the picture.
constexpr QRgb kSkinKeyColour = 0xFFFF00FF;

// Bitmap resource `id` (bmp<id>.png) exactly as drawn, magenta included.
QImage SkinBitmap(int id);
// The same bitmap with its magenta pixels made transparent, for drawing over a background.
QPixmap KeyedSkinBitmap(int id);
// Program icon (icon resource 128).
QIcon ProgramIcon();
// Hand cursor of cursor resource 162.
QCursor SkinHandCursor();

// Dialog fonts: "宋体" and "MS Shell Dlg" of the dialog templates become the CJK sans
// font; Arial (the frame's and the buttons' font) the sans font with CJK fallback.
QFont DialogFont(int pointSize);
QFont ArialPixelFont(int pixelSize);
// "宋体" draws Latin letters half as wide as Chinese ones, which the log's dot-padded
// columns rely on; the monospaced CJK font keeps that proportion.
QFont LogFont(int pointSize);

// Dialog units to pixels by the rule of dialog templates: a quarter of the dialog
// font's average character width (6 px) across, an eighth of its height (13 px) down.
int DluX(int units);
int DluY(int units);
QRect DluRect(int x, int y, int width, int height);

} // namespace qmbackup
