// The quality flags and the range rule (quality.hpp).
#include "pycnova/quality.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "core/first_where.hpp"
#include "pycnova/ascii.hpp"
#include "pycnova/number.hpp"

namespace pycnova {

namespace {

// Decides which measured values and quality flags count as usable. NaN stands for a missing value
// throughout: the range rule overwrites bad values with it in place, and the searches for a first
// bad value pass over it. For flags, a list of accepted numbers comes from a scheme's defaults,
// from the words describing each flag, or from parsed text, and flag_accepted then tests one flag
// against such a list.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

bool present(double x) { return !std::isnan(x); }

// The words of flag_meanings that mean good data, before any _data or _value.
constexpr std::array<std::string_view, 5> GOOD_MEANINGS = {"good", "probably_good", "pass", "passed",
                                                           "accepted"};
constexpr std::array<std::string_view, 2> MEANING_SUFFIXES = {"_data", "_value"};

bool is_good_meaning(std::string_view word) {
    std::string folded = lower_case(word);
    // Each suffix is tried once, in this order, so "good_value_data" is cut down to "good", but
    // "good_data_value" stops at "good_data" and is not matched. The size test keeps a bare
    // "_data" from becoming empty.
    for (const std::string_view suffix : MEANING_SUFFIXES)
        if (folded.size() > suffix.size() && folded.ends_with(suffix))
            folded.resize(folded.size() - suffix.size());
    return std::find(GOOD_MEANINGS.begin(), GOOD_MEANINGS.end(), folded) != GOOD_MEANINGS.end();
}

// The first present value outside [lowest, highest] by `in_range`: a value below or above them (a
// NaN is neither).
std::size_t first_out_of_range(std::span<const double> values, bool (*in_range)(double),
                               const detail::Suspects& outside) {
    // A NaN fails each range comparison, so without present() the negation would report missing
    // values as out of range.
    return detail::first_where(values, outside, [in_range](double x) { return present(x) && !in_range(x); });
}

}  // namespace

bool salinity_in_range(double s) { return s >= SALINITY_LOWEST && s <= SALINITY_HIGHEST; }

bool temperature_in_range(double t) { return t >= TEMPERATURE_LOWEST && t <= TEMPERATURE_HIGHEST; }

bool depth_in_range(double z) { return z >= DEPTH_LOWEST; }

bool pressure_in_range(double dbar) { return dbar >= PRESSURE_LOWEST; }

std::size_t first_salinity_out_of_range(std::span<const double> s) {
    return first_out_of_range(s, salinity_in_range, {.lowest = SALINITY_LOWEST, .highest = SALINITY_HIGHEST});
}

std::size_t first_temperature_out_of_range(std::span<const double> t) {
    return first_out_of_range(t, temperature_in_range,
                              {.lowest = TEMPERATURE_LOWEST, .highest = TEMPERATURE_HIGHEST});
}

std::size_t apply_range_rule(std::span<double> z, std::span<double> s, std::span<double> t) {
    const std::size_t n = std::min({z.size(), s.size(), t.size()});
    std::size_t made_missing = 0;
    for (std::size_t k = 0; k < n; ++k) {
        // Taken before the values are overwritten, so a level that already lacked a value is not
        // counted, and one with two bad values counts once.
        const bool complete = present(z[k]) && present(s[k]) && present(t[k]);
        if (present(z[k]) && !depth_in_range(z[k])) z[k] = NaN;
        if (present(s[k]) && !salinity_in_range(s[k])) s[k] = NaN;
        if (present(t[k]) && !temperature_in_range(t[k])) t[k] = NaN;
        if (complete && !(present(z[k]) && present(s[k]) && present(t[k]))) ++made_missing;
    }
    return made_missing;
}

std::vector<double> default_accepted_flags(FlagScheme scheme) {
    switch (scheme) {
        case FlagScheme::argo:
            return {1.0, 2.0};
        case FlagScheme::wod:
            return {0.0};
        case FlagScheme::qartod:
            return {1.0};
        case FlagScheme::cnv:
            return {0.0};
        case FlagScheme::meanings:
            return {};
    }
    return {};
}

// Pairs the k-th word with the k-th value: 1, 2, 4 with "good_data probably_good_data bad_data"
// gives 1, 2. If the counts differ, the pairing can't be relied on and the result is empty.
std::vector<double> accepted_by_meaning(std::span<const double> flag_values, std::string_view flag_meanings) {
    std::vector<double> accepted;
    std::size_t k = 0, at = 0;
    while (true) {
        while (at < flag_meanings.size() && is_space(flag_meanings[at])) ++at;
        if (at == flag_meanings.size()) break;
        const std::size_t start = at;
        while (at < flag_meanings.size() && !is_space(flag_meanings[at])) ++at;
        if (k == flag_values.size()) return {};
        if (is_good_meaning(flag_meanings.substr(start, at - start))) accepted.push_back(flag_values[k]);
        ++k;
    }
    if (k != flag_values.size()) return {};
    return accepted;
}

// A NaN flag is accepted whatever the list holds; others need exact equality.
bool flag_accepted(double flag, std::span<const double> accepted) {
    return std::isnan(flag) || std::find(accepted.begin(), accepted.end(), flag) != accepted.end();
}

std::optional<std::vector<double>> parse_flag_list(std::string_view list) {
    std::vector<double> flags;
    while (true) {
        const std::size_t comma = list.find(',');
        double flag = 0.0;
        // One bad item rejects the whole list. NaN is refused because it equals nothing, so it
        // could never match in flag_accepted.
        if (!parse_number(list.substr(0, comma), flag) || std::isnan(flag)) return std::nullopt;
        flags.push_back(flag);
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return flags;
}

}  // namespace pycnova
