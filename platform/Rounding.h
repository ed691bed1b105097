#pragma once

#include <cmath>
#include <cstdint>

// The program rounds floats to integers with halves going to the even
// neighbour (12.5 -> 12, 13.5 -> 14) unless a caller says it truncates.
// lrint follows the current rounding mode, which nothing in the program changes
// from round-to-nearest-even; nearbyint keeps that explicit for doubles.
inline double RoundHalfEvenD(double x) { return std::nearbyint(x); }

inline std::int32_t RoundHalfEven(double x)
{
    const double r = std::nearbyint(x);
    if (!(r >= -2147483648.0)) return INT32_MIN; // NaN and below range
    if (r > 2147483647.0) return INT32_MAX;
    return static_cast<std::int32_t>(r);
}
