// pycnova-batch: what a run is asked to do, and the inputs it found.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "batch/failure.hpp"
#include "platform/platform.hpp"
#include "pycnova/error.hpp"
#include "pycnova/profile.hpp"
#include "pycnova/reader.hpp"

namespace batch {

// The variables of a NetCDF input named by the user (--var), each empty where found by its attributes.
struct VariableNames {
    std::string depth, salinity, temperature;
};
// Worker threads at most: more gain nothing on any machine pycnova-batch is meant for, and each
// costs its stack.
inline constexpr unsigned MAX_JOBS = 256;

struct Options {
    std::vector<std::string> inputs;             // files, directories and tables as given
    std::string output_dir;                      // empty: each result beside its input
    std::int32_t levels = pycnova::LEVEL_COUNT;  // or pycnova::ALL_LEVELS
    unsigned jobs = 1;                           // worker threads
    bool tables = false;                         // fixed-format tables for the casts of a table too
    bool velocities = false;                     // the velocities between adjacent casts of a table too
    pycnova::ProfileOptions profile;             // --skip-missing (nan_is_missing) and --reference-depth
    VariableNames variables;                     // of NetCDF inputs
    VariableNames columns;                       // of .cnv inputs, by short name
    bool downcast = false;                       // .cnv: keep the way down of a raw cast
    std::string position_file;                   // .cnv: positions file,lat,lon for files without one
    bool verbose = false;                        // .cnv: each station's position and its source
    std::optional<double> grid;                  // .cnv --velocities: the step of the depth grid [m]
    std::string netcdf;                          // .cnv: the cruise as one NetCDF collection, empty if not
    std::string command_line;                    // as a NetCDF result's history records it
};

// Whether the run takes the profile's options; when not, every cast is computed as the program does.
inline bool profile_options_given(const Options& options) {
    return options.profile.nan_is_missing || options.profile.reference_depth.has_value();
}

// Every cast file of a run and where its result goes, listed compactly: the directories as a tree
// of folders and the names in one block of text, about 30 bytes a cast file in the usual layouts
// (the paths whole took some 450). A root folder is a directory argument, or the directory of a
// file argument, with its input and result paths as formed.
struct CastList {
    using Text = std::filesystem::path::string_type;
    static constexpr std::uint32_t ROOT = 0xffffffff;  // the parent of a root folder

    struct Root {
        Text input, result;  // either may be empty: the current directory, names joined without separator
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
    Text names;

    std::size_t size() const { return casts.size(); }
};

// The name at `offset` and `length` in the list's block of names.
inline platform::NativeView name_in(const CastList& list, std::uint32_t offset, std::uint32_t length) {
    return platform::NativeView(list.names).substr(offset, length);
}

// The input and the result path of cast `i`, as the system's strings.
void cast_paths(const CastList& list, std::size_t i, CastList::Text& input, CastList::Text& result);

// A failure to open, read or write a file: the catalogue's number (30 open, 38 write, 39 read) and
// the system's code of the cause (0 for none).
struct IoFailure {
    int number = 0;
    int os_code = 0;

    explicit operator bool() const { return number != 0; }
};

// One table of casts (CSV) and where its results go.
struct Table {
    std::filesystem::path input;
    std::filesystem::path result;      // the CSV of every row with its computed quantities
    std::filesystem::path tables_dir;  // the fixed-format tables, when asked for
    std::uintmax_t size = 0;
    std::string header;  // the header row as written, without its line end
    std::size_t cast_column = 0, depth_column = 0, salinity_column = 0, temperature_column = 0;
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
};

// An input of another kind (a .cnv station) and the results it writes, for the collision check.
struct Produced {
    std::filesystem::path input;
    std::vector<std::filesystem::path> results;
};

struct Inputs {
    CastList casts;
    std::vector<Table> tables;
    std::vector<Grid> grids;       // NetCDF inputs, computed after the cast files and tables
    std::vector<Produced> cruise;  // the .cnv stations and the cruise's own results (cruise.hpp)
    std::string problems;          // a line for each directory or file passed over for a failure
    std::string notes;             // a line for each directory argument that holds no cast file
    std::string standard_input;    // the bytes taken from standard input to tell a table from a cast
};

// Finds every cast file and table the arguments name, decides where each result goes, and checks
// that no two inputs share a result and that no result is an input. Returns no failure, or the
// refusal of the run; what was passed over for a failure is in inputs.problems.
Failure find_inputs(const Options& options, Inputs& inputs);

// A path's UTF-8 text as it is, for comparing and hashing paths.
std::string path_text(const std::filesystem::path& path);

// Makes the directories the results go to. Returns no failure, or the failed run that names the
// directory that cannot be made and the system's reason: the run stops before it starts.
Failure make_result_directories(const Options& options, const Inputs& inputs);

// A path as messages show it: its UTF-8 text echoed as every input's text is (core/echo.hpp).
std::string shown(const std::filesystem::path& path);

// A cast of a table as messages name it: "cast " and its id, echoed, 80 characters at most.
std::string cast_named(std::string_view id);

// The catalogue's text of an error without its unit and file placeholders: "input conversion error".
std::string_view error_words(const pycnova::Error& error);

// An error of the catalogue's `number`, with its text and no place.
pycnova::Error catalogue_error(int number);

// The line that names a failed cast: where, the error's number and words, line, column, level, the
// `detail` when there is one, and the token (echoed, 80 characters at most).
std::string failure_line(const std::string& where, const pycnova::Error& error, std::string_view detail = {});

// A result written progressively (a table's), through the platform's result files: whole under its
// name once finished, absent (or as it was) otherwise.
struct ResultFile {
    std::filesystem::path path;
    platform::Result file;
};

// Starts the result `path`; a failure is 30.
[[nodiscard]] IoFailure open_result(ResultFile& file, const std::filesystem::path& path);
// Appends bytes; a failure is 38, after which the result is abandoned.
[[nodiscard]] IoFailure append_result(ResultFile& file, std::string_view bytes);
// Gives the result its name; a failure is 38, the result abandoned.
[[nodiscard]] IoFailure finish_result(ResultFile& file);
// Removes the unfinished file: the result stays absent (or as it was).
void abandon_result(ResultFile& file);
// Whether the result is open.
bool is_open(const ResultFile& file);

// A temporary name of `path` by the platform's rule, for a result that a library writes by name.
std::filesystem::path temporary_name(const std::filesystem::path& path);

// Writes `bytes` as the whole file `path`: complete or absent (or as it was). A failure to make the
// file is 30, one to write or name it 38.
[[nodiscard]] IoFailure write_whole_file(const std::filesystem::path& path, std::string_view bytes);

// The failure line of `failure` at `where`, with the system's reason.
std::string failure_line(const std::string& where, IoFailure failure);

// Whether `failure` will meet every later result too (no space, a read-only file system, the
// output directory gone): the run stops at the first such failure.
bool is_lasting(IoFailure failure);

}  // namespace batch
