// A NetCDF input computed into its result in slabs: whole columns read together (a range of the
// outer dimensions with every level, or a run of whole profiles of a ragged array), computed by the
// workers a piece at a time and written back in place. The NetCDF library is not safe from many
// threads, so the calling thread alone reads and writes, one slab ahead of the writing: memory is
// bounded by the slab, never by the file, and the result is the same whatever the workers or the
// slabs. A slab is large and its calls few: the library reads each buffer it is to overwrite
// before writing it, which costs nothing only at the file's end, so a slab is cut where each
// variable's part of it is one run of the file whenever the bound allows (a grid's whole levels),
// the variables are written in the file's order, and the library's buffers are sized to the runs.
#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "batch/inputs/inputs.hpp"
#include "batch/netcdf/classic_size.hpp"
#include "batch/netcdf/layout.hpp"
#include "batch/netcdf/netcdf.hpp"
#include "batch/netcdf/result.hpp"
#include "batch/options.hpp"
#include "batch/outputs/result_file.hpp"
#include "batch/outputs/velocities.hpp"
#include "batch/run/messages.hpp"
#include "batch/run/progress.hpp"
#include "platform/platform.hpp"
#include "pycnova/cast.hpp"
#include "pycnova/cf_inputs.hpp"
#include "pycnova/echo.hpp"
#include "pycnova/grid_velocity.hpp"
#include "pycnova/place.hpp"
#include "pycnova/profile.hpp"
#include "pycnova/quality.hpp"

using pycnova::echoed;

namespace batch {

const bool NETCDF_SUPPORTED = true;

namespace {

using nc::Layout;
using nc::QUANTITIES;

// Values of each input variable in a slab, at most about this many: a grid's whole levels where
// they fit (Levitus' 20 levels of 180 x 360), else a range of rows of every level. The environment's
// PYCNOVA_SLAB_VALUES sets another bound, for the tests of slab edges and for measurements.
constexpr std::size_t SLAB_VALUES = std::size_t{1} << 21;
// Slabs read, computed or written at once: one computed while another is written and the next read.
constexpr std::size_t SLABS_IN_FLIGHT = 2;
// Values of a slab that one worker takes at a time, at most about this many (at least one column).
constexpr std::size_t PIECE_VALUES = std::size_t{1} << 13;
// The NetCDF library's buffer for the result and for the input, in bytes: about an eighth of a run
// of a slab in the file, so that a run's first and last buffers, the only ones it covers in part,
// are a small part of it; within these bounds.
constexpr std::size_t LEAST_BUFFER = std::size_t{1} << 14;
constexpr std::size_t MOST_BUFFER = std::size_t{1} << 20;
constexpr std::size_t BUFFERS_PER_RUN = 8;
// The chunk cache of a netCDF-4 input variable, in bytes, at most.
constexpr std::size_t MOST_CHUNK_CACHE = std::size_t{64} << 20;

// The bound on a slab's values: the environment's when it is a count, else SLAB_VALUES.
std::size_t slab_values() {
    const char* given = std::getenv("PYCNOVA_SLAB_VALUES");
    if (given == nullptr) return SLAB_VALUES;
    std::size_t n = 0;
    const std::string_view text(given);
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    return error == std::errc{} && end == text.data() + text.size() && n > 0 ? n : SLAB_VALUES;
}

// A buffer for runs of `bytes`.
std::size_t buffer_for(std::size_t bytes) {
    const std::size_t wanted = std::clamp(bytes / BUFFERS_PER_RUN, LEAST_BUFFER, MOST_BUFFER);
    return std::bit_floor(wanted);
}

// The counts of the columns computed.
struct Counts {
    std::uint64_t columns = 0, levels = 0;  // every column, and the valid levels
    std::uint64_t without_reference = 0, empty = 0, with_reference = 0;
    std::uint64_t above_surface = 0;              // depths above the shallowest taken, made missing
    std::uint64_t flagged = 0, out_of_range = 0;  // levels the quality and range rules made missing
    bool below = false, above = false;            // a depth below 0, above 0, as read
    // The first column whose depths are neither increasing nor decreasing, and why.
    std::optional<std::size_t> unordered;
    std::string unordered_text;
};

// An allocator whose vectors leave their new values unset: a slab's values are each read or
// computed before they are used, and zeroing them first would touch every page once more.
template <class T>
struct Unset {
    using value_type = T;
    Unset() = default;
    template <class U>
    explicit Unset(const Unset<U>& /*other*/) {}
    T* allocate(std::size_t n) { return std::allocator<T>{}.allocate(n); }
    void deallocate(T* p, std::size_t n) { std::allocator<T>{}.deallocate(p, n); }
    template <class U>
    void construct(U* p) {
        ::new (static_cast<void*>(p)) U;
    }
    bool operator==(const Unset& /*other*/) const { return true; }
};
using Values = std::vector<double, Unset<double>>;

struct Slab {
    std::vector<std::size_t> start, count;  // the hyperslab of salinity and temperature
    std::vector<std::size_t> lengths;       // ragged: the levels of each profile in it
    std::vector<std::size_t> offsets;       // ragged: where each profile starts, and the end
    std::size_t first_profile = 0;          // ragged: the profile of the first of them
    // ragged by variable: the levels of each cast's salinity and temperature, and where their runs
    // of the file start
    std::array<std::vector<std::size_t>, 3> role_lengths;
    // ragged by variable: the flag of each cast's whole profile of salinity and temperature, NaN
    // where none is read
    std::array<std::vector<double>, 3> profile_flags;
    std::array<std::size_t, 3> role_start{};
    Values z, s, t;  // z: only where depth is over the data's dimensions
    // ragged by variable: the flags of depth, salinity and temperature at each level, NaN where none;
    // a profiling float's grid: the flags of each input's values as read
    std::array<Values, 3> flags;
    // A profiling float's: each input's adjusted values as stored, and their flags.
    Values adjusted[3], adjusted_flags[3];
    // The results of the last three quantities; the first two take the place of salinity and
    // temperature (result_of), each value written by the worker that read it, once it has.
    Values more[QUANTITIES - 2];
    std::size_t columns = 0, pieces = 0, columns_per_piece = 1;
    std::vector<Counts> counts;   // of each piece
    std::size_t pieces_left = 0;  // under the pool's lock
    // With --velocities over a collection of casts: each column's station, where it has one.
    std::vector<pycnova::StationLevels> stations;
    std::vector<char> stationed;

