// DENSITY: a one-atmosphere polynomial plus a pressure correction, evaluated step by step.
//
// Every decimal constant is the nearest float, widened exactly to double; three of them stay float
// and enter single-precision operations. Each statement is one rounding: the order, the grouping and
// the float steps are part of the result, so nothing here may be folded, reordered or fused.
#include "core/equation_of_state.hpp"

#include <cmath>

#include "core/geopotential.hpp"
#include "core/lanes.hpp"
#include "core/real_frame.hpp"
#include "pycnova/density.hpp"

namespace {

constexpr double RHO_REF = 1025.0;           // density for the pressure from depth [kg/m3]
constexpr double PA_TO_BAR = double(1e-5f);  // [bar/Pa]

constexpr double W0 = double(-0.157406f);    // pure water, constant (999.842594 - 1000) [kg/m3]
constexpr double W1 = double(6.793952e-2f);  // pure water, T
constexpr double W2 = double(9.095290e-3f);  // pure water, T^2 (subtracted)
constexpr double W3 = double(1.001685e-4f);  // pure water, T^3
constexpr double W4 = double(1.120083e-6f);  // pure water, T^4 (subtracted)
constexpr double W5 = double(6.536332e-9f);  // pure water, T^5

constexpr double A0 = double(0.824493f);   // coefficient of S, constant
constexpr double A1 = double(4.0899e-3f);  // coefficient of S, T (subtracted)
constexpr double A2 = double(7.6438e-5f);  // coefficient of S, T^2
constexpr double A3 = double(8.2467e-7f);  // coefficient of S, T^3 (subtracted)
constexpr double A4 = double(5.3875e-9f);  // coefficient of S, T^4

constexpr double B0 = double(-5.72466e-3f);  // coefficient of S^1.5, constant
constexpr double B1 = double(1.0227e-4f);    // coefficient of S^1.5, T
constexpr double B2 = double(1.6546e-6f);    // coefficient of S^1.5, T^2 (subtracted)

constexpr double SS = double(4.8314e-4f);  // coefficient of S^2

constexpr float C_P = 0.0821f;           // sound-speed term, P [m/s/bar], single precision
constexpr float C_0 = 1449.1f;           // sound-speed term, constant [m/s], single precision
constexpr double C_T = double(4.55f);    // sound-speed term, T
constexpr double C_T2 = double(0.045f);  // sound-speed term, T^2 (subtracted)
constexpr double C_S = double(1.34f);    // sound-speed term, S - 35
constexpr double C_SREF = 35.0;          // reference salinity of the sound-speed term

constexpr float PA_PER_BAR = 100000.0f;  // [Pa/bar], single precision
constexpr double ONE = 1.0;

}  // namespace
namespace pycnova::detail {
namespace {

// The steps of DENSITY over one lane type: a double for the program's routine, a vector of doubles
// for many samples at once, each lane through exactly these operations. They come in two parts:
// those of the water alone (temperature and salinity), and those of the pressure, which a depth
// enters only as its pressure in bar held in single precision (WaterSteps, equation_of_state.hpp).

// Step 2: the pressure in bar of depth Z, held in single precision from here on.
template <class V>
[[gnu::always_inline]] inline typename Single<V>::type pressure_in_bar(const V& Z) {
    constexpr double G_RHO = GRAVITY * RHO_REF;
    V x = G_RHO * Z;
    x = x * PA_TO_BAR;
    return to_float(x);
}

// Steps 1 and 3 to 7, and the water's products of step 8: what DENSITY makes of the water alone.
template <class V>
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): T, S is the routine's defined order
[[gnu::always_inline]] inline WaterSteps<V> water_steps(const V& T, const V& S) {
    WaterSteps<V> water;

    // 1. Powers of temperature.
    const V T2 = T * T;
    const V T3 = T2 * T;
    const V T4 = T3 * T;

    // 3. Pure-water density minus 1000; T^5 is never formed.
    V RHO = (W1 * T) + W0;
    RHO = RHO - (W2 * T2);
    RHO = RHO + (W3 * T3);
    RHO = RHO - (W4 * T4);
    RHO = RHO + ((W5 * T4) * T);

    // 4. Coefficient of salinity.
    V A = A0 - (A1 * T);
    A = A + (A2 * T2);
    A = A - (A3 * T3);
    A = A + (A4 * T4);

    // 5. Power 1.5 of salinity: a correctly rounded square root times |S|, no pow().
    const V absS = abs_of(S);
    const V q = sqrt_of(absS) * absS;

    // 6. Coefficient of the power 1.5.
    V B = (B1 * T) + B0;
    B = B - (B2 * T2);

    // 7. One-atmosphere density minus 1000; S^2 is never formed.
    RHO = RHO + (A * S);
    RHO = RHO + (B * q);
    RHO = RHO + ((SS * S) * S);
    water.RHO = RHO;

    // 8. The sound-speed term's products of the water, which its pressure's part adds in order.
    water.CT = C_T * T;
    water.CT2 = C_T2 * T2;
    water.CS = C_S * (S - C_SREF);
    return water;
}

// Steps 8 and 9: DENSITY of `water` at the pressure P [bar] of step 2, into RHO.
template <class V>
[[gnu::always_inline]] inline void pressure_steps(const WaterSteps<V>& water,
                                                  const typename Single<V>::type& P, V& RHO) {
    using F = typename Single<V>::type;

    // 8. Sound-speed term: the first two operations in single precision.
    F y = C_P * P;
    y = y + C_0;
    V C = to_double(y);
    C = C + water.CT;
    C = C - water.CT2;
    C = C + water.CS;

    // 9. Pressure correction 1e5 P / C^2 * (1 - 2 P / C^2); 1e5 P is rounded to single.
    const V u = to_double(PA_PER_BAR * P);
    const V k = C * C;
    const V v = u / k;
    V w = to_double(P + P);
    w = w / k;
    w = ONE - w;
    RHO = water.RHO + (v * w);
}

// Every step, in its order.
template <class V>
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): T, S, Z is the routine's defined order
[[gnu::always_inline]] inline void density_steps(const V& T, const V& S, const V& Z, V& RHO) {
    const auto P = pressure_in_bar(Z);
    pressure_steps(water_steps(T, S), P, RHO);
}

}  // namespace

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): T, S, Z is the routine's defined order
[[REAL_FRAME]] void DENSITY(const double& T, const double& S, const double& Z, double& RHO) {
    density_steps(T, S, Z, RHO);
}

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): T, S is the routine's defined order
WaterSteps<double> density_water(double T, double S) { return water_steps(T, S); }

