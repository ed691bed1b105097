#pragma once

#include <QFont>

// The windows were laid out for an 8-point "MS Sans Serif", 11 pixels high.
// Faces with similar widths come first; DejaVu Sans, the usual default, is
// wide enough to make captions run into their values.
inline QFont DesignFont()
{
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("Arimo"), QStringLiteral("Nimbus Sans"), QStringLiteral("Arial"),
                      QStringLiteral("Helvetica")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    return font;
}