    std::size_t size() const {
        std::size_t n = 1;
        for (const std::size_t c : count) n *= c;
        return n;
    }
};

// The scratch of one worker: a column gathered from its slab, as a cast, or the columns of a piece
// that share the grid's depths.
struct Column {
    pycnova::CastRecord cast;
    std::vector<double> z, s, t, out[QUANTITIES];
    std::vector<int> outcomes;          // of each column of a piece computed at once
    std::vector<std::ptrdiff_t> bases;  // where in the slab each such column's first level is
};

// The valid levels of a cast: depth, salinity and temperature all present.
std::uint64_t valid_levels(const pycnova::CastRecord& c) {
    std::uint64_t valid = 0;
    for (std::size_t i = 0; i < c.z.size(); ++i)
        valid += !std::isnan(c.z[i]) && !std::isnan(c.s[i]) && !std::isnan(c.t[i]) ? 1u : 0u;
    return valid;
}

struct Plan {
    const Layout& layout;
    std::size_t bound = SLAB_VALUES;  // the values of a slab, at most about this many
    std::vector<double> depths;       // grid with depth over its levels only: depth of each level
    std::vector<double> depth_flags;  // and the flag of each, where depth has flags
    bool reversed = false;            // and whether they decrease, to be taken deepest last
    // Grid: the axes other than the levels, the one split into ranges, and the rows of a range.
    std::vector<std::size_t> outer_axes;
    std::size_t split = 0, rows = 1, outer = 1, ranges = 0;
    std::size_t slabs = 0;
    // Ragged: where the next slab starts, and the row sizes read ahead.
    std::size_t next_profile = 0, next_obs = 0, block_first = 0;
    std::vector<long long> block;
    // Ragged by variable: where the next slab's salinity and temperature start, and their row sizes.
    std::array<std::size_t, 3> next_role_obs{};
    std::array<std::vector<long long>, 3> role_blocks;
    std::array<std::vector<double>, 3> profile_blocks;  // and their casts' profile flags
    std::vector<double> accepted;                       // the flags accepted
    bool qc = false;                                    // whether a flag not accepted makes its value missing
    // A profiling float's grid: the flags accepted of each input, those --qc gives, else those the
    // flags' meanings accept, else a float's 1 and 2.
    std::array<std::vector<double>, 3> float_accepted;
    bool section = false;  // the casts make a section (--velocities on a collection of casts)
};

// The roles of the inputs with row sizes of their own beside depth's.
constexpr std::array<std::size_t, 2> OWN_ROWS = {pycnova::CF_SALINITY, pycnova::CF_TEMPERATURE};

// Reads `count` row sizes of `v` from cast `first` into `out`.
void read_row_sizes(int ncid, const nc::Variable& v, std::size_t first, std::size_t count,
                    std::vector<long long>& out) {
    out.resize(count);
    nc::check(nc_get_vara_longlong(ncid, v.id, &first, &count, out.data()), "reading " + v.name);
}

// Every slab of a grid: a range of `rows` along the axis `split` of the outer axes, each axis
// before it at one index, every axis after it and the levels whole; the ranges of an axis as even
// as they divide.
void plan_grid(Plan& p) {
    const Layout& l = p.layout;
    for (std::size_t a = 0; a < l.shape.size(); ++a)
        if (a != l.depth_axis) p.outer_axes.push_back(a);
    const std::size_t levels = l.shape.empty() ? 1 : l.shape[l.depth_axis];
    if (std::find(l.shape.begin(), l.shape.end(), 0) != l.shape.end()) return;  // no column
    if (p.outer_axes.empty()) {
        p.slabs = 1;
        return;
    }
    std::size_t inner = levels;  // values of one index of the split axis
    std::size_t j = p.outer_axes.size() - 1;
    for (; j > 0 && inner * l.shape[p.outer_axes[j]] <= p.bound; --j) inner *= l.shape[p.outer_axes[j]];
    p.split = j;
    const std::size_t extent = l.shape[p.outer_axes[j]];
    const std::size_t most = std::clamp<std::size_t>(p.bound / inner, 1, extent);
    p.ranges = (extent + most - 1) / most;
    p.rows = (extent + p.ranges - 1) / p.ranges;
    p.ranges = (extent + p.rows - 1) / p.rows;
    for (std::size_t k = 0; k < j; ++k) p.outer *= l.shape[p.outer_axes[k]];
    p.slabs = p.outer * p.ranges;
}

void cut_grid(const Plan& p, std::size_t i, Slab& slab) {
    const Layout& l = p.layout;
    slab.start.assign(l.shape.size(), 0);
    slab.count = l.shape;
    if (p.outer_axes.empty()) return;
    std::size_t outer = i / p.ranges;
    for (std::size_t k = p.split; k-- > 0;) {
        const std::size_t axis = p.outer_axes[k];
        slab.start[axis] = outer % l.shape[axis];
        slab.count[axis] = 1;
        outer /= l.shape[axis];
    }
    const std::size_t axis = p.outer_axes[p.split];
    slab.start[axis] = (i % p.ranges) * p.rows;
    slab.count[axis] = std::min(p.rows, l.shape[axis] - slab.start[axis]);
}

// The next run of whole profiles of a ragged array, about `bound` levels (at least one profile).
bool cut_ragged(int ncid, Plan& p, Slab& slab) {
    const Layout& l = p.layout;
    const bool by_variable = l.kind == Layout::Kind::ragged_by_variable;
    slab.lengths.clear();
    for (auto& lengths : slab.role_lengths) lengths.clear();
    for (auto& flags : slab.profile_flags) flags.clear();
    slab.first_profile = p.next_profile;
    std::size_t levels = 0;
    while (p.next_profile < l.profiles) {
        if (p.next_profile >= p.block_first + p.block.size()) {
            p.block_first = p.next_profile;
            const std::size_t count = std::min<std::size_t>(p.bound, l.profiles - p.block_first);
            read_row_sizes(ncid, l.row_size, p.block_first, count, p.block);
            if (by_variable)
                for (const std::size_t role : OWN_ROWS)
                    read_row_sizes(ncid, l.row_sizes[role], p.block_first, count, p.role_blocks[role]);
            if (by_variable && p.qc)
                for (const std::size_t role : OWN_ROWS) {
                    if (!l.profile_flags[role]) continue;
                    p.profile_blocks[role].resize(count);
                    const std::size_t start = p.block_first;
                    nc::read_values(ncid, *l.profile_flags[role], &start, &count, count,
                                    p.profile_blocks[role].data());
                }
        }
        const std::size_t at = p.next_profile - p.block_first;
        const long long n = p.block[at];
        if (n < 0) throw nc::FileError(pycnova::cf_row_size_text({}, l.row_size.name, n, {}, 0));
        const auto length = static_cast<std::size_t>(n);
        if (!slab.lengths.empty() && levels + length > p.bound) break;
        // A cast's values of salinity and temperature are those of its first levels of depth.
        if (by_variable)
            for (const std::size_t role : OWN_ROWS) {
                const long long own = p.role_blocks[role][at];
                const std::string refused = pycnova::cf_row_size_text(
                    pycnova::cast_place_text(std::array{l.profile_dim}, std::array{p.next_profile}),
                    l.row_sizes[role].name, own, l.row_size.name, length);
                if (!refused.empty()) throw nc::FileError(refused);
                slab.role_lengths[role].push_back(static_cast<std::size_t>(own));
                slab.profile_flags[role].push_back(p.qc && l.profile_flags[role] ? p.profile_blocks[role][at]
                                                                                 : std::nan(""));
            }
        slab.lengths.push_back(length);
        levels += length;
        ++p.next_profile;
    }
    if (slab.lengths.empty()) return false;
    if (p.next_obs + levels > l.shape[0])
        throw nc::FileError(
            pycnova::cf_rows_beyond_text(l.row_size.name, (by_variable ? l.z : l.s).var.name));
    slab.start = {p.next_obs};
    slab.count = {levels};
    p.next_obs += levels;
    if (by_variable)
        for (const std::size_t role : OWN_ROWS) {
            std::size_t own = 0;
            for (const std::size_t n : slab.role_lengths[role]) own += n;
            const nc::Values& v = role == pycnova::CF_SALINITY ? l.s : l.t;
            if (p.next_role_obs[role] + own > nc::dimension_length(ncid, v.var.dims[0]))
                throw nc::FileError(pycnova::cf_rows_beyond_text(l.row_sizes[role].name, v.var.name));
            slab.role_start[role] = p.next_role_obs[role];
            p.next_role_obs[role] += own;
        }
    return true;
}

// The levels of a grid slab's columns: each column's levels `stride` apart.
std::size_t grid_levels(const Layout& l, const Slab& slab) { return slab.count[l.depth_axis]; }
std::size_t grid_stride(const Layout& l, const Slab& slab) {
    std::size_t stride = 1;
    for (std::size_t a = l.depth_axis + 1; a < slab.count.size(); ++a) stride *= slab.count[a];
    return stride;
}

// The columns of the slab, and how they are shared into pieces for the workers.
void divide_slab(const Layout& l, Slab& slab) {
    std::size_t levels = 1;
    if (l.kind != Layout::Kind::grid) {
        slab.columns = slab.lengths.size();
        slab.offsets.assign(1, 0);
        for (const std::size_t n : slab.lengths) slab.offsets.push_back(slab.offsets.back() + n);
        levels = std::max<std::size_t>(1, slab.columns == 0 ? 1 : slab.size() / slab.columns);
    } else {
        levels = grid_levels(l, slab);
        slab.columns = levels == 0 ? 0 : slab.size() / levels;
    }
    slab.columns_per_piece = std::max<std::size_t>(1, PIECE_VALUES / std::max<std::size_t>(1, levels));
    slab.pieces = (slab.columns + slab.columns_per_piece - 1) / slab.columns_per_piece;
    slab.counts.assign(slab.pieces, Counts{});
}

// Reads the run of `v` that starts at `start` and holds each cast's first `lengths` levels into
// `out`, each cast's at its levels of depth (`offsets`), NaN at the levels past its own.
void read_own_rows(int ncid, const nc::Values& v, std::size_t start, const std::vector<std::size_t>& lengths,
                   const std::vector<std::size_t>& offsets, std::vector<double>& run, Values& out) {
    std::size_t count = 0;
    for (const std::size_t n : lengths) count += n;
    run.resize(count);
    if (count > 0) nc::read_stored(ncid, v, &start, &count, run.data());
    std::size_t from = 0;
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        const std::size_t levels = offsets[i + 1] - offsets[i];
        for (std::size_t k = 0; k < levels; ++k)
            out[offsets[i] + k] = k < lengths[i] ? run[from + k] : std::nan("");
        from += lengths[i];
    }
}

void read_by_variable(int ncid, const Plan& p, Slab& slab) {
    const Layout& l = p.layout;
    const std::size_t n = slab.size();
    for (auto* v : {&slab.z, &slab.s, &slab.t}) v->resize(n);
    for (auto& o : slab.more) o.resize(n);
    divide_slab(l, slab);
    if (n > 0) nc::read_stored(ncid, l.z, slab.start.data(), slab.count.data(), slab.z.data());
    std::vector<double> rows;  // scratch for a variable's own rows
    for (const std::size_t role : OWN_ROWS)
        read_own_rows(ncid, role == pycnova::CF_SALINITY ? l.s : l.t, slab.role_start[role],
                      slab.role_lengths[role], slab.offsets, rows,
                      role == pycnova::CF_SALINITY ? slab.s : slab.t);
    for (std::size_t role = 0; role < slab.flags.size(); ++role) {
        slab.flags[role].clear();
        if (!p.qc || !l.flags[role]) continue;
        slab.flags[role].resize(n);
        if (role == pycnova::CF_DEPTH) {
            if (n > 0)
                nc::read_stored(ncid, *l.flags[role], slab.start.data(), slab.count.data(),
                                slab.flags[role].data());
        } else {
            read_own_rows(ncid, *l.flags[role], slab.role_start[role], slab.role_lengths[role], slab.offsets,
                          rows, slab.flags[role]);
        }
    }
}

void read_slab(int ncid, const Plan& p, Slab& slab) {
    const Layout& l = p.layout;
    if (l.kind == Layout::Kind::ragged_by_variable) {
        read_by_variable(ncid, p, slab);
        return;
    }
    const std::size_t n = slab.size();
    for (auto* v : {&slab.s, &slab.t}) v->resize(n);
    const bool z_here = l.kind == Layout::Kind::ragged || l.z_full;
    if (z_here) slab.z.resize(n);
    // As stored: the workers unpack them, each value once as they gather its column.
    if (n > 0) {
        nc::read_stored(ncid, l.s, slab.start.data(), slab.count.data(), slab.s.data());
        nc::read_stored(ncid, l.t, slab.start.data(), slab.count.data(), slab.t.data());
        if (z_here) nc::read_stored(ncid, l.z, slab.start.data(), slab.count.data(), slab.z.data());
        for (std::size_t role = 0; role < 3 && l.quality; ++role) {
            if (role == pycnova::CF_DEPTH && !z_here) continue;  // the plan's, over the levels alone
            if (l.adjusted[role]) {
                slab.adjusted[role].resize(n);
                nc::read_stored(ncid, *l.adjusted[role], slab.start.data(), slab.count.data(),
                                slab.adjusted[role].data());
            }
            for (auto [given, into] : {std::pair{&l.qc_flags[role], &slab.flags[role]},
                                       std::pair{&l.adjusted_qc_flags[role], &slab.adjusted_flags[role]}})
                if (*given) {
                    into->resize(n);
                    nc::read_flags(ncid, **given, slab.start.data(), slab.count.data(), n, into->data());
                }
        }
    }
    for (auto& o : slab.more) o.resize(n);
    divide_slab(l, slab);
}

// Where the result of quantity q of the slab is: a reference into it, which cppcheck takes for a
// value it could leave alone.
// cppcheck-suppress constParameter
Values& result_of(Slab& slab, std::size_t q) { return q == 0 ? slab.s : q == 1 ? slab.t : slab.more[q - 2]; }

// The column of `n` levels at the slab's indices base + k * stride.
struct Levels {
    std::size_t base, stride, n;
};

// The index along each axis of the data of column `i` of a grid slab (0 along the levels).
std::vector<std::size_t> column_index(const Layout& l, const Slab& slab, std::size_t i) {
    // Those after the levels count fastest.
    std::size_t stride = 1;
    for (std::size_t a = l.depth_axis + 1; a < slab.count.size(); ++a) stride *= slab.count[a];
    std::size_t rest = i % stride, outer = i / stride;
    std::vector<std::size_t> index(l.shape.size(), 0);
    for (std::size_t a = l.shape.size(); a-- > l.depth_axis + 1;) {
        index[a] = slab.start[a] + rest % slab.count[a];
        rest /= slab.count[a];
    }
    for (std::size_t a = l.depth_axis; a-- > 0;) {
        index[a] = slab.start[a] + outer % slab.count[a];
        outer /= slab.count[a];
    }
    return index;
}

// The range rule on salinity and temperature, in place, the levels it makes missing counted (a
// depth above the surface, or a pressure below -5 dbar, is missing by the surface rule).
void take_range(const Options& options, std::span<double> s, std::span<double> t, Counts& counts) {
    if (options.range_check) counts.out_of_range += pycnova::apply_water_range(s, t);
}

// Computes the grid columns [first, end) of the slab, which share the grid's depths, into its
// result: gathered cast by cast (each deepest last), computed by the library's many-casts entry
// (the reference ocean once per depth, several columns in lanes), and put back in place.
void compute_shared_depths(const Plan& p, const Options& options, Slab& slab, std::size_t first,
                           std::size_t end, Column& c, Counts& counts) {
    const Layout& l = p.layout;
    const std::size_t levels = grid_levels(l, slab), stride = grid_stride(l, slab), casts = end - first;
    const std::size_t n = casts * levels;
    for (auto* v : {&c.s, &c.t}) v->resize(n);
    for (auto& o : c.out) o.resize(n);
    c.outcomes.resize(casts);
    c.z.assign(p.depths.begin(), p.depths.end());
    if (p.reversed) std::reverse(c.z.begin(), c.z.end());
    // Level k of a cast is the file's level k, or levels - 1 - k where the depths decrease, at
    // bases[i] + k * step of the slab; taken a level at a time, where the columns lie side by side.
    const auto step = static_cast<std::ptrdiff_t>(p.reversed ? 0 - stride : stride);
    c.bases.resize(casts);
    for (std::size_t i = 0; i < casts; ++i) {
        const std::size_t column = first + i;
        c.bases[i] = static_cast<std::ptrdiff_t>((column / stride) * levels * stride + column % stride +
                                                 (p.reversed ? (levels - 1) * stride : 0));
    }
    for (std::size_t k = 0; k < levels; ++k) {
        const double* const s = slab.s.data() + static_cast<std::ptrdiff_t>(k) * step;
        const double* const t = slab.t.data() + static_cast<std::ptrdiff_t>(k) * step;
        for (std::size_t i = 0; i < casts; ++i) {
            c.s[i * levels + k] = nc::unpacked(l.s, s[c.bases[i]]);
            c.t[i * levels + k] = nc::unpacked(l.t, t[c.bases[i]]);
        }
    }
    take_range(options, c.s, c.t, counts);
    const pycnova::ProfileOptions missing{true, options.profile.reference_depth,
                                          options.profile.reference_pressure};
    // The spans hold whole casts of one count: no error to give.
    (void)pycnova::compute_profiles_with(
        {levels, c.z, c.s, c.t}, {c.out[0], c.out[1], c.out[2], c.out[3], c.out[4]}, missing, c.outcomes);
    for (std::size_t i = 0; i < casts; ++i) {
        ++counts.columns;
        for (std::size_t k = 0; k < levels; ++k) {
            const std::size_t j = i * levels + k;
            counts.levels += !std::isnan(c.z[k]) && !std::isnan(c.s[j]) && !std::isnan(c.t[j]) ? 1u : 0u;
        }
        if (c.outcomes[i] == pycnova::catalogue::WITHOUT_REFERENCE) ++counts.without_reference;
        if (c.outcomes[i] == 0) ++counts.with_reference;
        if (c.outcomes[i] == pycnova::catalogue::EMPTY) ++counts.empty;
    }
    for (std::size_t q = 0; q < QUANTITIES; ++q)
        for (std::size_t k = 0; k < levels; ++k) {
            double* const to = result_of(slab, q).data() + static_cast<std::ptrdiff_t>(k) * step;
            for (std::size_t i = 0; i < casts; ++i) {
                const double x = c.out[q][i * levels + k];
                to[c.bases[i]] = std::isnan(x) ? nc::RESULT_FILL : x;
            }
        }
}

// Reads the column of `at` of the slab into `cast`: its values, its depths `depth` where the grid
// gives them, and the flags that came with them. A profiling float's takes its adjusted values where
// its data mode says so, and their flags.
void read_column(const Plan& p, const Options& options, const Slab& slab, const Levels& at,
                 const double* depth, std::size_t index, pycnova::CastRecord& cast) {
    const Layout& l = p.layout;
    const std::size_t n = at.n;
    std::array<std::vector<double>*, 3> values = {&cast.z, &cast.s, &cast.t};
    for (auto* v : values) v->resize(n);
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t i = at.base + k * at.stride;
        cast.z[k] = depth ? depth[k] : nc::unpacked(l.z, slab.z[i]);
        cast.s[k] = nc::unpacked(l.s, slab.s[i]);
        cast.t[k] = nc::unpacked(l.t, slab.t[i]);
    }
    cast.pascals = l.pascals;
    for (std::size_t role = 0; role < 3; ++role) {
        cast.flags[role].clear();
        cast.profile_flags[role] = std::nan("");
    }
    if (l.kind == Layout::Kind::ragged_by_variable) {
        const std::size_t profile = index - slab.first_profile;
        for (std::size_t role = 0; role < 3; ++role) {
            cast.accepted[role] = p.accepted;
            if (role != pycnova::CF_DEPTH) cast.profile_flags[role] = slab.profile_flags[role][profile];
            if (slab.flags[role].empty()) continue;
            cast.flags[role].resize(n);
            for (std::size_t k = 0; k < n; ++k)
                cast.flags[role][k] = nc::unpacked(*l.flags[role], slab.flags[role][at.base + k]);
        }
    }
    if (!l.quality) return;
    const bool adjusted =
        !l.modes.empty() && pycnova::cf_adjusted_mode(l.modes[column_index(l, slab, index)[l.cast_axis]]);
    for (std::size_t role = 0; role < 3; ++role) {
        if (role == pycnova::CF_DEPTH && !l.z_full) {  // a depth over the levels alone: its own flags
            cast.accepted[role] = p.float_accepted[role];
            if (options.qc && !p.depth_flags.empty()) cast.flags[role] = p.depth_flags;
            continue;
        }
        const bool adjust = adjusted && l.adjusted[role].has_value();
        if (adjust)
            for (std::size_t k = 0; k < n; ++k)
                (*values[role])[k] =
                    nc::unpacked(*l.adjusted[role], slab.adjusted[role][at.base + k * at.stride]);
        const Values* flags = adjust ? (l.adjusted_qc_flags[role] ? &slab.adjusted_flags[role] : nullptr)
                                     : (l.qc_flags[role] ? &slab.flags[role] : nullptr);
        cast.accepted[role] = p.float_accepted[role];
        if (!options.qc || flags == nullptr) continue;
        cast.flags[role].resize(n);
        for (std::size_t k = 0; k < n; ++k) cast.flags[role][k] = (*flags)[at.base + k * at.stride];
    }
}

