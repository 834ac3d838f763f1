// The inputs of a run and the naming of their results.
//
// Naming rule. A cast file named input_example_pycnova.dat has its result output_pycnova.dat, the
// program's own pair of names; any other cast file NAME.EXT has NAME.out.txt. A table NAME.csv has
// NAME.out.csv, with --tables the directory NAME.tables for one table per cast, and with
// --velocities NAME.velocities.csv for the velocities between its casts. A NetCDF file NAME.nc (or
// .nc4, .cdf) has NAME.out.nc. Results go
// beside their inputs, or under --output-dir: a file named as an argument directly there, a file
// found under a directory argument at the same place under the directory's own name. Paths are
// compared whole and without regard to case, so that no two inputs write one result on any system.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "batch/batch.hpp"
#include "batch/csv.hpp"
#include "batch/netcdf.hpp"
#include "core/echo.hpp"
#include "platform/platform.hpp"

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

using Text = CastList::Text;
using View = platform::NativeView;

bool is_table(const fs::path& path) { return lower(path_text(path.extension())) == ".csv"; }

// Whether the native `name` is `ascii` in the case given, or in any case.
bool same_name(View name, std::string_view ascii, bool any_case) {
    if (name.size() != ascii.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        auto c = name[i];
        if (any_case && c >= 'A' && c <= 'Z') c = static_cast<platform::NativeChar>(c - 'A' + 'a');
        if (c != static_cast<platform::NativeChar>(ascii[i])) return false;
    }
    return true;
}

// A directory holds cast files with names ending in .dat, the program's results and hidden files aside.
bool is_cast_name(View name) {
    return name.size() > 4 && same_name(name.substr(name.size() - 4), ".dat", true) &&
           !same_name(name, PROGRAM_RESULT, true) && name.front() != '.';
}

// The name of a cast file's result: the program's own for its input name, else NAME.out.txt for
// NAME.EXT (the last extension replaced, as std::filesystem does it).
void append_result_name(Text& path, View name) {
    if (same_name(name, PROGRAM_INPUT, false)) {
        path.append(PROGRAM_RESULT.begin(), PROGRAM_RESULT.end());
        return;
    }
    const std::size_t dot = name.rfind('.');
    path.append(dot == 0 || dot == View::npos ? name : name.substr(0, dot));
    constexpr std::string_view OUT = ".out.txt";
    path.append(OUT.begin(), OUT.end());
}

// `path` followed by `name`, with a separator between unless `path` is empty or ends with one.
void append_component(Text& path, View name) {
    if (!path.empty() && path.back() != '/' && path.back() != platform::native_separator)
        path += platform::native_separator;
    path.append(name);
}

View name_in(const CastList& list, std::uint32_t offset, std::uint32_t length) {
    return View(list.names).substr(offset, length);
}

// The path of `folder` on its input side or its result side.
void append_folder(const CastList& list, std::uint32_t folder, bool result, Text& path) {
    const CastList::Folder& f = list.folders[folder];
    if (f.parent == CastList::ROOT) {
        const CastList::Root& root = list.roots[f.name];
        path = result ? root.result : root.input;
        return;
    }
    append_folder(list, f.parent, result, path);
    append_component(path, name_in(list, f.name, f.length));
}

// The whole path as compared for collisions: absolute, normal, in lower case.
std::string key_of(const fs::path& path, const fs::path& current) {
    return lower(path_text((path.is_absolute() ? path : current / path).lexically_normal()));
}

// Keys are compared first by a 64-bit FNV-1a hash, extended one name at a time from the folder's
// own: the hash of "KEY/NAME" is the hash of KEY's text extended by "/" and NAME in lower case.
constexpr std::uint64_t HASH_START = 0xcbf29ce484222325;

std::uint64_t extend(std::uint64_t hash, std::string_view bytes) {
    for (const char c : bytes) {
        const char folded = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        hash = (hash ^ static_cast<unsigned char>(folded)) * 0x100000001b3;
    }
    return hash;
}

// A folder's key hash from its root's key text: its trailing separator dropped, so that every name
// after it is joined by one "/".
std::uint64_t root_hash(std::string key) {
    while (!key.empty() && key.back() == '/') key.pop_back();
    return extend(HASH_START, key);
}

