// The order of a cruise's stations (cnv.hpp).
#include <algorithm>
#include <numeric>

#include "pycnova/cnv.hpp"

namespace pycnova {

std::vector<std::size_t> cruise_order(std::span<const CruiseStationKey> stations) {
    std::vector<std::size_t> order(stations.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    const auto before = [&](std::size_t i, std::size_t j) {
        const CruiseStationKey& x = stations[i];
        const CruiseStationKey& y = stations[j];
        if (x.argument != y.argument) return x.argument < y.argument;
        if (x.start_iso.empty() != y.start_iso.empty()) return y.start_iso.empty();
        if (x.start_iso != y.start_iso) return x.start_iso < y.start_iso;
        return x.name < y.name;
    };
    std::stable_sort(order.begin(), order.end(), before);
    return order;
}

}  // namespace pycnova
