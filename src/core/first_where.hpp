// The first element of an array that a rule changes, found at the speed of reading it: most arrays
// are left as they are by the rules that scan them (a range no value leaves, a decoding of nothing).
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <span>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pycnova::detail {

// The values a rule may change: those below `lowest` or above `highest`, a NaN where `nan`, and
// those equal to one of `equal` (the places not needed hold NaN, which no value equals).
struct Suspects {
    double lowest = -std::numeric_limits<double>::infinity();
    double highest = std::numeric_limits<double>::infinity();
    bool nan = false;
    std::array<double, 4> equal{
        std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN(),
        std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()};
};

// Whether a suspect is among the SUSPECT_BLOCK values from `block`: every value tested with no
// branch, two at a time in SSE2's registers (the x86-64 baseline), else one at a time.
inline constexpr std::size_t SUSPECT_BLOCK = 256;

inline bool any_suspect(const double* block, const Suspects& s) {
#if defined(__SSE2__)
    const __m128d lowest = _mm_set1_pd(s.lowest), highest = _mm_set1_pd(s.highest);
    const __m128d nan = _mm_castsi128_pd(_mm_set1_epi64x(s.nan ? -1 : 0));
    const __m128d e0 = _mm_set1_pd(s.equal[0]), e1 = _mm_set1_pd(s.equal[1]), e2 = _mm_set1_pd(s.equal[2]),
                  e3 = _mm_set1_pd(s.equal[3]);
    __m128d any = _mm_setzero_pd();
    for (std::size_t i = 0; i < SUSPECT_BLOCK; i += 2) {
        const __m128d x = _mm_loadu_pd(block + i);
        const __m128d outside = _mm_or_pd(_mm_cmplt_pd(x, lowest), _mm_cmpgt_pd(x, highest));
        const __m128d equal = _mm_or_pd(_mm_or_pd(_mm_cmpeq_pd(x, e0), _mm_cmpeq_pd(x, e1)),
                                        _mm_or_pd(_mm_cmpeq_pd(x, e2), _mm_cmpeq_pd(x, e3)));
        any = _mm_or_pd(any, _mm_or_pd(_mm_or_pd(outside, equal), _mm_and_pd(nan, _mm_cmpunord_pd(x, x))));
    }
    return _mm_movemask_pd(any) != 0;
#else
    for (std::size_t i = 0; i < SUSPECT_BLOCK; ++i) {
        const double x = block[i];
        if (x < s.lowest || x > s.highest || (s.nan && std::isnan(x)) || x == s.equal[0] || x == s.equal[1] ||
            x == s.equal[2] || x == s.equal[3])
            return true;
    }
    return false;
#endif
}

// The index of the first of `values` for which `changes` holds, values.size() where none does;
// `changes` holds for suspects alone. A block of values without a suspect is passed over whole,
// and only a block with one walked value by value.
template <typename Changes>
std::size_t first_where(std::span<const double> values, const Suspects& suspects, const Changes& changes) {
    const std::size_t n = values.size();
    std::size_t first = 0;
    for (; first + SUSPECT_BLOCK <= n; first += SUSPECT_BLOCK) {
        const double* block = values.data() + first;
        if (!any_suspect(block, suspects)) continue;
        for (std::size_t i = 0; i < SUSPECT_BLOCK; ++i)
            if (changes(block[i])) return first + i;
    }
    for (; first < n; ++first)
        if (changes(values[first])) return first;
    return n;
}

}  // namespace pycnova::detail
