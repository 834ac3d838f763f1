// The NetCDF inputs' checks on any bytes. The size check of headers: the classic header walk and
// the HDF5 superblock must neither read out of bounds nor loop, whatever counts and lengths the
// bytes claim, and a file they call whole must be at least as long as the size they declare. The
// core's rule over the attributes and variables the same bytes describe: choosing the inputs, their
// layout and their decoding never fails but with words, a choice points at variables of the file,
// and a decoded number is the stored one wherever no packing changes it.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "batch/netcdf/classic_size.hpp"
#include "pycnova/cf_inputs.hpp"

namespace {

// The bytes read from the front, zeros once they run out.
struct Bytes {
    std::string_view data;
    std::uint8_t next() {
        if (data.empty()) return 0;
        const auto b = static_cast<std::uint8_t>(data.front());
        data.remove_prefix(1);
        return b;
    }
    double number() {
        std::uint64_t bits = 0;
        for (int k = 0; k < 8; ++k) bits = bits << 8 | next();
        double x = 0.0;
        std::memcpy(&x, &bits, sizeof x);
        return next() % 2 ? x : static_cast<double>(static_cast<std::int8_t>(bits & 0xff));
    }
    std::string text() {
        const std::size_t n = next() % 8;
        std::string t;
        for (std::size_t k = 0; k < n; ++k) t.push_back(static_cast<char>(next()));
        return t;
    }
};

// The names and texts the rule reads, one of which an attribute takes where a byte says so.
constexpr std::array<std::string_view, 14> ATTRIBUTES = {
    "scale_factor", "add_offset", "_FillValue",       "missing_value",     "valid_range",
    "valid_min",    "valid_max",  "_Unsigned",        "standard_name",     "positive",
    "units",        "axis",       "sample_dimension", "instance_dimension"};
constexpr std::array<std::string_view, 14> TEXTS = {"true",
                                                    "up",
                                                    "down",
                                                    "m",
                                                    "km",
                                                    "depth",
                                                    "height",
                                                    "sea_water_salinity",
                                                    "sea_water_practical_salinity",
                                                    "sea_water_temperature",
                                                    "Y",
                                                    "X",
                                                    "degrees_north",
                                                    "obs"};
constexpr std::array<std::string_view, 6> NAMES = {"z", "s", "t", "obs", "depth", "lat"};

pycnova::CfFile described(Bytes& b) {
    pycnova::CfFile file;
    const std::size_t dims = 1 + b.next() % 3;
    for (std::size_t d = 0; d < dims; ++d)
        file.dimensions.push_back({std::string(NAMES[b.next() % NAMES.size()]), b.next() % 5u});
    const std::size_t vars = b.next() % 6;
    for (std::size_t v = 0; v < vars; ++v) {
        pycnova::CfStoredVariable var;
        var.name = NAMES[b.next() % NAMES.size()];
        var.type = static_cast<pycnova::CfType>(b.next() % 13);
        for (std::size_t k = b.next() % 3; k > 0; --k) var.dims.push_back(b.next() % dims);
        for (std::size_t a = b.next() % 5; a > 0; --a) {
            pycnova::CfAttribute attribute;
            attribute.name = ATTRIBUTES[b.next() % ATTRIBUTES.size()];
            attribute.type = static_cast<pycnova::CfType>(b.next() % 13);
            if (pycnova::cf_numeric(attribute.type)) {
                for (std::size_t k = b.next() % 3; k > 0; --k) attribute.numbers.push_back(b.number());
            } else {
                attribute.text = b.next() % 2 ? std::string(TEXTS[b.next() % TEXTS.size()]) : b.text();
            }
            var.attributes.push_back(std::move(attribute));
        }
        file.variables.push_back(std::move(var));
    }
    return file;
}

void check_rule(std::string_view bytes) {
    Bytes b{bytes};
    const pycnova::CfFile file = described(b);
    const pycnova::CfRequest request{{b.next() % 4 ? "" : "z", b.next() % 4 ? "" : "s", ""},
                                     pycnova::CfNaming::option};
    const pycnova::CfChoice choice = pycnova::cf_choose_inputs(file, request);
    if (static_cast<bool>(choice.error) == choice.error.detail.empty()) std::abort();
    if (!choice.error) {
        for (const std::size_t i : choice.inputs)
            if (i >= file.variables.size()) std::abort();
        const pycnova::CfLayout layout = pycnova::cf_layout(file, choice);
        if (!layout.error && layout.kind == pycnova::CfLayout::Kind::grid &&
            layout.depth_axis >= std::max<std::size_t>(layout.shape.size(), 1))
            std::abort();
    }
    for (const pycnova::CfStoredVariable& v : file.variables) {
        (void)pycnova::cf_axis_kind(v);
        const pycnova::CfDecodingResult d = pycnova::cf_decoding(v, "salinity");
        if (d.error) continue;
        const double x = b.number();
        const double y = pycnova::cf_decoded(d.decoding, x);
        const bool plain =
            !d.decoding.scaled && !d.decoding.offset && !d.decoding.negate && d.decoding.wrap == 0.0;
        if (plain && !std::isnan(y) && y != x) std::abort();
        if (std::isnan(x) && !std::isnan(y)) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (const std::uint64_t file_size : {std::uint64_t{size}, std::uint64_t{size} * 2, std::uint64_t{0}}) {
        std::uint64_t declared = 0;
        const auto classic = batch::nc::check_classic_size(bytes, file_size, declared);
        if (classic == batch::nc::HeaderCheck::whole && file_size < declared) std::abort();
        declared = 0;
        const auto hdf5 = batch::nc::check_hdf5_size(bytes, file_size, declared);
        if (hdf5 == batch::nc::HeaderCheck::whole && file_size < declared) std::abort();
    }
    check_rule(bytes);
    return 0;
}