// A name joins the key as the UTF-8 text that path_text() gives, which on POSIX is its bytes as they are.
template <class Char>
std::uint64_t extend_by_name(std::uint64_t hash, std::basic_string_view<Char> name) {
    hash = extend(hash, "/");
    if constexpr (std::is_same_v<Char, char>)
        return extend(hash, name);
    else
        return extend(hash, path_text(fs::path(std::basic_string<Char>(name))));
}

std::uint64_t hash_of_key(const std::string& key) { return extend(HASH_START, key); }

// Walks directory trees into a CastList, in the order of their whole paths as strings: within a
// directory the names sorted, a directory's name as if followed by its separator.
struct Walk {
    CastList& list;
    std::string argument;
    std::string error;  // the reason the walk stopped, or empty

    struct Entry {
        std::uint32_t offset, length;  // the name in `Listing::names`, without the separator added
        bool directory;
    };
    struct Listing {
        Text names;  // each name, a directory's followed by a separator
        std::vector<Entry> entries;
    };
    std::deque<Listing> listings;  // one per depth, kept for its room; a deque keeps them in place
};

void collect(View name, platform::EntryKind kind, void* context) {
    auto& listing = *static_cast<Walk::Listing*>(context);
    const bool directory = kind == platform::EntryKind::directory;
    if (!directory && !(kind == platform::EntryKind::file && is_cast_name(name))) return;
    const auto offset = static_cast<std::uint32_t>(listing.names.size());
    listing.names.append(name);
    if (directory) listing.names += platform::native_separator;
    listing.entries.push_back({offset, static_cast<std::uint32_t>(name.size()), directory});
}

// Lists `directory` into `listing`, sorted. False, with the reason in w.error, when the walk must
// stop; an unreadable directory is passed over as empty.
bool list_sorted(Walk& w, const Text& directory, Walk::Listing& listing) {
    listing.names.clear();
    listing.entries.clear();
    const int code = platform::list_directory(directory, collect, &listing);
    if (code != 0 && !platform::is_access_denied(code)) {
        w.error = echoed(w.argument) + ": " + std::system_category().message(code);
        return false;
    }
    if (code != 0) listing.entries.clear();
    const auto key = [&](const Walk::Entry& e) {
        return View(listing.names).substr(e.offset, e.length + (e.directory ? 1 : 0));
    };
    std::sort(listing.entries.begin(), listing.entries.end(),
              [&](const Walk::Entry& a, const Walk::Entry& b) { return key(a) < key(b); });
    return true;
}

void walk(Walk& w, std::uint32_t folder, const Text& directory, std::size_t depth);

// The entries [first, last) of `listing`, which lists `directory`, the folder `folder`: its cast
// files, and its directories with everything below them.
void walk_entries(Walk& w, std::uint32_t folder, const Text& directory, const Walk::Listing& listing,
                  std::size_t first, std::size_t last, std::size_t depth) {
    CastList& list = w.list;
    Text path;
    for (std::size_t k = first; k < last && w.error.empty(); ++k) {
        const Walk::Entry& e = listing.entries[k];
        const View name = View(listing.names).substr(e.offset, e.length);
        if (!e.directory) {
            // The names of cast files repeat from directory to directory: kept once while they do.
            auto offset = static_cast<std::uint32_t>(list.names.size());
            if (!list.casts.empty() &&
                name_in(list, list.casts.back().name, list.casts.back().length) == name)
                offset = list.casts.back().name;
            else
                list.names.append(name);
            list.casts.push_back({folder, offset, e.length});
            continue;
        }
        const auto child = static_cast<std::uint32_t>(list.folders.size());
        list.folders.push_back({folder, static_cast<std::uint32_t>(list.names.size()), e.length});
        list.names.append(name);
        path = directory;
        append_component(path, name);
        walk(w, child, path, depth + 1);
    }
}

void walk(Walk& w, std::uint32_t folder, const Text& directory, std::size_t depth) {
    if (w.listings.size() <= depth) w.listings.resize(depth + 1);
    Walk::Listing& listing = w.listings[depth];
    if (list_sorted(w, directory, listing))
        walk_entries(w, folder, directory, listing, 0, listing.entries.size(), depth);
}

