// WRITE_RESULTS: the result table file.
#pragma once

#include "program/level_arrays.hpp"

// Connects the result file as unit 2 and writes the header line and one data line per level, each
// handed to the system in one write request. The file stays connected until termination.
void WRITE_RESULTS(const Profile& profile);
