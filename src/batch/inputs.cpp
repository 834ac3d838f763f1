// The inputs of a run: the arguments taken as cast files, directories, tables and NetCDF files,
// where their results go (naming.hpp), the walk of the directories (walk.hpp) and the collision
// check (collisions.hpp).
#include <fstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "batch/batch.hpp"
#include "batch/collisions.hpp"
#include "batch/csv.hpp"
#include "batch/naming.hpp"
#include "batch/netcdf.hpp"
#include "batch/walk.hpp"
#include "core/echo.hpp"
#include "platform/platform.hpp"

namespace batch {

namespace fs = std::filesystem;

namespace {

using Text = CastList::Text;
using View = platform::NativeView;

// The name under which a directory argument's files go under --output-dir.
fs::path directory_name(const fs::path& directory) {
    std::error_code error;
    fs::path whole = fs::weakly_canonical(directory, error);
    if (error) whole = fs::absolute(directory).lexically_normal();
    if (whole.has_filename()) return whole.filename();
    if (whole.has_parent_path() && whole.parent_path() != whole) return whole.parent_path().filename();
    return "root";
}

// Reads the header row of `table` and finds its columns. Returns an empty text or the reason.
std::string read_header(Table& table, bool positions) {
    platform::Handle handle = platform::no_handle;
    if (const int code = platform::open_input(table.input.native(), handle)) {
        table.unreadable = {30, code};  // a failure of this table, named at its turn
        return {};
    }
    (void)platform::close_file(handle);
    std::ifstream in(table.input, std::ios::binary);
    if (!in) return "cannot be opened";
    return read_table_header(in, table, positions);
}

View name_in(const CastList& list, std::uint32_t offset, std::uint32_t length) {
    return View(list.names).substr(offset, length);
}

}  // namespace

void cast_paths(const CastList& list, std::size_t i, Text& input, Text& result) {
    const CastList::Cast& cast = list.casts[i];
    const View name = name_in(list, cast.name, cast.length);
    append_folder(list, cast.folder, false, input);
    append_component(input, name);
    append_folder(list, cast.folder, true, result);
    append_component(result, View());
    append_result_name(result, name);
}

std::string find_inputs(const Options& options, Inputs& inputs) {
    const bool elsewhere = !options.output_dir.empty();
    const fs::path output_dir = options.output_dir;
    CastList& list = inputs.casts;

    const auto add_table = [&](const fs::path& input) -> std::string {
        const fs::path home = elsewhere ? output_dir : input.parent_path();
        std::error_code error;
        const std::uintmax_t size = fs::file_size(input, error);
        Table table;
        table.input = input;
        fs::path stem = input.stem();
        table.result = home / stem.concat(".out.csv");
        if (options.tables) table.tables_dir = home / input.stem().concat(".tables");
        if (options.velocities) table.velocities = home / input.stem().concat(".velocities.csv");
        table.size = error ? 0 : size;
        if (std::string reason = read_header(table, options.velocities); !reason.empty())
            return shown(input) + ": " + reason;
        inputs.tables.push_back(std::move(table));
        return {};
    };

    for (const std::string& argument : options.inputs) {
        const fs::path path = argument;  // in the encoding of the arguments, as the system reads names
        std::error_code error;
        const fs::file_status status = fs::status(path, error);
        if (fs::is_directory(status)) {
            // A directory's files go under --output-dir at the same place under the directory's name.
            const Text result = elsewhere ? (output_dir / directory_name(path)).native() : path.native();
            const std::uint32_t root = add_root(list, path.native(), result);
            const std::size_t before = list.size(), problems = inputs.problems.size();
            walk_tree(list, root, path.native(), options.jobs, inputs.problems);
            if (list.size() == before && inputs.problems.size() == problems)
                inputs.notes += echoed(argument) +
                                ": no cast file in it (hidden names and links to directories are passed over)\n";
        } else if (!fs::exists(status)) {
            return echoed(argument) + ": no such file or directory";
        } else if (is_netcdf_name(path)) {
            if (!NETCDF_SUPPORTED)
                return echoed(argument) + ": this build of pycnova-batch has no NetCDF support";
            const fs::path home = elsewhere ? output_dir : path.parent_path();
            inputs.grids.push_back({path, home / netcdf_result_name(path)});
        } else if (is_table(path)) {
            if (std::string refused = add_table(path); !refused.empty()) return refused;
        } else {  // a file named as an argument: its result directly under --output-dir
            const Text home = path.parent_path().native();
            const std::uint32_t root = add_root(list, home, elsewhere ? output_dir.native() : home);
            const Text name = path.filename().native();
            list.casts.push_back({root, static_cast<std::uint32_t>(list.names.size()),
                                  static_cast<std::uint32_t>(name.size())});
            list.names += name;
        }
    }
    if (list.casts.empty() && inputs.tables.empty() && inputs.grids.empty()) {
        if (!inputs.problems.empty()) return {};  // named already: the run ends with status 1
        return "no cast file or table in the inputs";
    }
    std::error_code error;
    return check_collisions(inputs, fs::current_path(error));
}

std::string make_result_directories(const Options& options, const Inputs& inputs) {
    const CastList& list = inputs.casts;
    std::error_code error;
    // Once per folder; beside the inputs there is nothing to make.
    const auto make = [&](const fs::path& directory) -> std::string {
        if (directory.empty()) return {};
        fs::create_directories(directory, error);
        return error ? "pycnova-batch: " + shown(directory) + ": cannot be made: " + error.message() + "\n"
                     : std::string();
    };
    Text scratch;
    if (!options.output_dir.empty()) {
        std::uint32_t made = CastList::ROOT;
        for (const CastList::Cast& cast : list.casts) {
            if (cast.folder == made) continue;
            made = cast.folder;
            append_folder(list, cast.folder, true, scratch);
            if (std::string failed = make(scratch); !failed.empty()) return failed;
        }
    }
    for (const Table& t : inputs.tables)
        for (const fs::path& directory : {t.result.parent_path(), t.tables_dir})
            if (std::string failed = make(directory); !failed.empty()) return failed;
    for (const Grid& g : inputs.grids)
        if (std::string failed = make(g.result.parent_path()); !failed.empty()) return failed;
    return {};
}

}  // namespace batch