// In a piece of a walk, the folder the piece hangs on.
constexpr std::uint32_t TOP = CastList::ROOT - 1;

// Appends `piece`, walked under TOP, to `list` under `top`.
void append_piece(CastList& list, const CastList& piece, std::uint32_t top) {
    const auto folders = static_cast<std::uint32_t>(list.folders.size());
    const auto names = static_cast<std::uint32_t>(list.names.size());
    const auto place = [&](std::uint32_t folder) { return folder == TOP ? top : folder + folders; };
    for (const CastList::Folder& f : piece.folders)
        list.folders.push_back({place(f.parent), f.name + names, f.length});
    for (const CastList::Cast& c : piece.casts)
        list.casts.push_back({place(c.folder), c.name + names, c.length});
    list.names += piece.names;
}

// Walks the directory argument `directory`, the root folder `root`. Below its own listing the
// directory is cut into as many pieces as there are jobs, at least PIECE_ENTRIES of its entries each,
// walked at once by threads of their own and joined in order: listing a directory is a few system
// calls that wait on the file system, and a tree of a directory per cast has as many as casts.
std::string walk_tree(CastList& list, const std::string& argument, std::uint32_t root, const Text& directory,
                      unsigned jobs) {
    constexpr std::size_t PIECE_ENTRIES = 64;
    Walk top{list, argument, {}, {}};
    Walk::Listing listing;
    if (!list_sorted(top, directory, listing)) return top.error;
    const std::size_t n = listing.entries.size();
    const std::size_t count = std::clamp<std::size_t>(n / PIECE_ENTRIES, 1, std::max(jobs, 1u));
    if (count == 1) {
        walk_entries(top, root, directory, listing, 0, n, 0);
        return top.error;
    }
    std::vector<CastList> pieces(count);
    std::vector<Walk> walks;
    walks.reserve(count);
    for (CastList& piece : pieces) walks.push_back({piece, argument, {}, {}});
    {
        std::vector<std::jthread> threads;
        for (std::size_t k = 0; k < count; ++k)
            threads.emplace_back([&, k] {
                walk_entries(walks[k], TOP, directory, listing, n * k / count, n * (k + 1) / count, 0);
            });
    }
    listing = {};
    std::size_t folders = list.folders.size(), casts = list.casts.size(), names = list.names.size();
    for (std::size_t k = 0; k < count; ++k) {
        if (!walks[k].error.empty()) return walks[k].error;
        folders += pieces[k].folders.size();
        casts += pieces[k].casts.size();
        names += pieces[k].names.size();
    }
    list.folders.reserve(folders);  // the room the pieces need, and no more
    list.casts.reserve(casts);
    list.names.reserve(names);
    for (CastList& piece : pieces) {
        append_piece(list, piece, root);
        piece = {};
    }
    return {};
}

std::uint32_t add_root(CastList& list, Text input, Text result) {
    list.roots.push_back({std::move(input), std::move(result)});
    const auto folder = static_cast<std::uint32_t>(list.folders.size());
    list.folders.push_back({CastList::ROOT, static_cast<std::uint32_t>(list.roots.size() - 1), 0});
    return folder;
}

// A path by its key, with the input it belongs to.
struct Key {
    std::string key;
    fs::path input;
    fs::path path;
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
            if (std::string failed = walk_tree(list, argument, root, path.native(), options.jobs);
                !failed.empty())
                return failed;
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
    if (list.casts.empty() && inputs.tables.empty() && inputs.grids.empty())
        return "no cast file or table in the inputs";

