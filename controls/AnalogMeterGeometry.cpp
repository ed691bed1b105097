/*
 * Turns a widget size into the centre and radii of an elliptical dial, and an angle into a point
 * on such an ellipse. CalcGeometry gets the vertical radius from FitScaleHeight, EllipsePoint its
 * distance from EllipseRadius; no state is kept between calls.
 */
#include "controls/AnalogMeterGeometry.h"

#include "platform/Rounding.h"

#include <cmath>
#include <numbers>

namespace {

double Radians(double degrees) { return degrees * std::numbers::pi / 180.0; }

} // namespace

float EllipseRadius(double a, double b, double thetaDegrees)
{
    if (!(a > 0) || !(b > 0)) return 0.0f;
    const float c = static_cast<float>(std::cos(Radians(thetaDegrees)));
    const float s = static_cast<float>(std::sin(Radians(thetaDegrees)));
    const double cd = c;
    const double sd = s;
    // Polar form with the angle taken from the vertical: 0 degrees gives b, 90 gives a.
    return static_cast<float>(a * b / std::sqrt(b * b * sd * sd + a * a * cd * cd));
}

QPoint EllipsePoint(double a, double b, double thetaDegrees)
{
    const double r = EllipseRadius(a, b, thetaDegrees);
    const double s = static_cast<float>(std::sin(Radians(thetaDegrees)));
    const double c = static_cast<float>(std::cos(Radians(thetaDegrees)));
    return {RoundHalfEven(-r * s), RoundHalfEven(r * c)};
}

int FitScaleHeight(int h, int w, float a)
{
    if (a >= 90) return h;
    if (h <= 0) return h;
    const double s = std::sin(Radians(a));
    const double s2 = static_cast<float>(s * s);
    const double cPrime = static_cast<float>(w * std::cos(Radians(a)) / 2);
    const auto totalHeight = [&](int d) {
        const double dd = d;
        return static_cast<float>(dd + dd * cPrime / std::sqrt(dd * dd * s2 + cPrime * cPrime));
    };
    // f(d) >= d, so the search never passes h; the bound also stops it on a
    // degenerate width, where f is not a number.
    int d = h / 2;
    while (d <= h && static_cast<float>(h) > totalHeight(d)) ++d;
    // The loop stops at the first d whose total reaches h, so the one before still stays below it:
    // at angle 0 the total is 2d, and h = 100 stops at 50 and gives 49.
    return d - 1;
}

TMeterGeometry CalcGeometry(int width, int height, int textHeight, float startAngle)
{
    TMeterGeometry g;
    g.Margin = (width + height) / 40;
    const int ry = FitScaleHeight(height - 2 * g.Margin - (textHeight + 2), width - 2 * g.Margin, startAngle);
    g.CenterY = g.Margin + ry;
    g.CenterX = width / 2;
    g.ScaleRadiusX = g.CenterX - g.Margin;
    g.ScaleRadiusY = ry;
    // Integer division truncates here and in the margin: 200 by 100 gives ring 12 and margin 7, so
    // the horizontal radii are 93 and 81.
    const int ring = (width + height) / 25;
    g.DialRadiusX = g.ScaleRadiusX - ring;
    g.DialRadiusY = ry - ring;
    return g;
}