float density_pressure(double Z) { return pressure_in_bar(Z); }

double density_at(const WaterSteps<double>& water, float P) {
    double RHO = 0.0;
    pressure_steps(water, P, RHO);
    return RHO;
}

// ---- Many samples at once ---------------------------------------------------------------------------

namespace {

// The water of samples i onward: each its own, or with ONE_WATER the one water in every lane.
// (Every routine that a lane type passes through is inlined, lambdas included, even at -O0: the
// routines of each instruction set pass vectors in registers of their own.)
template <class V, bool ONE_WATER>
[[gnu::always_inline]] inline V water_at(const double* x, std::size_t i) {
    if constexpr (ONE_WATER)
        return splat<V>(*x);
    else
        return load<V>(x + i);
}

// DENSITY of every sample of `a`, V's lanes at a time; a last part shorter than the lanes is
// computed in lanes of its own, padded with zeros.
template <class V, bool ONE_WATER>
[[gnu::always_inline]] inline void density_loop(const DensitySamples& a) {
    constexpr std::size_t W = LANES<V>;
    std::size_t i = 0;
    for (; i + W <= a.n; i += W) {
        const V T = water_at<V, ONE_WATER>(a.T, i), S = water_at<V, ONE_WATER>(a.S, i), Z = load<V>(a.Z + i);
        V RHO;
        density_steps(T, S, Z, RHO);
        store(a.RHO + i, RHO);
    }
    if constexpr (W > 1) {
        if (i == a.n) return;
        constexpr std::size_t step = ONE_WATER ? 0 : 1;
        double t[W] = {}, s[W] = {}, z[W] = {}, rho[W];
        for (std::size_t k = 0; i + k < a.n; ++k) {
            t[k] = a.T[(i + k) * step];
            s[k] = a.S[(i + k) * step];
            z[k] = a.Z[i + k];
        }
        V RHO;
        density_steps(load<V>(t), load<V>(s), load<V>(z), RHO);
        store(rho, RHO);
        for (std::size_t k = 0; i + k < a.n; ++k) a.RHO[i + k] = rho[k];
    }
}

template <class V>
[[gnu::always_inline]] inline void density_loop(const DensitySamples& a) {
    if (a.one_water)
        density_loop<V, true>(a);
    else
        density_loop<V, false>(a);
}

#if defined(PYCNOVA_VECTOR_LANES)
[[PYCNOVA_TARGET_AVX2]] void density_avx2(const DensitySamples& a) { density_loop<D4>(a); }
[[PYCNOVA_TARGET_AVX512]] void density_avx512(const DensitySamples& a) { density_loop<D8>(a); }
#endif

}  // namespace

void density_lanes(LaneSet set, const DensitySamples& samples) {
    switch (set) {
#if defined(PYCNOVA_VECTOR_LANES)
        case LaneSet::sse2:
            return density_loop<D2>(samples);
        case LaneSet::avx2:
            return density_avx2(samples);
        case LaneSet::avx512:
            return density_avx512(samples);
#endif
        default:
            return density_loop<double>(samples);
    }
}

// ---- The profile's first pass, which inlines the steps above --------------------------------------

