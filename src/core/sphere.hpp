// Sine, cosine and arcsine as the library's own polynomials: the same bits on every platform,
// whatever its maths library does.
#pragma once

namespace pycnova {

// Sine of x degrees, |x| at most 90.
double sin_degrees(double x);

// Cosine of x degrees, |x| at most 90.
double cos_degrees(double x);

// Arcsine [rad] of y, 0 <= y <= 1.
double arcsine(double y);

}  // namespace pycnova
