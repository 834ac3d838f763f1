// A cast as a reader gives it, whatever the format, and the one rule that makes it ready for
// compute_profile_with: the stages of every input are read (a reader per format fills a CastRecord),
// clean (clean_cast), compute (profile.hpp) and write (the client's own).
#pragma once

#include <array>
#include <cstddef>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pycnova/cf_inputs.hpp"
#include "pycnova/error.hpp"
#include "pycnova/geostrophic.hpp"

namespace pycnova {

// Who measured a cast, as far as its format says: a profiling float's platform number and cycle, a
// ship's station. Empty where the format has none, or its reader carries them apart (the NetCDF
// adapter copies a file's variables of the casts into its result whole, not cast by cast).
struct CastIdentity {
    std::string platform, cycle, station;
};

// One cast as read: its levels in the file's order, a missing value NaN, and the flags that came
// with the values. The roles of `values`, `flags` and `accepted` are those of CF_DEPTH, CF_SALINITY
// and CF_TEMPERATURE.
struct CastRecord {
    std::string id;  // the cast's name in messages and results
    CastIdentity identity;
    std::optional<Position> position;
    std::string time;  // "YYYY-MM-DDTHH:MM:SS", empty where none
    // The vertical coordinate: a depth [m, positive downward] where `pascals` is 0, else a sea
    // pressure of `pascals` Pa per unit.
    double pascals = 0.0;
    std::vector<double> z, s, t;  // per level
    // Each role's flag of each value, empty where the role has none (NaN: a value without a flag);
    // a flag over the role's whole profile (NaN: none); a flag over each whole level, a scan's,
    // empty where none.
    std::array<std::vector<double>, 3> flags;
    std::array<double, 3> profile_flags = {std::numeric_limits<double>::quiet_NaN(),
                                           std::numeric_limits<double>::quiet_NaN(),
                                           std::numeric_limits<double>::quiet_NaN()};
    std::vector<double> level_flags;
    // The flags accepted, of each role's values and profile, and of the whole levels (quality.hpp:
    // the scheme's defaults, the meanings a file gives or the user's list).
    std::array<std::span<const double>, 3> accepted;
    std::span<const double> level_accepted;
};

// How the levels' vertical order is taken: a cast deepest last or first (reversed to be deepest
// last), else refused; deepest last, else refused; or only the way down of a raw cast, each level
// not deeper than the last one kept left out.
enum class OrderRule { either, increasing, downcast };

struct CleanRules {
    bool qc = true;           // a value whose flag is not accepted is missing
    bool range_check = true;  // a salinity or temperature outside the ocean's range is missing
    OrderRule order = OrderRule::either;
    std::string_view vertical_name = {};  // the vertical coordinate's name in the words of a refused order
};

// What the rules did.
struct CleanResult {
    // Levels that had depth, salinity and temperature and lost one to a flag; that had salinity
    // and temperature and lost one to the range rule; whose vertical value was above the surface;
    // that the downcast rule left out.
    std::size_t flagged = 0, out_of_range = 0, above_surface = 0, left_out = 0;
    bool below = false, above = false;  // a vertical value below 0, above 0 (for cf_depth_sign)
    bool reversed = false;              // the levels were taken in reverse, to be deepest last
    // A refused order, at its level (from 1), with its words as the detail: under OrderRule::either
    // CF_UNORDERED or CF_REPEATED (vertical_order_error, the cast left for the caller to name), under
    // OrderRule::increasing CNV_DEPTH_NOT_INCREASING ("depth 30 after 40", "pressure 20 after 20": the values
    // as read). None where the order is taken.
    Error refused;
    // Under the downcast rule, the record's level of each level kept; else empty (every level kept).
    std::vector<std::size_t> kept;
};

// Makes `cast`'s levels ready for compute_profile_with, in place, by these steps in this order:
// 1. the quality rule (rules.qc): a value whose flag, or whose profile's flag, is not accepted is
//    missing, and every value of a level whose level flag is not;
// 2. the range rule (rules.range_check): a salinity or temperature outside its range is missing;
// 3. the surface rule: a vertical value above the surface is missing, whatever the range rule;
// 4. the vertical order by rules.order, judged on the vertical coordinate as read (a pressure's
//    depth depends on its level's water), then each pressure's depth (depth_from_pressure with the
//    level's salinity and temperature), so that `cast` holds depths in metres, deepest last.
// A refused order leaves the levels as step 3 made them, in the file's order.
[[nodiscard]] CleanResult clean_cast(CastRecord& cast, const CleanRules& rules);

// The range rule (a vertical value is the surface rule's), in place: a present salinity or
// temperature outside its range becomes NaN. Returns the levels whose salinity and temperature were
// both present before and are not after.
std::size_t apply_water_range(std::span<double> s, std::span<double> t);

}  // namespace pycnova