// Computes the columns of piece `piece` of the slab into its result, each column's values in place.
void compute_piece(const Plan& p, const Options& options, Slab& slab, std::size_t piece, Column& c) {
    const Layout& l = p.layout;
    Counts& counts = slab.counts[piece];
    counts = {};
    const pycnova::CleanRules rules{
        .qc = options.qc, .range_check = options.range_check, .vertical_name = l.z.var.name};
    const pycnova::ProfileOptions missing{true, options.profile.reference_depth,
                                          options.profile.reference_pressure};
    // A column's levels are taken deepest last: those of decreasing depths in reverse.
    const auto column = [&](const Levels& at, const double* depth, std::size_t index) {
        pycnova::CastRecord& cast = c.cast;
        read_column(p, options, slab, at, depth, index, cast);
        const pycnova::CleanResult clean = pycnova::clean_cast(cast, rules);
        counts.flagged += clean.flagged;
        counts.out_of_range += clean.out_of_range;
        counts.above_surface += clean.above_surface;
        counts.below = counts.below || clean.below;
        counts.above = counts.above || clean.above;
        if (clean.refused) {
            if (!counts.unordered) {
                counts.unordered = index;
                counts.unordered_text = clean.refused.detail;
            }
            return;
        }
        const std::size_t n = at.n;
        for (auto& o : c.out) o.resize(n);
        const pycnova::Error status = pycnova::compute_profile_with(
            {cast.z, cast.s, cast.t}, {c.out[0], c.out[1], c.out[2], c.out[3], c.out[4]}, missing);
        if (p.section)  // a grid's column: its index within the slab
            slab.stationed[index] =
                pycnova::station_levels({cast.z, cast.s, cast.t}, missing, slab.stations[index]) ? 1 : 0;
        ++counts.columns;
        counts.levels += valid_levels(cast);
        if (status.number == pycnova::catalogue::WITHOUT_REFERENCE) ++counts.without_reference;
        if (!status) ++counts.with_reference;
        if (status.number == pycnova::catalogue::EMPTY) ++counts.empty;
        if (clean.reversed)  // the result in the file's order again
            for (auto& o : c.out) std::reverse(o.begin(), o.end());
        for (std::size_t q = 0; q < QUANTITIES; ++q)
            for (std::size_t k = 0; k < n; ++k) {
                const double x = c.out[q][k];
                result_of(slab, q)[at.base + k * at.stride] = std::isnan(x) ? nc::RESULT_FILL : x;
            }
    };
    const std::size_t first = piece * slab.columns_per_piece;
    const std::size_t end = std::min(slab.columns, first + slab.columns_per_piece);
    if (l.kind != Layout::Kind::grid) {
        for (std::size_t i = first; i < end; ++i)
            column({slab.offsets[i], 1, slab.lengths[i]}, nullptr, slab.first_profile + i);
    } else if (l.z_full || l.pascals > 0.0 || l.quality || p.section) {
        // A pressure's depths are each column's own, and flags make each column's valid levels its own.
        const std::size_t levels = grid_levels(l, slab), stride = grid_stride(l, slab);
        // A grid's levels shared by its columns come in the file's order: the rules find them
        // decreasing again, where they do, and the surface's levels missing already.
        for (std::size_t i = first; i < end; ++i)
            column({(i / stride) * levels * stride + i % stride, stride, levels},
                   l.z_full ? nullptr : p.depths.data(), i);
    } else {
        compute_shared_depths(p, options, slab, first, end, c, counts);
    }
}

