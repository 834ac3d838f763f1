// Results through the platform's result files: complete under their names, or absent.
#pragma once

#include <filesystem>
#include <string_view>

#include "batch/run/failure.hpp"
#include "platform/platform.hpp"

namespace batch {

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

}  // namespace batch
