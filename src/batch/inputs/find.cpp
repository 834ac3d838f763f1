// The inputs of a run: the arguments taken as cast files, directories, tables and NetCDF files,
// where their results go (naming.hpp), the walk of the directories (walk.hpp) and the collision
// check (collisions.hpp).
#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "batch/inputs/collisions.hpp"
#include "batch/inputs/inputs.hpp"
#include "batch/inputs/kinds.hpp"
#include "batch/inputs/naming.hpp"
#include "batch/inputs/source.hpp"
#include "batch/inputs/table_rows.hpp"
#include "batch/inputs/walk.hpp"
#include "batch/netcdf/netcdf.hpp"
#include "batch/options.hpp"
#include "batch/run/failure.hpp"
#include "batch/run/messages.hpp"
#include "platform/platform.hpp"
#include "pycnova/echo.hpp"

using pycnova::echoed;

namespace batch {

namespace fs = std::filesystem;

namespace {

using platform::NativeText;
using platform::NativeView;

// The most read from a stream to find its first line, which a table's reader bounds more closely.
constexpr std::size_t HEADER_LIMIT = std::size_t{1} << 20;

// Reads from `reader` until `taken` holds a line end, the end, or HEADER_LIMIT bytes. Returns 0 or
// the OS code of a failed read.
int read_first_line(SourceReader& reader, std::string& taken) {
    char block[16384];
    while (taken.find_first_of("\r\n") == std::string::npos && taken.size() < HEADER_LIMIT) {
        const long got = reader.read(block, sizeof block);
        if (got < 0) return reader.os_code != 0 ? reader.os_code : EIO;
        if (got == 0) break;
        taken.append(block, static_cast<std::size_t>(got));
    }
    return 0;
}

// Reads the header row of `table` and finds its columns. A table that is not a regular file is
// read once: its source stays open with the bytes read, for the cut to go on from. Returns no
// failure, or the refusal for the caller to name the table before.
Failure read_header(Table& table, bool positions) {
    SourceReader reader{};
    if (const int code = platform::open_source(table.input.native(), reader.source)) {
        table.unreadable = {pycnova::catalogue::OPEN_FAILURE,
                            code};  // a failure of this table, named at its turn
        return {};
    }
    if (!reader.source.stream) {
        (void)platform::close_file(reader.source.handle);
        std::ifstream in(table.input, std::ios::binary);
        if (!in) return refusal("cannot be opened");
        return read_table_header(in, table, positions);
    }
    if (const int code = read_first_line(reader, table.taken)) {
        (void)platform::close_file(reader.source.handle);
        table.unreadable = {pycnova::catalogue::READ_ERROR, code};
        return {};
    }
    table.source = reader.source;
    std::istringstream in(table.taken);
    return read_table_header(in, table, positions);
}

// The results of `table` in `home`, as the options ask for them.
void name_table_results(const Options& options, const fs::path& home, Table& table) {
    table.result = result_path(home, table.input, kind_row(InputKind::table).result);
    if (options.tables) table.tables_dir = result_path(home, table.input, TABLES_RESULT);
    if (options.velocities) table.velocities = result_path(home, table.input, VELOCITIES_RESULT);
}

// What a cruise writes beside its stations' results, for the collision check: the section beside
// the first station's result, and the --netcdf collection, whose directory must be there (a
// mistyped one is not made).
Failure name_cruise_results(const Options& options, Inputs& inputs) {
    if (inputs.stations.empty()) return {};
    for (const Station& s : inputs.stations) inputs.cruise.push_back({s.input, {s.result}});
    const fs::path first = options.inputs[inputs.stations.front().argument];
    if (!options.netcdf.empty()) {
        const fs::path directory = fs::path(options.netcdf).parent_path();
        std::error_code error;
        if (!directory.empty() && !fs::is_directory(directory, error))
            return refusal("--netcdf " + shown(fs::path(options.netcdf)) + ": no such directory " +
                           shown(directory));
        inputs.cruise.push_back({first, {options.netcdf}});
    }
    if (options.velocities) {
        // The first station is always of the first argument of the cruise, whose results share one
        // directory.
        const fs::path home = inputs.stations.front().result.parent_path();
        inputs.cruise.push_back(
            {first, {home / fs::path(SECTION_VELOCITIES_NAME), home / fs::path(SECTION_STATIONS_NAME)}});
    }
    return {};
}

}  // namespace

void cast_paths(const CastList& list, std::size_t i, NativeText& input, NativeText& result) {
    const CastList::Cast& cast = list.casts[i];
    const NativeView name = name_in(list, cast.name, cast.length);
    append_folder(list, cast.folder, false, input);
    append_component(input, name);
    append_folder(list, cast.folder, true, result);
    append_component(result, NativeView());
    append_result_name(result, name);
}

Failure find_inputs(const Options& options, Inputs& inputs) {
    const bool elsewhere = !options.output_dir.empty();
    const fs::path output_dir = options.output_dir;
    CastList& list = inputs.casts;

    const auto add_table = [&](const fs::path& input) -> Failure {
        const fs::path home = elsewhere ? output_dir : input.parent_path();
        std::error_code error;
        const std::uintmax_t size = fs::file_size(input, error);
        Table table;
        table.input = input;
        name_table_results(options, home, table);
        table.size = error ? 0 : size;
        if (Failure refused = read_header(table, options.velocities))
            return failure_at(shown(input), std::move(refused));
        inputs.tables.push_back(std::move(table));
        return {};
    };

    // Standard input is a table when its first line names a table's columns, else a cast file.
    bool standard_taken = false;
    const auto add_standard_input = [&]() -> Failure {
        if (standard_taken) return refusal("- (standard input) named twice");
        standard_taken = true;
        SourceReader reader{platform::standard_input_source(), {}};
        if (const int code = read_first_line(reader, inputs.standard_input); code != 0)
            return os_failure(USAGE_ERROR, "- (standard input): cannot be read", code);
        Table table;
        table.input = std::string(STANDARD_INPUT);
        std::istringstream first(inputs.standard_input);
        if (!read_table_header(first, table, false)) {
            name_table_results(options, elsewhere ? output_dir : fs::path(), table);
            std::istringstream again(inputs.standard_input);
            if (Failure refused = read_table_header(again, table, options.velocities))
                return failure_at("- (standard input)", std::move(refused));
            table.source = reader.source;
            table.taken = std::move(inputs.standard_input);
            inputs.standard_input.clear();
            inputs.tables.push_back(std::move(table));
            return {};
        }
        const NativeText home;
        const std::uint32_t root = add_root(list, home, elsewhere ? output_dir.native() : home);
        const NativeText name = fs::path(std::string(STANDARD_INPUT)).native();
        list.casts.push_back(
            {root, static_cast<std::uint32_t>(list.names.size()), static_cast<std::uint32_t>(name.size())});
        list.names += name;
        return {};
    };

    // A .cnv station of argument `a`, its result in `home`.
    const auto add_station = [&](const fs::path& input, const fs::path& home, std::size_t a) {
        inputs.stations.push_back({input, result_path(home, input, kind_row(InputKind::cnv).result), a});
    };
    for (std::size_t a = 0; a < options.inputs.size(); ++a) {
        const std::string& argument = options.inputs[a];
        if (argument == STANDARD_INPUT) {
            if (Failure refused = add_standard_input()) return refused;
            continue;
        }
        const fs::path path = argument;  // in the encoding of the arguments, as the system reads names
        std::error_code error;
        const fs::file_status status = fs::status(path, error);
        if (fs::is_directory(status)) {
            // A directory's files go under --output-dir at the same place under the directory's name.
            const NativeText result =
                elsewhere ? (output_dir / directory_name(path)).native() : path.native();
            if (std::vector<NativeText> cruise = list_files(path.native(), InputKind::cnv, inputs.problems);
                !cruise.empty()) {
                for (const NativeText& file : cruise) add_station(file, result, a);
                continue;
            }
            const std::uint32_t root = add_root(list, path.native(), result);
            const std::size_t before = list.size(), problems = inputs.problems.size();
            walk_tree(list, root, path.native(), options.jobs, inputs.problems);
            if (list.size() == before && inputs.problems.size() == problems)
                inputs.notes +=
                    echoed(argument) +
                    ": no cast file in it (hidden names and links to directories are passed over)\n";
        } else if (!fs::exists(status)) {
            return refusal(echoed(argument) + ": no such file or directory");
        } else if (const InputKind kind = kind_of_argument(path); kind == InputKind::netcdf) {
            if (!NETCDF_SUPPORTED)
                return refusal(echoed(argument) + ": this build of pycnova-batch has no NetCDF support");
            const fs::path home = elsewhere ? output_dir : path.parent_path();
            inputs.grids.push_back(
                {path, result_path(home, path, kind_row(kind).result),
                 options.velocities ? result_path(home, path, VELOCITIES_RESULT) : fs::path()});
        } else if (kind == InputKind::table) {
            if (Failure refused = add_table(path)) return refused;
        } else if (kind == InputKind::cnv) {
            add_station(path, elsewhere ? output_dir : path.parent_path(), a);
        } else {  // a file named as an argument: its result directly under --output-dir
            const NativeText home = path.parent_path().native();
            const std::uint32_t root = add_root(list, home, elsewhere ? output_dir.native() : home);
            const NativeText name = path.filename().native();
            list.casts.push_back({root, static_cast<std::uint32_t>(list.names.size()),
                                  static_cast<std::uint32_t>(name.size())});
            list.names += name;
        }
    }
    if (Failure refused = name_cruise_results(options, inputs)) return refused;
    if (list.casts.empty() && inputs.tables.empty() && inputs.grids.empty() && inputs.stations.empty()) {
        if (!inputs.problems.empty()) return {};  // named already: the run ends with status 1
        return refusal("no cast file or table in the inputs");
    }
    std::error_code error;
    return check_collisions(inputs, fs::current_path(error));
}

Failure make_result_directories(const Options& options, const Inputs& inputs) {
    const CastList& list = inputs.casts;
    std::error_code error;
    // Once per folder; beside the inputs there is nothing to make.
    const auto make = [&](const fs::path& directory) -> Failure {
        if (directory.empty()) return {};
        fs::create_directories(directory, error);
        return error ? os_failure(SOME_FAILED, shown(directory) + ": cannot be made", error) : Failure{};
    };
    NativeText scratch;
    if (!options.output_dir.empty()) {
        std::uint32_t made = CastList::ROOT;
        for (const CastList::Cast& cast : list.casts) {
            if (cast.folder == made) continue;
            made = cast.folder;
            append_folder(list, cast.folder, true, scratch);
            if (Failure failed = make(scratch)) return failed;
        }
    }
    for (const Table& t : inputs.tables)
        for (const fs::path& directory : {t.result.parent_path(), t.tables_dir})
            if (Failure failed = make(directory)) return failed;
    for (const Grid& g : inputs.grids)
        if (Failure failed = make(g.result.parent_path())) return failed;
    for (const Produced& p : inputs.cruise)
        for (const fs::path& r : p.results)
            if (Failure failed = make(r.parent_path())) return failed;
    return {};
}

}  // namespace batch