    // No result written twice, and none over an input: first by the hashes of the keys, so that no
    // key of a cast file is held; the keys themselves only for the paths whose hashes meet.
    std::error_code error;
    const fs::path current = fs::current_path(error);
    // A folder's hash on its result side, and on its input side where that differs (--output-dir).
    std::vector<std::uint64_t> result_hash(list.folders.size()),
        elsewhere_hash(elsewhere ? list.folders.size() : 0);
    const std::vector<std::uint64_t>& input_hash = elsewhere ? elsewhere_hash : result_hash;
    for (std::size_t f = 0; f < list.folders.size(); ++f) {
        const CastList::Folder& folder = list.folders[f];
        if (folder.parent == CastList::ROOT) {
            const CastList::Root& root = list.roots[folder.name];
            result_hash[f] = root_hash(key_of(root.result, current));
            if (elsewhere) elsewhere_hash[f] = root_hash(key_of(root.input, current));
            continue;
        }
        const View name = name_in(list, folder.name, folder.length);
        result_hash[f] = extend_by_name(result_hash[folder.parent], name);
        if (elsewhere) elsewhere_hash[f] = extend_by_name(elsewhere_hash[folder.parent], name);
    }
    Text scratch;
    const auto hashes_of = [&](std::size_t i) {
        const CastList::Cast& cast = list.casts[i];
        const View name = name_in(list, cast.name, cast.length);
        scratch.clear();
        append_result_name(scratch, name);
        return std::pair{extend_by_name(input_hash[cast.folder], name),
                         extend_by_name(result_hash[cast.folder], View(scratch))};
    };
    std::vector<std::uint64_t> results;
    results.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) results.push_back(hashes_of(i).second);
    for (const Table& t : inputs.tables)
        for (const fs::path* p : {&t.result, &t.tables_dir, &t.velocities})
            if (!p->empty()) results.push_back(hash_of_key(key_of(*p, current)));
    for (const Grid& g : inputs.grids) results.push_back(hash_of_key(key_of(g.result, current)));
    std::sort(results.begin(), results.end());
    std::vector<std::uint64_t> suspect;  // a result that may be shared, or may be an input
    for (std::size_t i = 1; i < results.size(); ++i)
        if (results[i] == results[i - 1]) suspect.push_back(results[i]);
    const auto is_result = [&](std::uint64_t hash) {
        return std::binary_search(results.begin(), results.end(), hash);
    };
    for (std::size_t i = 0; i < list.size(); ++i)
        if (const std::uint64_t hash = hashes_of(i).first; is_result(hash)) suspect.push_back(hash);
    for (const Table& t : inputs.tables)
        if (const std::uint64_t hash = hash_of_key(key_of(t.input, current)); is_result(hash))
            suspect.push_back(hash);
    for (const Grid& g : inputs.grids)
        if (const std::uint64_t hash = hash_of_key(key_of(g.input, current)); is_result(hash))
            suspect.push_back(hash);
    results = {};
    std::sort(suspect.begin(), suspect.end());

    if (!suspect.empty() || !inputs.tables.empty() || !inputs.grids.empty()) {
        const auto is_suspect = [&](std::uint64_t hash) {
            return std::binary_search(suspect.begin(), suspect.end(), hash);
        };
        std::vector<Key> input_keys, result_keys;
        Text input, result;
        for (std::size_t i = 0; i < list.size(); ++i) {
            const auto [in, out] = hashes_of(i);
            if (!is_suspect(in) && !is_suspect(out)) continue;
            cast_paths(list, i, input, result);
            input_keys.push_back({key_of(input, current), input, input});
            result_keys.push_back({key_of(result, current), input, result});
        }
        for (const Table& t : inputs.tables) {
            input_keys.push_back({key_of(t.input, current), t.input, t.input});
            for (const fs::path* p : {&t.result, &t.tables_dir, &t.velocities})
                if (!p->empty()) result_keys.push_back({key_of(*p, current), t.input, *p});
        }
        for (const Grid& g : inputs.grids) {
            input_keys.push_back({key_of(g.input, current), g.input, g.input});
            result_keys.push_back({key_of(g.result, current), g.input, g.result});
        }
        std::stable_sort(input_keys.begin(), input_keys.end(), by_key);
        std::stable_sort(result_keys.begin(), result_keys.end(), by_key);
        for (std::size_t i = 1; i < result_keys.size(); ++i)
            if (result_keys[i].key == result_keys[i - 1].key)
                return shown(result_keys[i - 1].input) + " and " + shown(result_keys[i].input) +
                       " would both write " + shown(result_keys[i].path);
        for (const Key& r : result_keys) {
            const auto it = std::lower_bound(input_keys.begin(), input_keys.end(), r, by_key);
            if (it != input_keys.end() && it->key == r.key)
                return "the result of " + shown(r.input) + " would replace the input " + shown(it->input);
        }
    }

    return {};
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
