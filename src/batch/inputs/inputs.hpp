// The inputs a run found: cast files, tables, NetCDF files and .cnv stations, and where their
// results go.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "batch/options.hpp"
#include "batch/run/failure.hpp"
#include "platform/platform.hpp"

namespace batch {

// Every cast file of a run and where its result goes, listed compactly: the directories as a tree
// of folders and the names in one block of text, about 30 bytes a cast file in the usual layouts
// (the paths whole took some 450). A root folder is a directory argument, or the directory of a
// file argument, with its input and result paths as formed.
struct CastList {
    static constexpr std::uint32_t ROOT = 0xffffffff;  // the parent of a root folder

    struct Root {
        // Either may be empty: the current directory, names joined without separator.
        platform::NativeText input, result;
    };
    struct Folder {
        std::uint32_t parent;  // ROOT for a root folder, whose `name` is then its index in `roots`
        std::uint32_t name, length;
    };
    struct Cast {
        std::uint32_t folder, name, length;
    };
    std::vector<Root> roots;
    std::vector<Folder> folders;
    std::vector<Cast> casts;
    platform::NativeText names;

    std::size_t size() const { return casts.size(); }
};

// The name at `offset` and `length` in the list's block of names.
inline platform::NativeView name_in(const CastList& list, std::uint32_t offset, std::uint32_t length) {
    return platform::NativeView(list.names).substr(offset, length);
}

// The input and the result path of cast `i`, as the system's strings.
void cast_paths(const CastList& list, std::size_t i, platform::NativeText& input,
                platform::NativeText& result);

// One table of casts (CSV) and where its results go.
struct Table {
    std::filesystem::path input;
    std::filesystem::path result;      // the CSV of every row with its computed quantities
    std::filesystem::path tables_dir;  // the fixed-format tables, when asked for
    std::uintmax_t size = 0;
    std::string header;  // the header row as written, without its line end
    std::size_t cast_column = 0, depth_column = 0, salinity_column = 0, temperature_column = 0;
    bool by_pressure = false;                    // depth_column is a sea pressure [dbar], "pressure"
    std::size_t lat_column = 0, lon_column = 0;  // when velocities is not empty
    std::filesystem::path velocities;            // the velocities between adjacent casts, when asked for
    std::size_t columns = 0;                     // fields of the header
    IoFailure unreadable;                        // the failure to open it: the table fails at its turn
    // A table that is not a regular file is read once: its source open since its header was read,
    // and the bytes read then. A regular file's source is opened when it is cut.
    platform::Source source;
    std::string taken;
};

// One NetCDF input and its result.
struct Grid {
    std::filesystem::path input, result;
    // With --velocities, where a collection of casts with positions writes the velocities between
    // them (a grid over latitude and longitude writes its own into its result instead).
    std::filesystem::path velocities;
};

// A .cnv station: its file, its result and the argument it came from.
struct Station {
    std::filesystem::path input, result;
    std::size_t argument = 0;  // its argument's place among the arguments
};

// An input of another kind (a .cnv station) and the results it writes, for the collision check.
struct Produced {
    std::filesystem::path input;
    std::vector<std::filesystem::path> results;
};

struct Inputs {
    CastList casts;
    std::vector<Table> tables;
    std::vector<Grid> grids;        // NetCDF inputs, computed after the cast files and tables
    std::vector<Station> stations;  // the .cnv files, by argument, a directory's by name (cruise.hpp)
    std::vector<Produced> cruise;   // the stations and the cruise's own results
    std::string problems;           // a line for each directory or file passed over for a failure
    std::string notes;              // a line for each directory argument that holds no cast file
    std::string standard_input;     // the bytes taken from standard input to tell a table from a cast
};

// Finds every input of every kind the arguments name (kinds.hpp: a directory that holds .cnv files
// is a cruise's, any other is walked for cast files), decides where each result goes, the cruise's
// section and collection too, and checks that no two inputs share a result and that no result is
// an input. Returns no failure, or the
// refusal of the run; what was passed over for a failure is in inputs.problems.
Failure find_inputs(const Options& options, Inputs& inputs);

// A path's UTF-8 text as it is, for comparing and hashing paths.
std::string path_text(const std::filesystem::path& path);

// Makes the directories the results go to. Returns no failure, or the failed run that names the
// directory that cannot be made and the system's reason: the run stops before it starts.
Failure make_result_directories(const Options& options, const Inputs& inputs);

}  // namespace batch
