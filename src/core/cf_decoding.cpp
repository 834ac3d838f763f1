// How a variable's stored values become numbers: its packing attributes checked and read into a
// CfDecoding, as the NetCDF User Guide's conventions have them.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "core/first_where.hpp"
#include "pycnova/ascii.hpp"
#include "pycnova/cf_inputs.hpp"

namespace pycnova {

namespace {

// The type's default fill value, which marks a value never written where no _FillValue is given;
// bytes have none (the User Guide's values).
std::optional<double> default_fill(CfType type) {
    switch (type) {
        case CfType::i16:
            return -32767.0;
        case CfType::u16:
            return 65535.0;
        case CfType::i32:
            return -2147483647.0;
        case CfType::u32:
            return 4294967295.0;
        case CfType::i64:
            return static_cast<double>(-9223372036854775806LL);
        case CfType::u64:
            return static_cast<double>(18446744073709551614ULL);
        case CfType::f32:
            return static_cast<double>(9.9692099683868690e+36F);
        case CfType::f64:
            return 9.9692099683868690e+36;
        default:
            return std::nullopt;
    }
}

// 2^bits of a signed integer type, which _Unsigned "true" reads as unsigned; 0 for any other.
double type_wrap(CfType type) {
    switch (type) {
        case CfType::i8:
            return 256.0;
        case CfType::i16:
            return 65536.0;
        case CfType::i32:
            return 4294967296.0;
        default:
            return 0.0;
    }
}

// How many numbers a packing attribute holds.
enum class Count { one, two, some };

// The numbers of attribute `name` of `v`, none where it is absent; a refusal in `error` where it
// is not numbers of the count `count`.
std::optional<std::vector<double>> numbers_of(const CfStoredVariable& v, const char* name, Count count,
                                              std::string& error) {
    const CfAttribute* a = cf_attribute(v, name);
    if (a == nullptr || !error.empty()) return std::nullopt;
    const char* wanted = count == Count::two ? "two numbers" : "a number";
    if (!cf_numeric(a->type)) {
        const bool text = a->type == CfType::text || a->type == CfType::string;
        error = std::string(name) + " must be " + wanted + (text ? ", not text" : "");
        return std::nullopt;
    }
    const std::size_t n = a->numbers.size();
    const bool fits = count == Count::two ? n == 2 : count == Count::one ? n == 1 : n >= 1;
    if (!fits) {
        error = std::string(name) + " must be " + (count == Count::two ? "two numbers" : "one number") +
                (count == Count::some ? " or more" : "") + ", not " + std::to_string(n);
        return std::nullopt;
    }
    return a->numbers;
}

}  // namespace

CfDecodingResult cf_decoding(const CfStoredVariable& v, std::string_view role) {
    CfDecodingResult result;
    CfDecoding& d = result.decoding;
    std::string error;
    if (const CfAttribute* u = cf_attribute(v, "_Unsigned");
        u != nullptr && u->type == CfType::text && lower_case(u->text) == "true")
        d.wrap = type_wrap(v.type);
    // The attributes' values as stored values: an unsigned type's read as unsigned.
    const auto stored = [&](std::optional<std::vector<double>> values) {
        if (!values) return std::vector<double>{};
        for (double& x : *values)
            if (d.wrap > 0.0 && x < 0.0) x += d.wrap;
        return *values;
    };
    if (const auto scale = numbers_of(v, "scale_factor", Count::one, error)) {
        d.scaled = true;
        d.scale = (*scale)[0];
    }
    if (const auto add = numbers_of(v, "add_offset", Count::one, error)) {
        d.offset = true;
        d.add = (*add)[0];
    }
    const std::vector<double> fill = stored(numbers_of(v, "_FillValue", Count::one, error));
    const std::vector<double> missing = stored(numbers_of(v, "missing_value", Count::some, error));
    const std::vector<double> range = stored(numbers_of(v, "valid_range", Count::two, error));
    const std::vector<double> low = stored(numbers_of(v, "valid_min", Count::one, error));
    const std::vector<double> high = stored(numbers_of(v, "valid_max", Count::one, error));
    if (!error.empty()) {
        result.error = error_of(catalogue::CF_REFUSED, std::string(role) + " " + v.name + ": " + error);
        return result;
    }
    if (!fill.empty())
        d.missing.push_back(fill[0]);
    else if (const auto type_fill = default_fill(v.type))
        d.missing.push_back(*type_fill);
    d.missing.insert(d.missing.end(), missing.begin(), missing.end());
    if (!range.empty()) {
        d.lowest = range[0];
        d.highest = range[1];
    } else if (!low.empty() || !high.empty()) {
        if (!low.empty()) d.lowest = low[0];
        if (!high.empty()) d.highest = high[0];
    } else if (!fill.empty() && fill[0] > 0.0) {
        d.highest = std::nextafter(fill[0], -std::numeric_limits<double>::infinity());
    } else if (!fill.empty() && fill[0] < 0.0) {
        d.lowest = std::nextafter(fill[0], std::numeric_limits<double>::infinity());
    }
    return result;
}

std::size_t cf_first_decoded_change(const CfDecoding& d, std::span<const double> values) {
    const auto changes = [&d](double x) {
        return std::bit_cast<std::uint64_t>(cf_decoded(d, x)) != std::bit_cast<std::uint64_t>(x);
    };
    detail::Suspects suspects{.lowest = d.lowest, .highest = d.highest, .nan = true};
    if (d.wrap > 0.0 || d.scaled || d.offset || d.negate || d.missing.size() > suspects.equal.size()) {
        // Arithmetic to do, or many missing values: every value is a suspect (below 0, above it, 0
        // itself or NaN).
        suspects.lowest = suspects.highest = suspects.equal[0] = 0.0;
    } else {
        // A value changes only where it is missing: a NaN (made the one quiet NaN), a value outside
        // the valid range, or one of the missing values.
        std::copy(d.missing.begin(), d.missing.end(), suspects.equal.begin());
    }
    return detail::first_where(values, suspects, changes);
}

}  // namespace pycnova
