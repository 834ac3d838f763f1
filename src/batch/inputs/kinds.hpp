// The kinds of input pycnova-batch takes, as a table: each kind's names, the stage that reads it and
// the name of its result. A file named as an argument is of the kind its extension (in any case)
// says, a cast file when no kind claims it; a directory's walk takes the kinds it walks for.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/platform.hpp"

namespace batch {

enum class InputKind {
    cast_file,  // pycnova's input format: the pipeline's workers, a file at a time
    table,      // CSV, a row per level: cut into units of whole casts
    netcdf,     // grids and profile collections: the NetCDF adapter
    cnv,        // CTD .cnv files: the stations of a cruise
};

struct KindRow {
    InputKind kind;
    std::string_view name;                       // as the help and messages call it
    std::array<std::string_view, 3> extensions;  // in lower case, with the dot; empty where fewer
    std::string_view result;                     // what the result's name has after the input's stem
};

inline constexpr KindRow INPUT_KINDS[] = {
    {InputKind::cast_file, "cast file", {".dat"}, ".out.txt"},
    {InputKind::table, "table", {".csv"}, ".out.csv"},
    {InputKind::netcdf, "NetCDF file", {".nc", ".nc4", ".cdf"}, ".out.nc"},
    {InputKind::cnv, ".cnv file", {".cnv"}, ".out.csv"},
};

// The row of `kind`.
const KindRow& kind_row(InputKind kind);

// The kind whose extension `name` ends with, in any case; none for another name.
std::optional<InputKind> kind_of_name(platform::NativeView name);

// The kind of a file named as an argument: by its extension, a cast file where none claims it.
InputKind kind_of_argument(const std::filesystem::path& path);

}  // namespace batch
