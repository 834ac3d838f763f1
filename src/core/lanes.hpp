// Lanes: the number types the exact steps are written over. A scalar double is one lane; a vector of
// 2, 4 or 8 doubles (GCC's vector extension, which clang shares) is as many, each lane rounding
// every operation exactly as the scalar does: +, -, * and / of IEEE doubles and floats, a correctly
// rounded square root, conversions between float and double. Nothing here fuses, reorders or
// approximates.
//
// The vector types are only used inside routines inlined into a routine compiled for the
// instruction set at hand (the `[[gnu::target]]` instances of density.cpp and geopotential.cpp), so
// their passing conventions never meet a call; -Wpsabi's notes about them are left out here.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__clang__)
#pragma clang diagnostic ignored "-Wpsabi"
#elif defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace pycnova::detail {

// The instruction sets the library has lanes for, narrowest first.
enum class LaneSet {
    scalar,  // one double at a time: the program's own instance
    sse2,    // 2 doubles, the x86-64 baseline
    avx2,    // 4 doubles
    avx512,  // 8 doubles (AVX-512F)
};

// The lane set the library computes in: the widest this processor runs, or a narrower one named by
// the environment variable PYCNOVA_LANES (scalar, sse2, avx2, avx512); found once.
[[nodiscard]] LaneSet best_lanes();

// The name of a lane set, as PYCNOVA_LANES takes it.
[[nodiscard]] std::string_view lane_name(LaneSet set);

// Whether this processor runs `set`.
[[nodiscard]] bool runs(LaneSet set);

// The number of doubles of a lane set.
[[nodiscard]] constexpr std::size_t lane_count(LaneSet set) {
    switch (set) {
        case LaneSet::scalar:
            return 1;
        case LaneSet::sse2:
            return 2;
        case LaneSet::avx2:
            return 4;
        case LaneSet::avx512:
            return 8;
    }
    return 1;
}

#if defined(__x86_64__)
#define PYCNOVA_VECTOR_LANES 1
#define PYCNOVA_TARGET_AVX2 gnu::target("avx2")
#define PYCNOVA_TARGET_AVX512 gnu::target("avx512f")
#endif

template <std::size_t N>
struct VectorLanes;

#if defined(PYCNOVA_VECTOR_LANES)
template <>
struct VectorLanes<2> {
    using D = double __attribute__((vector_size(16)));
    using F = float __attribute__((vector_size(8)));
    using I = std::int64_t __attribute__((vector_size(16)));
};
template <>
struct VectorLanes<4> {
    using D = double __attribute__((vector_size(32)));
    using F = float __attribute__((vector_size(16)));
    using I = std::int64_t __attribute__((vector_size(32)));
};
template <>
struct VectorLanes<8> {
    using D = double __attribute__((vector_size(64)));
    using F = float __attribute__((vector_size(32)));
    using I = std::int64_t __attribute__((vector_size(64)));
};
using D2 = VectorLanes<2>::D;
using D4 = VectorLanes<4>::D;
using D8 = VectorLanes<8>::D;
#endif

// ---- The operations the steps need, for a scalar and for each vector ----------------------------

// The single-precision type of a lane type.
template <class V>
struct Single;
template <>
struct Single<double> {
    using type = float;
};

[[gnu::always_inline]] inline float to_float(double x) { return static_cast<float>(x); }
[[gnu::always_inline]] inline double to_double(float x) { return double(x); }
[[gnu::always_inline]] inline double abs_of(double x) { return std::fabs(x); }
[[gnu::always_inline]] inline double sqrt_of(double x) { return std::sqrt(x); }

#if defined(PYCNOVA_VECTOR_LANES)
template <std::size_t N>
using VD = typename VectorLanes<N>::D;

template <>
struct Single<D2> {
    using type = VectorLanes<2>::F;
};
template <>
struct Single<D4> {
    using type = VectorLanes<4>::F;
};
template <>
struct Single<D8> {
    using type = VectorLanes<8>::F;
};

// Each lane rounded to the nearest float, as static_cast<float> does.
template <class V>
[[gnu::always_inline]] inline typename Single<V>::type to_float(const V& x) {
    return __builtin_convertvector(x, typename Single<V>::type);
}

// Each lane widened exactly.
[[gnu::always_inline]] inline D2 to_double(const VectorLanes<2>::F& x) {
    return __builtin_convertvector(x, D2);
}
[[gnu::always_inline]] inline D4 to_double(const VectorLanes<4>::F& x) {
    return __builtin_convertvector(x, D4);
}
[[gnu::always_inline]] inline D8 to_double(const VectorLanes<8>::F& x) {
    return __builtin_convertvector(x, D8);
}

// Each lane with its sign bit cleared, as fabs does (NaN and infinities included).
template <class V>
[[gnu::always_inline]] inline V abs_of(const V& x) {
    constexpr std::size_t N = sizeof(V) / sizeof(double);
    using I = typename VectorLanes<N>::I;
    I bits;
    std::memcpy(&bits, &x, sizeof x);
    bits &= INT64_MAX;
    V r;
    std::memcpy(&r, &bits, sizeof r);
    return r;
}

// Each lane's correctly rounded square root (the compiler makes it one vector instruction).
template <class V>
[[gnu::always_inline]] inline V sqrt_of(const V& x) {
    V r = x;
    for (std::size_t i = 0; i < sizeof(V) / sizeof(double); ++i) r[i] = __builtin_sqrt(x[i]);
    return r;
}
#endif

// ---- Moving lanes to and from arrays --------------------------------------------------------------

// The lane count of a lane type.
template <class V>
inline constexpr std::size_t LANES = sizeof(V) / sizeof(double);

// The lanes of V from `at` (any alignment).
template <class V>
[[gnu::always_inline]] inline V load(const double* at) {
    V v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

// Every lane of V set to x.
template <class V>
[[gnu::always_inline]] inline V splat(double x) {
    V v{};
    if constexpr (LANES<V> == 1)
        v = x;
    else
        for (std::size_t i = 0; i < LANES<V>; ++i) v[i] = x;
    return v;
}

template <class V>
[[gnu::always_inline]] inline void store(double* at, const V& v) {
    std::memcpy(at, &v, sizeof v);
}

}  // namespace pycnova::detail