void write_slab(const nc::Output& out, Slab& slab) {
    for (std::size_t q = 0; q < QUANTITIES; ++q)
        nc::check(nc_put_vara_double(out.id, out.quantities[q], slab.start.data(), slab.count.data(),
                                     result_of(slab, q).data()),
                  "writing the result");
}

// The workers, computing the pieces of the slabs handed to them.
struct Pool {
    const Plan& plan;
    const Options& options;
    std::mutex lock;
    std::condition_variable ready, done;
    std::deque<std::pair<Slab*, std::size_t>> queue;  // a slab and one of its pieces
    bool finished = false;
    bool out_of_memory = false;  // a piece was more than memory holds: the file fails
    std::vector<std::thread> threads;

    // The threads the system gives, at least one: without any, the file fails as out of memory.
    Pool(const Plan& p, const Options& o) : plan(p), options(o) {
        try {
            for (unsigned i = 0; i < std::max(1u, o.jobs); ++i) threads.emplace_back([this] { work(); });
        } catch (const std::exception&) {
            if (threads.empty()) throw std::bad_alloc();
        }
    }
    ~Pool() {
        {
            std::scoped_lock guard(lock);
            finished = true;
        }
        ready.notify_all();
        for (std::thread& t : threads) t.join();
    }
    void work() {
        Column c;
        for (;;) {
            std::pair<Slab*, std::size_t> job;
            {
                std::unique_lock guard(lock);
                ready.wait(guard, [&] { return !queue.empty() || finished; });
                if (queue.empty()) return;
                job = queue.front();
                queue.pop_front();
            }
            bool computed = true;
            try {
                compute_piece(plan, options, *job.first, job.second, c);
            } catch (const std::bad_alloc&) {
                c = Column{};
                computed = false;
            }
            std::scoped_lock guard(lock);
            if (!computed) out_of_memory = true;
            if (--job.first->pieces_left == 0) done.notify_all();
        }
    }
    void hand(Slab* slab) {
        {
            std::scoped_lock guard(lock);
            slab->pieces_left = slab->pieces;
            for (std::size_t i = 0; i < slab->pieces; ++i) queue.emplace_back(slab, i);
        }
        ready.notify_all();
    }
    // Waits for `slab`; false when an interrupt came first. A piece out of memory is thrown here,
    // on the thread that reads and writes the file.
    bool wait(const Slab& slab) {
        std::unique_lock guard(lock);
        while (slab.pieces_left > 0) {
            if (platform::interrupted()) return false;
            done.wait_for(guard, std::chrono::milliseconds(100));
        }
        if (out_of_memory) throw std::bad_alloc();
        return true;
    }
};

