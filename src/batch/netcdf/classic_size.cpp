// The classic format's header, read far enough to know where the data of every variable ends:
// magic, record count, dimensions, global attributes, then each variable's dimensions,
// attributes, type, size and offset. Big-endian throughout; CDF-5 has 64-bit counts.
#include "batch/netcdf/classic_size.hpp"

#include <algorithm>
#include <vector>

namespace batch::nc {

namespace {

struct Reader {
    std::string_view bytes;
    std::size_t at = 0;
    bool wide = false;  // CDF-5: counts and lengths of 64 bits
    bool failed = false;

    std::uint64_t take(std::size_t width) {
        if (bytes.size() - at < width) {
            failed = true;
            at = bytes.size();
            return 0;
        }
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < width; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at++]);
        return value;
    }
    std::uint64_t u32() { return take(4); }
    std::uint64_t count() { return take(wide ? 8 : 4); }
    void skip(std::uint64_t n) {
        const std::uint64_t padded = (n + 3) / 4 * 4;
        if (padded > bytes.size() - at) {
            failed = true;
            at = bytes.size();
            return;
        }
        at += static_cast<std::size_t>(padded);
    }
    void name() { skip(count()); }
};

std::uint64_t type_size(std::uint64_t type) {
    switch (type) {
        case 1:
        case 2:
        case 7:
            return 1;  // byte, char, ubyte
        case 3:
        case 8:
            return 2;  // short, ushort
        case 4:
        case 5:
        case 9:
            return 4;  // int, float, uint
        case 6:
        case 10:
        case 11:
            return 8;  // double, int64, uint64
        default:
            return 0;
    }
}

constexpr std::uint64_t TAG_DIMENSION = 10, TAG_VARIABLE = 11, TAG_ATTRIBUTE = 12;

void attributes(Reader& r) {
    const std::uint64_t tag = r.u32();
    const std::uint64_t n = r.count();
    if (tag != TAG_ATTRIBUTE && (tag != 0 || n != 0)) r.failed = true;
    for (std::uint64_t i = 0; i < n && !r.failed; ++i) {
        r.name();
        const std::uint64_t type = r.u32();
        const std::uint64_t values = r.count();
        const std::uint64_t size = type_size(type);
        if (size == 0) r.failed = true;
        r.skip(values * size);
    }
}

}  // namespace

HeaderCheck check_classic_size(std::string_view header, std::uint64_t size, std::uint64_t& declared) {
    if (header.size() < 4 || header.substr(0, 3) != "CDF") return HeaderCheck::not_classic;
    const char version = header[3];
    if (version != 1 && version != 2 && version != 5) return HeaderCheck::not_classic;
    Reader r{header};
    r.at = 4;
    r.wide = version == 5;
    const std::uint64_t records = r.count();
    const bool streaming = records == (r.wide ? ~std::uint64_t{0} : 0xffffffffu);

    std::vector<std::uint64_t> lengths;
    std::uint64_t tag = r.u32();
    std::uint64_t n = r.count();
    if (tag != TAG_DIMENSION && (tag != 0 || n != 0)) return HeaderCheck::cut;
    for (std::uint64_t i = 0; i < n && !r.failed; ++i) {
        r.name();
        lengths.push_back(r.count());
    }
    attributes(r);
    tag = r.u32();
    n = r.count();
    if (tag != TAG_VARIABLE && (tag != 0 || n != 0)) return HeaderCheck::cut;
    struct Var {
        std::uint64_t begin, bytes;  // bytes: of the whole variable, or of one record
        bool record;
    };
    std::vector<Var> vars;
    for (std::uint64_t i = 0; i < n && !r.failed; ++i) {
        r.name();
        const std::uint64_t rank = r.count();
        std::uint64_t bytes = 1;
        bool record = false;
        for (std::uint64_t k = 0; k < rank && !r.failed; ++k) {
            const std::uint64_t dim = r.count();
            if (dim >= lengths.size()) {
                r.failed = true;
                break;
            }
            if (k == 0 && lengths[dim] == 0)
                record = true;
            else
                bytes *= lengths[dim];
        }
        attributes(r);
        const std::uint64_t type = r.u32();
        (void)r.count();  // vsize: not to be trusted for large variables, computed instead
        const std::uint64_t begin = r.take(version == 1 ? 4 : 8);
        vars.push_back({begin, bytes * type_size(type), record});
    }
    if (r.failed) return HeaderCheck::cut;

    // Records interleave the record variables, each padded to 4 bytes unless it is the only one.
    const std::size_t record_vars = static_cast<std::size_t>(
        std::count_if(vars.begin(), vars.end(), [](const Var& v) { return v.record; }));
    std::uint64_t record_size = 0;
    for (const Var& v : vars)
        if (v.record) record_size += record_vars == 1 ? v.bytes : (v.bytes + 3) / 4 * 4;
    std::uint64_t end = r.at;
    for (const Var& v : vars) {
        if (!v.record)
            end = std::max(end, v.begin + v.bytes);
        else if (!streaming && records > 0)
            end = std::max(end, v.begin + (records - 1) * record_size + v.bytes);
    }
    declared = end;
    return size < end ? HeaderCheck::cut : HeaderCheck::whole;
}

// The superblock: the signature, its version, then (version 0 and 1) the versions of its parts and
// the sizes of offsets and lengths, or (version 2 and 3) those sizes at once; then the base address
// and, two offsets on, the end-of-file address relative to it, little-endian.
HeaderCheck check_hdf5_size(std::string_view header, std::uint64_t size, std::uint64_t& declared) {
    constexpr std::string_view SIGNATURE = "\x89HDF\r\n\x1a\n";
    if (header.substr(0, SIGNATURE.size()) != SIGNATURE || header.size() < 16)
        return HeaderCheck::not_classic;
    const auto version = static_cast<unsigned char>(header[8]);
    std::size_t width = 0, at = 0;
    if (version >= 2) {
        width = static_cast<unsigned char>(header[9]);
        at = 12;
    } else {
        width = static_cast<unsigned char>(header[13]);
        at = version == 0 ? 24 : 28;
    }
    if (width == 0 || width > 8) return HeaderCheck::not_classic;
    const auto address = [&](std::size_t offset) {
        std::uint64_t value = 0;
        for (std::size_t i = width; i-- > 0;)
            value = value << 8 | static_cast<unsigned char>(header[offset + i]);
        return value;
    };
    if (header.size() < at + 3 * width) return HeaderCheck::cut;
    declared = address(at) + address(at + 2 * width);
    return size < declared ? HeaderCheck::cut : HeaderCheck::whole;
}

}  // namespace batch::nc
