// The inputs of a run and the naming of their results.
//
// Naming rule. A cast file named input_example_pycnova.dat has its result output_pycnova.dat, the
// program's own pair of names; any other cast file NAME.EXT has NAME.out.txt. A table NAME.csv has
// NAME.out.csv, with --tables the directory NAME.tables for one table per cast, and with
// --velocities NAME.velocities.csv for the velocities between its casts. Results go
// beside their inputs, or under --output-dir: a file named as an argument directly there, a file
// found under a directory argument at the same place under the directory's own name. Paths are
// compared whole and without regard to case, so that no two inputs write one result on any system.
#include <algorithm>
#include <fstream>
#include <system_error>

#include "batch/batch.hpp"
#include "batch/csv.hpp"

namespace batch {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view PROGRAM_INPUT = "input_example_pycnova.dat";
constexpr std::string_view PROGRAM_RESULT = "output_pycnova.dat";

std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string name_of(const fs::path& path) { return shown(path.filename()); }

bool is_table(const fs::path& path) { return lower(shown(path.extension())) == ".csv"; }

// A directory holds cast files with names ending in .dat, the program's results aside.
bool is_cast_file_in_directory(const fs::directory_entry& entry) {
    std::error_code error;
    if (!entry.is_regular_file(error)) return false;
    const std::string name = lower(name_of(entry.path()));
    return name.size() > 4 && name.ends_with(".dat") && name != PROGRAM_RESULT && name.front() != '.';
}

fs::path cast_result_name(const fs::path& input) {
    if (name_of(input) == PROGRAM_INPUT) return fs::path(std::string(PROGRAM_RESULT));
    fs::path name = input.filename();
    name.replace_extension(".out.txt");
    return name;
}

// The whole path as compared for collisions: absolute, normal, in lower case.
std::string key_of(const fs::path& path, const fs::path& current) {
    return lower(shown((path.is_absolute() ? path : current / path).lexically_normal()));
}

// A path by its key, with the input it belongs to.
struct Key {
    std::string key;
    const fs::path::string_type* input;
    const fs::path::string_type* path;
};

bool by_key(const Key& a, const Key& b) { return a.key < b.key; }

// The name under which a directory argument's files go under --output-dir.
fs::path directory_name(const fs::path& directory) {
    std::error_code error;
    fs::path whole = fs::weakly_canonical(directory, error);
    if (error) whole = fs::absolute(directory).lexically_normal();
    if (whole.has_filename()) return whole.filename();
    if (whole.has_parent_path() && whole.parent_path() != whole) return whole.parent_path().filename();
    return "root";
}

// Reads the header row of `table` and finds its four columns, and lat and lon when `positions`.
// Returns an empty text or the reason.
std::string read_header(Table& table, bool positions) {
    std::ifstream in(table.input, std::ios::binary);
    if (!in) return "cannot be opened";
    std::string header;
    std::getline(in, header);
    if (!header.empty() && header.back() == '\r') header.pop_back();
    table.header = header;
    std::vector<Field> fields;
    split_fields(header, fields);
    table.columns = fields.size();
    struct Wanted {
        std::string_view name;
        std::size_t* column;
        bool found = false;
    };
    Wanted wanted[] = {
        {"cast", &table.cast_column},         {"depth", &table.depth_column},
        {"salinity", &table.salinity_column}, {"temperature", &table.temperature_column},
        {"lat", &table.lat_column},           {"lon", &table.lon_column},
    };
    const std::size_t needed = positions ? 6 : 4;  // lat and lon, the last two, for --velocities only
    std::string scratch;
    for (std::size_t i = 0; i < fields.size(); ++i)
        for (Wanted& w : wanted)
            if (lower(std::string(field_value(fields[i].raw, scratch))) == w.name && !w.found) {
                *w.column = i;
                w.found = true;
            }
    for (std::size_t k = 0; k < needed; ++k)
        if (!wanted[k].found)
            return "has no column \"" + std::string(wanted[k].name) + "\" in its header line" +
                   (k >= 4 ? " (--velocities needs lat and lon)" : "");
    return {};
}

}  // namespace

