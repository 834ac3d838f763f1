// Which lanes this processor runs, asked of the processor itself (CPUID, and whether the system
// saves the wider registers), and the set the library computes in, found once.
#include "core/lanes.hpp"

#include <cstdlib>
#include <initializer_list>
#include <string_view>

namespace pycnova::detail {

namespace {

struct LaneName {
    LaneSet set;
    std::string_view name;
};
constexpr LaneName LANE_NAMES[] = {
    {LaneSet::scalar, "scalar"},
    {LaneSet::sse2, "sse2"},
    {LaneSet::avx2, "avx2"},
    {LaneSet::avx512, "avx512"},
};

}  // namespace

bool runs(LaneSet set) {
#if defined(PYCNOVA_VECTOR_LANES)
    switch (set) {
        case LaneSet::scalar:
        case LaneSet::sse2:
            return true;
        case LaneSet::avx2:
            return __builtin_cpu_supports("avx2") != 0;
        case LaneSet::avx512:
            return __builtin_cpu_supports("avx512f") != 0;
    }
    return false;
#else
    return set == LaneSet::scalar;
#endif
}

std::string_view lane_name(LaneSet set) {
    for (const LaneName& n : LANE_NAMES)
        if (n.set == set) return n.name;
    return "scalar";
}

LaneSet best_lanes() {
    static const LaneSet best = [] {
        // PYCNOVA_LANES names a narrower set to compute in (every set gives the same bits), so that
        // each can be compared with the others on one machine.
        LaneSet cap = LaneSet::avx512;
        const char* const asked = std::getenv("PYCNOVA_LANES");
        for (const LaneName& n : LANE_NAMES)
            if (asked != nullptr && n.name == asked) cap = n.set;
        for (const LaneSet set : {LaneSet::avx512, LaneSet::avx2, LaneSet::sse2})
            if (set <= cap && runs(set)) return set;
        return LaneSet::scalar;
    }();
    return best;
}

}  // namespace pycnova::detail
