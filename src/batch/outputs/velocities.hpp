// The velocities of a table with lat and lon columns: the geostrophic velocity between each pair of
// adjacent casts, one CSV row per pair and shared depth. Workers compute the pairs within a unit of
// casts; the commit, in input order, adds the pair across two units and the distance along the
// section, so the file is the same whatever the number of workers.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "batch/inputs/inputs.hpp"
#include "batch/inputs/table_rows.hpp"
#include "batch/outputs/result_file.hpp"
#include "batch/run/failure.hpp"
#include "pycnova/geostrophic.hpp"

namespace batch {

inline constexpr std::string_view VELOCITY_HEADER =
    "first,second,mid_lat,mid_lon,distance,along,depth,velocity,geopotential_first,geopotential_second\n";

// A text as a CSV field: quoted when it holds a comma, a quote or a line end.
void append_csv_text(std::string& text, std::string_view id);

// The rows of one pair of stations, a row for each level of `p`: `lead` (the pair's own fields,
// without a trailing comma), then the mid-position, the distance, `along` (the distance along the
// section to the mid-position), the depth, the velocity and both geopotential anomalies.
void append_pair_rows(std::string& text, std::string_view lead, const pycnova::PairVelocity& p, double along);

// The same of the pair's rows from `first` up to `end` alone, for a writer that streams a pair.
void append_pair_rows(std::string& text, std::string_view lead, const pycnova::PairVelocity& p, double along,
                      std::size_t first, std::size_t end);

// One computed cast of a table, as a station of the section: its valid levels down to its
// reference, and that reference where it lies between two levels (pycnova::Station::bottom).
struct StationCast {
    std::string id;  // the cast's id
    pycnova::Position position;
    std::vector<double> z, s, t;
    std::optional<pycnova::ReferencePoint> bottom;
};

// A unit's share of a table's section: its stations in order and the velocities between them.
struct SectionPart {
    std::optional<double> grid;  // --grid: the pairs on the depths of this step, else on shared depths
    std::vector<StationCast> stations;
    std::vector<pycnova::PairVelocity> pairs;  // pairs[k]: stations[k] and stations[k + 1]
    Failure broken;                            // why the table gets no velocities; none while it may
};

// Adds a computed cast: its levels (and its reference between two of them, where it has one) and
// the position its rows (at `lines`) give in the lat and lon columns, which must be finite numbers
// and the same on every row; else the section is broken, with the cast and the line that says why.
void add_station(SectionPart& part, std::string_view id, std::span<const std::string_view> rows,
                 std::span<const std::int64_t> lines, const Table& table, const pycnova::Station& levels,
                 std::vector<csv::Field>& fields);

// Notes a cast that failed, or makes no station for `reason`: the section has a gap, so the table
// gets no velocities.
void break_section(SectionPart& part, std::string_view id, std::string_view reason = "failed");

// The velocities between the part's own stations, on a worker.
void compute_pairs(SectionPart& part);

// What a pair without a shared depth adds to the catalogue's words: that it was on the grid, or
// how to have one.
std::string no_common_level_hint(bool grid);

// A table's velocities file while it is committed.
struct VelocityFile {
    ResultFile file;
    bool writing = false;
    IoFailure failure;  // the failure to write the file, which ends its writing
    bool have_last = false;
    StationCast last;               // the last station committed
    pycnova::SectionDistance walk;  // the distance along the section to it
    std::uint64_t stations = 0;
};

// Opens the file, with the header.
[[nodiscard]] IoFailure open_velocities(VelocityFile& v, const std::filesystem::path& path);

// Appends a part's rows: the pair from the last station committed to the part's first, then the
// part's own pairs. Returns no failure, or why the velocities cannot be had; a failure to write
// them is kept in `v.failure`.
Failure commit_section(VelocityFile& v, SectionPart& part);

// Why a finished section has no velocities (fewer than two stations), or no failure.
Failure section_complete(const VelocityFile& v);

// The velocities CSV of adjacent casts of a NetCDF collection, in order, into `text`: on the grid
// of depths `grid` where given (the casts of a float, by pressure, share no depth), else at their
// shared depths. Returns why there are none (a pair without an answer, fewer than two casts), or
// no failure.
Failure cast_section_text(std::span<const StationCast> stations, const std::optional<double>& grid,
                          std::string& text);

}  // namespace batch
