#pragma once

#include <QtGlobal>

// A colour as 0xAARRGGBB; the same value as QRgb, without needing Qt Gui.
using RgbValue = quint32;

// Colours of report lines, shared by both workers and their windows.
namespace ReportColor {
constexpr RgbValue Red = 0xFFFF0000;       // failures
constexpr RgbValue DarkGreen = 0xFF007900; // success
constexpr RgbValue Blue = 0xFF0000FF;      // first summary count of a backup
constexpr RgbValue Black = 0xFF000000;     // neutral lines
} // namespace ReportColor