std::string find_inputs(const Options& options, Inputs& inputs) {
    const bool elsewhere = !options.output_dir.empty();
    const fs::path output_dir = options.output_dir;

    // Every input with the place of its result relative to the output directory.
    const auto add = [&](const fs::path& input, const fs::path& placed) -> std::string {
        const fs::path home = elsewhere ? output_dir / placed.parent_path() : input.parent_path();
        if (!is_table(input)) {
            inputs.casts.push_back({input.native(), (home / cast_result_name(input)).native()});
            return {};
        }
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
            std::vector<fs::path::string_type> found;
            const auto walk_options = fs::directory_options::skip_permission_denied;
            for (fs::recursive_directory_iterator it(path, walk_options, error), end; !error && it != end;
                 it.increment(error))
                if (is_cast_file_in_directory(*it)) found.push_back(it->path().native());
            if (error) return argument + ": " + error.message();
            std::sort(found.begin(), found.end());
            const fs::path name = directory_name(path);
            for (const fs::path file : found)
                if (std::string refused = add(file, name / file.lexically_relative(path)); !refused.empty())
                    return refused;
        } else if (fs::exists(status)) {
            if (std::string refused = add(path, path.filename()); !refused.empty()) return refused;
        } else {
            return argument + ": no such file or directory";
        }
    }
    if (inputs.casts.empty() && inputs.tables.empty()) return "no cast file or table in the inputs";

    // No result written twice, and none over an input.
    std::error_code error;
    fs::path current = fs::current_path(error);
    std::vector<Key> input_keys, result_keys;
    for (const CastFile& c : inputs.casts) {
        input_keys.push_back({key_of(c.input, current), &c.input, &c.input});
        result_keys.push_back({key_of(c.result, current), &c.input, &c.result});
    }
    for (const Table& t : inputs.tables) {
        input_keys.push_back({key_of(t.input, current), &t.input.native(), &t.input.native()});
        result_keys.push_back({key_of(t.result, current), &t.input.native(), &t.result.native()});
        if (!t.tables_dir.empty())
            result_keys.push_back({key_of(t.tables_dir, current), &t.input.native(), &t.tables_dir.native()});
        if (!t.velocities.empty())
            result_keys.push_back({key_of(t.velocities, current), &t.input.native(), &t.velocities.native()});
    }
    std::stable_sort(input_keys.begin(), input_keys.end(), by_key);
    std::stable_sort(result_keys.begin(), result_keys.end(), by_key);
    for (std::size_t i = 1; i < result_keys.size(); ++i)
        if (result_keys[i].key == result_keys[i - 1].key)
            return shown(*result_keys[i - 1].input) + " and " + shown(*result_keys[i].input) +
                   " would both write " + shown(*result_keys[i].path);
    for (const Key& result : result_keys) {
        const auto it = std::lower_bound(input_keys.begin(), input_keys.end(), result, by_key);
        if (it != input_keys.end() && it->key == result.key)
            return "the result of " + shown(*result.input) + " would replace the input " + shown(*it->input);
    }

    // Every result's directory made now, once; beside the inputs there is nothing to make.
    std::vector<fs::path> directories;
    if (elsewhere)
        for (const CastFile& c : inputs.casts) directories.push_back(fs::path(c.result).parent_path());
    for (const Table& t : inputs.tables) {
        directories.push_back(t.result.parent_path());
        if (!t.tables_dir.empty()) directories.push_back(t.tables_dir);
    }
    std::sort(directories.begin(), directories.end());
    directories.erase(std::unique(directories.begin(), directories.end()), directories.end());
    for (const fs::path& directory : directories) {
        if (directory.empty()) continue;
        fs::create_directories(directory, error);
        if (error) return shown(directory) + ": " + error.message();
    }
    return {};
}

}  // namespace batch
