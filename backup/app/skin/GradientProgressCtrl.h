#pragma once

#include <QColor>
#include <QProgressBar>
#include <QVector>

namespace qmbackup {

// A progress bar filled with a left-to-right colour gradient made of bands, one band
// per step of the largest colour channel difference, with the percentage on top.
// At or outside the bounds of its range it shows only the button-face colour.
class CGradientProgressCtrl : public QProgressBar
{
    Q_OBJECT
public:
    struct Band
    {
        int left;
        int right; // exclusive
        QColor colour;
    };

    explicit CGradientProgressCtrl(QWidget* parent = nullptr);

    void SetRange(int lower, int upper);
    void SetPos(int position);
    void SetStep(int step);
    int GetPos() const { return m_nPos; }
    int Lower() const { return m_nLower; }
    int Upper() const { return m_nUpper; }

    void SetStartColor(const QColor& c) { m_crStart = c; }
    void SetEndColor(const QColor& c) { m_crEnd = c; }
    void SetBkColor(const QColor& c) { m_crBk = c; }
    void SetTextColor(const QColor& c) { m_crText = c; }
    void ShowPercent(bool show) { m_bShowPercent = show; }

    // The bands painted for a filled width of x pixels in a client `width` wide: the
    // first band whose right edge passes x is the last; the background follows it.
    static QVector<Band> Bands(int width, int x, const QColor& start, const QColor& end);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_nLower = 0;
    int m_nUpper = 100;
    int m_nStep = 10;
    int m_nPos = 0;
    QColor m_crStart{201, 208, 228};
    QColor m_crEnd{128, 146, 196};
    QColor m_crBk{230, 230, 250};
    QColor m_crText{57, 90, 35};
    bool m_bShowPercent = true;
};

} // namespace qmbackup
