// The texts of a run: paths and casts as messages show them, and the line of a failed cast or file.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "batch/run/failure.hpp"
#include "pycnova/error.hpp"

namespace batch {

// A path as messages show it: its UTF-8 text echoed as every input's text is (pycnova/echo.hpp).
std::string shown(const std::filesystem::path& path);

// A cast of a table as messages name it: "cast " and its id, echoed, 80 characters at most.
std::string cast_named(std::string_view id);

// The catalogue's text of an error without its unit and file placeholders: "input conversion error".
std::string_view error_words(const pycnova::Error& error);

// The line that names a failed cast: where, the error's number and words, line, column, level, the
// `detail` when there is one, and the token (echoed, 80 characters at most).
std::string failure_line(const std::string& where, const pycnova::Error& error, std::string_view detail = {});

// The failure line of `failure` at `where`, with the system's reason.
std::string failure_line(const std::string& where, IoFailure failure);

// Whether `failure` will meet every later result too (no space, a read-only file system, the
// output directory gone): the run stops at the first such failure.
bool is_lasting(IoFailure failure);

}  // namespace batch
