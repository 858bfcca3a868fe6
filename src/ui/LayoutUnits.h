#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace tolvane {

// Sizes and places are given, and geometry is stored, in layout units of
// 1/1440 inch; the screen's logical resolution turns them into pixels
// (15 units to the pixel at 96 dpi).
class LayoutUnits {
public:
    static constexpr int PerInch = 1440;

    LayoutUnits(double dpiX, double dpiY) : dpiX_(dpiX), dpiY_(dpiY) {}
    // The resolution of the screen the widget is on.
    static LayoutUnits of(const QWidget* widget);

    int xPixels(int units) const;
    int yPixels(int units) const;
    int xUnits(int pixels) const;
    int yUnits(int pixels) const;

    QSize pixels(int widthUnits, int heightUnits) const { return {xPixels(widthUnits), yPixels(heightUnits)}; }
    QPoint pixelPoint(int leftUnits, int topUnits) const { return {xPixels(leftUnits), yPixels(topUnits)}; }
    QRect pixels(const QRect& units) const;
    QRect units(const QRect& pixels) const;

private:
    double dpiX_;
    double dpiY_;
};

}  // namespace tolvane
