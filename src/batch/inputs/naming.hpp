// The naming rule of results, and the one key by which paths are compared.
//
// An input NAME.EXT has the result NAME and its kind's result (kinds.hpp): a cast file NAME.out.txt,
// a table NAME.out.csv, a NetCDF file NAME.out.nc, a .cnv file NAME.out.csv; a cast file named
// input_example_pycnova.dat has the program's own output_pycnova.dat. A table has with --tables the
// directory NAME.tables for one table per cast, and with --velocities NAME.velocities.csv for the
// velocities between its casts. Standard input, named "-", is read as the file "stdin" would be. Results go
// beside their inputs, or under --output-dir: a file named as an argument directly there, a file found under
// a directory argument at the same place under the directory's own name. Paths are compared whole and without
// regard to case, so that no two inputs write one result on any system.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "batch/inputs/inputs.hpp"
#include "platform/platform.hpp"
#include "pycnova/ascii.hpp"

namespace batch {

// The argument that names standard input, and the name its results are formed from.
inline constexpr std::string_view STANDARD_INPUT = "-";
inline constexpr std::string_view STANDARD_INPUT_NAME = "stdin";

// Whether the input path of a cast is standard input.
inline bool is_standard_input(const platform::NativeText& input) {
    return input.size() == STANDARD_INPUT.size() &&
           std::equal(input.begin(), input.end(), STANDARD_INPUT.begin());
}

// The name under which a directory argument's files go under --output-dir: its own last component,
// "root" for the root directory.
std::filesystem::path directory_name(const std::filesystem::path& directory);

// Whether a directory entry is a cast file: a name ending in .dat in any case, the program's result
// and hidden names aside.
bool is_cast_name(platform::NativeView name);

// Whether a directory entry is hidden: its name starts with a dot.
bool is_hidden(platform::NativeView name);

// A cruise's section, beside its first station's result (with --velocities).
inline constexpr std::string_view SECTION_VELOCITIES_NAME = "velocities.csv";
inline constexpr std::string_view SECTION_STATIONS_NAME = "stations.csv";

// The other results of a table, after its stem.
inline constexpr std::string_view TABLES_RESULT = ".tables";
inline constexpr std::string_view VELOCITIES_RESULT = ".velocities.csv";

// Appends the stem of the input `name` for its results: NAME for NAME.EXT (the last extension off,
// as std::filesystem does it), "stdin" for standard input.
void append_result_stem(platform::NativeText& path, platform::NativeView name);

// Appends the name of a cast file's result: the program's own for its input name, else the stem
// and ".out.txt".
void append_result_name(platform::NativeText& path, platform::NativeView name);

// The result of `input` in `home` that has `result` after the input's stem: a kind's result
// (kind_row(kind).result) or a table's other results.
std::filesystem::path result_path(const std::filesystem::path& home, const std::filesystem::path& input,
                                  std::string_view result);

// Appends `name` to `path`, with a separator between unless `path` is empty or ends with one.
void append_component(platform::NativeText& path, platform::NativeView name);

// The key of a path is its absolute, normal form in UTF-8 with "/" between names and ASCII letters
// in lower case. It is formed from a root, a directory as given, and the names below it one at a
// time: every key of a run, and every hash of one, goes through key_root and key_name, so that a
// key's hash is always the hash of its text.
//
// A key written out as text...
struct KeyText {
    std::string text;
    void add(std::string_view bytes) { text += bytes; }
};

// ...or only hashed, by 64-bit FNV-1a, which takes its bytes one at a time in order.
struct KeyHash {
    std::uint64_t hash = 0xcbf29ce484222325;
    void add(std::string_view bytes) {
        for (const char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3;
    }
};

// How a key's root is formed, for one comparison of a run's paths. By its spelling: the directory
// made absolute against `current`, normal, without a trailing separator, in lower case, so that no
// two inputs write one result on any system. By its identity: the system's identity of the deepest
// directory of it that exists (platform::file_identity, links followed), then the names below that
// as spelled, normal and in lower case, so that no spelling and no link hides a shared file.
struct Keying {
    std::filesystem::path current;
    bool by_identity = false;
};

// The text of a key by identity for a directory that exists, with `identity`; the names below it
// follow as key_name adds them.
std::string identity_text(const platform::FileIdentity& identity);

// The text a root adds to a key, by `keying`.
std::string root_key(const std::filesystem::path& directory, const Keying& keying);

template <class Key>
void key_root(Key& key, const std::filesystem::path& directory, const Keying& keying) {
    key.add(root_key(directory, keying));
}

// A name adds "/" and its UTF-8 text in lower case (on POSIX its bytes as they are, folded), a
// piece at a time, so that hashing a name costs no allocation.
template <class Key>
void key_name(Key& key, platform::NativeView name) {
    key.add("/");
    std::string wide_text;  // only where the system's names are not bytes
    std::string_view bytes;
    if constexpr (std::is_same_v<platform::NativeChar, char>) {
        bytes = name;
    } else {
        wide_text = path_text(std::filesystem::path(platform::NativeText(name)));
        bytes = wide_text;
    }
    char piece[256];
    while (!bytes.empty()) {
        const std::size_t n = std::min(bytes.size(), sizeof piece);
        std::copy_n(bytes.data(), n, piece);
        pycnova::fold_case(std::span(piece, n));
        key.add(std::string_view(piece, n));
        bytes.remove_prefix(n);
    }
}

// The key of a whole path: its directory as the root, its file name below it.
template <class Key>
void key_path(Key& key, const std::filesystem::path& path, const Keying& keying) {
    key_root(key, path.parent_path(), keying);
    key_name(key, path.filename().native());
}

}  // namespace batch
