#pragma once

#include <QFont>
#include <QRect>

namespace qmrecovery {

// Dialog-template units in pixels by the Windows rule: a horizontal unit is a quarter
// of the dialog font's average character width, a vertical unit an eighth of its height.
class DialogUnits
{
public:
    explicit DialogUnits(const QFont& font);

    int X(int units) const;
    int Y(int units) const;
    QRect Rect(int x, int y, int width, int height) const;

    // The dialogs' font: 9-point "MS Shell Dlg", which maps to the system's sans font
    // (Chinese characters fall back to the CJK sans font).
    static QFont DialogFont();

private:
    int m_nBaseX;
    int m_nBaseY;
};

} // namespace qmrecovery