struct Interrupted {};

// The geostrophic velocity of every level of a grid, a horizontal level at a time: its anomaly read
// back from the result, u and v written beside it. Latitude and longitude may come in either order.
void write_velocities(int in, const Layout& layout, const nc::Output& out, pycnova::Equator equator) {
    const std::size_t lat_axis = *layout.lat_axis, lon_axis = *layout.lon_axis;
    const std::vector<double> lat = nc::axis_values(in, layout, lat_axis);
    const std::vector<double> lon = nc::axis_values(in, layout, lon_axis);
    const std::size_t ny = lat.size(), nx = lon.size(), n = ny * nx;
    const bool transposed = lon_axis < lat_axis;  // the file's level is lon x lat
    std::vector<double> stored(n), d(n), u(n), v(n);
    std::vector<std::size_t> others;  // the axes of a level's index
    for (std::size_t a = 0; a < layout.shape.size(); ++a)
        if (a != lat_axis && a != lon_axis) others.push_back(a);
    std::size_t levels = 1;
    for (const std::size_t a : others) levels *= layout.shape[a];
    std::vector<std::size_t> start(layout.shape.size(), 0), count(layout.shape.size(), 1);
    count[lat_axis] = ny;
    count[lon_axis] = nx;
    // The file's order of a level's values against the [lat][lon] order of the library.
    const auto at = [&](std::size_t i, std::size_t j) { return transposed ? j * ny + i : i * nx + j; };
    for (std::size_t k = 0; k < levels && n > 0; ++k) {
        if (platform::interrupted()) throw Interrupted{};
        std::size_t rest = k;
        for (std::size_t r = others.size(); r-- > 0;) {
            start[others[r]] = rest % layout.shape[others[r]];
            rest /= layout.shape[others[r]];
        }
        const int anomaly = out.quantities[QUANTITIES - 1];
        nc::check(nc_get_vara_double(out.id, anomaly, start.data(), count.data(), stored.data()),
                  "reading the result");
        for (std::size_t i = 0; i < ny; ++i)
            for (std::size_t j = 0; j < nx; ++j) {
                const double x = stored[at(i, j)];
                d[i * nx + j] = x == nc::RESULT_FILL ? std::nan("") : x;
            }
        if (const pycnova::Error error = pycnova::grid_velocity({lat, lon, d}, {u, v}, {.equator = equator}))
            throw nc::FileError("--velocities: " + std::string(error.text));
        for (auto [values, id] : {std::pair{&u, out.u}, std::pair{&v, out.v}}) {
            for (std::size_t i = 0; i < ny; ++i)
                for (std::size_t j = 0; j < nx; ++j) {
                    const double x = (*values)[i * nx + j];
                    stored[at(i, j)] = std::isnan(x) ? nc::RESULT_FILL : x;
                }
            nc::check(nc_put_vara_double(out.id, id, start.data(), count.data(), stored.data()),
                      "writing the result");
        }
    }
}

