// READ_PROFILE: the input profile file into Z, S and T.
#pragma once

#include <cstdint>

#include "core/records.hpp"
#include "program/level_arrays.hpp"

// Connects the input file as unit 1, skips its header record, reads Z, S and T of levels 1 to
// LEVEL_COUNT in free-form input and disconnects the file. Returns only on success.
void READ_PROFILE(Profile& profile);

// The header step, then one step for each of levels 1 to `level_count` with Z, S and T of the level
// as targets, from `source`. Nothing is read past the record in which the last value ends. Returns
// READ_DONE or the ReadError that stopped it; it never ends the process itself.
int read_levels(pycnova::detail::ByteSource source, Profile& profile, std::int32_t level_count);
