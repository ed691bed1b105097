#pragma once

#include <QColor>

// The named colours of the gauge and its panel, in one place. The desktop's
// system colours (button face, shadow, highlight, 3-D light) are pinned to the
// classic light scheme rather than read from the style, so a gauge draws the
// same pixels on every desktop and its zone outline rule (light on a shadow-
// coloured dial, shadow otherwise) stays well defined.
namespace MeterColor {

inline const QColor clBlack{0, 0, 0};
inline const QColor clWhite{255, 255, 255};
inline const QColor clRed{255, 0, 0};
inline const QColor clYellow{255, 255, 0};
inline const QColor clGreen{0, 128, 0};
inline const QColor clGray{128, 128, 128};

inline const QColor clBtnFace{240, 240, 240};
inline const QColor clBtnShadow{160, 160, 160};
inline const QColor clBtnHighlight{255, 255, 255};
inline const QColor cl3DLight{227, 227, 227};

// Needle and knob of a gauge without a reading: a grey darker than the panel's
// grey ticks and lighter than the default black needle, so it reads as "off"
// on the black panel dial and on the light default dial alike.
inline const QColor clNoReading{96, 96, 96};

} // namespace MeterColor