// Whether the input is cut short: a classic file's size against its header, a netCDF-4 file's
// against its superblock.
void check_whole(const std::filesystem::path& input) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(input, error);
    if (error) throw nc::FileError(error.message());
    std::ifstream in(input, std::ios::binary);
    std::string header;
    for (std::size_t bound = std::size_t{1} << 16;; bound *= 16) {
        header.resize(static_cast<std::size_t>(std::min<std::uintmax_t>(size, bound)));
        in.seekg(0);
        in.read(header.data(), static_cast<std::streamsize>(header.size()));
        std::uint64_t declared = 0;
        nc::HeaderCheck result = nc::check_classic_size(header, size, declared);
        if (result == nc::HeaderCheck::not_classic) result = nc::check_hdf5_size(header, size, declared);
        if (result != nc::HeaderCheck::cut) return;
        if (declared > 0 || header.size() == size)
            throw nc::FileError("is cut short: " + std::to_string(size) +
                                " bytes where its header declares " +
                                (declared > 0 ? std::to_string(declared) : std::string("more")));
    }
}

// The result's format: the input's, a classic file as one with 64-bit offsets so that it may grow.
int create_mode(int format) {
    switch (format) {
        case NC_FORMAT_NETCDF4:
            return NC_NETCDF4;
        case NC_FORMAT_NETCDF4_CLASSIC:
            return NC_NETCDF4 | NC_CLASSIC_MODEL;
        case NC_FORMAT_64BIT_DATA:
            return NC_64BIT_DATA;
        default:
            return NC_64BIT_OFFSET;
    }
}

// The cast of column `i` of `slab` as a message names it: "the cast at profile 3", by the indices
// of its dimensions other than the levels.
std::string cast_place(int ncid, const Layout& l, const Slab& slab, std::size_t i) {
    if (l.kind != Layout::Kind::grid)
        return pycnova::cast_place_text(std::array{l.profile_dim}, std::array{i});
    std::vector<std::string> names;
    std::vector<std::size_t> at;
    const std::vector<std::size_t> index = column_index(l, slab, i);
    for (std::size_t a = 0; a < l.shape.size(); ++a)
        if (a != l.depth_axis) {
            names.push_back(nc::dimension_name(ncid, l.s.var.dims[a]));
            at.push_back(index[a]);
        }
    return pycnova::cast_place_text(names, at);
}

// The depths of a grid's levels, each column's: a direction its attributes leave open refused
// where every one is at or below 0, depths above the surface missing (counted into `above`), and an
// order that neither increases nor decreases refused. Returns whether they decrease.
bool check_level_depths(const Layout& layout, std::vector<double>& depths, std::uint64_t& above) {
    bool below = false, up = false;
    for (const double z : depths) {
        below = below || z < 0.0;
        up = up || z > 0.0;
    }
    if (!layout.direction_given)
        if (const pycnova::Error refused = pycnova::cf_depth_sign(layout.z.var.name, below, up))
            throw nc::FileError(refused.detail);
    for (double& z : depths)
        if (pycnova::cf_vertical_above_surface(z, layout.pascals)) {
            z = std::nan("");
            ++above;
        }
    const pycnova::VerticalOrder order = pycnova::vertical_order(depths);
    if (order.kind == pycnova::VerticalOrder::Kind::unordered ||
        order.kind == pycnova::VerticalOrder::Kind::repeated)
        throw nc::FileError(pycnova::vertical_order_text(order, layout.z.var.name, depths, layout.pascals));
    return order.kind == pycnova::VerticalOrder::Kind::decreasing;
}

// The columns of a layout: every index of a grid's other axes, or every profile.
std::uint64_t columns_of(const Layout& l) {
    if (l.kind != Layout::Kind::grid) return l.profiles;
    std::uint64_t n = 1;
    for (std::size_t a = 0; a < l.shape.size(); ++a)
        if (a != l.depth_axis) n *= l.shape[a];
    return l.shape.empty() || l.shape[l.depth_axis] == 0 ? 0 : n;
}

// Opens the input `path` into `in` (closing what it held) with a buffer of `buffer` bytes, 0 for
// the library's own choice.
void open_input(const std::string& path, std::size_t buffer, nc::File& in) {
    if (in.id >= 0) (void)nc_close(in.id);  // read only: nothing to lose
    in.id = -1;
    if (const int status = nc__open(path.c_str(), NC_NOWRITE, &buffer, &in.id); status != NC_NOERR) {
        in.id = -1;
        if (status == NC_ENOTNC) throw nc::FileError("is not a NetCDF file");
        nc::check(status, "cannot be read");
    }
}

