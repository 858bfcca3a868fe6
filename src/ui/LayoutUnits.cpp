#include "ui/LayoutUnits.h"

#include <QWidget>

#include <cmath>

namespace tolvane {

LayoutUnits LayoutUnits::of(const QWidget* widget)
{
    return {double(widget->logicalDpiX()), double(widget->logicalDpiY())};
}

int LayoutUnits::xPixels(int units) const
{
    return int(std::lround(units * dpiX_ / PerInch));
}

int LayoutUnits::yPixels(int units) const
{
    return int(std::lround(units * dpiY_ / PerInch));
}

int LayoutUnits::xUnits(int pixels) const
{
    return int(std::lround(pixels * PerInch / dpiX_));
}

int LayoutUnits::yUnits(int pixels) const
{
    return int(std::lround(pixels * PerInch / dpiY_));
}

QRect LayoutUnits::pixels(const QRect& units) const
{
    return {xPixels(units.x()), yPixels(units.y()), xPixels(units.width()), yPixels(units.height())};
}

QRect LayoutUnits::units(const QRect& pixels) const
{
    return {xUnits(pixels.x()), yUnits(pixels.y()), xUnits(pixels.width()), yUnits(pixels.height())};
}

}  // namespace tolvane
