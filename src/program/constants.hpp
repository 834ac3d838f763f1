// The fixed constants of a run: nothing here is read from a file, an argument or the environment.
#pragma once

#include <cstdint>

#include "pycnova/files.hpp"
#include "pycnova/reader.hpp"

inline constexpr std::int32_t LEVEL_COUNT = pycnova::LEVEL_COUNT;  // levels read, computed and written
inline constexpr std::int32_t LEVEL_CAPACITY = 1000;               // declared length of each profile array

inline constexpr const char* INPUT_FILE_NAME = pycnova::INPUT_FILE_NAME.data();
inline constexpr const char* RESULT_FILE_NAME = pycnova::RESULT_FILE_NAME.data();

inline constexpr int INPUT_UNIT = 1;
inline constexpr int RESULT_UNIT = 2;
inline constexpr int CONSOLE_UNIT = -1;