// The values of the longest run of the file that a slab `count` of a variable of `shape` covers:
// its last axes while it spans them whole, times its count on the axis before them.
std::size_t run_values(const std::vector<std::size_t>& shape, const std::vector<std::size_t>& count) {
    std::size_t values = 1;
    for (std::size_t a = shape.size(); a-- > 0;) {
        values *= count[a];
        if (count[a] != shape[a]) break;
    }
    return values;
}

// The values of a run of the file of the first slab: its bound for a ragged array's.
std::size_t first_run(const Plan& p) {
    const Layout& l = p.layout;
    if (l.kind != Layout::Kind::grid) return std::min(p.bound, l.shape.empty() ? 0 : l.shape[0]);
    if (p.slabs == 0) return 0;
    Slab slab;
    cut_grid(p, 0, slab);
    return run_values(l.shape, slab.count);
}

// A netCDF-4 input's chunk cache for salinity and temperature: the chunks a slab touches, so that
// a chunk shared by two slabs is read and decompressed once.
void size_chunk_caches(int ncid, const Plan& p) {
    const Layout& l = p.layout;
    if (p.slabs == 0 && l.kind == Layout::Kind::grid) return;
    std::vector<std::size_t> count = l.shape;
    if (l.kind == Layout::Kind::grid) {
        Slab slab;
        cut_grid(p, 0, slab);
        count = slab.count;
    } else if (!count.empty()) {
        count[0] = std::min(p.bound, count[0]);
    }
    for (const nc::Values* v : {&l.s, &l.t}) {
        int storage = 0;
        std::vector<std::size_t> chunk(l.shape.size());
        if (nc_inq_var_chunking(ncid, v->var.id, &storage, chunk.data()) != NC_NOERR || storage != NC_CHUNKED)
            continue;
        std::size_t type_size = 0;
        nc::check(nc_inq_type(ncid, v->var.type, nullptr, &type_size), "the type of " + v->var.name);
        std::size_t chunks = 1, bytes = type_size;
        for (std::size_t a = 0; a < chunk.size(); ++a) {
            const std::size_t c = std::max<std::size_t>(1, chunk[a]);
            chunks *= std::min((count[a] + c - 1) / c + 1, (l.shape[a] + c - 1) / c);  // one more: unaligned
            bytes *= c;
        }
        bytes = std::min(bytes * chunks, MOST_CHUNK_CACHE);
        // A cache the library refuses leaves its own: slower, not wrong.
        (void)nc_set_var_chunk_cache(ncid, v->var.id, bytes, std::max<std::size_t>(chunks * 4 + 1, 1009),
                                     1.0f);
    }
}

// The velocities of a collection of casts: its casts in order as stations, and whether the file is
// one (--velocities on casts with positions, not a grid over latitude and longitude).
struct CastSection {
    bool made = false;
    std::vector<StationCast> stations;
};

// Each cast's position and whether a float's position flag accepts it (1 or 2 of reference table
// 2, whatever --qc says of the measurements; a blank flag is no judgement).
struct CastPositions {
    std::vector<double> lat, lon, flags;
};

CastPositions read_positions(int ncid, const Layout& l) {
    const Layout::Positions& at = *l.positions;
    const std::size_t start = 0, count = l.shape[at.cast_axis];
    CastPositions out{std::vector<double>(count), std::vector<double>(count),
                      std::vector<double>(count, std::nan(""))};
    nc::read_values(ncid, at.lat, &start, &count, count, out.lat.data());
    nc::read_values(ncid, at.lon, &start, &count, count, out.lon.data());
    if (at.flags) nc::read_flags(ncid, *at.flags, &start, &count, count, out.flags.data());
    return out;
}

