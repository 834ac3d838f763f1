// The program's two files: the cast it reads and the table it writes, in its working directory.
#pragma once

#include <string_view>

namespace pycnova {

// Both are null-terminated, for the calls that want a C string.
inline constexpr std::string_view INPUT_FILE_NAME = "input_example_pycnova.dat";
inline constexpr std::string_view RESULT_FILE_NAME = "output_pycnova.dat";

}  // namespace pycnova