namespace {

// Levels i onward of a cast in L's lanes: the level's own DENSITY and the reference ocean's (its
// water's part given; or, with SHARED, its RHOO and volume as given), then the level's steps, each
// result stored.
template <class L, bool SHARED>
[[gnu::always_inline]] inline void first_pass_at(const LevelPass& p, const WaterSteps<L>& reference_water,
                                                 const ReferenceLevels& shared, std::size_t i) {
    const L Z = load<L>(p.z + i);
    L own, RHO, PRES, RHOO, VOLUME, DELTA;
    if constexpr (SHARED) {
        density_steps(load<L>(p.t + i), load<L>(p.s + i), Z, own);
        RHOO = load<L>(shared.rhoo + i);
        VOLUME = load<L>(shared.volume + i);
    } else {
        // One pressure for both waters.
        const auto P = pressure_in_bar(Z);
        pressure_steps(water_steps(load<L>(p.t + i), load<L>(p.s + i)), P, own);
        L reference;
        pressure_steps(reference_water, P, reference);
        reference_rest(reference, RHOO, VOLUME);
    }
    level_rest(own, VOLUME, Z, RHO, PRES, DELTA);
    store(p.rho + i, RHO);
    store(p.pres + i, PRES);
    store(p.rhoo + i, RHOO);
    store(p.delta + i, DELTA);
}

// The doubles of a cache line, and how far ahead of a level the pass asks for the lines of its
// arrays where it computes the reference ocean: the hardware's own prefetching of the eight
// streams left that pass waiting on memory for a tenth of its time (128 doubles ahead measured 3
// to 9 % faster with each cast's depths; with the reference given, asking made the pass slower).
constexpr std::size_t LINE = 8, AHEAD = 128;

// The lines of every array at value i (each is a hint; i is within the arrays).
[[gnu::always_inline]] inline void ask_ahead(const LevelPass& p, std::size_t i) {
    __builtin_prefetch(p.z + i);
    __builtin_prefetch(p.s + i);
    __builtin_prefetch(p.t + i);
    __builtin_prefetch(p.rho + i, 1);
    __builtin_prefetch(p.pres + i, 1);
    __builtin_prefetch(p.rhoo + i, 1);
    __builtin_prefetch(p.delta + i, 1);
}

// Every level of a cast, V's lanes at a time, the last levels one at a time; with UPWARD, as many
// levels of another cast's second pass beside each step (its state in registers meanwhile).
template <class V, bool SHARED, bool UPWARD>
[[gnu::always_inline]] inline void first_pass_loop(const LevelPass& p, const Water& water,
                                                   const ReferenceLevels& shared, Upward* previous) {
    const WaterSteps<V> lanes = water_steps(splat<V>(water.temperature), splat<V>(water.salinity));
    const WaterSteps<double> one = water_steps(water.temperature, water.salinity);
    Upward other{};
    if constexpr (UPWARD) other = *previous;
    std::size_t i = 0;
    for (; i + LANES<V> <= p.n; i += LANES<V>) {
        if constexpr (!SHARED)
            if (i % LINE == 0 && i + AHEAD < p.n + p.after) ask_ahead(p, i + AHEAD);
        first_pass_at<V, SHARED>(p, lanes, shared, i);
        if constexpr (UPWARD) integrate_upward(other, LANES<V>);
    }
    for (; i < p.n; ++i) first_pass_at<double, SHARED>(p, one, shared, i);
    if constexpr (UPWARD) {
        finish_upward(other);
        previous->left = 0;
    }
}

// The reference ocean given, where the first pass has few divisions, another cast's second pass
// is left to its own loop: beside it, it measured slower.
template <class V>
[[gnu::always_inline]] inline void first_pass_loop(const LevelPass& p, const Water& water,
                                                   const ReferenceLevels* shared, Upward* previous) {
    if (shared != nullptr)
        first_pass_loop<V, true, false>(p, water, *shared, nullptr);
    else if (previous != nullptr)
        first_pass_loop<V, false, true>(p, water, ReferenceLevels{}, previous);
    else
        first_pass_loop<V, false, false>(p, water, ReferenceLevels{}, nullptr);
}

#if defined(PYCNOVA_VECTOR_LANES)
[[PYCNOVA_TARGET_AVX2]] void first_pass_avx2(const LevelPass& p, const Water& water,
                                             const ReferenceLevels* shared, Upward* previous) {
    first_pass_loop<D4>(p, water, shared, previous);
}
[[PYCNOVA_TARGET_AVX512]] void first_pass_avx512(const LevelPass& p, const Water& water,
                                                 const ReferenceLevels* shared, Upward* previous) {
    first_pass_loop<D8>(p, water, shared, previous);
}
#endif

}  // namespace

void level_pass(LaneSet set, const LevelPass& p, const Water& water, const ReferenceLevels* reference,
                Upward* previous) {
    switch (set) {
#if defined(PYCNOVA_VECTOR_LANES)
        case LaneSet::sse2:
            return first_pass_loop<D2>(p, water, reference, previous);
        case LaneSet::avx2:
            return first_pass_avx2(p, water, reference, previous);
        case LaneSet::avx512:
            return first_pass_avx512(p, water, reference, previous);
#endif
        default:
            return first_pass_loop<double>(p, water, reference, previous);
    }
}

}  // namespace pycnova::detail

double pycnova::density_anomaly(double z, double s, double t) {
    double rho = 0.0;
    detail::DENSITY(t, s, z, rho);
    return rho;
}

double pycnova::density(double z, double s, double t) { return density_anomaly(z, s, t) + 1000.0; }