// Computes the input `grid` into `temporary`, and with --velocities on a collection of casts its
// stations into `section`. Returns the count of depths above the surface taken as missing.
std::uint64_t compute_file(const Options& options, const Grid& grid, const std::filesystem::path& temporary,
                           Totals& totals, Progress& progress, CastSection& section) {
    check_whole(grid.input);
    nc::File in;
    // Opened by its absolute path, which the library cannot take for a remote address.
    const std::string path = shown(std::filesystem::absolute(grid.input));
    open_input(path, 0, in);
    const Layout layout = nc::find_layout(in.id, options.variables);
    const bool over_positions = layout.kind == Layout::Kind::grid && layout.lat_axis && layout.lon_axis;
    section.made = options.velocities && !over_positions && layout.positions.has_value();
    if (options.velocities && !over_positions && !section.made)
        throw nc::FileError(
            "--velocities needs a grid over latitude and longitude (coordinate variables in "
            "degrees_north and degrees_east)" +
            (layout.not_geographic.empty() ? std::string() : ": " + layout.not_geographic));
    const CastPositions positions = section.made ? read_positions(in.id, layout) : CastPositions{};
    const std::vector<double> position_accepted = pycnova::default_accepted_flags(pycnova::FlagScheme::argo);
    int format = 0;
    nc::check(nc_inq_format(in.id, &format), "the format");
    start_progress(progress, columns_of(layout), 0);

    Plan plan{layout, slab_values(), {}, {}, false, {}, 0, 1, 1, 0, 0, 0, 0, 0, {}, {}, {}, {},
              {},     false,         {}};
    plan.qc = options.qc;
    plan.section = section.made;
    plan.accepted = options.accepted_flags ? *options.accepted_flags
                                           : pycnova::default_accepted_flags(pycnova::FlagScheme::wod);
    for (std::size_t role = 0; role < 3; ++role)
        plan.float_accepted[role] = options.accepted_flags ? *options.accepted_flags
                                    : layout.accepted[role].empty()
                                        ? pycnova::default_accepted_flags(pycnova::FlagScheme::argo)
                                        : layout.accepted[role];
    std::uint64_t above = 0;         // depths above the surface, made missing
    bool below = false, up = false;  // of depths read with the data
    if (layout.kind == Layout::Kind::grid) plan_grid(plan);
    // The input's runs and the result's: a classic input opened again with a buffer for its runs
    // (a netCDF-4 file reads through its chunk cache instead).
    const std::size_t first = first_run(plan);
    const bool classic = format != NC_FORMAT_NETCDF4 && format != NC_FORMAT_NETCDF4_CLASSIC;
    if (classic) {
        std::size_t stored = 0;
        nc::check(nc_inq_type(in.id, layout.s.var.type, nullptr, &stored),
                  "the type of " + layout.s.var.name);
        open_input(path, buffer_for(first * stored), in);
    } else {
        size_chunk_caches(in.id, plan);
    }
    if (layout.kind == Layout::Kind::grid && !layout.z_full) {
        const std::size_t levels = layout.shape[layout.depth_axis];
        plan.depths.resize(levels);
        const std::size_t start = 0;
        nc::read_values(in.id, layout.z, &start, &levels, levels, plan.depths.data());
        const std::optional<nc::Values>& depth_flags = layout.qc_flags[pycnova::CF_DEPTH];
        if (depth_flags.has_value()) {
            plan.depth_flags.resize(levels);
            nc::read_flags(in.id, *depth_flags, &start, &levels, levels, plan.depth_flags.data());
        }
        std::uint64_t level_count = 0;
        plan.reversed = check_level_depths(layout, plan.depths, level_count);
        above = level_count * columns_of(layout);
    }

    nc::Output out;
    std::size_t out_buffer = buffer_for(first * sizeof(double));
    nc::check(nc__create(shown(std::filesystem::absolute(temporary)).c_str(),
                         NC_CLOBBER | create_mode(format), 0, &out_buffer, &out.id),
              "cannot be created");
    struct Closer {
        int& id;
        ~Closer() {
            if (id >= 0) (void)nc_abort(id);
        }
    } closer{out.id};
    nc::define_output(in.id, layout, options, out);
    nc::copy_coordinates(in.id, out);

    std::deque<std::unique_ptr<Slab>> flight;
    std::vector<std::unique_ptr<Slab>> spare;
    const std::size_t limit = SLABS_IN_FLIGHT;
    Pool pool(plan, options);
    const auto write_front = [&] {
        Slab& slab = *flight.front();
        if (!pool.wait(slab)) throw Interrupted{};
        for (const Counts& c : slab.counts)
            if (c.unordered)
                throw nc::FileError(cast_place(in.id, layout, slab, *c.unordered) + ": " + c.unordered_text);
        write_slab(out, slab);
        // The section's stations in the casts' order: those with a station and an accepted position.
        for (std::size_t k = 0; k < slab.stationed.size(); ++k) {
            const std::size_t cast = column_index(layout, slab, k)[layout.positions->cast_axis];
            if (!slab.stationed[k] || !pycnova::flag_accepted(positions.flags[cast], position_accepted))
                continue;
            pycnova::StationLevels& levels = slab.stations[k];
            section.stations.push_back({std::to_string(cast),
                                        {positions.lat[cast], positions.lon[cast]},
                                        std::move(levels.z),
                                        std::move(levels.s),
                                        std::move(levels.t),
                                        levels.bottom});
        }
        for (const Counts& c : slab.counts) {
            above += c.above_surface;
            below = below || c.below;
            up = up || c.above;
            totals.casts += c.columns;
            totals.levels += c.levels;
            totals.without_reference += c.without_reference;
            totals.with_reference += c.with_reference;
            totals.empty += c.empty;
            totals.flagged += c.flagged;
            totals.out_of_range += c.out_of_range;
        }
        advance_progress(progress, slab.columns, 0, 0);
        draw_progress(progress);
        spare.push_back(std::move(flight.front()));
        flight.pop_front();
    };
    for (std::size_t i = 0;; ++i) {
        if (platform::interrupted()) throw Interrupted{};
        if (flight.size() >= limit) write_front();
        std::unique_ptr<Slab> slab;
        if (!spare.empty()) {
            slab = std::move(spare.back());
            spare.pop_back();
        } else {
            slab = std::make_unique<Slab>();
        }
        if (layout.kind != Layout::Kind::grid) {
            if (!cut_ragged(in.id, plan, *slab)) break;
        } else {
            if (i >= plan.slabs) break;
            cut_grid(plan, i, *slab);
        }
        read_slab(in.id, plan, *slab);
        if (plan.section) {
            slab->stations.resize(slab->columns);
            slab->stationed.assign(slab->columns, 0);
        }
        flight.push_back(std::move(slab));
        pool.hand(flight.back().get());
    }
    while (!flight.empty()) write_front();
    if (!layout.direction_given)
        if (const pycnova::Error refused = pycnova::cf_depth_sign(layout.z.var.name, below, up))
            throw nc::FileError(refused.detail);
    if (options.velocities && !section.made) write_velocities(in.id, layout, out, options.equator);
    const int id = out.id;
    out.id = -1;
    nc::check(nc_close(id), "writing the result");
    return above;
}

}  // namespace

// The velocities of a collection's casts beside its result, or a line that says why there are none
// (a failure of the run; the result stays).
void write_section(const Options& options, const Grid& grid, const CastSection& section, Totals& totals) {
    const std::string where = shown(grid.input) + " -> " + shown(grid.velocities);
    std::string text;
    try {
        if (Failure none = cast_section_text(section.stations, options.grid, text)) {
            ++totals.failed;
            (void)platform::write_stream(platform::Stream::error,
                                         failure_line(failure_at(where + ": not written", none)));
            return;
        }
    } catch (const std::bad_alloc&) {
        ++totals.failed;
        (void)platform::write_stream(
            platform::Stream::error,
            failure_line(where, pycnova::error_of(pycnova::catalogue::NO_BUFFER_MEMORY)));
        return;
    }
    if (const IoFailure written = write_whole_file(grid.velocities, text)) {
        ++totals.failed;
        (void)platform::write_stream(platform::Stream::error, failure_line(where, written));
    }
}

void run_netcdf(const Options& options, const Grid& grid, Totals& totals) {
    // The library writes the result by its name: a temporary file held by this run, named when whole.
    platform::remove_leftovers(grid.result.native());
    platform::Result result;
    Progress progress;
    Failure failed;
    bool input_named = false;  // `failed` names the input already
    std::uint64_t above = 0;
    CastSection section;
    if (const int code = platform::begin_result_by_name(grid.result.native(), result); code != 0) {
        failed = os_failure(SOME_FAILED, "not written", std::error_code(code, std::system_category()));
    } else {
        try {
            above = compute_file(options, grid, std::filesystem::path(result.temporary), totals, progress,
                                 section);
            if (const int named = platform::commit_result(result); named != 0)
                failed =
                    os_failure(SOME_FAILED, "not written", std::error_code(named, std::system_category()));
        } catch (const nc::FileError& e) {
            failed = run_failure(echoed(e.what()));         // it may quote names and attributes from the file
            if (e.full_device != 0) totals.stopped = true;  // every later result would meet it too
        } catch (const Interrupted&) {
            totals.interrupted = true;
            section.made = false;          // a file cut short has no velocities
        } catch (const std::bad_alloc&) {  // the file's failure alone: the run goes on
            failed =
                error_failure(shown(grid.input), pycnova::error_of(pycnova::catalogue::NO_BUFFER_MEMORY));
            input_named = true;
        }
    }
    platform::abandon_result(result);  // nothing where the result was named
    clear_progress(progress);
    if (above > 0 && !failed)  // a note, in the shape of an error line
        (void)platform::write_stream(
            platform::Stream::error,
            failure_line({shown(grid.input) + ": " + pycnova::cf_above_surface_text(above), SUCCESS}));
    if (failed) {
        ++totals.failed;
        (void)platform::write_stream(
            platform::Stream::error,
            failure_line(input_named ? failed : failure_at(shown(grid.input), failed)));
    } else if (section.made) {
        write_section(options, grid, section, totals);
    }
}

}  // namespace batch
