// The trigonometry of the geostrophic computation as fixed polynomials.
//
// Angles are in degrees, so the argument needs no reduction by pi: |x| <= 45 goes to the sine
// series of x, 45 < |x| <= 90 to the cosine series of 90 - |x|, both in radians at most pi/4.
// The series are Taylor series truncated where the next term is below 1e-17 of the sum, evaluated
// by Horner's rule in the square of the argument; every coefficient is the double nearest to the
// exact rational. Accurate to a few units in the last place; exact at 0 and 90.
#include "core/sphere.hpp"

#include <cmath>

#include "pycnova/geostrophic.hpp"

namespace pycnova {
namespace {

// (-1)^k / (2k+1)!, k = 1 .. 9
constexpr double SIN_SERIES[] = {
    -0.16666666666666666,   0.008333333333333333,   -0.0001984126984126984,
    2.7557319223985893e-06, -2.505210838544172e-08, 1.6059043836821613e-10,
    -7.647163731819816e-13, 2.8114572543455206e-15, -8.22063524662433e-18,
};

// (-1)^k / (2k)!, k = 1 .. 9
constexpr double COS_SERIES[] = {
    -0.5,
    0.041666666666666664,
    -0.001388888888888889,
    2.48015873015873e-05,
    -2.755731922398589e-07,
    2.08767569878681e-09,
    -1.1470745597729725e-11,
    4.779477332387385e-14,
    -1.5619206968586225e-16,
};

// (2n)! / (4^n (n!)^2 (2n+1)), n = 1 .. 25: the arcsine series on [0, 0.5]
constexpr double ASIN_SERIES[] = {
    0.16666666666666666,   0.075,
    0.044642857142857144,  0.030381944444444444,
    0.022372159090909092,  0.017352764423076924,
    0.01396484375,         0.011551800896139705,
    0.009761609529194078,  0.008390335809616815,
    0.0073125258735988454, 0.006447210311889649,
    0.005740037670841924,  0.005153309682319905,
    0.004660143486915096,  0.004240907093679363,
    0.003880964558837669,  0.0035692053938259347,
    0.003297059503473485,  0.0030578216492580306,
    0.002846178401108942,  0.00265787063820729,
    0.0024894486782468836, 0.002338091892111975,
    0.0022014739737101384,
};

// Horner's rule in u over a series, from its last coefficient to its first.
template <std::size_t N>
double horner(const double (&series)[N], double u) {
    double p = series[N - 1];
    for (std::size_t k = N - 1; k-- > 0;) p = series[k] + (u * p);
    return p;
}

// sin r for 0 <= r <= pi/4: r + r (r^2 P(r^2)).
double sin_series(double r) {
    const double r2 = r * r;
    const double p = horner(SIN_SERIES, r2);
    return r + (r * (r2 * p));
}

// cos r for 0 <= r <= pi/4: 1 + r^2 Q(r^2).
double cos_series(double r) {
    const double r2 = r * r;
    const double q = horner(COS_SERIES, r2);
    return 1.0 + (r2 * q);
}

// asin y for 0 <= y <= 0.5: y + y (y^2 A(y^2)).
double asin_series(double y) {
    const double y2 = y * y;
    const double a = horner(ASIN_SERIES, y2);
    return y + (y * (y2 * a));
}

}  // namespace

double sin_degrees(double x) {
    const double a = std::fabs(x);
    double s;
    if (a <= 45.0) {
        s = sin_series(a * RADIANS_PER_DEGREE);
    } else {
        const double c = 90.0 - a;
        s = cos_series(c * RADIANS_PER_DEGREE);
    }
    return std::copysign(s, x);
}

double cos_degrees(double x) {
    const double a = std::fabs(x);
    if (a <= 45.0) return cos_series(a * RADIANS_PER_DEGREE);
    const double c = 90.0 - a;
    return sin_series(c * RADIANS_PER_DEGREE);
}

double arcsine(double y) {
    if (y <= 0.5) return asin_series(y);
    // asin y = pi/2 - 2 asin(sqrt((1 - y)/2)); 1 - y and the halving are exact here.
    const double w = std::sqrt((1.0 - y) * 0.5);
    const double a = asin_series(w);
    return HALF_PI - (2.0 * a);
}

}  // namespace pycnova
