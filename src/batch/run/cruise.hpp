// CTD .cnv files as inputs: each file's profile as NAME.out.csv, and with --velocities the cruise as
// a section of stations.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "batch/inputs/inputs.hpp"
#include "batch/options.hpp"
#include "batch/run/failure.hpp"
#include "batch/run/run.hpp"
#include "pycnova/cnv.hpp"
#include "pycnova/lines.hpp"
#include "pycnova/profile.hpp"

namespace batch {

// One station of a cruise: its file, its result, and what computing it found.
struct CruiseStation {
    std::filesystem::path input, result;
    std::size_t argument = 0;  // the argument it came from
    std::string name;          // the file's stem
    // Filled by the worker that computes it.
    bool computed = false;       // read, computed and written
    bool out_of_memory = false;  // its failure, named once memory is free again
    IoFailure lasting;           // the failure to write its result that every later result meets too
    std::string messages;        // its failure and notes, whole lines
    std::string label, start_time, start_iso, position_problem;
    std::string reading;  // what --verbose says of how the file was read beyond its columns
    std::optional<pycnova::Position> position;
    pycnova::PositionSource source = pycnova::PositionSource::none;
    std::vector<double> z, s, t;  // the levels with depth, salinity and temperature all present
    // With --netcdf: every level as read and its quantities, for the cruise's collection.
    pycnova::Cast read;
    std::array<std::vector<double>, 5> quantities;
    std::uint64_t levels = 0;
    std::size_t left_out = 0;
    std::size_t out_of_range = 0;  // levels the range rule made missing
    std::size_t flagged = 0;       // levels the quality rule made missing
    int status = 0;  // the profile's catalogue number: 0, WITHOUT_REFERENCE or EMPTY (pycnova/profile.hpp)
    bool off_reference = false;  // a reference is chosen and no valid level is at it
};

// A row of --position: the position and the line that gives it.
struct PositionRow {
    pycnova::Position position;
    std::size_t line = 0;
};

// The rows of a --position file, file,lat,lon (a header row file,lat,lon allowed), each coordinate
// in any spelling a header line may use, into `table` by file. Returns no failure, or the refusal
// that names the file as `named` and the line: a row of other fields, a coordinate that cannot be
// read, a station given twice (both lines named), a line longer than a cast file's. A failure of
// the stream itself is the caller's to name (lines.fault()).
Failure read_position_rows(pycnova::TextLines& lines, const std::string& named,
                           std::map<std::string, PositionRow>& table);

struct Cruise {
    std::vector<CruiseStation> stations;
    std::map<std::string, PositionRow> positions;  // --position: by the file as named or its base name
};

// The stations `inputs` found, and --position read and checked against them. Returns no failure,
// or the refusal of the run before any work (a position file that cannot be read or is at fault).
Failure plan_cruise(const Options& options, const Inputs& inputs, Cruise& cruise);

// Reads, computes and writes station `i` of `cruise`, on a worker of the run (run.hpp): what it
// found, its failure and notes are kept in the station.
void compute_station(const Options& options, Cruise& cruise, std::size_t i);

// After the run computed every station: the stations in the cruise's order, each one's failure and
// notes named on standard error and counted in `totals`, then the section and the collection when
// asked.
void finish_cruise(const Options& options, Cruise& cruise, Totals& totals);

}  // namespace batch
