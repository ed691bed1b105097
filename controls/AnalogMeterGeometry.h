#pragma once

#include <QPoint>

// Dial geometry of the gauge. Angles are degrees measured from straight down
// (6 o'clock), growing clockwise on the screen: 90 is 9 o'clock, 180 the top.

// Distance from the centre to the ellipse with semi-axes a, b along angle
// theta; 0 when either semi-axis is not positive.
float EllipseRadius(double a, double b, double thetaDegrees);

// Offset from the centre of the point at angle theta on that ellipse, each
// coordinate rounded half to even.
QPoint EllipsePoint(double a, double b, double thetaDegrees);

// The vertical semi-axis for which a dial of width w, whose scale starts at
// angle a, fits into the height h together with the scale ends that drop
// below the centre. A height of zero or less gives itself back.
int FitScaleHeight(int h, int w, float a);

struct TMeterGeometry {
    int Margin = 0;
    int CenterX = 0;
    int CenterY = 0;
    int ScaleRadiusX = 0; // outer edge of the zone ring
    int ScaleRadiusY = 0;
    int DialRadiusX = 0; // inner edge of the ring, edge of the dial face
    int DialRadiusY = 0;

    bool operator==(const TMeterGeometry&) const = default;
};

// The geometry of a gauge of the given size; textHeight reserves room for the
// value text under the dial.
TMeterGeometry CalcGeometry(int width, int height, int textHeight, float startAngle);
